// Root of the command builders: a command id in, the exact bytes out.
#pragma once

#include <cstdint>

namespace morvane {

// One row of a builder's size table; a row with commandId 0 ends the table.
struct SizeEntry {
    int32_t commandId;
    uint32_t commandSize;
};

// Walks the rows from the first: 0 for an id without a row, and for id 0,
// since the end row is tested before it is compared.
uint32_t SearchSizeTable(int32_t commandId, const SizeEntry* table);

// Every build operation takes `buffer` and `size`: on entry *size is the
// capacity, on success the number of bytes written; on failure neither the
// buffer nor *size is touched.
class CVaroCmdBase {
public:
    virtual ~CVaroCmdBase() = default;
    virtual int32_t BuildCommand(int32_t commandId, uint8_t* buffer, uint32_t* size) = 0;
    virtual uint32_t LookupSize(int32_t commandId, const SizeEntry* table) const;

protected:
    CVaroCmdBase() = default;
    CVaroCmdBase(const CVaroCmdBase&) = default;
    CVaroCmdBase& operator=(const CVaroCmdBase&) = default;
};

}  // namespace morvane
