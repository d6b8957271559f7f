// What the command needs of the system besides the links: loading the
// library at run time, and the terminal. PlatformPosix.cpp and
// PlatformWindows.cpp each give all of it for their systems.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace morvane::cli::platform {

// The library's file name, as the loader and the user know it.
const char* LibraryFileName();
// Where the library is looked for when no --library names it, in order.
std::vector<std::string> LibraryCandidates();
// What to do when none of them loads.
const char* LibraryAdvice();

// The loaded library, or null with the loader's words in `reason`.
void* OpenLibrary(const std::string& path, std::string* reason);
void* FindFunction(void* library, const char* name);
void CloseLibrary(void* library);
// True when `path` names a file (not just a name for the loader to search).
bool IsFilePath(const std::string& path);

// The version of the library `function` was loaded from ("unknown" when the
// file does not tell), and that file's full path in `file`.
std::string LibraryVersion(const void* function, std::string* file);

// A printer that drops the link must give a result, and a file past the
// size limit must fail its write and be reported: neither ends the program.
void KeepRunningOnBrokenLinks();
// Ctrl-C (SIGINT or SIGTERM on POSIX, the console's Ctrl-C or Ctrl-Break on
// Windows) asks for the stop once, through tool::RequestStop, so
// every port wait ends at once; a second one ends the program at once.
void StopOnInterrupt();
bool ErrorsGoToTerminal();
bool OutputGoesToTerminal();
// The environment variable `name`, empty when unset.
std::string Environment(const char* name);

// Whether `path` is the system's null device, where a run is a dry run.
bool IsNullDevice(const std::string& path);

// Makes room in the process's descriptor table for `count` descriptors
// before any worker thread exists. Grown later, while threads share the
// table, each growth waits for every other processor to pass a quiescent
// point, and every thread opening a link meanwhile waits behind it.
void ReserveDescriptors(size_t count);

}  // namespace morvane::cli::platform
