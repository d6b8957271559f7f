// Fixture: a folder inside a library that includes one above it.
#pragma once

#include "virtualprinter/server/High.h"
#include "port/Other.h"
