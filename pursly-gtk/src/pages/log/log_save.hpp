#pragma once
// Saving from the log page without widgets: the form's values checked and turned into one
// transaction with its tags, split lines and receipts, stored together; the budget alerts it
// sets off; undo; and the quick-entry insert.
#include <cstddef>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "model/models.hpp"
#include "pages/log/log_logic.hpp"
#include "pages/log/receipt_logic.hpp"
#include "services/nlp.hpp"
#include "store/database.hpp"

namespace pursly::log_save {

// What the page knows of the exchange rate of the chosen currency.
struct RateState {
  enum class Status { Base, Pending, Ready, Failed };
  Status status = Status::Base;
  std::string code;   // the currency this state is about
  double rate = 1.0;  // base-currency units per unit of `code` (1.0 for the base currency)
  // Set when no fresh rate could be had and `rate` is the newest stored one: the local day it
  // was fetched.
  std::optional<Date> as_of;
};

inline constexpr std::size_t kNoPosition = std::numeric_limits<std::size_t>::max();

// The form as Save reads it.
struct SaveForm {
  std::string amount_text;
  TransactionType type = TransactionType::Expense;
  std::size_t category_position = kNoPosition;
  std::vector<Id> category_ids;
  std::string currency = "USD";
  std::string base_currency = "USD";
  RateState rate;
  Date date{};
  std::string note;
  std::string payee;
  std::string tags_text;
  bool split_on = false;
  std::vector<log_logic::SplitInput> split_rows;
};

struct SaveRequest {
  NewTransaction transaction;
  std::vector<std::string> tag_names;
  std::vector<NewSplit> splits;
};

// The transaction to store, or the toast that refuses the form.
std::variant<SaveRequest, std::string> prepare_save(const SaveForm& form);

// Same amount, type, category and date already stored; a failed query counts as no duplicate.
bool has_duplicate(const Database& db, const NewTransaction& t);

// The transaction with its receipts, tags and split lines in one SQL transaction; on any failure
// nothing is stored and the error is thrown.
Id commit_save(const Database& db, const SaveRequest& request, const std::vector<PendingReceipt>& receipts);

// "Saved: 12.50 Groceries" (an empty name when the category cannot be read).
std::string saved_toast(const Database& db, const NewTransaction& t);

struct BudgetAlert {
  std::string id;  // "budget-{category}-{threshold}"
  std::string title;
  std::string body;
  std::string urgency;  // "normal" or "critical"
  unsigned threshold = 0;
  bool operator==(const BudgetAlert&) const = default;
};
// The alert of one threshold (75, 90 or 100); nothing for any other.
std::optional<BudgetAlert> budget_alert(std::string_view category_name, unsigned threshold, double percent);

// For a stored expense: every budget threshold of its category that the month of its date has
// reached and that was not announced before goes to `send`, in ascending order, and is recorded.
// Gives the alerts sent; an income, or a failed threshold check, sends none.
std::vector<BudgetAlert> announce_budget_alerts(const Database& db, const NewTransaction& t,
                                                const std::function<void(const BudgetAlert&)>& send);

// Quick entry: stores the plan's expense as its preview showed it. Gives the toast, or throws.
std::string quick_add(const Database& db, const log_logic::QuickPlan& plan);

}  // namespace pursly::log_save
