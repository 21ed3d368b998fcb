#include "io/import_session.hpp"

namespace pursly {
namespace {
int slot(TransactionType type) { return type == TransactionType::Income ? 1 : 0; }
}  // namespace

ImportSession::ImportSession(const Database& db, bool merge)
    : db_(db), merge_(merge), base_currency_(db.base_currency()), tx_(db) {
  if (!merge_) db_.reset_all_data();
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

bool ImportSession::is_duplicate(const NewTransaction& t) const {
  return merge_ && db_.find_duplicate_transaction(t.transaction_type, t.category_id, t.date, t.amount);
}

bool ImportSession::add(const NewTransaction& t) {
  if (is_duplicate(t)) return false;
  db_.insert_transaction(t);
  ++result_.inserted;
  return true;
}

ImportResult ImportSession::commit() {
  tx_.commit();
  return result_;
}

}  // namespace pursly
