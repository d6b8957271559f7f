// Fixture: an include that points up.
#pragma once

#include "devicetest/Top.h"
