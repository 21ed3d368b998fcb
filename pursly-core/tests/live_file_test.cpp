// The live file's checks at start-up, on real files: versions that refuse it, a log of another
// database beside it, damaged pages, a file opened for reading only.
#include "store/live_file.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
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

// Goes through plain SQLite rather than the program's own opening, so a test can set up states
// such as version 0. A failed ASSERT_EQ ends only this helper: the calling test runs on, already
// marked as failed.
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
  // With automatic checkpoints off, the frames stay in the log however many pages the statements
  // write.
  sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;", nullptr, nullptr, nullptr);
  sqlite3_exec(db, statements.c_str(), nullptr, nullptr, nullptr);
  // Read while the connection is open, because closing the last one checkpoints the frames into
  // `file` and deletes the log. That checkpoint changes `file`, so a caller who needs the ledger
  // without these rows passes a copy.
  const std::string log = read_file_bytes(file.string() + "-wal");
  sqlite3_close(db);
  return log;
}

// Each case edits a sound ledger and compares the whole answer, path included. A lost version is
// no problem, since it can be worked out from the tables; a senseless, doubled or non-numeric one
// is refused.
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
    // Leaving WAL mode puts the whole database in the main file, so the bytes read next cover
    // everything. Opening a database in WAL mode could also create the -wal and -shm files that
    // must not appear below.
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
  // Setting user_version makes SQLite write its header page, which gives a real database file
  // without tables, unlike the empty file above.
  sql(dir / "bare.db", "PRAGMA user_version = 1");
  EXPECT_EQ(live_version_problem(dir / "bare.db"), std::nullopt);
}

TEST(LiveLog, ALogOfAnotherDatabaseIsSetAsideAndTheLedgerKept) {
  // The set-aside name is built from the clock, so the time is fixed: 08:15:02 on 1 March 2026
  // becomes 20260301-081502.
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
    // SQLite verifies a log by its own checksums and cannot tell which database it was written
    // for, so it lays the foreign pages over the ledger's, the schema included. A scratch copy is
    // used because closing would checkpoint them into the file for good.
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
  // This has to run before any normal opening of the file, which would replay the foreign log.
  const auto aside = set_aside_foreign_log(file);
  ASSERT_TRUE(aside.moved_to);
  EXPECT_EQ(aside.refused, std::nullopt);
  EXPECT_EQ(*aside.moved_to, fs::path(file.string() + "-wal.set-aside-20260301-081502"));
  EXPECT_TRUE(read_file_bytes(*aside.moved_to) == foreign) << "the log is kept, moved";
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
  ASSERT_TRUE(again.moved_to);
  // The clock still stands at the same second and the first name is taken, so "-2" is added and
  // the earlier log is not overwritten.
  EXPECT_EQ(*again.moved_to, fs::path(file.string() + "-wal.set-aside-20260301-081502-2"));
}

TEST(LiveLog, TheFilesOwnLogIsReplayedAndAnEmptyOneIgnored) {
  TempDir dir;
  const auto file = dir / "pursly.db";
  make_ledger(file, 10);
  // The ledger's own last saves, left in its log by a killed run.
  TempDir source;
  // The log is made from a copy, because log_of ends by checkpointing into the file it is given.
  // The ledger itself must lack the new row for the replay to show.
  fs::copy_file(file, source / "pursly.db");
  const std::string own = log_of(
      source / "pursly.db",
      "INSERT INTO transactions (amount, type, category_id, date, created_at) SELECT 7, 'expense', MIN(id), "
      "'2026-02-11', '2026-02-11T10:00:00+00:00' FROM categories;");
  write_file_bytes(file.string() + "-wal", own);
  EXPECT_EQ(set_aside_foreign_log(file).moved_to, std::nullopt);
  EXPECT_TRUE(read_file_bytes(file.string() + "-wal") == own);
  // Ten rows are in the file and one in the log, so 11 shows that the log was left in place and
  // replayed on opening.
  EXPECT_EQ(transactions_in(file), 11);

  // The eleventh row has reached the main file by now, so putting an empty log there loses nothing
  // and the count stays 11.
  write_file_bytes(file.string() + "-wal", "");
  EXPECT_EQ(set_aside_foreign_log(file).moved_to, std::nullopt);
  EXPECT_EQ(transactions_in(file), 11);
}

// Every entry of a folder: its kind and, for a plain file, its bytes.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) {
    // symlink_status does not follow links, and only plain files are read: reading a named pipe
    // would block until some process writes to it.
    const auto kind = fs::symlink_status(e.path()).type();
    out[e.path().filename().string()] = kind == fs::file_type::regular ? "file:" + read_file_bytes(e.path())
                                                                       : "kind " + std::to_string(int(kind));
  }
  return out;
}

// Runs the checks in start-up order: the log first, then the version, then the damage. A case ends
// early once its log is refused or moved, so `version` and `damage` are compared only for the
// others. The folder is compared with a snapshot taken after planting.
TEST(LiveStart, PlantedFilesAreJudgedWithoutChangingAByteOfThem) {
  ScopedClock at(LocalDateTime{make_date(2026, 3, 1), 8, 15, 2});
  struct Case {
    const char* label;
    std::function<void(const fs::path& file)> plant;
    const char* refused;         // the log check's refusal contains this; nullptr: none
    bool moved;                  // the log is set aside
    std::optional<int> version;  // as read through the log
    const char* damage;          // open_damage contains this; nullptr: none
  };
  // Writes the log from a copy and places it beside the untouched ledger, so the effects of the
  // statements exist only in the log.
  const auto own_log = [](const fs::path& file, const std::string& statements) {
    TempDir source;
    fs::copy_file(file, source / "pursly.db");
    write_file_bytes(file.string() + "-wal", log_of(source / "pursly.db", statements));
  };
  const Case cases[] = {
      {"a newer version in the ledger's own log",
       [&](const fs::path& file) {
         // The main file still says 11 and the log says 12. Reading 12 proves that the version is
         // taken with the log applied, and a newer version is not reported as damage.
         own_log(
             file,
             "UPDATE schema_version SET version = 12; INSERT INTO transactions (amount, type, category_id, "
             "date, created_at) SELECT 9, 'expense', MIN(id), '2026-02-12', '2026-02-12T10:00:00+00:00' "
             "FROM categories;");
       },
       nullptr, false, 12, nullptr},
      {"the ledger's own log beside an index that is a named pipe",
       [&](const fs::path& file) {
         own_log(
             file,
             "INSERT INTO transactions (amount, type, category_id, date, created_at) SELECT 9, 'expense', "
             "MIN(id), '2026-02-12', '2026-02-12T10:00:00+00:00' FROM categories;");
         ASSERT_EQ(::mkfifo((file.string() + "-shm").c_str(), 0600), 0);
       },
       "-shm is a named pipe, not a file of the database. Nothing was changed", false, std::nullopt, nullptr},
      {"a log that is a folder", [&](const fs::path& file) { fs::create_directory(file.string() + "-wal"); },
       "-wal is a folder, not a file of the database.", false, 11, nullptr},
      {"another database's log",
       [&](const fs::path& file) {
         TempDir elsewhere;
         write_file_bytes(file.string() + "-wal",
                          log_of(elsewhere / "other.db", "CREATE TABLE notes (body TEXT);"));
       },
       nullptr, true, 11, nullptr},
      {"a file cut in half",
       [&](const fs::path& file) {
         const std::string bytes = read_file_bytes(file);
         write_file_bytes(file, bytes.substr(0, bytes.size() / 2));
       },
       nullptr, false, std::nullopt, "the file is cut short: it holds "},
      {"a file that is no database",
       [&](const fs::path& file) { write_file_bytes(file, std::string(8192, 'x')); }, nullptr, false,
       std::nullopt, "file is not a database"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const auto file = dir / "pursly.db";
    make_ledger(file, 2000);
    c.plant(file);
    const auto before = snapshot(dir.path());

    const LiveLog log = set_aside_foreign_log(file);
    if (c.refused) {
      ASSERT_TRUE(log.refused);
      EXPECT_NE(log.refused->find(c.refused), std::string::npos) << *log.refused;
    } else {
      EXPECT_EQ(log.refused, std::nullopt);
    }
    EXPECT_EQ(log.moved_to.has_value(), c.moved);
    if (c.moved) {
      // The expected folder is the old one with a single entry renamed: the log's bytes must turn
      // up unaltered under the new name.
      auto expected = before;
      expected[log.moved_to->filename().string()] = expected["pursly.db-wal"];
      expected.erase("pursly.db-wal");
      EXPECT_EQ(snapshot(dir.path()), expected) << "only the foreign log moved";
      continue;
    }
    if (log.refused) {
      EXPECT_EQ(snapshot(dir.path()), before);
      continue;
    }
    EXPECT_EQ(Database::read_schema_version(file), c.version);
    const auto damage = open_damage(file);
    if (c.damage) {
      ASSERT_TRUE(damage);
      EXPECT_NE(damage->find(c.damage), std::string::npos) << *damage;
    } else {
      EXPECT_EQ(damage, std::nullopt);
    }
    // This holds for the ledger's own log too: reading the version and looking for damage may not
    // checkpoint it, remove it or leave an index behind.
    EXPECT_EQ(snapshot(dir.path()), before) << "nothing changed, nothing made beside the file";
  }
}

// A log that cannot be read may hold the ledger's last saves, so the check refuses to go on
// instead of setting it aside as it does with a foreign one.
TEST(LiveStart, AnUnreadableLogIsRefusedAndNothingMoved) {
  if (::geteuid() == 0) GTEST_SKIP() << "file permissions do not stop root from reading the log";
  TempDir dir;
  const auto file = dir / "pursly.db";
  make_ledger(file, 10);
  TempDir source;
  fs::copy_file(file, source / "pursly.db");
  write_file_bytes(file.string() + "-wal", log_of(source / "pursly.db", "DELETE FROM transactions;"));
  fs::permissions(file.string() + "-wal", fs::perms::none);
  const auto before = snapshot(dir.path());
  const LiveLog log = set_aside_foreign_log(file);
  fs::permissions(file.string() + "-wal", fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(log.refused);
  EXPECT_NE(log.refused->find("could not be read together with its log"), std::string::npos) << *log.refused;
  EXPECT_EQ(log.moved_to, std::nullopt);
  EXPECT_EQ(snapshot(dir.path()), before);
}

TEST(LiveStart, ALinkedLedgerResolvesToItsTarget) {
  TempDir dir;
  fs::create_directory(dir / "synced");
  make_ledger(dir / "synced" / "pursly.db", 1);
  fs::create_symlink(dir / "synced" / "pursly.db", dir / "pursly.db");
  EXPECT_EQ(resolve_ledger_path(dir / "pursly.db"), fs::canonical(dir / "synced" / "pursly.db"));
  EXPECT_EQ(resolve_ledger_path(dir / "synced" / "pursly.db"), dir / "synced" / "pursly.db");
  // A link to a file not made yet names where it will be.
  fs::create_symlink("later/pursly.db", dir / "new.db");
  // The relative target is taken from the link's own folder, not the working directory.
  // fs::canonical fails for a missing path, so the expected path is spelled out here.
  EXPECT_EQ(resolve_ledger_path(dir / "new.db"), dir / "later" / "pursly.db");
  EXPECT_EQ(Database::open(dir / "pursly.db")->path(), fs::canonical(dir / "synced" / "pursly.db"));
}

TEST(LiveDamage, QuickCheckFindsADamagedPageThatStillOpens) {
  TempDir dir;
  const auto file = dir / "pursly.db";
  make_ledger(file, 3000);
  // Moves every page into the main file and drops the log, so that the bytes damaged below are the
  // ones SQLite reads.
  sql(file, "PRAGMA journal_mode=DELETE");
  EXPECT_EQ(quick_check_problem(file), std::nullopt);
  std::string bytes = read_file_bytes(file);
  const std::size_t page = 4096;
  // Past 20 pages the middle lies well clear of page 1. The loop rounds the middle down to a page
  // start: with 25 pages, or 102400 bytes, half is 51200 and 51200 / 4096 * 4096 gives 49152, so
  // exactly one page is overwritten.
  ASSERT_GT(bytes.size(), 20 * page);
  // A page in the middle: the header and the schema survive, so the file opens.
  for (std::size_t i = 0; i < page; ++i) bytes[bytes.size() / 2 / page * page + i] = static_cast<char>(0x5a);
  write_file_bytes(file, bytes);
  // Opening does not notice the damaged page; it takes quick_check, which walks the whole file, to
  // find it.
  EXPECT_NO_THROW(Database::open(file));
  const auto problem = quick_check_problem(file);
  ASSERT_TRUE(problem);
  EXPECT_FALSE(problem->empty());
  // A missing file is a problem here, while live_version_problem takes it for a first start.
  EXPECT_NE(quick_check_problem(dir / "missing.db"), std::nullopt);
}

TEST(LiveReadOnly, AFileOpenedForReadingOnlyIsToldApart) {
  TempDir dir;
  make_ledger(dir / "pursly.db", 1);
  EXPECT_FALSE(opened_read_only(*Database::open(dir / "pursly.db")));
  // The engine's own read-only mode stands in for a write-protected file (the tests may run as
  // root, whom file permissions do not stop).
  const auto cwd = fs::current_path();
  // The URI below names the file relative to the working directory. That directory belongs to the
  // whole process, so it is put back before the result is checked and before the temporary folder
  // goes away.
  fs::current_path(dir.path());
  bool read_only = false;
  // Whatever opening throws is swallowed so that the working directory is restored; `read_only` is
  // then still false and the last check fails.
  try {
    read_only = opened_read_only(*Database::open("file:pursly.db?mode=ro"));
  } catch (...) {
  }
  fs::current_path(cwd);
  EXPECT_TRUE(read_only);
}

}  // namespace
}  // namespace pursly
