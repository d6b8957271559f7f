// A byte stream as the printer would print it: the picture the virtual
// printer draws, what paper cannot show, and the commands one a line. The
// window shows what was sent to a real printer and what reached an emulated
// one this way.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "virtualprinter/model/FaultPlan.h"
#include "virtualprinter/model/Profile.h"

namespace morvane::ui {

struct DrawnStream {
    std::vector<uint8_t> png;  // empty when the picture could not be made
    std::string error;         // why not
    std::vector<std::string> notes;
    std::string listing;
    uint64_t cuts = 0;
};

// `scratch` is a directory of this process's own where the picture is
// encoded before it is read back. The listing is cut at `maxListing` bytes.
DrawnStream DrawStream(const std::vector<uint8_t>& bytes, std::shared_ptr<const vp::PrinterProfile> profile,
                       const vp::FaultPlan& faults, const std::string& scratch, size_t maxListing = 256 * 1024);

// A whole file read into memory, at most `most` bytes; false with the cause.
bool ReadWholeFile(const std::string& path, size_t most, std::vector<uint8_t>* bytes, std::string* error);

}  // namespace morvane::ui
