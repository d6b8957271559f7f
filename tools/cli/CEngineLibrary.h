// libmorvane loaded at run time, the way every host of the library takes it.
#pragma once

#include <string>

#include "common/EngineExports.h"
#include "morvane/morvane.h"

namespace morvane::cli {

class CEngineLibrary : public tool::EngineExports {
public:
    CEngineLibrary() = default;
    ~CEngineLibrary();
    CEngineLibrary(const CEngineLibrary&) = delete;
    CEngineLibrary& operator=(const CEngineLibrary&) = delete;

    // An explicit path is the only one tried; otherwise the places this
    // system keeps it (platform::LibraryCandidates). False with a message
    // saying what to do.
    bool Load(const std::string& explicitPath, std::string* error);
    const std::string& Path() const { return path; }
    // The loaded library's version, and in `file` the file it came from.
    std::string Version(std::string* file) const;

private:
    bool Resolve(std::string* error);

    void* module = nullptr;
    std::string path;
};

}  // namespace morvane::cli
