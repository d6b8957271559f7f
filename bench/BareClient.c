/*
 * morvane-bare-client SCRIPT TARGETS THREADS: the floor a fleet run is held
 * against. It holds the conversation of one test page with a printer and
 * has it with every printer of TARGETS, THREADS at a time on blocking
 * sockets, with no library, no engine and no result lines: each write of
 * the page sent as the library writes it, each reply read whole before the
 * next write, then the end of the link, as the command closes it.
 *
 * SCRIPT has one step a line: "w" and the hex bytes of one write, or "r" and
 * the number of bytes of one reply. TARGETS has one "tcp:HOST:PORT" (or
 * "HOST:PORT") a line, IPv4 HOST in digits. Prints "N of M printers done"
 * and exits 0 when each conversation ran to its end.
 */
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

typedef struct {
    int isWrite;
    unsigned char *bytes; /* the write's bytes; NULL for a reply */
    size_t size;
} Step;

static Step *steps;
static size_t stepCount;
static struct sockaddr_in *targets;
static size_t targetCount;
static atomic_size_t nextTarget;
static atomic_size_t done;

static int HexValue(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

static void *Grow(void *block, size_t count, size_t size) {
    void *grown = realloc(block, count * size);
    if (grown == NULL) {
        fprintf(stderr, "morvane-bare-client: out of memory\n");
        exit(1);
    }
    return grown;
}

static int ReadScript(const char *path) {
    FILE *file = fopen(path, "r");
    char line[8192];
    if (file == NULL) return 0;
    while (fgets(line, sizeof line, file) != NULL) {
        Step step = {0, NULL, 0};
        const char *at = line + 1;
        if (line[0] == 'r') {
            step.size = strtoul(at, NULL, 10);
        } else if (line[0] == 'w') {
            step.isWrite = 1;
            step.bytes = Grow(NULL, strlen(line) / 2 + 1, 1);
            for (;;) {
                int high, low;
                while (*at == ' ') ++at;
                if ((high = HexValue(at[0])) < 0 || (low = HexValue(at[1])) < 0) break;
                step.bytes[step.size++] = (unsigned char)(high * 16 + low);
                at += 2;
            }
        } else {
            continue;
        }
        if (step.size == 0) continue;
        steps = Grow(steps, stepCount + 1, sizeof *steps);
        steps[stepCount++] = step;
    }
    fclose(file);
    return stepCount > 0;
}

static int ReadTargets(const char *path) {
    FILE *file = fopen(path, "r");
    char line[256];
    if (file == NULL) return 0;
    while (fgets(line, sizeof line, file) != NULL) {
        char *host = strncmp(line, "tcp:", 4) == 0 ? line + 4 : line;
        char *colon = strrchr(host, ':');
        struct sockaddr_in address;
        if (colon == NULL) continue;
        *colon = '\0';
        memset(&address, 0, sizeof address);
        address.sin_family = AF_INET;
        address.sin_port = htons((unsigned short)atoi(colon + 1));
        if (inet_pton(AF_INET, host, &address.sin_addr) != 1) continue;
        targets = Grow(targets, targetCount + 1, sizeof *targets);
        targets[targetCount++] = address;
    }
    fclose(file);
    return targetCount > 0;
}

/* One conversation; 1 when it ran to its end. */
static int Converse(const struct sockaddr_in *target) {
    unsigned char reply[4096];
    const int on = 1;
    size_t i;
    int ok = 1;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    /* As the command's link sets it: each write goes out when made. */
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (connect(fd, (const struct sockaddr *)target, sizeof *target) != 0) ok = 0;
    for (i = 0; ok && i < stepCount; ++i) {
        size_t moved = 0;
        while (ok && moved < steps[i].size) {
            ssize_t n;
            if (steps[i].isWrite) {
                n = send(fd, steps[i].bytes + moved, steps[i].size - moved, MSG_NOSIGNAL);
            } else {
                size_t want = steps[i].size - moved;
                n = recv(fd, reply, want < sizeof reply ? want : sizeof reply, 0);
            }
            if (n > 0) {
                moved += (size_t)n;
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                ok = 0;
            }
        }
    }
    /* The end of the link, as the command ends a TCP test: a half-close,
     * then the printer's end. */
    if (ok && shutdown(fd, SHUT_WR) != 0) ok = 0;
    while (ok) {
        const ssize_t n = recv(fd, reply, sizeof reply, 0);
        if (n == 0) break;
        if (n < 0 && errno != EINTR) ok = 0;
    }
    close(fd);
    return ok;
}

static void *Worker(void *unused) {
    (void)unused;
    for (;;) {
        const size_t index = atomic_fetch_add(&nextTarget, 1);
        if (index >= targetCount) return NULL;
        if (Converse(&targets[index])) atomic_fetch_add(&done, 1);
    }
}

int main(int argc, char **argv) {
    pthread_t *threads;
    long count;
    long i;
    if (argc != 4 || (count = strtol(argv[3], NULL, 10)) < 1 || count > 10000) {
        fprintf(stderr, "usage: morvane-bare-client SCRIPT TARGETS THREADS (1 to 10000)\n");
        return 2;
    }
    if (!ReadScript(argv[1])) {
        fprintf(stderr, "morvane-bare-client: no steps in %s\n", argv[1]);
        return 2;
    }
    if (!ReadTargets(argv[2])) {
        fprintf(stderr, "morvane-bare-client: no targets in %s\n", argv[2]);
        return 2;
    }
    threads = Grow(NULL, (size_t)count, sizeof *threads);
    for (i = 0; i < count; ++i) {
        if (pthread_create(&threads[i], NULL, Worker, NULL) != 0) {
            fprintf(stderr, "morvane-bare-client: thread %ld could not start\n", i + 1);
            count = i;
            break;
        }
    }
    for (i = 0; i < count; ++i) pthread_join(threads[i], NULL);
    printf("%zu of %zu printers done\n", atomic_load(&done), targetCount);
    return atomic_load(&done) == targetCount ? 0 : 1;
}
