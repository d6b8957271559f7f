/*
 * Plays the printer's side of the exchange: bytes go in as they arrive, and the replies they earn
 * come back from the same call. The whole stream is kept, and an offset marks how far it has been
 * examined, so a query split between two calls is answered once, when its last byte is in. Status
 * requests are matched first, then the library's queries, and a byte that leads to no reply is
 * stepped over.
 */
#include "cli/CQueryResponder.h"

#include <algorithm>
#include <iterator>

namespace morvane::clitest {
namespace {

constexpr uint8_t kDle = 0x10;
constexpr uint8_t kEot = 0x04;

}  // namespace

std::vector<uint8_t> CQueryResponder::Feed(const uint8_t* bytes, size_t count) {
    received.insert(received.end(), bytes, bytes + count);
    std::vector<uint8_t> reply;
    if (answers.strayAt != 0 && !straySent && received.size() >= answers.strayAt) {
        reply = answers.stray;
        straySent = true;
    }
    // A query cut by the chunking is looked at again once the rest is in.
    while (scanned < received.size()) {
        // The command's own real-time status requests, around the library's test.
        const size_t left = received.size() - scanned;
        const uint8_t* at = received.data() + scanned;
        if (at[0] == kDle && (left < 2 || at[1] == kEot)) {
            // A lone 10, or 10 04 without its number, ends the scan here; the offset stays put, so
            // the next call sees the request from its start.
            if (left < 3) break;
            if (at[2] >= 1 && at[2] <= 4) {
                uint8_t status = answers.status[at[2] - 1];
                const uint8_t kick[] = {0x1B, 0x70};
                if (at[2] == 1 && answers.drawerOpensOnKick &&
                    std::search(received.begin(), received.end(), std::begin(kick), std::end(kick)) != received.end()) {
                    status |= 0x04;
                }
                const std::vector<uint8_t>& before = answers.beforeStatus[at[2] - 1];
                const std::vector<uint8_t>& after = answers.afterStatus[at[2] - 1];
                reply.insert(reply.end(), before.begin(), before.end());
                reply.push_back(status);
                reply.insert(reply.end(), after.begin(), after.end());
                scanned += 3;
                ++queries;
                continue;
            }
        }
        const test::QueryMatch query = test::MatchQuery(received.data() + scanned, received.size() - scanned);
        if (query.kind == test::QueryKind::kPartial) break;
        if (answers.Reply(query, &reply)) {
            scanned += query.length;
            ++queries;
            continue;
        }
        ++scanned;
    }
    return reply;
}

}  // namespace morvane::clitest
