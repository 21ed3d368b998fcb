#pragma once
// Timed plain copies of the database ("pursly-auto-<stamp>.db") in a backup folder: when one is
// due, making and checking one, and keeping only the newest few.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "store/database.hpp"
#include "util/clock.hpp"
#include "util/dates.hpp"

namespace pursly {

// The error of run_auto_backup; what() is the whole text shown to the user.
class AutoBackupError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr std::size_t kDefaultAutoBackupRetention = 5;

// On only when the stored flag is exactly "1".
bool auto_backup_enabled(const std::optional<std::string>& stored);
// Whether a copy is due on `today`: no readable date at the start of `last` ("%Y-%m-%d", before
// the first space) makes it due; otherwise 1, 7 or 30 whole calendar days must have passed for
// "daily", any other frequency (weekly) and "monthly".
bool auto_backup_due(const std::optional<std::string>& frequency, const std::optional<std::string>& last,
                     Date today);
// A whole number with an optional leading "+"; anything else (or nothing) gives 5.
std::size_t auto_backup_retention(const std::optional<std::string>& stored);
// The stored folder when non-empty, else `default_dir`.
std::filesystem::path auto_backup_folder(const std::optional<std::string>& stored,
                                         const std::filesystem::path& default_dir);
// "pursly-auto-%Y-%m-%d-%H%M%S.db".
std::string auto_backup_file_name(const LocalDateTime& at);
// Whether a file of the folder is one of the copies: exactly the dated name the copies get, so a
// file of the user's own ("pursly-auto-notes.db") is never counted or deleted.
bool is_auto_backup_name(const std::string& file_name);
// A copy is made in a private folder of this name pattern inside the backup folder, then moved
// to its dated name once checked.
inline constexpr std::string_view kAutoBackupWorkPrefix = ".pursly-auto-partial-";

// Removes what a copy that never finished left in `folder` (its killed process, a full disk): the
// private work folders no running copy holds, and a dated copy that still has its "-journal"
// beside it (left by earlier versions, which wrote under the final name). Gives how many went.
std::size_t remove_unfinished_auto_backups(const std::filesystem::path& folder);
// The newest complete copy in `folder`, if any.
std::optional<std::filesystem::path> newest_auto_backup(const std::filesystem::path& folder);

// Empty when the copy opens, passes its integrity check and holds `transaction_count`
// transactions; otherwise why not.
std::optional<std::string> verify_backup_copy(const std::filesystem::path& copy,
                                              std::int64_t transaction_count);

// Makes a copy of the database in `folder` (created when missing) with "VACUUM INTO", checks it,
// stores auto_backup_last ("%Y-%m-%d %H:%M") and last_backup_date, then deletes the oldest copies
// beyond the stored retention. The copy is written readable by the user alone (0600) in a
// private work folder and only then moved to its dated name, never over anything already there
// (a symbolic link planted at that name included), so a dated name always means a complete,
// checked copy. A copy that fails its check is removed again and nothing older is touched; the
// copy just made is never deleted. Returns the new copy's path. Throws
// AutoBackupError ("Could not create backup directory: ...", "Backup failed: ...",
// "Could not read backup dir: ...").
// `check` stands in for verify_backup_copy in tests.
using BackupCopyCheck = std::function<std::optional<std::string>(const std::filesystem::path&, std::int64_t)>;
std::filesystem::path run_auto_backup(const Database& db, const std::filesystem::path& folder,
                                      const BackupCopyCheck& check = verify_backup_copy);

// The start-up check: when enabled and due, the new copy's path; nothing otherwise, failures
// included.
std::optional<std::filesystem::path> check_and_run_auto_backup(const Database& db,
                                                               const std::filesystem::path& default_dir);

// Whether the start-up copy is due (enabled, and the schedule says so); reads settings only.
bool auto_backup_due_now(const Database& db);
// The folder the copies go to: the stored one, else `default_dir`.
std::filesystem::path auto_backup_target(const Database& db, const std::filesystem::path& default_dir);

// What the start-up copy did: the new copy, or why there is none (the error text), or neither
// when no copy was due.
struct AutoBackupOutcome {
  std::optional<std::filesystem::path> copy;
  std::optional<std::string> error;
};
// The start-up step: removes unfinished copies from the folder, then makes a copy when one is due.
AutoBackupOutcome run_startup_auto_backup(const Database& db, const std::filesystem::path& default_dir);

}  // namespace pursly
