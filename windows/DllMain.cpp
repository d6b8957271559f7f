// The loader's entry point of morvane.dll: the application object is
// initialised when a process attaches and ended when it detaches.
#include <windows.h>

#include "exports/CWinApp.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)reserved;
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        // No thread notifications are wanted; a failure to turn them off is harmless.
        DisableThreadLibraryCalls(instance);
        morvane::CWinApp::StartLibrary();
        break;
    case DLL_PROCESS_DETACH: morvane::CWinApp::StopLibrary(); break;
    default: break;
    }
    // Whatever the application object answered, the load goes on.
    return TRUE;
}
