#pragma once
// The one store of the application: one SQLite connection, every record, setting and aggregate.
// Each record family keeps its declarations in its own section below and its code in db_<family>.cpp.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/models.hpp"
#include "store/database_error.hpp"
#include "store/statement.hpp"
#include "util/dates.hpp"

struct sqlite3;

namespace pursly {

inline constexpr int kSchemaVersion = 11;

enum class BudgetCycleMode { Calendar, Payday, Rolling };

class Database {
 public:
  // Creates the parent folder, opens or creates the file and brings its schema up to date.
  static std::shared_ptr<Database> open(const std::filesystem::path& path);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // --- connection and schema (database.cpp, schema.cpp) ---
  sqlite3* handle() const { return db_; }
  const std::filesystem::path& path() const { return path_; }
  Statement prepare(std::string_view sql) const { return Statement(db_, sql); }
  // Runs a batch of one or more statements.
  void execute_raw(std::string_view sql) const;
  std::int64_t last_insert_rowid() const;
  // Rows changed by the last statement.
  std::int64_t changes() const;
  int get_schema_version() const;
  void set_schema_version(int version) const;
  void seed_default_categories() const;
  void seed_default_subscription_categories() const;
  // Wipes the user's data, re-seeds the categories and writes schema_version = "1"; atomic.
  void reset_all_data() const;
  // Closes the connection (restore replaces the file underneath); every later call fails.
  void close();
  bool is_open() const { return db_ != nullptr; }

  // --- settings (db_settings.cpp) ---
  std::optional<std::string> get_setting(std::string_view key) const;
  void set_setting(std::string_view key, std::string_view value) const;
  // "%d/%m/%Y" for "dmy", "%m/%d/%Y" for "mdy", else "%Y-%m-%d".
  std::string get_date_format_string() const;
  BudgetCycleMode get_budget_cycle_mode() const;
  // Reads a setting, treating a read error like an absent key.
  std::string get_setting_or(std::string_view key, std::string_view fallback) const;
  std::string base_currency() const { return get_setting_or("base_currency", "USD"); }

  // --- transactions, tags, splits, attachments (db_transactions.cpp) ---

  // --- categories, templates, categorisation rules (db_categories.cpp) ---

  // --- budgets, periods, safe-to-spend, alerts (db_budgets.cpp) ---

  // --- savings goals, wishlist (db_goals.cpp) ---

  // --- recurring rules, subscriptions, credit cards (db_planning.cpp) ---

  // --- exchange-rate cache (db_rates.cpp) ---

  // --- totals, recap, forecast (db_analytics.cpp) ---

  // --- anomalies, streaks, achievements (db_insights.cpp) ---

 private:
  Database(sqlite3* db, std::filesystem::path path);
  void init() const;
  void run_migrations() const;
  bool has_column(std::string_view table, std::string_view column) const;
  bool can_prepare(std::string_view sql) const;

  sqlite3* db_;
  std::filesystem::path path_;
  mutable int tx_depth_ = 0;
  friend class SqlTransaction;
};

// One SQL transaction for operations of several statements: BEGIN IMMEDIATE (a SAVEPOINT when
// nested); rolls back in the destructor unless commit() ran.
class SqlTransaction {
 public:
  explicit SqlTransaction(const Database& db);
  ~SqlTransaction();
  void commit();
  SqlTransaction(const SqlTransaction&) = delete;
  SqlTransaction& operator=(const SqlTransaction&) = delete;

 private:
  const Database& db_;
  int depth_;
  bool done_ = false;
};

}  // namespace pursly
