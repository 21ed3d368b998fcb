#pragma once
// A prepared SQLite statement with numbered parameters and typed column reads.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/database_error.hpp"
#include "util/dates.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace pursly {

struct Null {};
inline constexpr Null null{};

class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql);
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&&) = delete;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Parameters are 1-based (?1, ?2, ...).
  Statement& bind(int index, Null);
  Statement& bind(int index, std::int64_t v);
  Statement& bind(int index, int v) { return bind(index, static_cast<std::int64_t>(v)); }
  Statement& bind(int index, unsigned v) { return bind(index, static_cast<std::int64_t>(v)); }
  Statement& bind(int index, bool v) { return bind(index, static_cast<std::int64_t>(v ? 1 : 0)); }
  Statement& bind(int index, double v);
  Statement& bind(int index, std::string_view v);
  Statement& bind(int index, const std::string& v) { return bind(index, std::string_view(v)); }
  Statement& bind(int index, const char* v) { return bind(index, std::string_view(v)); }
  Statement& bind(int index, Date d);
  Statement& bind(int index, std::span<const std::uint8_t> blob);
  Statement& bind(int index, const std::vector<std::uint8_t>& blob) {
    return bind(index, std::span<const std::uint8_t>(blob));
  }
  template <class T>
  Statement& bind(int index, const std::optional<T>& v) {
    return v ? bind(index, *v) : bind(index, null);
  }
  // Binds every argument in order from ?1; the count must match the statement's parameters.
  template <class... A>
  Statement& bind_all(const A&... args) {
    check_parameter_count(static_cast<int>(sizeof...(A)));
    int i = 1;
    (bind(i++, args), ...);
    return *this;
  }

  // Runs one step; true when a row is available.
  bool step();
  // Runs to completion (for statements without rows).
  void run();
  void reset();
  int parameter_count() const;

  // Typed column reads (0-based). A value of another type is a DatabaseError.
  bool is_null(int col) const;
  std::int64_t get_int64(int col) const;
  int get_int(int col) const;
  double get_double(int col) const;  // INTEGER converts to double
  bool get_bool(int col) const;      // any non-zero integer is set
  std::string get_text(int col) const;
  std::vector<std::uint8_t> get_blob(int col) const;
  std::optional<std::int64_t> get_opt_int64(int col) const;
  std::optional<int> get_opt_int(int col) const;
  std::optional<double> get_opt_double(int col) const;
  std::optional<std::string> get_opt_text(int col) const;

  sqlite3_stmt* raw() const { return stmt_; }

 private:
  void check(int rc) const;
  void check_parameter_count(int given) const;
  void expect_type(int col, int sqlite_type, const char* expected) const;

  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace pursly
