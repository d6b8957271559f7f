// The three code families of the engine and the two conversions between them.
#pragma once

#include <cstdint>

#include "morvane/morvane.h"

namespace morvane {

// Builder result codes, as the command builders and reply parsers return them.
enum BuilderCode : int32_t {
    kBuilderSuccess = 0,
    kBuilderMissingArgument = 1,
    kBuilderNoMemory = 2,  // returned by no builder
    kBuilderTooSmall = 3,
    kBuilderUnsupported = 4,
    kBuilderCode5 = 5,  // returned by no builder
    kBuilderMalformedReply = 6,
    kBuilderCode7 = 7,  // returned by no builder
    kBuilderCode8 = 8,  // returned by no builder
    kBuilderWrongSetting = 9,
};

int32_t ConvertBuilderCode(int32_t builderCode);
int32_t ConvertPortStatus(uint32_t portStatus);

}  // namespace morvane
