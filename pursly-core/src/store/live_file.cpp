/*
 * Examines the ledger file on disk through short-lived read-only connections and reports what
 * would keep it from being opened or trusted as this program's database. The checks return a
 * message for a problem and nothing otherwise, which also covers cases they leave for the real
 * opening to report. One function goes further and moves a write-ahead log that belongs to another
 * database out of the way, working from a copy it has tested first. The rest resolves links to the
 * ledger, creates private folders and takes group and other permissions off the program's files.
 * Companion files are found by appending "-wal" or "-shm" to the path, so the path given should be
 * the resolved one.
 */
#include "store/live_file.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <vector>

#include "store/instance_lock.hpp"
#include "store/schema_check.hpp"
#include "util/clock.hpp"
#include "util/dates.hpp"

namespace pursly {

namespace fs = std::filesystem;

namespace {

// A read-only connection that never checkpoints or rolls anything into the file. Reading a file
// in WAL mode makes "-wal" and "-shm" companions; those it made are removed again (a log that
// holds anything is left alone).
class Peek {
 public:
  explicit Peek(const fs::path& file) {
    std::error_code ec;
    // Noted before the open, because afterwards a companion made by this connection looks the same
    // as one that was there already. Only names absent now are candidates for removal.
    for (const char* companion : {"-wal", "-shm"}) {
      fs::path p = file.string() + companion;
      if (!fs::exists(fs::symlink_status(p, ec))) made_.push_back(std::move(p));
    }
    // A failed open normally still leaves a handle that holds the message, which is why error()
    // and code() test db_ and not ok_.
    ok_ =
        sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK;
    if (ok_) Database::harden(db_);
  }
  ~Peek() {
    // Closes before the files are removed, and accepts a null handle. The statements must be
    // finalized by then, or SQLite keeps the connection alive behind the closed handle.
    sqlite3_close_v2(db_);
    std::error_code ec;
    for (const auto& p : made_) {
      // A missing log gives an error size that is not 0 either, so it is skipped as well.
      if (p.string().ends_with("-wal") && fs::file_size(p, ec) != 0) continue;
      fs::remove(p, ec);
    }
  }
  // A copy would close the same handle twice and remove the companions while the other object
  // still reads.
  Peek(const Peek&) = delete;
  Peek& operator=(const Peek&) = delete;

  bool ok() const { return ok_; }
  sqlite3* db() const { return db_; }
  // Describes the latest call on the connection, so it has to be read before another statement
  // runs.
  std::string error() const { return db_ ? sqlite3_errmsg(db_) : "out of memory"; }
  int code() const { return db_ ? sqlite3_extended_errcode(db_) : SQLITE_NOMEM; }

  // The first column of the first row; nothing when the statement fails (or gives no row).
  std::optional<std::string> text(const char* sql) const {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) != SQLITE_OK) return std::nullopt;
    std::optional<std::string> value;
    if (sqlite3_step(st) == SQLITE_ROW) {
      const auto* t = sqlite3_column_text(st, 0);
      // Copied before the finalize below, which frees the column's memory. A NULL value becomes an
      // empty string, so nullopt keeps its meaning of no row or a failure.
      value = t ? reinterpret_cast<const char*>(t) : "";
    }
    sqlite3_finalize(st);
    return value;
  }
  std::optional<long long> number(const char* sql) const {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) != SQLITE_OK) return std::nullopt;
    std::optional<long long> value;
    // Without the type test SQLite would convert text such as "abc" to 0. live_version_problem
    // relies on the empty result to recognise a version that is no number.
    if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_type(st, 0) == SQLITE_INTEGER)
      value = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return value;
  }
  // A failing query counts as a missing table, so false does not prove that the file was readable.
  bool has_table(const char* name) const {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1", -1, &st,
                           nullptr) != SQLITE_OK)
      return false;
    sqlite3_bind_text(st, 1, name, -1, SQLITE_STATIC);
    const bool found = sqlite3_step(st) == SQLITE_ROW;
    sqlite3_finalize(st);
    return found;
  }

 private:
  sqlite3* db_ = nullptr;
  bool ok_ = false;
  std::vector<fs::path> made_;
};

// Nothing returned means the check passed; a string is the engine's error or the first finding.
// Later findings are not read.
std::optional<std::string> quick_check(const Peek& peek) {
  if (!peek.ok()) return peek.error();
  const auto result = peek.text("PRAGMA quick_check");
  if (!result) return peek.error();
  if (*result != "ok") return *result;
  return std::nullopt;
}

// The program's own tables at a version it writes, and no damage.
bool sound(const fs::path& file) {
  const Peek peek(file);
  if (!peek.ok()) return false;
  // The cheap tests come first, as quick_check has to go through the whole file.
  if (!peek.has_table("transactions") || !peek.has_table("categories")) return false;
  const auto schema = inspect_foreign_schema(peek.db());
  if (schema.problem || schema.version < 1) return false;
  return !quick_check(peek);
}

// A private copy of `file` beside it, made before anything else happens to it.
std::optional<fs::path> keep_copy(const fs::path& file) {
  // mkostemp writes the unique name over the XXXXXX in place, so name holds the real path
  // afterwards. The copy lies in the same folder, which lets a later rename put it over the
  // original within one filesystem.
  std::string name = file.string() + ".before-log-XXXXXX";
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  ::close(fd);
  std::error_code ec;
  // The empty file from mkostemp already has this name, so the copy must be allowed to overwrite
  // it.
  fs::copy_file(file, name, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    fs::remove(name, ec);
    return std::nullopt;
  }
  return fs::path(name);
}

}  // namespace

// Reports a schema_version table that cannot be right: more than one row, a value that is no
// integer, or a version below 1. A missing file, one without tables and one that cannot be read
// give no message.
std::optional<std::string> live_version_problem(const fs::path& file) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  const Peek peek(file);
  if (!peek.ok()) return std::nullopt;  // the opening says what is wrong
  const auto tables = peek.number("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'");
  if (!tables || *tables == 0) return std::nullopt;
  const std::string where = file.string();
  const auto left = [](std::string text) { return text + " It was left unchanged."; };
  if (peek.has_table("schema_version")) {
    const auto rows = peek.number("SELECT COUNT(*) FROM schema_version");
    if (!rows) return std::nullopt;
    // Two rows leave no way to tell which version holds, so the file is reported and no row is
    // picked.
    if (*rows > 1) return left(fmt::format("{} holds {} schema versions instead of one.", where, *rows));
    if (*rows == 1) {
      const auto version = peek.number("SELECT version FROM schema_version");
      if (!version) return left(fmt::format("{} holds a schema version that is no number.", where));
      if (*version < 1)
        return left(
            fmt::format("{} has schema version {}, which no version of Pursly writes.", where, *version));
      return std::nullopt;
    }
  }
  // No version row: opening finds the version from the tables and writes it back.
  return std::nullopt;
}

// Returns the path of the real file behind a link. A path that is no link, or does not exist,
// comes back as given.
fs::path resolve_ledger_path(const fs::path& file) {
  std::error_code ec;
  if (!fs::is_symlink(fs::symlink_status(file, ec))) return file;
  // canonical needs an existing target, so a link whose target is not there yet fails here and
  // goes on to the steps below.
  fs::path real = fs::canonical(file, ec);
  if (!ec) return real;
  // A link to a file not made yet: the target it names, made absolute beside the link.
  fs::path target = fs::read_symlink(file, ec);
  if (ec) return file;
  // A relative target counts from the link's folder and not from the working directory: a link
  // /data/a/ledger.db to ../b/x.db gives /data/b/x.db.
  return target.is_absolute() ? target : (file.parent_path() / target).lexically_normal();
}

namespace {

// What lies under a companion's name, for a message; nothing for a plain file or no file.
std::optional<std::string> odd_kind(const fs::path& p) {
  std::error_code ec;
  // Uses symlink_status so that a link is reported as a link, even when it leads to a plain file.
  switch (fs::symlink_status(p, ec).type()) {
    case fs::file_type::not_found:
    case fs::file_type::regular:
      return std::nullopt;
    case fs::file_type::directory:
      return "a folder";
    case fs::file_type::symlink:
      return "a symbolic link";
    case fs::file_type::fifo:
      return "a named pipe";
    case fs::file_type::socket:
      return "a socket";
    case fs::file_type::block:
    case fs::file_type::character:
      return "a device";
    default:
      return ec ? std::optional<std::string>(ec.message()) : "not a plain file";
  }
}

// Separates a file that is no database of this program from a damaged one and from a plain failure
// to read, since set_aside_foreign_log goes on for NotOurs alone.
enum class Reading { Ours, NotOurs, Damaged, Failed };

Reading classify(int code) {
  // The low byte of an extended code is its primary code: 267, a special case of SQLITE_CORRUPT,
  // gives 267 & 255 = 11, which is SQLITE_CORRUPT itself.
  switch (code & 0xff) {
    case SQLITE_NOTADB:
      return Reading::NotOurs;
    case SQLITE_CORRUPT:
      return Reading::Damaged;
    default:
      return Reading::Failed;
  }
}

// The file as the engine reads it with its log: this program's tables, another database, or
// the engine's failure.
Reading read_through_log(const fs::path& file, std::string& error) {
  const Peek peek(file);
  if (!peek.ok()) {
    error = peek.error();
    return classify(peek.code());
  }
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(
      peek.db(),
      "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name IN ('transactions', 'categories')",
      -1, &st, nullptr);
  long long found = 0;
  if (rc == SQLITE_OK) {
    rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) found = sqlite3_column_int64(st, 0);
  }
  sqlite3_finalize(st);
  // A query that fails is judged by its error code; only one that ran is judged by the tables it
  // found.
  if (rc != SQLITE_OK && rc != SQLITE_ROW) {
    error = peek.error();
    return classify(peek.code());
  }
  // Table names are unique in a database, so a count of 2 means that both are there. One of the
  // two alone counts as another database.
  return found == 2 ? Reading::Ours : Reading::NotOurs;
}

}  // namespace

// Moves a log away only when the file read with it is not this program's and a copy of the file
// without it is a sound ledger. An empty result means nothing was set aside, an error means the
// start should stop, and a path tells where the log went.
LiveLog set_aside_foreign_log(const fs::path& file) {
  std::error_code ec;
  // Both names are looked at before a connection is opened, so an odd companion is reported with
  // nothing touched.
  for (const char* companion : {"-wal", "-shm"}) {
    const fs::path p = file.string() + companion;
    if (const auto kind = odd_kind(p))
      return {std::nullopt,
              fmt::format("{} is {}, not a file of the database. Nothing was changed: remove it, "
                          "then start Pursly again.",
                          p.string(), *kind)};
  }
  const fs::path wal = file.string() + "-wal";
  // An absent or empty log holds no frames that could change what the file reads as.
  if (!fs::exists(wal, ec) || fs::file_size(wal, ec) == 0 || ec) return {};
  if (!fs::is_regular_file(file, ec)) return {};
  std::string error;
  switch (read_through_log(file, error)) {
    case Reading::Ours:
    case Reading::Damaged:
      return {};  // the ledger's own log; the damage check tells the rest
    case Reading::Failed:
      return {std::nullopt, fmt::format("{} could not be read together with its log {} ({}). Both were left "
                                        "unchanged.",
                                        file.string(), wal.string(), error)};
    case Reading::NotOurs:
      break;
  }
  // Only the main file is copied. Under its new name the engine finds no log beside it, so sound()
  // sees the ledger as it is alone.
  const auto copy = keep_copy(file);
  if (!copy) return {};
  // Removes the copy and the companions its reading may have left, on each return below. An empty
  // path switches this off.
  struct Remove {
    fs::path p;
    ~Remove() {
      if (p.empty()) return;
      std::error_code ignored;
      for (const char* companion : {"", "-wal", "-shm", "-journal"})
        fs::remove(p.string() + companion, ignored);
    }
  } cleanup{*copy};
  // The file alone must be a sound ledger: otherwise the log is not what keeps it from opening.
  if (!sound(*copy)) return {};

  const auto now = clock().now_local();
  // For a ledger.db at 09:07:03 on 5 March 2024 the name is
  // ledger.db-wal.set-aside-20240305-090703. tighten_private_files finds these files by the part
  // before the date, so the two must agree.
  fs::path aside = fs::path(fmt::format("{}-wal.set-aside-{:04}{:02}{:02}-{:02}{:02}{:02}", file.string(),
                                        year_of(now.date), month_of(now.date), day_of(now.date), now.hour,
                                        now.minute, now.second));
  // A rename would silently replace a file of the same name, so a second log within one second
  // gets the suffix -2, the next -3.
  for (int n = 2; fs::exists(fs::symlink_status(aside, ec)); ++n)
    aside = fs::path(fmt::format("{}-wal.set-aside-{:04}{:02}{:02}-{:02}{:02}{:02}-{}", file.string(),
                                 year_of(now.date), month_of(now.date), day_of(now.date), now.hour,
                                 now.minute, now.second, n));
  // The log goes first. If this rename fails, the ledger and its log are still in place and the
  // function reports nothing set aside.
  fs::rename(wal, aside, ec);
  if (ec) return {};
  // The file as it was before anything read it.
  fs::rename(*copy, file, ec);
  // After a successful rename the copy has become the ledger; after a failed one the original
  // stays and the copy is cleaned up.
  if (!ec) cleanup.p.clear();
  // The shared-memory file is an index into the log that was just moved. SQLite builds a new one
  // when it needs it.
  fs::remove(file.string() + "-shm", ec);
  return {aside, std::nullopt};
}

// Looks for damage in two quick steps: the size stated in the header against the real size, then a
// first read of the schema. It does not go through all pages as quick_check_problem does.
std::optional<std::string> open_damage(const fs::path& file) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  const auto size = fs::file_size(file, ec);
  if (ec || size == 0) return std::nullopt;  // an empty file is a new database
  const fs::path wal = file.string() + "-wal";
  const bool log_in_use = fs::exists(wal, ec) && fs::file_size(wal, ec) > 0;
  // The header's page count holds when its change counter matches the one beside it. With frames
  // in the log the file may be shorter than the header says until the next checkpoint.
  if (!log_in_use && size >= 100) {
    // O_NONBLOCK keeps the open from hanging if a named pipe has taken the name since the check
    // above.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd >= 0) {
      unsigned char head[100] = {};
      const bool read = ::pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head);
      ::close(fd);
      // Joins four bytes with the highest first, as the header stores them: 00 00 01 02 gives 258.
      auto be32 = [&](int at) {
        return (std::uint32_t{head[at]} << 24) | (std::uint32_t{head[at + 1]} << 16) |
               (std::uint32_t{head[at + 2]} << 8) | std::uint32_t{head[at + 3]};
      };
      // Sixteen bytes take in the zero that ends the string, which is part of the header's
      // signature.
      if (read && std::memcmp(head, "SQLite format 3", 16) == 0) {
        std::uint64_t page = (std::uint32_t{head[16]} << 8) | head[17];
        // The field has two bytes and cannot hold 65536, so the format writes that page size as 1.
        if (page == 1) page = 65536;
        const std::uint64_t pages = be32(28);
        // With pages of 4096 bytes and a count of 10 the file needs 40960 bytes, so one of 36864
        // is reported as cut short. A longer file is not reported.
        if (pages > 0 && be32(24) == be32(92) && pages * page > size)
          return fmt::format("the file is cut short: it holds {} of the {} bytes its header states", size,
                             pages * page);
      }
    }
  }
  const Peek peek(file);
  if (!peek.ok()) return std::nullopt;  // cannot be read at all: the opening says why
  sqlite3_stmt* st = nullptr;
  // Any query on sqlite_master makes the engine read the header and parse the schema, which is
  // enough to bring up damage there.
  int rc = sqlite3_prepare_v2(peek.db(), "SELECT COUNT(*) FROM sqlite_master", -1, &st, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_step(st);
  sqlite3_finalize(st);
  if (rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE) return std::nullopt;
  const int primary = peek.code() & 0xff;
  // Other failures, such as a locked file, say nothing about damage and are left for the opening
  // to report.
  if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) return peek.error();
  return std::nullopt;
}

// Reads one setting without opening the ledger for writing. A missing file, table or key gives
// nothing, and so does a value that is not stored as text.
std::optional<std::string> peek_setting(const fs::path& file, const std::string& key) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  const Peek peek(file);
  if (!peek.ok()) return std::nullopt;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(peek.db(), "SELECT value FROM settings WHERE key = ?1", -1, &st, nullptr) !=
      SQLITE_OK)
    return std::nullopt;
  sqlite3_bind_text(st, 1, key.c_str(), -1, SQLITE_TRANSIENT);
  std::optional<std::string> value;
  if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_type(st, 0) == SQLITE_TEXT)
    value = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  sqlite3_finalize(st);
  return value;
}

void create_private_folders(const fs::path& folder, std::error_code& ec) {
  ec.clear();
  if (folder.empty()) return;
  // A folder that exists already is accepted with the permissions it has; tighten_private_files is
  // what narrows those.
  if (fs::is_directory(folder, ec)) return;
  ec.clear();
  // Each missing ancestor, outermost first, made 0700 whatever the umask.
  std::vector<fs::path> missing;
  // Walks upwards until a name exists. For /a/b/c with only /a there, missing holds /a/b/c and
  // then /a/b, and the reverse loop below makes /a/b first.
  for (fs::path p = folder; !p.empty() && !fs::exists(fs::symlink_status(p, ec)); p = p.parent_path()) {
    missing.push_back(p);
    // The parent of the root is the root itself, so without this the walk would not end.
    if (p == p.parent_path()) break;
  }
  // The walk leaves a "not found" error behind, which the caller must not take for a failure.
  ec.clear();
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    // EEXIST is accepted because another process may have made the folder since the walk.
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) {
      ec = std::error_code(errno, std::generic_category());
      return;
    }
    ::chmod(it->c_str(), 0700);
  }
  // Catches a plain file under the folder's name, which mkdir passes over as EEXIST.
  if (!fs::is_directory(folder, ec) && !ec) ec = std::make_error_code(std::errc::not_a_directory);
}

// Takes the group and other permissions off a plain file or folder, and returns true only when it
// changed something. Links and other kinds are left alone.
bool tighten(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return false;
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return false;
  // Mode 0600 or 0700 gives 0 here and needs no change; 0644 gives 044 and goes on to become 0600.
  if ((st.st_mode & 077) == 0) return false;
  // Through a descriptor of what was looked at, so a name swapped for a link meanwhile is not followed.
  const int fd = ::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  // One the owner may not read (write-only): by name, as it was just looked at.
  if (fd < 0) return errno == EACCES && ::chmod(p.c_str(), st.st_mode & 07700) == 0;
  struct stat opened {};
  bool done = false;
  // The same inode on the same device means that the descriptor is the file seen by lstat. If the
  // name was given to another file in between, nothing is changed.
  if (::fstat(fd, &opened) == 0 && opened.st_ino == st.st_ino && opened.st_dev == st.st_dev)
    done = ::fchmod(fd, opened.st_mode & 07700) == 0;
  ::close(fd);
  return done;
}

// Narrows the data folder, the lock file, the ledger with its companions, the copies kept beside
// it and the automatic backups. The result lists only the paths whose mode really changed, so a
// second run normally returns an empty list.
std::vector<fs::path> tighten_private_files(const fs::path& data_folder, const fs::path& ledger,
                                            const fs::path& backup_folder) {
  std::vector<fs::path> tightened;
  auto take = [&](const fs::path& p) {
    if (tighten(p)) tightened.push_back(p);
  };
  take(data_folder);
  take(data_folder / kInstanceLockName);
  for (const char* companion : {"", "-wal", "-shm"}) take(fs::path(ledger.string() + companion));
  // A ledger given as a bare file name has an empty parent path, which cannot be listed, so the
  // current folder is used.
  const fs::path folder = ledger.has_parent_path() ? ledger.parent_path() : fs::path(".");
  const std::string name = ledger.filename().string();
  const std::string stem = ledger.stem().string();
  std::error_code ec;
  // A folder that cannot be listed ends the loop through ec without an exception, and the files
  // found so far stay in the result.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    // For ledger.db the first prefix is built from "ledger" and the second from "ledger.db", as
    // the set-aside name keeps the extension.
    if (entry.starts_with(stem + "-before-restore-") || entry.starts_with(name + "-wal.set-aside-"))
      take(it->path());
  }
  if (backup_folder.empty()) return tightened;
  take(backup_folder);
  ec.clear();
  for (fs::directory_iterator it(backup_folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    // Only names of this pattern are touched, since the user's backup folder may hold files that
    // are not the program's.
    if (entry.starts_with("pursly-auto-") && entry.ends_with(".db")) take(it->path());
  }
  return tightened;
}

// The full check for callers outside. Unlike open_damage it reports a missing file as a problem,
// because the read-only open fails and its message is returned.
std::optional<std::string> quick_check_problem(const fs::path& file) {
  const Peek peek(file);
  return quick_check(peek);
}

bool opened_read_only(const Database& db) {
  // SQLite can fall back to a read-only connection when the file may not be written, so the open
  // connection is asked. is_open() comes first because the handle is only of use then.
  return db.is_open() && sqlite3_db_readonly(db.handle(), "main") == 1;
}

}  // namespace pursly
