#include "io/auto_backup.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sqlite3.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <mutex>
#include <system_error>
#include <vector>

#include "store/live_file.hpp"
#include "store/schema_check.hpp"
#include "util/numbers.hpp"

namespace pursly {

namespace {

constexpr std::string_view kPrefix = "pursly-auto-";
constexpr std::string_view kSuffix = ".db";

// A failed read counts as an absent key.
std::optional<std::string> read_setting(const Database& db, std::string_view key) {
  try {
    return db.get_setting(key);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::int64_t count_transactions(const Database& db) {
  auto st = db.prepare("SELECT COUNT(*) FROM transactions");
  st.step();
  return st.get_int64(0);
}

// One copy at a time in this process: the start-up copy (a worker) and Back Up Now may meet.
std::mutex& copy_mutex() {
  static std::mutex mutex;
  return mutex;
}

bool is_plain_file(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::symlink_status(p, ec).type() == std::filesystem::file_type::regular;
}

// Copies sorted by the bytes of their names: oldest first for the dated pattern. Links and
// folders under such a name are not copies.
std::vector<std::filesystem::path> list_copies(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) throw AutoBackupError(fmt::format("Could not read backup dir: {}", ec.message()));
  std::vector<std::filesystem::path> copies;
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    if (!is_auto_backup_name(it->path().filename().string())) continue;
    if (is_plain_file(it->path())) copies.push_back(it->path());
  }
  std::stable_sort(copies.begin(), copies.end(), [](const auto& a, const auto& b) {
    return a.filename().string() < b.filename().string();
  });
  return copies;
}

}  // namespace

bool auto_backup_enabled(const std::optional<std::string>& stored) {
  return stored && *stored == "1";
}

bool auto_backup_due(const std::optional<std::string>& frequency, const std::optional<std::string>& last,
                     Date today) {
  if (!last) return true;
  const auto space = last->find(' ');
  const auto date = parse_date(std::string_view(*last).substr(0, space));
  if (!date) return true;
  const auto days = days_between(*date, today);
  const std::string freq = frequency.value_or("weekly");
  if (freq == "daily") return days >= 1;
  if (freq == "monthly") return days >= 30;
  return days >= 7;
}

std::size_t auto_backup_retention(const std::optional<std::string>& stored) {
  if (!stored) return kDefaultAutoBackupRetention;
  std::string_view text = *stored;
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() < '0' || text.front() > '9') return kDefaultAutoBackupRetention;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return kDefaultAutoBackupRetention;
  if (value > std::numeric_limits<std::size_t>::max()) return kDefaultAutoBackupRetention;
  return static_cast<std::size_t>(value);
}

std::filesystem::path auto_backup_folder(const std::optional<std::string>& stored,
                                         const std::filesystem::path& default_dir) {
  if (stored && !stored->empty()) return std::filesystem::path(*stored);
  return default_dir;
}

std::string auto_backup_file_name(const LocalDateTime& at) {
  return fmt::format("pursly-auto-{:04}-{:02}-{:02}-{:02}{:02}{:02}.db", year_of(at.date), month_of(at.date),
                     day_of(at.date), at.hour, at.minute, at.second);
}

bool is_auto_backup_name(const std::string& file_name) {
  // pursly-auto-YYYY-MM-DD-HHMMSS.db
  constexpr std::string_view stamp = "0000-00-00-000000";
  if (file_name.size() != kPrefix.size() + stamp.size() + kSuffix.size()) return false;
  if (!file_name.starts_with(kPrefix) || !file_name.ends_with(kSuffix)) return false;
  for (std::size_t i = 0; i < stamp.size(); ++i) {
    const char c = file_name[kPrefix.size() + i];
    if (stamp[i] == '-' ? c != '-' : (c < '0' || c > '9')) return false;
  }
  return true;
}

namespace {

bool is_work_folder_name(std::string_view name) {
  return name.size() == kAutoBackupWorkPrefix.size() + 6 && name.starts_with(kAutoBackupWorkPrefix);
}

// The private folder one copy is made in: mode 0700, a fresh name, locked (flock) while the copy
// runs so that a clean-up in another process leaves it alone; removed with everything in it when
// the copy is done, moved or not.
class WorkFolder {
 public:
  explicit WorkFolder(const std::filesystem::path& folder) {
    std::string name = (folder / (std::string(kAutoBackupWorkPrefix) + "XXXXXX")).string();
    if (!::mkdtemp(name.data()))
      throw AutoBackupError(fmt::format("Backup failed: {}", std::strerror(errno)));
    path_ = name;
    fd_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ >= 0) ::flock(fd_, LOCK_EX | LOCK_NB);
  }
  ~WorkFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
    if (fd_ >= 0) ::close(fd_);
  }
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
};

// An empty file only the user may read, made here and nowhere else (no link is followed);
// "VACUUM INTO" fills an existing empty file and keeps its mode.
void reserve_private_file(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throw AutoBackupError(fmt::format("Backup failed: {}", std::strerror(errno)));
  ::fchmod(fd, 0600);  // whatever the umask
  ::close(fd);
}

void sync_file(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  ::fchmod(fd, 0600);
  ::fsync(fd);
  ::close(fd);
}

// Moves the checked copy to its dated name; never replaces anything there, a link included.
void move_into_place(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
  int err = errno;
  if (err == EINVAL || err == ENOSYS) {
    // A file system without the no-replace rename: a hard link fails just the same on any name
    // already taken.
    if (::link(from.c_str(), to.c_str()) == 0) {
      ::unlink(from.c_str());
      return;
    }
    err = errno;
  }
  if (err == EEXIST)
    throw AutoBackupError(fmt::format("Backup failed: {} already exists", to.filename().string()));
  throw AutoBackupError(fmt::format("Backup failed: {}", std::strerror(err)));
}

std::size_t remove_unfinished_locked(const std::filesystem::path& folder) {
  std::size_t removed = 0;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return 0;
  std::vector<std::filesystem::path> doomed;
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const auto& p = it->path();
    const std::string name = p.filename().string();
    if (is_work_folder_name(name)) {
      std::error_code type_ec;
      if (std::filesystem::symlink_status(p, type_ec).type() != std::filesystem::file_type::directory)
        continue;
      // A copy still running (another process on the same folder) holds its folder's lock.
      const int fd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) continue;
      const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
      ::close(fd);
      if (free) doomed.push_back(p);
    } else if (name.ends_with("-journal") && is_auto_backup_name(name.substr(0, name.size() - 8))) {
      // An unfinished copy of earlier versions: the copy and its journal.
      const auto copy = p.parent_path() / name.substr(0, name.size() - 8);
      if (is_plain_file(copy)) doomed.push_back(copy);
      if (is_plain_file(p)) doomed.push_back(p);
    }
  }
  for (const auto& p : doomed) {
    std::error_code rm_ec;
    if (std::filesystem::remove_all(p, rm_ec) > 0 && !rm_ec) ++removed;
  }
  return removed;
}

}  // namespace

std::size_t remove_unfinished_auto_backups(const std::filesystem::path& folder) {
  std::lock_guard guard(copy_mutex());
  return remove_unfinished_locked(folder);
}

std::optional<std::filesystem::path> newest_auto_backup(const std::filesystem::path& folder) {
  try {
    auto copies = list_copies(folder);
    if (copies.empty()) return std::nullopt;
    return copies.back();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::string> verify_backup_copy(const std::filesystem::path& copy,
                                              std::int64_t transaction_count) {
  sqlite3* handle = nullptr;
  const int rc = sqlite3_open_v2(copy.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr);
  struct Closer {
    sqlite3* h;
    ~Closer() { sqlite3_close_v2(h); }
  } closer{handle};
  if (rc != SQLITE_OK) return handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc);
  auto single_value = [&](const char* sql) -> std::optional<std::string> {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(handle, sql, -1, &st, nullptr) != SQLITE_OK) return std::nullopt;
    std::optional<std::string> value;
    if (sqlite3_step(st) == SQLITE_ROW) {
      const auto* text = sqlite3_column_text(st, 0);
      value = text ? reinterpret_cast<const char*>(text) : "";
    }
    sqlite3_finalize(st);
    return value;
  };
  if (const auto problem = database_problem(handle))
    return fmt::format("integrity check failed: {}", *problem);
  const auto count = single_value("SELECT COUNT(*) FROM transactions");
  if (!count) return std::string(sqlite3_errmsg(handle));
  if (*count != std::to_string(transaction_count)) {
    const auto held = parse_int<std::int64_t>(*count);
    return fmt::format("the copy holds {} transactions instead of {}", held ? format_count(*held) : *count,
                       format_count(transaction_count));
  }
  return std::nullopt;
}

std::filesystem::path run_auto_backup(const Database& db, const std::filesystem::path& folder,
                                      const BackupCopyCheck& check) {
  std::error_code ec;
  // Folders made for the copies are the user's alone (0700).
  create_private_folders(folder, ec);
  if (ec) throw AutoBackupError(fmt::format("Could not create backup directory: {}", ec.message()));

  std::lock_guard guard(copy_mutex());
  const auto now = clock().now_local();
  const auto path = folder / auto_backup_file_name(now);
  const WorkFolder work(folder);
  const auto partial = work.path() / "copy.db";
  reserve_private_file(partial);
  std::int64_t live_count = 0;
  try {
    live_count = count_transactions(db);
    // Bound, so no quote in the folder's name can change the statement.
    db.prepare("VACUUM INTO ?1").bind(1, partial.string()).run();
  } catch (const std::exception& e) {
    throw AutoBackupError(fmt::format("Backup failed: {}", e.what()));
  }
  sync_file(partial);
  auto problem = check(partial, live_count);
  if (problem) {
    // Another connection (the window's, while Back Up Now runs on a worker) may have saved or
    // removed rows between the count and the copy: the copy may hold the later count instead.
    std::optional<std::int64_t> later;
    try {
      later = count_transactions(db);
    } catch (const std::exception&) {
    }
    if (later && *later != live_count) problem = check(partial, *later);
  }
  // The work folder goes with whatever is in it.
  if (problem) throw AutoBackupError(fmt::format("Backup failed: {}", *problem));
  move_into_place(partial, path);

  try {
    db.set_setting("auto_backup_last", format_local_datetime(now, false));
    db.set_setting("last_backup_date", format_date(now.date));
  } catch (const std::exception&) {
    // The copy stands; the schedule simply tries again next time.
  }

  std::size_t keep = auto_backup_retention(read_setting(db, "auto_backup_retention"));
  auto copies = list_copies(folder);
  // The new copy is the one verified just now: it stays whatever sorts after it.
  std::erase_if(copies, [&](const auto& p) { return p.filename() == path.filename(); });
  keep = keep > 0 ? keep - 1 : 0;
  if (copies.size() > keep) {
    const auto excess = copies.size() - keep;
    for (std::size_t i = 0; i < excess; ++i) std::filesystem::remove(copies[i], ec);
  }
  return path;
}

bool auto_backup_due_now(const Database& db) {
  if (!auto_backup_enabled(read_setting(db, "auto_backup_enabled"))) return false;
  return auto_backup_due(read_setting(db, "auto_backup_frequency"), read_setting(db, "auto_backup_last"),
                         clock().today());
}

std::filesystem::path auto_backup_target(const Database& db, const std::filesystem::path& default_dir) {
  return auto_backup_folder(read_setting(db, "auto_backup_dir"), default_dir);
}

std::optional<std::filesystem::path> check_and_run_auto_backup(const Database& db,
                                                               const std::filesystem::path& default_dir) {
  if (!auto_backup_due_now(db)) return std::nullopt;
  try {
    return run_auto_backup(db, auto_backup_target(db, default_dir));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

AutoBackupOutcome run_startup_auto_backup(const Database& db, const std::filesystem::path& default_dir) {
  const auto folder = auto_backup_target(db, default_dir);
  remove_unfinished_auto_backups(folder);
  if (!auto_backup_due_now(db)) return {};
  try {
    return {run_auto_backup(db, folder), std::nullopt};
  } catch (const std::exception& e) {
    return {std::nullopt, std::string(e.what())};
  }
}

}  // namespace pursly
