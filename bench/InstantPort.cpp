/*
 * Serves the library's port calls from memory: a write is counted and, if it is a known query, its
 * answer goes into the reply buffer, from which later reads take it. A read with no answer waiting
 * returns no data at once. Both timeouts are ignored, as nothing here waits.
 */
#include "bench/InstantPort.h"

#include <cstring>

namespace morvane::bench {
namespace {

constexpr char16_t kPrinterName[] = u"Bench printer";
constexpr size_t kReplyCapacity = 64;

}  // namespace

CInstantPort::CInstantPort(const InstantProfile& profile) {
    static_cast<InstantProfile&>(answers) = profile;
    reply.reserve(kReplyCapacity);
}

void CInstantPort::ResetCounts() {
    bytesWritten = 0;
    writes = 0;
}

uint32_t CInstantPort::Write(const uint8_t* bytes, uint32_t count, uint32_t* accepted, int32_t) {
    bytesWritten += count;
    ++writes;
    // Only a query can be short; page data goes by untouched.
    if (count <= 7) {
        const test::QueryMatch query = test::MatchQuery(bytes, count);
        // The query must fill the whole write; a match on only its first bytes gets no answer.
        if (query.length == count) answers.Reply(query, &reply);
    }
    *accepted = count;
    return MORVANE_PORT_OK;
}

uint32_t CInstantPort::Read(uint8_t* area, uint32_t capacity, uint32_t* received, int32_t) {
    if (reply.empty()) return MORVANE_PORT_NO_DATA;
    // A reply of 10 bytes read with room for 4 gives 4 now and keeps 6 for the next read.
    const uint32_t take = reply.size() < capacity ? static_cast<uint32_t>(reply.size()) : capacity;
    std::memcpy(area, reply.data(), take);
    reply.erase(reply.begin(), reply.begin() + take);
    *received = take;
    return MORVANE_PORT_OK;
}

uint32_t CInstantPort::Check() { return MORVANE_PORT_OK; }

uint32_t CInstantPort::Name(uint16_t* name) {
    test::FillName(kPrinterName, name);
    return MORVANE_PORT_OK;
}

}  // namespace morvane::bench
