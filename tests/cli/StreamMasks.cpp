/*
 * Both functions take the stream by value and return an edited copy. One overwrites digits in
 * place, so length and offsets stay; the other trims three-byte requests off the two ends and
 * keeps those further in.
 */
#include "cli/StreamMasks.h"

#include <algorithm>
#include <cstring>

namespace morvane::clitest {

std::vector<uint8_t> MaskClock(std::vector<uint8_t> stream) {
    for (const char* label : {"Date            : ", "Time            : "}) {
        const size_t length = std::strlen(label);
        auto at = std::search(stream.begin(), stream.end(), label, label + length);
        // A missing label leaves `at` at the end, where it must not advance.
        for (at += at == stream.end() ? 0 : static_cast<long>(length); at != stream.end() && *at != '\n'; ++at) {
            if (*at >= '0' && *at <= '9') *at = '#';
        }
    }
    return stream;
}

std::vector<uint8_t> WithoutStatusRequests(std::vector<uint8_t> stream) {
    const auto isRequest = [&](size_t at) {
        return at + 3 <= stream.size() && stream[at] == 0x10 && stream[at + 1] == 0x04 && stream[at + 2] >= 1 &&
               stream[at + 2] <= 4;
    };
    while (isRequest(0)) stream.erase(stream.begin(), stream.begin() + 3);
    while (stream.size() >= 3 && isRequest(stream.size() - 3)) stream.resize(stream.size() - 3);
    return stream;
}

}  // namespace morvane::clitest
