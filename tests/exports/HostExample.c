/* A host of the library: the test print on a network printer, then the
 * printer's own word that it has the page and is fit.
 *
 *   host-example HOST PORT    (exit 0: confirmed, 1: not, 2: no printer there)
 */
#define _POSIX_C_SOURCE 200809L
#include <morvane/morvane.h>
#include <netdb.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

/* A printer may take a while to start a reply; the rest of it follows
 * within a few character times. */
enum { kFirstByteMs = 2000, kNextByteMs = 50 };

static int printer = -1;

static uint32_t MORVANE_CALL WritePort(const uint8_t *bytes, uint32_t count, uint32_t *accepted, int32_t timeout) {
    const ssize_t sent = send(printer, bytes, count, MSG_NOSIGNAL);
    (void)timeout;
    if (sent < 0) return MORVANE_PORT_FAILED_1;
    *accepted = (uint32_t)sent; /* the library writes the rest again */
    return MORVANE_PORT_OK;
}

/* One call, one whole reply: the first byte within kFirstByteMs, then what
 * follows until a NUL (the end of every text reply), a full area or a pause.
 * Nothing in time is status 0 with a count of 0, which ends the reply at
 * once; MORVANE_PORT_NO_DATA would have the library read again, up to 16
 * times a reply. */
static uint32_t MORVANE_CALL ReadPort(uint8_t *area, uint32_t capacity, uint32_t *received, int32_t timeout) {
    int wait = kFirstByteMs;
    (void)timeout;
    while (*received < capacity) {
        struct pollfd ready = {printer, POLLIN, 0};
        ssize_t got;
        if (poll(&ready, 1, wait) != 1) break;
        got = recv(printer, area + *received, capacity - *received, 0);
        if (got <= 0) return MORVANE_PORT_FAILED_1; /* the printer closed the link */
        *received += (uint32_t)got;
        if (area[*received - 1] == 0) break;
        wait = kNextByteMs;
    }
    return MORVANE_PORT_OK;
}

static uint32_t MORVANE_CALL CheckPort(void) { return MORVANE_PORT_OK; }

static uint32_t MORVANE_CALL GetPrinterName(uint16_t *name) {
    static const char kName[] = "Front counter";
    size_t i;
    for (i = 0; i < sizeof kName; ++i) name[i] = (uint16_t)kName[i];
    return MORVANE_PORT_OK;
}

/* What the bits of the four real-time status bytes say; request 1 is the
 * printer's state, 2 why it is offline, 3 which error, 4 the paper. */
static const struct {
    int request;
    uint8_t bits;
    const char *words;
    int fails; /* 0: the page printed all the same */
} kConditions[] = {
    {.request = 1, .bits = 0x08, .words = "offline", .fails = 1},
    {.request = 2, .bits = 0x04, .words = "cover open", .fails = 1},
    {.request = 2, .bits = 0x20, .words = "printing stopped by paper end", .fails = 1},
    {.request = 2, .bits = 0x40, .words = "an error occurred", .fails = 1},
    {.request = 3, .bits = 0x04, .words = "mechanical error", .fails = 1},
    {.request = 3, .bits = 0x08, .words = "autocutter error", .fails = 1},
    {.request = 3, .bits = 0x20, .words = "unrecoverable error", .fails = 1},
    {.request = 3, .bits = 0x40, .words = "auto-recoverable error", .fails = 1},
    {.request = 4, .bits = 0x60, .words = "paper end", .fails = 1},
    {.request = 4, .bits = 0x0C, .words = "paper near end", .fails = 0},
};

/* 10 04 n asks for status byte n; each answer has bits 1 and 4 set and
 * bits 0 and 7 clear, so a byte of another form is no answer. */
static int AskStatus(uint8_t request, uint8_t *status) {
    const uint8_t query[3] = {0x10, 0x04, request};
    uint32_t accepted = 0, received = 0;
    if (WritePort(query, sizeof query, &accepted, -1) != MORVANE_PORT_OK || accepted != sizeof query) return 0;
    return ReadPort(status, 1, &received, -1) == MORVANE_PORT_OK && received == 1 && (*status & 0x93) == 0x12;
}

static int Connect(const char *host, const char *port) {
    struct addrinfo hints, *found, *each;
    int fd = -1;
    memset(&hints, 0, sizeof hints);
    hints.ai_socktype = SOCK_STREAM;
    if (getaddrinfo(host, port, &hints, &found) != 0) return -1;
    for (each = found; each != NULL && fd < 0; each = each->ai_next) {
        fd = socket(each->ai_family, each->ai_socktype, each->ai_protocol);
        if (fd >= 0 && connect(fd, each->ai_addr, each->ai_addrlen) != 0) {
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    return fd;
}

int main(int argc, char **argv) {
    static int ready = 1;
    PortFunctionTable table;
    MorvaneHandle engine;
    uint8_t status[4];
    int32_t result;
    int fit = 1;
    size_t i;

    if (argc != 3 || (printer = Connect(argv[1], argv[2])) < 0) {
        fputs("usage: host-example HOST PORT, with a printer listening there\n", stderr);
        return 2;
    }
    memset(&table, 0, sizeof table);
    table.PortReady = &ready;
    table.ReadPort = ReadPort;
    table.WritePort = WritePort;
    table.CheckPort = CheckPort;
    table.GetPrinterName = GetPrinterName;
    engine = Initialize(&table);
    result = engine != NULL ? DeviceTestPrint(engine) : MORVANE_RESULT_OUT_OF_MEMORY;
    Finalize(&engine);
    if (result != MORVANE_RESULT_SUCCESS) {
        printf("the test print failed with %d\n", (int)result);
        return 1;
    }
    /* 1 says the port took every byte, which may be no more than this
     * machine's buffers: the printer's answers, which come after the page on
     * the same link, say it has the page. */
    for (i = 0; i < 4; ++i) {
        if (!AskStatus((uint8_t)(i + 1), &status[i])) {
            printf("the page was sent, but the printer did not answer status request %d\n", (int)i + 1);
            return 1;
        }
    }
    for (i = 0; i < sizeof kConditions / sizeof kConditions[0]; ++i) {
        if ((status[kConditions[i].request - 1] & kConditions[i].bits) == 0) continue;
        printf("%s: %s\n", kConditions[i].fails ? "problem" : "warning", kConditions[i].words);
        if (kConditions[i].fails) fit = 0;
    }
    puts(fit ? "the printer has the page and reports no problem" : "the printer cannot print");
    close(printer);
    return fit ? 0 : 1;
}
