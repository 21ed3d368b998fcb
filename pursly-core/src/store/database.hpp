#pragma once
// The one store of the application: one SQLite connection, every record, setting and aggregate.
// Each record family keeps its declarations in its own section below and its code in db_<family>.cpp.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/analytics_records.hpp"
#include "model/models.hpp"
#include "store/database_error.hpp"
#include "store/query_cache.hpp"
#include "store/statement.hpp"
#include "util/dates.hpp"

struct sqlite3;

namespace pursly {

inline constexpr int kSchemaVersion = 11;

enum class BudgetCycleMode { Calendar, Payday, Rolling };

class Database {
 public:
  // Creates the parent folder, opens or creates the file and brings its schema up to date.
  // The connection refuses writes to the schema itself and runs no schema code that calls
  // functions unsafe outside the program (SQLITE_DBCONFIG_DEFENSIVE, trusted_schema off).
  // A connection waits up to 5 s for another one's write lock (workers: an import or a backup
  // waits out a short save).
  // A symbolic link as the file is followed: path() is the real file, so everything done beside
  // the ledger happens beside it. A new file and the folders made for it are the user's alone
  // (0600, 0700) whatever the umask. A file in a folder that cannot be written is opened with
  // open_read_only.
  static std::shared_ptr<Database> open(const std::filesystem::path& path);
  // The ledger opened for reading only, with nothing created beside it (its log and index are
  // read when both are there). An up-to-date file reads as usual; writes fail.
  static std::shared_ptr<Database> open_read_only(const std::filesystem::path& path);
  // Whether the file exists in a folder this process cannot write (nothing can be made beside it).
  static bool in_read_only_folder(const std::filesystem::path& path);
  // A second, read-only connection to a file `open` has brought up to date, for reads on another
  // thread; hardened like every connection, the schema taken as it stands.
  static std::shared_ptr<Database> open_reader(const std::filesystem::path& path);
  // How long a statement waits for another connection's lock before it fails with SQLITE_BUSY.
  // The window's connection waits not at all, so a save during an import or backup fails at
  // once with the busy text (DatabaseError::kBusyText) instead of freezing the window.
  void set_lock_wait(std::chrono::milliseconds wait) const;
  // While on, every statement of this connection that would change the database file fails with
  // the busy text, as a write during an import does; reads go on. A replace import running on a
  // worker's connection turns it on for the window's one, so that no save is reported as saved
  // and then deleted by the replace.
  void refuse_writes(bool refuse) const;
  // The version stored in an existing file, read without writing anything; nothing when the file
  // is missing, not a database, or has no schema_version table.
  static std::optional<int> read_schema_version(const std::filesystem::path& path);
  // The settings `open` gives every connection, for other connections to foreign files.
  static void harden(sqlite3* db);
  // A hardened connection to a new, empty file (or ":memory:") with nothing created in it, for
  // building a database out of rows from elsewhere. Its journal is kept in memory and nothing is
  // synced: a file that fails half-way is thrown away, never used.
  static std::shared_ptr<Database> create_blank(const std::filesystem::path& path);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // --- connection and schema (database.cpp, schema.cpp) ---
  sqlite3* handle() const { return db_; }
  const std::filesystem::path& path() const { return path_; }
  // Fails with "database is closed" once close() ran.
  Statement prepare(std::string_view sql) const;
  // Runs a batch of one or more statements.
  void execute_raw(std::string_view sql) const;
  std::int64_t last_insert_rowid() const;
  // Rows changed by the last statement.
  std::int64_t changes() const;
  int get_schema_version() const;
  void set_schema_version(int version) const;
  // On a blank database: this program's own tables as they stand at `version` (1 to
  // kSchemaVersion; tables of later steps are there too, empty), with that one version row and
  // nothing seeded or indexed. upgrade() then makes it what open() makes of such a file.
  void create_schema_at(int version) const;
  // The migration steps after the stored version, then the indexes.
  void upgrade() const;
  void seed_default_categories() const;
  // The categories seed_default_categories inserts, as list_categories gives them of one type
  // (ids 0).
  static std::vector<Category> default_categories(TransactionType type);
  void seed_default_subscription_categories() const;
  // Wipes the user's data, re-seeds the categories and writes schema_version = "1"; atomic.
  void reset_all_data() const;
  // Closes the connection (restore replaces the file underneath); every later call fails.
  void close();
  bool is_open() const { return db_ != nullptr; }

  // --- result cache of the month-scoped aggregates (db_cache.cpp) ---
  // The month-scoped aggregates (monthly totals, totals by category, month totals, category month
  // totals, category total, daily totals, yearly comparison and summaries, recap, forecast,
  // anomalies, no-spend streak, budget progress, rollover, safe-to-spend) keep their result per
  // arguments (and today, for those that read the clock) until any write lands:
  // one through this connection (the engine's count of changed rows moves) or one committed by
  // another connection, such as the import worker's (PRAGMA data_version moves). Inside an open
  // SQL transaction nothing is kept or reused. Drops every kept result.
  void clear_query_cache() const { cache_.clear(); }
  // Results answered from the cache so far.
  std::uint64_t query_cache_hits() const { return cache_.hits(); }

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
  // Column list read by read_transaction, in its order; other families select it too.
  static constexpr std::string_view kTransactionColumns =
      "id, amount, type, category_id, currency, exchange_rate, note, date, created_at, recurring_id, payee";
  // Reads a transaction from kTransactionColumns starting at column `first`. Unknown type reads as
  // Expense, an unreadable date as 1970-01-01, a NULL exchange rate as 1.0.
  static Transaction read_transaction(const Statement& st, int first = 0);

  // Receipt limits, enforced on insert_transaction_full.
  static constexpr std::size_t kMaxAttachmentBytes = 5'242'880;
  // "image/png", "image/jpeg" and "image/webp".
  static bool is_allowed_attachment_type(std::string_view mime_type);
  // Refused receipt (too large or of another type); nothing was written.
  class AttachmentRejected : public std::runtime_error {
   public:
    using std::runtime_error::runtime_error;
  };
  // Throws AttachmentRejected when the receipt may not be stored.
  static void check_attachment(std::string_view mime_type, std::size_t size);

  // What is stored with a new transaction by insert_transaction_full.
  struct TransactionExtras {
    std::vector<std::string> tag_names;   // raw names; normalised, each distinct tag linked once
    std::vector<NewSplit> splits;         // in order
    std::vector<Attachment> attachments;  // ids are ignored
  };

  // Inserts one row and returns its id; created_at is now in UTC ("+00:00").
  Id insert_transaction(const NewTransaction& t) const;
  // The transaction with its tags, splits and attachments in one SQL transaction: all or nothing.
  // Receipts are checked before anything is written (AttachmentRejected).
  Id insert_transaction_full(const NewTransaction& t, const TransactionExtras& extras) const;
  // Many rows as an import writes them, all or nothing: each statement prepared once, one
  // creation time for the rows without their own. `extras` pairs an index into `rows` with what goes with that row, in
  // ascending index order. Gives the new ids in the order of `rows`.
  std::vector<Id> insert_transactions(
      const std::vector<NewTransaction>& rows,
      const std::vector<std::pair<std::size_t, TransactionExtras>>& extras) const;
  // DatabaseError (NoRow) when the id matches no row.
  Transaction get_transaction(Id id) const;
  // Writes everything but created_at and recurring_id.
  void update_transaction(const Transaction& t) const;
  // The edit form's save in one SQL transaction: the row, its tags and split lines replaced by
  // the extras', the extras' attachments added (checked first).
  void update_transaction_full(const Transaction& t, const TransactionExtras& extras) const;
  void update_transaction_category(Id transaction_id, Id category_id) const;
  // Recategorises several transactions at once, all or nothing.
  void update_transactions_category(const std::vector<Id>& transaction_ids, Id category_id) const;
  // Tag links, split lines and attachments go with it; the tags stay.
  void delete_transaction(Id id) const;
  // Deletes several transactions at once, all or nothing.
  void delete_transactions(const std::vector<Id>& ids) const;
  // Newest first (date, then id, descending).
  std::vector<Transaction> list_transactions_by_month(int year, unsigned month) const;
  std::vector<Transaction> list_recent_transactions(std::int64_t limit) const;
  // Oldest first; inclusive bounds, each optional.
  std::vector<Transaction> list_all_transactions(std::optional<Date> from = std::nullopt,
                                                 std::optional<Date> to = std::nullopt) const;
  std::int64_t get_transaction_count_for_month(int year, unsigned month) const;
  // Same amount (exactly), type, category and date.
  bool find_duplicate_transaction(TransactionType type, Id category_id, Date date, double amount) const;

  // Trims white space, drops leading '#', lower-cases (full Unicode mapping).
  static std::string normalize_tag_name(std::string_view name);
  Id get_or_create_tag(std::string_view name) const;
  // Ordered by name.
  std::vector<Tag> get_transaction_tags(Id transaction_id) const;
  // Replaces the links; a tag id given twice is linked once.
  void set_transaction_tags(Id transaction_id, const std::vector<Id>& tag_ids) const;
  // Distinct tags used in the month, ordered by name.
  std::vector<Tag> list_tags_for_month(int year, unsigned month) const;
  struct TransactionTag {
    Id transaction_id = 0;
    Tag tag;
    bool operator==(const TransactionTag&) const = default;
  };
  // Every tag link of the month's transactions in one query, by transaction id, then tag name.
  std::vector<TransactionTag> list_transaction_tags_for_month(int year, unsigned month) const;
  // Every tag link, by transaction id, then tag name.
  std::vector<TransactionTag> list_all_transaction_tags() const;

  std::vector<Split> get_splits(Id transaction_id) const;  // by split id
  // Every split line, by transaction id, then split id.
  std::vector<Split> list_all_splits() const;
  bool has_splits(Id transaction_id) const;
  void delete_splits(Id transaction_id) const;
  // One row per line in order; all or nothing.
  void insert_splits(Id transaction_id, const std::vector<NewSplit>& lines) const;
  // Ids (ascending) of the month's transactions that have split lines, in one query.
  std::vector<Id> list_split_transaction_ids_for_month(int year, unsigned month) const;

  // Stores the bytes as given (no size or type check; see check_attachment).
  Id insert_attachment(Id transaction_id, std::string_view filename, std::string_view mime_type,
                       std::span<const std::uint8_t> data) const;
  // By attachment id, each with its whole content.
  std::vector<Attachment> list_attachments(Id transaction_id) const;
  void delete_attachment(Id attachment_id) const;

  // --- categories, templates, categorisation rules (db_categories.cpp) ---
  // Column list read by read_category, in its order.
  static constexpr std::string_view kCategoryColumns =
      "id, name, icon, color, type, is_default, sort_order, parent_id";
  static Category read_category(const Statement& st, int first = 0);

  // With no type: all expense categories, then all income ones, each by sort_order.
  std::vector<Category> list_categories(std::optional<TransactionType> type = std::nullopt) const;
  // DatabaseError (NoRow) when the id matches no row.
  Category get_category(Id id) const;
  // Stored with is_default 0.
  Id insert_category(const NewCategory& c) const;
  // Writes name, icon, color and sort_order; type, is_default and parent_id stay. DatabaseError
  // (NoRow) when no category has that id.
  void update_category(const Category& c) const;
  // A category still in use is refused with the engine's "FOREIGN KEY constraint failed".
  void delete_category(Id id) const;
  // The rows that refer to a category and keep it from being deleted.
  struct CategoryUses {
    std::int64_t transactions = 0;
    std::int64_t split_lines = 0;
    std::int64_t budgets = 0;
    std::int64_t recurring = 0;
    std::int64_t templates = 0;
    std::int64_t rules = 0;
    std::int64_t wishlist_items = 0;
    std::int64_t subcategories = 0;
    std::int64_t total() const {
      return transactions + split_lines + budgets + recurring + templates + rules + wishlist_items +
             subcategories;
    }
    bool operator==(const CategoryUses&) const = default;
  };
  // One query; each count uses the referring table's index where it has one.
  CategoryUses count_category_uses(Id id) const;
  // Sets sort_order 0, 1, 2... in the given order, in one SQL transaction.
  void reorder_categories(const std::vector<Id>& ordered_ids) const;

  // By sort_order, then name (byte order).
  std::vector<TransactionTemplate> list_templates() const;
  // `tags` is stored as the caller gives it (the tag field's text).
  Id insert_template(std::string_view name, std::optional<double> amount, TransactionType type, Id category_id,
                     std::string_view currency, const std::optional<std::string>& payee,
                     const std::optional<std::string>& note, const std::optional<std::string>& tags) const;
  void delete_template(Id id) const;

  // Priority descending, then id ascending.
  std::vector<CategorizeRule> list_rules() const;
  Id insert_rule(std::string_view field, std::string_view pattern, Id category_id, int priority) const;
  void delete_rule(Id id) const;
  // The category of the first rule whose pattern occurs in its field ("note" or "payee"),
  // compared case-insensitively and literally.
  std::optional<Id> match_category(const std::optional<std::string>& note,
                                   const std::optional<std::string>& payee) const;
  // The same choice over rules already read (in list_rules order).
  static std::optional<Id> match_rules(const std::vector<CategorizeRule>& rules,
                                       const std::optional<std::string>& note,
                                       const std::optional<std::string>& payee);

  // --- budgets, periods, safe-to-spend, alerts (db_budgets.cpp) ---
  // Spent is the base-currency sum of the category's own expenses in the month, each split line
  // under its own category and the uncovered rest under the transaction's (subcategories are not
  // added); percent is spent / budget x 100, 0 for a budget of 0 or below.
  struct BudgetProgress {
    double budget = 0.0;
    double spent = 0.0;
    double percent = 0.0;
    bool operator==(const BudgetProgress&) const = default;
  };
  struct CategoryBudgetProgress {
    std::string category_name;
    double spent = 0.0;
    double budget = 0.0;
    double percent = 0.0;
    Id category_id = 0;
    bool operator==(const CategoryBudgetProgress&) const = default;
  };
  struct Rollover {
    double effective_budget = 0.0;  // budget + carry
    double carry = 0.0;             // remainders (or overspending) of up to 12 earlier months
    bool operator==(const Rollover&) const = default;
  };
  // Both days belong to the period.
  struct BudgetPeriod {
    Date start;
    Date end;
    bool operator==(const BudgetPeriod&) const = default;
  };
  struct SafeToSpend {
    double per_day = 0.0;  // 90 % of remaining / days_left, 0 when nothing remains
    double remaining = 0.0;
    std::uint32_t days_left = 1;  // days after today up to the month's end, at least 1
    bool operator==(const SafeToSpend&) const = default;
  };
  // Budget alert thresholds in percent, always handled in this order.
  static constexpr unsigned kBudgetThresholds[] = {75, 90, 100};

  std::optional<Budget> get_budget(Id category_id, std::string_view month) const;
  // Creates or replaces the (category, month) budget; a replaced budget gets a new id.
  void set_budget(Id category_id, std::string_view month, double amount, bool rollover) const;
  void delete_budget(Id id) const;
  // Writes every budget of `from_month` into `to_month` (same category replaced, others kept);
  // all or nothing.
  void copy_budgets(std::string_view from_month, std::string_view to_month) const;
  // By id.
  std::vector<Budget> list_budgets_for_month(std::string_view month) const;
  // By month, then id.
  std::vector<Budget> list_all_budgets() const;
  // Nothing when the category has no budget for the month.
  std::optional<BudgetProgress> get_budget_progress(Id category_id, std::string_view month) const;
  // One query; budgets whose category is missing are left out; by category id.
  std::vector<CategoryBudgetProgress> get_all_budget_progress(int year, unsigned month) const;
  // (amount, 0) without rollover; else the carry walks back while earlier months have budgets
  // with rollover on (a month with rollover off still adds its own remainder), at most 12 months.
  std::optional<Rollover> get_budget_with_rollover(Id category_id, std::string_view month) const;
  // Thresholds reached (percent >= t) and not yet announced, ascending; records nothing.
  std::vector<unsigned> check_budget_thresholds(Id category_id, std::string_view month) const;
  bool has_notification_been_sent(Id category_id, std::string_view month, unsigned threshold) const;
  // Keeps the first record of a (category, month, threshold); a repeat is no error.
  void record_notification(Id category_id, std::string_view month, unsigned threshold) const;
  // The period of the configured budget cycle that holds the date; never fails.
  BudgetPeriod get_budget_period(Date date) const;
  // For a "YYYY-MM" month, with today from the clock.
  SafeToSpend get_safe_to_spend(std::string_view month) const;

  // --- savings goals, wishlist (db_goals.cpp) ---
  // By id.
  std::vector<SavingsGoal> list_goals() const;
  // DatabaseError (NoRow) when the id matches no row.
  SavingsGoal get_goal(Id id) const;
  // Starts with saved 0.0; created_at is the column default (UTC).
  Id insert_goal(std::string_view name, double target, std::string_view currency, std::optional<Date> deadline,
                 const std::optional<std::string>& color, const std::optional<std::string>& icon) const;
  // Leaves saved and created_at as they are.
  void update_goal(Id id, std::string_view name, double target, std::string_view currency,
                   std::optional<Date> deadline, const std::optional<std::string>& color,
                   const std::optional<std::string>& icon) const;
  void delete_goal(Id id) const;
  // Adds the amount as given, whatever its sign.
  void contribute_to_goal(Id id, double amount) const;
  // What the goal still needs per month to meet its deadline (none without a deadline, 0.0 when reached).
  std::optional<double> get_required_monthly(Id id) const;
  // Saved total divided by the calendar months since creation (at least 1).
  double get_goal_avg_monthly_contribution(Id id) const;
  // The two computations on a goal already read, for a given local date.
  static std::optional<double> required_monthly(const SavingsGoal& goal, Date today);
  static double avg_monthly_contribution(const SavingsGoal& goal, Date today);

  // Wanted (false) or purchased (true) items, by priority descending, then id.
  std::vector<WishlistItem> list_wishlist(bool purchased) const;
  Id insert_wishlist_item(std::string_view name, double amount, std::optional<Id> category_id,
                          const std::optional<std::string>& url, const std::optional<std::string>& note,
                          int priority) const;
  void delete_wishlist_item(Id id) const;
  void mark_wishlist_purchased(Id id) const;
  // Sum over the wanted items; 0.0 when there are none.
  double get_wishlist_total() const;

  // --- recurring rules, subscriptions, credit cards (db_planning.cpp) ---
  // Column list read by read_recurring, in its order.
  static constexpr std::string_view kRecurringColumns =
      "id, amount, type, category_id, currency, note, frequency, start_date, end_date, last_generated, active, "
      "resume_date, is_bill, reminder_days, subscription_id";
  // Unknown type reads as Expense, unknown frequency as Monthly, an unreadable start date as
  // 1970-01-01 and unreadable optional dates as none.
  static RecurringTransaction read_recurring(const Statement& st, int first = 0);

  // DatabaseError (NoRow) when the id matches no row.
  RecurringTransaction get_recurring(Id id) const;
  // Active only: by id. All: active ones first, then by id.
  std::vector<RecurringTransaction> list_recurring(bool active_only) const;
  // Stored active, never generated.
  Id insert_recurring(const NewRecurringTransaction& r) const;
  // Writes everything but last_generated.
  void update_recurring(const RecurringTransaction& r) const;
  // Sets the flag, clears the resume date, and mirrors the flag on the linked subscriptions.
  void toggle_recurring_active(Id id, bool active) const;
  // Pauses (until the date, or without one) together with the linked subscriptions.
  void pause_recurring_with_resume(Id id, std::optional<Date> resume_date) const;
  // Resumes the paused rules whose resume date is not after `date`; subscriptions stay as they are.
  std::uint32_t auto_resume_recurring(Date date) const;
  void update_recurring_last_generated(Id id, Date date) const;
  // Detaches the rule's transactions, deletes its subscriptions and the rule; all or nothing.
  void delete_recurring_with_cascade(Id id) const;
  struct UpcomingBill {
    RecurringTransaction rule;
    Date next_date;
    bool operator==(const UpcomingBill&) const = default;
  };
  // Active bill rules whose next occurrence (from today on) is at most `days` days away and not
  // after their end date; by date, rules of the same date in id order.
  std::vector<UpcomingBill> list_upcoming_bills(int days) const;

  // next_due is computed from the start date and frequency.
  Id insert_subscription(const NewSubscription& s) const;
  // Writes everything but active; next_due is recomputed (the record's own is ignored).
  void update_subscription(const Subscription& s) const;
  // Active first, then by name (byte order).
  std::vector<Subscription> list_subscriptions_v2() const;
  // Flips the flag and sets it on the linked rules (clearing their resume dates); NoRow for an unknown id.
  void toggle_subscription_active(Id id) const;
  // Detaches the linked rules' transactions, deletes those rules and the subscription; all or nothing.
  void delete_subscription_with_cascade(Id id) const;
  // Active subscriptions' monthly equivalents, each in its own currency, unconverted.
  double get_subscription_monthly_total() const;
  double get_subscription_yearly_total() const;
  // A rule and its subscription, linked both ways; gives the rule id. All or nothing.
  Id insert_linked_recurring_and_subscription(const NewRecurringTransaction& rule, Id subscription_category_id,
                                              std::string_view name) const;
  // A subscription and its bill rule (expense, 3 reminder days, no end), linked both ways; gives
  // the subscription id. All or nothing.
  Id insert_linked_subscription_and_recurring(const NewSubscription& subscription, Id expense_category_id) const;
  // The expense category named exactly "Subscriptions".
  std::optional<Id> find_subscriptions_category_id() const;
  // The first date of the series from `start` that is today or later; monthly and yearly steps
  // turn days of 28 and more into 28.
  static Date compute_next_due(Date start, Frequency frequency);

  SubscriptionCategory get_subscription_category(Id id) const;
  // By sort_order.
  std::vector<SubscriptionCategory> list_subscription_categories() const;
  // Appended after the highest sort_order (0 for the first).
  Id insert_subscription_category(std::string_view name, const std::optional<std::string>& icon,
                                  const std::optional<std::string>& color) const;
  // Refused with the engine's foreign-key error while a subscription uses it.
  void delete_subscription_category(Id id) const;

  CreditCard get_credit_card(Id id) const;
  // All cards, by name (byte order).
  std::vector<CreditCard> list_credit_cards() const;
  // Balance 0 and active.
  Id insert_credit_card(const NewCreditCard& c) const;
  void update_credit_card(const CreditCard& c) const;
  void delete_credit_card(Id id) const;
  // Lowers the balance by the amount, never below 0.
  void record_card_payment(Id id, double amount) const;
  // The payment's expense transaction and record_card_payment together; gives the transaction id.
  Id pay_credit_card(Id card_id, double amount, const NewTransaction& expense) const;

  // --- exchange-rate cache (db_rates.cpp) ---
  // Codes are lower-cased before use.
  std::optional<ExchangeRate> get_cached_rate(std::string_view base, std::string_view target) const;
  // Every rate of one fetch under one UTC time stamp; all or nothing.
  void cache_rates(std::string_view base, const std::map<std::string, double>& rates) const;

  // --- totals, recap, forecast (db_analytics.cpp) ---
  // Amounts are in the base currency (amount * exchange_rate). A month outside 1..12 has no rows.
  // Sum of the month's transactions of one kind; 0.0 for none.
  double get_monthly_total(int year, unsigned month, TransactionType kind) const;
  // Every transaction of the category in the month, whatever its type.
  double get_monthly_total_for_category(int year, unsigned month, Id category_id) const;
  // Categories with a transaction of the kind in the month (their own type is not compared),
  // largest total first.
  std::vector<CategoryTotal> get_monthly_totals_by_category(int year, unsigned month, TransactionType kind) const;
  // Income and expense of each of `count` months ending with (year, month), oldest first, from one
  // query: the same figures as get_monthly_total month by month (0.0 for a month without rows).
  // Empty for a month outside 1..12 or a count below 1.
  std::vector<MonthSummary> get_month_totals(int year, unsigned month, int count) const;
  // get_monthly_total_for_category of every category and each of `count` months ending with
  // (year, month), by (category id, "YYYY-MM"), from one query; pairs without rows are absent.
  std::map<std::pair<Id, std::string>, double> get_category_month_totals(int year, unsigned month,
                                                                         int count) const;
  // Months in a row, from (year, month) back, with some income or expense and income not below
  // expense; at most `limit`. One query.
  int get_positive_savings_streak(int year, unsigned month, int limit) const;
  // Expenses of a category in a "YYYY-MM" month; 0.0 for none or a malformed month.
  double get_category_total(Id category_id, std::string_view month) const;
  // Each date with transactions, newest first.
  std::vector<DailyTotal> get_daily_totals(int year, unsigned month) const;
  // Expenses per day: divided by today's day in the current month, else by the month's length.
  double get_daily_average(int year, unsigned month) const;
  double get_weekly_average(int year, unsigned month) const;
  // One entry per year, in the given order. Never fails: a failed read counts as 0.0.
  std::vector<YearTotals> get_yearly_comparison(unsigned month, const std::vector<int>& years) const;
  // Always twelve entries, January first. Never fails: a failed read counts as 0.0.
  std::vector<MonthSummary> get_yearly_month_summaries(int year) const;
  ExportStats get_export_stats() const;
  // Categories are the month's expenses, compared with the same category's expenses of the month before.
  MonthlyRecap get_monthly_recap(int year, unsigned month) const;
  // Row 0 is the current month as it stands; later rows project the larger of the active recurring
  // rules and the average of the last three active months, per side. Never fails.
  std::vector<ForecastRow> forecast_cash_flow(int months) const;

  // --- anomalies, streaks, achievements (db_insights.cpp) ---
  // At most 5 departures of the month's spending from the last three months, largest first.
  // Never fails: a failed read counts as 0.0 or no categories.
  std::vector<Anomaly> detect_anomalies(int year, unsigned month) const;
  // Days in a row without an expense ending on `date` (itself included), at most 366; no day
  // before the first transaction's date counts, so an empty ledger gives 0.
  int get_no_spend_streak(Date date) const;
  // Names newly earned by this call, in the order checked; an empty ledger earns nothing. The
  // awards of one call are written together or not at all.
  std::vector<std::string> check_and_award_achievements(Date date) const;
  // Marks the achievement earned now (local time); false when already earned or unknown.
  bool award_achievement(std::string_view name) const;
  // By id.
  std::vector<Achievement> list_achievements() const;

 private:
  Database(sqlite3* db, std::filesystem::path path);
  static std::shared_ptr<Database> finish_open(sqlite3* db, const std::filesystem::path& path);
  void init() const;
  void run_migrations() const;
  QueryCache::Stamp data_stamp() const;
  template <class T, class F>
  T cached(const std::string& key, F&& compute) const;

  // The queries behind the cached aggregates of the same names.
  double get_monthly_total_uncached(int year, unsigned month, TransactionType kind) const;
  double get_monthly_total_for_category_uncached(int year, unsigned month, Id category_id) const;
  std::vector<CategoryTotal> get_monthly_totals_by_category_uncached(int year, unsigned month,
                                                                     TransactionType kind) const;
  std::vector<MonthSummary> get_month_totals_uncached(int year, unsigned month, int count) const;
  std::map<std::pair<Id, std::string>, double> get_category_month_totals_uncached(int year, unsigned month,
                                                                                  int count) const;
  double get_category_total_uncached(Id category_id, std::string_view month) const;
  std::vector<DailyTotal> get_daily_totals_uncached(int year, unsigned month) const;
  std::vector<YearTotals> get_yearly_comparison_uncached(unsigned month, const std::vector<int>& years) const;
  std::vector<MonthSummary> get_yearly_month_summaries_uncached(int year) const;
  MonthlyRecap get_monthly_recap_uncached(int year, unsigned month) const;
  std::vector<ForecastRow> forecast_cash_flow_uncached(int months) const;
  std::vector<Anomaly> detect_anomalies_uncached(int year, unsigned month) const;
  int get_no_spend_streak_uncached(Date date) const;
  std::optional<BudgetProgress> get_budget_progress_uncached(Id category_id, std::string_view month) const;
  std::vector<CategoryBudgetProgress> get_all_budget_progress_uncached(int year, unsigned month) const;
  std::optional<Rollover> get_budget_with_rollover_uncached(Id category_id, std::string_view month) const;
  SafeToSpend get_safe_to_spend_uncached(std::string_view month) const;
  bool has_column(std::string_view table, std::string_view column) const;
  bool can_prepare(std::string_view sql) const;

  sqlite3* db_;
  std::filesystem::path path_;
  mutable int tx_depth_ = 0;
  mutable QueryCache cache_;
  mutable std::optional<Statement> data_version_;  // PRAGMA data_version, prepared once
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
