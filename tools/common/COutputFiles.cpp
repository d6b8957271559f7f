#include "common/COutputFiles.h"

#include <vector>

#include "common/ChoiceList.h"
#include "common/SafeFileSystem.h"

namespace morvane::tool {
namespace {

std::string Key(char kind, const safefile::FileIdentity& identity) {
    return std::string(1, kind) + std::to_string(identity.device) + ":" + std::to_string(identity.file);
}

// The keys of a file: its name in its directory as the system knows the
// directory, and the file itself when one is there. An output replaces or
// removes what is at its name, links included, so its own file is the one
// at the name; an input is read through links, so its file is where they
// lead.
std::vector<std::string> KeysOf(const std::string& path, bool input) {
    std::vector<std::string> keys;
    safefile::FileIdentity identity;
    keys.push_back(safefile::Identify(safefile::DirectoryOf(path), true, &identity)
                       ? Key('N', identity) + "/" + safefile::BaseOf(path)
                       : "P" + path);
    if (safefile::Identify(path, input, &identity)) keys.push_back(Key('F', identity));
    return keys;
}

}  // namespace

bool COutputFiles::AddOutput(const std::string& option, const std::string& path, std::string* why) {
    return Add({option, path, false}, why);
}

bool COutputFiles::AddInput(const std::string& option, const std::string& path, std::string* why) {
    return Add({option, path, true}, why);
}

bool COutputFiles::Add(const Claim& claim, std::string* why) {
    const std::vector<std::string> keys = KeysOf(claim.path, claim.input);
    for (const std::string& key : keys) {
        const auto found = claims.find(key);
        if (found == claims.end() || (claim.input && found->second.input)) continue;
        const Claim& earlier = found->second;
        if (earlier.input || claim.input) {
            const Claim& output = earlier.input ? claim : earlier;
            const Claim& input = earlier.input ? earlier : claim;
            *why = output.option + " " + Excerpt(output.path) + " is the same file as " + input.option + " " +
                   Excerpt(input.path) + ": give it a name of its own";
        } else {
            *why = claim.option + " " + Excerpt(claim.path) + " and " + earlier.option + " " + Excerpt(earlier.path) +
                   " are the same file: give each a name of its own";
        }
        return false;
    }
    for (const std::string& key : keys) claims.emplace(key, claim);
    return true;
}

}  // namespace morvane::tool
