/*
 * Converts the model records to ordered nlohmann JSON and reads them back from the position-aware
 * JsonValue tree. Writing goes through the to_json overloads, which nlohmann finds by argument
 * type, also for the elements of a vector. Reading goes through json_read_fields, which hands each
 * known field to a switch under its index in that reader's kFields table, so table order and case
 * numbers must change together. A fault leaves a reader as an exception, so no half-filled record
 * is returned.
 */
#include "model/model_json.hpp"

#include <array>
#include <optional>
#include <string>

namespace pursly {
namespace {
using J = nlohmann::ordered_json;

// An empty optional is written as null, not left out, so a record has the same keys whatever it
// holds. Both branches build a J because the conditional needs one common type.
J opt_text(const std::optional<std::string>& v) { return v ? J(*v) : J(nullptr); }
J opt_id(const std::optional<Id>& v) { return v ? J(*v) : J(nullptr); }
J opt_date(const std::optional<Date>& v) { return v ? J(format_date(*v)) : J(nullptr); }
J name_of(TransactionType t) { return std::string(to_name(t)); }
J name_of(Frequency f) { return std::string(to_name(f)); }

// The index of a name carries its meaning: transaction_type_from_json takes 1 as Income, so
// swapping the two would swap the types of everything read.
constexpr std::array<std::string_view, 2> kTypeNames = {"Expense", "Income"};
// Must follow the order of the Frequency enumerators, because frequency_from_json casts the index
// found here to the enum.
constexpr std::array<std::string_view, 5> kFrequencyNames = {"Daily", "Weekly", "Biweekly", "Monthly", "Yearly"};

// These three accept null as nothing. A key that is absent never reaches them, so the field then
// keeps the value the record was constructed with.
std::optional<std::string> read_opt_text(const JsonValue& v) { return json_optional(v, json_string); }
std::optional<Id> read_opt_id(const JsonValue& v) { return json_optional(v, json_i64); }
std::optional<Date> read_opt_date(const JsonValue& v) { return json_optional(v, json_date); }
}  // namespace

// Without these two overloads nlohmann would write an enum as its underlying number, which the
// readers below, expecting names, would refuse.
void to_json(J& j, TransactionType t) { j = name_of(t); }
void to_json(J& j, Frequency f) { j = name_of(f); }

void to_json(J& j, const Transaction& t) {
  // Starting from an empty object drops whatever j held before. The keys then stand in the order
  // of the assignments, since ordered_json keeps insertion order.
  j = J::object();
  j["id"] = t.id;
  j["amount"] = t.amount;
  j["transaction_type"] = name_of(t.transaction_type);
  j["category_id"] = t.category_id;
  j["currency"] = t.currency;
  j["exchange_rate"] = t.exchange_rate;
  j["note"] = opt_text(t.note);
  j["date"] = format_date(t.date);
  // Written as plain text even when empty, unlike the optional fields around it, which become
  // null.
  j["created_at"] = t.created_at;
  j["recurring_id"] = opt_id(t.recurring_id);
  j["payee"] = opt_text(t.payee);
}

void to_json(J& j, const Category& c) {
  j = J::object();
  j["id"] = c.id;
  j["name"] = c.name;
  j["icon"] = opt_text(c.icon);
  j["color"] = opt_text(c.color);
  j["transaction_type"] = name_of(c.transaction_type);
  j["is_default"] = c.is_default;
  j["sort_order"] = c.sort_order;
  j["parent_id"] = opt_id(c.parent_id);
}

void to_json(J& j, const Budget& b) {
  j = J::object();
  j["id"] = b.id;
  j["category_id"] = b.category_id;
  j["amount"] = b.amount;
  j["month"] = b.month;
  j["rollover"] = b.rollover;
}

void to_json(J& j, const RecurringTransaction& r) {
  j = J::object();
  j["id"] = r.id;
  j["amount"] = r.amount;
  j["transaction_type"] = name_of(r.transaction_type);
  j["category_id"] = r.category_id;
  j["currency"] = r.currency;
  j["note"] = opt_text(r.note);
  j["frequency"] = name_of(r.frequency);
  j["start_date"] = format_date(r.start_date);
  j["end_date"] = opt_date(r.end_date);
  j["last_generated"] = opt_date(r.last_generated);
  j["active"] = r.active;
  j["resume_date"] = opt_date(r.resume_date);
  j["is_bill"] = r.is_bill;
  j["reminder_days"] = r.reminder_days;
  j["subscription_id"] = opt_id(r.subscription_id);
}

void to_json(J& j, const NewSplit& s) {
  j = J::object();
  j["category_id"] = s.category_id;
  j["amount"] = s.amount;
  j["note"] = opt_text(s.note);
}

// Adds to a record that is already written, so it runs after to_json, which would replace the
// object and lose these keys. Empty lists add no key at all, in contrast to the null of an empty
// optional.
void add_links(J& record, const TransactionLinks& links) {
  if (!links.splits.empty()) record["splits"] = links.splits;
  if (!links.tags.empty()) record["tags"] = links.tags;
}

NewSplit split_from_json(const JsonValue& v) {
  static constexpr JsonField kFields[] = {{"category_id", true}, {"amount", true}, {"note", false}};
  NewSplit s;
  json_read_fields(v, "Split", kFields, [&](std::size_t k, const JsonValue& f) {
    switch (k) {
      case 0: s.category_id = json_i64(f); break;
      // Takes any JSON number, so 5 and 5.0 give the same amount.
      case 1: s.amount = json_f64(f); break;
      case 2: s.note = read_opt_text(f); break;
    }
  });
  return s;
}

// Meant for the same object that transaction_from_json reads: each of the two skips the other's
// keys as unknown, so a record with links passes through both. Faults therefore name "Transaction"
// here as well.
TransactionLinks transaction_links_from_json(const JsonValue& record) {
  static constexpr JsonField kFields[] = {{"splits", false}, {"tags", false}};
  TransactionLinks links;
  json_read_fields(record, "Transaction", kFields, [&](std::size_t k, const JsonValue& f) {
    // A null stands for an empty list and has to be caught here, because json_list refuses
    // anything but an array.
    if (f.is_null()) return;
    if (k == 0) links.splits = json_list<NewSplit>(f, split_from_json);
    else links.tags = json_list<std::string>(f, json_string);
  });
  return links;
}

TransactionType transaction_type_from_json(const JsonValue& v) {
  // The only other index is 0, as json_variant throws for a text outside the table.
  return json_variant(v, "TransactionType", kTypeNames) == 1 ? TransactionType::Income : TransactionType::Expense;
}

Frequency frequency_from_json(const JsonValue& v) {
  // The index becomes the enum value directly: "Monthly" is at 3 and gives the enumerator with
  // value 3. The assert stops the build when Yearly moves away from 4; the order of the four
  // before it has to be kept by hand.
  static_assert(static_cast<int>(Frequency::Yearly) == 4);
  return static_cast<Frequency>(json_variant(v, "Frequency", kFrequencyNames));
}

Transaction transaction_from_json(const JsonValue& v) {
  static constexpr JsonField kFields[] = {
      {"id", true},       {"amount", true},        {"transaction_type", true}, {"category_id", true},
      {"currency", true}, {"exchange_rate", true}, {"note", false},            {"date", true},
      {"created_at", false}, {"recurring_id", false}, {"payee", false}};
  Transaction t;
  json_read_fields(v, "Transaction", kFields, [&](std::size_t k, const JsonValue& f) {
    // k is the position in kFields, not in the input, so the file may list its keys in any order.
    // "payee", the eleventh entry, arrives as 10 even when it comes first in the object.
    switch (k) {
      case 0: t.id = json_i64(f); break;
      case 1: t.amount = json_f64(f); break;
      case 2: t.transaction_type = transaction_type_from_json(f); break;
      case 3: t.category_id = json_i64(f); break;
      case 4: t.currency = json_string(f); break;
      case 5: t.exchange_rate = json_f64(f); break;
      case 6: t.note = read_opt_text(f); break;
      case 7: t.date = json_date(f); break;
      // The record holds a plain string here, so a null is turned into an empty text.
      case 8: t.created_at = read_opt_text(f).value_or(""); break;
      case 9: t.recurring_id = read_opt_id(f); break;
      case 10: t.payee = read_opt_text(f); break;
    }
  });
  return t;
}

// Checks the shape and types of the fields only; whether parent_id names a category that exists is
// not looked up here.
Category category_from_json(const JsonValue& v) {
  static constexpr JsonField kFields[] = {{"id", true},         {"name", true},       {"icon", false},
                                          {"color", false},     {"transaction_type", true},
                                          {"is_default", true}, {"sort_order", true}, {"parent_id", false}};
  Category c;
  json_read_fields(v, "Category", kFields, [&](std::size_t k, const JsonValue& f) {
    switch (k) {
      case 0: c.id = json_i64(f); break;
      case 1: c.name = json_string(f); break;
      case 2: c.icon = read_opt_text(f); break;
      case 3: c.color = read_opt_text(f); break;
      case 4: c.transaction_type = transaction_type_from_json(f); break;
      case 5: c.is_default = json_bool(f); break;
      case 6: c.sort_order = json_i32(f); break;
      case 7: c.parent_id = read_opt_id(f); break;
    }
  });
  return c;
}

Budget budget_from_json(const JsonValue& v) {
  // All five fields are required, and none is read through json_optional, so null does not stand
  // in for a missing value.
  static constexpr JsonField kFields[] = {
      {"id", true}, {"category_id", true}, {"amount", true}, {"month", true}, {"rollover", true}};
  Budget b;
  json_read_fields(v, "Budget", kFields, [&](std::size_t k, const JsonValue& f) {
    switch (k) {
      case 0: b.id = json_i64(f); break;
      case 1: b.category_id = json_i64(f); break;
      case 2: b.amount = json_f64(f); break;
      // Any string is accepted; its form as a month is not checked at this point.
      case 3: b.month = json_string(f); break;
      case 4: b.rollover = json_bool(f); break;
    }
  });
  return b;
}

RecurringTransaction recurring_from_json(const JsonValue& v) {
  // Counted from 0 to 14 across the rows, five to a row: "end_date" opens the third row and is
  // case 10 - 2 = 8 only because the rows hold four entries each. A field inserted in the middle
  // shifts every case after it, while one added at the end leaves the others alone.
  static constexpr JsonField kFields[] = {
      {"id", true},          {"amount", true},          {"transaction_type", true}, {"category_id", true},
      {"currency", true},    {"note", false},           {"frequency", true},        {"start_date", true},
      {"end_date", false},   {"last_generated", false}, {"active", true},           {"resume_date", false},
      {"is_bill", true},     {"reminder_days", true},   {"subscription_id", false}};
  RecurringTransaction r;
  json_read_fields(v, "RecurringTransaction", kFields, [&](std::size_t k, const JsonValue& f) {
    switch (k) {
      case 0: r.id = json_i64(f); break;
      case 1: r.amount = json_f64(f); break;
      case 2: r.transaction_type = transaction_type_from_json(f); break;
      case 3: r.category_id = json_i64(f); break;
      case 4: r.currency = json_string(f); break;
      case 5: r.note = read_opt_text(f); break;
      case 6: r.frequency = frequency_from_json(f); break;
      case 7: r.start_date = json_date(f); break;
      case 8: r.end_date = read_opt_date(f); break;
      case 9: r.last_generated = read_opt_date(f); break;
      case 10: r.active = json_bool(f); break;
      case 11: r.resume_date = read_opt_date(f); break;
      case 12: r.is_bill = json_bool(f); break;
      case 13: r.reminder_days = json_i32(f); break;
      case 14: r.subscription_id = read_opt_id(f); break;
    }
  });
  return r;
}

// All or nothing, like the list readers below: the exception of one bad record passes through
// json_list, and the records read before it are dropped with the vector.
std::vector<Transaction> transactions_from_json(const JsonValue& a) {
  return json_list<Transaction>(a, transaction_from_json);
}
std::vector<Category> categories_from_json(const JsonValue& a) { return json_list<Category>(a, category_from_json); }
std::vector<Budget> budgets_from_json(const JsonValue& a) { return json_list<Budget>(a, budget_from_json); }
std::vector<RecurringTransaction> recurring_list_from_json(const JsonValue& a) {
  return json_list<RecurringTransaction>(a, recurring_from_json);
}

}  // namespace pursly
