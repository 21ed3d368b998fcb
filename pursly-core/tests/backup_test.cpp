// Backup archives: what create_backup writes, what the readers accept, and restores that either
// replace the live database completely or leave it exactly as it was.
#include "io/backup.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <functional>
#include <future>
#include <set>

#include "io/file_io.hpp"
#include "io/import_csv.hpp"
#include "store/schema_check.hpp"
#include "support/temp_db.hpp"
#include "util/clock.hpp"

// POSIX leaves the declaration of this variable to the program. run_capture hands it to
// posix_spawnp, so the child sees the same environment as the test process.
extern char** environ;

namespace pursly {
namespace {

namespace fs = std::filesystem;
using test::read_file_bytes;
using test::TempDb;
using test::TempDir;
using test::write_file_bytes;

// Runs a program without a shell and gives its standard output.
std::string run_capture(std::vector<std::string> argv) {
  // A failed pipe gives an empty string, the same as a program that printed nothing. Callers
  // compare the text with what they expect, so both show up as a failed expectation.
  int fds[2];
  if (pipe(fds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // In the child the write end of the pipe becomes descriptor 1, its standard output. The read end
  // is closed there, since only the parent reads.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  // The pointers lead into the strings of argv, which is taken by value so that data() is
  // writable. argv must not change between here and the spawn, and the list must end with a null
  // pointer.
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent has to drop its own write end before the loop below: read gives 0 only when no
  // write end is open any more, so with this one open the loop would wait for ever after the child
  // has ended.
  close(fds[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  // Without a spawned child there is nothing to wait for. The child's exit status is dropped, so a
  // caller can judge a run by its output alone.
  if (rc == 0) waitpid(pid, nullptr, 0);
  return out;
}

// One archive member as list_members reads it: the name as stored, the unpacked content, and the
// compression method as libzip numbers it, to compare with ZIP_CM_DEFLATE.
struct Member {
  std::string name;
  std::string data;
  zip_int32_t method = 0;
};

// The members of an archive in central-directory order, read with libzip.
std::vector<Member> list_members(const fs::path& archive) {
  int err = 0;
  // A file that libzip cannot open gives an empty list, not a test failure of its own; tests
  // notice it by the member count or by an empty result of member().
  zip_t* za = zip_open(archive.c_str(), ZIP_RDONLY, &err);
  if (!za) return {};
  std::vector<Member> out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st);
    // The buffer gets the stated uncompressed size first, and zip_fread then fills it in place. A
    // database is binary and holds NUL bytes, so the length of the string counts, not a
    // terminator.
    Member m{st.name, std::string(st.size, '\0'), static_cast<zip_int32_t>(st.comp_method)};
    zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
    zip_fread(f, m.data.data(), st.size);
    zip_fclose(f);
    out.push_back(std::move(m));
  }
  // Nothing was changed, so the handle is dropped without the write that zip_close is there for.
  zip_discard(za);
  return out;
}

// Writes an archive holding exactly these members, in order.
void make_zip(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& members) {
  int err = 0;
  // ZIP_TRUNCATE empties a file that is already there, so loops can write one archive after
  // another to the same path. The ASSERT macros need a function returning void, and a failure
  // leaves this function only, not the calling test.
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(za, nullptr);
  for (const auto& [name, data] : members) {
    // The last argument 0 means that libzip neither copies nor frees the buffer. It reads the
    // bytes in zip_close below, so the loop must bind references into `members`; a copy local to
    // the loop body would be gone by then.
    zip_source_t* src = zip_source_buffer(za, data.data(), data.size(), 0);
    ASSERT_GE(zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_RAW), 0) << name;
  }
  ASSERT_EQ(zip_close(za), 0);
}

// Names of everything directly in the folder, subfolders and side files included. As a set it does
// not depend on the order in which the directory is read, so tests can compare a whole folder and
// notice any leftover.
std::set<std::string> folder_names(const fs::path& folder) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
  return out;
}

// The pinned time of a ScopedClock. It must agree with the texts written out in the tests: the
// description then carries "2026-03-01 14:05:09", which meta_text spells out as well.
const LocalDateTime kNow{make_date(2026, 3, 1), 14, 5, 9};

// A copy of a database file's bytes with `sql` run on it by a plain connection.
std::string altered(const std::string& db_bytes, const std::string& sql) {
  // Works in a folder of its own that goes away on return, so the caller's bytes and files stay as
  // they are. Each call opens a new connection; a change to the stored schema text therefore takes
  // effect for the SQL of the next call, which reads the schema afresh.
  TempDir dir;
  write_file_bytes(dir / "x.db", db_bytes);
  sqlite3* raw = nullptr;
  EXPECT_EQ(sqlite3_open((dir / "x.db").c_str(), &raw), SQLITE_OK);
  char* err = nullptr;
  // A statement that fails is reported together with its SQL, but the function still returns the
  // file's bytes. The bytes are read after sqlite3_close, when the connection has finished with
  // the file.
  EXPECT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "") << sql;
  sqlite3_free(err);
  sqlite3_close(raw);
  return read_file_bytes(dir / "x.db");
}

// The checksum that ZIP headers carry, one bit at a time. 0u - (c & 1u) is all ones when the low
// bit is set and zero otherwise, so the constant is mixed in just for set bits. Empty data gives
// ~0xFFFFFFFF, which is 0.
std::uint32_t crc32_of(std::string_view data) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : data) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

// Input for raw_zip. `data` is what the archive really holds, and the checksum and compressed size
// come from it; `stated` goes into the headers independently, so the two can contradict each
// other.
struct RawMember {
  std::string name;
  std::string data;
  std::uint64_t stated;  // the uncompressed size written in the headers
};

// A stored (uncompressed) archive written byte by byte, so that a member can state any size;
// sizes from 4 GiB on go into ZIP64 fields as the format has them.
std::string raw_zip(const std::vector<RawMember>& members) {
  // Low byte first, as ZIP fields are: 0x5a21 becomes 21 5a. Bits above the sixteenth are cut off
  // by the masks.
  auto u16 = [](std::string& s, std::uint64_t v) {
    s.push_back(static_cast<char>(v & 0xff));
    s.push_back(static_cast<char>((v >> 8) & 0xff));
  };
  // The low half goes first, built from two u16 calls: 4096, which is 0x1000, becomes 00 10 00 00.
  auto u32 = [&](std::string& s, std::uint64_t v) {
    u16(s, v & 0xffff);
    u16(s, (v >> 16) & 0xffff);
  };
  std::string out, central;
  for (const auto& m : members) {
    // The largest 32-bit value is itself the mark for "see the ZIP64 field", so a size of exactly
    // 0xFFFFFFFF has to move there too, hence >= and not >.
    const bool zip64 = m.stated >= 0xFFFFFFFFu;
    std::string extra;
    if (zip64) {
      // The ZIP64 field: its id 1, its length of 16 bytes, then the uncompressed and the
      // compressed size with eight bytes each, low word first. A stated 5 GiB is 0x140000000,
      // written as low word 0x40000000 and high word 1.
      u16(extra, 1);
      u16(extra, 16);
      u32(extra, m.stated & 0xFFFFFFFFu);
      u32(extra, m.stated >> 32);
      u32(extra, m.data.size());
      u32(extra, 0);
    }
    // Where the local header is about to start. It must be taken before that header is written:
    // the central record refers to it, and by the time that record is made `out` has already grown
    // by the header and the data.
    const std::uint64_t offset = out.size();
    // Writes the local header or the central directory record of one member. Both share the middle
    // fields and end with name and extra field; the central one has one more version field in
    // front and the block with the offset behind the lengths.
    auto header = [&](std::string& s, bool in_central) {
      u32(s, in_central ? 0x02014b50 : 0x04034b50);
      if (in_central) u16(s, 45);
      u16(s, 45);
      u16(s, 0);  // flags
      u16(s, 0);  // stored
      u16(s, 0);
      u16(s, 0x5a21);
      u32(s, crc32_of(m.data));
      // The compressed size comes before the uncompressed one. Members are stored as they are, so
      // the first is the true length and the second is whatever the caller stated. With a ZIP64
      // field both hold the marker and the real values are in `extra`.
      u32(s, zip64 ? 0xFFFFFFFFu : m.data.size());
      u32(s, zip64 ? 0xFFFFFFFFu : m.stated);
      u16(s, m.name.size());
      u16(s, extra.size());
      if (in_central) {
        u16(s, 0);  // comment
        u16(s, 0);  // disk
        u16(s, 0);  // internal attributes
        u32(s, 0);  // external attributes
        u32(s, offset);
      }
      s += m.name;
      s += extra;
    };
    // Local header and data go straight to the output, while the central records gather in a
    // string of their own, because the directory has to follow the last member in one piece.
    header(out, false);
    out += m.data;
    header(central, true);
  }
  // The end record below needs the position and the length of the directory, so the position is
  // noted before the directory is appended.
  const std::uint64_t central_at = out.size();
  out += central;
  u32(out, 0x06054b50);
  u16(out, 0);
  u16(out, 0);
  // The member count appears twice: once for this disk and once for the whole archive. They are
  // equal since the archive is in one piece.
  u16(out, members.size());
  u16(out, members.size());
  u32(out, central.size());
  u32(out, central_at);
  u16(out, 0);
  return out;
}

// Keeps the live database in the folder of TempDb (dir_) and the archives in a second folder. A
// test can therefore list each folder by itself and see what a backup or a restore left behind in
// it.
class BackupTest : public TempDb {
 protected:
  void SetUp() override {
    // The base class has to run first, since db_ is used right after it.
    TempDb::SetUp();
    // Keep what is written in the write-ahead log, as a busy live database would.
    db_->execute_raw("PRAGMA wal_autocheckpoint=0;");
    archives_ = std::make_unique<TempDir>();
  }

  // The amounts count up from 10.0, so the default gives 10, 11 and 12. A later call starts at
  // 10.0 again and adds to the rows that are there; it does not replace them.
  void populate(int n = 3) {
    for (int i = 0; i < n; ++i)
      add_transaction(10.0 + i, TransactionType::Expense, category_id("Groceries"),
                      "2026-02-1" + std::to_string(i));
  }

  fs::path archive(const std::string& name = "pursly-backup-2026-03-01.pursly") const {
    return *archives_ / name;
  }

  // A good archive of the current database.
  fs::path make_backup(const std::string& name = "pursly-backup-2026-03-01.pursly") {
    // The clock stays pinned until this function returns, so the export date in the description is
    // the same in every run. A test that needs the pinned time later, as for the name of a safety
    // copy, sets up its own ScopedClock.
    ScopedClock clock(kNow);
    auto path = archive(name);
    create_backup(*db_, path);
    return path;
  }

  // Looks for the exact name. A missing member and an empty one both give an empty string, so a
  // test that must tell them apart has to use list_members.
  std::string member(const fs::path& zip, const std::string& name) {
    for (auto& m : list_members(zip))
      if (m.name == name) return m.data;
    return {};
  }

  std::unique_ptr<TempDir> archives_;
};

// The description exactly as create_backup writes it, with key order, indentation and no final
// newline, because one test compares it byte for byte. The counts fit a database after populate()
// with its 20 starting categories; `schema` lets an older archive describe itself consistently.
std::string meta_text(int schema = 11, const std::string& extra = "") {
  return "{\n  \"app_version\": \"0.1.0\",\n  \"schema_version\": " + std::to_string(schema) +
         ",\n  \"export_date\": \"2026-03-01 14:05:09\",\n  \"transaction_count\": 3,\n  \"category_count\": "
         "20" +
         extra + "\n}";
}

// Looks at one archive from several sides: with the unzip program, with libzip, as an opened
// database and through read_backup_meta. A writer and a reader that shared the same mistake would
// still disagree with the two outside tools.
TEST_F(BackupTest, ArchiveHoldsExactlyTheCopyAndItsDescription) {
  populate();
  ScopedClock clock(kNow);
  auto path = archive();
  BackupMeta meta = create_backup(*db_, path);
  EXPECT_EQ(meta, (BackupMeta{"0.1.0", 11, "2026-03-01 14:05:09", 3, 20}));

  // unzip sees the two members and nothing else.
  std::string listing = run_capture({"unzip", "-Z1", path.string()});
  // With -Z1 unzip prints one name per line in directory order, so this fixes the order of the
  // members as well. If unzip cannot be started the listing is empty and the test fails.
  EXPECT_EQ(listing, "pursly.db\nmeta.json\n");
  std::string long_listing = run_capture({"unzip", "-l", path.string()});
  EXPECT_NE(long_listing.find("2 files"), std::string::npos) << long_listing;

  auto members = list_members(path);
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0].name, "pursly.db");
  EXPECT_EQ(members[1].name, "meta.json");
  EXPECT_EQ(members[0].method, ZIP_CM_DEFLATE);
  EXPECT_EQ(members[1].method, ZIP_CM_DEFLATE);
  EXPECT_EQ(members[1].data, meta_text());
  // The header text ends in a NUL byte, so the expected string needs its length of 16 spelled out;
  // built from the literal alone it would stop after 15 characters.
  EXPECT_EQ(members[0].data.substr(0, 16), std::string("SQLite format 3\0", 16));

  // The copy holds every row, also those still in the write-ahead log.
  TempDir check;
  // The member is written out alone, without a log beside it, so rows found here must be in the
  // copy itself. With automatic checkpoints off, the rows from populate() are still in the live
  // log when the copy is made.
  write_file_bytes(check / "copy.db", members[0].data);
  auto copy = Database::open(check / "copy.db");
  EXPECT_EQ(copy->list_all_transactions(), db_->list_all_transactions());

  EXPECT_EQ(read_backup_meta(path), meta);
  // No temporary copy is left behind.
  EXPECT_EQ(folder_names(archives_->path()), std::set<std::string>{path.filename().string()});
}

TEST_F(BackupTest, StaleTemporaryFilesAndAnOldArchiveDoNotStandInTheWay) {
  populate();
  auto path = archive();
  // The destination exists and is not an archive. create_backup has to replace it whole and must
  // not try to read it or add members to it.
  write_file_bytes(path, "an older archive");
  // The name a fixed temporary scheme would pick, left over from an earlier failure.
  auto stale = *archives_ / "pursly-backup-2026-03-01.tmp.db";
  write_file_bytes(stale, "left over");
  make_backup();
  EXPECT_EQ(read_backup_meta(path).transaction_count, 3);
  // The foreign file is neither used as work space nor cleared away: its content and its name must
  // both survive.
  EXPECT_EQ(read_file_bytes(stale), "left over");
  EXPECT_EQ(folder_names(archives_->path()),
            (std::set<std::string>{path.filename().string(), stale.filename().string()}));
  // Twice to the same name works as well.
  make_backup();
  EXPECT_EQ(list_members(path).size(), 2u);
}

TEST_F(BackupTest, FailedCopyLeavesNoTemporaryFileAndNoArchive) {
  populate();
  SqlTransaction tx(*db_);  // VACUUM cannot run inside a transaction
  try {
    create_backup(*db_, archive());
    FAIL();
  } catch (const BackupError& e) {
    EXPECT_EQ(e.kind(), BackupError::Kind::Database);
    // The text after the prefix is SQLite's own message, passed on unchanged.
    EXPECT_EQ(std::string(e.what()), "Database error: cannot VACUUM from within a transaction");
  }
  EXPECT_TRUE(folder_names(archives_->path()).empty());
}

// Makes the copy fail after it has begun writing, unlike the open transaction above, which stops
// VACUUM before it starts. By then a partial copy may exist, and both it and its journal have to
// go.
TEST_F(BackupTest, ACopyThatFailsHalfWayLeavesNeitherItNorItsJournal) {
  // 15000 rows with notes of 200 characters are about 3 MB, far over the 64 KiB limit set below,
  // so the copy cannot be finished. One recursive INSERT makes the rows without a call for each.
  db_->execute_raw(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 15000)"
      " INSERT INTO transactions (amount, type, category_id, date, created_at, note)"
      " SELECT i, 'expense', 1, '2026-02-01', '2026-02-01T00:00:00+00:00', printf('%.200c', 'x') FROM n;");
  // A full disk, as far as the copy is concerned: files may not grow past 64 KiB.
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Has to come before the limit is lowered. The default action for SIGXFSZ ends the process; with
  // the signal ignored, a write past the limit fails with an error that SQLite can report.
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // The soft limit alone is lowered. The hard limit stays, so an unprivileged process can raise
  // the soft one again afterwards.
  small.rlim_cur = 64 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string error;
  try {
    create_backup(*db_, archive("backup.pursly"));
  } catch (const BackupError& e) {
    error = e.what();
  }
  // The limit and the signal setting hold for the whole process, so they are put back before
  // anything else is written, including the output of a failing expectation.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, old_handler);
  // rfind with position 0 tests for a prefix. If create_backup did not fail, `error` is still
  // empty and this expectation fails too.
  EXPECT_EQ(error.rfind("Database error: ", 0), 0u) << error;
  EXPECT_TRUE(folder_names(archives_->path()).empty())
      << testing::PrintToString(folder_names(archives_->path()));
}

// Names the live database in five ways: its path, the same path with "." in it, its log, its
// shared-memory file and a symbolic link to it. Comparing path texts would miss some of these, so
// the check has to look at which file is meant.
TEST_F(BackupTest, NeverWritesOverTheLiveDatabase) {
  populate();
  std::string db_bytes = read_file_bytes(db_path());
  // The log is compared as well as the main file. Rows from populate() may exist in the log alone,
  // so damage there would lose them even with an unchanged main file.
  std::string wal_bytes = read_file_bytes(db_path().string() + "-wal");
  fs::create_symlink(db_path(), *archives_ / "link.pursly");
  for (const fs::path& dest :
       {db_path(), dir_.path() / "." / "pursly.db", fs::path(db_path().string() + "-wal"),
        fs::path(db_path().string() + "-shm"), *archives_ / "link.pursly"}) {
    try {
      create_backup(*db_, dest);
      ADD_FAILURE() << dest;
    } catch (const BackupError& e) {
      EXPECT_EQ(e.kind(), BackupError::Kind::Invalid) << dest;
    }
  }
  // Comparing inside EXPECT_TRUE keeps a failure from printing two whole database files.
  EXPECT_TRUE(read_file_bytes(db_path()) == db_bytes);
  EXPECT_TRUE(read_file_bytes(db_path().string() + "-wal") == wal_bytes);
  EXPECT_EQ(db_->list_all_transactions().size(), 3u);
}

TEST_F(BackupTest, FolderThatDoesNotExistIsNotCreated) {
  try {
    create_backup(*db_, *archives_ / "missing" / "b.pursly");
    FAIL();
  } catch (const BackupError& e) {
    EXPECT_EQ(std::string(e.what()), "IO error: No such file or directory");
  }
  EXPECT_FALSE(fs::exists(*archives_ / "missing"));
}

TEST_F(BackupTest, EmptyDatabaseStillGivesAnArchive) {
  // No transaction was added, so both counts are zero. They still have to be written and read back
  // as numbers, not treated as missing.
  db_->execute_raw("DELETE FROM categories");
  auto meta = create_backup(*db_, archive());
  EXPECT_EQ(meta.transaction_count, 0);
  EXPECT_EQ(meta.category_count, 0);
  EXPECT_EQ(read_backup_meta(archive()), meta);
}

// Turns acceptance into the text "no error", so accepted and refused archives can be compared in
// the same way. An exception of another type is not caught and fails the test.
std::string meta_error(const fs::path& path) {
  try {
    read_backup_meta(path);
  } catch (const BackupError& e) {
    return e.what();
  }
  return "no error";
}

// Runs read_backup_meta over archives that hold just a description, or no usable one. It shows
// that this reader works without pursly.db, which preview_backup and restore_backup require.
TEST_F(BackupTest, DescriptionReaderRulesAndMessages) {
  auto path = archive("t.pursly");
  struct Case {
    std::vector<std::pair<std::string, std::string>> members;
    std::string error;  // empty: accepted
  };
  // Four of the five fields, ending in a comma, so that a case can append the last field directly.
  // Where these keys come last, the case cuts that comma off with substr.
  const std::string keys =
      R"("app_version":"0.1.0","schema_version":11,"export_date":"2026-03-01 14:05:09","transaction_count":3,)";
  // Messages are matched in full, position included: the text "meta" in its quotes is six
  // characters long and is refused at column 6. The oversized case is a valid description followed
  // by 1048576 spaces, so nothing but its size can be the reason for the refusal.
  const Case cases[] = {
      {{{"meta.json", meta_text()}}, ""},
      // Any key order, unknown keys ignored.
      {{{"meta.json", R"({"category_count":20,"x":[1],)" + keys.substr(0, keys.size() - 1) + "}"}}, ""},
      {{{"meta.json", R"(["0.1.0", 11, "2026-03-01 14:05:09", 3, 20])"}}, ""},
      {{{"meta.json",
         R"({"app_version":"0.1.0","schema_version":11,"transaction_count":3,"category_count":20})"}},
       "JSON error: missing field `export_date` at line 1 column 84"},
      {{{"meta.json", "{" + keys + R"("category_count":20,"schema_version":1})"}},
       "JSON error: duplicate field `schema_version` at line 1 column 137"},
      {{{"meta.json", R"(["0.1.0", 11])"}},
       "JSON error: invalid length 2, expected struct BackupMeta with 5 elements at line 1 column 12"},
      {{{"meta.json", "\"meta\""}},
       "JSON error: invalid type: string \"meta\", expected struct BackupMeta at line 1 column 6"},
      {{{"meta.json", "{" + keys + R"("category_count":20.5})"}},
       "JSON error: invalid type: floating point `20.5`, expected i64 at line 1 column 122"},
      {{{"meta.json", R"(["0.1.0", 11, "2026-03-01 14:05:09", 3, 20, 7])"}},
       "JSON error: trailing characters at line 1 column 44"},
      {{{"meta.json", "\xFF"}}, "IO error: stream did not contain valid UTF-8"},
      {{{"meta.json", meta_text() + std::string(1 << 20, ' ')}}, "Invalid backup: meta.json is too large"},
      {{{"pursly.db", "x"}}, "Invalid backup: meta.json not found in backup"},
      {{{"Meta.json", meta_text()}, {"backup/meta.json", meta_text()}},
       "Invalid backup: meta.json not found in backup"},
  };
  for (const auto& c : cases) {
    make_zip(path, c.members);
    EXPECT_EQ(meta_error(path), c.error.empty() ? "no error" : c.error) << c.members[0].second.substr(0, 200);
  }
  make_zip(path, {{"meta.json", meta_text()}});
  EXPECT_EQ(read_backup_meta(path), (BackupMeta{"0.1.0", 11, "2026-03-01 14:05:09", 3, 20}));

  // Just the prefix is compared, since the rest is the wording of the ZIP library. A path with no
  // file is an IO error instead: it is found before any ZIP reading starts.
  write_file_bytes(path, "not a zip archive at all");
  EXPECT_EQ(meta_error(path).rfind("ZIP error: ", 0), 0u);
  EXPECT_EQ(meta_error(archive("none.pursly")), "IO error: No such file or directory");
}

// Follows a whole restore: the archive's rows replace the live ones, the connection is closed, and
// the old state lives on in a safety copy. After restore_backup a test has to call reopen() before
// it can use db_ again.
TEST_F(BackupTest, RestoreOverLiveWalConnectionGivesExactlyTheArchiveRows) {
  populate();
  auto saved = db_->list_all_transactions();
  auto path = make_backup();

  // Later changes, still sitting in the write-ahead log.
  populate(5);
  // populate ran twice, with 3 and then 5 rows, and both runs began at 10.0. This removes two of
  // the eight rows, so the live table holds six, among them rows the archive does not have.
  db_->execute_raw("DELETE FROM transactions WHERE amount = 10.0");
  db_->set_setting("theme", "dark");
  // Guards the premise: with an empty log the test would pass without showing that logged changes
  // reach the safety copy.
  ASSERT_GT(fs::file_size(db_path().string() + "-wal"), 0u);
  // Must be read before the restore, which closes this connection. The safety copy is compared
  // with it further down.
  auto live_rows = db_->list_all_transactions();

  ScopedClock clock(kNow);
  RestoreResult result = restore_backup(path, *db_);
  EXPECT_EQ(result.meta, read_backup_meta(path));
  EXPECT_FALSE(db_->is_open());
  EXPECT_FALSE(fs::exists(db_path().string() + "-wal"));
  // The file is built anew from the archive's rows, not its bytes.
  EXPECT_FALSE(database_file_problem(db_path()));

  reopen();
  EXPECT_EQ(db_->list_all_transactions(), saved);
  // The theme was set after the backup was made, so the archive does not know it and it must be
  // gone.
  EXPECT_FALSE(db_->get_setting("theme"));
  add_transaction(5.0, TransactionType::Expense, category_id("Groceries"), "2026-03-01");
  EXPECT_EQ(db_->list_all_transactions().size(), saved.size() + 1);

  // The replaced database is kept beside it, with everything it held.
  EXPECT_EQ(result.safety_copy.parent_path(), dir_.path());
  EXPECT_EQ(result.safety_copy.filename().string().rfind("pursly-before-restore-2026-03-01-", 0), 0u);
  auto safety = Database::open(result.safety_copy);
  EXPECT_EQ(safety->list_all_transactions(), live_rows);
  EXPECT_EQ(safety->get_setting("theme"), "dark");
  // Closes the safety copy before the folder is listed, so that side files of this extra
  // connection do not show up in the names.
  safety.reset();

  // Nothing else is left in the folder.
  auto names = folder_names(dir_.path());
  // The safety copy has a name that varies, and the log and shared-memory files belong to the
  // reopened database. Erasing a name that is not in the set does nothing, so these lines hold
  // whether or not the side files exist.
  names.erase(result.safety_copy.filename().string());
  names.erase("pursly.db-wal");
  names.erase("pursly.db-shm");
  EXPECT_EQ(names, std::set<std::string>{"pursly.db"});
}

// SQLite removes the log when the last connection closes. The second connection prevents that, so
// restore_backup has to remove the side files itself; a log left there would belong to the old
// file but lie beside the new one.
TEST_F(BackupTest, LogThatOutlivesTheConnectionIsNotLeftForTheNewFile) {
  populate();
  auto saved = db_->list_all_transactions();
  auto path = make_backup();
  // A second connection keeps the log alive after the live one closes.
  auto other = Database::open(db_path());
  // This setting belongs to a connection, not to the file, so the one made in SetUp does not cover
  // the second connection.
  other->execute_raw("PRAGMA wal_autocheckpoint=0;");
  populate(4);
  restore_backup(path, *db_);
  EXPECT_FALSE(fs::exists(db_path().string() + "-wal"));
  EXPECT_FALSE(fs::exists(db_path().string() + "-shm"));
  // This connection still has the replaced file open. It is closed before the new file is opened
  // under the same name.
  other.reset();
  reopen();
  EXPECT_EQ(db_->list_all_transactions(), saved);
}

// Starts from one good database and one good description and spoils them in a different way for
// each case. Every refusal must come while the live connection is still open, with both live files
// unchanged byte for byte and no new file beside them.
TEST_F(BackupTest, HostileArchivesAreRefusedAndLeaveTheLiveDatabaseAlone) {
  populate();
  auto good = make_backup("good.pursly");
  std::string good_db = member(good, "pursly.db");
  std::string good_meta = member(good, "meta.json");
  std::string good_zip = read_file_bytes(good);

  // A database written by a newer version of the program.
  std::string newer_db;
  {
    TempDir other;
    auto newer = Database::open(other / "pursly.db");
    // The tables are the current ones and the version number alone is one higher, so the refusal
    // must come from the number.
    newer->set_schema_version(kSchemaVersion + 1);
    create_backup(*newer, other / "n.pursly");
    newer_db = member(other / "n.pursly", "pursly.db");
  }
  // Databases that would run their own code, or hold what no version of the program made.
  const std::string trigger_db =
      altered(good_db,
              "CREATE TRIGGER inflate AFTER INSERT ON transactions BEGIN"
              " UPDATE transactions SET amount = amount * 100 WHERE id = NEW.id; END;");
  // Sits on settings, not on transactions, and would empty another table when a setting is
  // written. Triggers have to be refused wherever they are attached.
  const std::string wipe_db =
      altered(good_db, "CREATE TRIGGER wipe AFTER INSERT ON settings BEGIN DELETE FROM transactions; END;");
  // The recursion in this view has no end condition, so a query for the version would never
  // finish. The kind of each object has to be checked before the version is read from it.
  const std::string view_db =
      altered(good_db,
              "DROP TABLE schema_version; CREATE VIEW schema_version AS WITH RECURSIVE n(version) AS"
              " (SELECT 1 UNION ALL SELECT version + 1 FROM n) SELECT version FROM n;");
  const std::string extra_table_db = altered(good_db, "CREATE TABLE notes (x TEXT);");
  const std::string extra_index_db = altered(good_db, "CREATE INDEX by_note ON transactions(note);");
  // The index has a known name but sits on another table, so a check of names alone would let it
  // pass.
  const std::string moved_index_db = altered(
      good_db, "DROP INDEX idx_transactions_date; CREATE INDEX idx_transactions_date ON budgets(month);");
  const std::string missing_table_db = altered(good_db, "DROP TABLE transaction_tags;");
  // streaks is a known table name, here backed by an rtree module. The module brings helper tables
  // of its own, so the expected message stops before naming an object.
  const std::string virtual_db =
      altered(good_db, "DROP TABLE streaks; CREATE VIRTUAL TABLE streaks USING rtree(id, a, b);");
  // A database whose b-tree pages are no longer pages: the schema page and the next one.
  std::string broken_db = good_db;
  // The first 100 bytes are the SQLite file header, which stays intact, so the file still looks
  // like a database. Offset 100 is where the b-tree header of the first page begins, and 4096 is
  // the start of the second page.
  broken_db[100] = '\x5a';
  broken_db[4096] = '\x5a';

  // One spoiled archive: `make` writes it to the given path when the loop gets there, and the
  // error has to begin with `error_prefix`.
  struct Case {
    std::string label;
    std::function<void(const fs::path&)> make;
    std::string error_prefix;
  };
  // The returned function holds its own copy of the members. It runs later, in the loop, when the
  // lists written in the table below no longer exist.
  auto with = [&](std::vector<std::pair<std::string, std::string>> members) {
    return [members](const fs::path& p) { make_zip(p, members); };
  };
  // The good description with this database.
  auto with_db = [&](const std::string& db) { return with({{"pursly.db", db}, {"meta.json", good_meta}}); };
  const std::vector<Case> cases = {
      {"parent path", with({{"pursly.db", good_db}, {"meta.json", good_meta}, {"../x", "x"}}),
       "Invalid backup: unsafe member name \"../x\" in backup"},
      {"folder", with({{"meta.json", good_meta}, {"pursly.db", good_db}, {"data/pursly.db", good_db}}),
       "Invalid backup: unsafe member name \"data/pursly.db\" in backup"},
      {"absolute", with({{"meta.json", good_meta}, {"/etc/pursly.db", good_db}, {"pursly.db", good_db}}),
       "Invalid backup: unsafe member name"},
      {"twice",
       [&](const fs::path& p) {
         // libzip will not write a name twice, so the second name is patched in afterwards.
         make_zip(p, {{"meta.json", good_meta}, {"pursly.db", good_db}, {"pursly.dc", "SQLite format 3"}});
         // Both names have nine characters, so changing the last one (index 8) moves no offset.
         // The name stands in the local header and again in the central directory; the loop
         // patches each place and ends when no "pursly.dc" is left.
         std::string bytes = read_file_bytes(p);
         for (auto at = bytes.find("pursly.dc"); at != std::string::npos; at = bytes.find("pursly.dc"))
           bytes[at + 8] = 'b';
         write_file_bytes(p, bytes);
       },
       "Invalid backup: the archive holds two files under the same name"},
      {"not sqlite", with({{"pursly.db", "PK\3\4 this is not a database at all"}, {"meta.json", good_meta}}),
       "Invalid backup: pursly.db is not an SQLite database"},
      {"empty db", with({{"pursly.db", ""}, {"meta.json", good_meta}}),
       "Invalid backup: pursly.db is not an SQLite database"},
      {"broken pages", with({{"pursly.db", broken_db}, {"meta.json", good_meta}}),
       "Invalid backup: pursly.db "},
      {"newer", with({{"pursly.db", newer_db}, {"meta.json", good_meta}}),
       "Invalid backup: pursly.db has schema version 12, newer than this version can open (11)"},
      {"trigger", with_db(trigger_db), "Invalid backup: pursly.db holds a trigger \"inflate\""},
      {"trigger on settings", with_db(wipe_db), "Invalid backup: pursly.db holds a trigger \"wipe\""},
      {"view named like a table", with_db(view_db),
       "Invalid backup: pursly.db holds a view \"schema_version\""},
      {"extra table", with_db(extra_table_db), "Invalid backup: pursly.db holds an unknown table \"notes\""},
      {"extra index", with_db(extra_index_db),
       "Invalid backup: pursly.db holds an unknown index \"by_note\""},
      {"index on another table", with_db(moved_index_db),
       "Invalid backup: pursly.db holds an unknown index \"idx_transactions_date\""},
      {"virtual table", with_db(virtual_db), "Invalid backup: pursly.db holds "},
      {"missing table", with_db(missing_table_db),
       "Invalid backup: pursly.db lacks the table \"transaction_tags\" of schema version 11"},
      {"huge stated size",
       [&](const fs::path& p) {
         // 5 << 30 is 5368709120, the number in the expected message. The data itself is the
         // ordinary small database, so the refusal has to rest on the stated size.
         write_file_bytes(p, raw_zip({{"meta.json", good_meta, good_meta.size()},
                                      {"pursly.db", good_db, std::uint64_t{5} << 30}}));
       },
       "Invalid backup: pursly.db states 5368709120 bytes, more than a backup can hold"},
      {"more bytes than stated",
       [&](const fs::path& p) {
         // The reverse case: the header states 4096 bytes while the member holds the whole
         // database. A reader must not go by the stated size alone.
         write_file_bytes(
             p, raw_zip({{"meta.json", good_meta, good_meta.size()}, {"pursly.db", good_db, 4096}}));
       },
       "Invalid backup: pursly.db "},
      {"zeros instead of a database",
       [&](const fs::path& p) {
         // 8 MiB of zeros pack into a very small member. The content lacks the SQLite header,
         // which is what the message reports.
         make_zip(p, {{"pursly.db", std::string(8 << 20, '\0')}, {"meta.json", good_meta}});
       },
       "Invalid backup: pursly.db is not an SQLite database"},
      {"no database", with({{"meta.json", good_meta}}), "Invalid backup: pursly.db not found in backup"},
      {"no meta", with({{"pursly.db", good_db}}), "Invalid backup: meta.json not found in backup"},
      {"truncated", [&](const fs::path& p) { write_file_bytes(p, good_zip.substr(0, good_zip.size() / 2)); },
       "ZIP error: "},
      {"cut short at the end",
       [&](const fs::path& p) { write_file_bytes(p, good_zip.substr(0, good_zip.size() - 10)); },
       "ZIP error: "},
      {"bad checksum",
       [&](const fs::path& p) {
         // pursly.db is the first member. A local header has 30 bytes and the name 9, so byte 60
         // lies behind them. One flipped bit leaves the directory readable, and the damage shows
         // when the member is unpacked.
         std::string bytes = good_zip;
         bytes[60] = static_cast<char>(bytes[60] ^ 0x01);  // inside the compressed database
         write_file_bytes(p, bytes);
       },
       "IO error: "},
  };

  // The state that must survive every case, taken once before the loop. Since no case may change
  // anything, the same values serve for all of them.
  const auto before_names = folder_names(dir_.path());
  const std::string db_bytes = read_file_bytes(db_path());
  const std::string wal_bytes = read_file_bytes(db_path().string() + "-wal");
  const auto rows = db_->list_all_transactions();
  for (const auto& c : cases) {
    auto path = archive("hostile.pursly");
    c.make(path);
    try {
      restore_backup(path, *db_);
      ADD_FAILURE() << c.label << ": restored";
    } catch (const BackupError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.error_prefix, 0), 0u) << c.label << ": " << e.what();
    }
    // An open connection shows that the refusal came before the restore closed the live database.
    EXPECT_TRUE(db_->is_open()) << c.label;
    EXPECT_TRUE(read_file_bytes(db_path()) == db_bytes) << c.label;
    EXPECT_TRUE(read_file_bytes(db_path().string() + "-wal") == wal_bytes) << c.label;
    // Catches safety copies and half-built files that a refused restore would leave beside the
    // database.
    EXPECT_EQ(folder_names(dir_.path()), before_names) << c.label;
    EXPECT_EQ(db_->list_all_transactions(), rows) << c.label;
  }
}

TEST_F(BackupTest, AnArchiveFromAnOlderVersionIsRestoredAndBroughtUpToDate) {
  populate();
  auto good = make_backup("good.pursly");
  // What version 5 had: no goals, wishlist, subscriptions, cards, streaks or achievements yet.
  const std::string old_db =
      altered(member(good, "pursly.db"),
              "DROP TABLE savings_goals; DROP TABLE wishlist_items; DROP TABLE subscriptions;"
              "DROP TABLE subscription_categories; DROP TABLE credit_cards; DROP TABLE streaks;"
              "DROP TABLE achievements; UPDATE schema_version SET version = 5;");
  auto path = archive("old.pursly");
  make_zip(path, {{"pursly.db", old_db}, {"meta.json", meta_text(5)}});
  const auto rows = db_->list_all_transactions();
  // The result describes the archive as it was, version 5. The restored file is newer than that,
  // which is checked after reopening.
  EXPECT_EQ(restore_backup(path, *db_).meta.schema_version, 5);
  reopen();
  EXPECT_EQ(db_->get_schema_version(), kSchemaVersion);
  EXPECT_EQ(db_->list_all_transactions(), rows);
  // The achievements table was dropped from the archive, so its 16 rows must come from the upgrade
  // steps.
  EXPECT_EQ(count_rows("achievements"), 16);
}

TEST_F(BackupTest, LeftoversOfKilledRestoresAreRemovedAndNothingElse) {
  // One file or folder placed beside the live database, and whether remove_stale_restore_files has
  // to take it away.
  struct Entry {
    std::string name;
    bool folder;
    bool removed;
  };
  // Names that go are the database's file name, then ".restore-" or ".copy-", then exactly six
  // letters or digits, optionally with "-journal" behind. "Ab3xY" with five, "Ab3xY90" with seven
  // and "Ab3x.9" with a point all stay, as does a folder whose name fits.
  const Entry entries[] = {
      {"pursly.db.restore-Ab3xY9", false, true},
      {"pursly.db.restore-000000", false, true},
      {"pursly.db.copy-Zz09aB", false, true},  // a full backup's copy
      {"pursly.db.copy-Zz09a", false, false},
      {"pursly.db.copy-Zz09aB-journal", false, true},
      {"pursly.db-journal", false, false},
      {"pursly.db.restore-Ab3xY", false, false},  // not a name mkstemp gives
      {"pursly.db.restore-Ab3xY90", false, false},
      {"pursly.db.restore-Ab3x.9", false, false},
      {"other.db.restore-Ab3xY9", false, false},                     // another file's
      {"pursly.db.restore-Dir123", true, false},                     // not a file
      {"pursly-before-restore-2026-03-01-Ab3xY9.db", false, false},  // the kept copy
  };
  for (const auto& e : entries) {
    if (e.folder)
      fs::create_directory(dir_ / e.name);
    else
      write_file_bytes(dir_ / e.name, "SQLite format 3");
  }
  std::set<std::string> want_removed;
  for (const auto& e : entries)
    if (e.removed) want_removed.insert(e.name);
  std::set<std::string> removed;
  // The function reports the paths it removed. The report and the disk are checked separately, so
  // a file that was reported but not deleted would be noticed.
  for (const auto& p : remove_stale_restore_files(db_path())) removed.insert(p.filename().string());
  EXPECT_EQ(removed, want_removed);
  for (const auto& e : entries) EXPECT_EQ(fs::exists(dir_ / e.name), !e.removed) << e.name;
  EXPECT_TRUE(fs::exists(db_path()));
}

TEST_F(BackupTest, RestoreRefusesABusyConnection) {
  populate();
  auto path = make_backup();
  const std::string db_bytes = read_file_bytes(db_path());
  {
    // An open transaction makes the connection busy. The inner block ends it before the files are
    // compared.
    SqlTransaction tx(*db_);
    try {
      restore_backup(path, *db_);
      FAIL();
    } catch (const BackupError& e) {
      EXPECT_EQ(e.kind(), BackupError::Kind::Database);
    }
    EXPECT_TRUE(db_->is_open());
  }
  EXPECT_TRUE(read_file_bytes(db_path()) == db_bytes);
  // The usual three files of an open database in write-ahead-log mode; a safety copy or a partly
  // built file would be a fourth name.
  EXPECT_EQ(folder_names(dir_.path()),
            (std::set<std::string>{"pursly.db", "pursly.db-wal", "pursly.db-shm"}));
}

// The transactions table rebuilt from `columns` (its definition inside CREATE TABLE, plus
// `tail` after the closing parenthesis), keeping its rows. References to it stay as they were.
std::string rebuilt_transactions(const std::string& columns, const std::string& tail = "") {
  // legacy_alter_table keeps the RENAME from rewriting references in other tables to
  // old_transactions, and with foreign_keys off the DROP does not act on rows that refer to the
  // table. The column note is not copied, because one caller declares it as computed and such a
  // column takes no inserted value.
  return "PRAGMA legacy_alter_table=ON; PRAGMA foreign_keys=OFF;"
         "ALTER TABLE transactions RENAME TO old_transactions;"
         "CREATE TABLE transactions (" +
         columns + ")" + tail +
         ";"
         "INSERT INTO transactions (id, amount, type, category_id, currency, exchange_rate, date, created_at,"
         " recurring_id, payee) SELECT id, amount, type, category_id, currency, exchange_rate, date, "
         "created_at,"
         " recurring_id, payee FROM old_transactions;"
         "DROP TABLE old_transactions;";
}

// Every definition in a database file, as one text.
std::string schema_of(const std::string& db_bytes) {
  TempDir dir;
  write_file_bytes(dir / "x.db", db_bytes);
  sqlite3* raw = nullptr;
  // Opened read-only, so looking at the schema cannot change it. Any failure leaves the result
  // empty, which the caller's search for its mark then reports as not planted.
  sqlite3_open_v2((dir / "x.db").c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* st = nullptr;
  std::string out;
  if (sqlite3_prepare_v2(raw, "SELECT sql FROM sqlite_master WHERE sql IS NOT NULL", -1, &st, nullptr) ==
      SQLITE_OK)
    while (sqlite3_step(st) == SQLITE_ROW) out += reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  sqlite3_finalize(st);
  sqlite3_close(raw);
  return out;
}

// A definition planted as text: the rows stay as they are, the file now declares `sql` for it.
std::string planted(const std::string& name, const std::string& from, const std::string& to) {
  // Doubles single quotes so that a definition fits inside an SQL string: DEFAULT 'USD' becomes
  // DEFAULT ''USD''.
  auto q = [](std::string t) {
    std::string out;
    for (char c : t) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out;
  };
  // writable_schema allows the UPDATE on sqlite_master. If `from` does not occur, replace()
  // changes nothing and raises no error, which is why the test looks for a mark afterwards. The
  // connection that runs this still works with the old definition; the next one sees the new text.
  return "PRAGMA writable_schema=ON; UPDATE sqlite_master SET sql = replace(sql, '" + q(from) + "', '" +
         q(to) + "') WHERE name = '" + name + "'; PRAGMA writable_schema=OFF;";
}

// The columns of transactions without note, so that a case can add it either as a plain column or
// as a computed one.
constexpr const char* kTransactionColumns =
    "id INTEGER PRIMARY KEY, amount REAL NOT NULL, type TEXT NOT NULL, category_id INTEGER NOT NULL,"
    " currency TEXT NOT NULL DEFAULT 'USD', exchange_rate REAL DEFAULT 1.0, date TEXT NOT NULL,"
    " created_at TEXT NOT NULL, recurring_id INTEGER, payee TEXT";

// Whatever an archive defines, what is restored is this program's own schema: every case is
// either refused with the live file untouched, or restored with its rows and saving works after.
TEST_F(BackupTest, ArchiveDefinitionsAndValuesNeverReachTheLiveFile) {
  populate();
  // The setting is in the archive and in the live file alike, so it has to be there after each
  // restore.
  db_->set_setting("auto_backup_dir", "/home/me/copies");
  auto good = make_backup("good.pursly");
  const std::string good_db = member(good, "pursly.db");
  const auto rows = db_->list_all_transactions();
  const Id groceries = category_id("Groceries");

  // An empty `error` means that the archive must restore. `mark` is searched for in the altered
  // schema before the restore, to prove that the change really took hold.
  struct Case {
    std::string label;
    std::vector<std::string> steps;  // each run by a connection of its own
    std::string error;               // empty: restored
    std::string mark = {};           // what the archive's schema then holds
  };
  // CHECK(0) is false for every row, so a table restored with it could take no new rows. The
  // existing rows are unaffected, because just the text of the definition changes.
  const std::string check_zero = planted("transactions", "payee TEXT\n)", "payee TEXT, CHECK(0))");
  // Additions to known tables are dropped on restore, while a known column that is missing or
  // computed is refused, as are bad versions and values. 9e999 overflows to infinity.
  // hex(zeroblob(200000000)) would be a text of 400 million characters per row, which the time
  // limit below would show if it were evaluated.
  const std::vector<Case> cases = {
      // Definitions.
      {"CHECK(0)", {check_zero}, "", "CHECK(0)"},
      {"unknown function in a check",
       {planted("transactions", "payee TEXT\n)", "payee TEXT, CHECK(evil_fn(amount)))")},
       "",
       "evil_fn"},
      {"extra NOT NULL column",
       {"ALTER TABLE transactions ADD COLUMN extra TEXT NOT NULL DEFAULT 'x';"},
       "",
       "extra"},
      {"amount declared as text",
       {planted("transactions", "amount REAL NOT NULL", "amount TEXT NOT NULL"),
        "UPDATE transactions SET amount = CAST(amount AS TEXT);"},
       "",
       "amount TEXT"},
      {"unknown computed column",
       {"ALTER TABLE transactions ADD COLUMN big GENERATED ALWAYS AS (hex(zeroblob(200000000))) VIRTUAL;"},
       "",
       "zeroblob"},
      {"WITHOUT ROWID",
       {rebuilt_transactions(std::string(kTransactionColumns) + ", note TEXT", " WITHOUT ROWID")},
       "",
       "WITHOUT ROWID"},
      {"unique index under a known name",
       {"DROP INDEX idx_transactions_date; CREATE UNIQUE INDEX idx_transactions_date ON transactions(date);"},
       "",
       "UNIQUE INDEX"},
      {"expression index under a known name",
       {"DROP INDEX idx_transactions_date;"
        " CREATE INDEX idx_transactions_date ON transactions(length(hex(zeroblob(3000000))) + amount);"},
       "",
       "zeroblob(3000000)"},
      {"later table with CHECK(0) in a version-1 file",
       {planted("subscriptions", "recurring_id INTEGER", "recurring_id INTEGER, CHECK(0)"),
        "UPDATE schema_version SET version = 1;"},
       "",
       "recurring_id INTEGER, CHECK(0)"},
      {"known column computed",
       {rebuilt_transactions(std::string(kTransactionColumns) +
                             ", note TEXT GENERATED ALWAYS AS (hex(zeroblob(200000000))) VIRTUAL")},
       "Invalid backup: pursly.db computes the column \"note\" of the table \"transactions\""},
      {"dropped column",
       {"ALTER TABLE transactions DROP COLUMN payee;"},
       "Invalid backup: pursly.db lacks the column \"payee\" of the table \"transactions\""},
      {"renamed column",
       {"ALTER TABLE transactions RENAME COLUMN note TO memo;"},
       "Invalid backup: pursly.db lacks the column \"note\" of the table \"transactions\""},
      // Versions.
      // Only the version row lost: its tables say the version.
      {"no version row", {"DELETE FROM schema_version;"}, ""},
      {"version 0",
       {"UPDATE schema_version SET version = 0;"},
       "Invalid backup: pursly.db has an invalid schema version 0"},
      {"two version rows",
       {"INSERT INTO schema_version VALUES (11);"},
       "Invalid backup: pursly.db has more than one schema version"},
      {"version as text",
       {"UPDATE schema_version SET version = 'eleven';"},
       "Invalid backup: pursly.db has a schema version that is not a whole number"},
      // Values.
      {"amount not a number",
       {"UPDATE transactions SET amount = 'lots' WHERE id = 2;"},
       "Invalid backup: pursly.db: the table \"transactions\" holds an invalid amount in row 2"},
      {"infinite amount",
       {"UPDATE transactions SET amount = 9e999 WHERE id = 1;"},
       "Invalid backup: pursly.db: the table \"transactions\" holds an invalid amount in row 1"},
      {"unknown type",
       {"UPDATE transactions SET type = 'gift' WHERE id = 3;"},
       "Invalid backup: pursly.db: the table \"transactions\" holds an invalid type in row 3"},
      {"impossible date",
       {"UPDATE transactions SET date = '2026-02-30' WHERE id = 1;"},
       "Invalid backup: pursly.db: the table \"transactions\" holds an invalid date in row 1"},
      {"daily rule from year 1",
       {"INSERT INTO recurring_transactions (id, amount, type, category_id, frequency, start_date)"
        " VALUES (7, 1, 'expense', 1, 'daily', '0001-01-01');"},
       "Invalid backup: pursly.db: the table \"recurring_transactions\" holds an invalid start date in row "
       "7"},
      {"unknown frequency",
       {"INSERT INTO recurring_transactions (id, amount, type, category_id, frequency, start_date)"
        " VALUES (8, 1, 'expense', 1, 'hourly', '2026-01-01');"},
       "Invalid backup: pursly.db: the table \"recurring_transactions\" holds an invalid frequency in row 8"},
      {"budget month",
       {"INSERT INTO budgets (id, category_id, amount, month) VALUES (4, 1, 10, '2026-13');"},
       "Invalid backup: pursly.db: the table \"budgets\" holds an invalid month in row 4"},
      {"categories in a loop",
       {"UPDATE categories SET parent_id = 2 WHERE id = 1; UPDATE categories SET parent_id = 1 WHERE id = "
        "2;"},
       "Invalid backup: pursly.db: the table \"categories\" holds a loop of parent categories in row 1"},
      {"category its own parent",
       {"UPDATE categories SET parent_id = 3 WHERE id = 3;"},
       "Invalid backup: pursly.db: the table \"categories\" holds a loop of parent categories in row 3"},
  };

  for (const auto& c : cases) {
    std::string db = good_db;
    // One connection per step. In the case with amounts as text the first step declares the column
    // TEXT, and the CAST in the second works because its connection already reads that
    // declaration; under REAL the values would turn back into numbers.
    for (const auto& step : c.steps) db = altered(db, step);
    if (!c.mark.empty()) {
      // Stops the test when a planted definition is absent, as the archive would then be an
      // ordinary one and prove nothing.
      ASSERT_NE(schema_of(db).find(c.mark), std::string::npos) << c.label << ": not planted";
    }
    auto path = archive("hostile.pursly");
    // The description is the same for every case, so the outcome depends on the database alone.
    make_zip(path, {{"pursly.db", db}, {"meta.json", meta_text()}});
    // Read anew for each case, since a case that restores leaves a different live file behind.
    const std::string live_bytes = read_file_bytes(db_path());
    const auto started = std::chrono::steady_clock::now();
    std::string error;
    try {
      restore_backup(path, *db_);
    } catch (const BackupError& e) {
      error = e.what();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << c.label;
    if (!c.error.empty()) {
      EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.label << ": " << error;
      EXPECT_TRUE(db_->is_open()) << c.label;
      EXPECT_TRUE(read_file_bytes(db_path()) == live_bytes) << c.label;
      EXPECT_EQ(count_rows("categories"), 20) << c.label;
      // A refused case ends here: the connection was never closed, so there is nothing to reopen
      // and the checks on a restored file do not apply.
      continue;
    }
    ASSERT_EQ(error, "") << c.label;
    reopen();
    // The live rows were the same as the archive's at the start, so this holds the restored rows
    // against the values read before the first case.
    EXPECT_EQ(db_->list_all_transactions(), rows) << c.label;
    EXPECT_EQ(db_->get_schema_version(), kSchemaVersion) << c.label;
    EXPECT_EQ(count_rows("categories"), 20) << c.label;  // the first step did not run again
    EXPECT_EQ(db_->get_setting("auto_backup_dir"), "/home/me/copies") << c.label;
    // Only this program's definitions: saving works and is quick.
    const std::string schema = [&] {
      // group_concat skips entries without SQL text, such as automatic indexes, and joins the rest
      // into one string for the search below.
      auto st = db_->prepare("SELECT group_concat(sql, ';') FROM sqlite_master");
      st.step();
      return st.get_text(0);
    }();
    for (const char* foreign : {"CHECK", "evil_fn", "extra", "zeroblob", "WITHOUT ROWID", "UNIQUE INDEX"})
      EXPECT_EQ(schema.find(foreign), std::string::npos) << c.label << ": " << foreign;
    const auto save_started = std::chrono::steady_clock::now();
    add_transaction(1.5, TransactionType::Expense, groceries, "2026-02-10");
    // Both new rows have the same date, so a unique index on date would refuse the second. The
    // time limit below covers an index expression that builds millions of characters for each
    // saved row.
    add_transaction(2.5, TransactionType::Expense, groceries, "2026-02-10");
    EXPECT_LT(std::chrono::steady_clock::now() - save_started, std::chrono::milliseconds(500)) << c.label;
    // Writes to the table that one case planted with CHECK(0); the insert would fail if that
    // definition had come across.
    db_->prepare(
           "INSERT INTO subscriptions (name, amount, category_id, start_date, next_due)"
           " VALUES ('s', 1, 1, '2026-01-01', '2026-02-01')")
        .run();
    db_->execute_raw("DELETE FROM subscriptions; DELETE FROM transactions WHERE amount IN (1.5, 2.5);");
    {
      // The two added rows are gone again by now, so this looks at restored rows. Amounts that the
      // archive stored as text must have arrived as real numbers.
      auto amounts = db_->prepare("SELECT COUNT(*) FROM transactions WHERE typeof(amount) <> 'real'");
      amounts.step();
      EXPECT_EQ(amounts.get_int64(0), 0) << c.label;
    }
  }
}

// The file claims version 1 but still has all later tables, two of them emptied. The upgrade steps
// therefore meet tables that already exist and have to fill them once: 24 subscription categories
// and 16 achievements, while the 20 categories do not double.
TEST_F(BackupTest, AVersionOneArchiveGetsEveryLaterStepOnce) {
  populate();
  auto good = make_backup("good.pursly");
  const std::string v1 = altered(member(good, "pursly.db"),
                                 "UPDATE schema_version SET version = 1; DELETE FROM subscription_categories;"
                                 " DELETE FROM achievements;");
  auto path = archive("v1.pursly");
  make_zip(path, {{"pursly.db", v1}, {"meta.json", meta_text(1)}});
  EXPECT_EQ(restore_backup(path, *db_).meta.schema_version, 1);
  reopen();
  EXPECT_EQ(db_->get_schema_version(), kSchemaVersion);
  EXPECT_EQ(count_rows("categories"), 20);
  EXPECT_EQ(count_rows("subscription_categories"), 24);
  EXPECT_EQ(count_rows("achievements"), 16);
  EXPECT_EQ(count_rows("transactions"), 3);
}

TEST_F(BackupTest, TheBackupFolderSettingStaysThisMachines) {
  populate();
  // This value goes into the archive and stands for another machine's folder. The loop below then
  // gives the live database a different value or none.
  db_->set_setting("auto_backup_dir", "/");
  db_->set_setting("theme", "dark");
  auto path = make_backup("other-machine.pursly");
  struct Case {
    std::optional<std::string> live;
  };
  // The two cases are a live folder setting and no setting. In the second the archive's "/" must
  // not slip in, so the expected result is an empty optional. The theme is the contrast: it does
  // come from the archive.
  for (const auto& c : {Case{"/home/me/copies"}, Case{std::nullopt}}) {
    if (c.live)
      db_->set_setting("auto_backup_dir", *c.live);
    else
      db_->execute_raw("DELETE FROM settings WHERE key = 'auto_backup_dir'");
    restore_backup(path, *db_);
    reopen();
    EXPECT_EQ(db_->get_setting("auto_backup_dir"), c.live);
    EXPECT_EQ(db_->get_setting("theme"), "dark");
  }
}

TEST_F(BackupTest, ThePreviewCountsTheDatabaseNotItsDescription) {
  populate();
  auto good = make_backup("good.pursly");
  auto path = archive("lying.pursly");
  // The description claims 0 transactions and -5 categories, and its date begins with an invisible
  // character that reverses the direction of text. The counts must come from the database, and a
  // date not in the expected form is replaced by a fixed phrase.
  const std::string lie =
      "{\"app_version\": \"0.1.0\", \"schema_version\": 11, \"export_date\": \"\u202e2026-03-01\","
      " \"transaction_count\": 0, \"category_count\": -5}";
  make_zip(path, {{"pursly.db", member(good, "pursly.db")}, {"meta.json", lie}});
  const BackupMeta shown = preview_backup(path);
  EXPECT_EQ(shown.transaction_count, 3);
  EXPECT_EQ(shown.category_count, 20);
  EXPECT_EQ(shown.schema_version, 11);
  EXPECT_EQ(shown.export_date, "an unknown date");
  EXPECT_EQ(preview_backup(good).export_date, "2026-03-01 14:05:09");
  EXPECT_EQ(restore_backup(path, *db_).meta.category_count, 20);
  reopen();
  EXPECT_EQ(count_rows("transactions"), 3);
}

TEST_F(BackupTest, APlainDatabaseCopyRestoresThroughTheSameChecks) {
  populate();
  const auto saved = db_->list_all_transactions();
  const fs::path copy = *archives_ / "pursly-auto-2026-03-01-081502.db";
  // VACUUM INTO writes one complete file, including rows that are still in the live log.
  // populate(2) afterwards makes the live database differ from it.
  db_->prepare("VACUUM INTO ?1").bind_all(copy.string()).run();
  populate(2);
  const BackupMeta shown = preview_backup(copy);
  EXPECT_EQ(shown.transaction_count, 3);
  // A bare database has no description, so a date must come from elsewhere. Its value is not fixed
  // here; 19 is the length of a text like "2026-03-01 14:05:09".
  EXPECT_EQ(shown.export_date.size(), 19u);
  restore_backup(copy, *db_);
  reopen();
  EXPECT_EQ(db_->list_all_transactions(), saved);

  // The file of another installation, in write-ahead-log mode, reads as what its file holds.
  db_->execute_raw("PRAGMA wal_checkpoint(TRUNCATE);");
  const std::string wal_mode = read_file_bytes(db_path());
  // Byte 18 of an SQLite header is the write version, and 2 stands for write-ahead logging. This
  // makes sure that the copied bytes really are in that mode.
  ASSERT_EQ(wal_mode[18], 2);
  write_file_bytes(*archives_ / "pursly.db", wal_mode);
  EXPECT_EQ(preview_backup(*archives_ / "pursly.db").transaction_count, 3);

  // A copy is refused for what an archive is refused for.
  const std::string bad = altered(read_file_bytes(copy), "UPDATE transactions SET amount = 'x';");
  write_file_bytes(*archives_ / "bad.db", bad);
  const std::string live_bytes = read_file_bytes(db_path());
  try {
    restore_backup(*archives_ / "bad.db", *db_);
    ADD_FAILURE() << "restored";
  } catch (const BackupError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Invalid backup: pursly.db: the table \"transactions\"", 0), 0u)
        << e.what();
  }
  EXPECT_TRUE(read_file_bytes(db_path()) == live_bytes);
}

TEST_F(BackupTest, AFullBackupOfADamagedFileIsNotCalledABackup) {
  // The rows have to exist first, so that the index has entries to disagree with the table.
  populate(20);
  // The index now claims to hold notes while it holds dates.
  db_->close();
  {
    // db_ is closed, so that this plain connection changes the definition and reopen() below then
    // reads the changed text. The index entries are not rebuilt, which is the damage.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(db_path().c_str(), &raw), SQLITE_OK);
    ASSERT_EQ(
        sqlite3_exec(raw,
                     "PRAGMA writable_schema=ON; UPDATE sqlite_master SET sql = 'CREATE INDEX "
                     "idx_transactions_date ON transactions(note)' WHERE name = 'idx_transactions_date';",
                     nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(raw);
  }
  reopen();
  // Guards the premise that the checker sees this damage; otherwise the failure expected below
  // would have no cause.
  ASSERT_TRUE(database_file_problem(db_path()));
  try {
    create_backup(*db_, archive());
    ADD_FAILURE() << "backed up";
  } catch (const BackupError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Database error: the copy failed its integrity check: ", 0), 0u)
        << e.what();
  }
  EXPECT_TRUE(folder_names(archives_->path()).empty());
  // The copy is made beside the live database before it is packed, so that folder has to be free
  // of leftovers too.
  EXPECT_EQ(folder_names(dir_.path()),
            (std::set<std::string>{"pursly.db", "pursly.db-wal", "pursly.db-shm"}));
}

// Runs `body` on a thread of its own and gives its error text, failing the test when it does not
// end within five seconds (a FIFO is then opened for writing, so that the thread can end).
std::string error_within_seconds(const std::function<void()>& body, const fs::path& fifo) {
  // The lambda refers to the parameters of this function. That holds because done.get() below
  // waits for the thread before the function returns.
  auto done = std::async(std::launch::async, [&]() -> std::string {
    try {
      body();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "no error";
  });
  if (done.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    ADD_FAILURE() << "still waiting on " << fifo;
    // O_NONBLOCK makes this open fail at once when nobody is reading, so the helper cannot get
    // stuck itself. A body blocked on opening the FIFO gets its writer and can finish.
    const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) close(fd);
  }
  return done.get();
}

TEST_F(BackupTest, FifosAndDevicesAreRefusedAtOnce) {
  const fs::path fifo = *archives_ / "backup.pursly";
  // No process ever writes to this FIFO, so a plain open for reading would wait for ever. The file
  // type has to be checked without such a wait.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(error_within_seconds([&] { preview_backup(fifo); }, fifo), "IO error: not a regular file");
  EXPECT_EQ(error_within_seconds([&] { read_backup_meta(fifo); }, fifo), "IO error: not a regular file");
  EXPECT_EQ(error_within_seconds([&] { restore_backup(fifo, *db_); }, fifo), "IO error: not a regular file");
  // What the importers read with.
  EXPECT_EQ(error_within_seconds([&] { read_file(fifo); }, fifo), "IO error: not a regular file");
  EXPECT_EQ(error_within_seconds([&] { import_csv(*db_, fifo, true); }, fifo),
            "IO error: not a regular file");
  // This device never reaches an end, so reading it to the end would not finish. The FIFO is
  // passed just because the helper needs a path to wake.
  EXPECT_EQ(error_within_seconds([&] { read_file("/dev/zero"); }, fifo), "IO error: not a regular file");
  EXPECT_TRUE(db_->is_open());

  // Larger than 1 GiB: refused from its size, without reading it.
  const fs::path big = *archives_ / "big.csv";
  {
    const int fd = open(big.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // 1073741825 bytes, one more than 1 GiB, is the smallest size that has to be refused.
    // ftruncate sets the length without writing the data.
    ASSERT_EQ(ftruncate(fd, (off_t{1} << 30) + 1), 0);
    close(fd);
  }
  EXPECT_EQ(error_within_seconds([&] { read_file(big); }, fifo), "IO error: the file is larger than 1 GiB");
  EXPECT_EQ(error_within_seconds([&] { restore_backup(big, *db_); }, fifo),
            "IO error: the file is larger than 1 GiB");
}

// A writer killed half-way leaves nothing in the folder it was writing to.
TEST_F(BackupTest, AKilledWriterLeavesNothingBehind) {
  // 20000 rows with notes of 300 characters make each backup write several megabytes, which gives
  // the kill below a copy to interrupt.
  db_->execute_raw(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000)"
      " INSERT INTO transactions (amount, type, category_id, date, created_at, note)"
      " SELECT i, 'expense', 1, '2026-02-01', '2026-02-01T00:00:00+00:00', printf('%.300c', 'x') FROM n;");
  // `write` runs in a forked child and does not return by itself in either case; the parent ends
  // it with SIGKILL, so no destructor gets to clean up.
  struct Case {
    std::string label;
    std::function<void(int ready)> write;  // tells `ready` when it is under way
  };
  const fs::path dest = *archives_ / "out.csv";
  const std::vector<Case> cases = {
      {"export",
       [&](int ready) {
         // One megabyte is flushed before the parent is told, so data has left the stream when the
         // kill comes. The writer is never asked to finish, so out.csv must not appear.
         AtomicFileWriter writer(dest);
         writer.stream() << std::string(1 << 20, 'x');
         writer.stream().flush();
         (void)!write(ready, "x", 1);
         for (;;) {
           writer.stream() << std::string(1 << 16, 'y');
           writer.stream().flush();
         }
       }},
      {"full backup",
       [&](int ready) {
         (void)!write(ready, "x", 1);
         // Alternates between two names, so from the third round on the kill can also strike while
         // an existing archive is being replaced.
         for (int i = 0;; ++i) create_backup(*db_, *archives_ / ("b" + std::to_string(i % 2) + ".pursly"));
       }},
  };
  for (const auto& c : cases) {
    for (const auto& e : fs::directory_iterator(archives_->path())) fs::remove_all(e.path());
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(fds[0]);
      try {
        c.write(fds[1]);
      } catch (...) {
      }
      // Leaves without running destructors or the test framework's own ending, which in the child
      // would act on folders that the parent still uses.
      _exit(0);
    }
    // With the parent's write end closed, a child that dies early makes the read below return 0
    // and fail; otherwise the read would wait for ever.
    close(fds[1]);
    char byte = 0;
    ASSERT_EQ(read(fds[0], &byte, 1), 1) << c.label;
    close(fds[0]);
    // Gives the child 150 milliseconds to get into the middle of its work after its sign.
    usleep(150 * 1000);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    // Shows that the child was ended by the signal. A writer that had failed and reached _exit
    // would make the following checks meaningless.
    EXPECT_TRUE(WIFSIGNALED(status)) << c.label;
    // Only complete archives may be there, never a temporary file.
    for (const auto& e : fs::directory_iterator(archives_->path())) {
      const std::string name = e.path().filename().string();
      // b0 and b1 come from the backup case alone, so after the export case the folder must be
      // empty, with neither out.csv nor a temporary file in it.
      EXPECT_TRUE(name == "b0.pursly" || name == "b1.pursly") << c.label << ": " << name;
      if (name.ends_with(".pursly")) {
        // An archive under its final name must be whole: its description is readable and counts
        // all 20000 rows.
        EXPECT_EQ(read_backup_meta(e.path()).transaction_count, 20000) << name;
      }
    }
    // What is left beside the database goes at the next start.
    remove_stale_restore_files(db_path());
    EXPECT_EQ(folder_names(dir_.path()),
              (std::set<std::string>{"pursly.db", "pursly.db-wal", "pursly.db-shm"}))
        << c.label;
  }
}

TEST(BackupNames, ProposedFileName) {
  EXPECT_EQ(backup_file_name(make_date(2026, 3, 1)), "pursly-backup-2026-03-01.pursly");
}

}  // namespace
}  // namespace pursly
