// The one way the virtual printer reads a byte stream, whoever holds it:
// every command goes through the interpreter to the listing, the replies
// and the page, whichever of them were asked for. The in-process port, the
// emulator, render and decode all read bytes through this.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "virtualprinter/interpreter/CommandInterpreter.h"
#include "virtualprinter/model/PrinterState.h"
#include "virtualprinter/model/Profile.h"
#include "virtualprinter/model/Responder.h"
#include "virtualprinter/render/PageRenderer.h"
#include "virtualprinter/server/VirtualPrinter.h"

namespace morvane::vp {

class CStreamPrinter {
public:
    struct Parts {
        // One line per command ("offset name parameters"); past a bound the
        // rest are counted, not listed.
        std::ostream* listing = nullptr;
        // The listing as one JSON object a line instead.
        bool listingJson = false;
        bool replies = false;
        bool page = false;
        // The printer's own condition to play; the replies and the page
        // follow it.
        FaultPlan faults{};
        StateClock clock{};
    };

    // The profile may be null when neither replies nor the page are asked for.
    CStreamPrinter(std::shared_ptr<const PrinterProfile> profile, Parts parts);
    CStreamPrinter(const CStreamPrinter&) = delete;
    CStreamPrinter& operator=(const CStreamPrinter&) = delete;

    void Feed(const uint8_t* bytes, size_t count);
    void Feed(const std::vector<uint8_t>& bytes) { Feed(bytes.data(), bytes.size()); }
    // The end of the stream: hands out what the interpreter still holds and
    // closes the listing. `streamBytes`, the whole stream's size where it is
    // known, tells the listing how much it left out.
    void Finish(std::optional<uint64_t> streamBytes = std::nullopt);
    // True once only a listing was asked for and it is full: nothing more
    // of the stream can be shown, so its reader may stop.
    bool Done() const;

    // The replies owed so far, handed over once.
    std::vector<uint8_t> TakeReplies();
    // Null unless the page was asked for.
    const CPageRenderer* Page() const { return renderer ? &*renderer : nullptr; }
    // The kicks the printer carried out, not every one it read.
    const std::vector<DrawerKick>& DrawerKicks() const { return state.DrawerKicks(); }
    // The cuts the mechanism made: none while it was offline, nor in page mode.
    uint64_t Cuts() const { return cuts; }
    // What happened to the printer's condition, as the page notes it
    // ("paper end after byte 600: ..."), in order.
    const std::vector<std::string>& Conditions() const { return conditions; }
    const CPrinterState& State() const { return state; }

private:
    void Take(const CommandEvent& event, const PrintState& printState);

    std::shared_ptr<const PrinterProfile> profile;
    Parts parts;
    std::optional<CResponder> responder;
    std::optional<CPageRenderer> renderer;
    CPrinterState state;
    CCommandInterpreter interpreter;
    std::vector<uint8_t> replies;
    uint64_t commands = 0;
    uint64_t listingStoppedAt = 0;  // the offset of the first command not listed
    uint64_t cuts = 0;
    std::vector<std::string> conditions;
};

}  // namespace morvane::vp
