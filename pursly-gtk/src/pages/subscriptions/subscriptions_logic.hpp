#pragma once
// What the subscriptions page shows and accepts, free of widgets.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/models.hpp"
#include "util/dates.hpp"

namespace pursly::subscriptions {

// "{:.2f} {}/month" and "{:.2f} {}/year".
std::string monthly_total_text(double monthly, std::string_view currency);
std::string yearly_total_text(double yearly, std::string_view currency);
// The row's monthly equivalent in the subscription's own currency: "4.33 USD/mo".
std::string row_cost_text(const Subscription& s);

inline constexpr std::string_view kNoName = "Please enter a name";
inline constexpr std::string_view kInvalidAmount = "Please enter a valid amount";
inline constexpr std::string_view kNoCategory = "Please select a category";

// The checks of the add dialog's Next (the amount trimmed); the message, or nothing.
std::optional<std::string> check_step1(std::string_view name, std::string_view amount, unsigned category_index,
                                       std::size_t category_count);

// What Save reads from the dialog's rows (add and edit alike).
struct Form {
  std::string name;
  std::string amount;
  unsigned currency_index = 0;
  std::vector<std::string> currency_codes;
  unsigned frequency_index = 3;
  unsigned category_index = 0;
  std::vector<Id> category_ids;
  std::string start_date;
  std::string note;
  std::string url;
};
struct FormResult {
  std::optional<NewSubscription> subscription;
  std::string error;
};
// A bad start date falls back to `today`. The amount is read as typed: surrounding white
// space is refused here.
FormResult check_form(const Form& form, Date today);

// The edited subscription: id, active flag and link from `listed`, the rest from `values`.
Subscription edited(const Subscription& listed, const NewSubscription& values);
// The linked rule after an edit: amount, currency, frequency and note from the subscription.
RecurringTransaction linked_rule_after_edit(const RecurringTransaction& rule, const Subscription& s);

// Index of `code` (exact case) in `codes`, else 0.
unsigned currency_index(const std::vector<std::string>& codes, std::string_view code);
// Index of `id` in `ids`, else 0.
unsigned category_index(const std::vector<Id>& ids, Id id);

}  // namespace pursly::subscriptions
