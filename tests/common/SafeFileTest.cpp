// Files the tools write: nothing planted is written through, nothing half
// written is left under the final name, and every failure names the path.
#include "common/SafeFile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/ScratchDirectory.h"

namespace morvane::tool {
namespace {

namespace fs = std::filesystem;
using Mode = CSafeFile::Mode;

// Gives each test its own scratch directory holding outside.txt, whose text must survive whatever
// the test does to the names next to it.
class SafeFile : public testing::Test {
protected:
    // The temporary stream closes at the end of the statement, so the text is written out before
    // the test starts.
    void SetUp() override { std::ofstream(outside) << "keep me"; }
    // A file that cannot be opened reads as empty text, so existence needs a check of its own.
    static std::string Contents(const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        std::stringstream all;
        all << file.rdbuf();
        return all.str();
    }
    // directory_iterator gives no fixed order, hence the sort. Every entry is listed, so a
    // leftover temporary file shows up in the comparison.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Must stay first: the two paths below are built from it in declaration order.
    const test::CScratchDirectory scratch{"safefile"};
    const std::string dir = scratch.Path();
    const std::string outside = dir + "/outside.txt";
};

TEST_F(SafeFile, NeverWritesThroughAPlantedName) {
    struct Case {
        const char* what;
        Mode mode;
        bool plantDangling;  // else a link to `outside`
    };
    const Case cases[] = {
        {"new file over a link", Mode::kCreateNew, false},
        {"new file over a dangling link", Mode::kCreateNew, true},
        {"published picture over a link", Mode::kPublishNew, false},
        {"published picture over a dangling link", Mode::kPublishNew, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir + "/001.bin";
        const std::string target = c.plantDangling ? dir + "/made-by-link" : outside;
        // Removes the link itself and not its target; a missing path is no error.
        fs::remove(path);
        fs::create_symlink(target, path);
        CSafeFile file;
        const bool opened = file.Open(path, c.mode);
        // Refusal may come at any of the three steps, and the chain stops at the first failure, so
        // Error is read right after it.
        const bool written = opened && file.Write("bytes", 5) && file.Commit();
        EXPECT_FALSE(written);
        EXPECT_NE(file.Error().find(path), std::string::npos) << file.Error();
        EXPECT_EQ(Contents(outside), "keep me");
        // Creating a file through a dangling link would make its target, which would show here.
        EXPECT_FALSE(fs::exists(dir + "/made-by-link"));
        EXPECT_TRUE(fs::is_symlink(path));
        fs::remove(path);
        EXPECT_EQ(Names(), std::vector<std::string>{"outside.txt"});
    }
}

TEST_F(SafeFile, ReplacesALinkOrFileButNeverADirectoryOrDevice) {
    const std::string link = dir + "/page.png";
    fs::create_symlink(outside, link);
    CSafeFile file;
    ASSERT_TRUE(file.Open(link, Mode::kReplace)) << file.Error();
    file.Stream() << "a whole page";
    // Until Commit the name still leads to outside.txt and its old text.
    EXPECT_FALSE(fs::exists(link) && Contents(link) == "a whole page") << "visible before Commit";
    ASSERT_TRUE(file.Commit()) << file.Error();
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(Contents(link), "a whole page");
    EXPECT_EQ(Contents(outside), "keep me");

    // Opening a FIFO for writing normally waits for a reader, so code that did that here would
    // hang the test.
    const std::string fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(dir + "/sub");
    for (const std::string& path : {fifo, dir + "/sub"}) {
        SCOPED_TRACE(path);
        CSafeFile refused;
        const bool placed = refused.Open(path, Mode::kReplace) && refused.Write("x", 1) && refused.Commit();
        EXPECT_FALSE(placed);
        EXPECT_NE(refused.Error().find(path), std::string::npos) << refused.Error();
    }
    EXPECT_EQ(Names(), (std::vector<std::string>{"fifo", "outside.txt", "page.png", "sub"}));
}

// A full disk, as the file size limit makes it: the failure is reported with
// the path, a picture never appears half-written, no temporary is left.
TEST_F(SafeFile, AFullDiskIsReportedAndLeavesNoPartialPicture) {
    // The default action of SIGXFSZ ends the process; with the signal ignored, a write past the
    // limit fails with EFBIG instead.
    signal(SIGXFSZ, SIG_IGN);
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit tight = before;
    // Lowers the soft limit alone, so the old value can be put back without privileges; 100000
    // bytes is far below the 1048576 written.
    tight.rlim_cur = 100000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
    const std::vector<char> megabyte(1 << 20, 'x');
    // Results are kept and judged after the limit is lifted, because it applies to the whole
    // process, including test output sent to a file.
    bool results[3];
    std::string errors[3];
    const Mode modes[3] = {Mode::kCreateNew, Mode::kReplace, Mode::kPublishNew};
    for (int i = 0; i < 3; ++i) {
        CSafeFile file;
        const std::string path = dir + "/file" + std::to_string(i);
        results[i] = file.Open(path, modes[i]) && file.Write(megabyte.data(), megabyte.size()) && file.Commit();
        errors[i] = file.Error();
    }
    setrlimit(RLIMIT_FSIZE, &before);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(results[i]);
        EXPECT_NE(errors[i].find(dir + "/file" + std::to_string(i) + ": "), std::string::npos) << errors[i];
        EXPECT_NE(errors[i].find("too large"), std::string::npos) << errors[i];
    }
    // The new file keeps what fitted; the pictures are not there at all.
    EXPECT_EQ(Names(), (std::vector<std::string>{"file0", "outside.txt"}));
}

// A file read while it grows (a trace) shows each flushed part at once.
TEST_F(SafeFile, FlushWritesOutWhatWasBuffered) {
    const std::string path = dir + "/growing.log";
    CSafeFile growing;
    ASSERT_TRUE(growing.Open(path, Mode::kCreateNew));
    ASSERT_TRUE(growing.Write("first\n", 6));
    // The 6 bytes are still in the buffer.
    EXPECT_EQ(Contents(path), "");
    ASSERT_TRUE(growing.Flush());
    EXPECT_EQ(Contents(path), "first\n");
    ASSERT_TRUE(growing.Write("second\n", 7));
    // Commit writes out the second part without a Flush of its own.
    ASSERT_TRUE(growing.Commit());
    EXPECT_EQ(Contents(path), "first\nsecond\n");
    // After Commit there is no open file left to flush.
    EXPECT_FALSE(growing.Flush());
}

TEST_F(SafeFile, DiscardRemovesOnlyWhatItMade) {
    CSafeFile planted;
    // Open fails because the name is taken, so this object made nothing and Discard must leave the
    // file alone.
    EXPECT_FALSE(planted.Open(outside, Mode::kCreateNew));
    planted.Discard();
    EXPECT_EQ(Contents(outside), "keep me");
    CSafeFile fresh;
    ASSERT_TRUE(fresh.Open(dir + "/empty.bin", Mode::kCreateNew));
    fresh.Discard();
    EXPECT_EQ(Names(), std::vector<std::string>{"outside.txt"});
}

TEST_F(SafeFile, OutputPlacesAreCheckedBeforeARun) {
    const std::string file = dir + "/out.png";
    // A refused row gives a fragment that the message must contain, so the rest of the wording may
    // change without breaking the test.
    struct Case {
        std::string path;
        bool directory;   // PrepareOutputDirectory, else CheckOutputFile
        const char* why;  // empty: accepted
    };
    const std::vector<Case> cases{
        {file, false, ""},
        {"", false, "an empty file name"},
        {dir, false, "is a directory"},
        {dir + "/", false, "is a directory"},
        {"/dev/null", false, "is not a regular file"},
        {dir + "/missing/out.png", false, "cannot create files in"},
        // As long a name as the system takes, and one byte more.
        {dir + "/" + std::string(255, 'n'), false, ""},
        {dir + "/" + std::string(256, 'n'), false, "is longer than this system takes"},
        // No process, however privileged, makes files there.
        {"/proc/self/out.png", false, "cannot create files in /proc/self"},
        {dir + "/new/deeper", true, ""},
        {"", true, "an empty directory name"},
        {outside, true, "is not a directory"},
        {"/proc/self", true, "cannot create files in /proc/self"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string why;
        const bool accepted = c.directory ? PrepareOutputDirectory(c.path, &why) : CheckOutputFile(c.path, &why);
        EXPECT_EQ(accepted, *c.why == '\0') << why;
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
    // Both missing levels are made by one call, and they stay, which is why new is listed below.
    EXPECT_TRUE(fs::is_directory(dir + "/new/deeper"));
    // The checks leave nothing behind.
    EXPECT_EQ(Names(), (std::vector<std::string>{"new", "outside.txt"}));
}

}  // namespace
}  // namespace morvane::tool
