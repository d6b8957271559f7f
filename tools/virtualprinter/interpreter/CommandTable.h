// Every command the virtual printer knows, one row each: the bytes that
// start it, how its length is found, what it does to the print state and the
// words that describe it. A new command is a new row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "virtualprinter/interpreter/PrintState.h"

namespace morvane::vp {

constexpr uint8_t kDle = 0x10, kEsc = 0x1B, kFs = 0x1C, kGs = 0x1D;

// How the bytes of a command are counted once its first `size` bytes are in.
enum class Framing : uint8_t {
    Fixed,        // `size` bytes in all
    UntilNul,     // then data up to and with a NUL
    Byte,         // the last byte counts data bytes, times `unit`
    Word,         // the last two bytes (pL pH) count data bytes, times `unit`
    Long,         // the last four bytes (p1..p4) count data bytes
    Trailing,     // `unit` data bytes follow
    ByteProduct,  // the last two bytes multiplied, times `unit`, count data bytes
    WordProduct,  // the last two words (xL xH yL yH) multiplied count data bytes
    UserChars,    // ESC &: a width and its columns per character
    NvImages,     // FS q: n images, each a 4-byte size and its data
};

struct Command;
using Effect = void (*)(const Command& command, PrintState& state, CommandEvent& event);
using Words = std::string (*)(const Command& command, const CommandEvent& event, const PrintState& state);

// The third bytes that select a row (a mode, a function, a symbol system),
// from `first` to `last`; a row without them takes any third byte.
struct SubBytes {
    bool selects = false;
    uint8_t first = 0;
    uint8_t last = 0;
};
constexpr SubBytes Sub(uint8_t only) { return {.selects = true, .first = only, .last = only}; }
constexpr SubBytes Subs(uint8_t first, uint8_t last) { return {.selects = true, .first = first, .last = last}; }

// The most bytes a row's `size` may count: the interpreter holds them while
// it frames the command.
constexpr size_t kMaxHeaderBytes = 16;

// A row names the fields it sets; the others keep these defaults. Every
// row sets those without one, and the build warns of a row that does not.
struct CommandRow {
    uint8_t prefix;
    uint8_t code = 0;  // none in a row of one byte
    SubBytes sub = {};
    Framing framing = Framing::Fixed;
    uint8_t size;
    uint8_t unit = 0;
    // Data bytes kept for the effect; counted data beyond it is skipped. A
    // row with `whole` keeps all or nothing (an image is useless in part).
    uint32_t keep = 0;
    bool whole = false;
    // The third byte belongs to the name ("GS ( L", "GS v 0").
    bool subInName = false;
    Effect effect;
    Words words;
};

// A command as the framing cut it out of the stream.
struct Command {
    const CommandRow* row = nullptr;
    const uint8_t* header = nullptr;  // the first row->size bytes
    size_t headerLength = 0;
    const std::vector<uint8_t>* data = nullptr;  // the data kept
    uint64_t declared = 0;                       // the data bytes the command counted
    uint64_t length = 0;                         // all its bytes

    uint8_t At(size_t index) const { return index < headerLength ? header[index] : 0; }
    // The byte after prefix and code: the n of most commands.
    uint8_t N() const { return At(2); }
    uint16_t WordAt(size_t index) const { return uint16_t(At(index) | At(index + 1) << 8); }
    // Byte `index` of the data, 0 past its end.
    uint8_t Data(size_t index) const { return index < data->size() ? (*data)[index] : 0; }
    size_t DataSize() const { return data->size(); }
    bool Complete() const { return data->size() == declared; }
};

// A command of one byte (LF, HT), or nullptr.
const CommandRow* FindSingleByteCommand(uint8_t byte);
// The row of a command from its first bytes, or nullptr. When the third byte
// selects the row, FindCommand without it answers any row of the family and
// SelectedBySub says to wait for that byte.
const CommandRow* FindCommand(uint8_t prefix, uint8_t code);
const CommandRow* FindCommand(uint8_t prefix, uint8_t code, uint8_t sub);
bool SelectedBySub(const CommandRow& row);
bool IsPrefix(uint8_t byte);

// "ESC a", "GS ( L", "DLE EOT".
std::string CommandName(const CommandRow& row, uint8_t sub);

}  // namespace morvane::vp
