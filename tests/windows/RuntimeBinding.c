/*
 * The six functions of the public header, defined by forwarding to the ones
 * morvane.dll exports: linked into a host in place of the import library,
 * it makes the same host resolve them at run time with GetProcAddress. Each
 * is resolved at its first call, by plain name, or by ordinal when the
 * environment holds MORVANE_RESOLVE=ordinal. The pointers take their types
 * from the header, so on i686 every call crosses the __stdcall boundary the
 * DLL was built with.
 */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "morvane/morvane.h"

static void Resolve(void *pointer, size_t size, const char *name, WORD ordinal) {
    static HMODULE module = NULL;
    const char *how = getenv("MORVANE_RESOLVE");
    const int byOrdinal = how != NULL && strcmp(how, "ordinal") == 0;
    FARPROC address;
    if (module == NULL) {
        /* Found beside the program, where a host ships it. */
        module = LoadLibraryA("morvane.dll");
        if (module == NULL) {
            fprintf(stderr, "LoadLibrary morvane.dll: error %lu\n", (unsigned long)GetLastError());
            exit(1);
        }
    }
    address = GetProcAddress(module, byOrdinal ? MAKEINTRESOURCEA(ordinal) : name);
    if (address == NULL || size != sizeof address) {
        fprintf(stderr, "%s does not resolve by %s\n", name, byOrdinal ? "ordinal" : "name");
        exit(1);
    }
    /* A function pointer converts to any other through its bytes. */
    memcpy(pointer, &address, size);
}

#define MORVANE_FORWARD(type, name, ordinal, parameters, arguments)        \
    type MORVANE_CALL name parameters {                                    \
        static type (MORVANE_CALL *function) parameters = NULL;            \
        if (function == NULL) Resolve(&function, sizeof function, #name, ordinal); \
        return function arguments;                                         \
    }

MORVANE_FORWARD(MorvaneHandle, Initialize, 2, (const PortFunctionTable *table), (table))
MORVANE_FORWARD(int32_t, RegisterCallback, 4, (MorvaneHandle handle, ProgressCallback callback, void *userData),
                (handle, callback, userData))
MORVANE_FORWARD(int32_t, UnregisterCallback, 5, (MorvaneHandle handle), (handle))
MORVANE_FORWARD(int32_t, DeviceTestPrint, 6, (MorvaneHandle handle), (handle))
MORVANE_FORWARD(int32_t, DrawerTest, 7, (MorvaneHandle handle, int32_t drawerNumber), (handle, drawerNumber))

/* C returns no expression from a void function. */
void MORVANE_CALL Finalize(MorvaneHandle *handle) {
    static void (MORVANE_CALL *function)(MorvaneHandle *) = NULL;
    if (function == NULL) Resolve(&function, sizeof function, "Finalize", 3);
    function(handle);
}
