/*
 * Answers the window's HTTP requests: the page, its JSON API, exports, live events and metrics.
 * Handle wraps Routed, which checks the host, method and token, finds the row in kRoutes, checks
 * actions further and calls the handler with the numbers from the path. Handlers work on shared
 * parts: the book holds printers, the desk runs tests, the feed holds emulated receipts and the
 * history holds past runs, if there is one. Changes go out through the event hub, so other open
 * pages follow. AddConfiguredPrinters, AddFound and StartEmulator fill the book.
 */
#include "ui/CUiApp.h"

#include <algorithm>
#include <cctype>

#include "cli/CTarget.h"
#include "cli/MachineSurvey.h"
#include "cli/ResultOutput.h"
#include "cli/StatusMetrics.h"
#include "cli/TargetsFile.h"
#include "cli/VirtualProfile.h"
#include "ui/WebFiles.h"

namespace morvane::ui {
namespace {

// Inline scripts and styles are blocked, so the page's code and looks must come as files from this
// window. connect-src covers both its API calls and the event stream.
constexpr std::string_view kSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self'; "
    "base-uri 'none'; form-action 'self'; frame-ancestors 'none'";
// The most rows one request reads of the printers or the history.
constexpr size_t kMostRows = 500;
// A status read every second at the most often, every hour at the least.
constexpr int64_t kMostIntervalSeconds = 3600;
// A keep-alive comment this often finds a reader that has gone.
constexpr std::chrono::milliseconds kKeepAlive{5000};
// An export goes out in pieces of this many runs.
constexpr size_t kExportPage = 500;

// Bytes that are not valid UTF-8, say from a printer or a path, are replaced; a plain dump would
// throw and turn the answer into a 500.
UiResponse Answer(const Json& body, int status = 200) {
    UiResponse response;
    response.status = status;
    response.body = body.dump(-1, ' ', false, Json::error_handler_t::replace);
    return response;
}

// Strict decimal digits, at most 18 of them.
bool ParseNumber(std::string_view text, int64_t* number) {
    // Eighteen nines are still below the int64 limit of about 9.2 * 10^18, so the sum below cannot
    // overflow. A sign, a space or an empty text is refused.
    if (text.empty() || text.size() > 18) return false;
    int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    *number = value;
    return true;
}

// A missing or malformed value falls back without an error, and a large one is cut: with a most of
// 500, limit=9999 gives 500 and limit=abc the fallback.
size_t QueryCount(const UiRequest& request, const std::string& name, size_t fallback, size_t most) {
    int64_t value = 0;
    if (!ParseNumber(request.Query(name), &value)) return fallback;
    return std::min<size_t>(size_t(value), most);
}

// The path's segments against a route's: # takes a number.
bool Matches(std::string_view pattern, std::string_view path, std::vector<int64_t>* numbers) {
    // Each round takes one slash and one segment off both sides. "/api/runs/#" against
    // "/api/runs/12" ends with numbers = {12}; against "/api/runs" the path runs out first and it
    // fails. A trailing slash counts as one more, empty segment, so it does not match either.
    numbers->clear();
    while (!pattern.empty() || !path.empty()) {
        if (pattern.empty() || path.empty() || pattern[0] != '/' || path[0] != '/') return false;
        pattern.remove_prefix(1);
        path.remove_prefix(1);
        // find gives npos for the last segment, and min turns that into its length.
        const size_t patternEnd = std::min(pattern.find('/'), pattern.size());
        const size_t pathEnd = std::min(path.find('/'), path.size());
        const std::string_view want = pattern.substr(0, patternEnd);
        const std::string_view got = path.substr(0, pathEnd);
        if (want == "#") {
            int64_t number = 0;
            if (!ParseNumber(got, &number)) return false;
            numbers->push_back(number);
        } else if (want != got) {
            return false;
        }
        pattern.remove_prefix(patternEnd);
        path.remove_prefix(pathEnd);
    }
    return true;
}

const char* KindWord(cli::TargetKind kind) {
    switch (kind) {
    case cli::TargetKind::kVirtual: return "virtual";
    case cli::TargetKind::kTcp: return "tcp";
    case cli::TargetKind::kSerial: return "serial";
    case cli::TargetKind::kDevice: return "device";
    case cli::TargetKind::kUsb: return "usb";
    }
    return "virtual";
}

// The targets file's line for `request`.
std::string TargetLine(const cli::TargetRequest& request) {
    // A serial port at 9600 gives "serial:/dev/ttyS0@9600". A rate of 0 means none was given and
    // is left off.
    std::string line = KindWord(request.kind);
    if (!request.address.empty()) line += ":" + request.address;
    if (request.kind == cli::TargetKind::kSerial && request.baud != 0) line += "@" + std::to_string(request.baud);
    return line;
}

bool MakePrinter(const cli::TargetRequest& request, PrinterOrigin origin, const cli::Invocation& base, UiPrinter* out,
                 std::string* error) {
    // The target is built to check the request and to get its label, then dropped. On failure *out
    // is untouched and *error has the reason.
    const std::unique_ptr<cli::CTarget> target = cli::MakeTarget(request, base, 0, 1, error);
    if (!target) return false;
    out->request = request;
    out->origin = origin;
    out->label = target->Label();
    out->line = TargetLine(request);
    // An emulated printer is reached over TCP like a real one, so its origin marks it as
    // simulated, not its kind.
    out->simulated = origin == PrinterOrigin::kVirtual || origin == PrinterOrigin::kEmulated;
    out->reached = {{"kind", KindWord(request.kind)}, {"line", out->line}};
    return true;
}

UiResponse PngAnswer(std::vector<uint8_t> png, const UiRequest& request, const std::string& name) {
    UiResponse response;
    response.type = "image/png";
    response.body.assign(png.begin(), png.end());
    // The name goes into the header unescaped, so callers must pass plain ones; those here are
    // fixed words and a number.
    if (request.Query("download") == "1") {
        response.headers.emplace_back("Content-Disposition", "attachment; filename=\"" + name + "\"");
    }
    return response;
}

history::HistoryFilter FilterOf(const UiRequest& request) {
    return {.printer = request.Query("printer"), .verdict = request.Query("verdict")};
}

// Lists leave the stored result out to stay small; a single run carries it.
Json RecordJson(const history::RunRecord& record, bool withResult) {
    Json row = {{"id", record.id},
                {"time", history::IsoTime(record.endedMillis)},
                {"millis", record.endedMillis},
                {"printer", record.printer},
                {"test", record.test},
                {"verdict", record.verdict},
                {"causes", record.causes},
                {"problem", record.problem},
                {"seconds", record.seconds},
                {"picture", record.hasPicture}};
    if (withResult) row["result"] = Json::parse(record.result, nullptr, false);
    // A stored result that does not parse becomes null, because a discarded value would be dumped
    // as something that is not JSON.
    if (row.contains("result") && row["result"].is_discarded()) row["result"] = nullptr;
    return row;
}

// The emulated printers' profile: the command's --profile and --set, else the default.
std::shared_ptr<const vp::PrinterProfile> ReceiptProfile(const cli::Invocation& base) {
    std::string error;
    std::shared_ptr<vp::PrinterProfile> profile =
        cli::MakeConfiguredProfile(base.printer.profile, base.printer.settings, &error);
    // Options that make no profile fall back to the 80mm one, so the emulators still have
    // something to draw on.
    return profile ? profile : vp::MakeProfile("80mm", &error);
}

}  // namespace

// The one shape for errors: a status and a JSON object whose "error" is a sentence for the reader.
UiResponse Refusal(int status, const std::string& sentence) { return Answer(Json{{"error", sentence}}, status); }

// Routed takes the first row whose path and method both match. A # in a path becomes an entry in
// the handler's numbers, so a handler that reads numbers[0] needs a # in its row. Rows marked
// kAction also go through the origin, CSRF and size checks.
const Route CUiApp::kRoutes[] = {
    {.method = "GET", .path = "/", .access = Access::kRead, .handle = &CUiApp::Page},
    {.method = "GET", .path = "/api/state", .access = Access::kRead, .handle = &CUiApp::State},
    {.method = "GET", .path = "/api/events", .access = Access::kRead, .handle = &CUiApp::EventStream},
    {.method = "GET", .path = "/api/printers", .access = Access::kRead, .handle = &CUiApp::Printers},
    {.method = "POST", .path = "/api/printers", .access = Access::kAction, .handle = &CUiApp::AddPrinter},
    {.method = "GET", .path = "/api/printers/#", .access = Access::kRead, .handle = &CUiApp::PrinterOne},
    {.method = "POST", .path = "/api/printers/#/run", .access = Access::kAction, .handle = &CUiApp::RunTest},
    {.method = "POST", .path = "/api/fleet/run", .access = Access::kAction, .handle = &CUiApp::RunFleet},
    {.method = "POST", .path = "/api/survey", .access = Access::kAction, .handle = &CUiApp::Survey},
    {.method = "POST", .path = "/api/emulators", .access = Access::kAction, .handle = &CUiApp::AddEmulator},
    {.method = "GET", .path = "/api/receipts", .access = Access::kRead, .handle = &CUiApp::Receipts},
    {.method = "GET", .path = "/api/receipts/#", .access = Access::kRead, .handle = &CUiApp::ReceiptOne},
    {.method = "GET", .path = "/api/receipts/#/picture", .access = Access::kRead, .handle = &CUiApp::ReceiptPicture},
    {.method = "GET", .path = "/api/runs/#", .access = Access::kRead, .handle = &CUiApp::RunOne},
    {.method = "GET", .path = "/api/runs/#/picture", .access = Access::kRead, .handle = &CUiApp::RunPicture},
    {.method = "GET", .path = "/api/history", .access = Access::kRead, .handle = &CUiApp::History},
    {.method = "GET", .path = "/api/history.csv", .access = Access::kRead, .handle = &CUiApp::HistoryCsv},
    {.method = "GET", .path = "/api/history.jsonl", .access = Access::kRead, .handle = &CUiApp::HistoryLines},
    {.method = "POST", .path = "/api/settings", .access = Access::kAction, .handle = &CUiApp::Settings},
    {.method = "GET", .path = "/metrics", .access = Access::kPublic, .handle = &CUiApp::Metrics},
};

// The settings parameter is moved into the member first, so the rest reads this->settings; the
// member must therefore be declared before events, desk and feed. Real printers' pages are drawn
// on the profile of default options, while emulated printers take the command's own.
CUiApp::CUiApp(const CAccessGuard& guard, history::CRunHistory* history, const cli::CEngineLibrary& library,
               UiAppSettings settings)
    : guard(guard),
      history(history),
      settings(std::move(settings)),
      events(this->settings.maxStreams),
      desk(book, events, history, library,
           DeskSettings{.base = this->settings.base,
                        .scratch = this->settings.scratch,
                        .statusInterval = this->settings.statusInterval,
                        .pictureProfile = ReceiptProfile(cli::Invocation())}),
      feed(events, this->settings.scratch, ReceiptProfile(this->settings.base), this->settings.base.printer.faults) {}

CUiApp::~CUiApp() { Shutdown(); }

// Closes the event hub first, then the emulated printers, then waits for the desk's runs. The
// destructor calls it again, which the desk takes as nothing left to do.
void CUiApp::Shutdown() {
    events.Close();
    feed.Stop();
    desk.Shutdown();
}

// The one way in: exceptions from any handler end here as a 500, and the headers below go on
// refusals as well as answers.
UiResponse CUiApp::Handle(const UiRequest& request) {
    UiResponse response;
    try {
        response = Routed(request);
    } catch (const std::exception& failure) {
        response = Refusal(500, std::string("the window failed to answer: ") + failure.what());
    } catch (...) {
        response = Refusal(500, "the window failed to answer");
    }
    response.headers.emplace_back("Content-Security-Policy", std::string(kSecurityPolicy));
    response.headers.emplace_back("X-Content-Type-Options", "nosniff");
    response.headers.emplace_back("Referrer-Policy", "no-referrer");
    response.headers.emplace_back("X-Frame-Options", "DENY");
    response.headers.emplace_back("Cross-Origin-Opener-Policy", "same-origin");
    response.headers.emplace_back("Cross-Origin-Resource-Policy", "same-origin");
    // Answers are not cached unless the handler chose otherwise, as RunPicture does.
    if (response.HeaderValue("Cache-Control").empty()) response.headers.emplace_back("Cache-Control", "no-store");
    return response;
}

// The order of checks decides what a caller can learn: host and method first, then the token, and
// only then whether the path exists.
UiResponse CUiApp::Routed(const UiRequest& request) {
    const std::string host = request.Header("host");
    // A page on another site whose name resolves to this machine still sends its own name as the
    // host, and is turned away here.
    if (!guard.HostAllowed(host)) {
        return Refusal(403, "this window answers only to its own address, and the request named " +
                                (host.empty() ? std::string("none") : "\"" + host.substr(0, 100) + "\"") +
                                ": open the address morvane ui printed");
    }
    // HEAD takes the GET routes, so the table needs no rows for it.
    const std::string method = request.method == "HEAD" ? "GET" : request.method;
    if (method != "GET" && method != "POST") {
        return Refusal(405, "this window takes GET to read and POST to act, not " + request.method.substr(0, 20));
    }
    // The token in the address serves the first visit; Page then moves it to a cookie, which
    // serves the later ones.
    const std::string token = request.Query("token");
    const bool holder =
        guard.TokenMatches(token) || guard.TokenMatches(guard.TokenFromCookies(request.Header("cookie")));
    std::vector<int64_t> numbers;
    const Route* route = nullptr;
    bool pathKnown = false;
    for (const Route& row : kRoutes) {
        // Matches clears numbers on each try, so after the break they belong to the chosen row. A
        // row with the wrong method only notes that the path exists, which later makes a 405
        // instead of a 404.
        if (!Matches(row.path, request.path, &numbers)) continue;
        pathKnown = true;
        if (row.method == method) {
            route = &row;
            break;
        }
    }
    // A path without a route is treated as private: a caller without the token gets 401 and cannot
    // tell which paths exist.
    if (route == nullptr || route->access != Access::kPublic) {
        if (!holder) {
            return Refusal(401, token.empty() ? "this window needs its access token: open the address morvane ui "
                                                "printed when it started, with ?token= and all"
                                              : "the access token is not this window's: open the address the "
                                                "running morvane ui printed");
        }
    }
    if (route == nullptr) {
        if (method == "GET") {
            for (const WebFile& file : WebFiles()) {
                // The index is not served under its own name, since it needs the CSRF value that
                // Page puts in.
                if (file.path != request.path || file.path == "/index.html") continue;
                UiResponse response;
                response.type = std::string(file.type);
                response.body = std::string(file.body);
                return response;
            }
        }
        if (pathKnown) return Refusal(405, request.path.substr(0, 100) + " does not take " + method);
        return Refusal(404, "this window has nothing at " + request.path.substr(0, 100));
    }
    if (route->access == Access::kAction) {
        const std::string origin = request.Header("origin");
        // Holding the cookie is not enough to act, as a browser may send it with requests that
        // other pages start. The origin and the page's CSRF token show that this page asked.
        if (!guard.OriginAllowed(origin, host)) {
            return Refusal(403, "an action must come from this window's own page, and this one came from " +
                                    (origin.empty() ? std::string("no page") : origin.substr(0, 100)));
        }
        if (!guard.CsrfMatches(request.Header("x-csrf-token"))) {
            return Refusal(403, "the action lacks the page's CSRF token: reload the page and try again");
        }
        if (request.body.size() > kMaxBody) {
            return Refusal(413, "the request is larger than " + std::to_string(kMaxBody / 1024) + " KiB");
        }
    }
    // By now the token, if the route needs one, and an action's extra checks have passed, so
    // handlers do not repeat them.
    return (this->*route->handle)(request, numbers);
}

namespace {

// An action's body: a JSON object, or the refusal saying what is wrong.
bool ParseBody(const UiRequest& request, Json* body, UiResponse* refusal) {
    // Matched as a prefix, so "application/json; charset=utf-8" passes. A plain HTML form cannot
    // send this type.
    const std::string type = request.Header("content-type");
    if (type.rfind("application/json", 0) != 0) {
        *refusal = Refusal(415, "an action's body must be JSON (Content-Type: application/json)");
        return false;
    }
    *body = Json::parse(request.body, nullptr, false);
    // Arrays, numbers and strings are valid JSON but are refused too, so handlers can look up
    // fields without checking the kind of body.
    if (body->is_discarded() || !body->is_object()) {
        *refusal = Refusal(400, "the action's body is not a JSON object");
        return false;
    }
    return true;
}

// A missing field and one of another type both read as empty, and the caller's own check then
// words the refusal.
std::string TextField(const Json& body, const char* key) {
    const auto found = body.find(key);
    return found != body.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

UiResponse CUiApp::Page(const UiRequest& request, const std::vector<int64_t>&) {
    UiResponse response;
    // Routed has already let this request in, by token or by cookie. The 303 makes the browser
    // load the bare address with a GET.
    if (!request.Query("token").empty()) {
        // The token leaves the address bar (and the browser's history) for the cookie.
        response.status = 303;
        response.headers.emplace_back("Location", "/");
        response.headers.emplace_back("Set-Cookie", guard.SetCookieHeader());
        response.type = "text/plain; charset=utf-8";
        response.body = "See /\n";
        return response;
    }
    for (const WebFile& file : WebFiles()) {
        if (file.path != "/index.html") continue;
        std::string page(file.body);
        const std::string mark = "{{CSRF}}";
        const size_t at = page.find(mark);
        // Replaces the first mark only, so the page file must carry it once.
        if (at != std::string::npos) page.replace(at, mark.size(), guard.Csrf());
        response.type = std::string(file.type);
        response.body = std::move(page);
        return response;
    }
    return Refusal(500, "the page is missing from this build");
}

UiResponse CUiApp::State(const UiRequest&, const std::vector<int64_t>&) {
    const cli::Invocation& base = settings.base;
    // Times are kept in milliseconds and told in seconds: an interval of 5000 reads as 5.
    return Answer({{"settings",
                    {{"statusInterval", double(desk.StatusInterval().count()) / 1000},
                     {"jobs", base.targets.jobs},
                     {"timeout", double(base.link.timeoutMilliseconds) / 1000},
                     {"remote", settings.remote}}},
                   {"history", {{"path", settings.historyPath}, {"problem", settings.historyProblem}}},
                   {"counts", book.Counts()},
                   {"emulators", feed.Emulators()}});
}

UiResponse CUiApp::Printers(const UiRequest& request, const std::vector<int64_t>&) {
    PrinterQuery query;
    // Half of SIZE_MAX leaves room to add a limit to the offset without wrapping.
    query.offset = QueryCount(request, "offset", 0, SIZE_MAX / 2);
    query.limit = QueryCount(request, "limit", 50, kMostRows);
    query.sort = request.Query("sort").empty() ? "id" : request.Query("sort");
    query.descending = request.Query("order") == "desc";
    query.verdict = request.Query("verdict");
    query.text = request.Query("q");
    Json list = book.List(query);
    // The counts come without the query's filter, so the page's totals stay put while the rows
    // narrow.
    list["counts"] = book.Counts();
    return Answer(list);
}

UiResponse CUiApp::PrinterOne(const UiRequest&, const std::vector<int64_t>& numbers) {
    const std::optional<UiPrinter> printer = book.Find(numbers[0]);
    if (!printer) return Refusal(404, "no printer has the number " + std::to_string(numbers[0]) + "; reload the page");
    Json row = CPrinterBook::ToJson(*printer);
    // A run of 0 means no click has ended yet. One the history does not hold, such as a run under
    // a local number, just leaves "last" out.
    if (history != nullptr && printer->run != 0) {
        if (const auto record = history->Find(printer->run)) row["last"] = RecordJson(*record, true);
    }
    return Answer(row);
}

UiResponse CUiApp::AddPrinter(const UiRequest& request, const std::vector<int64_t>&) {
    Json body;
    UiResponse refusal;
    if (!ParseBody(request, &body, &refusal)) return refusal;
    const std::string kind = TextField(body, "kind");
    // The fields are joined into a line of the targets file, so the page and the file share one
    // parser and its checks.
    std::string line;
    if (kind == "tcp") {
        line = "tcp:" + TextField(body, "address");
    } else if (kind == "serial") {
        line = "serial:" + TextField(body, "path");
        if (body.contains("baud")) {
            // Takes whole numbers from 0 up; 9600.5, -1 and "9600" in quotes are refused.
            if (!body["baud"].is_number_unsigned())
                return Refusal(400, "the serial line's rate must be a whole number");
            line += "@" + std::to_string(body["baud"].get<uint64_t>());
        }
    } else {
        return Refusal(400, "a printer is added by its TCP address (kind tcp) or its serial port (kind serial)");
    }
    if (line.size() > 300) return Refusal(400, "the printer's address is too long");
    std::optional<cli::TargetRequest> target;
    std::string error;
    // The parser can succeed and still give no target, as for a blank line, hence the second test
    // and its own sentence.
    if (!cli::ParseTargetLine(line, &target, &error) || !target) {
        return Refusal(400, error.empty() ? "the printer's address is empty" : error);
    }
    UiPrinter printer;
    if (!MakePrinter(*target, PrinterOrigin::kAdded, settings.base, &printer, &error)) return Refusal(400, error);
    bool added = false;
    // An address already in the book gives back the existing id with added false: the answer is
    // then 200, not 201, and no event goes out.
    const int64_t id = book.Add(printer, &added);
    const Json row = CPrinterBook::ToJson(*book.Find(id));
    if (added) events.Publish("added", row.dump(-1, ' ', false, Json::error_handler_t::replace));
    return Answer({{"added", added}, {"printer", row}}, added ? 201 : 200);
}

UiResponse CUiApp::RunTest(const UiRequest& request, const std::vector<int64_t>& numbers) {
    Json body;
    UiResponse refusal;
    if (!ParseBody(request, &body, &refusal)) return refusal;
    UiTest test = UiTest::kStatus;
    if (!ParseTest(TextField(body, "test"), &test)) {
        return Refusal(400, "the test must be status, print, drawer or doctor");
    }
    int drawer = -1;
    if (test == UiTest::kDrawer) {
        const auto found = body.find("drawer");
        if (found == body.end() || !found->is_number_integer()) {
            return Refusal(400, "the drawer test needs the drawer connector, 0 or 1");
        }
        // Clamped before narrowing to int: 4294967296 would be cut to 0, a valid connector, but
        // becomes 2 here, which the desk refuses.
        drawer = int(std::clamp<int64_t>(found->get<int64_t>(), -1, 2));
    }
    const Started started = desk.Start(numbers[0], test, drawer);
    if (started.status >= 400) return Refusal(started.status, started.message);
    return Answer(started.body, started.status);
}

UiResponse CUiApp::RunFleet(const UiRequest& request, const std::vector<int64_t>&) {
    Json body;
    UiResponse refusal;
    if (!ParseBody(request, &body, &refusal)) return refusal;
    UiTest test = UiTest::kStatus;
    // All four words parse here; StartAll refuses drawer and doctor with its own 400.
    if (!ParseTest(TextField(body, "test"), &test)) return Refusal(400, "the fleet takes status or print");
    PrinterQuery query;
    // No limit: the run covers all printers the filter matches, not just the rows the page shows.
    query.limit = SIZE_MAX;
    query.verdict = TextField(body, "verdict");
    query.text = TextField(body, "q");
    std::vector<int64_t> ids;
    const Json chosen = book.List(query);
    for (const Json& row : chosen["rows"]) ids.push_back(row["id"].get<int64_t>());
    if (ids.empty()) return Refusal(404, "no printer matches the filter");
    const Started started = desk.StartAll(ids, test);
    if (started.status >= 400) return Refusal(started.status, started.message);
    return Answer(started.body, started.status);
}

UiResponse CUiApp::Survey(const UiRequest&, const std::vector<int64_t>&) {
    // "found" is how much the book grew, so a printer it already had is not counted again.
    const size_t before = book.Size();
    std::string problem;
    AddFound(&problem);
    return Answer({{"found", book.Size() - before}, {"problem", problem}});
}

UiResponse CUiApp::AddEmulator(const UiRequest& request, const std::vector<int64_t>&) {
    Json body;
    UiResponse refusal;
    if (!ParseBody(request, &body, &refusal)) return refusal;
    // A body without a port keeps 0, which asks for a free one.
    uint64_t port = 0;
    if (body.contains("port")) {
        if (!body["port"].is_number_unsigned() || body["port"].get<uint64_t>() > 65535) {
            return Refusal(400, "the port must be a number from 0 (any free one) to 65535");
        }
        port = body["port"].get<uint64_t>();
    }
    Json started;
    std::string error;
    // The page starts emulated printers on loopback only: another machine
    // reaches one only when the command line asks for it.
    if (!StartEmulator("127.0.0.1", uint16_t(port), &started, &error)) return Refusal(409, error);
    return Answer(started, 201);
}

bool CUiApp::StartEmulator(const std::string& host, uint16_t port, Json* started, std::string* error) {
    // The feed starts first, because with port 0 the real address is known only once it listens.
    // That address then makes the printer's card.
    if (!feed.Start(host, port, started, error)) return false;
    cli::TargetRequest request{.kind = cli::TargetKind::kTcp, .address = (*started)["address"].get<std::string>()};
    UiPrinter printer;
    if (MakePrinter(request, PrinterOrigin::kEmulated, settings.base, &printer, error)) {
        // Its receipts are the point; its state is read only on a click.
        printer.autoStatus = false;
        bool added = false;
        const int64_t id = book.Add(printer, &added);
        (*started)["printer"] = id;
        if (added) events.Publish("added", CPrinterBook::ToJson(*book.Find(id)).dump());
    }
    // Sent after the card is in the book, so "printer" in it names a row that can be fetched. If
    // no card could be made, the emulator still runs and the field is missing.
    events.Publish("emulator", started->dump());
    return true;
}

UiResponse CUiApp::Receipts(const UiRequest&, const std::vector<int64_t>&) {
    return Answer({{"emulators", feed.Emulators()}, {"receipts", feed.Receipts()}});
}

UiResponse CUiApp::ReceiptOne(const UiRequest&, const std::vector<int64_t>& numbers) {
    const std::optional<Json> receipt = feed.Receipt(numbers[0]);
    // Covers old receipts as well as unknown numbers, since the feed keeps the newest 100.
    if (!receipt) return Refusal(404, "receipt " + std::to_string(numbers[0]) + " is no longer kept");
    return Answer(*receipt);
}

UiResponse CUiApp::ReceiptPicture(const UiRequest& request, const std::vector<int64_t>& numbers) {
    std::optional<std::vector<uint8_t>> png = feed.Picture(numbers[0]);
    if (!png) return Refusal(404, "receipt " + std::to_string(numbers[0]) + " has no picture kept");
    return PngAnswer(std::move(*png), request, "receipt-" + std::to_string(numbers[0]) + ".png");
}

UiResponse CUiApp::RunOne(const UiRequest&, const std::vector<int64_t>& numbers) {
    // Looks in the history alone, so a run under a local number gives 404 here although RunPicture
    // may still have its picture.
    const std::optional<history::RunRecord> record = history ? history->Find(numbers[0]) : std::nullopt;
    if (!record) return Refusal(404, "run " + std::to_string(numbers[0]) + " is not in the history");
    return Answer(RecordJson(*record, true));
}

UiResponse CUiApp::RunPicture(const UiRequest& request, const std::vector<int64_t>& numbers) {
    std::optional<std::vector<uint8_t>> png = desk.Picture(numbers[0]);
    if (!png) return Refusal(404, "run " + std::to_string(numbers[0]) + " has no page picture kept");
    UiResponse response = PngAnswer(std::move(*png), request, "morvane-run-" + std::to_string(numbers[0]) + ".png");
    // A run's picture never changes.
    response.headers.emplace_back("Cache-Control", "private, max-age=86400");
    return response;
}

UiResponse CUiApp::History(const UiRequest& request, const std::vector<int64_t>&) {
    // Having no history is not an error to the page: it gets an empty list of the usual shape and
    // the problem to show.
    if (history == nullptr) {
        return Answer(
            {{"total", 0}, {"rows", Json::array()}, {"printers", Json::array()}, {"problem", settings.historyProblem}});
    }
    const history::HistoryFilter filter = FilterOf(request);
    const size_t offset = QueryCount(request, "offset", 0, SIZE_MAX / 2);
    Json rows = Json::array();
    for (const history::RunRecord& record :
         history->Newest(filter, offset, QueryCount(request, "limit", 50, kMostRows))) {
        rows.push_back(RecordJson(record, false));
    }
    // "total" counts all runs the filter matches, not just these rows, so the page can work out
    // how many pages there are.
    return Answer({{"total", history->Count(filter)},
                   {"offset", offset},
                   {"rows", std::move(rows)},
                   {"printers", history->Printers()}});
}

namespace {

// An export read from the history a page at a time as the reader takes it.
UiResponse Export(history::CRunHistory* history, const history::HistoryFilter& filter, bool csv) {
    UiResponse response;
    response.type = csv ? "text/csv; charset=utf-8" : "application/x-ndjson; charset=utf-8";
    response.headers.emplace_back(
        "Content-Disposition", std::string("attachment; filename=\"morvane-history.") + (csv ? "csv" : "jsonl") + "\"");
    // Shared pointers, because the stream function is called many times and may be copied; all
    // copies then advance the same offset.
    auto offset = std::make_shared<size_t>(0);
    auto started = std::make_shared<bool>(false);
    // Filter and history are captured by value, as the request may be gone when the pieces are
    // read. The history itself must outlive the response.
    response.stream = [history, filter, csv, offset, started](const StreamWriter& write) {
        std::string text;
        // The header goes out with the first piece, so an export without runs is still a CSV file
        // with its column names.
        if (!*started && csv) text = history::CsvHeader();
        *started = true;
        const std::vector<history::RunRecord> page =
            history ? history->Newest(filter, *offset, kExportPage) : std::vector<history::RunRecord>();
        for (const history::RunRecord& record : page) {
            text += csv ? history::CsvLine(record) : history::JsonLine(record) + "\n";
        }
        *offset += page.size();
        if (!text.empty() && !write(text)) return false;
        // A full piece means there may be more. 1200 runs go out as 500, 500 and 200, and the
        // short one ends it; exactly 1000 takes a third, empty round.
        return page.size() == kExportPage;
    };
    return response;
}

}  // namespace

UiResponse CUiApp::HistoryCsv(const UiRequest& request, const std::vector<int64_t>&) {
    return Export(history, FilterOf(request), true);
}

UiResponse CUiApp::HistoryLines(const UiRequest& request, const std::vector<int64_t>&) {
    return Export(history, FilterOf(request), false);
}

UiResponse CUiApp::Settings(const UiRequest& request, const std::vector<int64_t>&) {
    Json body;
    UiResponse refusal;
    if (!ParseBody(request, &body, &refusal)) return refusal;
    const auto found = body.find("statusInterval");
    // 0 and 1 to 3600 pass; 0.5, -1 and 3601 do not. The type test comes first because get would
    // throw on text.
    if (found == body.end() || !found->is_number() || found->get<double>() < 0 ||
        found->get<double>() > double(kMostIntervalSeconds) || (found->get<double>() > 0 && found->get<double>() < 1)) {
        return Refusal(400, "the status interval is in seconds: 0 (off), or from 1 to 3600");
    }
    // Cut to whole milliseconds, and that value is what is told back: 1.2345 seconds becomes 1234
    // ms and is answered as 1.234.
    const auto interval = std::chrono::milliseconds(int64_t(found->get<double>() * 1000));
    desk.SetStatusInterval(interval);
    events.Publish("settings", Json{{"statusInterval", double(interval.count()) / 1000}}.dump());
    return Answer({{"statusInterval", double(interval.count()) / 1000}});
}

UiResponse CUiApp::EventStream(const UiRequest&, const std::vector<int64_t>&) {
    std::shared_ptr<CEventStream> stream = events.Open();
    if (!stream) {
        return Refusal(503, "this window serves " + std::to_string(settings.maxStreams) +
                                " live pages at once and all are open: close another tab of it");
    }
    UiResponse response;
    response.type = "text/event-stream";
    // The function holds a share of the stream, so the stream lives as long as the response does.
    response.stream = [stream](const StreamWriter& write) {
        const std::optional<std::string> next = stream->Next(kKeepAlive);
        // No value means the stream is over. An empty text means 5 seconds passed without an
        // event, and a comment line, which browsers ignore, goes out instead; a failed write then
        // shows that the reader has left.
        if (!next) return false;
        return write(next->empty() ? std::string_view(": keep-alive\n\n") : std::string_view(*next));
    };
    return response;
}

UiResponse CUiApp::Metrics(const UiRequest&, const std::vector<int64_t>&) {
    // This route takes no token, so it stays closed unless the metrics were asked for.
    if (!settings.metrics) return Refusal(404, "this window serves no metrics: start it with --metrics");
    UiResponse response;
    response.type = cli::kMetricsContentType;
    // Served from samples that status tests have left in the book; a request here does not ask any
    // printer.
    const std::vector<cli::StatusSample> samples = book.Samples();
    response.body = cli::MetricsText(samples);
    return response;
}

void CUiApp::AddConfiguredPrinters() {
    // The virtual printer first, so the window always has a printer to try.
    UiPrinter virtualPrinter;
    std::string error;
    if (MakePrinter({.kind = cli::TargetKind::kVirtual, .address = settings.base.printer.profile},
                    PrinterOrigin::kVirtual, settings.base, &virtualPrinter, &error)) {
        book.Add(virtualPrinter);
    }
    // A fleet's file may be long: only a short one is read every few seconds.
    constexpr size_t kMostReadAutomatically = 64;
    // The number of targets decides for all of them: with 64 each is read between clicks, with 65
    // none is, and a click still reads one.
    const bool readFile = settings.base.targets.requests.size() <= kMostReadAutomatically;
    for (const cli::TargetRequest& request : settings.base.targets.requests) {
        UiPrinter printer;
        const PrinterOrigin origin =
            request.kind == cli::TargetKind::kVirtual ? PrinterOrigin::kVirtual : PrinterOrigin::kTargetsFile;
        // One target that cannot be made is passed over, and the others still get their cards.
        if (!MakePrinter(request, origin, settings.base, &printer, &error)) continue;
        printer.autoStatus = readFile;
        book.Add(printer);
    }
}

void CUiApp::AddFound(std::string* problem) {
    std::vector<cli::FoundPrinter> found;
    // The survey's own trouble goes to the caller through problem; a single printer that cannot be
    // made is skipped below.
    cli::SurveyMachine({}, std::chrono::milliseconds(settings.base.link.timeoutMilliseconds), &found, problem);
    for (const cli::FoundPrinter& printer : found) {
        // "--usb 1234:5678:A100": the option's value is the target's address.
        const size_t space = printer.target.find(' ');
        // A target without a space has no option in front, so the path found is used as the
        // address.
        cli::TargetRequest request{
            .kind = printer.kind,
            .address = space == std::string::npos ? printer.path : printer.target.substr(space + 1)};
        UiPrinter card;
        std::string error;
        if (!MakePrinter(request, PrinterOrigin::kFound, settings.base, &card, &error)) continue;
        // The survey's facts replace the short ones from MakePrinter. The line is put back below,
        // because the page needs it whichever facts are there.
        card.reached = Json::parse(cli::FoundJson(printer), nullptr, false);
        if (card.reached.is_discarded()) card.reached = {{"line", card.line}};
        card.reached["line"] = card.line;
        // A serial port may have anything behind it: it is asked only on a click.
        card.autoStatus = printer.kind != cli::TargetKind::kSerial;
        bool added = false;
        const int64_t id = book.Add(card, &added);
        if (added) events.Publish("added", CPrinterBook::ToJson(*book.Find(id)).dump());
    }
}

}  // namespace morvane::ui
