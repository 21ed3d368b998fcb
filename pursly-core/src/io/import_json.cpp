#include "io/import_json.hpp"

#include <optional>
#include <string>
#include <unordered_map>

#include "io/charset.hpp"
#include "io/file_io.hpp"
#include "model/json_reader.hpp"
#include "model/model_json.hpp"
#include "model/value_rules.hpp"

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
  // Takes the document's transactions: they are handed to the session and let go.
  JsonImport(ImportSession& session, ExportData& doc) : session_(session), doc_(doc) {
    // Exported ids point at the first category record that carries them.
    for (std::size_t i = 0; i < doc_.categories.size(); ++i) by_id_.try_emplace(doc_.categories[i].id, i);
  }

  void run() {
    resolved_.assign(doc_.categories.size(), std::nullopt);
    for (std::size_t i = 0; i < doc_.categories.size(); ++i) resolve(i, 0);
    if (!session_.merge()) {
      restore_budgets();
      restore_recurring();
    }
    add_transactions();
  }

 private:
  std::optional<std::size_t> exported_index(Id id) const {
    auto it = by_id_.find(id);
    if (it == by_id_.end()) return std::nullopt;
    return it->second;
  }

  // The store category (possibly still to be created) of exported category record `i`: the one
  // of its type with its name under the category its exported parent became, created when there
  // is none. Parents come first, whatever their place in the document.
  Id resolve(std::size_t i, int depth) {
    if (resolved_[i]) return *resolved_[i];
    const Category& c = doc_.categories[i];
    std::optional<Id> parent;
    // A parent of the other type, or a chain that loops or runs deeper than any real tree,
    // leaves the category at the top.
    if (c.parent_id && depth < 16) {
      auto p = exported_index(*c.parent_id);
      if (p && *p != i && doc_.categories[*p].transaction_type == c.transaction_type)
        parent = resolve(*p, depth + 1);
    }
    if (resolved_[i]) return *resolved_[i];  // reached again through a loop
    std::optional<Id> found;
    for (const auto& s : session_.categories(c.transaction_type))
      if (s.name == c.name && s.parent_id == parent) {
        found = s.id;
        break;
      }
    if (!found) {
      // Imported categories are user categories.
      NewCategory n;
      n.name = c.name;
      n.icon = c.icon;
      n.color = c.color;
      n.transaction_type = c.transaction_type;
      n.sort_order = c.sort_order;
      n.parent_id = parent;
      found = session_.add_category(n);
    }
    resolved_[i] = found;
    return *found;
  }

  // The store category of the exported category `exported_id`; with a type other than the
  // category's own, the category of that type with the same name.
  std::optional<Id> store_category(Id exported_id, std::optional<TransactionType> type = std::nullopt) {
    auto i = exported_index(exported_id);
    if (!i) return std::nullopt;
    const Category& c = doc_.categories[*i];
    if (!type || *type == c.transaction_type) return resolved_[*i];
    return session_.category_named(*type, c.name);
  }

  void restore_budgets() {
    for (const auto& b : doc_.budgets) {
      auto category = store_category(b.category_id);
      if (!category || !is_month_key(b.month)) continue;
      const auto first_day = parse_date(b.month + "-01");
      if (!input_amount_ok(b.amount) || !first_day || !input_date_ok(*first_day)) {
        session_.skip_out_of_range();
        continue;
      }
      // Deferred writes outlive this object: they hold the session, not it.
      session_.defer([&session = session_, id = *category, b] {
        session.db().set_budget(session.real_id(id), b.month, b.amount, b.rollover);
      });
      session_.count_restored();
    }
  }

  void restore_recurring() {
    for (const auto& r : doc_.recurring) {
      auto category = store_category(r.category_id, r.transaction_type);
      if (!category) continue;
      const auto date_ok = [](const std::optional<Date>& d) { return !d || input_date_ok(*d); };
      if (!input_amount_ok(r.amount) || !input_date_ok(r.start_date) || !date_ok(r.end_date) ||
          !date_ok(r.last_generated) || !date_ok(r.resume_date)) {
        session_.skip_out_of_range();
        continue;
      }
      const Id provisional = session_.reserve_id();
      rule_ids_.try_emplace(r.id, provisional);
      session_.defer([&session = session_, r, category = *category, provisional] {
        const Database& db = session.db();
        // Subscriptions are not part of the document, so the link to one is not kept.
        NewRecurringTransaction n;
        n.amount = r.amount;
        n.transaction_type = r.transaction_type;
        n.category_id = session.real_id(category);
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
        stored.category_id = n.category_id;
        stored.subscription_id.reset();
        db.update_recurring(stored);  // active flag and resume date
        // Keeps the catch-up from booking again what was already booked.
        if (r.last_generated) db.update_recurring_last_generated(id, *r.last_generated);
        session.bind(provisional, id);
      });
      session_.count_restored();
    }
  }

  void add_transactions() {
    for (std::size_t i = 0; i < doc_.transactions.size(); ++i) {
      Transaction& t = doc_.transactions[i];
      auto category = store_category(t.category_id, t.transaction_type);
      if (!category) {
        session_.skip_unknown_category();
        continue;
      }
      NewTransaction n;
      n.amount = t.amount;
      n.transaction_type = t.transaction_type;
      n.category_id = *category;
      n.currency = std::move(t.currency);
      n.exchange_rate = t.exchange_rate;
      n.note = std::move(t.note);
      n.date = t.date;
      n.payee = std::move(t.payee);
      // Older documents and hand-made ones may not carry it: the time of the import then.
      if (!t.created_at.empty()) n.created_at = std::move(t.created_at);
      // Only a rule restored by this import can be linked.
      if (t.recurring_id) {
        auto it = rule_ids_.find(*t.recurring_id);
        if (it != rule_ids_.end()) n.recurring_id = it->second;
      }
      Database::TransactionExtras extras;
      if (i < doc_.links.size()) {
        TransactionLinks& links = doc_.links[i];
        extras.tag_names = std::move(links.tags);
        for (const auto& line : links.splits) {
          auto split_category = store_category(line.category_id);
          if (split_category) extras.splits.push_back({*split_category, line.amount, line.note});
        }
      }
      session_.add(std::move(n), std::move(extras));
    }
    // All the session needs is its own copy now; the commit runs without the document's.
    std::vector<Transaction>().swap(doc_.transactions);
    std::vector<TransactionLinks>().swap(doc_.links);
  }

  ImportSession& session_;
  ExportData& doc_;
  std::unordered_map<Id, std::size_t> by_id_;
  std::vector<std::optional<Id>> resolved_;  // by category record
  std::unordered_map<Id, Id> rule_ids_;      // exported rule id -> provisional id
};

}  // namespace

ExportData parse_export_document(std::string_view text) {
  static constexpr JsonField kFields[] = {
      {"transactions", true}, {"categories", true}, {"budgets", true}, {"recurring", true}};
  ExportData doc;
  // Record by record: the document is never held as one tree.
  json_stream_array_fields(text, "ExportData", kFields, [&](std::size_t k, const JsonValue& v) {
    switch (k) {
      case 0:
        doc.transactions.push_back(transaction_from_json(v));
        doc.links.push_back(transaction_links_from_json(v));
        break;
      case 1:
        doc.categories.push_back(category_from_json(v));
        break;
      case 2:
        doc.budgets.push_back(budget_from_json(v));
        break;
      case 3:
        doc.recurring.push_back(recurring_from_json(v));
        break;
    }
  });
  return doc;
}

namespace {

ExportData parse_text(std::string_view text) {
  require_utf8(text);
  try {
    return parse_export_document(text);
  } catch (const JsonError& e) {
    throw IoError::json(e.what());
  }
}

// Read phase: the whole document, nothing changed yet. UTF-16 with its byte-order mark is
// converted first; a UTF-8 byte-order mark (editors on Windows write one) is no part of it.
ExportData read_document(std::string_view content, std::string& decoded_from) {
  if (content.substr(0, 3) == "\xEF\xBB\xBF") content.remove_prefix(3);
  if (utf16_bom_charset(content).empty()) return parse_text(content);
  std::string text(content);
  decode_utf16_bom(text, decoded_from);
  return parse_text(text);
}

ImportResult store_document(const Database& db, ExportData& doc, bool merge, std::string decoded_from) {
  return with_store_errors([&] {
    ImportSession session(db, merge);
    session.expect(doc.transactions.size());
    JsonImport(session, doc).run();
    ImportResult result = session.commit();
    result.decoded_from = std::move(decoded_from);
    return result;
  });
}

}  // namespace

ImportResult import_json_content(const Database& db, std::string_view content, bool merge) {
  std::string decoded_from;
  ExportData doc = read_document(content, decoded_from);
  return store_document(db, doc, merge, std::move(decoded_from));
}

ImportResult import_json(const Database& db, const std::filesystem::path& path, bool merge) {
  std::string decoded_from;
  // The file's text is let go once the document is read, before the records are stored.
  ExportData doc = read_document(read_file(path), decoded_from);
  return store_document(db, doc, merge, std::move(decoded_from));
}

}  // namespace pursly
