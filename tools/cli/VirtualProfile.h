// A built-in profile with the user's --set overrides applied.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "virtualprinter/model/Profile.h"
#include "virtualprinter/model/ProfileFields.h"

namespace morvane::cli {

// Null with a message for an unknown profile; an empty name is the default
// profile. The settings were checked when the command line was read.
std::shared_ptr<vp::PrinterProfile> MakeConfiguredProfile(const std::string& name,
                                                          const std::vector<vp::ProfileSetting>& settings,
                                                          std::string* error);

}  // namespace morvane::cli
