#pragma once
// What is read from a database file made elsewhere (a restored archive or copy) before its rows
// enter a database of this program's own schema, and the checks such a database passes before it
// takes the live file's place.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace pursly {

class Database;

// A name quoted as an SQL identifier (double quotes, an inner one doubled), for the names that
// must be spliced into SQL text: ours, or those of an attached schema.
std::string sql_name(std::string_view name);

// The schema version of a file whose version row is missing, found from its tables and columns
// (the work each migration step leaves): 0 when it holds no categories yet, so the first step
// seeds them; else the newest step whose work is there, 1 to kSchemaVersion.
int detect_schema_version(sqlite3* db, std::string_view schema = "main");

struct ForeignSchema {
  // Why the file is refused, for a message ("holds a trigger \"t\""); nothing when it is acceptable.
  std::optional<std::string> problem;
  // The version stored in its schema_version table: at most one integer row from 1 to
  // kSchemaVersion (none: detect_schema_version), else a problem.
  int version = 0;
};

// Reads sqlite_master and the version of the schema `schema` ("main", or an attached name) of the
// connection `db`. Refused: any trigger or view, a virtual table, a table or index no schema
// version up to kSchemaVersion has, an index of ours on another table, a file that lacks a table
// its own stated version has, and a version that is not one integer row from 1 to kSchemaVersion.
ForeignSchema inspect_foreign_schema(sqlite3* db, std::string_view schema = "main");

// One table to copy: the columns this program's schema has for it at the foreign version.
struct TableCopy {
  std::string table;
  std::vector<std::string> columns;
};

// The tables of `version` and their columns, to be copied from the attached schema `foreign` into
// "main" (a blank database holding this program's schema). Columns the foreign table has beyond
// ours are left out unread. Gives a problem text instead when the foreign table lacks one of our
// columns or computes it (a generated column: its expression is foreign code and is never run).
struct CopyPlan {
  std::vector<TableCopy> tables;
  std::optional<std::string> problem;
};
CopyPlan plan_foreign_copy(sqlite3* db, std::string_view foreign, int version);

// The first value of `db` (this program's schema) that no version of the program stores: an
// amount that is not a finite number up to 1,000,000,000,000, a rate that is not finite, a type or
// frequency outside its set, a date that is not a real calendar date, a month that is not
// "YYYY-MM", a category tree with a loop, a reference to a row that does not exist. The text
// names the table ("the table \"budgets\" holds an invalid month in row 4"); nothing when every
// value passes.
std::optional<std::string> find_invalid_value(const Database& db);

// Deletes the rows whose declared references name a row that does not exist (split lines of a
// deleted transaction), and what that leaves dangling; gives how many rows went.
std::int64_t remove_dangling_rows(const Database& db);

// The result of SQLite's full integrity check of a database file, opened read-only: nothing when
// it says "ok", else its first complaint (or why the file could not be read). For checking a copy
// before calling it a backup.
std::optional<std::string> database_file_problem(const std::filesystem::path& file);
// The same for an open connection's main database.
std::optional<std::string> database_problem(sqlite3* db);

}  // namespace pursly
