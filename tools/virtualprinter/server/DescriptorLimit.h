// The process's limit on open descriptors, which bounds how many hosts a
// server can hold at once.
#pragma once

#include <cstdint>

namespace morvane::vp {

// Raises the soft limit to the hard limit, as servers do at start: the
// usual soft limit of 1,024 guards programs that use select(), and nothing
// here does. Returns the soft limit in force afterwards, 0 when it cannot
// be read.
uint64_t RaiseDescriptorLimit();

// The soft limit in force; 0 when it cannot be read.
uint64_t DescriptorLimit();

}  // namespace morvane::vp
