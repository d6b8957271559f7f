// Every run kept, newest last in the database and first when read: what a
// technician looks back on ("did this printer pass last week?"). Bounded:
// past the limit the oldest runs go, and only the newest runs keep their
// page pictures. Safe to use from several threads, and beside another
// process writing the same file.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace morvane::history {

struct RunRecord {
    int64_t id = 0;                   // given by Add
    int64_t endedMillis = 0;          // Unix time
    std::string printer;              // the target, as the result names it
    std::string test;                 // print, drawer, status, doctor
    std::string verdict;              // pass, fail, warn, unconfirmed, interrupted
    std::vector<std::string> causes;  // the causes' codes, where the result gives them
    std::string problem;              // the first problem (else warning) in words
    double seconds = 0;
    std::string result;  // the result object as the command wrote it
    bool hasPicture = false;
};

// The fields of a record read from the command's JSON result object:
// target, test, verdict, causes, problems and warnings, seconds. False when
// `json` is no object.
bool RecordFromResult(const std::string& json, int64_t endedMillis, RunRecord* record);

struct HistoryFilter {
    std::string printer;  // empty: every printer
    std::string verdict;  // empty: every verdict
};

class CRunHistory {
public:
    static constexpr size_t kDefaultLimit = 10000;
    // A test page's picture is some tens of kilobytes: the newest this many
    // keep theirs, so the file stays within some tens of megabytes.
    static constexpr size_t kPictureLimit = 500;

    CRunHistory();
    ~CRunHistory();
    CRunHistory(const CRunHistory&) = delete;
    CRunHistory& operator=(const CRunHistory&) = delete;

    // Opens or makes the database; false with the path and the cause.
    bool Open(const std::string& path, std::string* error, size_t limit = kDefaultLimit,
              size_t pictureLimit = kPictureLimit);
    // Keeps `record` (its id is set) and its picture, then drops what is
    // past the bounds. False with the cause.
    bool Add(RunRecord* record, const std::vector<uint8_t>* picture, std::string* error);

    // Newest first.
    std::vector<RunRecord> Newest(const HistoryFilter& filter, size_t offset, size_t count) const;
    size_t Count(const HistoryFilter& filter) const;
    std::optional<RunRecord> Find(int64_t id) const;
    std::optional<std::vector<uint8_t>> Picture(int64_t id) const;
    // Every printer with a run, for a filter to offer.
    std::vector<std::string> Printers() const;

private:
    struct State;
    std::unique_ptr<State> state;
};

// A run as a line of CSV (time, printer, test, verdict, causes, problem,
// seconds, picture), and the header line; each ends with CRLF.
std::string CsvHeader();
std::string CsvLine(const RunRecord& record);
// A run as one JSON object on one line, the result object inside it.
std::string JsonLine(const RunRecord& record);
// 2026-11-01T09:30:00.123Z
std::string IsoTime(int64_t unixMillis);

}  // namespace morvane::history
