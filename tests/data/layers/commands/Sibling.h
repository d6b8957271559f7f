// Fixture.
#pragma once

#include "engine/Base.h"
