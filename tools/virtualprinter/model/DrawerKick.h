// A kick of the cash drawer as the printer saw it.
#pragma once

#include <cstdint>

namespace morvane::vp {

struct DrawerKick {
    int connector;  // 0 or 1
    uint32_t onMillis;
    uint32_t offMillis;
};

}  // namespace morvane::vp
