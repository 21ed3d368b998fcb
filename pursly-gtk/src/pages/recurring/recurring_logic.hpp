#pragma once
// What the recurring page shows and accepts, free of widgets.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/models.hpp"
#include "util/dates.hpp"

namespace pursly::recurring {

// Labels of the frequency choosers, in the order of Frequency.
inline constexpr const char* kFrequencyLabels[] = {"Daily", "Weekly", "Biweekly", "Monthly", "Yearly"};
std::string_view frequency_label(Frequency f);
// A chooser's index, anything past the end counting as Yearly.
Frequency frequency_of_index(unsigned index);
unsigned index_of_frequency(Frequency f);

// One step of the frequency after `d` (months clamp the day to the target month's length).
Date step_date(Date d, Frequency f);
// One step after the last generated occurrence, or after the start when nothing was generated.
Date next_date(const RecurringTransaction& rule);

// "%b %d, %Y" ("Mar 05, 2026").
std::string display_date(Date d);

// "Next: ...", "Ended", "from ...", "Paused until ..." or "Paused".
std::string status_text(const RecurringTransaction& rule, Date today);
// "+12.50" for income, "-12.50" for expense.
std::string amount_text(const RecurringTransaction& rule);

struct RowTexts {
  std::string title;
  std::string subtitle;
  bool operator==(const RowTexts&) const = default;
};
// A linked rule is titled by its note (else the category), unlinked ones by the category with
// the currency in the subtitle.
RowTexts row_texts(const RecurringTransaction& rule, std::string_view category_name);

// A typed amount: trimmed, a finite decimal number above 0.
std::optional<double> parse_amount(std::string_view text);
// A date label's text, trimmed, as "%Y-%m-%d".
std::optional<Date> parse_date_label(std::string_view text);

// The supported currency codes with `base` (any ASCII case) moved to the top, and their
// "{code} - {name}" labels in the same order.
struct CurrencyChoices {
  std::vector<std::string> codes;
  std::vector<std::string> labels;
};
CurrencyChoices currency_choices(std::string_view base);

// Whether the Service chooser belongs to the chosen category item ("Subscriptions" exactly).
bool item_names_subscriptions(std::string_view item);

inline constexpr std::string_view kInvalidAmount = "Please enter a valid amount";
inline constexpr std::string_view kNoCategory = "Please select a category";
inline constexpr std::string_view kNoStartDate = "Please select a start date";

// What the add dialog's Save reads from its rows.
struct AddForm {
  std::string amount;
  TransactionType type = TransactionType::Expense;
  unsigned category_index = 0;
  std::vector<Id> category_ids;
  unsigned currency_index = 0;
  std::vector<std::string> currency_codes;
  unsigned frequency_index = 3;
  std::string start_date;
  std::string end_date;
  std::string note;
  bool is_bill = false;
  double reminder_days = 3;
};
struct AddResult {
  std::optional<NewRecurringTransaction> rule;
  std::string error;
};
AddResult check_add_form(const AddForm& form);

// The first checks of Next: amount, then category; the message, or nothing when both pass.
std::optional<std::string> check_step1(std::string_view amount, unsigned category_index, std::size_t category_count);

// What the edit dialog's Save reads from its rows.
struct EditForm {
  std::string amount;
  unsigned frequency_index = 3;
  std::string start_date;
  std::string end_date;
  std::string note;
  bool is_bill = false;
  double reminder_days = 3;
};
struct EditResult {
  std::optional<RecurringTransaction> rule;
  std::string error;
};
// The stored rule with the edited fields replaced; the rest stays as it was.
EditResult apply_edit(const RecurringTransaction& stored, const EditForm& form);

}  // namespace pursly::recurring
