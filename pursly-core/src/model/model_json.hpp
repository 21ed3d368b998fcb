#pragma once
// JSON forms of the records that the JSON export and import carry: Transaction, Category,
// Budget and RecurringTransaction, with their two enumerations.
//
// Writing: one object per record, every field under its own name in declaration order,
// absent optionals as null, dates "%Y-%m-%d", enumerations by value name ("Expense").
// `nlohmann::ordered_json j = record;` works through the to_json hooks below.
//
// Reading goes through the positional tree of json_reader.hpp; failures are JsonError with
// "<message> at line L column C".
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "model/json_reader.hpp"
#include "model/models.hpp"

namespace pursly {

void to_json(nlohmann::ordered_json& j, TransactionType t);
void to_json(nlohmann::ordered_json& j, Frequency f);
void to_json(nlohmann::ordered_json& j, const Transaction& t);
void to_json(nlohmann::ordered_json& j, const Category& c);
void to_json(nlohmann::ordered_json& j, const Budget& b);
void to_json(nlohmann::ordered_json& j, const RecurringTransaction& r);

// What a transaction record carries beside its own fields, under the extra keys "splits" (split
// lines: "category_id" by exported id, "amount", "note" or null) and "tags" (tag names). A
// transaction without either writes neither key, and a record without them reads as empty, so
// documents from before these keys read as they always did.
struct TransactionLinks {
  std::vector<NewSplit> splits;
  std::vector<std::string> tags;
  bool empty() const { return splits.empty() && tags.empty(); }
  bool operator==(const TransactionLinks&) const = default;
};
void to_json(nlohmann::ordered_json& j, const NewSplit& s);
// Adds the non-empty ones of "splits" and "tags" to a written transaction record.
void add_links(nlohmann::ordered_json& record, const TransactionLinks& links);
NewSplit split_from_json(const JsonValue& v);
TransactionLinks transaction_links_from_json(const JsonValue& record);

// Exact value names only ("Expense", "Monthly"); letter case matters.
TransactionType transaction_type_from_json(const JsonValue& v);
Frequency frequency_from_json(const JsonValue& v);

// One record from an object; unknown keys are ignored, optional keys may be missing or null.
Transaction transaction_from_json(const JsonValue& v);
Category category_from_json(const JsonValue& v);
Budget budget_from_json(const JsonValue& v);
RecurringTransaction recurring_from_json(const JsonValue& v);

// A JSON array of records; the first element that fails ends the read with its error.
std::vector<Transaction> transactions_from_json(const JsonValue& array);
std::vector<Category> categories_from_json(const JsonValue& array);
std::vector<Budget> budgets_from_json(const JsonValue& array);
std::vector<RecurringTransaction> recurring_list_from_json(const JsonValue& array);

}  // namespace pursly
