#include "cli/CQueryResponder.h"

#include <array>
#include <cstring>

namespace morvane::clitest {
namespace {

constexpr std::array<uint8_t, 6> kSettingQuery{0x1D, 0x28, 0x45, 0x02, 0x00, 0x06};
constexpr uint8_t kGs = 0x1D;
constexpr uint8_t kInfo = 0x49;

void AppendText(std::vector<uint8_t>* out, const std::string& text) { out->insert(out->end(), text.begin(), text.end()); }

}  // namespace

std::vector<uint8_t> CQueryResponder::Feed(const uint8_t* bytes, size_t count) {
    received.insert(received.end(), bytes, bytes + count);
    std::vector<uint8_t> reply;
    // A query cut by the chunking is looked at again once the rest is in.
    while (scanned < received.size()) {
        const size_t left = received.size() - scanned;
        const uint8_t* at = received.data() + scanned;
        if (at[0] != kGs) {
            ++scanned;
            continue;
        }
        if (left >= 2 && at[1] == kInfo) {
            if (left < 3) break;
            if (at[2] == 'B' || at[2] == 'D') {
                reply.push_back('_');
                AppendText(&reply, at[2] == 'B' ? answers.maker : answers.serial);
                reply.push_back(0);
                scanned += 3;
                ++queries;
                continue;
            }
        } else if (std::memcmp(at, kSettingQuery.data(), std::min(left, kSettingQuery.size())) == 0) {
            if (left < kSettingQuery.size() + 1) break;
            const uint8_t number = at[kSettingQuery.size()];
            const auto found = answers.settings.find(number);
            AppendText(&reply, "7'" + std::to_string(number));
            reply.push_back(0x1F);
            AppendText(&reply, std::to_string(found == answers.settings.end() ? 0 : found->second));
            reply.push_back(0);
            scanned += kSettingQuery.size() + 1;
            ++queries;
            continue;
        }
        ++scanned;
    }
    return reply;
}

}  // namespace morvane::clitest
