// Schema, migration steps, seeded defaults and the full reset.
#include <sqlite3.h>

#include <array>

#include "store/database.hpp"
#include "store/schema_check.hpp"

namespace pursly {
namespace {

// Creates the ledger's tables and brings a file up to date. Table definitions are shared strings,
// used both by the full batch from main_schema() and by the migration steps, so new and upgraded
// files get the same tables. init() recovers a lost version, runs the batch, then the numbered
// steps, then the indexes, in that order. create_schema_at() followed by upgrade() covers the same
// ground for a blank file stamped with a chosen version. The version in the schema_version table
// decides which steps run, and with them which default rows are inserted.
constexpr const char* kCategoriesTable = R"(
CREATE TABLE IF NOT EXISTS categories (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  icon TEXT,
  color TEXT,
  type TEXT NOT NULL,
  is_default INTEGER DEFAULT 0,
  sort_order INTEGER DEFAULT 0,
  parent_id INTEGER REFERENCES categories(id)
);)";

// The composite key allows a tag once per transaction. Deleting either side removes the link rows
// by cascade, which SQLite does only on a connection where foreign_keys is on.
constexpr const char* kTagsTables = R"(
CREATE TABLE IF NOT EXISTS tags (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE
);
CREATE TABLE IF NOT EXISTS transaction_tags (
  transaction_id INTEGER NOT NULL REFERENCES transactions(id) ON DELETE CASCADE,
  tag_id INTEGER NOT NULL REFERENCES tags(id) ON DELETE CASCADE,
  PRIMARY KEY (transaction_id, tag_id)
);)";

// Splits go with their transaction, but category_id has no cascade: with foreign keys on, a
// category still used by a split, template or rule cannot be deleted. A template's tags are plain
// text in the row, not links to the tags table, and its amount may be null.
constexpr const char* kSplitsTemplatesRulesTables = R"(
CREATE TABLE IF NOT EXISTS transaction_splits (
  id INTEGER PRIMARY KEY,
  transaction_id INTEGER NOT NULL REFERENCES transactions(id) ON DELETE CASCADE,
  category_id INTEGER NOT NULL REFERENCES categories(id),
  amount REAL NOT NULL,
  note TEXT
);
CREATE TABLE IF NOT EXISTS transaction_templates (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  amount REAL,
  type TEXT NOT NULL,
  category_id INTEGER NOT NULL REFERENCES categories(id),
  currency TEXT NOT NULL DEFAULT 'USD',
  payee TEXT,
  note TEXT,
  tags TEXT,
  sort_order INTEGER DEFAULT 0
);
CREATE TABLE IF NOT EXISTS categorization_rules (
  id INTEGER PRIMARY KEY,
  field TEXT NOT NULL,
  pattern TEXT NOT NULL,
  category_id INTEGER NOT NULL REFERENCES categories(id),
  priority INTEGER DEFAULT 0
);)";

// A wishlist item may have no category, unlike a transaction. The created_at default is in UTC, as
// datetime('now') gives it, and applies only when an insert leaves the column out.
constexpr const char* kGoalsWishlistTables = R"(
CREATE TABLE IF NOT EXISTS savings_goals (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  target REAL NOT NULL,
  saved REAL DEFAULT 0.0,
  currency TEXT NOT NULL DEFAULT 'USD',
  deadline TEXT,
  color TEXT,
  icon TEXT,
  created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE TABLE IF NOT EXISTS wishlist_items (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  amount REAL NOT NULL,
  category_id INTEGER REFERENCES categories(id),
  url TEXT,
  note TEXT,
  priority INTEGER DEFAULT 0,
  purchased INTEGER DEFAULT 0,
  created_at TEXT NOT NULL DEFAULT (datetime('now'))
);)";

// Subscriptions have categories of their own, unrelated to the categories table. recurring_id
// carries no REFERENCES, so the engine neither checks it nor clears it when the recurring row
// goes.
constexpr const char* kSubscriptionTables = R"(
CREATE TABLE IF NOT EXISTS subscription_categories (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  icon TEXT,
  color TEXT,
  sort_order INTEGER DEFAULT 0
);
CREATE TABLE IF NOT EXISTS subscriptions (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  amount REAL NOT NULL,
  currency TEXT NOT NULL DEFAULT 'USD',
  frequency TEXT NOT NULL DEFAULT 'monthly',
  category_id INTEGER NOT NULL REFERENCES subscription_categories(id),
  start_date TEXT NOT NULL,
  next_due TEXT NOT NULL,
  active INTEGER DEFAULT 1,
  note TEXT,
  url TEXT,
  recurring_id INTEGER
);)";

// The UNIQUE name on achievements is what lets insert_achievements() skip rows that are already
// there; without it a repeated insert would add duplicates.
constexpr const char* kCardsStreaksAchievementsTables = R"(
CREATE TABLE IF NOT EXISTS credit_cards (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  credit_limit REAL,
  statement_close_day INTEGER NOT NULL,
  due_day INTEGER NOT NULL,
  min_payment_pct REAL DEFAULT 2.0,
  current_balance REAL DEFAULT 0.0,
  currency TEXT NOT NULL DEFAULT 'USD',
  color TEXT,
  active INTEGER DEFAULT 1
);
CREATE TABLE IF NOT EXISTS streaks (
  id INTEGER PRIMARY KEY,
  streak_type TEXT NOT NULL,
  start_date TEXT NOT NULL,
  end_date TEXT,
  current_count INTEGER DEFAULT 0,
  best_count INTEGER DEFAULT 0
);
CREATE TABLE IF NOT EXISTS achievements (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE,
  description TEXT NOT NULL,
  earned_at TEXT,
  icon TEXT
);)";

// Kept out of main_schema(), so each path must create it itself: step 2 or create_schema_at(). It
// has to exist before kIndexes runs, because one index is on this table. AUTOINCREMENT keeps the
// id of a deleted attachment from being given out again.
constexpr const char* kAttachmentsTable = R"(
CREATE TABLE IF NOT EXISTS attachments (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  transaction_id INTEGER NOT NULL REFERENCES transactions(id) ON DELETE CASCADE,
  filename TEXT NOT NULL,
  mime_type TEXT NOT NULL,
  data BLOB NOT NULL,
  created_at TEXT NOT NULL DEFAULT (datetime('now'))
);)";

// Builds the batch in its newest shape, with the columns that steps 3, 4, 6, 7 and 11 add to older
// files. IF NOT EXISTS makes it repeatable, but also means that an existing table is left exactly
// as it is: a column added only here never reaches an old file, so it needs a migration step too.
std::string main_schema() {
  std::string s = R"(
CREATE TABLE IF NOT EXISTS schema_version (
  version INTEGER NOT NULL
);)";
  s += kCategoriesTable;
  // transactions refers to recurring_transactions, which is created further down. SQLite accepts
  // that, since it looks for the parent table when rows are written, not at CREATE TABLE.
  // budget_notifications.category_id is a bare number without a foreign key, so its rows do not
  // hold a category back from deletion.
  s += R"(
CREATE TABLE IF NOT EXISTS transactions (
  id INTEGER PRIMARY KEY,
  amount REAL NOT NULL,
  type TEXT NOT NULL,
  category_id INTEGER NOT NULL REFERENCES categories(id),
  currency TEXT NOT NULL DEFAULT 'USD',
  exchange_rate REAL DEFAULT 1.0,
  note TEXT,
  date TEXT NOT NULL,
  created_at TEXT NOT NULL,
  recurring_id INTEGER REFERENCES recurring_transactions(id),
  payee TEXT
);
CREATE TABLE IF NOT EXISTS budgets (
  id INTEGER PRIMARY KEY,
  category_id INTEGER NOT NULL REFERENCES categories(id),
  amount REAL NOT NULL,
  month TEXT NOT NULL,
  rollover INTEGER DEFAULT 0,
  UNIQUE(category_id, month)
);
CREATE TABLE IF NOT EXISTS recurring_transactions (
  id INTEGER PRIMARY KEY,
  amount REAL NOT NULL,
  type TEXT NOT NULL,
  category_id INTEGER NOT NULL REFERENCES categories(id),
  currency TEXT NOT NULL DEFAULT 'USD',
  note TEXT,
  frequency TEXT NOT NULL,
  start_date TEXT NOT NULL,
  end_date TEXT,
  last_generated TEXT,
  active INTEGER DEFAULT 1,
  resume_date TEXT,
  is_bill INTEGER DEFAULT 0,
  reminder_days INTEGER DEFAULT 3,
  subscription_id INTEGER
);
CREATE TABLE IF NOT EXISTS exchange_rates (
  base TEXT NOT NULL,
  target TEXT NOT NULL,
  rate REAL NOT NULL,
  fetched_at TEXT NOT NULL,
  PRIMARY KEY (base, target)
);
CREATE TABLE IF NOT EXISTS settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS budget_notifications (
  category_id INTEGER NOT NULL,
  month TEXT NOT NULL,
  threshold INTEGER NOT NULL,
  notified_at TEXT NOT NULL,
  PRIMARY KEY (category_id, month, threshold)
);)";
  s += kTagsTables;
  s += kSplitsTemplatesRulesTables;
  s += kGoalsWishlistTables;
  s += kSubscriptionTables;
  s += kCardsStreaksAchievementsTables;
  return s;
}

// Speeds up the month ranges, per-category sums and cascades; no schema-version change.
// The two *_sums indexes hold every column the month and category sums read, so those sums never
// visit the table: rows entered out of date order lie on pages all over the file.
constexpr const char* kIndexes = R"(
CREATE INDEX IF NOT EXISTS idx_transactions_date ON transactions(date);
CREATE INDEX IF NOT EXISTS idx_transactions_category_date ON transactions(category_id, date);
CREATE INDEX IF NOT EXISTS idx_transactions_recurring ON transactions(recurring_id);
CREATE INDEX IF NOT EXISTS idx_transaction_splits_transaction ON transaction_splits(transaction_id);
CREATE INDEX IF NOT EXISTS idx_attachments_transaction ON attachments(transaction_id);
CREATE INDEX IF NOT EXISTS idx_transactions_date_sums ON transactions(date, type, category_id, amount, exchange_rate);
CREATE INDEX IF NOT EXISTS idx_transactions_category_sums ON transactions(category_id, date, type, amount, exchange_rate);
)";

// One default category; type holds the text stored in the database, "expense" or "income".
struct SeedCategory {
  const char* type;
  const char* name;
  const char* icon;
  const char* color;
};

// Order matters: the position within a type becomes sort_order. A name is not unique by itself
// ("Other" stands under both types), so look rows up by type and name together. An edit here
// reaches only files seeded or reset afterwards.
constexpr std::array<SeedCategory, 20> kDefaultCategories = {{
    {"expense", "Food and Dining", "tabler-burger", "#e74c3c"},
    {"expense", "Groceries", "tabler-shopping-cart", "#e67e22"},
    {"expense", "Transport", "tabler-bus", "#3498db"},
    {"expense", "Housing/Rent", "tabler-home", "#9b59b6"},
    {"expense", "Utilities", "tabler-bulb", "#f39c12"},
    {"expense", "Entertainment", "tabler-movie", "#1abc9c"},
    {"expense", "Shopping", "tabler-shopping-bag", "#e91e63"},
    {"expense", "Health", "tabler-heartbeat", "#2ecc71"},
    {"expense", "Education", "tabler-school", "#00bcd4"},
    {"expense", "Subscriptions", "tabler-device-mobile", "#ff5722"},
    {"expense", "Personal Care", "tabler-sparkles", "#795548"},
    {"expense", "Gifts", "tabler-gift", "#ff9800"},
    {"expense", "Travel", "tabler-plane", "#607d8b"},
    {"expense", "Other", "tabler-cash", "#95a5a6"},
    {"income", "Salary", "tabler-coins", "#27ae60"},
    {"income", "Freelance", "tabler-device-laptop", "#2980b9"},
    {"income", "Investment", "tabler-trending-up", "#8e44ad"},
    {"income", "Gift", "tabler-gift", "#f1c40f"},
    {"income", "Refund", "tabler-arrow-back-up", "#16a085"},
    {"income", "Other", "tabler-wallet", "#7f8c8d"},
}};

struct SeedSubscriptionCategory {
  const char* name;
  const char* icon;
  const char* color;
};

// The position in this list becomes sort_order, 0 for the first row and 23 for the last, so a row
// inserted in the middle moves the later ones for newly seeded files.
constexpr std::array<SeedSubscriptionCategory, 24> kDefaultSubscriptionCategories = {{
    {"Netflix", "tabler-brand-netflix", "#E50914"},
    {"Spotify", "tabler-brand-spotify", "#1DB954"},
    {"YouTube Premium", "tabler-brand-youtube", "#FF0000"},
    {"Disney+", "tabler-brand-disney", "#113CCF"},
    {"Apple TV+", "tabler-brand-apple", "#555555"},
    {"HBO Max", "tabler-brand-hbo", "#B833FF"},
    {"Amazon Prime", "tabler-brand-amazon", "#FF9900"},
    {"Twitch", "tabler-brand-twitch", "#9146FF"},
    {"Adobe", "tabler-brand-adobe", "#FF0000"},
    {"GitHub", "tabler-brand-github", "#333333"},
    {"Google One", "tabler-brand-google-one", "#4285F4"},
    {"Dropbox", "tabler-brand-dropbox", "#0061FF"},
    {"iCloud", "tabler-cloud", "#3693F3"},
    {"Xbox Game Pass", "tabler-brand-xbox", "#107C10"},
    {"PlayStation Plus", "tabler-device-gamepad", "#003087"},
    {"Nintendo Online", "tabler-device-nintendo", "#E60012"},
    {"Steam", "tabler-brand-steam", "#1B2838"},
    {"Slack", "tabler-brand-slack", "#4A154B"},
    {"Discord Nitro", "tabler-brand-discord", "#5865F2"},
    {"Zoom", "tabler-brand-zoom", "#2D8CFF"},
    {"WhatsApp", "tabler-brand-whatsapp", "#25D366"},
    {"News", "tabler-news", "#444444"},
    {"Fitness", "tabler-barbell", "#FF6B35"},
    {"Other", "tabler-apps", "#95a5a6"},
}};

struct SeedAchievement {
  const char* name;
  const char* description;
  const char* icon;  // nullptr for none
};

// The two lists stay apart because a file already at version 9 runs only step 10. A row added to
// this one would never reach such a file; new achievements need a new step.
constexpr std::array<SeedAchievement, 8> kAchievementsStep9 = {{
    {"First Transaction", "Log your first transaction", "star-symbolic"},
    {"7-Day No-Spend", "Go 7 days without spending", "fire-symbolic"},
    {"30-Day No-Spend", "Go 30 days without spending", "fire-symbolic"},
    {"Month Under Budget", "Stay under budget for a full month", "shield-symbolic"},
    {"3 Months Under Budget", "Stay under budget for 3 consecutive months", "shield-symbolic"},
    {"First Goal Completed", "Complete your first savings goal", "trophy-symbolic"},
    {"100 Transactions", "Log 100 transactions", "medal-symbolic"},
    {"Budget Streak 6mo", "Stay under budget for 6 consecutive months", "crown-symbolic"},
}};

constexpr std::array<SeedAchievement, 8> kAchievementsStep10 = {{
    {"500 Transactions", "Log 500 transactions", nullptr},
    {"1000 Transactions", "Log 1000 transactions", nullptr},
    {"First Recurring", "Set up your first recurring transaction", nullptr},
    {"5 Goals Completed", "Complete 5 savings goals", nullptr},
    {"Year Under Budget", "Stay under budget for 12 consecutive months", nullptr},
    {"Big Saver", "Save over 50% of income in a single month", nullptr},
    {"Category Master", "Use 10 or more spending categories", nullptr},
    {"Streak Champion", "Reach a 14-day no-spend streak", nullptr},
}};

// Inserts the rows with one prepared statement. A name already in the table is skipped whole by OR
// IGNORE, so its earned_at survives, and so do its old description and icon. New rows start with
// earned_at null, as the insert leaves it out.
template <std::size_t N>
void insert_achievements(const Database& db, const std::array<SeedAchievement, N>& rows) {
  auto st = db.prepare("INSERT OR IGNORE INTO achievements (name, description, icon) VALUES (?1, ?2, ?3)");
  for (const auto& a : rows) {
    st.bind(1, a.name).bind(2, a.description);
    // Null is bound explicitly rather than skipped: a plain SQLite reset keeps earlier bindings,
    // and a row without an icon could then take the one before it.
    if (a.icon) st.bind(3, a.icon);
    else st.bind(3, null);
    st.run();
    st.reset();
  }
}

}  // namespace

// Prepares an opened file and is repeatable: on a file already at the current version the batch
// and the indexes find everything in place and each step returns at once. The check for a newer
// version must stay first, since the later lines write to the file.
void Database::init() const {
  // A file written by a newer version is opened as it is: nothing created, migrated or seeded.
  if (can_prepare("SELECT version FROM schema_version") && get_schema_version() > kSchemaVersion) {
    // Foreign key enforcement belongs to the connection and is not stored in the file, so it is
    // needed even when nothing else is done.
    execute_raw("PRAGMA foreign_keys=ON;");
    return;
  }
  // WAL mode is recorded in the file itself, which is why this comes after the return for newer
  // files.
  execute_raw("PRAGMA journal_mode=WAL;");
  execute_raw("PRAGMA foreign_keys=ON;");
  // Up to 32 MiB of pages (the engine's default is 2 MiB): a month's rows entered out of date
  // order lie on a page each, so a month of a large ledger read again would otherwise come back
  // from the file every time. The cache grows only as pages are read.
  execute_raw("PRAGMA cache_size=-32768;");
  // Pages not in that cache are read straight from the mapped file rather than copied in one
  // read call each: the first read of such a month costs a third. The file is only ever replaced
  // by a rename, never cut short under the connection.
  execute_raw("PRAGMA mmap_size=268435456;");
  // A ledger that lost only its version row: its tables say the version, which is written back
  // before the schema batch adds tables, so no step runs twice (the defaults are not seeded again).
  const bool versioned = can_prepare("SELECT version FROM schema_version");
  // Both cases count as lost: no readable version table, or a version that reads as 0. If
  // detection finds nothing above 0, as for a new file, the version stays 0 and all the steps run.
  if (!versioned || get_schema_version() == 0) {
    const int found = detect_schema_version(handle(), "main");
    if (found > 0) {
      // The table is made here because the version is written before the batch that would
      // otherwise create it.
      if (!versioned) execute_raw("CREATE TABLE schema_version (version INTEGER NOT NULL);");
      set_schema_version(found);
    }
  }
  // Adds the tables that an older file lacks; their missing columns come from the steps that
  // follow.
  execute_raw(main_schema());
  run_migrations();
  // Last, because the attachments index needs the table from step 2. It runs at every opening of a
  // file that is not newer, so an index added to the list reaches existing ledgers without a new
  // step.
  execute_raw(kIndexes);
}

// Fills a blank file with the newest tables whatever the version asked for; the number only
// decides which steps upgrade() still runs. Stamped 8, the file later gets steps 9 to 11, whose
// column checks find the columns present, so in effect only the achievements are added. No default
// rows or indexes are made here.
void Database::create_schema_at(int version) const {
  // 0 is refused as well, since init() treats it as a lost version.
  if (version < 1 || version > kSchemaVersion)
    throw DatabaseError::engine(SQLITE_MISUSE, "no such schema version");
  // No transaction of its own: a blank file that fails here is thrown away, and a read-only
  // database attached beside it would refuse BEGIN IMMEDIATE.
  execute_raw(main_schema());
  // Needed here because a file stamped 2 or higher skips the step that creates it.
  execute_raw(kAttachmentsTable);
  // A plain insert, so the file must really be blank: with a version row already there this would
  // make a second one, and a file with several version rows is refused at start-up.
  prepare("INSERT INTO schema_version (version) VALUES (?1)").bind_all(version).run();
}

// Unlike init(), it does not run the schema batch, so the base tables must exist already: no step
// creates transactions, budgets or recurring_transactions.
void Database::upgrade() const {
  run_migrations();
  execute_raw(kIndexes);
}

// The steps must stay in ascending order, each with its own number: running a higher one first
// would record its version and make the lower ones be skipped for good.
void Database::run_migrations() const {
  // Each step runs with its version write in one SQL transaction, so an interrupted
  // upgrade leaves the file at the last finished step and resumes there.
  auto step = [this](int number, auto&& body) {
    // True when the file is already at this step or past it. With version 8, step 8 returns (8 >
    // 7) and step 9 runs (8 > 8 is false). The version is read again for each step, so step 10
    // then sees the 9 just written.
    if (get_schema_version() > number - 1) return;
    SqlTransaction tx(*this);
    body();
    set_schema_version(number);
    tx.commit();
  };

  // The insert has no duplicate check; only the version keeps the defaults from being added twice.
  step(1, [&] { seed_default_categories(); });
  step(2, [&] { execute_raw(kAttachmentsTable); });
  step(3, [&] {
    // SQLite's ADD COLUMN has no IF NOT EXISTS and fails on a column that is there, as it is in a
    // new file made from main_schema(). The other column checks below serve the same purpose.
    if (!has_column("recurring_transactions", "resume_date"))
      execute_raw("ALTER TABLE recurring_transactions ADD COLUMN resume_date TEXT;");
  });
  step(4, [&] {
    // With foreign keys on, SQLite takes an added REFERENCES column only if its default is null,
    // so none is given; existing categories get no parent.
    if (!has_column("categories", "parent_id"))
      execute_raw("ALTER TABLE categories ADD COLUMN parent_id INTEGER REFERENCES categories(id);");
    if (!has_column("transactions", "payee")) execute_raw("ALTER TABLE transactions ADD COLUMN payee TEXT;");
    execute_raw(kTagsTables);
  });
  step(5, [&] { execute_raw(kSplitsTemplatesRulesTables); });
  step(6, [&] {
    // Preparing the query is enough to test for the column: it fails to compile when the column is
    // missing, and no row is read.
    if (!can_prepare("SELECT rollover FROM budgets LIMIT 0"))
      execute_raw("ALTER TABLE budgets ADD COLUMN rollover INTEGER DEFAULT 0;");
  });
  step(7, [&] {
    // Each column on its own: a file that gained only the first one still gets the second.
    if (!has_column("recurring_transactions", "is_bill"))
      execute_raw("ALTER TABLE recurring_transactions ADD COLUMN is_bill INTEGER DEFAULT 0;");
    // Recurring rows that exist already read as 3 days here, and as 0 for is_bill.
    if (!has_column("recurring_transactions", "reminder_days"))
      execute_raw("ALTER TABLE recurring_transactions ADD COLUMN reminder_days INTEGER DEFAULT 3;");
    execute_raw(kGoalsWishlistTables);
  });
  step(8, [&] {
    execute_raw(kSubscriptionTables);
    // Also without a duplicate check, so it depends on running once, in the same transaction as
    // the version write.
    seed_default_subscription_categories();
  });
  step(9, [&] {
    execute_raw(kCardsStreaksAchievementsTables);
    insert_achievements(*this, kAchievementsStep9);
  });
  step(10, [&] { insert_achievements(*this, kAchievementsStep10); });
  step(11, [&] {
    if (!can_prepare("SELECT subscription_id FROM recurring_transactions LIMIT 0"))
      execute_raw("ALTER TABLE recurring_transactions ADD COLUMN subscription_id INTEGER;");
    if (!can_prepare("SELECT recurring_id FROM subscriptions LIMIT 0"))
      execute_raw("ALTER TABLE subscriptions ADD COLUMN recurring_id INTEGER;");
  });
}

// Called by step 1 and by reset_all_data(), both times inside the caller's transaction. It expects
// no defaults in the table, since categories has no unique name to stop a second set.
void Database::seed_default_categories() const {
  auto st = prepare(
      "INSERT INTO categories (name, icon, color, type, is_default, sort_order) VALUES (?1, ?2, ?3, ?4, 1, ?5)");
  int expense_order = 0, income_order = 0;
  for (const auto& c : kDefaultCategories) {
    bool income = std::string_view(c.type) == "income";
    st.bind(1, c.name).bind(2, c.icon).bind(3, c.color).bind(4, c.type);
    // Each type counts from 0: the expenses get 0 to 13 and the incomes 0 to 5, so "Salary",
    // fifteenth in the list, is stored with 0.
    st.bind(5, income ? income_order++ : expense_order++);
    st.run();
    st.reset();
  }
}

// Gives the same defaults without touching a database, for one type. The fields match what seeding
// stores; no id is set, as these are not rows.
std::vector<Category> Database::default_categories(TransactionType type) {
  std::vector<Category> out;
  const std::string_view wanted = to_db_str(type);
  for (const auto& c : kDefaultCategories) {
    if (wanted != c.type) continue;
    Category cat;
    cat.name = c.name;
    cat.icon = c.icon;
    cat.color = c.color;
    cat.transaction_type = type;
    cat.is_default = true;
    // The size before the push is the position within the type, the same number the seeding
    // counters give. Moving this below push_back would shift every value by one.
    cat.sort_order = static_cast<int>(out.size());
    out.push_back(std::move(cat));
  }
  return out;
}

void Database::seed_default_subscription_categories() const {
  auto st = prepare("INSERT INTO subscription_categories (name, icon, color, sort_order) VALUES (?1, ?2, ?3, ?4)");
  int order = 0;
  for (const auto& c : kDefaultSubscriptionCategories) {
    st.bind(1, c.name).bind(2, c.icon).bind(3, c.color).bind(4, order++);
    st.run();
    st.reset();
  }
}

// One transaction covers the deletes and the new defaults, so a failure on the way does not leave
// a ledger without categories. The schema_version table is not touched, so the migration steps do
// not run again.
void Database::reset_all_data() const {
  SqlTransaction tx(*this);
  // Rows go before those they refer to: transactions before recurring_transactions, and everything
  // here that names a category before categories. With foreign keys on, another order would fail
  // on the first row still in use. Parent and child categories can go together, because SQLite
  // checks the references at the end of the statement.
  execute_raw(
      "DELETE FROM transaction_tags;"
      "DELETE FROM transaction_splits;"
      "DELETE FROM attachments;"
      "DELETE FROM transactions;"
      "DELETE FROM tags;"
      "DELETE FROM transaction_templates;"
      "DELETE FROM categorization_rules;"
      "DELETE FROM budgets;"
      "DELETE FROM recurring_transactions;"
      "DELETE FROM budget_notifications;"
      "DELETE FROM savings_goals;"
      "DELETE FROM wishlist_items;"
      "DELETE FROM categories;"
      "DELETE FROM exchange_rates;"
      "DELETE FROM settings;");
  seed_default_categories();
  set_setting("schema_version", "1");
  tx.commit();
}

}  // namespace pursly
