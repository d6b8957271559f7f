// The system's English words for a Windows error code, without the final
// full stop; in LinkIoWindows.cpp, for the links and the command's loader.
#pragma once

#include <string>

namespace morvane::tool {

std::string WindowsErrorText(unsigned long code);

}  // namespace morvane::tool
