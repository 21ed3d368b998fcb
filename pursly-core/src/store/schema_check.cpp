#include "store/schema_check.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <set>
#include <string_view>

#include "store/database.hpp"

namespace pursly {
namespace {

struct KnownTable {
  std::string_view name;
  int since;  // the schema version whose migration step creates it (0: the first schema)
};

// Every table any schema version has, with the step that brought it.
constexpr std::array<KnownTable, 21> kKnownTables = {{
    {"schema_version", 0},
    {"categories", 0},
    {"transactions", 0},
    {"budgets", 0},
    {"recurring_transactions", 0},
    {"exchange_rates", 0},
    {"settings", 0},
    {"budget_notifications", 0},
    {"attachments", 2},
    {"tags", 4},
    {"transaction_tags", 4},
    {"transaction_splits", 5},
    {"transaction_templates", 5},
    {"categorization_rules", 5},
    {"savings_goals", 7},
    {"wishlist_items", 7},
    {"subscription_categories", 8},
    {"subscriptions", 8},
    {"credit_cards", 9},
    {"streaks", 9},
    {"achievements", 9},
}};

// Tables the engine itself keeps (AUTOINCREMENT counters, planner statistics).
constexpr std::array<std::string_view, 2> kEngineTables = {"sqlite_sequence", "sqlite_stat1"};

struct KnownIndex {
  std::string_view name;
  std::string_view table;
};

// The indexes the store creates at open.
constexpr std::array<KnownIndex, 7> kKnownIndexes = {{
    {"idx_transactions_date", "transactions"},
    {"idx_transactions_category_date", "transactions"},
    {"idx_transactions_recurring", "transactions"},
    {"idx_transaction_splits_transaction", "transaction_splits"},
    {"idx_attachments_transaction", "attachments"},
    {"idx_transactions_date_sums", "transactions"},
    {"idx_transactions_category_sums", "transactions"},
}};

const KnownTable* known_table(std::string_view name) {
  for (const auto& t : kKnownTables)
    if (t.name == name) return &t;
  return nullptr;
}

bool known_index(std::string_view name, std::string_view table, bool has_sql) {
  // UNIQUE and PRIMARY KEY constraints make indexes without SQL text of their own.
  if (!has_sql) return name.starts_with("sqlite_autoindex_" + std::string(table) + "_") && known_table(table);
  for (const auto& i : kKnownIndexes)
    if (i.name == name) return i.table == table;
  return false;
}

// Names in messages come from a foreign file: control characters are shown as '?'.
std::string shown(std::string_view name) {
  std::string out;
  for (unsigned char c : name) out.push_back(c < 0x20 || c == 0x7f ? '?' : static_cast<char>(c));
  return out;
}

}  // namespace

ForeignSchema inspect_foreign_schema(sqlite3* db) {
  ForeignSchema result;
  auto refuse = [&](std::string text) {
    result.problem = std::move(text);
    return result;
  };
  std::set<std::string, std::less<>> tables;
  try {
    Statement st(db, "SELECT type, name, tbl_name, sql FROM sqlite_master");
    while (st.step()) {
      const std::string type = st.is_null(0) ? "" : st.get_text(0);
      const std::string name = st.is_null(1) ? "" : st.get_text(1);
      const std::string table = st.is_null(2) ? "" : st.get_text(2);
      const bool has_sql = !st.is_null(3);
      const std::string sql = has_sql ? st.get_text(3) : "";
      if (type == "trigger" || type == "view")
        return refuse(fmt::format("holds a {} \"{}\"", type, shown(name)));
      if (type == "table") {
        const bool engine =
            std::find(kEngineTables.begin(), kEngineTables.end(), name) != kEngineTables.end();
        if (!engine && !known_table(name))
          return refuse(fmt::format("holds an unknown table \"{}\"", shown(name)));
        if (sql.size() >= 14 && sqlite3_strnicmp(sql.c_str(), "CREATE VIRTUAL", 14) == 0)
          return refuse(fmt::format("holds a virtual table \"{}\"", shown(name)));
        tables.insert(name);
      } else if (type == "index") {
        if (!known_index(name, table, has_sql))
          return refuse(fmt::format("holds an unknown index \"{}\"", shown(name)));
      } else {
        return refuse(fmt::format("holds an unknown {} \"{}\"", shown(type), shown(name)));
      }
    }
  } catch (const DatabaseError& e) {
    return refuse(fmt::format("has an unreadable schema: {}", e.what()));
  }

  // Only now is schema_version known to be a plain table, so reading it runs nothing else.
  if (!tables.contains("schema_version")) return refuse("has no schema_version table");
  try {
    Statement st(db, "SELECT version FROM schema_version LIMIT 1");
    if (st.step()) result.version = st.get_int64(0);
  } catch (const DatabaseError&) {
    return refuse("has no readable schema version");
  }
  if (result.version < 0 || result.version > kSchemaVersion) return result;
  for (const auto& t : kKnownTables)
    if (t.since <= result.version && !tables.contains(t.name))
      return refuse(fmt::format("lacks the table \"{}\" of schema version {}", t.name, result.version));
  return result;
}

}  // namespace pursly
