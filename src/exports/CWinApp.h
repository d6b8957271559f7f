// A small application-object layer: one global application object per
// library, created when the library is loaded and initialised by the
// library start-up. Nothing of the engine depends on it.
#pragma once

namespace morvane {

struct MessageEntry {
    unsigned message;  // 0 ends a map
    void (*handler)();
};

// A message map: the object's own entries, then those of its base.
struct MessageMap {
    const MessageMap* base;
    const MessageEntry* entries;
};

class CWinApp {
public:
    explicit CWinApp(const char* appName = nullptr);
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    virtual bool InitInstance();
    virtual int ExitInstance();
    virtual const MessageMap* GetMessageMap() const;
    // The handler for a message, searched through the maps up to the root.
    using Handler = void (*)();
    Handler FindHandler(unsigned message) const;

    const char* AppName() const { return appName; }
    bool Initialised() const { return initialised; }

    // The one application object of the library, or null.
    static CWinApp* Current();

    // The library start-up and shut-down: initialise and end the current
    // application object. Start-up never fails the load.
    static void StartLibrary();
    static void StopLibrary();

protected:
    static const MessageMap messageMap;

private:
    const char* appName;
    bool initialised = false;
};

}  // namespace morvane
