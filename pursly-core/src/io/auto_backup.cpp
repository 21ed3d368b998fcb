#include "io/auto_backup.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <system_error>
#include <vector>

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

// Copies sorted by the bytes of their names: oldest first for the dated pattern.
std::vector<std::filesystem::path> list_copies(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) throw AutoBackupError(fmt::format("Could not read backup dir: {}", ec.message()));
  std::vector<std::filesystem::path> copies;
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    std::error_code type_ec;
    if (!it->is_regular_file(type_ec)) continue;
    if (is_auto_backup_name(it->path().filename().string())) copies.push_back(it->path());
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
  return file_name.size() >= kPrefix.size() + kSuffix.size() && file_name.starts_with(kPrefix) &&
         file_name.ends_with(kSuffix);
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
  const auto integrity = single_value("PRAGMA integrity_check");
  if (!integrity) return std::string(sqlite3_errmsg(handle));
  if (*integrity != "ok") return fmt::format("integrity check failed: {}", *integrity);
  const auto count = single_value("SELECT COUNT(*) FROM transactions");
  if (!count) return std::string(sqlite3_errmsg(handle));
  if (*count != std::to_string(transaction_count))
    return fmt::format("the copy holds {} transactions instead of {}", *count, transaction_count);
  return std::nullopt;
}

std::filesystem::path run_auto_backup(const Database& db, const std::filesystem::path& folder,
                                      const BackupCopyCheck& check) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) throw AutoBackupError(fmt::format("Could not create backup directory: {}", ec.message()));

  const auto now = clock().now_local();
  const auto path = folder / auto_backup_file_name(now);
  std::int64_t live_count = 0;
  try {
    live_count = count_transactions(db);
    // Bound, so no quote in the folder's name can change the statement.
    db.prepare("VACUUM INTO ?1").bind(1, path.string()).run();
  } catch (const std::exception& e) {
    throw AutoBackupError(fmt::format("Backup failed: {}", e.what()));
  }
  auto problem = check(path, live_count);
  if (problem) {
    // Another connection (the window's, while Back Up Now runs on a worker) may have saved or
    // removed rows between the count and the copy: the copy may hold the later count instead.
    std::optional<std::int64_t> later;
    try {
      later = count_transactions(db);
    } catch (const std::exception&) {
    }
    if (later && *later != live_count) problem = check(path, *later);
  }
  if (problem) {
    std::filesystem::remove(path, ec);
    throw AutoBackupError(fmt::format("Backup failed: {}", *problem));
  }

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

std::optional<std::filesystem::path> check_and_run_auto_backup(const Database& db,
                                                               const std::filesystem::path& default_dir) {
  if (!auto_backup_enabled(read_setting(db, "auto_backup_enabled"))) return std::nullopt;
  auto read = [&db](std::string_view key) { return read_setting(db, key); };
  if (!auto_backup_due(read("auto_backup_frequency"), read("auto_backup_last"), clock().today()))
    return std::nullopt;
  try {
    return run_auto_backup(db, auto_backup_folder(read("auto_backup_dir"), default_dir));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace pursly
