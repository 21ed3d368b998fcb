#pragma once
// The one error type of the import and export code.
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "store/database_error.hpp"

namespace pursly {

// Its text is the cause's own text behind a kind prefix ("CSV error: ...", "IO error: ..."),
// so the settings flows can show it behind their own words ("Import error: {}").
class IoError : public std::runtime_error {
 public:
  enum class Kind { Io, Csv, Json, Database, Date };

  static IoError io(std::string_view detail) { return {Kind::Io, "IO error: ", detail}; }
  static IoError csv(std::string_view detail) { return {Kind::Csv, "CSV error: ", detail}; }
  static IoError json(std::string_view detail) { return {Kind::Json, "JSON error: ", detail}; }
  static IoError database(std::string_view detail) { return {Kind::Database, "Database error: ", detail}; }
  // A file that is not of the layout the reader expects, with a message of its own.
  static IoError csv_layout(std::string_view detail) { return {Kind::Csv, "", detail}; }
  // An unreadable CSV date: the date parser's message as it stands.
  static IoError date(std::string_view detail) { return {Kind::Date, "", detail}; }
  // The system's text for an errno value ("No such file or directory") as an IO error.
  static IoError from_errno(int err);

  Kind kind() const { return kind_; }
  // The cause's text without the prefix.
  const std::string& detail() const { return detail_; }

 private:
  IoError(Kind kind, std::string_view prefix, std::string_view detail)
      : std::runtime_error(std::string(prefix) + std::string(detail)), kind_(kind), detail_(detail) {}

  Kind kind_;
  std::string detail_;
};

// The names the import and export functions use for it.
using ImportError = IoError;
using ExportError = IoError;

// Runs an import or export body and passes a store failure on as IoError::database.
template <class F>
auto with_store_errors(F&& body) -> std::invoke_result_t<F&&> {
  try {
    return std::forward<F>(body)();
  } catch (const DatabaseError& e) {
    throw IoError::database(e.what());
  }
}

}  // namespace pursly
