// The closing lines of a run of several targets: how many came to each
// verdict, then the failures, warnings and unconfirmed targets grouped by
// their first cause. It keeps counts and a few examples a cause, never the
// results themselves, so a fleet of any size costs the same.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "cli/ResultOutput.h"

namespace morvane::cli {

class CRunSummary {
public:
    void Add(const TargetResult& result);
    // A target by its headline's word and the cause it names (null for
    // none), with that cause's check as the headline gives it.
    void Add(HeadlineWord word, const CauseRow* cause, std::string_view check, std::string_view target);
    // "12 printers: 10 pass, 1 fail, 1 warn", then a line for each group
    // and one of its first targets.
    std::string Text() const;

private:
    static constexpr size_t kExamplesPerCause = 3;

    struct Group {
        HeadlineWord word;
        const CauseRow* cause;
        std::string check;  // as the headline of its first target gave it
        size_t count = 0;
        std::vector<std::string> examples = {};
    };

    size_t total = 0;
    std::array<size_t, 5> counts{};  // by HeadlineWord
    std::vector<Group> groups;       // in the order their causes first came
};

}  // namespace morvane::cli
