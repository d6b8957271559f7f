/* A host built against the installed package. */
#include <morvane/morvane.h>
#include <stdio.h>

int main(void) {
    if (Initialize(NULL) != NULL) return 1;
    if (DeviceTestPrint(NULL) != MORVANE_RESULT_NULL_ARGUMENT) return 1;
    puts("consumer ok");
    return 0;
}
