/*
 * morvane-measure RESULT PROGRAM [ARGS...]: runs PROGRAM and writes to the
 * file RESULT one line: its wall seconds, its CPU seconds (user and system,
 * as the kernel counts them for the whole process, to the microsecond), its
 * peak threads and open descriptors (sampled every 2 ms from /proc), its
 * peak resident kilobytes and its exit status (128 + N for signal N).
 * Sampling here, in one small process, keeps the measuring off the load it
 * measures, which a shell polling /proc would add.
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double Now(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

static long Threads(pid_t pid) {
    char path[64];
    char line[256];
    long threads = 0;
    FILE *file;
    snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
    if ((file = fopen(path, "r")) == NULL) return 0;
    while (fgets(line, sizeof line, file) != NULL) {
        if (strncmp(line, "Threads:", 8) == 0) threads = strtol(line + 8, NULL, 10);
    }
    fclose(file);
    return threads;
}

static long Descriptors(pid_t pid) {
    char path[64];
    long count = 0;
    DIR *folder;
    struct dirent *entry;
    snprintf(path, sizeof path, "/proc/%d/fd", (int)pid);
    if ((folder = opendir(path)) == NULL) return 0;
    while ((entry = readdir(folder)) != NULL) {
        if (entry->d_name[0] != '.') ++count;
    }
    closedir(folder);
    return count;
}

int main(int argc, char **argv) {
    const struct timespec pause = {0, 2000000};
    struct rusage usage;
    long threads = 0;
    long descriptors = 0;
    int status = 0;
    double start;
    pid_t child;
    FILE *result;
    if (argc < 3) {
        fprintf(stderr, "usage: morvane-measure RESULT PROGRAM [ARGS...]\n");
        return 2;
    }
    start = Now();
    child = fork();
    if (child < 0) {
        perror("morvane-measure: fork");
        return 2;
    }
    if (child == 0) {
        execvp(argv[2], argv + 2);
        perror("morvane-measure: exec");
        _exit(127);
    }
    for (;;) {
        const pid_t ended = wait4(child, &status, WNOHANG, &usage);
        long now;
        if (ended == child) break;
        if (ended < 0) {
            perror("morvane-measure: wait");
            return 2;
        }
        if ((now = Threads(child)) > threads) threads = now;
        if ((now = Descriptors(child)) > descriptors) descriptors = now;
        nanosleep(&pause, NULL);
    }
    if ((result = fopen(argv[1], "w")) == NULL) {
        perror("morvane-measure: the result file");
        return 2;
    }
    fprintf(result, "%.6f %.6f %ld %ld %ld %d\n", Now() - start,
            (double)(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                (double)(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6,
            threads, descriptors, usage.ru_maxrss,
            WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    return fclose(result) == 0 ? 0 : 2;
}
