/*
 * Keeps the ledger's records as plain structs that own their strings and refer to other records by
 * Id. Several kinds come as a pair: a New struct with the values a caller supplies, and a full one
 * that adds the id and stored state. Id is one integer type for all of them, so the compiler
 * accepts a transaction id where a category id belongs. The structs check nothing themselves; the
 * range rules are in value_rules.hpp and have to be asked separately. Each enumeration has a
 * lower-case text for storage and a capitalised one for JSON.
 */
#pragma once
// Plain value records stored by the Database and shown by the pages.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/dates.hpp"

namespace pursly {

using Id = std::int64_t;

// Expense comes first, so a value-initialised TransactionType is Expense, the same answer
// transaction_type_from_db gives for unknown text.
enum class TransactionType { Expense, Income };
// A new enumerator needs a stored text, a JSON name and a monthly factor. The factors are rounded:
// 50 weekly counts as 216.5 a month, 100 biweekly as 217.
enum class Frequency { Daily, Weekly, Biweekly, Monthly, Yearly };

// Exact stored texts only ("expense", "income"); anything else gives nothing.
std::optional<TransactionType> transaction_type_from_str(std::string_view text);
// The empty result lets a caller refuse a text, where the _from_db readers put a value in its
// place: "fortnightly" gives nothing here and Monthly there.
std::optional<Frequency> frequency_from_str(std::string_view text);
// Lenient row readers: anything but "income" is Expense; an unknown frequency is Monthly.
TransactionType transaction_type_from_db(std::string_view text);
Frequency frequency_from_db(std::string_view text);
// Stored texts: "expense"/"income", "daily".."yearly".
std::string_view to_db_str(TransactionType t);
std::string_view to_db_str(Frequency f);
// Value names as JSON writes them: "Expense", "Monthly"...
std::string_view to_name(TransactionType t);
std::string_view to_name(Frequency f);
// Monthly equivalent of an amount: Daily x 30, Weekly x 4.33, Biweekly x 2.17, Monthly x 1, Yearly / 12.
double monthly_equivalent(double amount, Frequency f);

// The JSON form writes the fields in declaration order, so a field added, renamed or moved here
// has to be matched in to_json and transaction_from_json.
struct Transaction {
  Id id = 0;
  double amount = 0.0;
  TransactionType transaction_type = TransactionType::Expense;
  Id category_id = 0;
  std::string currency = "USD";
  double exchange_rate = 1.0;
  std::optional<std::string> note;
  Date date{};
  std::string created_at;
  std::optional<Id> recurring_id;
  std::optional<std::string> payee;
  // Compares every field, id and created_at included, so two entries of the same purchase differ.
  // Doubles compare exactly: an amount computed as 0.1 + 0.2 does not equal 0.3, and a NaN makes a
  // record unequal to its own copy.
  bool operator==(const Transaction&) const = default;
};

// Positional initialisers for Transaction do not fit here: there is no id, and created_at is
// optional and last. transaction_fault checks the date, amount and rate, but not whether
// category_id exists.
struct NewTransaction {
  double amount = 0.0;
  TransactionType transaction_type = TransactionType::Expense;
  Id category_id = 0;
  std::string currency = "USD";
  double exchange_rate = 1.0;
  std::optional<std::string> note;
  Date date{};
  std::optional<Id> recurring_id;
  std::optional<std::string> payee;
  std::optional<std::string> created_at;  // kept by insert_transactions; none: the time of the insert
  bool operator==(const NewTransaction&) const = default;
};

struct Category {
  Id id = 0;
  std::string name;
  std::optional<std::string> icon;
  std::optional<std::string> color;
  TransactionType transaction_type = TransactionType::Expense;
  bool is_default = false;
  int sort_order = 0;
  // Nothing marks a top-level category. Chains of parents must end; category_loop finds one that
  // does not.
  std::optional<Id> parent_id;
  bool operator==(const Category&) const = default;
};

// Has no is_default, so that flag cannot be requested through this struct.
struct NewCategory {
  std::string name;
  std::optional<std::string> icon;
  std::optional<std::string> color;
  TransactionType transaction_type = TransactionType::Expense;
  int sort_order = 0;
  std::optional<Id> parent_id;
};

struct Budget {
  Id id = 0;
  Id category_id = 0;
  double amount = 0.0;
  // Zero-padded text sorts in calendar order: "2024-09" comes before "2024-10".
  std::string month;  // "YYYY-MM"
  bool rollover = false;
  bool operator==(const Budget&) const = default;
};

struct RecurringTransaction {
  Id id = 0;
  double amount = 0.0;
  TransactionType transaction_type = TransactionType::Expense;
  Id category_id = 0;
  std::string currency = "USD";
  std::optional<std::string> note;
  Frequency frequency = Frequency::Monthly;
  Date start_date{};
  std::optional<Date> end_date;
  std::optional<Date> last_generated;
  bool active = true;
  std::optional<Date> resume_date;
  bool is_bill = false;
  int reminder_days = 3;
  // The link can be held from both ends, as Subscription has a recurring_id. Nothing in the
  // structs keeps the two in step, so code that changes one must consider the other.
  std::optional<Id> subscription_id;
  bool operator==(const RecurringTransaction&) const = default;
};

// Leaves out last_generated, active and resume_date, the state that only a stored record carries.
struct NewRecurringTransaction {
  double amount = 0.0;
  TransactionType transaction_type = TransactionType::Expense;
  Id category_id = 0;
  std::string currency = "USD";
  std::optional<std::string> note;
  Frequency frequency = Frequency::Monthly;
  Date start_date{};
  std::optional<Date> end_date;
  bool is_bill = false;
  int reminder_days = 3;
  std::optional<Id> subscription_id;
};

struct Subscription {
  Id id = 0;
  std::string name;
  double amount = 0.0;
  std::string currency = "USD";
  Frequency frequency = Frequency::Monthly;
  // Refers to SubscriptionCategory, not Category; the same number can exist in both.
  Id category_id = 0;  // a subscription category
  Date start_date{};
  Date next_due{};
  bool active = true;
  std::optional<std::string> note;
  std::optional<std::string> url;
  std::optional<Id> recurring_id;
  bool operator==(const Subscription&) const = default;
};

// Has no next_due or active, so neither can be set through this struct.
struct NewSubscription {
  std::string name;
  double amount = 0.0;
  std::string currency = "USD";
  Frequency frequency = Frequency::Monthly;
  Id category_id = 0;
  Date start_date{};
  std::optional<std::string> note;
  std::optional<std::string> url;
  std::optional<Id> recurring_id;
};

struct SubscriptionCategory {
  Id id = 0;
  std::string name;
  std::optional<std::string> icon;
  std::optional<std::string> color;
  int sort_order = 0;
  bool operator==(const SubscriptionCategory&) const = default;
};

struct CreditCard {
  Id id = 0;
  std::string name;
  std::optional<double> credit_limit;
  int statement_close_day = 1;
  int due_day = 1;
  double min_payment_pct = 2.0;
  double current_balance = 0.0;
  std::string currency = "USD";
  std::optional<std::string> color;
  bool active = true;
  bool operator==(const CreditCard&) const = default;
};

// current_balance is last here but precedes currency in CreditCard, so positional initialisers
// cannot be shared.
struct NewCreditCard {
  std::string name;
  std::optional<double> credit_limit;
  int statement_close_day = 1;
  int due_day = 1;
  double min_payment_pct = 2.0;
  std::string currency = "USD";
  std::optional<std::string> color;
  double current_balance = 0.0;
};

struct SavingsGoal {
  Id id = 0;
  std::string name;
  double target = 0.0;
  double saved = 0.0;
  std::string currency = "USD";
  std::optional<Date> deadline;
  std::optional<std::string> color;
  std::optional<std::string> icon;
  std::string created_at;
  bool operator==(const SavingsGoal&) const = default;
};

struct WishlistItem {
  Id id = 0;
  std::string name;
  double amount = 0.0;
  std::optional<Id> category_id;
  std::optional<std::string> url;
  std::optional<std::string> note;
  int priority = 0;
  bool purchased = false;
  std::string created_at;
  bool operator==(const WishlistItem&) const = default;
};

struct TransactionTemplate {
  Id id = 0;
  std::string name;
  // Nothing means the template states no amount, which differs from a stated 0.0.
  std::optional<double> amount;
  TransactionType transaction_type = TransactionType::Expense;
  Id category_id = 0;
  std::string currency = "USD";
  std::optional<std::string> payee;
  std::optional<std::string> note;
  // One text, unlike the list of names in TransactionLinks.
  std::optional<std::string> tags;
  int sort_order = 0;
  bool operator==(const TransactionTemplate&) const = default;
};

struct CategorizeRule {
  Id id = 0;
  std::string field;  // "note" or "payee"
  std::string pattern;
  Id category_id = 0;
  int priority = 0;
  bool operator==(const CategorizeRule&) const = default;
};

// Lines sharing a transaction_id belong together, and splits_add_up compares their sum with that
// transaction's amount.
struct Split {
  Id id = 0;
  Id transaction_id = 0;
  Id category_id = 0;
  double amount = 0.0;
  std::optional<std::string> note;
  bool operator==(const Split&) const = default;
};

// A split line handed to insert_splits (no ids yet).
struct NewSplit {
  // In a record read from JSON this is the exported id, which need not name the same category in
  // the receiving ledger.
  Id category_id = 0;
  double amount = 0.0;
  std::optional<std::string> note;
  bool operator==(const NewSplit&) const = default;
};

struct Tag {
  Id id = 0;
  std::string name;
  bool operator==(const Tag&) const = default;
};

// A stored receipt attachment with its bytes.
struct Attachment {
  Id id = 0;
  std::string filename;
  std::string mime_type;
  // The record owns the bytes, so copying an Attachment copies the whole file.
  std::vector<std::uint8_t> data;
  bool operator==(const Attachment&) const = default;
};

struct ExchangeRate {
  // Records default to "USD" in capitals, so a currency has to be lower-cased before it is
  // compared with these codes.
  std::string base;    // lower-case code
  std::string target;  // lower-case code
  double rate = 0.0;
  std::string fetched_at;
  bool operator==(const ExchangeRate&) const = default;
};

struct Achievement {
  Id id = 0;
  std::string name;
  std::string description;
  std::optional<std::string> earned_at;
  std::optional<std::string> icon;
  bool operator==(const Achievement&) const = default;
};

}  // namespace pursly
