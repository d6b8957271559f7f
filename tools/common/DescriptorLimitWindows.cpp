#include "common/DescriptorLimit.h"

namespace morvane::tool {

// Sockets and comm ports are handles, which no per-process count bounds.
uint64_t RaiseDescriptorLimit() { return UINT64_MAX; }

uint64_t DescriptorLimit() { return UINT64_MAX; }

}  // namespace morvane::tool
