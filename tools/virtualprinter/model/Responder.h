// The printer's answers to the queries it reads, from a profile.
// It shares no code with the tests' printer on purpose, so each checks the other.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "virtualprinter/interpreter/PrintState.h"
#include "virtualprinter/model/PrinterState.h"
#include "virtualprinter/model/Profile.h"

namespace morvane::vp {

class CResponder {
public:
    explicit CResponder(std::shared_ptr<const PrinterProfile> profile);

    // The reply bytes to one event; empty for events that get no reply.
    // A setting the profile does not list answers 0. The NV graphics queries
    // get no reply: this printer keeps no NV graphics. The status queries
    // answer from `state`, after it took the event.
    std::vector<uint8_t> ReplyTo(const CommandEvent& event, const CPrinterState& state) const;

private:
    std::shared_ptr<const PrinterProfile> profile;
};

}  // namespace morvane::vp
