// "a, b or c": how the help and the messages list the rows of a table.
#pragma once

#include <string>
#include <vector>

namespace morvane::vp {

inline std::string ChoiceList(const std::vector<std::string>& choices) {
    std::string list;
    for (size_t i = 0; i < choices.size(); ++i) {
        if (i > 0) list += i + 1 == choices.size() ? " or " : ", ";
        list += choices[i];
    }
    return list;
}

}  // namespace morvane::vp
