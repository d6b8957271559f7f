// The library's application object. It holds nothing of the engine.
#pragma once

#include "exports/CWinApp.h"

namespace morvane {

class CMorvaneApp final : public CWinApp {
public:
    CMorvaneApp() : CWinApp(nullptr) {}
    bool InitInstance() override;
    const MessageMap* GetMessageMap() const override;

private:
    static const MessageMap messageMap;
};

// The one application object, created when the library is loaded.
CMorvaneApp& TheApp();

}  // namespace morvane
