#pragma once
// What a database file from outside (a restored archive) may hold before it takes the live
// file's place: the tables and indexes that this program's schema versions create, and nothing
// that runs code when the file is used.
#include <optional>
#include <string>

struct sqlite3;

namespace pursly {

struct ForeignSchema {
  // Why the file is refused, for a message ("holds a trigger \"t\""); nothing when it is acceptable.
  std::optional<std::string> problem;
  // The version stored in its schema_version table (0 without a row); valid without a problem.
  long long version = 0;
};

// Reads sqlite_master and the version of the open connection `db`. Refused: any trigger or view,
// a virtual table, a table or index no schema version up to kSchemaVersion has, an index of ours
// on another table, and a file that lacks a table its own stated version has (older versions
// lack later tables; the migrations add them when the file is opened). Versions above
// kSchemaVersion or below 0 are reported as read; the caller decides.
ForeignSchema inspect_foreign_schema(sqlite3* db);

}  // namespace pursly
