/*
 * Keeps track of the current application object, starts and stops it, and searches the chained
 * message maps. The object's constructor must have run before StartLibrary, which otherwise does
 * nothing.
 */
#include "exports/CWinApp.h"

namespace morvane {
namespace {

CWinApp* currentApp = nullptr;
constexpr MessageEntry kNoEntries[] = {{0, nullptr}};

}  // namespace

const MessageMap CWinApp::messageMap = {nullptr, kNoEntries};

CWinApp::CWinApp(const char* name) : appName(name) {
    // The first object wins; a later one leaves the pointer alone, and its destructor does too.
    if (currentApp == nullptr) currentApp = this;
}

CWinApp::~CWinApp() {
    if (currentApp == this) currentApp = nullptr;
}

bool CWinApp::InitInstance() { return true; }

int CWinApp::ExitInstance() { return 0; }

const MessageMap* CWinApp::GetMessageMap() const { return &messageMap; }

CWinApp::Handler CWinApp::FindHandler(unsigned message) const {
    // The virtual call starts at the most derived map, so an object's own entry hides a base entry
    // for the same message.
    for (const MessageMap* map = GetMessageMap(); map != nullptr; map = map->base) {
        for (const MessageEntry* entry = map->entries; entry->message != 0; ++entry) {
            if (entry->message == message) return entry->handler;
        }
    }
    return nullptr;
}

CWinApp* CWinApp::Current() { return currentApp; }

void CWinApp::StartLibrary() {
    if (currentApp == nullptr || currentApp->initialised) return;
    // Whatever the object answers, the library stays loaded.
    currentApp->initialised = currentApp->InitInstance();
}

void CWinApp::StopLibrary() {
    if (currentApp == nullptr || !currentApp->initialised) return;
    currentApp->ExitInstance();
    currentApp->initialised = false;
}

}  // namespace morvane
