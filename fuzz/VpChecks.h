// Shared by the virtual printer's fuzz targets: failing on a broken property,
// and the heap in use, to see that hostile streams keep memory bounded.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MORVANE_VP_FUZZ_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define MORVANE_VP_FUZZ_ASAN 1
#endif

#if defined(MORVANE_VP_FUZZ_ASAN)
// Declared here: the address sanitizer's run time of either compiler has it,
// but GCC ships no header for it.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#elif defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
#include <malloc.h>
#define MORVANE_VP_FUZZ_MALLINFO 1
#endif

namespace morvane::fuzz {

[[noreturn]] inline void VpFail(const char* what) {
    std::fprintf(stderr, "virtual printer property broken: %s\n", what);
    std::abort();
}
inline void VpRequire(bool holds, const char* what) {
    if (!holds) VpFail(what);
}

// Bytes of heap in use; 0 everywhere when the platform cannot tell.
inline size_t HeapInUse() {
#if defined(MORVANE_VP_FUZZ_ASAN)
    return __sanitizer_get_current_allocated_bytes();
#elif defined(MORVANE_VP_FUZZ_MALLINFO)
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#else
    return 0;
#endif
}

}  // namespace morvane::fuzz
