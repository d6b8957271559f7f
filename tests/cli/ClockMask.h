// The test page's clock lines differ between runs; comparing two runs' pages
// needs their digits masked.
#pragma once

#include <cstdint>
#include <vector>

namespace morvane::clitest {

std::vector<uint8_t> MaskClock(std::vector<uint8_t> stream);

}  // namespace morvane::clitest
