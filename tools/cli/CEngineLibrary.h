// libmorvane loaded at run time, the way every host of the library takes it.
#pragma once

#include <string>

#include "morvane/morvane.h"
#include "port/EngineExports.h"

namespace morvane::cli {

class CEngineLibrary : public tool::EngineExports {
public:
    CEngineLibrary() = default;
    ~CEngineLibrary();
    CEngineLibrary(const CEngineLibrary&) = delete;
    CEngineLibrary& operator=(const CEngineLibrary&) = delete;

    // An explicit path is the only one tried; otherwise the build tree next
    // to this program, the installed layout beside it, then the loader's
    // search path. False with a message saying what to do.
    bool Load(const std::string& explicitPath, std::string* error);
    const std::string& Path() const { return path; }

private:
    bool Resolve(std::string* error);

    void* module = nullptr;
    std::string path;
};

}  // namespace morvane::cli
