#pragma once
// Checks of the live database file around its opening at start-up: a write-ahead log that does
// not belong to the file, a version the file cannot have, a damaged page, a file that cannot be
// written. Every look before the opening is read-only: a refused file stays byte for byte.
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "store/database.hpp"

namespace pursly {

// Why the file must not be opened for its stored version (the rest of the line after "Failed to
// open database: "), or nothing. Refused: no schema version, a version below 1, several version
// rows. A missing file, a file with no tables, and a file whose first creation was cut short
// (tables, but no version and no categories or transactions yet) are created as new. A version
// above kSchemaVersion is not judged here.
std::optional<std::string> live_version_problem(const std::filesystem::path& file);

// The file a ledger path names: a symbolic link in its last part is followed to its target, so
// everything done beside the ledger (its log, a restore's swap, copies) happens beside the real
// file and the link stays a link. Any other path comes back as it is.
std::filesystem::path resolve_ledger_path(const std::filesystem::path& file);

// The log beside the live file at start-up. A non-empty "-wal" is moved aside only when, read
// through it, the file is no database of this program at all (another database's log) while the
// file alone is a sound ledger: the file is kept as it was (a copy taken first is put back), the
// log is moved aside under a dated name and its "-shm" removed. A log of this ledger stays where
// it is whatever it holds (a newer version, damage: the later checks tell). A "-wal" or "-shm"
// that is no plain file, or a log that cannot be read, refuses the start and nothing is moved.
struct LiveLog {
  std::optional<std::filesystem::path> moved_to;  // where the foreign log went
  std::optional<std::string> refused;             // the rest of the line after "Failed to open database: "
};
LiveLog set_aside_foreign_log(const std::filesystem::path& file);

// Why a file that exists cannot be opened as a database at all, found through a read-only
// connection that leaves nothing beside it: the engine's "database disk image is malformed" or
// "file is not a database", or a file shorter than its own header says (cut short). Nothing for a
// file that opens (a damaged page further in is quick_check_problem's).
std::optional<std::string> open_damage(const std::filesystem::path& file);

// A setting read from the file without writing anything; nothing when it cannot be read.
std::optional<std::string> peek_setting(const std::filesystem::path& file, const std::string& key);

// Folders made for the program's own files: each one created is 0700, whatever the umask.
void create_private_folders(const std::filesystem::path& folder, std::error_code& ec);
// Takes the group's and others' permission bits off an existing folder or file (links are not
// followed); true when it was looser.
bool tighten(const std::filesystem::path& p);
// At start: the data folder with its lock file, the ledger with its "-wal" and "-shm", the safety
// copies and set-aside logs beside the ledger, and the default backup folder with its automatic
// copies, each made private when it is looser. A folder the ledger is linked into is not the
// program's own and keeps its mode. Gives what was tightened.
std::vector<std::filesystem::path> tighten_private_files(const std::filesystem::path& data_folder,
                                                         const std::filesystem::path& ledger,
                                                         const std::filesystem::path& backup_folder);

// "quick_check" of the file through a read-only connection of its own (safe beside the
// program's connection): the first problem it reports, or nothing when the file is sound.
std::optional<std::string> quick_check_problem(const std::filesystem::path& file);

// Whether the engine opened the file for reading only (its permissions, a read-only mount).
bool opened_read_only(const Database& db);

}  // namespace pursly
