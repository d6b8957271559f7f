#include "common/DescriptorLimit.h"

#include <sys/resource.h>

#include <fstream>

namespace morvane::tool {
namespace {

// An unlimited hard limit cannot be taken as it is: the kernel allows a
// process at most fs.nr_open descriptors.
rlim_t KernelCeiling() {
    std::ifstream file("/proc/sys/fs/nr_open");
    rlim_t ceiling = 0;
    if (file >> ceiling && ceiling > 0) return ceiling;
    return rlim_t(1) << 20;
}

}  // namespace

uint64_t RaiseDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    const rlim_t wanted = limit.rlim_max == RLIM_INFINITY ? KernelCeiling() : limit.rlim_max;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
        const rlimit raised{wanted, limit.rlim_max};
        setrlimit(RLIMIT_NOFILE, &raised);
    }
    return DescriptorLimit();
}

uint64_t DescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    return limit.rlim_cur == RLIM_INFINITY ? UINT64_MAX : uint64_t(limit.rlim_cur);
}

}  // namespace morvane::tool
