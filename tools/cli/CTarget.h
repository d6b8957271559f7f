// One printer a test runs on: how to reach it, and what it tells afterwards.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "port/PortBackend.h"

namespace morvane::cli {

// What a run adds beyond the result code.
struct TargetExtras {
    std::vector<std::string> lines;       // for people, printed after the result
    std::vector<std::string> jsonFields;  // "\"key\":value" members of the JSON object
};

class CTarget {
public:
    explicit CTarget(std::string label) : label(std::move(label)) {}
    virtual ~CTarget() = default;

    const std::string& Label() const { return label; }
    // Connects on the thread that runs the test; false with a one-line advice.
    virtual bool Open(std::string* error) = 0;
    virtual tool::CPortBackend& Port() = 0;
    // Why the link stopped working, if it did.
    virtual std::string LinkError() const { return {}; }
    // After the test, which returned `result`; false with a message when
    // the target's own output (such as the page) could not be written.
    virtual bool Finish(const Invocation& invocation, int32_t result, TargetExtras* extras, std::string* error) {
        (void)invocation, (void)result, (void)extras, (void)error;
        return true;
    }

private:
    std::string label;
};

// The target for `request`; `index` numbers the targets of one run from 0 and
// `count` is how many there are. Null with a usage error message.
std::unique_ptr<CTarget> MakeTarget(const TargetRequest& request, const Invocation& invocation, size_t index, size_t count,
                                    std::string* error);

// The virtual printer's target, or null with a message (unknown profile,
// bad setting); in VirtualTarget.cpp.
std::unique_ptr<CTarget> MakeVirtualTarget(const TargetRequest& request, const Invocation& invocation, size_t index,
                                           size_t count, std::string* error);

}  // namespace morvane::cli
