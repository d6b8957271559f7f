/*
 * Tries candidate paths in turn until one opens, then looks up by name each function that
 * ForEachExport visits and stores its address in this object. Load succeeds only when none is
 * missing. The destructor closes the module, so the function pointers must not outlive this
 * object.
 */
#include "cli/CEngineLibrary.h"

#include <type_traits>
#include <vector>

#include "cli/Platform.h"

namespace morvane::cli {

CEngineLibrary::~CEngineLibrary() {
    if (module != nullptr) platform::CloseLibrary(module);
}

bool CEngineLibrary::Load(const std::string& explicitPath, std::string* error) {
    const std::vector<std::string> candidates =
        explicitPath.empty() ? platform::LibraryCandidates() : std::vector<std::string>{explicitPath};

    // A file that is there but does not load says more than a missing one.
    std::string reason;
    bool reasonFromFile = false;
    for (const std::string& candidate : candidates) {
        std::string text;
        module = platform::OpenLibrary(candidate, &text);
        if (module != nullptr) {
            path = candidate;
            return Resolve(error);
        }
        const bool fileThere = platform::IsFilePath(candidate);
        // The first reason stands unless a later candidate is a file or the last one tried, and a
        // file's reason is never replaced. With missing, broken, missing, the broken one is
        // reported.
        if (!reasonFromFile && (fileThere || reason.empty() || &candidate == &candidates.back())) {
            reason = text;
            reasonFromFile = fileThere;
        }
    }
    *error = "cannot load the morvane library (" + reason + "): " + platform::LibraryAdvice();
    return false;
}

bool CEngineLibrary::Resolve(std::string* error) {
    std::string missing;
    ForEachExport(*this, [&](const char* name, uint16_t, auto& function) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(platform::FindFunction(module, name));
        if (function != nullptr) return;
        if (!missing.empty()) missing += ", ";
        missing += name;
    });
    const bool all = missing.empty();
    if (!all) {
        *error = path + " is not a usable morvane library: it lacks " + missing + "; point --library at " +
                 platform::LibraryFileName() + " of this version";
        // Pointers already found lead into this module, so none may be called after a failed Load;
        // the null keeps the destructor from closing it again.
        platform::CloseLibrary(module);
        module = nullptr;
    }
    return all;
}

std::string CEngineLibrary::Version(std::string* file) const {
    *file = path;
    // The lookup goes by the address of a loaded function, so Load must have succeeded first.
    return platform::LibraryVersion(reinterpret_cast<const void*>(Initialize), file);
}

}  // namespace morvane::cli
