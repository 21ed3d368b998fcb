#include "io/import_session.hpp"

#include "io/import_summary.hpp"

namespace pursly {
namespace {
int slot(TransactionType type) { return type == TransactionType::Income ? 1 : 0; }
}  // namespace

StoredCopies::StoredCopies(const Database& db) : db_(db) {
  auto st = db_.prepare("SELECT COALESCE(MAX(id), 0) FROM transactions");
  st.step();
  last_stored_id_ = st.get_int64(0);
}

bool StoredCopies::claim(const NewTransaction& t) {
  if (last_stored_id_ == 0) return false;
  // -0.0 and 0.0 are one amount to SQLite; one key here too.
  const double amount = t.amount == 0 ? 0.0 : t.amount;
  auto known = category_names_.find(t.category_id);
  if (known == category_names_.end()) {
    auto name = db_.prepare("SELECT name FROM categories WHERE id = ?1");
    name.bind_all(t.category_id);
    known = category_names_.emplace(t.category_id, name.step() ? name.get_text(0) : std::string()).first;
  }
  const std::string& category = known->second;
  auto& claimed = claimed_[Key{amount, t.transaction_type, category, t.date}];
  auto st = db_.prepare(
      "SELECT COUNT(*) FROM transactions WHERE amount = ?1 AND type = ?2 AND date = ?3 AND id <= ?4 "
      "AND category_id IN (SELECT id FROM categories WHERE name = ?5)");
  st.bind_all(amount, to_db_str(t.transaction_type), t.date, last_stored_id_, category);
  st.step();
  if (claimed >= st.get_int64(0)) return false;
  ++claimed;
  return true;
}

ImportSession::ImportSession(const Database& db, bool merge)
    : db_(db), merge_(merge), base_currency_(db.base_currency()), tx_(db) {
  if (merge_) stored_.emplace(db_);
  else db_.reset_all_data();
}

const std::vector<Category>& ImportSession::categories(TransactionType type) {
  auto& list = lists_[slot(type)];
  if (!list) list = db_.list_categories(type);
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

bool ImportSession::add(const NewTransaction& t) {
  if (stored_ && stored_->claim(t)) {
    ++result_.skipped_duplicate;
    return false;
  }
  db_.insert_transaction(t);
  ++result_.inserted;
  return true;
}

ImportResult ImportSession::commit() {
  if (!merge_ && result_.inserted == 0 && !restored_) throw IoError::io(nothing_to_replace_text(result_));
  tx_.commit();
  return result_;
}

}  // namespace pursly
