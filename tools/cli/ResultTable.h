// The library's result codes and port statuses as people read them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "cli/Causes.h"

namespace morvane::cli {

struct ResultInfo {
    int32_t code;
    std::string_view name;
    // The result as a cause: its code, the headline's words, what it means
    // and what a user can do about it; the success's code is empty, as it
    // is the cause of nothing.
    CauseRow cause;
};

// The row for `code`; an unknown code gets a row of its own with name "UNKNOWN".
const ResultInfo& DescribeResult(int32_t code);

// The cause row of a library result by its cause code; null for none.
const CauseRow* FindResultCause(std::string_view code);

// Every result's row, the unknown one last.
std::span<const ResultInfo> ResultRows();

// "MORVANE_PORT_BUSY" for 0x80000007, "0x12345678" for a status no table lists.
std::string PortStatusName(uint32_t status);

}  // namespace morvane::cli
