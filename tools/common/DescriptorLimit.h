// The process's limit on open descriptors, which bounds how many links a
// run or a server can hold at once.
#pragma once

#include <cstdint>

namespace morvane::tool {

// Raises the soft limit towards the hard one, as servers do at start: the
// usual soft limit of 1,024 guards programs that use select(), and no tool
// here does. Returns the soft limit in force afterwards; UINT64_MAX where
// the system sets none, 0 when it cannot be read.
uint64_t RaiseDescriptorLimit();

// The soft limit in force, as RaiseDescriptorLimit returns it.
uint64_t DescriptorLimit();

}  // namespace morvane::tool
