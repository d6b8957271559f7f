// Fixture: a folder inside a library that includes one above it.
#pragma once

#include "port/Other.h"
#include "virtualprinter/server/High.h"
