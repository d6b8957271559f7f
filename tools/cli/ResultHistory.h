// --history: each result of a run kept in the user's history, the one the
// window shows, with the page picture where there is one.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "cli/TargetResult.h"

namespace morvane::cli {

class CResultHistory {
public:
    CResultHistory();
    ~CResultHistory();

    // Opens the user's history; false with the path and the cause.
    bool Open(size_t limit, std::string* error);
    // From any worker.
    void Keep(const TargetResult& result);
    // The first result that could not be kept, with why; empty while all were.
    std::string Failure() const;

private:
    struct State;
    std::unique_ptr<State> state;
};

}  // namespace morvane::cli
