/*
 * Translates the codes of the command builders and the statuses of the port into the result codes
 * a host receives. Each conversion searches its own constant table from the top and returns the
 * first match. A new code needs a row here, or it is reported as an unusable port.
 */
#include "engine/ResultCodes.h"

#include <cstddef>

namespace morvane {
namespace {

struct BuilderConversion {
    int32_t builderCode;
    int32_t result;
};

struct PortConversion {
    uint32_t portStatus;
    int32_t result;
};

// A wrong setting gets the same result as several port statuses below, so the host cannot tell
// them apart.
constexpr BuilderConversion kBuilderConversions[] = {
    {kBuilderSuccess, MORVANE_RESULT_SUCCESS},
    {kBuilderMissingArgument, MORVANE_RESULT_MISSING_ARGUMENT},
    {kBuilderNoMemory, MORVANE_RESULT_OUT_OF_MEMORY},
    {kBuilderTooSmall, MORVANE_RESULT_BUFFER_TOO_SMALL},
    {kBuilderUnsupported, MORVANE_RESULT_UNSUPPORTED},
    {kBuilderCode5, MORVANE_RESULT_BUILDER_CODE_5},
    {kBuilderMalformedReply, MORVANE_RESULT_MALFORMED_REPLY},
    {kBuilderCode7, MORVANE_RESULT_BUILDER_CODE_7},
    {kBuilderCode8, MORVANE_RESULT_BUILDER_CODE_8},
    {kBuilderWrongSetting, MORVANE_RESULT_PORT_ERROR},
};

// Several statuses share one result, so the conversion cannot be reversed: a busy port, for
// example, comes out as MORVANE_RESULT_PORT_ERROR.
constexpr PortConversion kPortConversions[] = {
    {MORVANE_PORT_OK, MORVANE_RESULT_SUCCESS},           {MORVANE_PORT_UNUSABLE, MORVANE_RESULT_PORT_UNUSABLE},
    {MORVANE_PORT_FAILED_1, MORVANE_RESULT_PORT_FAILED}, {MORVANE_PORT_FAILED_2, MORVANE_RESULT_PORT_FAILED},
    {MORVANE_PORT_NO_DATA, MORVANE_RESULT_NO_REPLY},     {MORVANE_PORT_NO_MEMORY, MORVANE_RESULT_OUT_OF_MEMORY},
    {MORVANE_PORT_ERROR_5, MORVANE_RESULT_PORT_ERROR},   {MORVANE_PORT_ERROR_6, MORVANE_RESULT_PORT_ERROR},
    {MORVANE_PORT_BUSY, MORVANE_RESULT_PORT_ERROR},      {MORVANE_PORT_ERROR_8, MORVANE_RESULT_PORT_ERROR},
    {MORVANE_PORT_ERROR_9, MORVANE_RESULT_PORT_ERROR},   {MORVANE_PORT_ERROR_A, MORVANE_RESULT_PORT_ERROR},
};

}  // namespace

int32_t ConvertBuilderCode(int32_t builderCode) {
    for (const BuilderConversion& row : kBuilderConversions) {
        if (row.builderCode == builderCode) return row.result;
    }
    // An unlisted code must not pass for success, so it ends as a failure.
    return MORVANE_RESULT_PORT_UNUSABLE;
}

int32_t ConvertPortStatus(uint32_t portStatus) {
    for (const PortConversion& row : kPortConversions) {
        if (row.portStatus == portStatus) return row.result;
    }
    return MORVANE_RESULT_PORT_UNUSABLE;
}

}  // namespace morvane
