#include "port/CWholeReplyPort.h"

#include "port/ReplyCollection.h"

namespace morvane::tool {

uint32_t CWholeReplyPort::Write(const uint8_t* bytes, uint32_t count, uint32_t* accepted) {
    return inner.Write(bytes, count, accepted);
}

uint32_t CWholeReplyPort::Read(uint8_t* area, uint32_t capacity, uint32_t* received) {
    // The inner port has what has come and says no data at once otherwise:
    // its empty read is the end of the reply.
    return CollectReply(area, capacity, received,
                        [this](uint8_t* at, uint32_t room, uint32_t* got, bool) { return inner.Read(at, room, got); });
}

uint32_t CWholeReplyPort::Check() { return inner.Check(); }

std::u16string CWholeReplyPort::PrinterName() { return inner.PrinterName(); }

}  // namespace morvane::tool
