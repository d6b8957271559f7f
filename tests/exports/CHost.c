/* The public header as a C host uses it: the six functions against a table
 * of C port functions that accept every write and answer nothing. */
#include <morvane/morvane.h>
#include <stdio.h>
#include <string.h>

/* Holds the start of the latest write only; the next write overwrites it. */
static unsigned char lastWrite[16];
static uint32_t lastCount;
static int reports[4];
static int reportCount;

static uint32_t MORVANE_CALL WritePort(const uint8_t *bytes, uint32_t count, uint32_t *accepted, int32_t timeout) {
    (void)timeout;
    /* Caps the copy at the 16 bytes of the buffer: a 5-byte kick is stored whole, a longer write
       keeps its first 16. The full count is still reported as accepted, so the caller sees no
       short write. */
    lastCount = count < sizeof lastWrite ? count : (uint32_t)sizeof lastWrite;
    memcpy(lastWrite, bytes, lastCount);
    *accepted = count;
    return MORVANE_PORT_OK;
}

static uint32_t MORVANE_CALL ReadPort(uint8_t *area, uint32_t capacity, uint32_t *received, int32_t timeout) {
    (void)area;
    (void)capacity;
    (void)timeout;
    *received = 0;
    /* This status, with a received count of 0, is what makes the page end with the no-reply result
       in main. */
    return MORVANE_PORT_NO_DATA;
}

static uint32_t MORVANE_CALL CheckPort(void) { return MORVANE_PORT_OK; }

static uint32_t MORVANE_CALL GetPrinterName(uint16_t *name) {
    name[0] = 0;
    return MORVANE_PORT_OK;
}

static void MORVANE_CALL Progress(int32_t percent, void *userData) {
    /* The address test shows that the user data comes back unchanged; a wrong pointer would leave
       the count at 0. The limit of 4 keeps unexpected extra reports inside the array. */
    if (userData == (void *)&reports && reportCount < 4) reports[reportCount++] = percent;
}

/* Returns 1 from the enclosing function, so it fits only where an int is returned. The do-while
   form makes it a single statement that takes a semicolon. */
#define CHECK(condition)                                              \
    do {                                                              \
        if (!(condition)) {                                           \
            fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #condition); \
            return 1;                                                 \
        }                                                             \
    } while (0)

int main(void) {
    static const unsigned char kick[5] = {0x1B, 0x70, 0x01, 0x64, 0x64};
    static int ready = 1;
    PortFunctionTable table;
    MorvaneHandle handle;

    memset(&table, 0, sizeof table);
    /* The table stores the address of the flag, not its value, so the variable has to outlive the
       engine. */
    table.PortReady = &ready;
    table.ReadPort = ReadPort;
    table.WritePort = WritePort;
    table.CheckPort = CheckPort;
    table.GetPrinterName = GetPrinterName;

    CHECK(Initialize(NULL) == NULL);
    handle = Initialize(&table);
    CHECK(handle != NULL);
    CHECK(RegisterCallback(handle, Progress, NULL) == MORVANE_RESULT_NULL_ARGUMENT);
    CHECK(RegisterCallback(handle, Progress, (void *)&reports) == MORVANE_RESULT_SUCCESS);
    CHECK(DrawerTest(handle, 1) == MORVANE_RESULT_SUCCESS);
    CHECK(lastCount == 5 && memcmp(lastWrite, kick, 5) == 0);
    /* The count runs on through main: two reports from this kick, then the page's opening 0 as the
       third. */
    CHECK(reportCount == 2 && reports[0] == 0 && reports[1] == 100);
    /* A printer that never answers: the first settings read finds no reply. */
    CHECK(DeviceTestPrint(handle) == MORVANE_RESULT_NO_REPLY);
    CHECK(reportCount == 3 && reports[2] == 0);
    CHECK(UnregisterCallback(handle) == MORVANE_RESULT_SUCCESS);
    CHECK(DrawerTest(handle, 2) == MORVANE_RESULT_UNSUPPORTED);
    Finalize(&handle);
    CHECK(handle == NULL);
    Finalize(&handle);
    puts("c host ok");
    return 0;
}
