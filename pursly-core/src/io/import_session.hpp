#pragma once
// What every importer shares: the file is read first with nothing changed; every record is then
// mapped and checked without holding the write lock, and commit() writes the replace-mode reset
// and everything collected in one short SQL transaction, so an import that fails leaves the store
// as it was and a save made meanwhile on another connection is not held up; the lookups; the
// merge-mode duplicate rule; the counts.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "io/io_error.hpp"
#include "store/database.hpp"

namespace pursly {

struct ImportResult {
  std::size_t inserted = 0;
  // Records left out because the category they name does not exist (merge mode creates none);
  // the import flow shows this next to the count.
  std::size_t skipped_unknown_category = 0;
  // Records left out for other reasons, each counted once under its first failing reason.
  std::size_t skipped_unreadable_date = 0;
  std::size_t skipped_unreadable_amount = 0;
  std::size_t skipped_duplicate = 0;        // merge mode: already stored before the import began
  std::size_t skipped_not_transaction = 0;  // records of sections that hold no account transactions
  // Records whose date is outside 1900-01-01 to 2100-12-31 or whose amount is above the cap.
  std::size_t skipped_out_of_range = 0;
  // Notes on what was stored, not skipped records.
  std::size_t splits_dropped = 0;  // transactions stored without split lines that did not add up
  std::size_t without_rate = 0;    // rows of another currency stored at 1.0 for want of a known rate
  std::string decoded_from{};      // the character set the file was read in when it was not UTF-8
  std::string stored_currency{};   // a file that names no currency (QIF): the one its rows were stored in
  std::size_t skipped_total() const {
    return skipped_unknown_category + skipped_unreadable_date + skipped_unreadable_amount +
           skipped_duplicate + skipped_not_transaction + skipped_out_of_range;
  }
  bool operator==(const ImportResult&) const = default;
};

// How far an import is, as the session reports it to an ImportWatch.
struct ImportProgress {
  enum class Step { Checking, Copying, Writing };
  Step step = Step::Checking;
  std::size_t done = 0;   // records checked so far
  std::size_t total = 0;  // records the file holds; 0 when the importer did not say
  bool operator==(const ImportProgress&) const = default;
};

// Watches the imports that run on this thread while it is in scope (the importers keep their
// plain signatures; each session finds the watch itself). Progress comes on the importing thread:
// each step as it begins, and the count of records checked at most once per `interval` and when
// the last one is checked. After a replace, safety_copy() names the copy kept of the data it
// replaced.
class ImportWatch {
 public:
  using Listener = std::function<void(const ImportProgress&)>;
  explicit ImportWatch(Listener listener = {},
                       std::chrono::steady_clock::duration interval = std::chrono::milliseconds(100));
  ~ImportWatch();
  ImportWatch(const ImportWatch&) = delete;
  ImportWatch& operator=(const ImportWatch&) = delete;

  const std::filesystem::path& safety_copy() const { return safety_copy_; }
  // How long the last import's commit held the write lock.
  std::chrono::steady_clock::duration lock_held() const { return lock_held_; }
  // The watch of this thread, if any.
  static ImportWatch* current();

 private:
  friend class ImportSession;
  void report(const ImportProgress& p);

  Listener listener_;
  std::chrono::steady_clock::duration interval_;
  std::chrono::steady_clock::time_point last_{};
  bool reported_ = false;
  std::filesystem::path safety_copy_;
  std::chrono::steady_clock::duration lock_held_{};
  ImportWatch* outer_;
};

// The merge-mode duplicate rule: a record is a copy only of a transaction stored before the import
// began with exactly the same amount (12.499 is not 12.5), type, category and date, and each stored
// transaction stands for at most one record, so equal records of one file are all kept. Files name
// categories, so a stored transaction in any category of the record's category name counts (two
// sub-categories of one name under different parents). A record whose file names no category (OFX, a QIF
// block without an L line) was put into the first category of its type only for want of one: it matches a
// stored transaction of any category.
class StoredCopies {
 public:
  // Notes where the stored transactions end: rows the import adds later get larger ids.
  explicit StoredCopies(const Database& db);
  // True when a stored transaction matches that no earlier record has claimed; claims it.
  bool claim(const NewTransaction& t, bool category_named = true);

 private:
  const Database& db_;
  std::int64_t last_stored_id_ = 0;  // new rows get larger ids
  std::set<Id> claimed_;
  std::map<Id, std::string> category_names_;
  // Prepared once per import: with the category's name, and for records that name none.
  std::optional<Statement> named_, unnamed_;
};

class ImportSession {
 public:
  // Call only after the read phase. Reads the base currency (the setting as it is before any
  // reset); takes no lock. Store failures throw DatabaseError; run the session inside
  // with_store_errors.
  ImportSession(const Database& db, bool merge);
  ImportSession(const ImportSession&) = delete;
  ImportSession& operator=(const ImportSession&) = delete;

  const Database& db() const { return db_; }
  bool merge() const { return merge_; }
  // The "base_currency" setting as it was before the import ("USD" when absent or unreadable).
  const std::string& base_currency() const { return base_currency_; }

  // The categories of a type by sort order, read once, as they will be when the records are
  // written: in replace mode the default categories that the reset seeds again, with provisional
  // ids; categories added through add_category are included.
  const std::vector<Category>& categories(TransactionType type);
  // The first category of the type, none when the type has no category.
  std::optional<Id> default_category(TransactionType type);
  // The first category of the type whose name equals `name` byte for byte.
  std::optional<Id> category_named(TransactionType type, std::string_view name);
  // A category to be created at commit (its parent may be a provisional id too); gives its
  // provisional id, which the lookups above find from now on.
  Id add_category(const NewCategory& c);
  // A provisional id (negative) for a record written at commit; a deferred write binds it to the
  // stored id, and real_id() maps it from then on.
  Id reserve_id() { return --last_provisional_; }
  void bind(Id provisional, Id stored) { bound_[provisional] = stored; }
  // The stored id of a provisional id (stored ids pass unchanged); only valid during commit.
  // Throws std::logic_error for a provisional id that nothing bound.
  Id real_id(Id id) const;
  // A write run at commit, after the categories and before the transactions, in the order given.
  void defer(std::function<void()> write) { deferred_.push_back(std::move(write)); }

  // Keeps the record for commit unless the value rules refuse it (counted as out of range) or it
  // is a merge-mode duplicate (StoredCopies); true when kept
  // (and counted). Ids in it may be provisional. The amount is kept as the file gives it.
  // `category_named` is false when the file gave no category for the record.
  bool add(NewTransaction t, Database::TransactionExtras extras = {}, bool category_named = true);
  void skip_unknown_category() {
    ++result_.skipped_unknown_category;
    checked();
  }
  void skip_unreadable_date() {
    ++result_.skipped_unreadable_date;
    checked();
  }
  void skip_unreadable_amount() {
    ++result_.skipped_unreadable_amount;
    checked();
  }
  void skip_not_transaction() {
    ++result_.skipped_not_transaction;
    checked();
  }
  void skip_out_of_range() {
    ++result_.skipped_out_of_range;
    checked();
  }
  // How many records the file holds, for the progress an ImportWatch hears.
  void expect(std::size_t records);
  // Something other than a transaction was taken from the file (a budget, a recurring rule).
  void count_restored() { restored_ = true; }

  const ImportResult& result() const { return result_; }
  // Writes everything at once in one SQL transaction (BEGIN IMMEDIATE, the replace-mode reset,
  // the categories, the deferred writes, the transactions, COMMIT) and returns the figures; a
  // failure rolls back all of it. Without commit nothing is written. In replace mode a file that
  // gave nothing to store is refused (IoError) before anything changes, and a copy of the
  // database is kept beside its file before the reset (keep_copy_before, "import"), unless the
  // database has no file or the caller holds a transaction that can still undo it all.
  ImportResult commit();
  // How long the last commit held the write lock.
  std::chrono::steady_clock::duration lock_held() const { return lock_held_; }

 private:
  struct PendingCategory {
    Id provisional;
    NewCategory category;
  };
  void bind_default_categories();
  void write_transactions();
  void checked();
  void report(ImportProgress::Step step, bool always);
  bool wants_safety_copy() const;
  std::int64_t data_version() const;

  const Database& db_;
  bool merge_;
  std::string base_currency_;
  std::optional<StoredCopies> stored_;  // merge mode only
  std::optional<std::vector<Category>> lists_[2];
  Id last_provisional_ = 0;
  std::map<Id, Id> bound_;
  std::vector<PendingCategory> categories_;
  std::vector<std::function<void()>> deferred_;
  std::vector<NewTransaction> transactions_;
  std::vector<std::pair<std::size_t, Database::TransactionExtras>> extras_;  // by index, only non-empty
  ImportResult result_;
  bool restored_ = false;
  std::chrono::steady_clock::duration lock_held_{};
  ImportWatch* watch_ = ImportWatch::current();
  std::size_t checked_ = 0;
  std::size_t expected_ = 0;
};

}  // namespace pursly
