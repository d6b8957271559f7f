// What the printer's sensors and mechanism report: the paper, the cover,
// the cash drawer and the errors. It follows the commands the printer reads
// and the faults it was given to play, and every status reply is made from
// it, so the real-time bytes and the paper and drawer replies never
// disagree.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "virtualprinter/interpreter/PrintState.h"
#include "virtualprinter/model/DrawerKick.h"
#include "virtualprinter/model/FaultPlan.h"
#include "virtualprinter/model/Profile.h"

namespace morvane::vp {

// Where the state takes the time from (the drawer shuts a while after its
// kick); the steady clock unless a test gives its own.
using StateClock = std::function<std::chrono::steady_clock::time_point()>;

class CPrinterState {
public:
    CPrinterState(const PrinterProfile& profile, const FaultPlan& faults, StateClock clock = {});

    // What one command did to the printer's condition: a sentence for the
    // page when it changed ("paper end ..."), else empty.
    std::string Take(const CommandEvent& event);

    // Whether the mechanism works: an offline printer prints, cuts and
    // kicks nothing (it still answers every query).
    bool Online() const;
    bool DrawerHigh() const;  // the drawer connector's pin 3

    // The reply to 10 04 n, n from 1 to 4.
    uint8_t RealtimeStatus(int request) const;
    // The reply to GS r n: the paper sensor for 1 (or '1'), the drawer for
    // 2 (or '2'); null for any other n, which a printer does not answer.
    std::optional<uint8_t> SensorStatus(int request) const;

    // The conditions the printer starts in, for the page's notes.
    std::vector<std::string> StartNotes() const;

    // The kicks the mechanism carried out, in order: one read while the
    // printer was offline moved no drawer and is not among them.
    const std::vector<DrawerKick>& DrawerKicks() const { return kicks; }

private:
    using Clock = std::chrono::steady_clock;

    FaultPlan faults;
    StateClock clock;
    bool drawerSensor;
    std::optional<uint32_t> drawerCloseMillis;
    bool paperOut = false;
    bool cutterFailed = false;
    bool drawerOpened = false;
    Clock::time_point drawerOpenedAt{};
    std::vector<DrawerKick> kicks;
};

}  // namespace morvane::vp
