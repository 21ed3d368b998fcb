#pragma once
#include <sqlite3.h>

#include <stdexcept>
#include <string>

namespace pursly {

// The error of every store operation: the engine's failure, or one the store found while reading.
class DatabaseError : public std::runtime_error {
 public:
  enum class Kind { Engine, NoRow, WrongType, ParameterCount };

  DatabaseError(Kind kind, int code, const std::string& message)
      : std::runtime_error(message), kind_(kind), code_(code) {}

  // The text of a failure to get a lock that another connection holds: on this single-user
  // ledger that is an import or a backup running on a worker.
  static constexpr const char* kBusyText = "An import or backup is running; try again in a moment";
  // A write the store refused while an import replaces the data (Database::refuse_writes, the
  // only authorizer this program installs) reads the same.
  static DatabaseError engine(int code, const std::string& message) {
    const bool busy = (code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_AUTH;
    return {Kind::Engine, code, busy ? std::string(kBusyText) : message};
  }
  static DatabaseError no_row() { return {Kind::NoRow, 0, "Query returned no rows"}; }
  static DatabaseError wrong_type(int column, const std::string& detail) {
    return {Kind::WrongType, 0, "Invalid column type at index " + std::to_string(column) + ": " + detail};
  }

  Kind kind() const { return kind_; }
  // SQLite extended result code for engine failures, 0 otherwise.
  int code() const { return code_; }

 private:
  Kind kind_;
  int code_;
};

}  // namespace pursly
