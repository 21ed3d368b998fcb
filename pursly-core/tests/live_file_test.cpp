// The live file's checks at start-up, on real files: versions that refuse it, a log of another
// database beside it, damaged pages, a file opened for reading only.
#include "store/live_file.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/temp_db.hpp"
#include "util/clock.hpp"

namespace pursly {
namespace {

namespace fs = std::filesystem;
using test::read_file_bytes;
using test::TempDir;
using test::write_file_bytes;

void sql(const fs::path& file, const std::string& text) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  char* err = nullptr;
  const int rc = sqlite3_exec(db, text.c_str(), nullptr, nullptr, &err);
  const std::string message = err ? err : "";
  sqlite3_free(err);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << message;
}

// A ledger of `rows` transactions, closed cleanly (no log beside it).
void make_ledger(const fs::path& file, int rows) {
  test::add_expense_rows(file, rows, "2026-02-10");
}

std::int64_t transactions_in(const fs::path& file) {
  auto db = Database::open(file);
  auto st = db->prepare("SELECT COUNT(*) FROM transactions");
  st.step();
  return st.get_int64(0);
}

// A write-ahead log with frames in it: written by a connection that is then abandoned the way a
// killed process leaves it (its log copied before any checkpoint).
std::string log_of(const fs::path& file, const std::string& statements) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;", nullptr, nullptr, nullptr);
  sqlite3_exec(db, statements.c_str(), nullptr, nullptr, nullptr);
  const std::string log = read_file_bytes(file.string() + "-wal");
  sqlite3_close(db);
  return log;
}

TEST(LiveVersion, AVersionThatMakesNoSenseIsRefusedAndTheFileStaysAsItWas) {
  struct Case {
    const char* label;
    const char* statements;
    const char* says;  // nothing: accepted
  };
  const Case cases[] = {
      {"sound", "", nullptr},
      // Only the version lost: opening finds it from the tables.
      {"no version table", "DROP TABLE schema_version", nullptr},
      {"no version row", "DELETE FROM schema_version", nullptr},
      {"version 0", "UPDATE schema_version SET version = 0",
       "has schema version 0, which no version of Pursly writes."},
      {"version -3", "UPDATE schema_version SET version = -3",
       "has schema version -3, which no version of Pursly writes."},
      {"two rows", "INSERT INTO schema_version (version) VALUES (11)",
       "holds 2 schema versions instead of one."},
      {"no number", "UPDATE schema_version SET version = 'eleven'",
       "holds a schema version that is no number."},
      // A first creation cut short before its first step: nothing in it yet, so made anew.
      {"creation cut short", "DELETE FROM schema_version; DELETE FROM transactions; DELETE FROM categories",
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const auto file = dir / "pursly.db";
    make_ledger(file, 3);
    sql(file, std::string("PRAGMA journal_mode=DELETE;") + c.statements);
    const std::string before = read_file_bytes(file);
    const auto problem = live_version_problem(file);
    if (c.says) {
      ASSERT_TRUE(problem);
      EXPECT_EQ(*problem, file.string() + " " + c.says + " It was left unchanged.");
    } else {
      EXPECT_EQ(problem, std::nullopt);
    }
    EXPECT_TRUE(read_file_bytes(file) == before) << "the look changed the file";
    EXPECT_FALSE(fs::exists(file.string() + "-wal"));
    EXPECT_FALSE(fs::exists(file.string() + "-shm"));
  }
  // No file, an empty file and a database without tables are a first start.
  TempDir dir;
  EXPECT_EQ(live_version_problem(dir / "missing.db"), std::nullopt);
  write_file_bytes(dir / "empty.db", "");
  EXPECT_EQ(live_version_problem(dir / "empty.db"), std::nullopt);
  sql(dir / "bare.db", "PRAGMA user_version = 1");
  EXPECT_EQ(live_version_problem(dir / "bare.db"), std::nullopt);
}

TEST(LiveLog, ALogOfAnotherDatabaseIsSetAsideAndTheLedgerKept) {
  ScopedClock at(LocalDateTime{make_date(2026, 3, 1), 8, 15, 2});
  TempDir dir;
  const auto file = dir / "pursly.db";
  make_ledger(file, 500);
  const std::string ledger = read_file_bytes(file);
  TempDir elsewhere;
  const std::string foreign =
      log_of(elsewhere / "other.db", "CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('x');");
  ASSERT_FALSE(foreign.empty());

  // What the engine makes of the pair unguarded: the other database's tables, none of ours.
  {
    TempDir scratch;
    write_file_bytes(scratch / "pursly.db", ledger);
    write_file_bytes(scratch / "pursly.db-wal", foreign);
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open((scratch / "pursly.db").c_str(), &raw), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(raw, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'transactions'", -1,
                                 &st, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(st, 0), 0) << "the replayed log hides the ledger";
    sqlite3_finalize(st);
    sqlite3_close(raw);
  }

  write_file_bytes(file.string() + "-wal", foreign);
  const auto aside = set_aside_foreign_log(file);
  ASSERT_TRUE(aside);
  EXPECT_EQ(aside->moved_to, fs::path(file.string() + "-wal.set-aside-20260301-081502"));
  EXPECT_TRUE(read_file_bytes(aside->moved_to) == foreign) << "the log is kept, moved";
  EXPECT_FALSE(fs::exists(file.string() + "-wal"));
  EXPECT_FALSE(fs::exists(file.string() + "-shm"));
  EXPECT_TRUE(read_file_bytes(file) == ledger);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir.path())) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"pursly.db", "pursly.db-wal.set-aside-20260301-081502"}))
      << "the copy taken first is gone again";
  EXPECT_EQ(transactions_in(file), 500);

  // A second such log in the same second gets a name of its own.
  write_file_bytes(file.string() + "-wal", foreign);
  const auto again = set_aside_foreign_log(file);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->moved_to, fs::path(file.string() + "-wal.set-aside-20260301-081502-2"));
}

TEST(LiveLog, TheFilesOwnLogIsReplayedAndAnEmptyOneIgnored) {
  TempDir dir;
  const auto file = dir / "pursly.db";
  make_ledger(file, 10);
  // The ledger's own last saves, left in its log by a killed run.
  TempDir source;
  fs::copy_file(file, source / "pursly.db");
  const std::string own = log_of(
      source / "pursly.db",
      "INSERT INTO transactions (amount, type, category_id, date, created_at) SELECT 7, 'expense', MIN(id), "
      "'2026-02-11', '2026-02-11T10:00:00+00:00' FROM categories;");
  write_file_bytes(file.string() + "-wal", own);
  EXPECT_EQ(set_aside_foreign_log(file), std::nullopt);
  EXPECT_TRUE(read_file_bytes(file.string() + "-wal") == own);
  EXPECT_EQ(transactions_in(file), 11);

  write_file_bytes(file.string() + "-wal", "");
  EXPECT_EQ(set_aside_foreign_log(file), std::nullopt);
  EXPECT_EQ(transactions_in(file), 11);
}

TEST(LiveDamage, QuickCheckFindsADamagedPageThatStillOpens) {
  TempDir dir;
  const auto file = dir / "pursly.db";
  make_ledger(file, 3000);
  sql(file, "PRAGMA journal_mode=DELETE");
  EXPECT_EQ(quick_check_problem(file), std::nullopt);
  std::string bytes = read_file_bytes(file);
  const std::size_t page = 4096;
  ASSERT_GT(bytes.size(), 20 * page);
  // A page in the middle: the header and the schema survive, so the file opens.
  for (std::size_t i = 0; i < page; ++i) bytes[bytes.size() / 2 / page * page + i] = static_cast<char>(0x5a);
  write_file_bytes(file, bytes);
  EXPECT_NO_THROW(Database::open(file));
  const auto problem = quick_check_problem(file);
  ASSERT_TRUE(problem);
  EXPECT_FALSE(problem->empty());
  EXPECT_NE(quick_check_problem(dir / "missing.db"), std::nullopt);
}

TEST(LiveReadOnly, AFileOpenedForReadingOnlyIsToldApart) {
  TempDir dir;
  make_ledger(dir / "pursly.db", 1);
  EXPECT_FALSE(opened_read_only(*Database::open(dir / "pursly.db")));
  // The engine's own read-only mode stands in for a write-protected file (the tests may run as
  // root, whom file permissions do not stop).
  const auto cwd = fs::current_path();
  fs::current_path(dir.path());
  bool read_only = false;
  try {
    read_only = opened_read_only(*Database::open("file:pursly.db?mode=ro"));
  } catch (...) {
  }
  fs::current_path(cwd);
  EXPECT_TRUE(read_only);
}

}  // namespace
}  // namespace pursly
