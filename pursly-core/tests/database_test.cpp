// Opening, schema, migrations from older files, seeds and the full reset, on real files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <map>

#include "store/schema_check.hpp"
#include "support/temp_db.hpp"

namespace pursly {
namespace {

using test::TempDb;
using test::TempDir;
using ::testing::ElementsAreArray;

std::vector<std::string> columns_of(const Database& db, const std::string& table) {
  std::vector<std::string> cols;
  auto st = db.prepare("PRAGMA table_info(" + table + ")");
  while (st.step()) cols.push_back(st.get_text(1));
  return cols;
}

// Takes the first field of the first row without checking that a row came, so the query must yield
// one, as an ungrouped COUNT(*) does even on an empty table. The field must be an integer;
// get_int64 throws on text or a fraction.
std::int64_t count(const Database& db, const std::string& sql) {
  auto st = db.prepare(sql);
  st.step();
  return st.get_int64(0);
}

// The order of the names matters as much as the names. ALTER TABLE ADD COLUMN appends at the end,
// so a fresh file must declare a later column last as well: payee follows recurring_id in
// transactions, and rollover closes budgets. Otherwise new and upgraded files would differ.
const std::map<std::string, std::vector<std::string>> kSchema = {
    {"schema_version", {"version"}},
    {"categories", {"id", "name", "icon", "color", "type", "is_default", "sort_order", "parent_id"}},
    {"transactions",
     {"id", "amount", "type", "category_id", "currency", "exchange_rate", "note", "date", "created_at",
      "recurring_id", "payee"}},
    {"budgets", {"id", "category_id", "amount", "month", "rollover"}},
    {"recurring_transactions",
     {"id", "amount", "type", "category_id", "currency", "note", "frequency", "start_date", "end_date",
      "last_generated", "active", "resume_date", "is_bill", "reminder_days", "subscription_id"}},
    {"exchange_rates", {"base", "target", "rate", "fetched_at"}},
    {"settings", {"key", "value"}},
    {"budget_notifications", {"category_id", "month", "threshold", "notified_at"}},
    {"tags", {"id", "name"}},
    {"transaction_tags", {"transaction_id", "tag_id"}},
    {"transaction_splits", {"id", "transaction_id", "category_id", "amount", "note"}},
    {"transaction_templates",
     {"id", "name", "amount", "type", "category_id", "currency", "payee", "note", "tags", "sort_order"}},
    {"categorization_rules", {"id", "field", "pattern", "category_id", "priority"}},
    {"savings_goals", {"id", "name", "target", "saved", "currency", "deadline", "color", "icon", "created_at"}},
    {"wishlist_items",
     {"id", "name", "amount", "category_id", "url", "note", "priority", "purchased", "created_at"}},
    {"subscription_categories", {"id", "name", "icon", "color", "sort_order"}},
    {"subscriptions",
     {"id", "name", "amount", "currency", "frequency", "category_id", "start_date", "next_due", "active", "note",
      "url", "recurring_id"}},
    {"credit_cards",
     {"id", "name", "credit_limit", "statement_close_day", "due_day", "min_payment_pct", "current_balance",
      "currency", "color", "active"}},
    {"streaks", {"id", "streak_type", "start_date", "end_date", "current_count", "best_count"}},
    {"achievements", {"id", "name", "description", "earned_at", "icon"}},
    {"attachments", {"id", "transaction_id", "filename", "mime_type", "data", "created_at"}},
};

// Shared by the tests for fresh, reopened and upgraded files. The map has 21 entries and the table
// count must be 21, so together the checks catch a missing table and an extra one. A new table
// needs both an entry in the map and a higher count, and a new step a higher version.
void expect_current_schema(const Database& db) {
  EXPECT_EQ(db.get_schema_version(), 11);
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM schema_version"), 1);
  // The name filter drops SQLite's own tables, such as sqlite_sequence, which appears as soon as a
  // table uses AUTOINCREMENT, as attachments does in the older fixtures.
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'"), 21);
  for (const auto& [table, cols] : kSchema) EXPECT_THAT(columns_of(db, table), ElementsAreArray(cols)) << table;
}

class DatabaseOpen : public TempDb {};

// The 14 expense and 6 income categories checked here are the 20 that the reopen and reset tests
// count later.
TEST_F(DatabaseOpen, FreshFileHasFullSchemaAndSeeds) {
  expect_current_schema(*db_);
  EXPECT_EQ(count(*db_, "SELECT COUNT(*) FROM categories WHERE type='expense' AND is_default=1"), 14);
  EXPECT_EQ(count(*db_, "SELECT COUNT(*) FROM categories WHERE type='income' AND is_default=1"), 6);
  EXPECT_EQ(count_rows("subscription_categories"), 24);
  EXPECT_EQ(count(*db_, "SELECT COUNT(*) FROM achievements WHERE earned_at IS NULL"), 16);
  EXPECT_EQ(db_->get_setting_or("base_currency", "USD"), "USD");

  std::vector<std::string> expense, income;
  // Ids follow the order of insertion, so reading by id shows the order in which the seeds were
  // written, independent of sort_order, which is the value under test.
  auto st = db_->prepare("SELECT name, type, sort_order, parent_id FROM categories ORDER BY id");
  while (st.step()) {
    auto& list = st.get_text(1) == "income" ? income : expense;
    // Compared before the row is added, so the list's size is the position the row should have
    // within its own type. The first income row must hold 0 however many expense rows were read
    // before it, the second 1, and so on.
    EXPECT_EQ(st.get_int(2), static_cast<int>(list.size()));
    EXPECT_TRUE(st.is_null(3));
    list.push_back(st.get_text(0));
  }
  EXPECT_EQ(expense.front(), "Food and Dining");
  EXPECT_EQ(expense[9], "Subscriptions");
  EXPECT_EQ(expense.back(), "Other");
  EXPECT_THAT(income, ElementsAreArray({"Salary", "Freelance", "Investment", "Gift", "Refund", "Other"}));

  auto sub = db_->prepare("SELECT name, color, sort_order FROM subscription_categories ORDER BY sort_order");
  ASSERT_TRUE(sub.step());
  EXPECT_EQ(sub.get_text(0), "Netflix");
  EXPECT_EQ(sub.get_text(1), "#E50914");
  auto icons = db_->prepare("SELECT icon FROM achievements WHERE name = ?1");
  icons.bind_all("Big Saver");
  ASSERT_TRUE(icons.step());
  // The icon must be NULL, which is not the same as an empty text.
  EXPECT_TRUE(icons.is_null(0));
}

// Journal mode is stored in the file, but foreign key enforcement belongs to the connection and is
// off by default in SQLite, so each open has to turn it on. The refusal and cascade behaviour of
// the references depends on it.
TEST_F(DatabaseOpen, UsesWalForeignKeysAndIndexes) {
  auto jm = db_->prepare("PRAGMA journal_mode");
  jm.step();
  EXPECT_EQ(jm.get_text(0), "wal");
  auto fk = db_->prepare("PRAGMA foreign_keys");
  fk.step();
  EXPECT_EQ(fk.get_int(0), 1);
  // The prefix leaves out the sqlite_autoindex_ entries that SQLite makes by itself for UNIQUE and
  // non-integer primary keys.
  EXPECT_EQ(count(*db_, "SELECT COUNT(*) FROM sqlite_master WHERE type='index' AND name LIKE 'idx_%'"), 7);
}

// The month and category sums find every column they read in an index: rows entered out of date
// order lie all over the file, and fetching each from the table is what made them slow.
TEST_F(DatabaseOpen, MonthAndCategorySumsReadOnlyAnIndex) {
  // Dates are ISO text, so comparing them as strings follows the calendar. The upper bound is the
  // first day of the next month and is excluded: '2026-03-31' is in, '2026-04-01' is out, and no
  // month length is needed.
  const char* sums[] = {
      "SELECT SUM(CASE WHEN type = 'income' THEN amount * COALESCE(exchange_rate, 1.0) END) FROM "
      "transactions "
      "WHERE date >= '2026-03-01' AND date < '2026-04-01'",
      "SELECT category_id, SUM(amount * COALESCE(exchange_rate, 1.0)) FROM transactions "
      "WHERE type = 'expense' AND date >= '2026-03-01' AND date < '2026-04-01' GROUP BY category_id",
      "SELECT date, SUM(amount) FROM transactions WHERE date >= '2026-03-01' AND date < '2026-04-01' GROUP "
      "BY date",
      "SELECT SUM(amount * COALESCE(exchange_rate, 1.0)) FROM transactions "
      "WHERE category_id = 3 AND type = 'expense' AND date >= '2026-03-01' AND date < '2026-04-01'",
      // A split-aware sum reaches the lines by the transaction's id, which every index holds.
      "SELECT COALESCE(s.category_id, t.category_id), SUM(COALESCE(s.amount, t.amount)) FROM transactions t "
      "LEFT JOIN transaction_splits s ON s.transaction_id = t.id "
      "WHERE t.type = 'expense' AND t.date >= '2026-03-01' AND t.date < '2026-04-01' GROUP BY 1",
  };
  for (const char* sql : sums) {
    SCOPED_TRACE(sql);
    // EXPLAIN QUERY PLAN describes the query without running it, so an empty table is enough.
    // Field 3 of each row holds the readable step.
    auto plan = db_->prepare(std::string("EXPLAIN QUERY PLAN ") + sql);
    std::string steps;
    while (plan.step()) steps += plan.get_text(3) + "\n";
    // COVERING means that the table's own rows are not visited. Adding a column to one of these
    // sums that its index lacks turns the step into a plain USING INDEX and fails here. In the
    // joined query a match on the transactions step is enough; how the split lines are found is
    // not tested.
    EXPECT_NE(steps.find("USING COVERING INDEX idx_transactions_"), std::string::npos) << steps;
  }
}

// Seeds inserted again on an open would show as 40 categories after the first reopen and 60 after
// the second.
TEST_F(DatabaseOpen, SecondOpenChangesNothing) {
  reopen();
  reopen();
  expect_current_schema(*db_);
  EXPECT_EQ(count_rows("categories"), 20);
  EXPECT_EQ(count_rows("subscription_categories"), 24);
  EXPECT_EQ(count_rows("achievements"), 16);
}

// Both a and b are missing. SQLite creates a database file but not its folders, so open has to
// make the whole chain first.
TEST_F(DatabaseOpen, CreatesMissingFolders) {
  auto nested = dir_ / "a" / "b" / "pursly.db";
  auto db = Database::open(nested);
  EXPECT_TRUE(std::filesystem::exists(nested));
  EXPECT_EQ(db->get_schema_version(), 11);
}

// SQLite does not look at the content when it opens a file, only at the first read, so the error
// has to come from the work that Database::open does afterwards. The byte comparison shows that
// the refused file is not replaced by a new one.
TEST(DatabaseOpenFailure, NotADatabaseIsRefusedAndKept) {
  TempDir dir;
  auto path = dir / "pursly.db";
  const std::string garbage(4096, 'x');
  test::write_file_bytes(path, garbage);
  try {
    Database::open(path);
    FAIL() << "opened a file that is not a database";
  } catch (const DatabaseError& e) {
    EXPECT_THAT(e.what(), ::testing::HasSubstr("not a database"));
  }
  EXPECT_EQ(test::read_file_bytes(path), garbage);
}

TEST(DatabaseOpenFailure, TruncatedFileIsRefusedAndKept) {
  TempDir dir;
  auto good = dir / "good.db";
  { Database::open(good); }
  // The handle returned above lived only for that statement. With the connection closed, the
  // write-ahead log has been folded into the main file, so the bytes read here are a complete
  // database.
  auto bytes = test::read_file_bytes(good);
  auto path = dir / "pursly.db";
  // The SQLite header survives but the pages are gone.
  std::string cut = bytes.substr(0, 100) + std::string(50, '\0');
  test::write_file_bytes(path, cut);
  EXPECT_THROW(Database::open(path), DatabaseError);
  EXPECT_EQ(test::read_file_bytes(path), cut);
}

TEST(DatabaseOpenFailure, ReadOnlyFolderGivesEngineError) {
  // Permission bits do not stop root, so under root the open would succeed and the expectation
  // would fail.
  if (geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
  TempDir dir;
  auto ro = dir / "ro";
  std::filesystem::create_directory(ro);
  // Mode 0500 lets the owner list and enter the folder but not create a file in it.
  chmod(ro.c_str(), 0500);
  EXPECT_THROW(Database::open(ro / "pursly.db"), DatabaseError);
}

TEST(DatabaseOpenFailure, MissingFolderThatCannotBeCreated) {
  TempDir dir;
  // A plain file stands where a folder is needed, so creating the parent fails whatever the user's
  // rights. The handler below takes DatabaseError, so a std::filesystem exception that escaped
  // from open would fail the test.
  auto blocker = dir / "file";
  test::write_file_bytes(blocker, "x");
  try {
    Database::open(blocker / "pursly.db");
    FAIL();
  } catch (const DatabaseError& e) {
    EXPECT_THAT(e.what(), ::testing::HasSubstr("unable to open database file"));
  }
}

// Version 12 is one above the current 11. Such a file still opens and reports its number, but gets
// no tables, no seeds and no change of journal mode, which would show in the file header.
TEST(DatabaseNewerVersion, FileAboveCurrentVersionIsLeftUntouched) {
  TempDir dir;
  auto path = dir / "pursly.db";
  {
    // Built through the SQLite API, since Database::open would create the current schema in the
    // new file.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    sqlite3_exec(raw,
                 "CREATE TABLE schema_version (version INTEGER NOT NULL); INSERT INTO schema_version VALUES (12);"
                 "CREATE TABLE future (x TEXT);",
                 nullptr, nullptr, nullptr);
    sqlite3_close(raw);
  }
  auto before = test::read_file_bytes(path);
  {
    auto db = Database::open(path);
    EXPECT_EQ(db->get_schema_version(), 12);
  }
  // Compared after the connection has closed, so a change that had gone to the write-ahead log
  // would have reached the main file by now.
  EXPECT_EQ(test::read_file_bytes(path), before);
}

TEST_F(DatabaseOpen, TheFileCannotRewriteItsSchemaOrRunUnsafeFunctions) {
  // A function of the program, not marked safe for schema code.
  static int calls = 0;
  // The flags lack SQLITE_INNOCUOUS, so a connection that does not trust its schema refuses the
  // function inside views and triggers. The counter is static because the lambda must capture
  // nothing to convert to a C function pointer.
  ASSERT_EQ(
      sqlite3_create_function(
          db_->handle(), "tally", 0, SQLITE_UTF8, nullptr,
          [](sqlite3_context* c, int, sqlite3_value**) { sqlite3_result_int(c, ++calls); }, nullptr, nullptr),
      SQLITE_OK);
  EXPECT_EQ(count(*db_, "SELECT tally()"), 1) << "called directly it works";
  db_->execute_raw("CREATE VIEW counter AS SELECT tally() AS n;");
  try {
    count(*db_, "SELECT n FROM counter");
    ADD_FAILURE() << "a view ran the function";
  } catch (const DatabaseError& e) {
    EXPECT_THAT(e.what(), ::testing::HasSubstr("unsafe use of tally()"));
  }
  // Still 1 from the direct call: the view was refused before the function ran, not after.
  EXPECT_EQ(calls, 1);
  EXPECT_THROW(db_->execute_raw(
                   "PRAGMA writable_schema=ON; UPDATE sqlite_master SET sql = 'x' WHERE name = 'settings';"),
               DatabaseError);
  reopen();
  // Had the definition of settings become 'x', SQLite could not parse the schema and this query
  // would fail.
  EXPECT_EQ(count(*db_, "SELECT COUNT(*) FROM settings"), 0) << "the schema is intact";
}

TEST(DatabaseOpenFailure, AViewInPlaceOfTheVersionTableIsRefusedNotRun) {
  TempDir dir;
  auto path = dir / "pursly.db";
  {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    // The recursive view counts upwards with no end condition. Open therefore has to find out from
    // the catalogue what kind of object schema_version is before it selects from it.
    ASSERT_EQ(sqlite3_exec(raw,
                           "CREATE VIEW schema_version AS WITH RECURSIVE n(version) AS (SELECT 1 UNION ALL"
                           " SELECT version + 1 FROM n) SELECT version FROM n;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(raw);
  }
  const std::string before = test::read_file_bytes(path);
  try {
    Database::open(path);  // would never return if it read the view
    ADD_FAILURE() << "opened";
  } catch (const DatabaseError& e) {
    EXPECT_STREQ(e.what(), "schema_version is a view, not a table");
  }
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing the whole binary file.
  EXPECT_TRUE(test::read_file_bytes(path) == before);
}

TEST(DatabaseSchemaVersion, ReadFromAFileWithoutWritingIt) {
  TempDir dir;
  // Writes a fixture through a plain connection and closes it, so each file is complete, and its
  // write-ahead log folded in, before the version is read.
  auto write_raw = [&](const std::string& name, const std::string& sql) {
    sqlite3* raw = nullptr;
    EXPECT_EQ(sqlite3_open((dir / name).c_str(), &raw), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    sqlite3_close(raw);
  };
  { Database::open(dir / "current.db"); }
  // This one is in WAL mode, where an ordinary open followed by a read creates -wal and -shm files
  // beside the database. It is the case that gives the side file checks below their point.
  write_raw("newer.db",
            "PRAGMA journal_mode=WAL; CREATE TABLE schema_version (version INTEGER NOT NULL);"
            " INSERT INTO schema_version VALUES (12);");
  // A version table without a row reads as 0, while a file whose version cannot be read at all
  // gives nullopt. Callers can tell the two apart.
  write_raw("empty.db", "CREATE TABLE schema_version (version INTEGER NOT NULL);");
  write_raw("view.db",
            "CREATE VIEW schema_version AS WITH RECURSIVE n(version) AS (SELECT 1 UNION ALL"
            " SELECT version + 1 FROM n) SELECT version FROM n;");
  test::write_file_bytes(dir / "junk.db", std::string(4096, 'x'));
  struct Case {
    const char* file;
    std::optional<int> want;
  };
  const Case cases[] = {
      {"current.db", 11},        {"newer.db", 12},
      {"empty.db", 0},           {"view.db", std::nullopt},  // not followed: a view could run without end
      {"junk.db", std::nullopt}, {"missing.db", std::nullopt},
  };
  for (const auto& c : cases) {
    // Taken before the call, so that missing.db has to be still missing afterwards: an open that
    // is allowed to create files would leave an empty one behind.
    const bool existed = std::filesystem::exists(dir / c.file);
    const std::string before = existed ? test::read_file_bytes(dir / c.file) : "";
    EXPECT_EQ(Database::read_schema_version(dir / c.file), c.want) << c.file;
    EXPECT_EQ(std::filesystem::exists(dir / c.file), existed) << c.file;
    if (existed) {
      EXPECT_TRUE(test::read_file_bytes(dir / c.file) == before) << c.file;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / (std::string(c.file) + "-wal"))) << c.file;
    EXPECT_FALSE(std::filesystem::exists(dir / (std::string(c.file) + "-shm"))) << c.file;
  }
}

// Older files, written the way earlier versions of the app left them.
std::string old_schema(int version) {
  // The names in braces are filled in below according to the version. The references to tables
  // created further down are accepted because SQLite does not look up the target when a table is
  // created.
  std::string s =
      "CREATE TABLE schema_version (version INTEGER NOT NULL);"
      "CREATE TABLE categories (id INTEGER PRIMARY KEY, name TEXT NOT NULL, icon TEXT, color TEXT,"
      " type TEXT NOT NULL, is_default INTEGER DEFAULT 0, sort_order INTEGER DEFAULT 0{parent});"
      "CREATE TABLE transactions (id INTEGER PRIMARY KEY, amount REAL NOT NULL, type TEXT NOT NULL,"
      " category_id INTEGER NOT NULL REFERENCES categories(id), currency TEXT NOT NULL DEFAULT 'USD',"
      " exchange_rate REAL DEFAULT 1.0, note TEXT, date TEXT NOT NULL, created_at TEXT NOT NULL,"
      " recurring_id INTEGER REFERENCES recurring_transactions(id){payee});"
      "CREATE TABLE budgets (id INTEGER PRIMARY KEY, category_id INTEGER NOT NULL REFERENCES categories(id),"
      " amount REAL NOT NULL, month TEXT NOT NULL{rollover}, UNIQUE(category_id, month));"
      "CREATE TABLE recurring_transactions (id INTEGER PRIMARY KEY, amount REAL NOT NULL, type TEXT NOT NULL,"
      " category_id INTEGER NOT NULL REFERENCES categories(id), currency TEXT NOT NULL DEFAULT 'USD', note TEXT,"
      " frequency TEXT NOT NULL, start_date TEXT NOT NULL, end_date TEXT, last_generated TEXT,"
      " active INTEGER DEFAULT 1{resume}{bill});"
      "CREATE TABLE exchange_rates (base TEXT NOT NULL, target TEXT NOT NULL, rate REAL NOT NULL,"
      " fetched_at TEXT NOT NULL, PRIMARY KEY (base, target));"
      "CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
      "CREATE TABLE budget_notifications (category_id INTEGER NOT NULL, month TEXT NOT NULL,"
      " threshold INTEGER NOT NULL, notified_at TEXT NOT NULL, PRIMARY KEY (category_id, month, threshold));";
  // Replaces the first occurrence, which is enough since each key stands in the text once. A key
  // that is not there makes find return npos, and replace then throws std::out_of_range.
  auto put = [&](const std::string& key, const std::string& value) {
    auto pos = s.find(key);
    s.replace(pos, key.size(), value);
  };
  // Each column appears from the version whose step added it. For version 5 the result has
  // parent_id, payee and resume_date, but neither rollover (6) nor is_bill and reminder_days (7),
  // so the upgrade still has to add those three.
  put("{parent}", version >= 4 ? ", parent_id INTEGER REFERENCES categories(id)" : "");
  put("{payee}", version >= 4 ? ", payee TEXT" : "");
  put("{rollover}", version >= 6 ? ", rollover INTEGER DEFAULT 0" : "");
  put("{resume}", version >= 3 ? ", resume_date TEXT" : "");
  put("{bill}", version >= 7 ? ", is_bill INTEGER DEFAULT 0, reminder_days INTEGER DEFAULT 3" : "");
  if (version >= 2)
    s += "CREATE TABLE attachments (id INTEGER PRIMARY KEY AUTOINCREMENT, transaction_id INTEGER NOT NULL"
         " REFERENCES transactions(id) ON DELETE CASCADE, filename TEXT NOT NULL, mime_type TEXT NOT NULL,"
         " data BLOB NOT NULL, created_at TEXT NOT NULL DEFAULT (datetime('now')));";
  if (version >= 4)
    s += "CREATE TABLE tags (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE);"
         "CREATE TABLE transaction_tags (transaction_id INTEGER NOT NULL REFERENCES transactions(id) ON DELETE"
         " CASCADE, tag_id INTEGER NOT NULL REFERENCES tags(id) ON DELETE CASCADE, PRIMARY KEY (transaction_id,"
         " tag_id));";
  // A single category is written where the app would seed 24, so a count of 1 after the upgrade
  // shows that this seed did not run again.
  if (version >= 8)
    s += "CREATE TABLE subscription_categories (id INTEGER PRIMARY KEY, name TEXT NOT NULL, icon TEXT,"
         " color TEXT, sort_order INTEGER DEFAULT 0);"
         "CREATE TABLE subscriptions (id INTEGER PRIMARY KEY, name TEXT NOT NULL, amount REAL NOT NULL,"
         " currency TEXT NOT NULL DEFAULT 'USD', frequency TEXT NOT NULL DEFAULT 'monthly', category_id INTEGER"
         " NOT NULL REFERENCES subscription_categories(id), start_date TEXT NOT NULL, next_due TEXT NOT NULL,"
         " active INTEGER DEFAULT 1, note TEXT, url TEXT);"
         "INSERT INTO subscription_categories (name, sort_order) VALUES ('Netflix', 0);";
  // The one achievement has a date earned, which shows later whether seeding the others leaves an
  // existing row alone.
  if (version >= 9)
    s += "CREATE TABLE achievements (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, description TEXT NOT"
         " NULL, earned_at TEXT, icon TEXT);"
         "INSERT INTO achievements (name, description, earned_at) VALUES ('First Transaction',"
         " 'Log your first transaction', '2025-01-02 10:00:00');";
  // User rows that must survive the upgrade.
  s += "INSERT INTO categories (id, name, type, is_default, sort_order) VALUES (1, 'Food', 'expense', 1, 0);"
       "INSERT INTO transactions (id, amount, type, category_id, date, created_at) VALUES"
       " (7, 12.5, 'expense', 1, '2025-03-07', '2025-03-07T10:00:00+00:00');"
       "INSERT INTO budgets (category_id, amount, month) VALUES (1, 300.0, '2025-03');"
       "INSERT INTO recurring_transactions (amount, type, category_id, frequency, start_date) VALUES"
       " (9.99, 'expense', 1, 'monthly', '2025-01-15');";
  // Version 0 gets the tables of version 1 with no version row, leaving the number to be worked
  // out from the tables.
  if (version > 0) s += "INSERT INTO schema_version VALUES (" + std::to_string(version) + ");";
  return s;
}

// An ASSERT leaves only this helper, not the calling test. The message is copied before SQLite's
// buffer is freed, and the connection closed before the result is checked, so bad SQL does not
// leave the file open.
void write_old_file(const std::filesystem::path& path, const std::string& sql) {
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
  char* err = nullptr;
  int rc = sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, &err);
  std::string msg = err ? err : "";
  sqlite3_free(err);
  sqlite3_close(raw);
  ASSERT_EQ(rc, SQLITE_OK) << msg;
}

class DatabaseUpgrade : public ::testing::TestWithParam<int> {};

TEST_P(DatabaseUpgrade, ComesUpToCurrentWithRowsIntact) {
  const int version = GetParam();
  TempDir dir;
  auto path = dir / "pursly.db";
  write_old_file(path, old_schema(version));
  auto db = Database::open(path);
  expect_current_schema(*db);

  auto tx = db->prepare("SELECT amount, date, payee FROM transactions WHERE id = 7");
  ASSERT_TRUE(tx.step());
  EXPECT_DOUBLE_EQ(tx.get_double(0), 12.5);
  EXPECT_EQ(tx.get_text(1), "2025-03-07");
  EXPECT_TRUE(tx.is_null(2));
  auto budget = db->prepare("SELECT amount, rollover FROM budgets");
  ASSERT_TRUE(budget.step());
  EXPECT_DOUBLE_EQ(budget.get_double(0), 300.0);
  EXPECT_EQ(budget.get_int(1), 0);
  auto rule = db->prepare("SELECT is_bill, reminder_days, subscription_id, resume_date FROM recurring_transactions");
  ASSERT_TRUE(rule.step());
  EXPECT_EQ(rule.get_int(0), 0);
  // The rule was inserted without this column or before it existed; either way the column's
  // default of 3 applies, because ADD COLUMN gives existing rows the default.
  EXPECT_EQ(rule.get_int(1), 3);
  EXPECT_TRUE(rule.is_null(2));
  EXPECT_TRUE(rule.is_null(3));

  // A file without a version row but with categories was past step 1: nothing is seeded again.
  EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM categories"), 1);
  // From 10 no seed runs, so the fixture's single row stays alone. From 9 the remaining step adds
  // eight to it, making 9. From below 9 there is no table yet, and the steps together seed all 16.
  EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM achievements"), version == 10 ? 1 : version == 9 ? 9 : 16);
  if (version == 9 || version == 10) {
    // Only these fixtures hold an earned achievement. Its date must survive, so seeding may not
    // replace a row of the same name.
    auto earned = db->prepare("SELECT earned_at FROM achievements WHERE name = 'First Transaction'");
    ASSERT_TRUE(earned.step());
    EXPECT_EQ(earned.get_text(0), "2025-01-02 10:00:00");
  }
  EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM subscription_categories"), version >= 8 ? 1 : 24);
}

// 0 stands for a file without a version row. The fixtures for 9 and 10 have the same tables and
// rows and differ only in the number stored, so 10 also checks that tables missing from such a
// file are still created.
INSTANTIATE_TEST_SUITE_P(Versions, DatabaseUpgrade, ::testing::Values(0, 3, 5, 6, 9, 10));

// A ledger that lost only its version row opens as that ledger: the version is found from its
// tables, written back, and no step runs twice.
TEST(DatabaseWithoutVersionRow, OpensAtTheVersionItsTablesShow) {
  struct Case {
    int written;  // the fixture's schema
    int found;    // what its tables show (the fixture of 5 has no table of its own step)
  };
  const Case cases[] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 4}, {6, 6}, {7, 7}, {8, 8}, {9, 9}};
  for (const auto& c : cases) {
    TempDir dir;
    auto path = dir / "pursly.db";
    write_old_file(path, old_schema(c.written) + "DELETE FROM schema_version;");
    {
      sqlite3* raw = nullptr;
      // Opened read-only, so working out the version cannot change the file that Database::open is
      // given next.
      ASSERT_EQ(sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
      // The fixture of 5 adds no table or column to that of 4, so it shows as 4 and step 5 runs on
      // it. Starting one step low is harmless here, as the schema and row counts below confirm.
      EXPECT_EQ(detect_schema_version(raw), c.found) << c.written;
      sqlite3_close(raw);
    }
    auto db = Database::open(path);
    expect_current_schema(*db);
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM categories"), 1) << c.written;
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM subscription_categories"), c.written >= 8 ? 1 : 24)
        << c.written;
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM transactions WHERE id = 7 AND amount = 12.5"), 1) << c.written;
  }

  // The current schema with its row deleted: back at the current version, nothing added.
  TempDir dir;
  auto path = dir / "pursly.db";
  {
    auto db = Database::open(path);
    // Removes the row but keeps the table. The block then closes the connection, so the next open
    // starts from the file alone.
    db->execute_raw("DELETE FROM schema_version;");
  }
  auto db = Database::open(path);
  expect_current_schema(*db);
  EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM categories"), 20);
  EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM subscription_categories"), 24);
  EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM achievements"), 16);

  // Tables without a single category: a creation cut short, which the first step finishes.
  TempDir empty;
  // The tables alone would pass for version 1, but without a category the seeds are still due. The
  // first step must therefore accept a categories table that already exists, and the later ones
  // must still add its parent_id.
  write_old_file(empty / "pursly.db",
                 "CREATE TABLE schema_version (version INTEGER NOT NULL);"
                 "CREATE TABLE categories (id INTEGER PRIMARY KEY, name TEXT NOT NULL,"
                 " icon TEXT, color TEXT, type TEXT NOT NULL, is_default INTEGER DEFAULT 0,"
                 " sort_order INTEGER DEFAULT 0);");
  auto fresh = Database::open(empty / "pursly.db");
  expect_current_schema(*fresh);
  EXPECT_EQ(count(*fresh, "SELECT COUNT(*) FROM categories"), 20);
}

TEST(DatabaseUpgradeInterrupted, StepSevenFinishesAfterItsFirstColumn) {
  TempDir dir;
  auto path = dir / "pursly.db";
  std::string sql = old_schema(6);
  // The file says 6 but already has is_bill and not reminder_days. Adding an existing column is an
  // error in SQLite, so step 7 has to look at each column by itself and add the one that is
  // missing.
  sql += "ALTER TABLE recurring_transactions ADD COLUMN is_bill INTEGER DEFAULT 0;";
  write_old_file(path, sql);
  auto db = Database::open(path);
  expect_current_schema(*db);
}

TEST(DatabaseUpgradeInterrupted, FailedStepKeepsEarlierStepsAndVersion) {
  TempDir dir;
  auto path = dir / "pursly.db";
  // A view where step 6 must add a column to a table makes that step fail.
  std::string sql = old_schema(5) + "DROP TABLE budgets; CREATE VIEW budgets AS SELECT 1 AS id;";
  write_old_file(path, sql);
  EXPECT_THROW(Database::open(path), DatabaseError);
  {
    sqlite3* raw = nullptr;
    sqlite3_open(path.c_str(), &raw);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(raw, "SELECT version FROM schema_version", -1, &st, nullptr);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    // The version still reads 5, so the number is not raised ahead of a step that fails, and the
    // next open tries that same step again.
    EXPECT_EQ(sqlite3_column_int(st, 0), 5);
    sqlite3_finalize(st);
    // Swaps the view for a budgets table as version 5 had it, without rollover. Step 6 can now
    // succeed, and the open below must go on from 5 to the current version.
    sqlite3_exec(raw,
                 "DROP VIEW budgets; CREATE TABLE budgets (id INTEGER PRIMARY KEY, category_id INTEGER NOT NULL"
                 " REFERENCES categories(id), amount REAL NOT NULL, month TEXT NOT NULL, UNIQUE(category_id, month));",
                 nullptr, nullptr, nullptr);
    sqlite3_close(raw);
  }
  auto db = Database::open(path);
  expect_current_schema(*db);
}

class DatabaseReset : public TempDb {};

TEST_F(DatabaseReset, WipesUserDataAndKeepsCardsSubscriptionsAchievements) {
  Id food = category_id("Groceries");
  Id tx = add_transaction(20, TransactionType::Expense, food, "2026-03-01");
  db_->execute_raw("INSERT INTO tags (name) VALUES ('x');");
  // The tag was the first row in an empty table, so its id is 1.
  db_->prepare("INSERT INTO transaction_tags VALUES (?1, 1)").bind_all(tx).run();
  // In budgets the category_id points to categories, in subscriptions to subscription_categories.
  // That is why subscriptions can stay while the categories are wiped.
  db_->execute_raw(
      "INSERT INTO budgets (category_id, amount, month) VALUES (2, 100, '2026-03');"
      "INSERT INTO credit_cards (name, statement_close_day, due_day) VALUES ('Visa', 20, 5);"
      "INSERT INTO subscriptions (name, amount, category_id, start_date, next_due) VALUES"
      " ('Netflix', 9.99, 1, '2026-01-01', '2026-04-01');"
      "UPDATE achievements SET earned_at = '2026-01-01 10:00:00' WHERE name = 'First Transaction';"
      "INSERT INTO exchange_rates VALUES ('usd', 'eur', 0.9, '2026-01-01T00:00:00+00:00');");
  db_->set_setting("base_currency", "EUR");

  db_->reset_all_data();

  for (auto t : {"transactions", "transaction_tags", "tags", "budgets", "exchange_rates"})
    EXPECT_EQ(count_rows(t), 0) << t;
  // The categories are wiped along with the user's data and seeded again, hence the same 20 as in
  // a fresh file.
  EXPECT_EQ(count_rows("categories"), 20);
  EXPECT_EQ(count_rows("settings"), 1);
  // This is a key in the settings table, the one row the reset leaves there. It is separate from
  // the schema_version table, which still says 11 at the end of this test.
  EXPECT_EQ(db_->get_setting("schema_version"), "1");
  // The EUR stored above is gone, so base_currency falls back to its default.
  EXPECT_EQ(db_->base_currency(), "USD");
  EXPECT_EQ(count_rows("credit_cards"), 1);
  EXPECT_EQ(count_rows("subscriptions"), 1);
  EXPECT_EQ(count(*db_, "SELECT COUNT(*) FROM achievements WHERE earned_at IS NOT NULL"), 1);
  EXPECT_EQ(db_->get_schema_version(), 11);
}

TEST_F(DatabaseReset, FailureLeavesEverythingAsItWas) {
  Id food = category_id("Groceries");
  add_transaction(20, TransactionType::Expense, food, "2026-03-01");
  // A row that references a category from a table the reset keeps makes the category wipe fail.
  db_->execute_raw(
      "CREATE TABLE keeper (category_id INTEGER REFERENCES categories(id));"
      "INSERT INTO keeper VALUES (1);");
  // The reset knows nothing of keeper, and the foreign key stops the deletion of category 1. The
  // transaction must still be there afterwards, so the whole reset has to run as one unit that is
  // undone on error.
  EXPECT_THROW(db_->reset_all_data(), DatabaseError);
  EXPECT_EQ(count_rows("transactions"), 1);
  EXPECT_EQ(count_rows("categories"), 20);
}

// SQLite has no nested BEGIN, so an inner scope has to be undone by itself, as a savepoint allows.
// Key b disappears with the inner scope, while a, written before it, is kept by the outer commit.
// Without a commit, leaving the scope rolls back, as with c.
TEST_F(DatabaseOpen, SqlTransactionRollsBackUnlessCommitted) {
  {
    SqlTransaction outer(*db_);
    db_->set_setting("a", "1");
    {
      SqlTransaction inner(*db_);
      db_->set_setting("b", "2");
    }  // inner rolled back
    outer.commit();
  }
  EXPECT_EQ(db_->get_setting("a"), "1");
  EXPECT_EQ(db_->get_setting("b"), std::nullopt);
  {
    SqlTransaction tx(*db_);
    db_->set_setting("c", "3");
  }
  EXPECT_EQ(db_->get_setting("c"), std::nullopt);
}

// The window's connection does not wait: a save while an import or backup holds the write lock
// fails at once with a text that says why, and reads go on.
TEST_F(DatabaseOpen, AWriteThatMeetsAnotherConnectionsLockFailsAtOnceWithTheBusyText) {
  // A second connection to the same file, as a background import would have. The lock wait set
  // below applies to db_ alone.
  auto worker = Database::open(db_path());
  NewTransaction t;
  t.amount = 5;
  t.category_id = category_id("Groceries");
  t.date = make_date(2026, 5, 1);
  db_->set_lock_wait(std::chrono::milliseconds(0));
  {
    SqlTransaction held(*worker);
    // This write makes sure that the worker holds the write lock, even if its transaction began
    // without taking it.
    worker->insert_transaction(t);
    const auto began = std::chrono::steady_clock::now();
    try {
      db_->insert_transaction(t);
      ADD_FAILURE() << "the write went through";
    } catch (const DatabaseError& e) {
      EXPECT_STREQ(e.what(), "An import or backup is running; try again in a moment");
      // The low byte is the primary result code; SQLite may put detail above it.
      // SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xff is 5, which is SQLITE_BUSY.
      EXPECT_EQ(e.code() & 0xff, SQLITE_BUSY);
    }
    // Leaves room for a slow machine, yet would catch a connection that waits for the lock before
    // giving up.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(200));
    // In WAL mode a reader sees the last committed state while another connection writes, so the
    // worker's pending row does not count yet.
    EXPECT_EQ(count_rows("transactions"), 0);  // reading does not need the lock
    held.commit();
  }
  EXPECT_NO_THROW(db_->insert_transaction(t));
  // The worker's row, now committed, and the one just inserted. The refused attempt left nothing
  // behind.
  EXPECT_EQ(count_rows("transactions"), 2);
}

TEST_F(DatabaseOpen, WrongColumnTypeIsAnError) {
  db_->execute_raw("INSERT INTO settings VALUES ('n', 'text');");
  auto st = db_->prepare("SELECT value, NULL, 1.5 FROM settings WHERE key = 'n'");
  ASSERT_TRUE(st.step());
  // SQLite itself would convert quietly: 'text' would read as 0 and 1.5 as 1. The getters check
  // the stored type instead, and a NULL is accepted only through the optional form.
  EXPECT_THROW(st.get_int64(0), DatabaseError);
  EXPECT_THROW(st.get_text(1), DatabaseError);
  EXPECT_THROW(st.get_int64(2), DatabaseError);
  EXPECT_DOUBLE_EQ(st.get_double(2), 1.5);
  EXPECT_EQ(st.get_opt_text(1), std::nullopt);
  auto wrong = db_->prepare("SELECT ?1, ?2");
  // One value for two placeholders. SQLite treats an unbound parameter as NULL, so without this
  // check a forgotten argument would turn into a NULL in the query.
  EXPECT_THROW(wrong.bind_all(1), DatabaseError);
}

TEST_F(DatabaseOpen, ForeignKeyRefusalDeletesNothing) {
  Id food = category_id("Groceries");
  add_transaction(20, TransactionType::Expense, food, "2026-03-01");
  try {
    // The transaction still refers to this category, and the reference has no ON DELETE action, so
    // the statement fails as a whole.
    db_->prepare("DELETE FROM categories WHERE id = ?1").bind_all(food).run();
    FAIL();
  } catch (const DatabaseError& e) {
    EXPECT_STREQ(e.what(), "FOREIGN KEY constraint failed");
  }
  EXPECT_EQ(count_rows("categories"), 20);
}

}  // namespace
}  // namespace pursly
