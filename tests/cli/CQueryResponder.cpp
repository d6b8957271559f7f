#include "cli/CQueryResponder.h"

namespace morvane::clitest {

std::vector<uint8_t> CQueryResponder::Feed(const uint8_t* bytes, size_t count) {
    received.insert(received.end(), bytes, bytes + count);
    std::vector<uint8_t> reply;
    // A query cut by the chunking is looked at again once the rest is in.
    while (scanned < received.size()) {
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
