#include "io/import_json.hpp"

#include <optional>
#include <string>
#include <unordered_map>

#include "io/file_io.hpp"
#include "model/json_reader.hpp"
#include "model/model_json.hpp"

namespace pursly {
namespace {

// A "YYYY-MM" month key with a month from 01 to 12.
bool is_month_key(std::string_view m) {
  if (m.size() != 7 || m[4] != '-') return false;
  for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u})
    if (m[i] < '0' || m[i] > '9') return false;
  int month = (m[5] - '0') * 10 + (m[6] - '0');
  return month >= 1 && month <= 12;
}

class JsonImport {
 public:
  JsonImport(ImportSession& session, const ExportData& doc) : session_(session), doc_(doc) {
    // Exported ids point at the first category record that carries them.
    for (std::size_t i = 0; i < doc_.categories.size(); ++i) by_id_.try_emplace(doc_.categories[i].id, i);
  }

  void run() {
    add_missing_categories();
    if (!session_.merge()) {
      restore_budgets();
      restore_recurring();
    }
    add_transactions();
  }

 private:
  const Category* exported_category(Id id) const {
    auto it = by_id_.find(id);
    return it == by_id_.end() ? nullptr : &doc_.categories[it->second];
  }

  // The store category of `type` named like the exported category `exported_id`.
  std::optional<Id> store_category(Id exported_id, std::optional<TransactionType> type = std::nullopt) {
    const Category* c = exported_category(exported_id);
    if (!c) return std::nullopt;
    return session_.category_named(type.value_or(c->transaction_type), c->name);
  }

  void add_missing_categories() {
    for (const auto& c : doc_.categories) {
      if (session_.category_named(c.transaction_type, c.name)) continue;
      // Imported categories are always top-level user categories.
      NewCategory n;
      n.name = c.name;
      n.icon = c.icon;
      n.color = c.color;
      n.transaction_type = c.transaction_type;
      n.sort_order = c.sort_order;
      session_.db().insert_category(n);
      session_.categories_changed();
    }
  }

  void restore_budgets() {
    for (const auto& b : doc_.budgets) {
      auto category = store_category(b.category_id);
      if (!category || !is_month_key(b.month)) continue;
      session_.db().set_budget(*category, b.month, b.amount, b.rollover);
      session_.count_restored();
    }
  }

  void restore_recurring() {
    const Database& db = session_.db();
    for (const auto& r : doc_.recurring) {
      auto category = store_category(r.category_id, r.transaction_type);
      if (!category) continue;
      // Subscriptions are not part of the document, so the link to one is not kept.
      NewRecurringTransaction n;
      n.amount = r.amount;
      n.transaction_type = r.transaction_type;
      n.category_id = *category;
      n.currency = r.currency;
      n.note = r.note;
      n.frequency = r.frequency;
      n.start_date = r.start_date;
      n.end_date = r.end_date;
      n.is_bill = r.is_bill;
      n.reminder_days = r.reminder_days;
      Id id = db.insert_recurring(n);

      RecurringTransaction stored = r;
      stored.id = id;
      stored.category_id = *category;
      stored.subscription_id.reset();
      db.update_recurring(stored);  // active flag and resume date
      // Keeps the catch-up from booking again what was already booked.
      if (r.last_generated) db.update_recurring_last_generated(id, *r.last_generated);
      rule_ids_.try_emplace(r.id, id);
      session_.count_restored();
    }
  }

  void add_transactions() {
    for (const auto& t : doc_.transactions) {
      auto category = store_category(t.category_id, t.transaction_type);
      if (!category) {
        session_.skip_unknown_category();
        continue;
      }
      NewTransaction n;
      n.amount = t.amount;
      n.transaction_type = t.transaction_type;
      n.category_id = *category;
      n.currency = t.currency;
      n.exchange_rate = t.exchange_rate;
      n.note = t.note;
      n.date = t.date;
      n.payee = t.payee;
      // Only a rule restored by this import can be linked.
      if (t.recurring_id) {
        auto it = rule_ids_.find(*t.recurring_id);
        if (it != rule_ids_.end()) n.recurring_id = it->second;
      }
      session_.add(n);
    }
  }

  ImportSession& session_;
  const ExportData& doc_;
  std::unordered_map<Id, std::size_t> by_id_;
  std::unordered_map<Id, Id> rule_ids_;
};

}  // namespace

ExportData parse_export_document(std::string_view text) {
  static constexpr JsonField kFields[] = {
      {"transactions", true}, {"categories", true}, {"budgets", true}, {"recurring", true}};
  JsonValue root = parse_json_document(text);
  ExportData doc;
  json_read_fields(root, "ExportData", kFields, [&](std::size_t k, const JsonValue& v) {
    switch (k) {
      case 0:
        doc.transactions = transactions_from_json(v);
        break;
      case 1:
        doc.categories = categories_from_json(v);
        break;
      case 2:
        doc.budgets = budgets_from_json(v);
        break;
      case 3:
        doc.recurring = recurring_list_from_json(v);
        break;
    }
  });
  return doc;
}

ImportResult import_json_content(const Database& db, std::string_view content, bool merge) {
  // Read phase: the whole document, nothing changed yet.
  require_utf8(content);
  ExportData doc;
  try {
    doc = parse_export_document(content);
  } catch (const JsonError& e) {
    throw IoError::json(e.what());
  }

  return with_store_errors([&] {
    ImportSession session(db, merge);
    JsonImport(session, doc).run();
    return session.commit();
  });
}

ImportResult import_json(const Database& db, const std::filesystem::path& path, bool merge) {
  return import_json_content(db, read_file(path), merge);
}

}  // namespace pursly
