// Reads the printer's command set from a byte stream cut into pieces of any
// size: the events and the state come out the same for any cutting.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "PrintState.h"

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

    enum class Op : uint8_t;

private:
    enum class Phase : uint8_t { Idle, Text, Header, Payload, UntilNul, UserChars };

    void Step(uint8_t byte);
    void StartCommand(uint8_t byte);
    void DecideHeader();
    void BeginPayload(Op op, uint64_t length, size_t keep);
    void Complete(Op op);
    void CompleteNow(Op op);
    void CompleteUnknown(const char* why);
    void FlushText();
    void Emit(CommandEvent& event);
    void KeepHead(uint8_t byte);
    void UserCharByte(uint8_t byte);
    CommandEvent NewEvent(EventKind kind, const char* name) const;

    Sink sink;
    PrintState state;
    Phase phase = Phase::Idle;
    uint64_t offset = 0;        // bytes read so far
    uint64_t commandStart = 0;
    std::vector<uint8_t> head;  // the first bytes of the current command
    std::array<uint8_t, 16> header{};
    size_t headerLength = 0;
    Op pendingOp{};
    uint64_t payloadRemaining = 0;
    size_t payloadKeep = 0;
    std::vector<uint8_t> payload;
    uint64_t commandLength = 0;
    std::string text;
    // ESC & in progress.
    struct UserCharRun {
        uint8_t heightBytes = 0;
        uint8_t first = 0;
        uint8_t last = 0;
        uint8_t code = 0;
        bool haveWidth = false;
        size_t dataRemaining = 0;
        std::vector<UserGlyph> glyphs;
    } userChars;
};

}  // namespace morvane::vp
