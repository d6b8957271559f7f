// A built-in profile with the user's --set overrides applied.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "virtualprinter/Profile.h"

namespace morvane::cli {

// Null with a message for an unknown profile or a bad setting; an empty
// name is the default profile.
std::shared_ptr<vp::PrinterProfile> MakeConfiguredProfile(const std::string& name,
                                                          const std::vector<std::string>& settings,
                                                          std::string* error);

}  // namespace morvane::cli
