// The library's result codes and port statuses as people read them.
#pragma once

#include <cstdint>
#include <string>

namespace morvane::cli {

struct ResultInfo {
    int32_t code;
    const char* name;
    const char* meaning;
    const char* hint;  // what a user can do about it; empty when nothing helps
};

// The row for `code`; an unknown code gets a row of its own with name "UNKNOWN".
const ResultInfo& DescribeResult(int32_t code);

// "MORVANE_PORT_BUSY" for 0x80000007, "0x12345678" for a status no table lists.
std::string PortStatusName(uint32_t status);

}  // namespace morvane::cli
