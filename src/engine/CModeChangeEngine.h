// Middle of the engine chain; adds nothing of its own.
#pragma once

#include "engine/CBaseEngine.h"

namespace morvane {

class CModeChangeEngine : public CBaseEngine {};

}  // namespace morvane
