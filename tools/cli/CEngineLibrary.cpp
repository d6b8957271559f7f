#include "cli/CEngineLibrary.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <type_traits>
#include <vector>

namespace morvane::cli {
namespace {

constexpr char kLibraryName[] = "libmorvane.so.1";

std::string ProgramDirectory() {
    std::vector<char> buffer(PATH_MAX + 1);
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), PATH_MAX);
    if (length <= 0) return {};
    std::string path(buffer.data(), static_cast<size_t>(length));
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

CEngineLibrary::~CEngineLibrary() {
    if (module != nullptr) dlclose(module);
}

bool CEngineLibrary::Load(const std::string& explicitPath, std::string* error) {
    std::vector<std::string> candidates;
    if (!explicitPath.empty()) {
        candidates.push_back(explicitPath);
    } else {
        const std::string here = ProgramDirectory();
        if (!here.empty()) {
            candidates.push_back(here + "/../../" + kLibraryName);
            candidates.push_back(here + "/../lib/" + kLibraryName);
        }
        candidates.push_back(kLibraryName);
    }

    // A file that is there but does not load says more than a missing one.
    std::string reason;
    bool reasonFromFile = false;
    for (const std::string& candidate : candidates) {
        module = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module != nullptr) {
            path = candidate;
            return Resolve(error);
        }
        const char* text = dlerror();
        const bool fileThere = candidate.find('/') != std::string::npos && access(candidate.c_str(), F_OK) == 0;
        if (!reasonFromFile && (fileThere || reason.empty() || &candidate == &candidates.back())) {
            reason = text != nullptr ? text : "unknown reason";
            reasonFromFile = fileThere;
        }
    }
    *error = "cannot load the morvane library (" + reason +
             "): build it (cmake --build build --target morvane), install it, or name it with --library PATH";
    return false;
}

bool CEngineLibrary::Resolve(std::string* error) {
    std::string missing;
    ForEachExport(*this, [&](const char* name, uint16_t, auto& function) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(module, name));
        if (function != nullptr) return;
        if (!missing.empty()) missing += ", ";
        missing += name;
    });
    const bool all = missing.empty();
    if (!all) {
        *error = path + " is not a usable morvane library: it lacks " + missing +
                 "; point --library at libmorvane.so.1 of this version";
        dlclose(module);
        module = nullptr;
    }
    return all;
}

}  // namespace morvane::cli
