// Fixture: a bare name, and a name found under two roots.
#include "B.h"
#include "lib/C.h"
