// The ledger's files on disk: private whatever the umask, a linked ledger restored through its
// link, a read-only folder read as it stands, and what a restore says of archives it refuses.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "io/auto_backup.hpp"
#include "io/backup.hpp"
#include "io/export_pdf.hpp"
#include "io/file_io.hpp"
#include "store/live_file.hpp"
#include "support/temp_db.hpp"
#include "util/clock.hpp"

// The report's font sets stay for the process; fontconfig links them by offsets, which
// LeakSanitizer cannot follow.
extern "C" const char* __lsan_default_suppressions() {
  // LeakSanitizer finds this function by its unmangled name, hence the extern "C". A leak is
  // dropped when its allocation stack passes through the named library; every other leak still
  // fails the run.
  return "leak:libfontconfig.so\n";
}

namespace pursly {
namespace {

namespace fs = std::filesystem;
using test::read_file_bytes;
using test::TempDir;
using test::write_file_bytes;

unsigned mode_of(const fs::path& p) {
  // lstat does not follow links, so a symlink reports its own mode. The struct starts zeroed: if
  // the call fails, the expectation is recorded and the caller gets mode 0.
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777;
}

// Runs `body` with the process umask set to `mask`, restoring it after.
template <class F>
void under_umask(mode_t mask, F&& body) {
  // The umask can only be read by setting it, so the old value comes from the call that installs
  // the new one. It belongs to the whole process, not to this thread.
  const mode_t old = ::umask(mask);
  body();
  ::umask(old);
}

TEST(PrivateFiles, EveryFileOfTheProgramIsTheUsersAloneWhateverTheUmask) {
  // Under 022 a file created with 0666 ends as 0644, under 000 it stays 0666. Neither mask yields
  // 0600 by itself, so the modes expected below must come from the code that makes the files.
  for (const mode_t mask : {mode_t{022}, mode_t{000}}) {
    SCOPED_TRACE(mask);
    under_umask(mask, [&] {
      ScopedClock at(LocalDateTime{make_date(2026, 3, 1), 8, 15, 2});
      TempDir dir;
      const fs::path data = dir / "share" / "pursly";
      const fs::path ledger = data / "pursly.db";
      auto db = Database::open(ledger);
      // With automatic checkpoints off, the setting written next stays in the -wal file. The
      // connection also stays open, since closing the last one would normally remove the -wal and
      // -shm files whose modes are checked below.
      db->execute_raw("PRAGMA wal_autocheckpoint=0");
      db->set_setting("theme", "dark");
      EXPECT_EQ(mode_of(dir / "share"), 0700u) << "a missing parent is made private too";
      EXPECT_EQ(mode_of(data), 0700u);
      for (const char* companion : {"", "-wal", "-shm"})
        EXPECT_EQ(mode_of(ledger.string() + companion), 0600u) << companion;

      const fs::path backups = data / "backups";
      const fs::path copy = run_auto_backup(*db, backups);
      EXPECT_EQ(mode_of(backups), 0700u);
      EXPECT_EQ(mode_of(copy), 0600u);

      // This folder is made by the test with the mask's own mode, 0755 or 0777, so the files
      // written into it cannot owe their privacy to a private parent.
      const fs::path exports = dir / "exports";
      fs::create_directory(exports);
      create_backup(*db, exports / "b.pursly");
      EXPECT_EQ(mode_of(exports / "b.pursly"), 0600u);
      // Replacing an existing file of another mode gives the private one.
      write_file_bytes(exports / "t.csv", "old");
      // Setting permissions explicitly ignores the umask, so the old file really is 0777. A writer
      // that kept the mode of the file it replaces would fail the check after the commit.
      fs::permissions(exports / "t.csv", fs::perms::all);
      {
        // The inner block ends the writer's life before the mode is read, so the check sees the
        // finished file.
        AtomicFileWriter writer(exports / "t.csv");
        writer.stream() << "date,amount\n";
        writer.commit();
      }
      EXPECT_EQ(mode_of(exports / "t.csv"), 0600u);
      generate_monthly_report(*db, 2026, 3, "USD", exports / "r.pdf");
      EXPECT_EQ(mode_of(exports / "r.pdf"), 0600u);

      // The restore comes last because it replaces the ledger that the earlier steps read through
      // the same connection.
      const RestoreResult restored = restore_backup(exports / "b.pursly", *db);
      EXPECT_EQ(mode_of(ledger), 0600u);
      EXPECT_EQ(mode_of(restored.safety_copy), 0600u);
    });
  }
}

TEST(PrivateFiles, LooserFilesOfTheProgramAreTightenedAtStartAndOthersLeftAlone) {
  TempDir dir;
  const fs::path data = dir / "pursly";
  const fs::path ledger = data / "pursly.db";
  const fs::path backups = data / "backups";
  { Database::open(ledger); }
  fs::create_directories(backups);
  const std::vector<fs::path> own = {data,
                                     ledger,
                                     ledger.string() + "-wal",
                                     ledger.string() + "-shm",
                                     data / "pursly.lock",
                                     data / "pursly-before-restore-2026-03-01-Ab3xY9.db",
                                     ledger.string() + "-wal.set-aside-20260301-081502",
                                     backups,
                                     backups / "pursly-auto-2026-03-01-081502.db"};
  for (const auto& p : own) {
    // Paths that the short opening above did not leave behind are filled with a single byte. That
    // is enough because the tightening has to work without valid database content in them.
    if (!fs::exists(p)) write_file_bytes(p, "x");
    fs::permissions(p, fs::perms::all);
  }
  // This file shares a folder and a starting mode with the automatic backup in the list, so only
  // its name sets it apart.
  const fs::path user_file = backups / "notes.txt";
  write_file_bytes(user_file, "mine");
  fs::permissions(user_file, fs::perms::all);

  // Bits are cleared rather than a fixed mode set: plain files that start at 0777 end at 0700, not
  // at the 0600 that newly made files get in the test above.
  const auto tightened = tighten_private_files(data, ledger, backups);
  EXPECT_EQ(tightened.size(), own.size());
  for (const auto& p : own) EXPECT_EQ(mode_of(p), 0700u) << p;  // 0777 less the group's and others' bits
  EXPECT_EQ(mode_of(user_file), 0777u) << "a file the program did not make keeps its mode";
  EXPECT_TRUE(tighten_private_files(data, ledger, backups).empty()) << "nothing looser is left";
}

// Restore over a ledger that is a link into another folder: the link stays and its target holds
// the restored data; everything the swap makes lies beside the target.
TEST(LinkedLedger, ARestoreThroughALinkUpdatesTheTargetAndKeepsTheLink) {
  ScopedClock at(LocalDateTime{make_date(2026, 3, 1), 8, 15, 2});
  TempDir dir;
  const fs::path data = dir / "pursly";
  const fs::path synced = dir / "synced";
  fs::create_directories(data);
  fs::create_directories(synced);
  const fs::path link = data / "pursly.db";
  const fs::path target = synced / "pursly.db";
  // The two ledgers differ in row count, 3 here and 7 in the archive, so the final count tells
  // which data the link leads to.
  test::add_expense_rows(target, 3, "2026-02-10");
  fs::create_symlink(target, link);

  TempDir other;
  test::add_expense_rows(other / "pursly.db", 7, "2026-02-11");
  // The temporary database lives until the end of the full expression, so the ledger is open
  // during the whole backup and closed right after it.
  create_backup(*Database::open(other / "pursly.db"), other / "seven.pursly");

  auto live = Database::open(link);
  const RestoreResult result = restore_backup(other / "seven.pursly", *live);
  // symlink_status looks at the link itself. Had the swap renamed a file over the link's path, a
  // regular file would be found here.
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link))) << "the link is still a link";
  EXPECT_EQ(fs::read_symlink(link), target);
  // The temporary folder may itself be reached through a link, so the expected parent is resolved
  // before the comparison.
  EXPECT_EQ(result.safety_copy.parent_path(), fs::canonical(synced));
  auto reopened = Database::open(link);
  auto st = reopened->prepare("SELECT COUNT(*) FROM transactions");
  st.step();
  EXPECT_EQ(st.get_int64(0), 7);
  std::vector<std::string> in_data;
  for (const auto& e : fs::directory_iterator(data)) in_data.push_back(e.path().filename().string());
  // The listing is taken while the ledger is open, so -wal or -shm files placed beside the link
  // would show up too.
  EXPECT_EQ(in_data, std::vector<std::string>{"pursly.db"}) << "nothing of the swap lies beside the link";
}

TEST(ReadOnlyLedger, AReadOnlyOpeningReadsTheLedgerAndMakesNothingBesideIt) {
  TempDir dir;
  const fs::path ledger = dir / "pursly.db";
  test::add_expense_rows(ledger, 4, "2026-02-10");
  const std::string before = read_file_bytes(ledger);
  {
    auto db = Database::open_read_only(ledger);
    EXPECT_TRUE(opened_read_only(*db));
    EXPECT_EQ(db->list_all_transactions().size(), 4u);
    EXPECT_THROW(db->set_setting("theme", "dark"), DatabaseError);
    // Checked while the connection is still open, because companion files could be gone again once
    // it closes.
    EXPECT_FALSE(fs::exists(ledger.string() + "-wal"));
    EXPECT_FALSE(fs::exists(ledger.string() + "-shm"));
  }
  // Comparing inside EXPECT_TRUE keeps a failure from printing the bytes of a whole database.
  EXPECT_TRUE(read_file_bytes(ledger) == before);
  // An older ledger needs an upgrade, which a read-only file cannot take: said in so many words.
  { Database::open(dir / "old.db")->set_schema_version(kSchemaVersion - 1); }
  const std::string old_before = read_file_bytes(dir / "old.db");
  try {
    Database::open_read_only(dir / "old.db");
    ADD_FAILURE() << "opened";
  } catch (const DatabaseError& e) {
    EXPECT_EQ(std::string(e.what()),
              "the file is read-only, and this version of Pursly must upgrade it before use: make the file "
              "and its folder writable, then start Pursly again");
  }
  EXPECT_TRUE(read_file_bytes(dir / "old.db") == old_before);
  // Only old.db itself is removed, so any companion file left by the refused opening would still
  // appear in the listing below.
  fs::remove(dir / "old.db");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"pursly.db"});
}

TEST(ReadOnlyLedger, AFolderThatCannotBeWrittenOpensTheLedgerReadOnly) {
  if (::geteuid() == 0)
    GTEST_SKIP() << "folder permissions do not stop root; the opening itself is tested above";
  TempDir dir;
  const fs::path folder = dir / "ro";
  const fs::path ledger = folder / "pursly.db";
  test::add_expense_rows(ledger, 4, "2026-02-10");
  // The ledger becomes 0444 and its folder 0555. The folder keeps its execute bits, without which
  // the file could not be reached at all.
  fs::permissions(ledger, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  EXPECT_TRUE(Database::in_read_only_folder(ledger));
  // The outcome is kept in locals and exceptions are caught, so the permissions are put back
  // before anything is judged. Files in a folder without write permission cannot be deleted, which
  // would hinder the cleanup of the temporary folder.
  bool read_only = false;
  std::size_t rows = 0;
  try {
    auto db = Database::open(ledger);
    read_only = opened_read_only(*db);
    rows = db->list_all_transactions().size();
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
  }
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
  fs::permissions(ledger, fs::perms::owner_write, fs::perm_options::add);
  EXPECT_TRUE(read_only);
  EXPECT_EQ(rows, 4u);
}

// What a restore says of archives it refuses: the program's own words, each prefix once.
TEST(RestoreMessages, RefusedArchivesSayWhatIsWrong) {
  TempDir dir;
  test::add_expense_rows(dir / "pursly.db", 2, "2026-02-10");
  const fs::path good = dir / "good.pursly";
  create_backup(*Database::open(dir / "pursly.db"), good);
  std::string meta_text;
  {
    int err = 0;
    zip_t* za = zip_open(good.c_str(), ZIP_RDONLY, &err);
    ASSERT_NE(za, nullptr);
    zip_stat_t st;
    zip_stat(za, "meta.json", 0, &st);
    meta_text.resize(st.size);
    zip_file_t* f = zip_fopen(za, "meta.json", 0);
    zip_fread(f, meta_text.data(), st.size);
    zip_fclose(f);
    // Discarding closes the archive without writing to it, which suits a handle that was only
    // read.
    zip_discard(za);
  }
  const auto make = [&](const fs::path& p, const std::vector<std::pair<std::string, std::string>>& members) {
    int err = 0;
    // Truncating lets each case reuse the same path without members left over from the case
    // before.
    zip_t* za = zip_open(p.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(za, nullptr);
    for (const auto& [name, data] : members) {
      // libzip reads the buffer only at zip_close and, given the final argument 1, releases it
      // with free. It therefore needs its own malloc copy; the extra byte keeps the request above
      // zero for an empty member.
      auto* copy = static_cast<char*>(std::malloc(data.size() + 1));
      std::memcpy(copy, data.data(), data.size());
      zip_file_add(za, name.c_str(), zip_source_buffer(za, copy, data.size(), 1), ZIP_FL_ENC_UTF_8);
    }
    ASSERT_EQ(zip_close(za), 0);
  };
  const std::string db_bytes = read_file_bytes(dir / "pursly.db");
  // A UTF-16 database of the same tables.
  const fs::path utf16 = dir / "utf16.db";
  {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(utf16.c_str(), &raw), SQLITE_OK);
    sqlite3_exec(raw, "PRAGMA encoding = 'UTF-16le'; CREATE TABLE schema_version (version INTEGER NOT NULL);",
                 nullptr, nullptr, nullptr);
    sqlite3_close(raw);
  }
  struct Case {
    const char* label;
    std::vector<std::pair<std::string, std::string>> members;
    const char* error;
  };
  // Each case spoils one member and pairs it with a good one, so the message can be traced to a
  // single cause. In "{1: 2}" the key begins with a digit at column 2, the position the first
  // message reports.
  const std::vector<Case> cases = {
      {"a damaged meta.json",
       {{"meta.json", "{1: 2}"}, {"pursly.db", db_bytes}},
       "Invalid backup: meta.json is damaged: key must be a string at line 1 column 2"},
      {"a UTF-16 database",
       {{"meta.json", meta_text}, {"pursly.db", read_file_bytes(utf16)}},
       "Invalid backup: pursly.db stores its text as UTF-16; Pursly writes only UTF-8 databases"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path archive = dir / "bad.pursly";
    make(archive, c.members);
    try {
      preview_backup(archive);
      ADD_FAILURE() << "accepted";
    } catch (const BackupError& e) {
      // The whole text is compared, so a prefix added twice on the way up would fail here.
      EXPECT_EQ(std::string(e.what()), c.error);
      EXPECT_EQ(e.kind(), BackupError::Kind::Invalid);
    }
  }
}

}  // namespace
}  // namespace pursly
