// The window's handlers in-process, with a history and a scratch directory
// of the test's own, and requests made as the page makes them.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/CEngineLibrary.h"
#include "history/CRunHistory.h"
#include "support/ScratchDirectory.h"
#include "ui/CAccessGuard.h"
#include "ui/CUiApp.h"

namespace morvane::ui::test {

using Json = nlohmann::json;

inline constexpr const char* kToken = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
inline constexpr const char* kCsrf = "fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210";
inline constexpr uint16_t kPort = 45123;
inline constexpr const char* kHost = "127.0.0.1:45123";
inline constexpr const char* kOrigin = "http://127.0.0.1:45123";

// A loopback TCP printer that takes one connection and never answers, until
// the test lets it go: a run on it lasts exactly as long as the test wants.
class CHeldPrinter {
public:
    CHeldPrinter();
    ~CHeldPrinter();
    uint16_t Port() const { return port; }
    // Waits (bounded) for the connection, then closes it and the listener.
    void Release();

private:
    int listener = -1;
    uint16_t port = 0;
};

class UiAppTest : public ::testing::Test {
protected:
    // `metrics`: the window serves /metrics, as --metrics asks.
    explicit UiAppTest(cli::Invocation base = {}, bool metrics = false);
    ~UiAppTest() override;

    UiRequest Get(const std::string& path) const;
    UiRequest Post(const std::string& path, const Json& body) const;
    UiResponse Send(const UiRequest& request) { return app->Handle(request); }
    Json BodyOf(const UiResponse& response) const;

    // Adds a printer through the page's own route; its id.
    int64_t AddTcp(const std::string& address);
    // The first event named `name` whose data `accept` takes, within `limit`.
    std::optional<Json> WaitFor(CEventStream& stream, const std::string& name,
                                const std::function<bool(const Json&)>& accept,
                                std::chrono::milliseconds limit = std::chrono::seconds(60));
    int64_t VirtualPrinterId() const;

    morvane::test::CScratchDirectory scratch;
    cli::CEngineLibrary library;
    history::CRunHistory history;
    CAccessGuard guard;
    std::unique_ptr<CUiApp> app;
};

}  // namespace morvane::ui::test
