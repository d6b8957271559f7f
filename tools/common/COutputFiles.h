// The files one run writes, and those it read that must outlive it, told
// apart before the run starts: two names of one file (the same name twice,
// one directory reached by two paths, two links of one file) would have
// one write replace the other, or a trace replace the fleet it traces.
#pragma once

#include <map>
#include <string>

namespace morvane::tool {

class COutputFiles {
public:
    // A file the run will write, named by `option` ("--png"); false with
    // the reason when it is a file already claimed. Check the name with
    // CheckOutputFile first: its directory is looked up here.
    bool AddOutput(const std::string& option, const std::string& path, std::string* why);
    // A file read before any output is made, which none may replace.
    bool AddInput(const std::string& option, const std::string& path, std::string* why);

private:
    struct Claim {
        std::string option;
        std::string path;
        bool input = false;
    };

    bool Add(const Claim& claim, std::string* why);

    std::map<std::string, Claim> claims;  // by each key that names the file
};

}  // namespace morvane::tool
