#pragma once
// Full-backup archives: one ZIP file holding a consistent copy of the database ("pursly.db")
// and a short description of it ("meta.json").
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "store/database.hpp"

namespace pursly {

inline constexpr std::string_view kBackupAppVersion = "0.1.0";

struct BackupMeta {
  std::string app_version;
  std::int32_t schema_version = 0;
  std::string export_date;  // local "%Y-%m-%d %H:%M:%S"
  std::int64_t transaction_count = 0;
  std::int64_t category_count = 0;
  // Not part of meta.json: the rows a restore leaves out because they refer to nothing.
  std::int64_t left_out = 0;
  bool operator==(const BackupMeta&) const = default;
};

// The error of every backup function; its text is the cause's behind a kind prefix.
class BackupError : public std::runtime_error {
 public:
  enum class Kind { Database, Io, Zip, Json, Invalid };

  static BackupError database(std::string_view d) { return {Kind::Database, "Database error: ", d}; }
  static BackupError io(std::string_view d) { return {Kind::Io, "IO error: ", d}; }
  static BackupError zip(std::string_view d) { return {Kind::Zip, "ZIP error: ", d}; }
  static BackupError json(std::string_view d) { return {Kind::Json, "JSON error: ", d}; }
  static BackupError invalid(std::string_view d) { return {Kind::Invalid, "Invalid backup: ", d}; }

  Kind kind() const { return kind_; }
  // The cause's text without the prefix.
  const std::string& detail() const { return detail_; }

 private:
  BackupError(Kind kind, std::string_view prefix, std::string_view detail)
      : std::runtime_error(std::string(prefix) + std::string(detail)), kind_(kind), detail_(detail) {}

  Kind kind_;
  std::string detail_;
};

// The name proposed for a backup made on `date`: "pursly-backup-YYYY-MM-DD.pursly".
std::string backup_file_name(Date date);

// meta.json: the five keys in field order, two-space indentation, no final line feed.
std::string backup_meta_to_json(const BackupMeta& meta);
// Accepts an object (keys in any order, unknown keys ignored) or an array of the five values in
// field order. Throws JsonError ("missing field `export_date` at line L column C", ...).
BackupMeta backup_meta_from_json(std::string_view text);

// Writes the archive of the database to `dest` (replacing a file there) and returns the
// description it stored. The copy is made under a fresh name beside the database and checked
// (PRAGMA integrity_check) before it is packed; the archive is written to a file without a name
// in dest's folder (O_TMPFILE, where the file system has it) and linked over dest only when
// complete. A copy that restore_backup would refuse is no backup: the same checks run on it first
// (a database of a newer schema version is packed as it is). Refuses a `dest` that is the database itself or one of its companion files. Throws
// BackupError.
BackupMeta create_backup(const Database& db, const std::filesystem::path& dest);

// Only the description of an archive. Throws BackupError.
BackupMeta read_backup_meta(const std::filesystem::path& backup);

// What a restore of `backup` (an archive, or a plain database copy such as the automatic ones)
// would bring, checked exactly as restore_backup checks it: the version and the two counts come
// from the database itself, never from meta.json; the date is meta.json's when it is a plain
// "%Y-%m-%d %H:%M:%S" stamp ("an unknown date" otherwise), a plain copy's modification time.
// Throws BackupError.
BackupMeta preview_backup(const std::filesystem::path& backup);

struct RestoreResult {
  // As preview_backup gives it.
  BackupMeta meta;
  // The copy of the replaced database kept beside it.
  std::filesystem::path safety_copy;
};

// Puts the contents of `backup` in place of the open database `live` (its file at live.path()).
// `backup` is an archive (plain member names only, a valid description, a "pursly.db") or a plain
// database copy; a regular file of at most 1 GiB either way. Its database is read into memory
// and only read: a new file of this program's own schema at the foreign version (one version
// row, 1 to kSchemaVersion, or none: the version its tables show) is built beside the live one,
// the known columns of the known tables copied in, the migrations run, the rows that refer to
// nothing left out (counted in meta.left_out), and every value checked against what any version
// of the program stores (store/schema_check.hpp). Nothing the foreign file defines runs or is carried over. The setting
// "auto_backup_dir" keeps the live file's value. Only then is a copy of the live database kept
// beside it, the live connection closed, its -wal and -shm files removed and the new file renamed
// into place. On success `live` is closed and the caller opens the file again. On failure the
// file at live.path() is unchanged; `live` stays open unless the failure came after closing it
// (check live.is_open() and reopen). Throws BackupError.
RestoreResult restore_backup(const std::filesystem::path& backup, Database& live);

// Keeps a copy of the open database beside its file before something replaces its contents, made
// as restore_backup makes its own: "<stem>-before-<occasion>-<date>-XXXXXX<ext>". Gives its path.
// Throws BackupError.
std::filesystem::path keep_copy_before(const Database& live, std::string_view occasion);

// Removes what backups and restores killed half-way left beside `target` (its
// "<name>.restore-XXXXXX" and "<name>.copy-XXXXXX" files and their "-journal" files); gives the files
// removed. Call only while no backup or restore can be running on that folder (at start-up).
std::vector<std::filesystem::path> remove_stale_restore_files(const std::filesystem::path& target);

}  // namespace pursly
