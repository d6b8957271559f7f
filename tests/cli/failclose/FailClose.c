/* Preloaded into the command by the close-failure tests: close() of a file
 * whose path holds $MORVANE_TEST_FAIL_CLOSE and that has bytes in it closes
 * the descriptor and reports EIO, as a network file system or a disk that
 * fails its last write does. Empty files, such as the probes the command
 * makes before a run, close as usual. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

__attribute__((visibility("default"))) int close(int fd) {
    static int (*realClose)(int) = NULL;
    if (realClose == NULL) realClose = (int (*)(int))dlsym(RTLD_NEXT, "close");
    const char* part = getenv("MORVANE_TEST_FAIL_CLOSE");
    if (part != NULL && part[0] != '\0') {
        char link[64];
        char path[4096];
        snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        const ssize_t length = readlink(link, path, sizeof path - 1);
        struct stat status;
        if (length > 0 && fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
            path[length] = '\0';
            if (strstr(path, part) != NULL) {
                realClose(fd);
                errno = EIO;
                return -1;
            }
        }
    }
    return realClose(fd);
}
