// Emulated printers for developers: each listens on an address like a
// network receipt printer, and every connection's receipt appears in the
// page as it ends, with its picture, its notes and its commands one a line.
#pragma once

#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "ui/CEventHub.h"
#include "virtualprinter/model/FaultPlan.h"
#include "virtualprinter/model/Profile.h"
#include "virtualprinter/server/VirtualPrinter.h"

namespace morvane::ui {

class CReceiptFeed {
public:
    // The newest receipts are kept, each with its picture, in memory.
    static constexpr size_t kReceiptsKept = 100;
    // A receipt is kilobytes; past this a stream is counted, not drawn.
    static constexpr uint64_t kMostCapture = 8u << 20;

    CReceiptFeed(CEventHub& events, std::string scratch, std::shared_ptr<const vp::PrinterProfile> profile,
                 vp::FaultPlan faults);
    ~CReceiptFeed();
    CReceiptFeed(const CReceiptFeed&) = delete;
    CReceiptFeed& operator=(const CReceiptFeed&) = delete;

    // An emulated printer on HOST:PORT (port 0: a free one). Its facts (id,
    // address) in `started`; false with the reason.
    bool Start(const std::string& host, uint16_t port, nlohmann::json* started, std::string* error);
    nlohmann::json Emulators() const;
    // Newest first, without their listings.
    nlohmann::json Receipts() const;
    std::optional<nlohmann::json> Receipt(int64_t id) const;
    std::optional<std::vector<uint8_t>> Picture(int64_t id) const;
    // Closes every emulated printer; their connections end.
    void Stop();

private:
    struct Emulator;
    struct Kept {
        int64_t id = 0;
        nlohmann::json facts;  // without the listing
        std::string listing;
        std::vector<uint8_t> png;
    };
    void Ended(Emulator& emulator, const vp::ConnectionSummary& connection);

    CEventHub& events;
    std::string scratch;
    std::shared_ptr<const vp::PrinterProfile> profile;
    vp::FaultPlan faults;
    mutable std::mutex mutex;
    std::list<std::unique_ptr<Emulator>> emulators;
    std::deque<Kept> receipts;
    int64_t nextReceipt = 1;
    int64_t nextEmulator = 1;  // each has a folder of its own
};

}  // namespace morvane::ui
