#include "store/live_file.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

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
    for (const char* companion : {"-wal", "-shm"}) {
      fs::path p = file.string() + companion;
      if (!fs::exists(fs::symlink_status(p, ec))) made_.push_back(std::move(p));
    }
    ok_ =
        sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK;
    if (ok_) Database::harden(db_);
  }
  ~Peek() {
    sqlite3_close_v2(db_);
    std::error_code ec;
    for (const auto& p : made_) {
      if (p.string().ends_with("-wal") && fs::file_size(p, ec) != 0) continue;
      fs::remove(p, ec);
    }
  }
  Peek(const Peek&) = delete;
  Peek& operator=(const Peek&) = delete;

  bool ok() const { return ok_; }
  sqlite3* db() const { return db_; }
  std::string error() const { return db_ ? sqlite3_errmsg(db_) : "out of memory"; }

  // The first column of the first row; nothing when the statement fails (or gives no row).
  std::optional<std::string> text(const char* sql) const {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) != SQLITE_OK) return std::nullopt;
    std::optional<std::string> value;
    if (sqlite3_step(st) == SQLITE_ROW) {
      const auto* t = sqlite3_column_text(st, 0);
      value = t ? reinterpret_cast<const char*>(t) : "";
    }
    sqlite3_finalize(st);
    return value;
  }
  std::optional<long long> number(const char* sql) const {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) != SQLITE_OK) return std::nullopt;
    std::optional<long long> value;
    if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_type(st, 0) == SQLITE_INTEGER)
      value = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return value;
  }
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
  if (!peek.has_table("transactions") || !peek.has_table("categories")) return false;
  const auto schema = inspect_foreign_schema(peek.db());
  if (schema.problem || schema.version < 1) return false;
  return !quick_check(peek);
}

// A private copy of `file` beside it, made before anything else happens to it.
std::optional<fs::path> keep_copy(const fs::path& file) {
  std::string name = file.string() + ".before-log-XXXXXX";
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  ::close(fd);
  std::error_code ec;
  fs::copy_file(file, name, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    fs::remove(name, ec);
    return std::nullopt;
  }
  return fs::path(name);
}

}  // namespace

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

std::optional<ForeignLog> set_aside_foreign_log(const fs::path& file) {
  std::error_code ec;
  const fs::path wal = file.string() + "-wal";
  if (fs::symlink_status(wal, ec).type() != fs::file_type::regular || fs::file_size(wal, ec) == 0)
    return std::nullopt;
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  const auto copy = keep_copy(file);
  if (!copy) return std::nullopt;
  struct Remove {
    fs::path p;
    ~Remove() {
      if (p.empty()) return;
      std::error_code ignored;
      for (const char* companion : {"", "-wal", "-shm", "-journal"})
        fs::remove(p.string() + companion, ignored);
    }
  } cleanup{*copy};
  if (sound(file)) return std::nullopt;
  // The file alone damaged as well: the log is not what broke it; the damage check tells.
  if (!sound(*copy)) return std::nullopt;

  const auto now = clock().now_local();
  fs::path aside = fs::path(fmt::format("{}-wal.set-aside-{:04}{:02}{:02}-{:02}{:02}{:02}", file.string(),
                                        year_of(now.date), month_of(now.date), day_of(now.date), now.hour,
                                        now.minute, now.second));
  for (int n = 2; fs::exists(fs::symlink_status(aside, ec)); ++n)
    aside = fs::path(fmt::format("{}-wal.set-aside-{:04}{:02}{:02}-{:02}{:02}{:02}-{}", file.string(),
                                 year_of(now.date), month_of(now.date), day_of(now.date), now.hour,
                                 now.minute, now.second, n));
  fs::rename(wal, aside, ec);
  if (ec) return std::nullopt;
  // The file as it was before anything read it.
  fs::rename(*copy, file, ec);
  if (!ec) cleanup.p.clear();
  fs::remove(file.string() + "-shm", ec);
  return ForeignLog{aside};
}

std::optional<std::string> quick_check_problem(const fs::path& file) {
  const Peek peek(file);
  return quick_check(peek);
}

bool opened_read_only(const Database& db) {
  return db.is_open() && sqlite3_db_readonly(db.handle(), "main") == 1;
}

}  // namespace pursly
