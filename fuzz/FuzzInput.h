// Reading a fuzz input front to back; an input that has run out answers the
// caller's fallback, so every target ends on any input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace morvane::fuzz {

class CFuzzInput {
public:
    CFuzzInput(const uint8_t* data, size_t size) : data(data), size(size) {}

    bool Empty() const { return position >= size; }
    size_t Left() const { return size - position; }

    uint8_t Byte(uint8_t fallback) { return Empty() ? fallback : data[position++]; }

    // Copies up to `count` bytes into `out` and fills the rest with `fill`.
    void Fill(uint8_t* out, size_t count, uint8_t fill) {
        for (size_t i = 0; i < count; ++i) out[i] = Byte(fill);
    }

private:
    const uint8_t* data;
    size_t size;
    size_t position = 0;
};

// Ends the process with a message when a property of the engine does not hold.
[[noreturn]] inline void Fail(const char* what) {
    std::fprintf(stderr, "engine property broken: %s\n", what);
    std::abort();
}
inline void Require(bool holds, const char* what) {
    if (!holds) Fail(what);
}

}  // namespace morvane::fuzz
