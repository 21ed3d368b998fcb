/*
 * Turns subscriptions into the page's cost texts and turns what was typed in the dialogs into
 * records ready to store. A new entry passes check_step1 on Next and then check_form on Save,
 * while an edit passes check_form alone and goes on through edited and, when a rule is linked,
 * linked_rule_after_edit. Refusals come back as message text for the caller to show. Nothing here
 * keeps state between calls.
 */
#include "pages/subscriptions/subscriptions_logic.hpp"

#include <fmt/format.h>

#include "pages/recurring/recurring_logic.hpp"
#include "services/expr.hpp"
#include "util/numbers.hpp"
#include "util/text.hpp"

namespace pursly::subscriptions {

std::string monthly_total_text(double monthly, std::string_view currency) {
  return fmt::format("{:.2f} {}/month", monthly, currency);
}

std::string yearly_total_text(double yearly, std::string_view currency) {
  return fmt::format("{:.2f} {}/year", yearly, currency);
}

std::string row_cost_text(const Subscription& s) {
  return fmt::format("{:.2f} {}/mo", monthly_equivalent(s.amount, s.frequency), s.currency);
}

namespace {
// The comparison is strict, so 0 is refused along with negatives, and a positive value must still
// be within the amount cap.
std::optional<double> untrimmed_amount(std::string_view text) {
  const auto value = parse_finite_f64(text);
  if (!value || !(*value > 0.0) || !within_amount_cap(*value)) return std::nullopt;
  return value;
}
// An empty entry is stored as no value, while text made only of spaces is kept as typed.
std::optional<std::string> optional_text(const std::string& text) {
  if (text.empty()) return std::nullopt;
  return text;
}
}  // namespace

std::optional<std::string> check_step1(std::string_view name, std::string_view amount, unsigned category_index,
                                       std::size_t category_count) {
  // Checks run in the order of the returned messages, so with several bad inputs only the first is
  // reported.
  if (trim_ws(name).empty()) return std::string(kNoName);
  if (!recurring::parse_amount(amount)) return amount_refusal(amount, kInvalidAmount);
  // With no categories the count is 0, and index 0 is already refused because 0 >= 0.
  if (category_index >= category_count) return std::string(kNoCategory);
  return std::nullopt;
}

FormResult check_form(const Form& form, Date today) {
  const auto name = trim_ws(form.name);
  if (name.empty()) return {std::nullopt, std::string(kNoName)};
  const auto amount = untrimmed_amount(form.amount);
  if (!amount) return {std::nullopt, amount_refusal(form.amount, kInvalidAmount)};
  if (form.category_index >= form.category_ids.size()) return {std::nullopt, std::string(kNoCategory)};
  NewSubscription s;
  s.name = std::string(name);
  s.amount = *amount;
  // An index past the codes does not refuse the form: index 3 with three codes gives "USD".
  s.currency =
      form.currency_index < form.currency_codes.size() ? form.currency_codes[form.currency_index] : std::string("USD");
  s.frequency = recurring::frequency_of_index(form.frequency_index);
  s.category_id = form.category_ids[form.category_index];
  s.start_date = parse_date(trim_ws(form.start_date)).value_or(today);
  s.note = optional_text(form.note);
  s.url = optional_text(form.url);
  return {std::move(s), {}};
}

Subscription edited(const Subscription& listed, const NewSubscription& values) {
  // Starting from the listed copy means that a field not assigned below keeps its listed value.
  Subscription s = listed;
  s.name = values.name;
  s.amount = values.amount;
  s.currency = values.currency;
  s.frequency = values.frequency;
  s.category_id = values.category_id;
  s.start_date = values.start_date;
  s.note = values.note;
  s.url = values.url;
  return s;
}

RecurringTransaction linked_rule_after_edit(const RecurringTransaction& rule, const Subscription& s) {
  RecurringTransaction r = rule;
  r.amount = s.amount;
  r.currency = s.currency;
  r.frequency = s.frequency;
  r.note = s.note;
  return r;
}

// With codes USD, EUR, "EUR" gives 1; "eur" matches nothing and gives 0, the same result as a
// match on the first code.
unsigned currency_index(const std::vector<std::string>& codes, std::string_view code) {
  for (std::size_t i = 0; i < codes.size(); ++i)
    if (codes[i] == code) return static_cast<unsigned>(i);
  return 0;
}

unsigned category_index(const std::vector<Id>& ids, Id id) {
  for (std::size_t i = 0; i < ids.size(); ++i)
    if (ids[i] == id) return static_cast<unsigned>(i);
  return 0;
}

}  // namespace pursly::subscriptions
