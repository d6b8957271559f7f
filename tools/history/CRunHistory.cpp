/*
 * Stores finished test runs in an SQLite database and turns them into CSV or JSON lines.
 * RecordFromResult fills a RunRecord from a command's result text, Add writes it with its picture
 * and trims both tables in one transaction, and the reading methods rebuild records through
 * ReadRecord. The CRunHistory methods share the one connection in State and hold its mutex for the
 * whole call. Open comes first: without a connection Add fails and the reading methods return
 * nothing.
 */
#include "history/CRunHistory.h"

#include <sqlite3.h>

#include <ctime>
#include <mutex>

#include <nlohmann/json.hpp>

namespace morvane::history {
namespace {

using Json = nlohmann::json;

// Another process (a command line run with --history) may be writing.
constexpr int kBusyMillis = 5000;

// AUTOINCREMENT never hands out an id twice, so a higher id is a later run; the pruning in Add and
// the newest-first order rest on that. `causes` holds a JSON array as text. The cascade from runs
// to pictures works only while foreign_keys is switched on, which Open does for its connection.
constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS runs (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  ended INTEGER NOT NULL,
  printer TEXT NOT NULL,
  test TEXT NOT NULL,
  verdict TEXT NOT NULL,
  causes TEXT NOT NULL,
  problem TEXT NOT NULL,
  seconds REAL NOT NULL,
  result TEXT NOT NULL,
  has_picture INTEGER NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS runs_printer ON runs (printer, id);
CREATE INDEX IF NOT EXISTS runs_verdict ON runs (verdict, id);
CREATE TABLE IF NOT EXISTS pictures (
  run INTEGER PRIMARY KEY REFERENCES runs (id) ON DELETE CASCADE,
  png BLOB NOT NULL);
)";

// Owns one prepared statement and finalizes it at the end of the scope. A failed prepare leaves
// the pointer null and Step then answers SQLITE_ERROR, so callers need to check only Step. Bind
// positions count from 1, column numbers from 0, and a column may be read only after Step gave
// SQLITE_ROW.
class CStatement {
public:
    CStatement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &statement, nullptr); }
    ~CStatement() { sqlite3_finalize(statement); }
    CStatement(const CStatement&) = delete;
    CStatement& operator=(const CStatement&) = delete;

    bool Ok() const { return statement != nullptr; }
    void Bind(int at, int64_t value) { sqlite3_bind_int64(statement, at, value); }
    void Bind(int at, double value) { sqlite3_bind_double(statement, at, value); }
    void Bind(int at, const std::string& text) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so a temporary such as the dumped
        // causes in Add may be gone before Step runs.
        sqlite3_bind_text(statement, at, text.data(), int(text.size()), SQLITE_TRANSIENT);
    }
    void Bind(int at, const std::vector<uint8_t>& bytes) {
        sqlite3_bind_blob(statement, at, bytes.data(), int(bytes.size()), SQLITE_TRANSIENT);
    }
    // SQLITE_ROW, SQLITE_DONE or an error.
    int Step() { return statement ? sqlite3_step(statement) : SQLITE_ERROR; }
    int64_t Integer(int column) const { return sqlite3_column_int64(statement, column); }
    double Real(int column) const { return sqlite3_column_double(statement, column); }
    std::string Text(int column) const {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        // The byte count is asked for after the text, since fetching the text can convert the
        // value and change its length. An SQL NULL becomes an empty string.
        return text ? std::string(text, size_t(sqlite3_column_bytes(statement, column))) : std::string();
    }
    std::vector<uint8_t> Blob(int column) const {
        const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(statement, column));
        return bytes ? std::vector<uint8_t>(bytes, bytes + sqlite3_column_bytes(statement, column))
                     : std::vector<uint8_t>();
    }

private:
    sqlite3_stmt* statement = nullptr;
};

// ReadRecord reads these columns by position, so a change in the order or number here must be made
// there too.
constexpr const char* kColumns = "id, ended, printer, test, verdict, causes, problem, seconds, result, has_picture";

RunRecord ReadRecord(const CStatement& row) {
    RunRecord record;
    record.id = row.Integer(0);
    record.endedMillis = row.Integer(1);
    record.printer = row.Text(2);
    record.test = row.Text(3);
    record.verdict = row.Text(4);
    // Parsing without exceptions turns broken text into a discarded value, which is no array: the
    // record then simply has no causes.
    const Json causes = Json::parse(row.Text(5), nullptr, false);
    if (causes.is_array()) {
        for (const Json& cause : causes) {
            if (cause.is_string()) record.causes.push_back(cause.get<std::string>());
        }
    }
    record.problem = row.Text(6);
    record.seconds = row.Real(7);
    record.result = row.Text(8);
    record.hasPicture = row.Integer(9) != 0;
    return record;
}

// The filter as a WHERE clause over ?1 (printer) and ?2 (verdict), each
// matching everything when empty.
constexpr const char* kWhere = " WHERE (?1 = '' OR printer = ?1) AND (?2 = '' OR verdict = ?2)";

// Puts an apostrophe before a cell that starts like a formula, then quotes the cell if it holds a
// comma, a quote or a line break. =1+2 becomes '=1+2, and a "b", c becomes "a ""b"", c". The
// apostrophe goes in first so that it ends up inside the quotes.
std::string CsvCell(const std::string& text) {
    std::string cell = text;
    // A spreadsheet runs a cell that starts like a formula; a printer's
    // words are never one.
    if (!cell.empty() &&
        (cell[0] == '=' || cell[0] == '+' || cell[0] == '-' || cell[0] == '@' || cell[0] == '\t' || cell[0] == '\r')) {
        cell.insert(cell.begin(), '\'');
    }
    if (cell.find_first_of(",\"\r\n") == std::string::npos) return cell;
    std::string quoted = "\"";
    for (const char c : cell) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

// The separator goes in only once there is text before it: a and b with a space give "a b", while
// empty items at the front leave no separator behind.
std::string Joined(const std::vector<std::string>& items, const char* between) {
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : between) + item;
    return text;
}

}  // namespace

// The connection and its settings, guarded by `mutex`. The helpers here take no lock and count on
// the caller holding it; the mutex is not recursive, so a public method that called another one
// would lock itself out.
struct CRunHistory::State {
    mutable std::mutex mutex;
    sqlite3* db = nullptr;
    std::string path;
    size_t limit = kDefaultLimit;
    size_t pictureLimit = kPictureLimit;

    // The message belongs to the latest call on the connection, so this has to run before a
    // rollback or a close replaces it. A null `db` after a failed open means SQLite could not even
    // allocate the handle.
    std::string Failure(const char* doing) const {
        return doing + (" " + path) + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
    }
    // Runs one or several statements separated by semicolons. `error` is written only on failure,
    // and SQLite's message is freed with its own allocator.
    bool Execute(const char* sql, std::string* error) const {
        char* message = nullptr;
        if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
        *error = "the history " + path + ": " + (message ? message : "failed");
        sqlite3_free(message);
        return false;
    }
    void BindFilter(CStatement& statement, const HistoryFilter& filter) const {
        statement.Bind(1, filter.printer);
        statement.Bind(2, filter.verdict);
    }
};

CRunHistory::CRunHistory() : state(std::make_unique<State>()) {}

CRunHistory::~CRunHistory() {
    if (state->db) sqlite3_close_v2(state->db);
}

bool CRunHistory::Open(const std::string& path, std::string* error, size_t limit, size_t pictureLimit) {
    std::lock_guard lock(state->mutex);
    state->path = path;
    // With a limit of 0 the pruning in Add would delete the very run it had just stored, so at
    // least one is kept. A picture limit of 0 is allowed and keeps no pictures.
    state->limit = limit == 0 ? 1 : limit;
    state->pictureLimit = pictureLimit;
    if (sqlite3_open_v2(path.c_str(), &state->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        *error = state->Failure("cannot open the history");
        // A failed open usually still returns a handle that must be closed, but only after Failure
        // has read its message. The null pointer then makes later calls see a history that is not
        // open.
        sqlite3_close_v2(state->db);
        state->db = nullptr;
        return false;
    }
    // Set before the first statement, so that the schema below can already wait for another
    // process's lock instead of failing at once.
    sqlite3_busy_timeout(state->db, kBusyMillis);
    // Readers never wait for the writer, and a write costs one sync.
    return state->Execute("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = ON;", error) &&
           state->Execute(kSchema, error);
}

// Once the transaction has begun, `ok` skips the remaining steps after the first failure and
// everything is rolled back, so no run stays behind without its picture. Pass `error` empty: a
// failed statement fills it only when it holds no text yet.
bool CRunHistory::Add(RunRecord* record, const std::vector<uint8_t>* picture, std::string* error) {
    std::lock_guard lock(state->mutex);
    if (!state->db) {
        *error = "the history is not open";
        return false;
    }
    // Decided once, so that the has_picture flag and the picture row agree. An empty vector may
    // bind as NULL, which the png column refuses.
    const bool withPicture = picture != nullptr && !picture->empty() && state->pictureLimit > 0;
    // IMMEDIATE takes the write lock here, so waiting for another writer happens before any work
    // is done and not halfway through.
    if (!state->Execute("BEGIN IMMEDIATE", error)) return false;
    bool ok = true;
    {
        CStatement insert(
            state->db,
            "INSERT INTO runs (ended, printer, test, verdict, causes, problem, seconds, result, has_picture)"
            " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
        insert.Bind(1, record->endedMillis);
        insert.Bind(2, record->printer);
        insert.Bind(3, record->test);
        insert.Bind(4, record->verdict);
        // The strict default would throw on invalid UTF-8 and leave Add with its transaction still
        // open; replacing the bad bytes keeps the run.
        insert.Bind(5, Json(record->causes).dump(-1, ' ', false, Json::error_handler_t::replace));
        insert.Bind(6, record->problem);
        insert.Bind(7, record->seconds);
        insert.Bind(8, record->result);
        insert.Bind(9, int64_t(withPicture ? 1 : 0));
        ok = insert.Step() == SQLITE_DONE;
    }
    // The rowid is the id, as the column is INTEGER PRIMARY KEY, and it is kept per connection, so
    // inserts by another process do not disturb it. The id holds only if Add returns true.
    if (ok) record->id = sqlite3_last_insert_rowid(state->db);
    if (ok && withPicture) {
        CStatement insert(state->db, "INSERT INTO pictures (run, png) VALUES (?1, ?2)");
        insert.Bind(1, record->id);
        insert.Bind(2, *picture);
        ok = insert.Step() == SQLITE_DONE;
    }
    if (ok) {
        // The subquery skips the newest `limit` runs and picks the next one: with ids 1 to 5 and a
        // limit of 3 it yields 2, and runs 1 and 2 go, their pictures with them by the cascade.
        // With no more runs than the limit it yields NULL, and the comparison matches nothing.
        CStatement prune(state->db,
                         "DELETE FROM runs WHERE id <= (SELECT id FROM runs ORDER BY id DESC LIMIT 1 OFFSET ?1)");
        prune.Bind(1, int64_t(state->limit));
        ok = prune.Step() == SQLITE_DONE;
    }
    if (ok) {
        // Counts pictures rather than runs, so runs without a picture do not use up the picture
        // limit.
        CStatement prune(
            state->db,
            "DELETE FROM pictures WHERE run <= (SELECT run FROM pictures ORDER BY run DESC LIMIT 1 OFFSET ?1)");
        prune.Bind(1, int64_t(state->pictureLimit));
        ok = prune.Step() == SQLITE_DONE;
    }
    if (ok) {
        // Runs that just lost their picture but stay in the table get their flag cleared, so
        // hasPicture keeps matching what Picture can find.
        ok = state->Execute(
            "UPDATE runs SET has_picture = 0 WHERE has_picture = 1 AND id NOT IN (SELECT run FROM pictures)", error);
    }
    if (!ok) {
        // Execute has already written its own cause; a failed Step has not. The text is taken
        // before the rollback, whose own error is dropped so that it cannot hide the first one.
        if (error->empty()) *error = state->Failure("cannot keep the run in the history");
        std::string ignored;
        state->Execute("ROLLBACK", &ignored);
        return false;
    }
    return state->Execute("COMMIT", error);
}

// Offsets count from the newest run, so a run added between two calls shifts the pages by one. An
// SQL error ends the loop like the last row does, and the records read so far are returned.
std::vector<RunRecord> CRunHistory::Newest(const HistoryFilter& filter, size_t offset, size_t count) const {
    std::lock_guard lock(state->mutex);
    std::vector<RunRecord> records;
    if (!state->db) return records;
    CStatement query(
        state->db,
        (std::string("SELECT ") + kColumns + " FROM runs" + kWhere + " ORDER BY id DESC LIMIT ?3 OFFSET ?4").c_str());
    state->BindFilter(query, filter);
    query.Bind(3, int64_t(count));
    query.Bind(4, int64_t(offset));
    while (query.Step() == SQLITE_ROW) records.push_back(ReadRecord(query));
    return records;
}

// Uses the same WHERE clause as Newest, so the total fits the pages for the same filter.
size_t CRunHistory::Count(const HistoryFilter& filter) const {
    std::lock_guard lock(state->mutex);
    if (!state->db) return 0;
    CStatement query(state->db, (std::string("SELECT COUNT(*) FROM runs") + kWhere).c_str());
    state->BindFilter(query, filter);
    return query.Step() == SQLITE_ROW ? size_t(query.Integer(0)) : 0;
}

std::optional<RunRecord> CRunHistory::Find(int64_t id) const {
    std::lock_guard lock(state->mutex);
    if (!state->db) return std::nullopt;
    CStatement query(state->db, (std::string("SELECT ") + kColumns + " FROM runs WHERE id = ?1").c_str());
    query.Bind(1, id);
    if (query.Step() != SQLITE_ROW) return std::nullopt;
    return ReadRecord(query);
}

// Empty both for a run that never had a picture and for one whose picture was pruned.
std::optional<std::vector<uint8_t>> CRunHistory::Picture(int64_t id) const {
    std::lock_guard lock(state->mutex);
    if (!state->db) return std::nullopt;
    CStatement query(state->db, "SELECT png FROM pictures WHERE run = ?1");
    query.Bind(1, id);
    if (query.Step() != SQLITE_ROW) return std::nullopt;
    return query.Blob(0);
}

std::vector<std::string> CRunHistory::Printers() const {
    std::lock_guard lock(state->mutex);
    std::vector<std::string> printers;
    if (!state->db) return printers;
    CStatement query(state->db, "SELECT DISTINCT printer FROM runs ORDER BY printer");
    while (query.Step() == SQLITE_ROW) printers.push_back(query.Text(0));
    return printers;
}

// A missing field or one of the wrong type becomes empty or 0 instead of failing the call. `id`
// and `hasPicture` are left as they were, and when the text is no object the whole record is
// untouched.
bool RecordFromResult(const std::string& json, int64_t endedMillis, RunRecord* record) {
    const Json result = Json::parse(json, nullptr, false);
    if (!result.is_object()) return false;
    const auto text = [&result](const char* key) {
        const auto found = result.find(key);
        return found != result.end() && found->is_string() ? found->get<std::string>() : std::string();
    };
    // Looks at the first element only: if that is not a string, the result is empty even when a
    // later one is.
    const auto firstOf = [&result](const char* key) {
        const auto found = result.find(key);
        if (found == result.end() || !found->is_array() || found->empty() || !(*found)[0].is_string())
            return std::string();
        return (*found)[0].get<std::string>();
    };
    record->endedMillis = endedMillis;
    record->printer = text("target");
    record->test = text("test");
    record->verdict = text("verdict");
    record->causes.clear();
    if (const auto causes = result.find("causes"); causes != result.end() && causes->is_array()) {
        for (const Json& cause : *causes) {
            if (cause.is_string()) record->causes.push_back(cause.get<std::string>());
        }
    }
    record->problem = firstOf("problems");
    if (record->problem.empty()) record->problem = firstOf("warnings");
    const auto seconds = result.find("seconds");
    record->seconds = seconds != result.end() && seconds->is_number() ? seconds->get<double>() : 0;
    record->result = json;
    return true;
}

// Splits the value into whole seconds and a remainder: 1500 gives 1970-01-01T00:00:01.500Z.
// Expects a time from 1970 on, as both parts would turn negative before that.
std::string IsoTime(int64_t unixMillis) {
    const std::time_t seconds = std::time_t(unixMillis / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, int(unixMillis % 1000));
    return text;
}

std::string CsvHeader() { return "time,printer,test,verdict,causes,problem,seconds,picture\r\n"; }

// The cells must keep the order of CsvHeader. The causes share one cell, separated by spaces, and
// seconds have three decimals, so 2.5 is written as 2.500.
std::string CsvLine(const RunRecord& record) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", record.seconds);
    std::string line = IsoTime(record.endedMillis);
    for (const std::string& cell :
         {record.printer, record.test, record.verdict, Joined(record.causes, " "), record.problem}) {
        line.append(",").append(CsvCell(cell));
    }
    return line.append(",").append(seconds).append(record.hasPicture ? ",yes" : ",no").append("\r\n");
}

std::string JsonLine(const RunRecord& record) {
    Json line = {{"id", record.id},           {"time", IsoTime(record.endedMillis)}, {"printer", record.printer},
                 {"test", record.test},       {"verdict", record.verdict},           {"causes", record.causes},
                 {"problem", record.problem}, {"seconds", record.seconds},           {"picture", record.hasPicture}};
    Json result = Json::parse(record.result, nullptr, false);
    // A result text that does not parse becomes null, so the key is there in either case and the
    // rest of the run is still exported.
    line["result"] = result.is_discarded() ? Json() : std::move(result);
    // Invalid UTF-8 in a printer's words is replaced, never a failed export.
    return line.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace morvane::history
