/*
 * Vets a SQLite database made elsewhere and plans how its rows come into this program's own
 * schema. Constant lists of tables, indexes, later columns and value rules drive the work, so a
 * new migration step must be entered in them too. inspect_foreign_schema comes first: it refuses
 * whatever is not a plain known table or index and yields the version that plan_foreign_copy
 * takes. find_invalid_value and remove_dangling_rows then work on rows already held in the
 * program's schema. Inspecting and planning turn a DatabaseError into a problem text; those two
 * let it through to the caller.
 */
#include "store/schema_check.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <string_view>

#include "model/value_rules.hpp"
#include "store/database.hpp"
#include "util/dates.hpp"

namespace pursly {
namespace {

// The list serves two ends: a name that is not in it gets a foreign file refused, and `since`
// tells which tables a file of a given version must hold and which are copied. plan_foreign_copy
// keeps the list's order.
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

// For indexes made by an explicit CREATE INDEX; those SQLite makes for constraints have no entry
// and are matched by their name pattern in known_index.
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

// An index without SQL must be named after its own table: "sqlite_autoindex_budgets_1" passes for
// budgets but fails for tags. An index with SQL must match one entry in both name and table.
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
  // The loop variable is unsigned so that bytes from 0x80 up, the parts of UTF-8 characters,
  // compare above 0x20 and stay; as signed chars they would be negative and turn into '?'.
  for (unsigned char c : name) out.push_back(c < 0x20 || c == 0x7f ? '?' : static_cast<char>(c));
  return out;
}

// Lets an older file be held to the columns of its own time: at version 3, plan_foreign_copy does
// not ask for categories.parent_id (4) but does ask for recurring_transactions.resume_date (3).
struct KnownColumn {
  std::string_view table;
  std::string_view column;
  int since;  // the migration step that adds it
};

// Columns that later steps added to tables of the first schema; every other column of a table is
// as old as the table.
constexpr std::array<KnownColumn, 8> kLaterColumns = {{
    {"recurring_transactions", "resume_date", 3},
    {"categories", "parent_id", 4},
    {"transactions", "payee", 4},
    {"budgets", "rollover", 6},
    {"recurring_transactions", "is_bill", 7},
    {"recurring_transactions", "reminder_days", 7},
    {"recurring_transactions", "subscription_id", 11},
    {"subscriptions", "recurring_id", 11},
}};

int column_since(std::string_view table, std::string_view column) {
  for (const auto& c : kLaterColumns)
    if (c.table == table && c.column == column) return c.since;
  // 0 is below every accepted version, so an unlisted column is demanded from any file old enough
  // to have its table. A column added by a later step but left out of kLaterColumns would get
  // older files refused.
  return 0;
}

// RuleDate: a date that occurrences count from (a recurring rule's, a subscription's), held to the
// range of new input so that a restore cannot start a catch-up of centuries.
enum class ValueKind {
  Number,
  OptionalNumber,
  Amount,
  OptionalAmount,
  Date,
  OptionalDate,
  RuleDate,
  OptionalRuleDate,
  Month,
  Type,
  Frequency,
};

// One check of find_invalid_value. Table and column are put into its query by name, so both must
// exist in the program's current schema; `what` completes "holds an invalid ...".
struct ValueRule {
  std::string_view table;
  std::string_view column;
  ValueKind kind;
  std::string_view what;  // for the message
};

// What the program's own forms and readers would accept, column by column.
constexpr ValueRule kValueRules[] = {
    {"categories", "type", ValueKind::Type, "type"},
    {"transactions", "amount", ValueKind::Amount, "amount"},
    {"transactions", "exchange_rate", ValueKind::OptionalNumber, "exchange rate"},
    {"transactions", "type", ValueKind::Type, "type"},
    {"transactions", "date", ValueKind::Date, "date"},
    {"budgets", "amount", ValueKind::Amount, "amount"},
    {"budgets", "month", ValueKind::Month, "month"},
    {"recurring_transactions", "amount", ValueKind::Amount, "amount"},
    {"recurring_transactions", "type", ValueKind::Type, "type"},
    {"recurring_transactions", "frequency", ValueKind::Frequency, "frequency"},
    {"recurring_transactions", "start_date", ValueKind::RuleDate, "start date"},
    {"recurring_transactions", "end_date", ValueKind::OptionalRuleDate, "end date"},
    {"recurring_transactions", "last_generated", ValueKind::OptionalRuleDate, "date of the last occurrence"},
    {"recurring_transactions", "resume_date", ValueKind::OptionalRuleDate, "resume date"},
    {"exchange_rates", "rate", ValueKind::Number, "rate"},
    {"budget_notifications", "month", ValueKind::Month, "month"},
    {"transaction_splits", "amount", ValueKind::Amount, "amount"},
    {"transaction_templates", "amount", ValueKind::OptionalAmount, "amount"},
    {"transaction_templates", "type", ValueKind::Type, "type"},
    {"savings_goals", "target", ValueKind::Amount, "target"},
    {"savings_goals", "saved", ValueKind::OptionalAmount, "saved amount"},
    {"savings_goals", "deadline", ValueKind::OptionalDate, "deadline"},
    {"wishlist_items", "amount", ValueKind::Amount, "amount"},
    {"subscriptions", "amount", ValueKind::Amount, "amount"},
    {"subscriptions", "frequency", ValueKind::Frequency, "frequency"},
    {"subscriptions", "start_date", ValueKind::RuleDate, "start date"},
    {"subscriptions", "next_due", ValueKind::RuleDate, "due date"},
    {"credit_cards", "credit_limit", ValueKind::OptionalAmount, "credit limit"},
    {"credit_cards", "min_payment_pct", ValueKind::OptionalNumber, "minimum payment"},
    {"credit_cards", "current_balance", ValueKind::OptionalAmount, "balance"},
    {"streaks", "start_date", ValueKind::Date, "start date"},
    {"streaks", "end_date", ValueKind::OptionalDate, "end date"},
};

// Any real calendar date an earlier version could have stored; new input is held to a narrower
// range where it comes in.
bool date_in_range(std::string_view text) {
  const auto d = parse_date(text);
  return d && stored_date_ok(*d);
}

std::string_view column_text(sqlite3_stmt* st, int col) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
  // The length is asked after the text, because sqlite3_column_bytes counts the form the text call
  // has produced. The view points into the statement's memory and ends with its next step or
  // reset, so callers use it at once. NULL gives an empty view.
  return p ? std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(st, col)))
           : std::string_view();
}

bool value_passes(sqlite3_stmt* st, ValueKind kind) {
  // Column 0 of find_invalid_value's query is the rowid; the value follows it.
  constexpr int col = 1;
  // Taken before any column_text call: that call may convert the value, and SQLite leaves the
  // reported type undefined afterwards. So the Month, Type and Frequency cases can fetch the text
  // first and still test the stored type.
  const int type = sqlite3_column_type(st, col);
  const bool optional = kind == ValueKind::OptionalNumber || kind == ValueKind::OptionalAmount ||
                        kind == ValueKind::OptionalDate || kind == ValueKind::OptionalRuleDate;
  // NULL is settled here for every kind, so below this line an optional kind is checked exactly
  // like its required twin.
  if (type == SQLITE_NULL) return optional;
  switch (kind) {
    case ValueKind::Number:
    case ValueKind::OptionalNumber:
      // An integer is finite by nature. Text is refused even when it reads as a number, such as
      // '1.5'.
      if (type == SQLITE_INTEGER) return true;
      return type == SQLITE_FLOAT && std::isfinite(sqlite3_column_double(st, col));
    case ValueKind::Amount:
    case ValueKind::OptionalAmount:
      return (type == SQLITE_INTEGER || type == SQLITE_FLOAT) &&
             stored_amount_ok(sqlite3_column_double(st, col));
    case ValueKind::Date:
    case ValueKind::OptionalDate:
      return type == SQLITE_TEXT && date_in_range(column_text(st, col));
    case ValueKind::RuleDate:
    case ValueKind::OptionalRuleDate: {
      const auto d = type == SQLITE_TEXT ? parse_date(column_text(st, col)) : std::nullopt;
      return d && input_date_ok(*d);
    }
    case ValueKind::Month: {
      const std::string_view text = column_text(st, col);
      // Length and dash are tested because parse_date also takes one-digit months. "2026-04"
      // becomes "2026-04-01" and passes, "2026-4" has six characters and fails, and "2026-13"
      // fails as a date.
      return type == SQLITE_TEXT && text.size() == 7 && text[4] == '-' &&
             date_in_range(std::string(text) + "-01");
    }
    case ValueKind::Type: {
      const std::string_view text = column_text(st, col);
      return type == SQLITE_TEXT && (text == "expense" || text == "income");
    }
    case ValueKind::Frequency: {
      const std::string_view text = column_text(st, col);
      return type == SQLITE_TEXT && (text == "daily" || text == "weekly" || text == "biweekly" ||
                                     text == "monthly" || text == "yearly");
    }
  }
  return false;
}

bool has_table_in(sqlite3* db, const std::string& prefix, std::string_view table) {
  // `prefix` is the schema name, already quoted and ending in a dot, while the table name is bound
  // as a value. A view of that name does not count.
  Statement st(db, "SELECT 1 FROM " + prefix + "sqlite_master WHERE type = 'table' AND name = ?1");
  st.bind_all(std::string(table));
  return st.step();
}

bool has_column_in(sqlite3* db, std::string_view schema, std::string_view table, std::string_view column) {
  Statement st(db, "PRAGMA " + sql_name(schema) + ".table_info(" + sql_name(table) + ")");
  while (st.step())
    if (!st.is_null(1) && st.get_text(1) == column) return true;
  return false;
}

}  // namespace

// The tests run from the newest step to the oldest and the first hit decides. A file with tags and
// transaction_splits but no budgets.rollover gets 5, although its tags alone would say 4. The test
// for a new step belongs above the older ones, or an older mark would hide it.
int detect_schema_version(sqlite3* db, std::string_view schema) {
  const std::string prefix = sql_name(schema) + ".";
  auto table = [&](std::string_view t) { return has_table_in(db, prefix, t); };
  auto column = [&](std::string_view t, std::string_view c) { return has_column_in(db, schema, t, c); };
  if (!table("categories")) return 0;
  {
    Statement st(db, "SELECT EXISTS (SELECT 1 FROM " + prefix + "categories)");
    if (!st.step() || st.get_int64(0) == 0) return 0;  // the first step seeds the categories
  }
  // The newest step whose work is there; steps after it run again, and each is guarded. The
  // achievements of the tenth step are inserted only where missing, so the ninth stands for it.
  if (column("recurring_transactions", "subscription_id") || column("subscriptions", "recurring_id"))
    return 11;
  if (table("credit_cards") || table("achievements")) return 9;
  if (table("subscription_categories")) return 8;
  if (table("savings_goals") || column("recurring_transactions", "is_bill")) return 7;
  if (column("budgets", "rollover")) return 6;
  if (table("transaction_splits")) return 5;
  if (table("tags") || column("categories", "parent_id") || column("transactions", "payee")) return 4;
  if (column("recurring_transactions", "resume_date")) return 3;
  if (table("attachments")) return 2;
  return 1;
}

std::string sql_name(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    // Without the second quote, a name such as a"b would end the identifier after the a, and the
    // rest would be read as SQL.
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// The first failure ends the inspection. Each problem text begins with a verb, to follow a subject
// such as "the file".
ForeignSchema inspect_foreign_schema(sqlite3* db, std::string_view schema) {
  ForeignSchema result;
  auto refuse = [&](std::string text) {
    result.problem = std::move(text);
    return result;
  };
  const std::string prefix = sql_name(schema) + ".";
  std::set<std::string, std::less<>> tables;
  try {
    Statement st(db, "SELECT type, name, tbl_name, sql FROM " + prefix + "sqlite_master");
    while (st.step()) {
      const std::string type = st.is_null(0) ? "" : st.get_text(0);
      const std::string name = st.is_null(1) ? "" : st.get_text(1);
      const std::string table = st.is_null(2) ? "" : st.get_text(2);
      const bool has_sql = !st.is_null(3);
      const std::string sql = has_sql ? st.get_text(3) : "";
      // Both carry SQL of the foreign file that would run on a write to the table or a read of the
      // view, so even one with a known name is refused.
      if (type == "trigger" || type == "view")
        return refuse(fmt::format("holds a {} \"{}\"", type, shown(name)));
      if (type == "table") {
        const bool engine =
            std::find(kEngineTables.begin(), kEngineTables.end(), name) != kEngineTables.end();
        if (!engine && !known_table(name))
          return refuse(fmt::format("holds an unknown table \"{}\"", shown(name)));
        // A known name is not enough: sqlite_master gives a virtual table the type 'table' too,
        // and only its SQL text tells it apart.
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

  // Only now is schema_version known to be a plain table, so reading it runs nothing else. One
  // integer row and nothing else: without it the migrations would run again from the start.
  if (!tables.contains("schema_version")) return refuse("has no schema_version table");
  int rows = 0;
  long long version = 0;
  bool integer = false;
  try {
    // Two rows are enough to tell one version from several. typeof comes along so that get_int64
    // is called just for a stored integer; for another type it would throw.
    Statement st(db, "SELECT typeof(version), version FROM " + prefix + "schema_version LIMIT 2");
    while (st.step()) {
      ++rows;
      integer = !st.is_null(0) && st.get_text(0) == "integer";
      if (integer) version = st.get_int64(1);
    }
  } catch (const DatabaseError&) {
    return refuse("has no readable schema version");
  }
  if (rows == 0) {
    // The version row alone is missing: the tables say which version the file is at.
    try {
      version = detect_schema_version(db, schema);
    } catch (const DatabaseError&) {
      return refuse("has no readable schema version");
    }
    if (version < 1) return refuse("has no schema version");
    // From here a detected version is treated like a stored one and passes the same range and
    // table checks.
    integer = true;
    rows = 1;
  }
  if (rows > 1) return refuse("has more than one schema version");
  if (!integer) return refuse("has a schema version that is not a whole number");
  // Both bounds are tested on the 64-bit value, before the cast to int: 4294967297 would come out
  // of a 32-bit cast as 1.
  if (version > kSchemaVersion)
    return refuse(
        fmt::format("has schema version {}, newer than this version can open ({})", version, kSchemaVersion));
  if (version < 1) return refuse(fmt::format("has an invalid schema version {}", version));
  result.version = static_cast<int>(version);
  // At version 4 the file must hold tags (4) but need not hold transaction_splits (5).
  for (const auto& t : kKnownTables)
    if (t.since <= result.version && !tables.contains(t.name))
      return refuse(fmt::format("lacks the table \"{}\" of schema version {}", t.name, result.version));
  return result;
}

// Takes the wanted columns from main and compares them with what the foreign table stores, one
// table at a time, without reading a row. refuse empties the list, so a problem never comes with a
// partial plan.
CopyPlan plan_foreign_copy(sqlite3* db, std::string_view foreign, int version) {
  CopyPlan plan;
  auto refuse = [&](std::string text) {
    plan.problem = std::move(text);
    plan.tables.clear();
    return plan;
  };
  try {
    for (const auto& t : kKnownTables) {
      if (t.since > version) continue;
      // Ours, as the blank database has it: name and position only.
      TableCopy copy{std::string(t.name), {}};
      {
        Statement st(db, "PRAGMA main.table_info(" + sql_name(t.name) + ")");
        while (st.step()) {
          const std::string column = st.get_text(1);
          if (column_since(t.name, column) <= version) copy.columns.push_back(column);
        }
      }
      // Theirs: hidden 0 is a stored column; 2 and 3 are generated, 1 belongs to virtual tables.
      std::set<std::string, std::less<>> stored, computed;
      {
        // table_xinfo also lists the columns that table_info leaves out, so a generated column is
        // reported as computed and not as missing.
        Statement st(db, "PRAGMA " + sql_name(foreign) + ".table_xinfo(" + sql_name(t.name) + ")");
        while (st.step()) {
          if (st.is_null(1)) continue;
          (st.get_int(6) == 0 ? stored : computed).insert(st.get_text(1));
        }
      }
      for (const auto& column : copy.columns) {
        if (computed.contains(column))
          return refuse(fmt::format("computes the column \"{}\" of the table \"{}\" instead of storing it",
                                    column, t.name));
        if (!stored.contains(column))
          return refuse(fmt::format("lacks the column \"{}\" of the table \"{}\"", column, t.name));
      }
      plan.tables.push_back(std::move(copy));
    }
  } catch (const DatabaseError& e) {
    return refuse(fmt::format("has an unreadable table: {}", e.what()));
  }
  return plan;
}

std::optional<std::string> find_invalid_value(const Database& db) {
  for (const auto& rule : kValueRules) {
    const std::string sql =
        fmt::format("SELECT rowid, {} FROM {}", sql_name(rule.column), sql_name(rule.table));
    auto st = db.prepare(sql);
    while (st.step()) {
      if (value_passes(st.raw(), rule.kind)) continue;
      return fmt::format("the table \"{}\" holds an invalid {} in row {}", rule.table, rule.what,
                         st.get_int64(0));
    }
  }
  {
    // A loop shows only in the tree as a whole. With 3 under 5 and 5 under 3 both parents exist,
    // so foreign_key_check below would find nothing wrong.
    std::vector<std::pair<Id, std::optional<Id>>> parents;
    auto st = db.prepare("SELECT id, parent_id FROM categories");
    while (st.step())
      parents.emplace_back(st.get_int64(0),
                           st.is_null(1) ? std::nullopt : std::optional<Id>(st.get_int64(1)));
    if (auto id = category_loop(parents))
      return fmt::format("the table \"categories\" holds a loop of parent categories in row {}", *id);
  }
  // References the schema declares.
  auto fk = db.prepare("PRAGMA foreign_key_check");
  // The check's columns are table, rowid, parent table and key number. The rowid is NULL for a
  // WITHOUT ROWID table, which is shown as row 0.
  if (fk.step())
    return fmt::format("the table \"{}\" refers to a row of \"{}\" that does not exist (row {})",
                       shown(fk.get_text(0)), shown(fk.get_text(2)), fk.is_null(1) ? 0 : fk.get_int64(1));
  return std::nullopt;
}

std::int64_t remove_dangling_rows(const Database& db) {
  std::int64_t removed = 0;
  // Removing a row can leave rows that referred to it dangling in turn (split lines of a
  // transaction whose category is gone): repeat until none is left.
  for (;;) {
    // The rows are gathered and the check's statement is ended before the first DELETE, so that no
    // read is open on the tables being changed.
    std::vector<std::pair<std::string, std::int64_t>> rows;
    {
      auto fk = db.prepare("PRAGMA foreign_key_check");
      // A violation without a rowid is left out: it cannot be deleted by rowid, and keeping it
      // would stop `rows` from ever being empty, which is what ends the outer loop.
      while (fk.step())
        if (!fk.is_null(1)) rows.emplace_back(fk.get_text(0), fk.get_int64(1));
    }
    if (rows.empty()) return removed;
    for (const auto& [table, rowid] : rows) {
      // A row with two broken references is listed twice; its second DELETE matches nothing.
      auto del = db.prepare("DELETE FROM " + sql_name(table) + " WHERE rowid = ?1");
      del.bind_all(rowid).run();
      removed += db.changes();
    }
  }
}

std::optional<std::string> database_problem(sqlite3* db) {
  try {
    Statement st(db, "PRAGMA integrity_check");
    // A database that passes gives the single row "ok", a damaged one gives its faults row by row,
    // and the first is taken. No row, or a NULL, counts as a problem.
    std::string verdict = st.step() && !st.is_null(0) ? st.get_text(0) : "no verdict";
    if (verdict == "ok") return std::nullopt;
    return verdict;
  } catch (const DatabaseError& e) {
    // Damage can keep the check itself from running; the error text is then the answer.
    return std::string(e.what());
  }
}

std::optional<std::string> database_file_problem(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  // SQLite can hand out a handle even when opening fails, so the guard stands before `rc` is
  // looked at; closing a null handle does nothing. It runs after the return value is built, which
  // matters because sqlite3_errmsg points into the connection.
  struct Closer {
    sqlite3* db;
    ~Closer() { sqlite3_close_v2(db); }
  } closer{db};
  if (rc != SQLITE_OK) return std::string(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
  Database::harden(db);
  return database_problem(db);
}

}  // namespace pursly
