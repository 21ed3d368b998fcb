#pragma once
#include <stdexcept>
#include <string>

namespace pursly {

// The error of every store operation: the engine's failure, or one the store found while reading.
class DatabaseError : public std::runtime_error {
 public:
  enum class Kind { Engine, NoRow, WrongType, ParameterCount };

  DatabaseError(Kind kind, int code, const std::string& message)
      : std::runtime_error(message), kind_(kind), code_(code) {}

  static DatabaseError engine(int code, const std::string& message) { return {Kind::Engine, code, message}; }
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
