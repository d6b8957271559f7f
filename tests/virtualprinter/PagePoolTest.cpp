// The emulator's pages once their connections have ended: drawn from the
// capture in order, or, past the bound of pages waiting and at a stop,
// noted in the capture's NNN.txt as not drawn; that note goes into the file
// the emulator made and through nothing planted in its place.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "virtualprinter/Helpers.h"
#include "virtualprinter/model/Profile.h"
#include "virtualprinter/server/CaptureFiles.h"
#include "virtualprinter/server/PagePool.h"

namespace morvane::vp {
namespace {

namespace fs = std::filesystem;

std::string Text(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// Captures made as the emulator makes them, and the pool's reports.
class CPoolBench {
public:
    explicit CPoolBench(const test::CScratchDirectory& directory) : files(directory.Path()) {}

    CPagePool::Job Capture(const std::string& bytes) {
        tool::CSafeFile capture;
        tool::CSafeFile notes;
        CPagePool::Job job;
        std::string error;
        const std::optional<std::string> base = files.Reserve(capture, notes, &error);
        EXPECT_TRUE(base) << error;
        capture.Write(bytes.data(), bytes.size());
        notes.Stream() << "00000000 listing\n";
        EXPECT_TRUE(capture.Commit());
        EXPECT_TRUE(notes.Commit());
        job.notes = CCaptureFiles::Closed(notes.Path());
        job.base = base.value_or("");
        job.summary.capture = job.base + ".bin";
        return job;
    }
    CPagePool MakePool(size_t mostWaiting) {
        return CPagePool(
            MakeProfile("58mm", nullptr), FaultPlan{},
            [this](ConnectionSummary summary) {
                std::lock_guard lock(mutex);
                done.push_back(std::move(summary));
            },
            [this](const std::string& message) {
                std::lock_guard lock(mutex);
                reports.push_back(message);
            },
            mostWaiting);
    }

    CCaptureFiles files;
    std::mutex mutex;
    std::vector<ConnectionSummary> done;
    std::vector<std::string> reports;
};

TEST(EmulatorPagePool, PagesItCannotDrawAreNotedWithHowToDrawThem) {
    const test::CScratchDirectory directory("page-pool");
    CPoolBench bench(directory);
    {
        // No thread draws: the first page waits, the second finds the pool full.
        CPagePool pool = bench.MakePool(1);
        pool.Submit(bench.Capture("FIRST\n"));
        pool.Submit(bench.Capture("SECOND\n"));
        ASSERT_EQ(bench.done.size(), 1u);
        EXPECT_EQ(bench.done[0].noPage, "too many pages were waiting to be drawn");
        pool.Abandon();
        pool.Finish();
    }
    ASSERT_EQ(bench.done.size(), 2u);
    EXPECT_EQ(bench.done[1].noPage, "the emulator stopped before drawing it");
    EXPECT_EQ(Text(directory / "001.txt"),
              "00000000 listing\npage not drawn: the emulator stopped before drawing it; "
              "morvane render 001.bin --png 001.png draws it\n");
    EXPECT_EQ(Text(directory / "002.txt"),
              "00000000 listing\npage not drawn: too many pages were waiting to be drawn; "
              "morvane render 002.bin --png 002.png draws it\n");
    EXPECT_FALSE(fs::exists(directory / "001.png"));
    EXPECT_FALSE(fs::exists(directory / "002.png"));

    // Drawn, in the order they came, each with its page and notes counted.
    {
        CPagePool pool = bench.MakePool(kMostPagesWaiting);
        ASSERT_TRUE(pool.Start());
        pool.Submit(bench.Capture("THIRD\n"));
        pool.Submit(bench.Capture(std::string("\x1b\x70\x00\x19\xfa", 5)));
        pool.Finish();
    }
    ASSERT_EQ(bench.done.size(), 4u);
    EXPECT_TRUE(fs::exists(directory / "003.png"));
    EXPECT_TRUE(fs::exists(directory / "004.png"));
    for (size_t i = 2; i < 4; ++i) {
        EXPECT_EQ(bench.done[i].noPage, "");
        EXPECT_EQ(bench.done[i].page, bench.done[i].capture.substr(0, bench.done[i].capture.size() - 4) + ".png");
    }
    EXPECT_EQ(Text(directory / "003.txt"), "00000000 listing\n");
    EXPECT_EQ(bench.reports, std::vector<std::string>{});
}

// A name swapped for a link, or for another file, after the notes were
// closed takes no line: what is there is left as it was, and the failure
// is reported with the path.
TEST(EmulatorPagePool, ANoteGoesIntoTheNotesFileAndNowhereElse) {
    const test::CScratchDirectory directory("page-pool-planted");
    CPoolBench bench(directory);
    const fs::path outside = directory / "outside.txt";
    std::ofstream(outside) << "keep me";
    CPagePool::Job linked = bench.Capture("A\n");
    CPagePool::Job replaced = bench.Capture("B\n");
    fs::remove(directory / "001.txt");
    fs::create_symlink(outside, directory / "001.txt");
    fs::remove(directory / "002.txt");
    std::ofstream(directory / "002.txt") << "someone else's";
    {
        CPagePool pool = bench.MakePool(kMostPagesWaiting);
        pool.Submit(std::move(linked));
        pool.Submit(std::move(replaced));
        pool.Abandon();
        pool.Finish();
    }
    EXPECT_EQ(Text(outside), "keep me");
    EXPECT_EQ(Text(directory / "002.txt"), "someone else's");
    ASSERT_EQ(bench.reports.size(), 2u);
    EXPECT_EQ(bench.reports[0].rfind("writing " + (directory / "001.txt").string() + ": ", 0), 0u) << bench.reports[0];
    EXPECT_EQ(bench.reports[1],
              "writing " + (directory / "002.txt").string() + ": not the notes file the emulator made");
}

}  // namespace
}  // namespace morvane::vp
