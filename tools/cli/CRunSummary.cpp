/*
 * Keeps a tally of a run: one count for each verdict, and for the results that name a cause, one
 * group for each pair of verdict and cause. A whole result is first reduced to its word, first
 * finding and target name, and the second Add does the counting. Text reads the tally and changes
 * nothing, so it can be called at any point of a run. There is no lock here: CRunReport makes its
 * calls under its own mutex.
 */
#include "cli/CRunSummary.h"

#include <algorithm>

#include "common/Printable.h"

namespace morvane::cli {

// Only the first problem decides the group, or the first warning when there is no problem, so a
// target with three problems is still counted once. With neither, the cause is null and the target
// shows in the counts alone.
void CRunSummary::Add(const TargetResult& result) {
    const HeadlineWord word = WordOf(result);
    if (word == HeadlineWord::kPass || word == HeadlineWord::kInterrupted) {
        Add(word, nullptr, {}, result.target);
        return;
    }
    const std::vector<Finding> problems = Problems(result);
    const Finding* first = !problems.empty()          ? &problems.front()
                           : !result.warnings.empty() ? &result.warnings.front()
                                                      : nullptr;
    // The check is passed as a view that may point into the local `problems`; the other Add copies
    // it into the group before this returns.
    Add(word, first != nullptr ? first->cause : nullptr, first != nullptr ? first->Check() : std::string_view(),
        result.target);
}

// `word` indexes `counts`, so its value must stay below that array's size of 5. The counts go up
// before the early return, so a pass or a result without a cause still shows in the first line.
void CRunSummary::Add(HeadlineWord word, const CauseRow* cause, std::string_view check, std::string_view target) {
    ++total;
    ++counts[static_cast<size_t>(word)];
    if (word == HeadlineWord::kPass || word == HeadlineWord::kInterrupted || cause == nullptr) return;
    // Causes are compared by address, not by code: two findings share a group only when they point
    // at the same row.
    auto group = std::find_if(groups.begin(), groups.end(),
                              [&](const Group& seen) { return seen.word == word && seen.cause == cause; });
    if (group == groups.end()) {
        // The group keeps the check of the target that opened it; a later target with other advice
        // joins the group and its own check is not shown.
        group = groups.insert(groups.end(), Group{.word = word, .cause = cause, .check = std::string(check)});
    }
    ++group->count;
    if (group->examples.size() < kExamplesPerCause) group->examples.push_back(tool::Printable(target));
}

std::string CRunSummary::Text() const {
    // Built by appending: GCC 12 misreads chains of string + string as
    // overlapping copies.
    std::string text = GroupedNumber(total);
    text.append(total == 1 ? " printer: " : " printers: ");
    text.append(GroupedNumber(counts[static_cast<size_t>(HeadlineWord::kPass)])).append(" pass, ");
    text.append(GroupedNumber(counts[static_cast<size_t>(HeadlineWord::kFail)])).append(" fail, ");
    text.append(GroupedNumber(counts[static_cast<size_t>(HeadlineWord::kWarn)])).append(" warn");
    for (const HeadlineWord word : {HeadlineWord::kUnconfirmed, HeadlineWord::kInterrupted}) {
        const size_t count = counts[static_cast<size_t>(word)];
        if (count == 0) continue;
        text.append(", ").append(GroupedNumber(count)).append(" ").append(WordName(word));
    }
    text.push_back('\n');
    // Pointers are sorted, not the groups, as Text is const and `groups` has to keep the order of
    // arrival. The stable sort then leaves causes with equal counts in that order.
    std::vector<const Group*> ordered;
    for (const Group& group : groups) ordered.push_back(&group);
    // Failures first, then warnings, then what is unconfirmed; the most
    // common cause first within each.
    std::stable_sort(ordered.begin(), ordered.end(), [](const Group* a, const Group* b) {
        const auto rank = [](HeadlineWord word) {
            return word == HeadlineWord::kFail ? 0 : word == HeadlineWord::kWarn ? 1 : 2;
        };
        if (rank(a->word) != rank(b->word)) return rank(a->word) < rank(b->word);
        return a->count > b->count;
    });
    for (const Group* group : ordered) {
        text.append("  ").append(GroupedNumber(group->count)).append(" ").append(WordName(group->word)).append(": ");
        text.append(group->cause->title);
        if (!group->check.empty()) text.append(": ").append(group->check);
        text.append("\n    ");
        for (size_t i = 0; i < group->examples.size(); ++i) text.append(i == 0 ? "" : ", ").append(group->examples[i]);
        // With 5 targets in a group the 3 kept examples are followed by "and 2 more"; with 3 or
        // fewer nothing is added.
        if (group->count > group->examples.size()) {
            text.append(" and ").append(GroupedNumber(group->count - group->examples.size())).append(" more");
        }
        text.push_back('\n');
    }
    return text;
}

}  // namespace morvane::cli
