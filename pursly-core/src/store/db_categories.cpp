// Categories, transaction templates and the rules that propose a category.
#include <fmt/format.h>

#include "store/database.hpp"
#include "util/text.hpp"

namespace pursly {
namespace {

std::vector<Category> read_all_categories(Statement& st) {
  std::vector<Category> out;
  while (st.step()) out.push_back(Database::read_category(st));
  return out;
}

// Columns are read by position, so this order has to match the SELECT in list_templates. Adding a
// column in the middle of one means shifting the numbers in the other.
TransactionTemplate read_template(const Statement& st) {
  TransactionTemplate t;
  t.id = st.get_int64(0);
  t.name = st.get_text(1);
  t.amount = st.get_opt_double(2);
  t.transaction_type = transaction_type_from_db(st.get_text(3));
  t.category_id = st.get_int64(4);
  t.currency = st.get_text(5);
  t.payee = st.get_opt_text(6);
  t.note = st.get_opt_text(7);
  t.tags = st.get_opt_text(8);
  t.sort_order = st.get_int(9);
  return t;
}

}  // namespace

// The offset c is where the category columns begin in the row, so a query that puts other columns
// first can still use this reader. The eight columns must follow in the order read here, because
// the selects below take theirs from kCategoryColumns.
Category Database::read_category(const Statement& st, int c) {
  Category cat;
  cat.id = st.get_int64(c + 0);
  cat.name = st.get_text(c + 1);
  cat.icon = st.get_opt_text(c + 2);
  cat.color = st.get_opt_text(c + 3);
  cat.transaction_type = transaction_type_from_db(st.get_text(c + 4));
  cat.is_default = st.get_bool(c + 5);
  cat.sort_order = st.get_int(c + 6);
  cat.parent_id = st.get_opt_int64(c + 7);
  return cat;
}

// --- categories ---

std::vector<Category> Database::list_categories(std::optional<TransactionType> type) const {
  // With a type given, only that type's rows come back. Without one, type leads the sort, so each
  // type's categories stay together. Equal sort_order values fall back to id, which keeps the
  // order stable between calls.
  if (type) {
    auto st = prepare(fmt::format("SELECT {} FROM categories WHERE type = ?1 ORDER BY sort_order, id", kCategoryColumns));
    st.bind_all(to_db_str(*type));
    return read_all_categories(st);
  }
  auto st = prepare(fmt::format("SELECT {} FROM categories ORDER BY type, sort_order, id", kCategoryColumns));
  return read_all_categories(st);
}

Category Database::get_category(Id id) const {
  auto st = prepare(fmt::format("SELECT {} FROM categories WHERE id = ?1", kCategoryColumns));
  st.bind_all(id);
  if (!st.step()) throw DatabaseError::no_row();
  return read_category(st);
}

// is_default is written as a literal 0, so a category added here is never marked as a default one.
// The new id is read straight after the insert, before another insert on this connection can
// replace it.
Id Database::insert_category(const NewCategory& c) const {
  prepare(
      "INSERT INTO categories (name, icon, color, type, is_default, sort_order, parent_id) "
      "VALUES (?1, ?2, ?3, ?4, 0, ?5, ?6)")
      .bind_all(c.name, c.icon, c.color, to_db_str(c.transaction_type), c.sort_order, c.parent_id)
      .run();
  return last_insert_rowid();
}

// Only name, icon, color and sort_order are written. Changes made to the type, is_default or
// parent_id of the passed category are not stored.
void Database::update_category(const Category& c) const {
  prepare("UPDATE categories SET name = ?1, icon = ?2, color = ?3, sort_order = ?4 WHERE id = ?5")
      .bind_all(c.name, c.icon, c.color, c.sort_order, c.id)
      .run();
  // A category deleted since it was read (an import, a reset) is not "updated" silently.
  if (changes() == 0) throw DatabaseError::no_row();
}

void Database::delete_category(Id id) const {
  // One statement: a reference still in place makes the engine refuse it whole.
  prepare("DELETE FROM categories WHERE id = ?1").bind_all(id).run();
}

// Eight scalar subqueries form a single row, and all of them share the one bound ?1. A SELECT
// without FROM gives exactly one row, so an id that nothing refers to yields eight zeros. The
// column order must match the reads below.
Database::CategoryUses Database::count_category_uses(Id id) const {
  auto st = prepare(
      "SELECT (SELECT COUNT(*) FROM transactions WHERE category_id = ?1), "
      "(SELECT COUNT(*) FROM transaction_splits WHERE category_id = ?1), "
      "(SELECT COUNT(*) FROM budgets WHERE category_id = ?1), "
      "(SELECT COUNT(*) FROM recurring_transactions WHERE category_id = ?1), "
      "(SELECT COUNT(*) FROM transaction_templates WHERE category_id = ?1), "
      "(SELECT COUNT(*) FROM categorization_rules WHERE category_id = ?1), "
      "(SELECT COUNT(*) FROM wishlist_items WHERE category_id = ?1), "
      "(SELECT COUNT(*) FROM categories WHERE parent_id = ?1)");
  st.bind_all(id);
  st.step();
  CategoryUses u;
  u.transactions = st.get_int64(0);
  u.split_lines = st.get_int64(1);
  u.budgets = st.get_int64(2);
  u.recurring = st.get_int64(3);
  u.templates = st.get_int64(4);
  u.rules = st.get_int64(5);
  u.wishlist_items = st.get_int64(6);
  u.subcategories = st.get_int64(7);
  return u;
}

// Each id's place in the list becomes its sort_order, starting at 0: for 7, 3, 9 the rows get 7 =
// 0, 3 = 1 and 9 = 2. Categories left out keep their old value and may then tie with listed ones.
// If an id occurs twice, its later place wins. The transaction keeps a half-applied order from
// being stored.
void Database::reorder_categories(const std::vector<Id>& ordered_ids) const {
  SqlTransaction tx(*this);
  auto st = prepare("UPDATE categories SET sort_order = ?1 WHERE id = ?2");
  int position = 0;
  for (Id id : ordered_ids) {
    st.bind_all(position++, id).run();
    st.reset();
  }
  tx.commit();
}

// --- templates ---

std::vector<TransactionTemplate> Database::list_templates() const {
  // insert_template stores sort_order 0, so templates added through it sort by name among
  // themselves, then by id.
  auto st = prepare(
      "SELECT id, name, amount, type, category_id, currency, payee, note, tags, sort_order "
      "FROM transaction_templates ORDER BY sort_order, name, id");
  std::vector<TransactionTemplate> out;
  while (st.step()) out.push_back(read_template(st));
  return out;
}

Id Database::insert_template(std::string_view name, std::optional<double> amount, TransactionType type,
                             Id category_id, std::string_view currency, const std::optional<std::string>& payee,
                             const std::optional<std::string>& note, const std::optional<std::string>& tags) const {
  prepare(
      "INSERT INTO transaction_templates (name, amount, type, category_id, currency, payee, note, tags, sort_order) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 0)")
      .bind_all(name, amount, to_db_str(type), category_id, currency, payee, note, tags)
      .run();
  return last_insert_rowid();
}

void Database::delete_template(Id id) const {
  prepare("DELETE FROM transaction_templates WHERE id = ?1").bind_all(id).run();
}

// --- rules ---

std::vector<CategorizeRule> Database::list_rules() const {
  // This order is the precedence of the rules: match_rules stops at the first hit, so a higher
  // priority wins and, at equal priority, the lower id.
  auto st = prepare(
      "SELECT id, field, pattern, category_id, priority FROM categorization_rules ORDER BY priority DESC, id ASC");
  std::vector<CategorizeRule> out;
  while (st.step()) out.push_back({st.get_int64(0), st.get_text(1), st.get_text(2), st.get_int64(3), st.get_int(4)});
  return out;
}

Id Database::insert_rule(std::string_view field, std::string_view pattern, Id category_id, int priority) const {
  prepare("INSERT INTO categorization_rules (field, pattern, category_id, priority) VALUES (?1, ?2, ?3, ?4)")
      .bind_all(field, pattern, category_id, priority)
      .run();
  return last_insert_rowid();
}

void Database::delete_rule(Id id) const {
  prepare("DELETE FROM categorization_rules WHERE id = ?1").bind_all(id).run();
}

// Works on a list already loaded, so one list can serve many transactions. The list's order
// decides: if a payee rule "shop" precedes a note rule "coffee", the note "Coffee beans" with
// payee "Corner Shop" gets the payee rule's category.
std::optional<Id> Database::match_rules(const std::vector<CategorizeRule>& rules,
                                        const std::optional<std::string>& note,
                                        const std::optional<std::string>& payee) {
  for (const auto& rule : rules) {
    const std::optional<std::string>* subject = nullptr;
    if (rule.field == "note") subject = &note;
    else if (rule.field == "payee") subject = &payee;
    // Two cases skip the rule without ending the search: a field other than note or payee, which
    // leaves the pointer null, and a transaction that lacks the text the rule looks at.
    if (!subject || !subject->has_value()) continue;
    // Plain substring after lower-casing: no wildcards, no trimming.
    if (contains_ci(**subject, rule.pattern)) return rule.category_id;
  }
  return std::nullopt;
}

// Reads the rules from the database on each call. For a batch, load them once with list_rules and
// call match_rules directly.
std::optional<Id> Database::match_category(const std::optional<std::string>& note,
                                           const std::optional<std::string>& payee) const {
  return match_rules(list_rules(), note, payee);
}

}  // namespace pursly
