// The window's handlers and the rules every request meets first: the Host
// header, the token, and for an action its origin and CSRF token. One row a
// route names its method, its path, who may call it and its handler, so a
// route (a read-only one such as metrics among them) is added as one row.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/CEngineLibrary.h"
#include "cli/CommandLine.h"
#include "history/CRunHistory.h"
#include "ui/CAccessGuard.h"
#include "ui/CEventHub.h"
#include "ui/CPrinterBook.h"
#include "ui/CReceiptFeed.h"
#include "ui/CTestDesk.h"
#include "ui/UiHttp.h"

namespace morvane::ui {

struct UiAppSettings {
    cli::Invocation base;  // every run's link, test and virtual printer options; its targets are the file's
    std::string scratch;   // a directory of this process's own
    std::chrono::milliseconds statusInterval{5000};
    std::string historyPath;     // shown in the page
    std::string historyProblem;  // why there is no history, if there is none
    bool remote = false;         // other machines may reach it
    bool metrics = false;        // /metrics answers, to anyone who names this server
    size_t maxStreams = CEventHub::kMaxStreams;
};

// Who may call a route.
enum class Access {
    kPublic,  // anyone who names this server (read-only, no printer moves)
    kRead,    // the token's holder
    kAction,  // the token's holder, by POST from this origin with the CSRF token
};

class CUiApp;

struct Route {
    std::string_view method;
    std::string_view path;  // a # segment takes a number, handed to the handler
    Access access;
    UiResponse (CUiApp::*handle)(const UiRequest& request, const std::vector<int64_t>& numbers);
};

class CUiApp {
public:
    static constexpr size_t kMaxBody = 64 * 1024;

    CUiApp(const CAccessGuard& guard, history::CRunHistory* history, const cli::CEngineLibrary& library,
           UiAppSettings settings);
    ~CUiApp();

    // Every request, whatever it holds: an answer, never an exception.
    UiResponse Handle(const UiRequest& request);

    // The printers the window starts with: the virtual printer and the
    // targets file's.
    void AddConfiguredPrinters();
    // What `list` finds on this machine; `problem` says why the survey was partial.
    void AddFound(std::string* problem);
    // An emulated printer and its card; false with the reason.
    bool StartEmulator(const std::string& host, uint16_t port, Json* started, std::string* error);
    void StartReading() { desk.StartReading(); }
    // Ends the streams and waits for the runs (ask for the stop first to cut them short).
    void Shutdown();

    CPrinterBook& Book() { return book; }
    CEventHub& Events() { return events; }
    CTestDesk& Desk() { return desk; }

private:
    UiResponse Page(const UiRequest& request, const std::vector<int64_t>& numbers);
    UiResponse State(const UiRequest& request, const std::vector<int64_t>& numbers);
    UiResponse Printers(const UiRequest& request, const std::vector<int64_t>& numbers);
    UiResponse PrinterOne(const UiRequest& request, const std::vector<int64_t>& numbers);
    UiResponse AddPrinter(const UiRequest& request, const std::vector<int64_t>& numbers);
    UiResponse RunTest(const UiRequest& request, const std::vector<int64_t>& numbers);
    UiResponse RunFleet(const UiRequest& request, const std::vector<int64_t>& numbers);
    UiResponse Survey(const UiRequest& request, const std::vector<int64_t>& numbers);
    UiResponse AddEmulator(const UiRequest& request, const std::vector<int64_t>& numbers);
    UiResponse Receipts(const UiRequest& request, const std::vector<int64_t>& numbers);
    UiResponse ReceiptOne(const UiRequest& request, const std::vector<int64_t>& numbers);
    UiResponse ReceiptPicture(const UiRequest& request, const std::vector<int64_t>& numbers);
    UiResponse RunOne(const UiRequest& request, const std::vector<int64_t>& numbers);
    UiResponse RunPicture(const UiRequest& request, const std::vector<int64_t>& numbers);
    UiResponse History(const UiRequest& request, const std::vector<int64_t>& numbers);
    UiResponse HistoryCsv(const UiRequest& request, const std::vector<int64_t>& numbers);
    UiResponse HistoryLines(const UiRequest& request, const std::vector<int64_t>& numbers);
    UiResponse Settings(const UiRequest& request, const std::vector<int64_t>& numbers);
    UiResponse EventStream(const UiRequest& request, const std::vector<int64_t>& numbers);
    UiResponse Metrics(const UiRequest& request, const std::vector<int64_t>& numbers);

    UiResponse Routed(const UiRequest& request);

    static const Route kRoutes[];

    const CAccessGuard& guard;
    history::CRunHistory* history;
    UiAppSettings settings;
    CPrinterBook book;
    CEventHub events;
    CTestDesk desk;
    CReceiptFeed feed;
};

// A 4xx or 5xx with its sentence, as JSON for the page's scripts.
UiResponse Refusal(int status, const std::string& sentence);

}  // namespace morvane::ui
