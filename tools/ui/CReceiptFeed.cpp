/*
 * Runs emulated printers, each with its own directory and serving thread, and turns finished
 * connections into receipts kept in memory. Start sets up a server whose callback leads to Ended,
 * which reads the captured bytes, draws them, stores the result and publishes a "receipt" event.
 * The mutex guards the emulator list, the receipts and both ID counters; file work and drawing
 * happen outside it. Stop ends the servers and joins their threads.
 */
#include "ui/CReceiptFeed.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "port/CTcpPort.h"
#include "ui/PagePicture.h"

namespace morvane::ui {

using Json = nlohmann::json;

// The server's callback keeps a plain pointer to this object, so it lives on the heap and stays at
// one address while its unique_ptr moves into the list.
struct CReceiptFeed::Emulator {
    int64_t id = 0;
    std::string host;
    std::string directory;
    std::unique_ptr<vp::CEmulator> server;
    std::thread serving;
    uint16_t port = 0;
};

CReceiptFeed::CReceiptFeed(CEventHub& events, std::string scratch, std::shared_ptr<const vp::PrinterProfile> profile,
                           vp::FaultPlan faults)
    : events(events), scratch(std::move(scratch)), profile(std::move(profile)), faults(faults) {}

CReceiptFeed::~CReceiptFeed() { Stop(); }

bool CReceiptFeed::Start(const std::string& host, uint16_t port, Json* started, std::string* error) {
    auto emulator = std::make_unique<Emulator>();
    {
        std::lock_guard lock(mutex);
        // The ID is taken first because the directory is named after it. A start that fails later
        // uses the number up.
        emulator->id = nextEmulator++;
    }
    emulator->host = host;
    emulator->directory = scratch + "/emulator-" + std::to_string(emulator->id);
    // A directory that already exists is accepted. Only the last level is made, so `scratch` must
    // exist beforehand.
    if (mkdir(emulator->directory.c_str(), 0700) != 0 && errno != EEXIST) {
        *error = "cannot make " + emulator->directory + ": " + std::strerror(errno);
        return false;
    }
    vp::EmulatorOptions options;
    options.listenHost = host;
    options.listenPort = port;
    options.outDir = emulator->directory;
    options.maxCapture = kMostCapture;
    options.faults = faults;
    options.report = [this](const std::string& message) {
        events.Publish("notice", Json{{"message", message}}.dump());
    };
    Emulator* raw = emulator.get();
    options.ended = [this, raw](const vp::ConnectionSummary& connection) { Ended(*raw, connection); };
    emulator->server = std::make_unique<vp::CEmulator>(profile, options);
    if (!emulator->server->Start(error)) return false;
    // The port is read back from the server and stored before the serving thread starts, because
    // Ended reads it without the lock.
    emulator->port = emulator->server->Port();
    vp::CEmulator* server = emulator->server.get();
    emulator->serving = std::thread([server] { server->Serve(); });
    *started = {{"id", emulator->id},
                {"address", tool::FormatHostPort({host, emulator->port})},
                {"host", host},
                {"port", emulator->port}};
    std::lock_guard lock(mutex);
    // From here on Stop can find the emulator and join its thread; destroying a thread that is
    // still joinable would end the program.
    emulators.push_back(std::move(emulator));
    return true;
}

void CReceiptFeed::Ended(Emulator& emulator, const vp::ConnectionSummary& connection) {
    // A connection that sent nothing (a port check) is no receipt.
    if (connection.bytesReceived == 0) return;
    const std::string& capture = connection.capture;
    // Drops a four-character extension: "/r/7.bin" becomes "/r/7", from which the names of the
    // files beside it are built. A name of four characters or fewer leaves the base empty, and the
    // receipt is recorded with an error.
    const std::string base = capture.size() > 4 ? capture.substr(0, capture.size() - 4) : std::string();
    const std::string& why = connection.closed;
    Json facts = {{"emulator", emulator.id},
                  {"address", tool::FormatHostPort({emulator.host, emulator.port})},
                  {"millis", std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count()},
                  {"closed", why}};
    Kept kept;
    if (base.empty()) {
        facts["error"] = "the receipt could not be kept";
    } else {
        std::vector<uint8_t> bytes;
        std::string error;
        if (ReadWholeFile(base + ".bin", kMostCapture, &bytes, &error)) {
            DrawnStream drawn = DrawStream(bytes, profile, faults, emulator.directory);
            facts["bytes"] = bytes.size();
            facts["cuts"] = drawn.cuts;
            facts["notes"] = drawn.notes;
            if (!drawn.error.empty()) facts["error"] = drawn.error;
            kept.listing = std::move(drawn.listing);
            kept.png = std::move(drawn.png);
        } else {
            // A capture that cannot be read still becomes a receipt, with the cause in place of a
            // picture.
            facts["error"] = error;
        }
        // The window keeps what it shows; the files would only grow.
        for (const char* extension : {".bin", ".png", ".txt"}) unlink((base + extension).c_str());
    }
    facts["picture"] = !kept.png.empty();
    {
        std::lock_guard lock(mutex);
        // Numbered under the same lock that stores it, so the IDs rise from the front of the queue
        // to the back.
        kept.id = nextReceipt++;
        facts["id"] = kept.id;
        kept.facts = facts;
        receipts.push_back(std::move(kept));
        // The oldest receipt makes room; its ID is then unknown to Receipt and Picture.
        if (receipts.size() > kReceiptsKept) receipts.pop_front();
    }
    // Published after the lock is released. The dump is a single line, as an event's data must be,
    // and bytes that are not valid UTF-8 are replaced instead of making it throw.
    events.Publish("receipt", facts.dump(-1, ' ', false, Json::error_handler_t::replace));
}

Json CReceiptFeed::Emulators() const {
    std::lock_guard lock(mutex);
    Json list = Json::array();
    for (const auto& emulator : emulators) {
        list.push_back({{"id", emulator->id},
                        {"address", tool::FormatHostPort({emulator->host, emulator->port})},
                        {"host", emulator->host},
                        {"port", emulator->port}});
    }
    return list;
}

Json CReceiptFeed::Receipts() const {
    std::lock_guard lock(mutex);
    Json list = Json::array();
    // Newest first, and without the listings, which Receipt adds for a single one.
    for (auto it = receipts.rbegin(); it != receipts.rend(); ++it) list.push_back(it->facts);
    return list;
}

std::optional<Json> CReceiptFeed::Receipt(int64_t id) const {
    std::lock_guard lock(mutex);
    for (const Kept& kept : receipts) {
        if (kept.id != id) continue;
        Json facts = kept.facts;
        facts["listing"] = kept.listing;
        return facts;
    }
    return std::nullopt;
}

std::optional<std::vector<uint8_t>> CReceiptFeed::Picture(int64_t id) const {
    std::lock_guard lock(mutex);
    for (const Kept& kept : receipts) {
        // A receipt that has no picture gives the same empty answer as an unknown ID.
        if (kept.id == id && !kept.png.empty()) return kept.png;
    }
    return std::nullopt;
}

void CReceiptFeed::Stop() {
    std::list<std::unique_ptr<Emulator>> stopping;
    {
        std::lock_guard lock(mutex);
        // The list is emptied under the lock, but the joining is done without it: a connection
        // that ends meanwhile needs the mutex in Ended. A second call finds nothing left to stop.
        stopping.swap(emulators);
    }
    // Every server is told to stop before the first join, so they wind down side by side.
    for (auto& emulator : stopping) emulator->server->Stop();
    for (auto& emulator : stopping) {
        if (emulator->serving.joinable()) emulator->serving.join();
    }
}

}  // namespace morvane::ui
