#pragma once
// Checks of the live database file around its opening at start-up: a write-ahead log that does
// not belong to the file, a version the file cannot have, a damaged page, a file that cannot be
// written. Every look before the opening is read-only: a refused file stays byte for byte.
#include <filesystem>
#include <optional>
#include <string>

#include "store/database.hpp"

namespace pursly {

// Why the file must not be opened for its stored version (the rest of the line after "Failed to
// open database: "), or nothing. Refused: no schema version, a version below 1, several version
// rows. A missing file, a file with no tables, and a file whose first creation was cut short
// (tables, but no version and no categories or transactions yet) are created as new. A version
// above kSchemaVersion is not judged here.
std::optional<std::string> live_version_problem(const std::filesystem::path& file);

// When a non-empty "-wal" lies beside `file` (a clean quit leaves none): whether the file read
// through it still has this program's tables and passes "quick_check". When it does not while
// the file alone does, the log belongs to another database: the file is kept as it was (a copy
// taken first is put back), the log is moved aside under a dated name and its "-shm" removed.
// Gives where the log went when it was moved, else nothing.
struct ForeignLog {
  std::filesystem::path moved_to;
};
std::optional<ForeignLog> set_aside_foreign_log(const std::filesystem::path& file);

// "quick_check" of the file through a read-only connection of its own (safe beside the
// program's connection): the first problem it reports, or nothing when the file is sound.
std::optional<std::string> quick_check_problem(const std::filesystem::path& file);

// Whether the engine opened the file for reading only (its permissions, a read-only mount).
bool opened_read_only(const Database& db);

}  // namespace pursly
