// Whole replies from links that hand them over in pieces: a slow line or a
// port that gives one byte per read must not cost the library its reads.
#pragma once

#include <cstdint>

#include "morvane/morvane.h"

namespace morvane::tool {

// Collects one reply into `area`. `step(at, room, &got, first)` reads once;
// the first step waits for the reply to start, later ones only as long as a
// gap between bytes of one reply may last. A NUL (the end of every text
// reply of the command set), a full area or a step that brings nothing ends
// the reply. A link lost after some bytes gives those bytes now; the port's
// next read reports the loss.
template <typename Step>
uint32_t CollectReply(uint8_t* area, uint32_t capacity, uint32_t* received, Step step) {
    *received = 0;
    uint32_t got = 0;
    const uint32_t status = step(area, capacity, &got, true);
    if (got > capacity) got = capacity;
    if (status != MORVANE_PORT_OK || got == 0) {
        *received = got;
        return status;
    }
    while (got < capacity && area[got - 1] != 0) {
        uint32_t more = 0;
        const uint32_t next = step(area + got, capacity - got, &more, false);
        if (more > capacity - got) more = capacity - got;
        got += more;
        if (next != MORVANE_PORT_OK || more == 0) break;
    }
    *received = got;
    return MORVANE_PORT_OK;
}

}  // namespace morvane::tool
