/*
 * Picks a hint for a mistyped word by comparing it with each candidate, leading dashes removed on
 * both sides. A close spelling wins over a prefix match, and the candidate is returned as listed,
 * dashes included.
 */
#include "cli/Nearest.h"

#include <algorithm>
#include <numeric>

namespace morvane::cli {
namespace {

std::string_view WithoutDashes(std::string_view word) {
    // A word of dashes alone gives npos, which min cuts to the size, leaving it empty.
    word.remove_prefix(std::min(word.find_first_not_of('-'), word.size()));
    return word;
}

// Edits from `a` to `b`, a swap of neighbours counting as one.
size_t EditDistance(std::string_view a, std::string_view b) {
    // d[i][j] is the cost of turning the first i letters of `a` into the first j of `b`. From
    // "prot" to "port" is 1 through the swap step, where two changes would cost 2.
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    std::iota(d[0].begin(), d[0].end(), size_t{0});
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

}  // namespace

std::string Nearest(std::string_view typed, const std::vector<std::string_view>& candidates) {
    // Past this a mistyped word is a different word; the bound also keeps
    // the table small for a huge argument.
    constexpr size_t kLongest = 64;
    const std::string_view word = WithoutDashes(typed);
    if (word.empty() || word.size() > kLongest) return "";
    std::string_view best;
    size_t bestDistance = 0;
    std::string_view prefixed;
    size_t prefixes = 0;
    for (const std::string_view candidate : candidates) {
        const std::string_view name = WithoutDashes(candidate);
        if (name.empty()) continue;
        const size_t distance = EditDistance(word, name);
        // Names under six letters allow one edit, longer ones two. Requiring fewer edits than
        // typed letters keeps "x" from matching "y".
        const size_t allowed = std::max<size_t>(1, std::min<size_t>(2, name.size() / 3));
        if (distance <= allowed && distance < word.size() && (best.empty() || distance < bestDistance)) {
            best = candidate;
            bestDistance = distance;
        }
        // Counts every candidate the word begins but keeps the first; with two or more, no hint is
        // given.
        if (word.size() >= 3 && name.size() > word.size() && name.substr(0, word.size()) == word && prefixes++ == 0) {
            prefixed = candidate;
        }
    }
    if (!best.empty()) return std::string(best);
    return prefixes == 1 ? std::string(prefixed) : "";
}

}  // namespace morvane::cli
