#include "cli/Platform.h"

#include <windows.h>

#include <io.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "port/StopRequest.h"
#include "port/WindowsErrorText.h"

namespace morvane::cli::platform {
namespace {

std::atomic<bool> stopping{false};

// The first Ctrl-C or Ctrl-Break is taken as SIGINT would be on POSIX (exit
// status 130); a second goes on to the default, which ends the program.
BOOL WINAPI OnConsoleControl(DWORD) {
    if (stopping.exchange(true)) return FALSE;
    tool::RequestStop(SIGINT);
    return TRUE;
}

std::string ModuleFile(HMODULE module) {
    std::vector<char> buffer(MAX_PATH);
    for (int attempt = 0; attempt < 6; ++attempt) {
        const DWORD length = GetModuleFileNameA(module, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return {};
        if (length < buffer.size()) return std::string(buffer.data(), length);
        buffer.resize(buffer.size() * 2);
    }
    return {};
}

std::string SystemText(DWORD code) { return tool::WindowsErrorText(code); }

}  // namespace

const char* LibraryFileName() { return "morvane.dll"; }

// Beside this program only: a DLL of the same name elsewhere on the search
// path may be of another version.
std::vector<std::string> LibraryCandidates() {
    const std::string program = ModuleFile(nullptr);
    const size_t slash = program.find_last_of("\\/");
    if (slash == std::string::npos) return {LibraryFileName()};
    return {program.substr(0, slash + 1) + LibraryFileName()};
}

const char* LibraryAdvice() { return "keep morvane.dll beside morvane.exe, or name it with --library PATH"; }

void* OpenLibrary(const std::string& path, std::string* reason) {
    // No dialog box for a DLL that does not load; the message says it.
    const UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE library = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    const DWORD code = GetLastError();
    SetErrorMode(previous);
    if (library == nullptr) *reason = path + ": " + SystemText(code);
    return reinterpret_cast<void*>(library);
}

void* FindFunction(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void CloseLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

bool IsFilePath(const std::string& path) {
    return path.find_first_of("\\/") != std::string::npos &&
           GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The DLL carries its version in its version resource.
std::string LibraryVersion(const void* function, std::string* file) {
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<const char*>(function), &module)) {
        return "unknown";
    }
    *file = ModuleFile(module);
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(16));  // RT_VERSION
    HGLOBAL loaded = found != nullptr ? LoadResource(module, found) : nullptr;
    const auto* block = loaded != nullptr ? static_cast<const uint8_t*>(LockResource(loaded)) : nullptr;
    const DWORD size = found != nullptr ? SizeofResource(module, found) : 0;
    // The fixed part follows the block's header and its key, "VS_VERSION_INFO".
    constexpr DWORD kSignature = 0xFEEF04BD;
    for (DWORD at = 0; block != nullptr && at + sizeof(VS_FIXEDFILEINFO) <= size; at += 4) {
        VS_FIXEDFILEINFO fixed{};
        std::memcpy(&fixed, block + at, sizeof fixed);
        if (fixed.dwSignature != kSignature) continue;
        return std::to_string(HIWORD(fixed.dwFileVersionMS)) + "." + std::to_string(LOWORD(fixed.dwFileVersionMS)) +
               "." + std::to_string(HIWORD(fixed.dwFileVersionLS));
    }
    return "unknown";
}

// Windows raises no signal for a write to a closed socket or a gone port.
void KeepRunningOnBrokenLinks() {}

void ShareAllocatorArenas() {}

void StopOnInterrupt() { SetConsoleCtrlHandler(&OnConsoleControl, TRUE); }

bool ErrorsGoToTerminal() { return _isatty(_fileno(stderr)) != 0; }

bool OutputGoesToTerminal() { return _isatty(_fileno(stdout)) != 0; }

std::string Environment(const char* name) {
    const char* value = getenv(name);
    return value != nullptr ? value : "";
}

// Device files are Linux's.
bool IsNullDevice(const std::string&) { return false; }

// Handles come from no table that threads wait on to grow.
void ReserveDescriptors(size_t) {}

}  // namespace morvane::cli::platform
