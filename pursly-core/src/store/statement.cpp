/*
 * Wraps one prepared SQLite statement: the constructor compiles the SQL, the bind overloads fill
 * its parameters, step moves from row to row and the typed getters read the current row. Failures
 * while preparing, binding or stepping become DatabaseError exceptions whose code and message are
 * read from the connection, so the connection must outlive the statement. Text and blobs are
 * copied on the way in and out, so neither arguments nor results depend on the statement's
 * position.
 */
#include "store/statement.hpp"

#include <sqlite3.h>

#include <limits>

namespace pursly {
namespace {
const char* type_name(int t) {
  switch (t) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}
}  // namespace

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
  int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
  if (rc != SQLITE_OK) {
    // The message is copied before sqlite3_finalize, because SQLite owns that text and a later
    // call may overwrite it.
    std::string msg = sqlite3_errmsg(db);
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    throw DatabaseError::engine(sqlite3_extended_errcode(db), msg);
  }
}

Statement::~Statement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

// The source gives up its handle, so only one of the two destructors finalizes it.
Statement::Statement(Statement&& other) noexcept : db_(other.db_), stmt_(other.stmt_) { other.stmt_ = nullptr; }

void Statement::check(int rc) const {
  if (rc != SQLITE_OK) throw DatabaseError::engine(sqlite3_extended_errcode(db_), sqlite3_errmsg(db_));
}

// bind_all calls this before it binds anything: SQLite reads an unbound parameter as NULL, so a
// missing argument would otherwise go unnoticed.
void Statement::check_parameter_count(int given) const {
  int want = parameter_count();
  if (given != want)
    throw DatabaseError(DatabaseError::Kind::ParameterCount, 0,
                        "Wrong number of parameters passed to query. Got " + std::to_string(given) +
                            ", needed " + std::to_string(want));
}

// SQLite reports the highest parameter index, not the number of uses: ?1 written twice counts as
// 1.
int Statement::parameter_count() const { return stmt_ ? sqlite3_bind_parameter_count(stmt_) : 0; }

Statement& Statement::bind(int i, Null) { check(sqlite3_bind_null(stmt_, i)); return *this; }
Statement& Statement::bind(int i, std::int64_t v) { check(sqlite3_bind_int64(stmt_, i, v)); return *this; }
Statement& Statement::bind(int i, double v) { check(sqlite3_bind_double(stmt_, i, v)); return *this; }
Statement& Statement::bind(int i, std::string_view v) {
  // SQLITE_TRANSIENT makes SQLite take its own copy, which the Date overload needs because its
  // formatted string is a temporary.
  check(sqlite3_bind_text64(stmt_, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  return *this;
}
Statement& Statement::bind(int i, Date d) { return bind(i, format_date(d)); }
Statement& Statement::bind(int i, std::span<const std::uint8_t> blob) {
  // An empty span still binds a zero-length blob, not NULL.
  static const std::uint8_t empty = 0;
  const void* p = blob.empty() ? &empty : blob.data();
  check(sqlite3_bind_blob64(stmt_, i, p, blob.size(), SQLITE_TRANSIENT));
  return *this;
}

bool Statement::step() {
  if (!stmt_) return false;  // an empty statement text prepares to nothing
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  throw DatabaseError::engine(sqlite3_extended_errcode(db_), sqlite3_errmsg(db_));
}

void Statement::run() {
  while (step()) {
  }
}

void Statement::reset() {
  // sqlite3_reset keeps the bound values, so they are cleared separately; a parameter not bound
  // again is NULL in the next run.
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

bool Statement::is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }

// SQLite's column functions convert silently (the text "12abc" reads as the integer 12), so the
// stored type is compared first, before a read can convert the value.
void Statement::expect_type(int col, int want, const char* expected) const {
  int t = sqlite3_column_type(stmt_, col);
  if (t != want)
    throw DatabaseError::wrong_type(col, std::string(type_name(t)) + " where " + expected + " was expected");
}

std::int64_t Statement::get_int64(int col) const {
  expect_type(col, SQLITE_INTEGER, "Integer");
  return sqlite3_column_int64(stmt_, col);
}

int Statement::get_int(int col) const {
  auto v = get_int64(col);
  // The value is read in 64 bits and tested before narrowing, so 3000000000 throws instead of
  // wrapping.
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
    throw DatabaseError::wrong_type(col, "integer out of range");
  return static_cast<int>(v);
}

double Statement::get_double(int col) const {
  int t = sqlite3_column_type(stmt_, col);
  if (t != SQLITE_FLOAT && t != SQLITE_INTEGER)
    throw DatabaseError::wrong_type(col, std::string(type_name(t)) + " where Real was expected");
  return sqlite3_column_double(stmt_, col);
}

bool Statement::get_bool(int col) const { return get_int64(col) != 0; }

std::string Statement::get_text(int col) const {
  expect_type(col, SQLITE_TEXT, "Text");
  auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  // The byte count is asked for after the text pointer, and using it keeps zero bytes inside the
  // text.
  return std::string(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)));
}

std::vector<std::uint8_t> Statement::get_blob(int col) const {
  expect_type(col, SQLITE_BLOB, "Blob");
  auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, col));
  auto n = static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col));
  // A zero-length blob comes back as a null pointer and gives an empty vector.
  return p ? std::vector<std::uint8_t>(p, p + n) : std::vector<std::uint8_t>{};
}

// In the optional getters only NULL becomes nullopt; a value of the wrong type still throws.
std::optional<std::int64_t> Statement::get_opt_int64(int col) const {
  if (is_null(col)) return std::nullopt;
  return get_int64(col);
}
std::optional<int> Statement::get_opt_int(int col) const {
  if (is_null(col)) return std::nullopt;
  return get_int(col);
}
std::optional<double> Statement::get_opt_double(int col) const {
  if (is_null(col)) return std::nullopt;
  return get_double(col);
}
std::optional<std::string> Statement::get_opt_text(int col) const {
  if (is_null(col)) return std::nullopt;
  return get_text(col);
}

}  // namespace pursly
