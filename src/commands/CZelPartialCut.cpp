#include "commands/CZelPartialCut.h"

#include <cstring>

#include "commands/CommandTable.h"
#include "engine/ResultCodes.h"

namespace morvane {

namespace {

constexpr SizeEntry kPartialCutSizes[] = {
    {CZelPartialCut::kPartialCut, 4},
    {0, 0},
};

// GS V, the letter A, then 00.
constexpr uint8_t kPartialCutBytes[] = {0x1D, 0x56, 0x41, 0x00};
static_assert(commandtable::FindSize(CZelPartialCut::kPartialCut, kPartialCutSizes) == sizeof kPartialCutBytes);

}  // namespace

// The id is not tested for 0 here: an id without a row ends as unsupported.
int32_t CZelPartialCut::BuildCommand(int32_t commandId, uint8_t* buffer, uint32_t* size) {
    if (buffer == nullptr || size == nullptr) {
        return kBuilderMissingArgument;
    }
    const uint32_t need = GetCommandSize(commandId);
    if (need > *size) {
        return kBuilderTooSmall;
    }
    if (need == 0 || commandId != kPartialCut) {
        return kBuilderUnsupported;
    }
    std::memcpy(buffer, kPartialCutBytes, sizeof kPartialCutBytes);
    *size = sizeof kPartialCutBytes;
    return kBuilderSuccess;
}

uint32_t CZelPartialCut::GetCommandSize(int32_t commandId) { return SearchSizeTable(commandId, kPartialCutSizes); }

}  // namespace morvane
