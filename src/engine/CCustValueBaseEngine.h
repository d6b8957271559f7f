// Middle of the engine chain; adds nothing of its own.
#pragma once

#include "engine/CModeChangeEngine.h"

namespace morvane {

class CCustValueBaseEngine : public CModeChangeEngine {};

}  // namespace morvane
