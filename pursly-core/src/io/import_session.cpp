#include "io/import_session.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include <stdexcept>
#include <system_error>

#include "io/backup.hpp"
#include "io/import_summary.hpp"
#include "model/value_rules.hpp"
#include "util/numbers.hpp"

namespace pursly {
namespace {
int slot(TransactionType type) { return type == TransactionType::Income ? 1 : 0; }

thread_local ImportWatch* current_watch = nullptr;

// A replace tries this often to keep a copy that holds everything it is about to delete.
constexpr int kCopyAttempts = 3;

// With foreign keys enforced, emptying a table that others reference deletes it row by row (a
// third of a 100,000-row replace); without, the engine drops its pages at once. The replace
// checks the keys of every table it empties and fills once, before it commits. Only outside a
// transaction can the setting change; inside one this does nothing and every row is checked.
class ForeignKeysChecked {
 public:
  explicit ForeignKeysChecked(const Database& db) : db_(db) {
    if (sqlite3_get_autocommit(db_.handle()) == 0) return;
    auto st = db_.prepare("PRAGMA foreign_keys");
    on_ = st.step() && st.get_int64(0) != 0;
    if (on_) db_.execute_raw("PRAGMA foreign_keys=OFF");
  }
  ~ForeignKeysChecked() {
    if (!on_) return;
    try {
      db_.execute_raw("PRAGMA foreign_keys=ON");
    } catch (const DatabaseError&) {
      // Only a closed connection refuses it; it enforces them again once opened.
    }
  }
  ForeignKeysChecked(const ForeignKeysChecked&) = delete;
  ForeignKeysChecked& operator=(const ForeignKeysChecked&) = delete;
  // Throws DatabaseError when a row of one of these tables refers to a row that is not there.
  void check() const {
    if (!on_) return;
    static constexpr const char* kTables[] = {
        "categories",           "transactions", "transaction_tags",
        "transaction_splits",   "attachments",  "transaction_templates",
        "categorization_rules", "budgets",      "recurring_transactions",
        "wishlist_items"};
    for (const char* table : kTables) {
      auto st = db_.prepare(std::string("PRAGMA foreign_key_check(") + table + ")");
      if (st.step())
        throw DatabaseError::engine(SQLITE_CONSTRAINT_FOREIGNKEY,
                                    fmt::format("FOREIGN KEY constraint failed ({})", table));
    }
  }

 private:
  const Database& db_;
  bool on_ = false;
};
}  // namespace

ImportWatch::ImportWatch(Listener listener, std::chrono::steady_clock::duration interval)
    : listener_(std::move(listener)), interval_(interval), outer_(current_watch) {
  current_watch = this;
}

ImportWatch::~ImportWatch() {
  current_watch = outer_;
}

ImportWatch* ImportWatch::current() {
  return current_watch;
}

void ImportWatch::report(const ImportProgress& p) {
  last_ = std::chrono::steady_clock::now();
  reported_ = true;
  if (listener_) listener_(p);
}

StoredCopies::StoredCopies(const Database& db) : db_(db) {
  auto st = db_.prepare("SELECT COALESCE(MAX(id), 0) FROM transactions");
  st.step();
  last_stored_id_ = st.get_int64(0);
}

bool StoredCopies::claim(const NewTransaction& t, bool category_named) {
  if (last_stored_id_ == 0) return false;
  // Exact equality of the stored double: the exports write each amount so that it reads back equal.
  constexpr std::string_view kCopies =
      "SELECT id FROM transactions WHERE type = ?1 AND date = ?2 AND id <= ?3 AND amount = ?4";
  Statement* query = nullptr;
  if (category_named) {
    auto known = category_names_.find(t.category_id);
    if (known == category_names_.end()) {
      auto name = db_.prepare("SELECT name FROM categories WHERE id = ?1");
      name.bind_all(t.category_id);
      known = category_names_.emplace(t.category_id, name.step() ? name.get_text(0) : std::string()).first;
    }
    if (!named_)
      named_.emplace(
          db_.prepare(std::string(kCopies) +
                      " AND category_id IN (SELECT id FROM categories WHERE name = ?5) ORDER BY id"));
    query = &*named_;
    query->reset();
    query->bind_all(to_db_str(t.transaction_type), t.date, last_stored_id_, t.amount, known->second);
  } else {
    if (!unnamed_) unnamed_.emplace(db_.prepare(std::string(kCopies) + " ORDER BY id"));
    query = &*unnamed_;
    query->reset();
    query->bind_all(to_db_str(t.transaction_type), t.date, last_stored_id_, t.amount);
  }
  // Reset before returning either way: a statement left mid-step would keep a read open on the
  // connection until the next record, and the commit's write must not meet it.
  bool found = false;
  while (!found && query->step()) {
    const Id id = query->get_int64(0);
    if (claimed_.count(id)) continue;
    claimed_.insert(id);
    found = true;
  }
  query->reset();
  return found;
}

ImportSession::ImportSession(const Database& db, bool merge)
    : db_(db), merge_(merge), base_currency_(db.base_currency()) {
  if (merge_) stored_.emplace(db_);
}

const std::vector<Category>& ImportSession::categories(TransactionType type) {
  auto& list = lists_[slot(type)];
  if (!list) {
    if (merge_) {
      list = db_.list_categories(type);
    } else {
      list = Database::default_categories(type);
      for (auto& c : *list) c.id = reserve_id();
    }
  }
  return *list;
}

std::optional<Id> ImportSession::default_category(TransactionType type) {
  const auto& list = categories(type);
  if (list.empty()) return std::nullopt;
  return list.front().id;
}

std::optional<Id> ImportSession::category_named(TransactionType type, std::string_view name) {
  for (const auto& c : categories(type))
    if (c.name == name) return c.id;
  return std::nullopt;
}

Id ImportSession::add_category(const NewCategory& c) {
  categories(c.transaction_type);  // the list is read before it grows
  const Id id = reserve_id();
  Category listed;
  listed.id = id;
  listed.name = c.name;
  listed.icon = c.icon;
  listed.color = c.color;
  listed.transaction_type = c.transaction_type;
  listed.sort_order = c.sort_order;
  listed.parent_id = c.parent_id;
  // This may move the list's elements, so no iterator or element reference from categories() may
  // be held across add_category().
  lists_[slot(c.transaction_type)]->push_back(std::move(listed));
  categories_.push_back({id, c});
  return id;
}

Id ImportSession::real_id(Id id) const {
  // Zero passes as a stored id, since reserve_id() starts at -1.
  if (id >= 0) return id;
  auto it = bound_.find(id);
  if (it == bound_.end()) throw std::logic_error("import: provisional id without a stored record");
  return it->second;
}

bool ImportSession::add(NewTransaction t, Database::TransactionExtras extras, bool category_named) {
  if (transaction_fault(t, extras.splits)) {
    ++result_.skipped_out_of_range;
    return false;
  }
  if (stored_ && stored_->claim(t, category_named)) {
    ++result_.skipped_duplicate;
    return false;
  }
  if (!extras.tag_names.empty() || !extras.splits.empty() || !extras.attachments.empty())
    extras_.emplace_back(transactions_.size(), std::move(extras));
  transactions_.push_back(std::move(t));
  ++result_.inserted;
  checked();
  return true;
}

void ImportSession::expect(std::size_t records) {
  expected_ = records;
  report(ImportProgress::Step::Checking, true);
}

void ImportSession::checked() {
  ++checked_;
  if (watch_) report(ImportProgress::Step::Checking, checked_ == expected_);
}

void ImportSession::report(ImportProgress::Step step, bool always) {
  if (!watch_) return;
  if (!always && watch_->reported_ && std::chrono::steady_clock::now() - watch_->last_ < watch_->interval_)
    return;
  const std::size_t total = std::max(expected_, checked_);
  // Records that are no transaction and not counted as skipped (a QIF account block) still end
  // the count at the file's total.
  const std::size_t done = step == ImportProgress::Step::Checking ? checked_ : total;
  watch_->report({step, done, expected_ == 0 ? 0 : total});
}

bool ImportSession::wants_safety_copy() const {
  const std::string path = db_.path().string();
  if (path.empty() || path == ":memory:" || path.starts_with("file:")) return false;
  // Inside a caller's transaction the caller can still undo the whole, and no copy can be made.
  return sqlite3_get_autocommit(db_.handle()) != 0;
}

std::int64_t ImportSession::data_version() const {
  auto st = db_.prepare("PRAGMA data_version");
  st.step();
  return st.get_int64(0);
}

// The reset seeded the defaults again: the provisional ids handed out for them now get theirs.
void ImportSession::bind_default_categories() {
  for (TransactionType type : {TransactionType::Expense, TransactionType::Income}) {
    const auto& listed = lists_[slot(type)];
    // A list that was never asked for handed out no ids, so there is nothing to bind.
    if (!listed) continue;
    const auto stored = db_.list_categories(type);
    for (const auto& c : *listed) {
      if (c.id >= 0 || !c.is_default) continue;
      for (const auto& s : stored)
        if (s.name == c.name) {
          bind(c.id, s.id);
          break;
        }
    }
  }
}

void ImportSession::write_transactions() {
  for (auto& t : transactions_) {
    t.category_id = real_id(t.category_id);
    if (t.recurring_id) t.recurring_id = real_id(*t.recurring_id);
  }
  for (auto& [index, x] : extras_)
    for (auto& line : x.splits) line.category_id = real_id(line.category_id);
  db_.insert_transactions(transactions_, extras_);
}

ImportResult ImportSession::commit() {
  if (!merge_ && result_.inserted == 0 && !restored_) throw IoError::io(nothing_to_replace_text(result_));
  report(ImportProgress::Step::Checking, true);
  const bool keep_copy = !merge_ && wants_safety_copy();
  std::filesystem::path copy;
  std::int64_t copied_version = 0;
  for (int attempt = 1;; ++attempt) {
    if (keep_copy) {
      report(ImportProgress::Step::Copying, true);
      try {
        copy = keep_copy_before(db_, "import");
      } catch (const BackupError& e) {
        throw IoError::io(
            fmt::format("no copy of the current data could be kept, so nothing was replaced: {}", e.what()));
      }
      copied_version = data_version();
    }
    report(ImportProgress::Step::Writing, true);
    std::optional<ForeignKeysChecked> keys;
    if (!merge_) keys.emplace(db_);
    const auto began = std::chrono::steady_clock::now();
    SqlTransaction tx(db_);
    // Another connection wrote after the copy was made: the copy lacks it, so it is made again.
    if (keep_copy && data_version() != copied_version) {
      std::error_code ignored;
      std::filesystem::remove(copy, ignored);
      if (attempt < kCopyAttempts) continue;
      throw IoError::io("the data kept changing while the import ran, so nothing was replaced; try again");
    }
    if (!merge_) {
      db_.reset_all_data();
      bind_default_categories();
    }
    for (auto& c : categories_) {
      if (c.category.parent_id) c.category.parent_id = real_id(*c.category.parent_id);
      bind(c.provisional, db_.insert_category(c.category));
    }
    for (const auto& write : deferred_) write();
    write_transactions();
    if (keys) keys->check();
    tx.commit();
    lock_held_ = std::chrono::steady_clock::now() - began;
    break;
  }
  if (watch_) {
    watch_->safety_copy_ = copy;
    watch_->lock_held_ = lock_held_;
  }
  return result_;
}

}  // namespace pursly
