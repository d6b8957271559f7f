/*
 * Builds the five-byte drawer pulse. BuildDrawerKick checks the pointers, then the capacity
 * against the size table, and writes only after that, while the virtual BuildCommand refuses every
 * id.
 */
#include "commands/CZelDrawerKick.h"

#include "commands/CommandTable.h"
#include "engine/ResultCodes.h"

namespace morvane {

namespace {

constexpr SizeEntry kDrawerKickSizes[] = {
    {CZelDrawerKick::kDrawerKick, 5},
    {0, 0},
};

// ESC p m t1 t2, with both pulse times fixed at 100.
constexpr uint8_t kPulseTime = 0x64;
constexpr uint32_t kDrawerKickBytes = 5;
// The capacity test uses the table's size but the writes use fixed indexes 0 to 4, so the two must
// agree.
static_assert(commandtable::FindSize(CZelDrawerKick::kDrawerKick, kDrawerKickSizes) == kDrawerKickBytes);

}  // namespace

int32_t CZelDrawerKick::BuildCommand(int32_t, uint8_t*, uint32_t*) { return kBuilderUnsupported; }

uint32_t CZelDrawerKick::GetCommandSize(int32_t commandId) { return SearchSizeTable(commandId, kDrawerKickSizes); }

int32_t CZelDrawerKick::BuildDrawerKick(uint8_t* buffer, uint32_t* size, int32_t drawerNumber) {
    if (buffer == nullptr || size == nullptr) {
        return kBuilderMissingArgument;
    }
    const uint32_t need = GetCommandSize(kDrawerKick);
    if (need > *size) {
        return kBuilderTooSmall;
    }
    if (need == 0) {
        return kBuilderUnsupported;
    }
    buffer[0] = 0x1B;
    buffer[1] = 0x70;
    // Drawer number 1 gives the command 1B 70 01 64 64.
    buffer[2] = static_cast<uint8_t>(drawerNumber & 0xFF);
    buffer[3] = kPulseTime;
    buffer[4] = kPulseTime;
    *size = need;
    return kBuilderSuccess;
}

}  // namespace morvane
