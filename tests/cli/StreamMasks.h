// What differs between two runs of the same test on a printer, taken out so
// that their streams compare: the page's clock, and the command's own status
// requests around the library's test, whose count follows the printer's
// timing.
#pragma once

#include <cstdint>
#include <vector>

namespace morvane::clitest {

// The digits of the page's date and time lines masked.
std::vector<uint8_t> MaskClock(std::vector<uint8_t> stream);

// The stream without the command's own status requests around the
// library's test (the drawer's level before, the confirmation after).
std::vector<uint8_t> WithoutStatusRequests(std::vector<uint8_t> stream);

}  // namespace morvane::clitest
