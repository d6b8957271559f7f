#include "exports/CMorvaneApp.h"

namespace morvane {
namespace {

constexpr MessageEntry kNoEntries[] = {{0, nullptr}};

CMorvaneApp theApp;

#if !defined(_WIN32)
// Where no loader entry point calls the start-up, a static object after the
// application object does, when the library is loaded.
struct LibraryStartup {
    LibraryStartup() { CWinApp::StartLibrary(); }
    ~LibraryStartup() { CWinApp::StopLibrary(); }
    LibraryStartup(const LibraryStartup&) = delete;
    LibraryStartup& operator=(const LibraryStartup&) = delete;
};
LibraryStartup startup;
#endif

}  // namespace

const MessageMap CMorvaneApp::messageMap = {&CWinApp::messageMap, kNoEntries};

bool CMorvaneApp::InitInstance() {
    CWinApp::InitInstance();
    return true;
}

const MessageMap* CMorvaneApp::GetMessageMap() const { return &messageMap; }

CMorvaneApp& TheApp() { return theApp; }

}  // namespace morvane
