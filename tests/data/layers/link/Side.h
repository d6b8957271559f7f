// Fixture: an include across one layer, between siblings.
#pragma once

#include "commands/Sibling.h"
