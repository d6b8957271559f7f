// Fixture.
#pragma once

#include "virtualprinter/render/Low.h"
