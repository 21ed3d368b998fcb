#include "io/import_session.hpp"

#include "io/import_summary.hpp"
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
  // One amount is one number of cents, as the files write it ("{:.2f}", -0.00 being 0.00).
  const std::string wanted = format_2dp(t.amount);
  std::string sql =
      "SELECT id, amount FROM transactions WHERE type = ?1 AND date = ?2 AND id <= ?3 "
      "AND amount >= ?4 - 0.01 AND amount <= ?4 + 0.01";
  std::string category;
  if (category_named) {
    auto known = category_names_.find(t.category_id);
    if (known == category_names_.end()) {
      auto name = db_.prepare("SELECT name FROM categories WHERE id = ?1");
      name.bind_all(t.category_id);
      known = category_names_.emplace(t.category_id, name.step() ? name.get_text(0) : std::string()).first;
    }
    category = known->second;
    sql += " AND category_id IN (SELECT id FROM categories WHERE name = ?5)";
  }
  auto st = db_.prepare(sql + " ORDER BY id");
  if (category_named)
    st.bind_all(to_db_str(t.transaction_type), t.date, last_stored_id_, t.amount, category);
  else
    st.bind_all(to_db_str(t.transaction_type), t.date, last_stored_id_, t.amount);
  while (st.step()) {
    const Id id = st.get_int64(0);
    if (format_2dp(st.get_double(1)) != wanted || claimed_.count(id)) continue;
    claimed_.insert(id);
    return true;
  }
  return false;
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

bool ImportSession::add(const NewTransaction& t, bool category_named, const std::vector<NewSplit>& splits) {
  if (stored_ && stored_->claim(t, category_named)) {
    ++result_.skipped_duplicate;
    return false;
  }
  if (splits.empty()) {
    db_.insert_transaction(t);
  } else {
    Database::TransactionExtras extras;
    extras.splits = splits;
    db_.insert_transaction_full(t, extras);
  }
  ++result_.inserted;
  return true;
}

ImportResult ImportSession::commit() {
  if (!merge_ && result_.inserted == 0 && !restored_) throw IoError::io(nothing_to_replace_text(result_));
  tx_.commit();
  return result_;
}

}  // namespace pursly
