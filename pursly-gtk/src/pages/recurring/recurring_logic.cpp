/*
 * Turns recurring rules into display text and due dates, and turns form input back into rules. Due
 * dates run from next_date through step_date, and status_text builds its wording on the result.
 * Form amounts pass through parse_amount before check_add_form builds a new rule or apply_edit
 * alters a copy of a stored one. Nothing here keeps state or writes to the store; refusals come
 * back as text for the caller to show.
 */
#include "pages/recurring/recurring_logic.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "services/exchange.hpp"
#include "services/expr.hpp"
#include "util/numbers.hpp"
#include "util/text.hpp"
#include "widgets/category_combo_logic.hpp"
#include "widgets/date_picker_logic.hpp"

namespace pursly::recurring {

std::string_view frequency_label(Frequency f) { return kFrequencyLabels[index_of_frequency(f)]; }

// Caps the index, so 9 gives the same frequency as 4; index_of_frequency applies the same cap
// before frequency_label indexes its table.
Frequency frequency_of_index(unsigned index) { return static_cast<Frequency>(std::min(index, 4u)); }

unsigned index_of_frequency(Frequency f) { return std::min(static_cast<unsigned>(f), 4u); }

Date step_date(Date d, Frequency f) {
  switch (f) {
    case Frequency::Daily:
      return add_days(d, 1);
    case Frequency::Weekly:
      return add_days(d, 7);
    case Frequency::Biweekly:
      return add_days(d, 14);
    case Frequency::Monthly:
      return add_months_clamped(d, 1);
    case Frequency::Yearly:
      return add_months_clamped(d, 12);
  }
  // Reached only by a value outside the enumerators, which then steps like Monthly.
  return add_months_clamped(d, 1);
}

Date next_date(const RecurringTransaction& rule) {
  // A rule never generated books its start date first.
  if (!rule.last_generated) return rule.start_date;
  // Counts from the last generated date, not the start date, so editing start_date no longer moves
  // the next date once a rule has generated.
  return step_date(*rule.last_generated, rule.frequency);
}

std::string display_date(Date d) { return format_date_pattern(d, "%b %d, %Y"); }

std::string status_text(const RecurringTransaction& rule, Date today) {
  // Pausing is tested first, so a paused rule past its end date still reads as paused.
  if (!rule.active) {
    if (rule.resume_date) return "Paused until " + display_date(*rule.resume_date);
    return "Paused";
  }
  const Date next = next_date(rule);
  // The comparison is strict: a next date equal to the end date is still due. If the last
  // generated date is 20 January, monthly, and the end date is 10 February, nothing more falls
  // due, yet "Ended" appears only from 11 February.
  if (rule.end_date && next > *rule.end_date) {
    if (*rule.end_date < today) return "Ended";
    return "from " + display_date(rule.start_date);
  }
  return "Next: " + display_date(next);
}

std::string amount_text(const RecurringTransaction& rule) {
  return fmt::format("{}{:.2f}", rule.transaction_type == TransactionType::Income ? "+" : "-", rule.amount);
}

RowTexts row_texts(const RecurringTransaction& rule, std::string_view category_name) {
  const std::string freq(frequency_label(rule.frequency));
  if (rule.subscription_id) {
    std::string title =
        rule.note && !rule.note->empty() ? preview_line(*rule.note) : std::string(category_name);
    return {std::move(title), freq};
  }
  return {std::string(category_name), fmt::format("{} - {}", rule.currency, freq)};
}

std::optional<double> parse_amount(std::string_view text) {
  const auto value = parse_finite_f64(trim_ws(text));
  // Writing the test as !(x > 0) refuses zero and negative amounts alike.
  if (!value || !(*value > 0.0) || !within_amount_cap(*value)) return std::nullopt;
  return value;
}

std::optional<Date> parse_date_label(std::string_view text) { return date_picker::initial_day(trim_ws(text)); }

namespace {
bool ascii_iequal(std::string_view a, std::string_view b) {
  // The size check has to come first, because this form of std::equal reads as many characters
  // from b as a holds.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto low = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return low(x) == low(y);
         });
}
}  // namespace

CurrencyChoices currency_choices(std::string_view base) {
  CurrencyChoices out;
  const auto all = ExchangeRateService::supported_currencies();
  for (const auto& c : all) {
    out.codes.emplace_back(c.code);
    out.labels.push_back(fmt::format("{} - {}", c.code, c.name));
  }
  for (std::size_t i = 0; i < out.codes.size(); ++i) {
    if (ascii_iequal(out.codes[i], base)) {
      // Moves the base currency to the front and keeps the others in order: with the base at index
      // 2, A B C D becomes C A B D. Labels need the same rotation, since a chosen position is
      // looked up in codes.
      std::rotate(out.codes.begin(), out.codes.begin() + static_cast<std::ptrdiff_t>(i),
                  out.codes.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      std::rotate(out.labels.begin(), out.labels.begin() + static_cast<std::ptrdiff_t>(i),
                  out.labels.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      break;
    }
  }
  return out;
}

bool item_names_subscriptions(std::string_view item) {
  return category_combo::split_item(item).label == "Subscriptions";
}

std::optional<std::string> check_step1(std::string_view amount, unsigned category_index, std::size_t category_count) {
  // The amount is judged before the category, as in check_add_form, so both report the same
  // problem first.
  if (!parse_amount(amount)) return amount_refusal(amount, kInvalidAmount);
  if (category_index >= category_count) return std::string(kNoCategory);
  return std::nullopt;
}

namespace {
// Rounds halves away from zero, then limits to 1 to 14 days: 2.5 gives 3, 0 gives 1 and 20 gives
// 14.
int reminder_of(double value) { return static_cast<int>(std::clamp(std::lround(value), 1L, 14L)); }
std::optional<std::string> optional_text(const std::string& text) {
  if (text.empty()) return std::nullopt;
  return text;
}
}  // namespace

AddResult check_add_form(const AddForm& form) {
  const auto amount = parse_amount(form.amount);
  if (!amount) return {std::nullopt, amount_refusal(form.amount, kInvalidAmount)};
  if (form.category_index >= form.category_ids.size()) return {std::nullopt, std::string(kNoCategory)};
  const auto start = parse_date_label(form.start_date);
  if (!start) return {std::nullopt, std::string(kNoStartDate)};
  NewRecurringTransaction r;
  r.amount = *amount;
  r.transaction_type = form.type;
  r.category_id = form.category_ids[form.category_index];
  r.currency =
      form.currency_index < form.currency_codes.size() ? form.currency_codes[form.currency_index] : std::string("USD");
  // Must follow the currency assignment, because the rounding unit depends on it.
  r.amount = round_to_minor_unit(r.amount, r.currency);  // typed: in the currency's unit
  r.frequency = frequency_of_index(form.frequency_index);
  r.start_date = *start;
  // A label that yields no date leaves the rule without an end instead of refusing the form,
  // unlike the start date.
  r.end_date = parse_date_label(form.end_date);
  r.note = optional_text(form.note);
  r.is_bill = form.is_bill;
  r.reminder_days = reminder_of(form.reminder_days);
  return {std::move(r), {}};
}

EditResult apply_edit(const RecurringTransaction& stored, const EditForm& form) {
  const auto amount = parse_amount(form.amount);
  if (!amount) return {std::nullopt, amount_refusal(form.amount, kInvalidAmount)};
  const auto start = parse_date_label(form.start_date);
  if (!start) return {std::nullopt, std::string(kNoStartDate)};
  // Starting from the stored rule keeps what the form does not set, such as currency, category and
  // last generated date.
  RecurringTransaction r = stored;
  r.amount = round_to_minor_unit(*amount, stored.currency);
  r.frequency = frequency_of_index(form.frequency_index);
  r.start_date = *start;
  r.end_date = parse_date_label(form.end_date);
  r.note = optional_text(form.note);
  r.is_bill = form.is_bill;
  r.reminder_days = reminder_of(form.reminder_days);
  return {std::move(r), {}};
}

}  // namespace pursly::recurring
