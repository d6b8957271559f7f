// Reads the printer's command set from a byte stream cut into pieces of any
// size: the events and the state come out the same for any cutting. The
// command table frames each command; its row's effect and words make the
// event.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "virtualprinter/interpreter/CommandTable.h"
#include "virtualprinter/interpreter/PrintState.h"

namespace morvane::vp {

class CCommandInterpreter {
public:
    // Called once per command, after the state has taken the command in.
    using Sink = std::function<void(const CommandEvent&, const PrintState&)>;

    explicit CCommandInterpreter(Sink sink);

    void Feed(const uint8_t* bytes, size_t count);
    void Feed(const std::vector<uint8_t>& bytes) { Feed(bytes.data(), bytes.size()); }
    // The end of the stream: hands out pending text and reports a command
    // that was cut short.
    void Finish();

    const PrintState& State() const { return state; }
    uint64_t BytesRead() const { return offset; }

private:
    // ControlRun: a run of one unknown control byte (a stream of NULs), one
    // event however long.
    enum class Phase : uint8_t { Idle, Text, Header, Data, UntilNul, UserChars, NvImages, ControlRun };

    void Step(uint8_t byte);
    void StartCommand(uint8_t byte);
    void HeaderByte(uint8_t byte);
    void BeginData(uint64_t length);
    void KeepData(const uint8_t* bytes, size_t count);
    void UserCharsByte(uint8_t byte);
    void NvImagesByte(uint8_t byte);
    void Complete();
    void CompleteUnknown(const char* why);
    void FlushText();
    void Emit(CommandEvent& event);
    CommandEvent NewEvent(EventKind kind, const char* name) const;

    Sink sink;
    PrintState state;
    Phase phase = Phase::Idle;
    uint64_t offset = 0;  // bytes read so far
    uint64_t commandStart = 0;
    uint64_t commandLength = 0;
    std::vector<uint8_t> head;  // the first bytes of the current command
    std::array<uint8_t, kMaxHeaderBytes> header{};
    size_t headerLength = 0;
    const CommandRow* row = nullptr;
    std::vector<uint8_t> data;  // the data kept
    size_t keep = 0;
    uint64_t declared = 0;
    uint64_t remaining = 0;
    std::string text;
    uint8_t runByte = 0;
    // ESC & and FS q count their data piece by piece: characters (or images)
    // left, and the bytes of the piece in progress.
    uint32_t piecesLeft = 0;
    uint64_t pieceLeft = 0;
    std::array<uint8_t, 4> pieceHeader{};
    size_t pieceHeaderLength = 0;
};

}  // namespace morvane::vp
