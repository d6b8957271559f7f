/*
 * A Windows host in plain C, built from the package alone: its header and,
 * in the first of its two builds, its import library.
 *
 *   built with -DMORVANE_LINK_HOST_IMPORTS and -lmorvane:
 *     LinkHost              calls the six functions through the import library
 *   built without:
 *     LinkHost name         resolves them with GetProcAddress by plain name
 *     LinkHost ordinal      resolves them with GetProcAddress by ordinal
 *
 * Either way it runs the drawer test on a port played here. On i686 every
 * call crosses the __stdcall boundary the header declares, so a host and a
 * DLL that disagree on it, or an import library that names the functions
 * otherwise than the header, fail here. The marker line is printed only
 * when every check passed.
 */
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "morvane/morvane.h"

struct Api {
    MorvaneHandle (MORVANE_CALL *initialize)(const PortFunctionTable *);
    void (MORVANE_CALL *finalize)(MorvaneHandle *);
    int32_t (MORVANE_CALL *registerCallback)(MorvaneHandle, ProgressCallback, void *);
    int32_t (MORVANE_CALL *unregisterCallback)(MorvaneHandle);
    int32_t (MORVANE_CALL *deviceTestPrint)(MorvaneHandle);
    int32_t (MORVANE_CALL *drawerTest)(MorvaneHandle, int32_t);
};

static int failures = 0;

static void Check(int condition, const char *what) {
    if (!condition) {
        ++failures;
        printf("FAIL: %s\n", what);
    }
}

#ifdef MORVANE_LINK_HOST_IMPORTS
static int Bind(int argc, char **argv, struct Api *api) {
    (void)argc;
    (void)argv;
    api->initialize = Initialize;
    api->finalize = Finalize;
    api->registerCallback = RegisterCallback;
    api->unregisterCallback = UnregisterCallback;
    api->deviceTestPrint = DeviceTestPrint;
    api->drawerTest = DrawerTest;
    return 1;
}
#else
static FARPROC Resolve(HMODULE module, int byOrdinal, const char *name, WORD ordinal) {
    FARPROC address = GetProcAddress(module, byOrdinal ? MAKEINTRESOURCEA(ordinal) : name);
    if (address == NULL) printf("FAIL: %s (ordinal %u) does not resolve\n", name, (unsigned)ordinal);
    return address;
}

/* The one generic function pointer type converts to any other. */
#define MORVANE_BIND(field, name, ordinal)                                                    \
    do {                                                                                      \
        FARPROC address = Resolve(module, byOrdinal, name, ordinal);                          \
        if (address == NULL) return 0;                                                        \
        memcpy(&api->field, &address, sizeof address);                                        \
    } while (0)

static int Bind(int argc, char **argv, struct Api *api) {
    int byOrdinal;
    HMODULE module;
    if (argc != 2 || (strcmp(argv[1], "name") != 0 && strcmp(argv[1], "ordinal") != 0)) {
        printf("usage: %s name|ordinal\n", argc > 0 ? argv[0] : "LinkHost");
        return 0;
    }
    byOrdinal = strcmp(argv[1], "ordinal") == 0;
    /* Found beside this program, as a host ships it. */
    module = LoadLibraryA("morvane.dll");
    if (module == NULL) {
        printf("FAIL: LoadLibrary morvane.dll (error %lu)\n", (unsigned long)GetLastError());
        return 0;
    }
    MORVANE_BIND(initialize, "Initialize", 2);
    MORVANE_BIND(finalize, "Finalize", 3);
    MORVANE_BIND(registerCallback, "RegisterCallback", 4);
    MORVANE_BIND(unregisterCallback, "UnregisterCallback", 5);
    MORVANE_BIND(deviceTestPrint, "DeviceTestPrint", 6);
    MORVANE_BIND(drawerTest, "DrawerTest", 7);
    return 1;
}
#endif

/* The played port: it keeps the last write and accepts it whole. */
static uint8_t lastWrite[16];
static uint32_t lastWriteSize = 0;
static uint32_t writeCount = 0;
static int readyToken = 1;

static uint32_t MORVANE_CALL WriteEntry(const uint8_t *bytes, uint32_t count, uint32_t *accepted, int32_t timeout) {
    (void)timeout;
    ++writeCount;
    lastWriteSize = count < sizeof lastWrite ? count : (uint32_t)sizeof lastWrite;
    memcpy(lastWrite, bytes, lastWriteSize);
    *accepted = count;
    return MORVANE_PORT_OK;
}

static uint32_t MORVANE_CALL ReadEntry(uint8_t *area, uint32_t capacity, uint32_t *received, int32_t timeout) {
    (void)area;
    (void)capacity;
    (void)received;
    (void)timeout;
    return MORVANE_PORT_NO_DATA;
}

static uint32_t MORVANE_CALL CheckEntry(void) { return MORVANE_PORT_OK; }

static uint32_t MORVANE_CALL NameEntry(uint16_t *name) {
    name[0] = 0;
    return MORVANE_PORT_OK;
}

struct Progress {
    int32_t reports[4];
    int count;
};

static void MORVANE_CALL Record(int32_t percent, void *userData) {
    struct Progress *progress = (struct Progress *)userData;
    if (progress->count < 4) progress->reports[progress->count] = percent;
    ++progress->count;
}

int main(int argc, char **argv) {
    static const uint8_t kKick[] = {0x1B, 0x70, 0x00, 0x64, 0x64};
    struct Api api;
    PortFunctionTable table;
    struct Progress progress = {{0}, 0};
    MorvaneHandle handle;

    setvbuf(stdout, NULL, _IONBF, 0);
    if (!Bind(argc, argv, &api)) return 1;

    Check(api.initialize(NULL) == NULL, "Initialize(NULL) gives no handle");
    memset(&table, 0, sizeof table);
    table.PortReady = &readyToken;
    table.ReadPort = ReadEntry;
    table.WritePort = WriteEntry;
    table.CheckPort = CheckEntry;
    table.GetPrinterName = NameEntry;
    handle = api.initialize(&table);
    if (handle == NULL) {
        Check(0, "Initialize gives a handle");
        return 1;
    }
    Check(api.registerCallback(handle, Record, &progress) == MORVANE_RESULT_SUCCESS, "RegisterCallback");
    Check(api.drawerTest(handle, 0) == MORVANE_RESULT_SUCCESS, "DrawerTest(0) succeeds");
    Check(writeCount == 1 && lastWriteSize == sizeof kKick && memcmp(lastWrite, kKick, sizeof kKick) == 0,
          "DrawerTest(0) writes the one kick of connector 0");
    Check(progress.count == 2 && progress.reports[0] == 0 && progress.reports[1] == 100,
          "DrawerTest reports 0 and 100");
    Check(api.drawerTest(handle, 2) == MORVANE_RESULT_UNSUPPORTED, "DrawerTest(2) is unsupported");
    Check(api.unregisterCallback(handle) == MORVANE_RESULT_SUCCESS, "UnregisterCallback");
    Check(api.unregisterCallback(NULL) == MORVANE_RESULT_NULL_ARGUMENT, "UnregisterCallback(NULL)");
    Check(api.deviceTestPrint(NULL) == MORVANE_RESULT_NULL_ARGUMENT, "DeviceTestPrint(NULL)");
    api.finalize(&handle);
    Check(handle == NULL, "Finalize nulls the handle");

    if (failures != 0) {
        printf("%d check(s) failed\n", failures);
        return 1;
    }
    printf("MORVANE-WINDOWS-LINK-OK\n");
    return 0;
}
