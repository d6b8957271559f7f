// A builder's command table: each row carries its size and, where the builder
// writes the command, its bytes, so size table and bytes cannot drift apart.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "commands/CVaroCmdBase.h"
#include "engine/ResultCodes.h"

namespace morvane::commandtable {

// The longest command any id table holds (the 11-byte printer init).
inline constexpr std::size_t kMaxCommandBytes = 11;

struct CommandRow {
    int32_t commandId;
    uint32_t commandSize;
    uint32_t byteCount;  // 0: the id has a size but this builder writes no bytes for it
    std::array<uint8_t, kMaxCommandBytes> bytes;
};

// A row whose bytes the builder writes; the size is given beside the bytes and
// CheckRows insists they agree.
template <std::size_t N>
constexpr CommandRow Bytes(int32_t commandId, uint32_t commandSize, const uint8_t (&bytes)[N]) {
    static_assert(N <= kMaxCommandBytes);
    CommandRow row{commandId, commandSize, static_cast<uint32_t>(N), {}};
    for (std::size_t i = 0; i < N; ++i) {
        row.bytes[i] = bytes[i];
    }
    return row;
}

constexpr CommandRow SizeOnly(int32_t commandId, uint32_t commandSize) {
    return CommandRow{commandId, commandSize, 0, {}};
}

// Ids non-zero and unique, sizes non-zero, byte counts equal to the sizes.
template <std::size_t N>
constexpr bool CheckRows(const std::array<CommandRow, N>& rows) {
    for (std::size_t i = 0; i < N; ++i) {
        if (rows[i].commandId == 0 || rows[i].commandSize == 0) {
            return false;
        }
        if (rows[i].byteCount != 0 && rows[i].byteCount != rows[i].commandSize) {
            return false;
        }
        for (std::size_t j = i + 1; j < N; ++j) {
            if (rows[i].commandId == rows[j].commandId) {
                return false;
            }
        }
    }
    return true;
}

// The size table of the rows, in their order, closed by the {0, 0} row.
template <std::size_t N>
constexpr std::array<SizeEntry, N + 1> MakeSizeTable(const std::array<CommandRow, N>& rows) {
    std::array<SizeEntry, N + 1> table{};
    for (std::size_t i = 0; i < N; ++i) {
        table[i] = SizeEntry{rows[i].commandId, rows[i].commandSize};
    }
    table[N] = SizeEntry{0, 0};
    return table;
}

// The end row is tested before the id is compared, so id 0 is never found.
constexpr uint32_t FindSize(int32_t commandId, const SizeEntry* table) {
    for (const SizeEntry* row = table; row->commandId != 0; ++row) {
        if (row->commandId == commandId) {
            return row->commandSize;
        }
    }
    return 0;
}

template <std::size_t N>
constexpr const CommandRow* FindRow(int32_t commandId, const std::array<CommandRow, N>& rows) {
    for (const CommandRow& row : rows) {
        if (row.commandId == commandId) {
            return &row;
        }
    }
    return nullptr;
}

// Shared tail of the id builders: null and short tests are the caller's; this
// writes the row's bytes if it has any (unsupported otherwise) and sets the count.
template <std::size_t N>
int32_t WriteRow(int32_t commandId, uint32_t need, const std::array<CommandRow, N>& rows, uint8_t* buffer,
                 uint32_t* size) {
    const CommandRow* row = FindRow(commandId, rows);
    if (need == 0 || row == nullptr || row->byteCount != need) {
        return kBuilderUnsupported;
    }
    std::memcpy(buffer, row->bytes.data(), need);
    *size = need;
    return kBuilderSuccess;
}

}  // namespace morvane::commandtable
