/*
 * Tracks the condition of the virtual printer as commands pass and turns it into status bytes.
 * Take is the one method that changes the state: it sets the paper-end and cutter-error flags,
 * which nothing here clears again, and records the drawer kicks. Both status methods compute their
 * bytes from those flags on each call, so an event has to go through Take before a query about its
 * effect is answered.
 */
#include "virtualprinter/model/PrinterState.h"

#include "virtualprinter/interpreter/Format.h"

namespace morvane::vp {
namespace {

// The bits every reply to 10 04 n has (bits 1 and 4).
constexpr uint8_t kRealtimeFixed = 0x12;
// 10 04 1: the printer.
constexpr uint8_t kDrawerLevel = 0x04;
constexpr uint8_t kOffline = 0x08;
// 10 04 2: why it is offline.
constexpr uint8_t kCoverOpen = 0x04;
constexpr uint8_t kStoppedByPaperEnd = 0x20;
constexpr uint8_t kErrorOccurred = 0x40;
// 10 04 3: which error.
constexpr uint8_t kAutocutterError = 0x08;
// 10 04 4: the paper sensors, each condition on two bits.
constexpr uint8_t kNearEndBits = 0x0C;
constexpr uint8_t kPaperEndBits = 0x60;
// GS r 1 and GS r 2.
constexpr uint8_t kSensorNearEnd = 0x03;
constexpr uint8_t kSensorPaperEnd = 0x0C;
constexpr uint8_t kSensorDrawer = 0x01;

uint8_t If(bool condition, uint8_t bits) { return condition ? bits : 0; }

}  // namespace

CPrinterState::CPrinterState(const PrinterProfile& profile, const FaultPlan& faultPlan, StateClock stateClock)
    : faults(faultPlan),
      clock(stateClock ? std::move(stateClock) : StateClock(&Clock::now)),
      drawerSensor(profile.drawerSensor),
      drawerCloseMillis(profile.drawerCloseMillis) {}

std::string CPrinterState::Take(const CommandEvent& event) {
    const uint64_t paperEnd = faults.paperEndAfterBytes;
    // The command that crosses the limit already counts as unprinted. With a limit of 600, one at
    // offset 590 with length 10 ends at 600 and passes, while length 11 sets paperOut. A limit of
    // 0 means none.
    if (paperEnd != 0 && !paperOut && event.offset + event.length > paperEnd) {
        // Read before paperOut is set, because Online() depends on that flag. A printer that was
        // already stopped gets no note, yet its status bytes still show the paper end.
        const bool wasOnline = Online();
        paperOut = true;
        if (wasOnline) {
            return Format("paper end after byte %llu: printing stopped at offset %llu", (unsigned long long)paperEnd,
                          (unsigned long long)event.offset);
        }
    }
    if (!Online()) return {};
    // Once cutterFailed is set, Online() is false and later commands return above, so the error is
    // noted once.
    if (event.kind == EventKind::Cut && faults.cutterError && !cutterFailed) {
        cutterFailed = true;
        return Format("autocutter error at the cut at offset %llu: not cut, printing stopped",
                      (unsigned long long)event.offset);
    }
    if (event.kind != EventKind::DrawerKick) return {};
    // The pulse goes out whether or not a drawer (or its sensor) is there;
    // a kick of a drawer already open moves nothing.
    kicks.push_back({event.connector, event.onMillis, event.offMillis});
    // Without a sensor drawerOpened stays false, so DrawerHigh() is false for good. A kick while
    // the drawer is open does not restart the time: with 2000 ms, kicks at 0 and 1500 still read
    // shut at 2000.
    if (drawerSensor && !DrawerHigh()) {
        drawerOpened = true;
        drawerOpenedAt = clock();
    }
    return {};
}

bool CPrinterState::Online() const { return !faults.offline && !faults.coverOpen && !paperOut && !cutterFailed; }

bool CPrinterState::DrawerHigh() const {
    if (!drawerOpened) return false;
    return !drawerCloseMillis || clock() - drawerOpenedAt < std::chrono::milliseconds(*drawerCloseMillis);
}

uint8_t CPrinterState::RealtimeStatus(int request) const {
    switch (request) {
    // An online printer with a shut drawer gives 0x12; an offline one with an open drawer gives
    // 0x12 | 0x04 | 0x08 = 0x1E.
    case 1: return uint8_t(kRealtimeFixed | If(DrawerHigh(), kDrawerLevel) | If(!Online(), kOffline));
    case 2:
        return uint8_t(kRealtimeFixed | If(faults.coverOpen, kCoverOpen) | If(paperOut, kStoppedByPaperEnd) |
                       If(cutterFailed, kErrorOccurred));
    case 3: return uint8_t(kRealtimeFixed | If(cutterFailed, kAutocutterError));
    case 4: return uint8_t(kRealtimeFixed | If(faults.paperNearEnd, kNearEndBits) | If(paperOut, kPaperEndBits));
    default: return kRealtimeFixed;
    }
}

std::optional<uint8_t> CPrinterState::SensorStatus(int request) const {
    switch (request) {
    case 1:
    case '1': return uint8_t(If(faults.paperNearEnd, kSensorNearEnd) | If(paperOut, kSensorPaperEnd));
    case 2:
    case '2': return If(DrawerHigh(), kSensorDrawer);
    default: return std::nullopt;
    }
}

std::vector<std::string> CPrinterState::StartNotes() const {
    std::vector<std::string> notes;
    if (faults.offline) notes.emplace_back("offline from the start: nothing printed");
    if (faults.coverOpen) notes.emplace_back("cover open from the start: nothing printed");
    if (faults.paperNearEnd) notes.emplace_back("paper near end from the start");
    return notes;
}

}  // namespace morvane::vp
