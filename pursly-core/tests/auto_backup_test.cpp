/*
 * Tests automatic backups in two layers: first the plain rules for when a copy is due, how many
 * are kept and what it is called, then real runs against a temporary database. A run makes the
 * copy in a work folder with SQLite's VACUUM, checks it, gives it the dated name, stores the dates
 * in the settings and removes older copies. Clocks are fixed so that file names are known in
 * advance. The fixture's 12 transactions are the row count that the copy checks refer to. Some
 * tests fork a process to leave a killed copy or a held lock behind.
 */
#include "io/auto_backup.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <vector>

#include "support/temp_db.hpp"
#include "util/clock.hpp"

namespace pursly {
namespace {

using test::TempDb;
using test::TempDir;
using test::write_file_bytes;

// Lets the case tables write a missing setting as nullptr; building a std::string from a null
// pointer is undefined.
std::optional<std::string> opt(const char* s) {
  return s ? std::optional<std::string>(s) : std::nullopt;
}

// The rule is a count of days between two dates: 1 for daily, 7 for weekly, 30 for monthly. From 1
// March, the 7th is 6 days on and not yet due weekly, while the 8th is. Monthly means 30 days and
// not a calendar month, so the copy falls due on 31 March.
TEST(AutoBackupSchedule, DueByFrequencyAndStoredDate) {
  struct Case {
    const char* frequency;
    const char* last;
    Date today;
    bool due;
  };
  const Case cases[] = {
      // Calendar dates only: a daily copy at 23:59 is due again after midnight.
      {"daily", "2026-03-01 23:59", make_date(2026, 3, 1), false},
      {"daily", "2026-03-01 23:59", make_date(2026, 3, 2), true},
      {"weekly", "2026-03-01 10:00", make_date(2026, 3, 7), false},
      {"weekly", "2026-03-01 10:00", make_date(2026, 3, 8), true},
      {"monthly", "2026-03-01 10:00", make_date(2026, 3, 30), false},
      {"monthly", "2026-03-01 10:00", make_date(2026, 3, 31), true},
      // Anything but daily and monthly is weekly, a missing frequency too.
      {"Weekly", "2026-03-01 10:00", make_date(2026, 3, 7), false},
      {"hourly", "2026-03-01 10:00", make_date(2026, 3, 8), true},
      {"Daily", "2026-03-01 10:00", make_date(2026, 3, 2), false},
      {nullptr, "2026-03-01 10:00", make_date(2026, 3, 8), true},
      // No readable date: due at every start.
      {"weekly", nullptr, make_date(2026, 3, 1), true},
      {"weekly", "never", make_date(2026, 3, 1), true},
      {"weekly", "", make_date(2026, 3, 1), true},
      {"daily", "01/03/2026 10:00", make_date(2026, 3, 1), true},
      // A date without a time is read as it stands; a future date waits for the interval.
      {"daily", "2026-03-01", make_date(2026, 3, 2), true},
      {"daily", "2026-03-05 10:00", make_date(2026, 3, 2), false},
      {"daily", "2026-03-05 10:00", make_date(2026, 3, 6), true},
  };
  for (const auto& c : cases) {
    // Streaming a null char pointer is not allowed, hence the replacement text.
    SCOPED_TRACE(::testing::Message() << (c.frequency ? c.frequency : "(none)") << " / "
                                      << (c.last ? c.last : "(none)") << " / " << format_date(c.today));
    EXPECT_EQ(auto_backup_due(opt(c.frequency), opt(c.last), c.today), c.due);
  }
}

// A retention is plain digits with an optional plus sign. Text that does not read that way, or a
// number too large to hold, falls back to 5, while 0 is a valid reading and stays 0. The switch is
// on for exactly "1", so "true" and "yes" leave it off.
TEST(AutoBackupSchedule, RetentionAndSwitchReadings) {
  const std::pair<const char*, std::size_t> retention[] = {
      {"+7", 7},
      {"12", 12},
      {"0", 0},
      {"abc", 5},
      {"", 5},
      {"-3", 5},
      {"2.5", 5},
      {" 7", 5},
      {"7 ", 5},
      {"++7", 5},
      {"99999999999999999999999", 5},
      {nullptr, 5},
  };
  for (const auto& [text, expected] : retention) {
    SCOPED_TRACE(text ? text : "(none)");
    EXPECT_EQ(auto_backup_retention(opt(text)), expected);
  }
  const std::pair<const char*, bool> enabled[] = {{"1", true},    {"0", false},  {"true", false},
                                                  {"yes", false}, {" 1", false}, {nullptr, false}};
  for (const auto& [text, expected] : enabled) {
    SCOPED_TRACE(text ? text : "(none)");
    EXPECT_EQ(auto_backup_enabled(opt(text)), expected);
  }
  EXPECT_EQ(auto_backup_folder(std::string(""), "/d"), std::filesystem::path("/d"));
  EXPECT_EQ(auto_backup_folder(std::nullopt, "/d"), std::filesystem::path("/d"));
  EXPECT_EQ(auto_backup_folder(std::string("/x/y"), "/d"), std::filesystem::path("/x/y"));
}

TEST(AutoBackupSchedule, CopyNames) {
  // Fields are padded to a fixed width, 8:15:02 becoming 081502, so sorting the names also sorts
  // the copies by time.
  EXPECT_EQ(auto_backup_file_name({make_date(2026, 3, 1), 8, 15, 2}), "pursly-auto-2026-03-01-081502.db");
  // Only the dated name the copies get: a file of the user's own is never counted or deleted.
  const std::pair<const char*, bool> names[] = {{"pursly-auto-2026-03-01-081502.db", true},
                                                {"pursly-auto-notes.db", false},
                                                {"pursly-auto-.db", false},
                                                {"pursly-auto-2026-03-01-08150.db", false},
                                                {"pursly-auto-2026-03-01-0815022.db", false},
                                                {"pursly-auto-2026-03-01_081502.db", false},
                                                {"pursly-auto-2026-03-0a-081502.db", false},
                                                {"pursly-auto-2026-03-01-081502.db-journal", false},
                                                {"pursly-auto-2026.db.bak", false},
                                                {"pursly.db", false},
                                                {"my-pursly-auto-1.db", false}};
  // The whole name has to match, with the right number of digits and nothing after the extension.
  // This decides which files retention may delete, so loosening it puts other files at risk.
  for (const auto& [name, expected] : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(is_auto_backup_name(name), expected);
  }
}

class AutoBackupRun : public TempDb {
 protected:
  // Twelve rows: the number passed to verify_backup_copy in the tests below. The one test that
  // adds a row expects 13.
  void SetUp() override {
    TempDb::SetUp();
    const Id food = category_id("Food and Dining");
    for (int i = 0; i < 12; ++i) add_transaction(5.0 + i, TransactionType::Expense, food, "2026-02-10");
  }
  // Lists everything in the folder, including work folders, journals and links, so comparing with
  // it also shows leftovers. A directory iterator has no defined order, hence the sort.
  std::vector<std::string> names(const std::filesystem::path& folder) const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder))
      out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  // Separate from the database's own folder, so a listing holds just what the test and the backup
  // put there.
  TempDir backups_;
};

// The two settings differ in form: auto_backup_last carries the minutes, last_backup_date the date
// alone. The folder is two levels deep and does not exist beforehand.
TEST_F(AutoBackupRun, WritesAVerifiedCopyAndTheDates) {
  ScopedClock at(LocalDateTime{make_date(2026, 3, 1), 8, 15, 2});
  const auto folder = backups_ / "nested" / "it's here";  // created, quote and all
  const auto path = run_auto_backup(*db_, folder);
  EXPECT_EQ(path, folder / "pursly-auto-2026-03-01-081502.db");
  EXPECT_EQ(verify_backup_copy(path, 12), std::nullopt);
  EXPECT_EQ(db_->get_setting("auto_backup_last"), "2026-03-01 08:15");
  EXPECT_EQ(db_->get_setting("last_backup_date"), "2026-03-01");
}

// The new copy counts towards the limit. With "5" and five older copies there are six, so the
// oldest goes; with "+2" one older and one new copy fit and nothing is removed. Even "0" leaves
// the copy just made.
TEST_F(AutoBackupRun, RetentionRemovesTheOldestCopiesOnly) {
  struct Case {
    const char* retention;
    std::vector<std::string> before;
    std::vector<std::string> after;  // besides the new copy (2026-03-01-120000)
  };
  const Case cases[] = {
      {"5",
       {"pursly-auto-2026-01-01-000000.db", "pursly-auto-2026-01-02-000000.db",
        "pursly-auto-2026-01-03-000000.db", "pursly-auto-2026-01-04-000000.db",
        "pursly-auto-2026-01-05-000000.db", "notes.txt"},
       {"notes.txt", "pursly-auto-2026-01-02-000000.db", "pursly-auto-2026-01-03-000000.db",
        "pursly-auto-2026-01-04-000000.db", "pursly-auto-2026-01-05-000000.db"}},
      // A file of the user's own under a name like the copies' is neither counted nor removed.
      {"+2",
       {"pursly-auto-2026-01-01-000000.db", "pursly-auto-notes.db", "pursly.db.bak"},
       {"pursly-auto-2026-01-01-000000.db", "pursly-auto-notes.db", "pursly.db.bak"}},
      // Whatever sorts after it, the copy just made and checked stays.
      {"1",
       {"pursly-auto-notes.db", "pursly-auto-2026-01-01-000000.db", "pursly-auto-2099-01-01-000000.db"},
       {"pursly-auto-notes.db"}},
      {"0", {"pursly-auto-2026-01-01-000000.db"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.retention);
    // A fresh folder per case, because the clock is the same in each and the new copy would
    // otherwise meet its own name.
    TempDir folder;
    // The contents are not a database: these older files are counted and removed by their names.
    for (const auto& n : c.before) write_file_bytes(folder / n, "x");
    db_->set_setting("auto_backup_retention", c.retention);
    ScopedClock at(LocalDateTime{make_date(2026, 3, 1), 12, 0, 0});
    run_auto_backup(*db_, folder.path());
    auto expected = c.after;
    expected.push_back("pursly-auto-2026-03-01-120000.db");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names(folder.path()), expected);
  }
}

TEST_F(AutoBackupRun, CopiesArePrivateAndNothingOfTheirMakingIsLeft) {
  ScopedClock at(LocalDateTime{make_date(2026, 3, 1), 12, 0, 0});
  // With this mask an ordinary new file would be readable by group and others, so mode 0600 has to
  // come from the backup itself. The mask belongs to the whole process and is put back right after
  // the run.
  const mode_t old_mask = ::umask(022);
  const auto path = run_auto_backup(*db_, backups_.path());
  ::umask(old_mask);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << std::oct << (st.st_mode & 0777);
  EXPECT_EQ(names(backups_.path()), std::vector<std::string>{"pursly-auto-2026-03-01-120000.db"})
      << "no work folder or journal stays behind";
}

// A name that is already taken must end the run with an error, even when the thing there is a
// symbolic link. The target keeps its contents, the link stays, no work folder is left, and the
// date setting stays unset so the copy is tried again.
TEST_F(AutoBackupRun, ALinkPlantedAtTheNextNameIsNotFollowed) {
  ScopedClock at(LocalDateTime{make_date(2026, 3, 1), 12, 0, 0});
  TempDir elsewhere;
  const auto target = elsewhere / "victim.txt";
  write_file_bytes(target, "keep me");
  const auto next = backups_ / "pursly-auto-2026-03-01-120000.db";
  // Placed at exactly the name the fixed clock will produce.
  std::filesystem::create_symlink(target, next);
  const auto dangling = elsewhere / "made-through-link.db";
  try {
    run_auto_backup(*db_, backups_.path());
    FAIL() << "the name is taken";
  } catch (const AutoBackupError& e) {
    EXPECT_EQ(std::string(e.what()), "Backup failed: pursly-auto-2026-03-01-120000.db already exists");
  }
  EXPECT_EQ(test::read_file_bytes(target), "keep me");
  EXPECT_TRUE(std::filesystem::is_symlink(next));
  EXPECT_EQ(names(backups_.path()), std::vector<std::string>{"pursly-auto-2026-03-01-120000.db"});
  EXPECT_EQ(db_->get_setting("auto_backup_last"), std::nullopt) << "no copy, still due";

  // A dangling link is not written through either, and a link is never counted or pruned.
  std::filesystem::remove(next);
  // A dangling link is the harder case: a check that follows links reports that nothing exists
  // there, and writing through it would create the target.
  std::filesystem::create_symlink(dangling, next);
  EXPECT_THROW(run_auto_backup(*db_, backups_.path()), AutoBackupError);
  EXPECT_FALSE(std::filesystem::exists(dangling));
  // A limit of 1 would remove the link if it were taken for an older copy.
  db_->set_setting("auto_backup_retention", "1");
  // One second later the name is free, so this run succeeds.
  ScopedClock later(LocalDateTime{make_date(2026, 3, 1), 12, 0, 1});
  run_auto_backup(*db_, backups_.path());
  EXPECT_TRUE(std::filesystem::is_symlink(next)) << "not a copy, so not removed";
}

// A copy killed half-way, in a process of its own, as a SIGKILL or a power cut leaves it.
void kill_a_copy_half_way(const std::filesystem::path& db_file, const std::filesystem::path& folder) {
  // The work happens in a child so that the signal ends that process and not the test run. No
  // destructors or handlers run in it, which leaves the files on disk exactly as they were at that
  // moment.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child opens its own connection, since an SQLite connection must not be used across a
    // fork.
    auto db = Database::open(db_file);
    // The trace callback fires as a statement starts. On the VACUUM it installs a progress handler
    // that SQLite calls about every 20 virtual machine steps, so the kill lands inside the copy
    // and not before or after it.
    sqlite3_trace_v2(
        db->handle(), SQLITE_TRACE_STMT,
        [](unsigned, void* context, void* statement, void*) -> int {
          const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
          if (sql && std::string_view(sql).starts_with("VACUUM"))
            sqlite3_progress_handler(
                static_cast<sqlite3*>(context), 20,
                [](void*) -> int {
                  ::kill(::getpid(), SIGKILL);
                  return 0;
                },
                nullptr);
          return 0;
        },
        db->handle());
    // Nothing may escape into the test framework's code in the child. Leaving by _exit also skips
    // the cleanup inherited from the parent, such as removing its temporary folders.
    try {
      run_auto_backup(*db, folder);
    } catch (...) {
    }
    ::_exit(3);  // not reached when the copy was killed
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child that finished the copy exits with 3 and is caught here. Assertions in a helper return
  // from the helper alone; the calling test goes on.
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the copy ran to its end";
}

// Covers two kinds of leftovers: a killed copy in its work folder, and a broken file with its
// journal under a proper copy name. Both must be gone after the next start, and neither may push a
// complete copy out of the retention.
TEST_F(AutoBackupRun, AKilledCopyLeavesNoCopyAndTheNextStartClearsItAway) {
  // Two complete copies, one half-made copy of an earlier version under its final name, and a
  // copy of this version killed half-way.
  ScopedClock old_one(LocalDateTime{make_date(2026, 2, 1), 8, 0, 0});
  run_auto_backup(*db_, backups_.path());
  // The clocks are stacked in one scope; each run takes its name from the one set last.
  ScopedClock old_two(LocalDateTime{make_date(2026, 2, 2), 8, 0, 0});
  run_auto_backup(*db_, backups_.path());
  // A well-formed name on a file that holds no more than the start of a database, so the name
  // alone cannot tell it from a complete copy.
  write_file_bytes(backups_ / "pursly-auto-2026-02-03-080000.db", "SQLite format 3");
  write_file_bytes(backups_ / "pursly-auto-2026-02-03-080000.db-journal", "half");
  ScopedClock at(LocalDateTime{make_date(2026, 3, 1), 12, 0, 0});
  kill_a_copy_half_way(db_path(), backups_.path());
  auto listed = names(backups_.path());
  EXPECT_EQ(std::count_if(listed.begin(), listed.end(),
                          [](const auto& n) { return n.starts_with(kAutoBackupWorkPrefix); }),
            1)
      << "the killed copy stays in its work folder";
  EXPECT_EQ(std::count(listed.begin(), listed.end(), "pursly-auto-2026-03-01-120000.db"), 0)
      << "never under the final name";

  // The next start: what was never finished goes; the complete copies stay and are counted.
  db_->set_setting("auto_backup_enabled", "1");
  // Exactly enough for the two complete copies and the new one. If the broken file counted as
  // well, there would be four and the copy of 1 February would be removed.
  db_->set_setting("auto_backup_retention", "3");
  ScopedClock next(LocalDateTime{make_date(2026, 3, 2), 9, 0, 0});
  const auto outcome = run_startup_auto_backup(*db_, backups_.path());
  // On failure the outcome's own error text is printed.
  ASSERT_TRUE(outcome.copy) << outcome.error.value_or("");
  EXPECT_EQ(names(backups_.path()),
            (std::vector<std::string>{"pursly-auto-2026-02-01-080000.db", "pursly-auto-2026-02-02-080000.db",
                                      "pursly-auto-2026-03-02-090000.db"}));
  for (const auto& n : names(backups_.path()))
    EXPECT_EQ(verify_backup_copy(backups_ / n, 12), std::nullopt) << n;
  EXPECT_EQ(newest_auto_backup(backups_.path()), backups_ / "pursly-auto-2026-03-02-090000.db");
}

// Cleaning up does not depend on a copy being due: backups are switched off here, yet the killed
// copy's folder goes. What protects a running copy is the lock on its work folder, not its name or
// age.
TEST_F(AutoBackupRun, AStartWithNoCopyDueStillClearsUnfinishedCopiesButNotARunningOne) {
  ScopedClock at(LocalDateTime{make_date(2026, 3, 1), 12, 0, 0});
  kill_a_copy_half_way(db_path(), backups_.path());
  // A work folder another process holds (its copy still running) is left alone.
  const auto running = backups_ / (std::string(kAutoBackupWorkPrefix) + "Run123");
  std::filesystem::create_directory(running);
  const int fd = ::open(running.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  // The lock belongs to the open file description, which a forked child shares. After the parent
  // closes its descriptor the child still holds the lock, so the cleanup sees a folder locked by
  // another process.
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    ::pause();  // holds the lock through the inherited descriptor
    ::_exit(0);
  }
  ::close(fd);
  // No copy and no error: being switched off is not a failure.
  const auto outcome = run_startup_auto_backup(*db_, backups_.path());  // off: no copy
  EXPECT_FALSE(outcome.copy);
  EXPECT_FALSE(outcome.error);
  EXPECT_EQ(names(backups_.path()), std::vector<std::string>{running.filename().string()});
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  // Once the holder is killed and waited for, the system has released its lock, so the same folder
  // now counts as unfinished and is removed.
  EXPECT_EQ(remove_unfinished_auto_backups(backups_.path()), 1u);
  EXPECT_TRUE(names(backups_.path()).empty());
}

// At start-up a failure comes back in the outcome's error text instead of as an exception. The
// file that occupied the name keeps its contents, and no work folder stays beside it.
TEST_F(AutoBackupRun, AFailedStartUpCopyIsReportedAndLeavesNothing) {
  db_->set_setting("auto_backup_enabled", "1");
  ScopedClock at(LocalDateTime{make_date(2026, 3, 1), 12, 0, 0});
  write_file_bytes(backups_ / "pursly-auto-2026-03-01-120000.db", "the user's own file");
  const auto outcome = run_startup_auto_backup(*db_, backups_.path());
  EXPECT_FALSE(outcome.copy);
  ASSERT_TRUE(outcome.error);
  EXPECT_TRUE(outcome.error->starts_with("Backup failed: ")) << *outcome.error;
  EXPECT_EQ(test::read_file_bytes(backups_ / "pursly-auto-2026-03-01-120000.db"), "the user's own file");
  EXPECT_EQ(names(backups_.path()), std::vector<std::string>{"pursly-auto-2026-03-01-120000.db"});
}

// The order of steps matters: the check comes before the older copies are removed and before the
// dates are stored. With a limit of 1, pruning first would have deleted both older files and left
// no copy at all.
TEST_F(AutoBackupRun, ACopyThatFailsItsCheckKeepsTheOlderOnes) {
  const std::vector<std::string> older = {"pursly-auto-2026-01-01-000000.db",
                                          "pursly-auto-2026-01-02-000000.db"};
  for (const auto& n : older) write_file_bytes(backups_ / n, "x");
  db_->set_setting("auto_backup_retention", "1");
  ScopedClock at(LocalDateTime{make_date(2026, 3, 1), 12, 0, 0});
  // Takes the place of the normal check; returning a text means the copy is bad, and that text
  // ends up in the error message.
  const auto bad = [](const std::filesystem::path&, std::int64_t) {
    return std::optional<std::string>("broken");
  };
  try {
    run_auto_backup(*db_, backups_.path(), bad);
    FAIL() << "a copy that fails its check is not a backup";
  } catch (const AutoBackupError& e) {
    EXPECT_STREQ(e.what(), "Backup failed: broken");
  }
  // The rejected copy is gone too, not left under its dated name.
  EXPECT_EQ(names(backups_.path()), older);
  // Still unset, so the next start finds a copy due again.
  EXPECT_EQ(db_->get_setting("auto_backup_last"), std::nullopt);
  EXPECT_EQ(db_->get_setting("last_backup_date"), std::nullopt);
}

TEST_F(AutoBackupRun, ARowSavedAsTheCopyStartsIsNoBrokenCopy) {
  // Another connection on the file (the window's, while the copy runs on a worker) saves a row
  // between the count and the copy.
  struct Writer {
    std::filesystem::path db;
    bool wrote = false;
  } writer{db_path()};
  // The callback runs when the VACUUM starts, after the run has counted 12 rows and before the
  // copy reads the data. That places the extra row in the gap on every run, without threads or
  // timing.
  sqlite3_trace_v2(
      db_->handle(), SQLITE_TRACE_STMT,
      [](unsigned, void* context, void* statement, void*) -> int {
        auto* w = static_cast<Writer*>(context);
        const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
        // Acts once, on the first VACUUM; the flag also lets the test confirm that the write
        // happened.
        if (w->wrote || !sql || !std::string_view(sql).starts_with("VACUUM")) return 0;
        w->wrote = true;
        // The temporary connection closes at the end of the statement, so its write is finished
        // before the copy goes on. MIN(id) picks a category that exists.
        Database::open(w->db)->execute_raw(
            "INSERT INTO transactions (amount, type, category_id, date, created_at) SELECT 1, 'expense', "
            "MIN(id), '2026-02-11', '2026-02-11T10:00:00+00:00' FROM categories");
        return 0;
      },
      &writer);
  ScopedClock at(LocalDateTime{make_date(2026, 3, 1), 12, 0, 0});
  std::filesystem::path path;
  EXPECT_NO_THROW(path = run_auto_backup(*db_, backups_.path()));
  // The callback holds a pointer to the local writer, while the connection belongs to the fixture
  // and outlives it, so the trace is removed before the test ends.
  sqlite3_trace_v2(db_->handle(), 0, nullptr, nullptr);
  ASSERT_TRUE(writer.wrote);
  // The copy holds the 12 rows and the new one. More rows than were counted must therefore not
  // make the run reject its copy.
  EXPECT_EQ(verify_backup_copy(path, 13), std::nullopt);
  EXPECT_EQ(db_->get_setting("auto_backup_last"), "2026-03-01 12:00");
}

// The two stages fail with different openings: a copy that cannot be made starts with "Backup
// failed: ", a folder that cannot be created with "Could not create backup directory: ".
TEST_F(AutoBackupRun, FailuresAndTheirTexts) {
  ScopedClock at(LocalDateTime{make_date(2026, 3, 1), 12, 0, 0});
  const auto first = run_auto_backup(*db_, backups_.path());
  // The same second again: the engine refuses to overwrite, the first copy stays.
  try {
    // The clock has not moved, so this run arrives at the same file name.
    run_auto_backup(*db_, backups_.path());
    FAIL();
  } catch (const AutoBackupError& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("Backup failed: ")) << e.what();
  }
  EXPECT_EQ(verify_backup_copy(first, 12), std::nullopt);

  write_file_bytes(backups_ / "plain-file", "x");
  try {
    // A directory cannot be created below a regular file.
    run_auto_backup(*db_, backups_ / "plain-file" / "below");
    FAIL();
  } catch (const AutoBackupError& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("Could not create backup directory: ")) << e.what();
  }
}

// The check returns a text for a bad copy and nothing for a good one. It must notice fewer rows
// than expected, a file that is no database, a truncated one and a missing one, and none of these
// may throw.
TEST_F(AutoBackupRun, CopyCheckFindsBadCopies) {
  ScopedClock at(LocalDateTime{make_date(2026, 3, 1), 12, 0, 0});
  const auto good = run_auto_backup(*db_, backups_.path());
  EXPECT_EQ(verify_backup_copy(good, 12), std::nullopt);
  EXPECT_NE(verify_backup_copy(good, 13), std::nullopt);
  write_file_bytes(backups_ / "garbage.db", std::string(4096, 'g'));
  EXPECT_NE(verify_backup_copy(backups_ / "garbage.db", 12), std::nullopt);
  const auto bytes = test::read_file_bytes(good);
  // Half the file keeps a valid beginning but lacks pages, so looking at the header would not be
  // enough.
  write_file_bytes(backups_ / "cut.db", bytes.substr(0, bytes.size() / 2));
  EXPECT_NE(verify_backup_copy(backups_ / "cut.db", 12), std::nullopt);
  EXPECT_NE(verify_backup_copy(backups_ / "missing.db", 12), std::nullopt);
}

TEST_F(AutoBackupRun, StartupCheck) {
  ScopedClock at(LocalDateTime{make_date(2026, 3, 2), 0, 1, 0});
  EXPECT_EQ(check_and_run_auto_backup(*db_, backups_.path()), std::nullopt) << "off by default";
  db_->set_setting("auto_backup_enabled", "1");
  db_->set_setting("auto_backup_frequency", "daily");
  // One minute earlier but on the same day, so not due; 23:59 the day before is two minutes
  // earlier and due, because dates are compared and not hours.
  db_->set_setting("auto_backup_last", "2026-03-02 00:00");
  EXPECT_EQ(check_and_run_auto_backup(*db_, backups_.path()), std::nullopt) << "not due";
  db_->set_setting("auto_backup_last", "2026-03-01 23:59");
  const auto made = check_and_run_auto_backup(*db_, backups_.path());
  ASSERT_TRUE(made);
  EXPECT_EQ(made->parent_path(), backups_.path());
  EXPECT_EQ(db_->get_setting("auto_backup_last"), "2026-03-02 00:01");
  // A stored folder wins over the default one.
  const auto other = backups_ / "other";
  db_->set_setting("auto_backup_dir", other.string());
  // The copy above stored today's date, which would make the next one not due; an unreadable date
  // makes it due at once.
  db_->set_setting("auto_backup_last", "never");
  ScopedClock later(LocalDateTime{make_date(2026, 3, 2), 0, 2, 0});
  const auto second = check_and_run_auto_backup(*db_, backups_.path());
  ASSERT_TRUE(second);
  EXPECT_EQ(second->parent_path(), other);
}

}  // namespace
}  // namespace pursly
