#include "io/import_session.hpp"

#include <stdexcept>

#include "io/import_summary.hpp"
#include "model/value_rules.hpp"
#include "util/numbers.hpp"

namespace pursly {
namespace {
int slot(TransactionType type) { return type == TransactionType::Income ? 1 : 0; }
}  // namespace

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
  lists_[slot(c.transaction_type)]->push_back(std::move(listed));
  categories_.push_back({id, c});
  return id;
}

Id ImportSession::real_id(Id id) const {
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
  return true;
}

// The reset seeded the defaults again: the provisional ids handed out for them now get theirs.
void ImportSession::bind_default_categories() {
  for (TransactionType type : {TransactionType::Expense, TransactionType::Income}) {
    const auto& listed = lists_[slot(type)];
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
  const auto began = std::chrono::steady_clock::now();
  {
    SqlTransaction tx(db_);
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
    tx.commit();
  }
  lock_held_ = std::chrono::steady_clock::now() - began;
  return result_;
}

}  // namespace pursly
