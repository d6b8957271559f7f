// The parent's own program: it has warnings the parent chose not to treat
// as errors, and uses the library as any host does.
#include <morvane/morvane.h>

static int unusedParameter(int value, int unused) {
    int unusedLocal = 0;
    return value;
}

int main() {
    // A null table is refused with a null handle.
    return Initialize(nullptr) == nullptr ? unusedParameter(0, 1) : 1;
}
