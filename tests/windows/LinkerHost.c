/*
 * A host as Microsoft's tools build it: compiled for the MSVC target and
 * linked by a linker of that kind against morvane.lib alone, with no C
 * run-time library, so it proves what the import library gives. It calls
 * through the import entries with arguments whose results the header fixes;
 * on i686 each call crosses the __stdcall boundary, so a wrong binding
 * shows as a wrong result or a broken stack. The exit status is 0 when every
 * call answered as it must.
 */
#include "morvane/morvane.h"

int LinkerHostEntry(void);

int LinkerHostEntry(void) {
    MorvaneHandle none = NULL;
    int failures = 0;
    if (Initialize(NULL) != NULL) failures |= 1;
    if (RegisterCallback(NULL, NULL, NULL) != MORVANE_RESULT_NULL_ARGUMENT) failures |= 2;
    if (UnregisterCallback(NULL) != MORVANE_RESULT_NULL_ARGUMENT) failures |= 4;
    if (DeviceTestPrint(NULL) != MORVANE_RESULT_NULL_ARGUMENT) failures |= 8;
    if (DrawerTest(NULL, 0) != MORVANE_RESULT_NULL_ARGUMENT) failures |= 16;
    Finalize(&none);
    return failures;
}
