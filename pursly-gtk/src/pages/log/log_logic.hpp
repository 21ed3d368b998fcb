#pragma once
// What the log page computes from its form, without widgets: currency symbols and order, the
// amount entry's width and preview, the card and row texts, tags, the split balance and the
// quick-entry preview.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/models.hpp"
#include "services/nlp.hpp"
#include "util/dates.hpp"

namespace pursly::log_logic {

// --- amount and currency ---

struct CurrencySymbol {
  std::string symbol;
  bool after = false;  // true: written after the amount
  bool operator==(const CurrencySymbol&) const = default;
};
// The symbol of a code (any case); "$" before the amount for a code it does not know.
CurrencySymbol currency_info(std::string_view code);

// Same code, ASCII letters compared without regard to case.
bool same_code(std::string_view a, std::string_view b);

// Positions into ExchangeRateService::supported_currencies in the order the dropdown offers
// them: the base currency first when it is one of them, the others in their fixed order.
std::vector<std::size_t> currency_order(std::string_view base_currency);

// The amount entry's size for its text: it grows with the text, and past what fits a 900 px
// window at the full size the figures step down ("amount-hero-medium", then "amount-hero-small"),
// so the largest amount with its cents shows whole. Only a longer sum scrolls inside the entry.
struct AmountEntryFit {
  int width_chars;
  std::string_view size_class;  // empty at the full size
  bool operator==(const AmountEntryFit&) const = default;
};
AmountEntryFit amount_entry_fit(std::string_view text);
inline constexpr std::string_view kAmountSizeClasses[] = {"amount-hero-medium", "amount-hero-small"};

// "= 15.00" under the amount while the text is an expression that evaluates; nothing otherwise.
std::optional<std::string> expression_preview(std::string_view text);

// A saveable amount: the text evaluates to a finite number above zero and within the cap.
std::optional<double> valid_amount(std::string_view text);
// The amount a template is saved with: none for an empty (or blank) field, else a valid amount;
// any other text is refused with the amount field's message.
struct TemplateAmount {
  std::optional<double> amount;
  std::optional<std::string> refusal;
};
// The amount is taken in the unit of `currency`, as every typed amount is.
TemplateAmount template_amount(std::string_view text, std::string_view currency);

// The mark the entry gets when it loses the focus: nothing for an empty text (leave it as it
// is), true for a text that cannot be saved, false for one that can.
std::optional<bool> amount_error_mark(std::string_view text);

// "1 EUR = 1.0850 USD".
std::string rate_text(std::string_view code, double rate, std::string_view base_currency);
// Under the rate when it is an older stored one: "Using the rate of {date}" in the date pattern.
std::string rate_as_of_text(Date fetched_on, std::string_view date_pattern);

// --- money texts ---

inline constexpr std::string_view kIncomeClass = "amount-income";
inline constexpr std::string_view kExpenseClass = "amount-expense";

struct MoneyText {
  std::string text;
  std::string_view css;  // kIncomeClass or kExpenseClass
  bool operator==(const MoneyText&) const = default;
};
// "+12.00 USD" (income) or "-12.00 USD" (expense).
MoneyText signed_amount(double amount, TransactionType type, std::string_view currency);

struct SummaryTexts {
  MoneyText income, expense, net;
  bool operator==(const SummaryTexts&) const = default;
};
// The three cards; the net takes "+" and the income class from 0 up.
SummaryTexts summary_texts(double income, double expense, std::string_view currency);

// Subtitle of a recent row: the date as "%Y-%m-%d", then " - " and the note when there is one.
std::string recent_subtitle(Date date, const std::optional<std::string>& note);

// Subtitle of a template row: "Expense - 4.50 EUR - Coffee", "Income - Salary".
std::string template_subtitle(const TransactionTemplate& t, std::string_view category_name);

// --- form fields ---

// Tags text cut at commas, each name trimmed, empty names dropped; order kept.
std::vector<std::string> split_tags(std::string_view text);

// Nothing for an empty text, else the text exactly as typed.
std::optional<std::string> optional_text(std::string_view text);

// --- split editor ---

struct SplitInput {
  Id category_id = 0;  // 0: the row has no category
  std::string amount_text;
};

// The one rule of the split editor, used by its label and by Save: a row counts when it has a
// category and its amount evaluates above zero; the counted rows must add up to the amount
// within 0.01.
// A split total this close to the amount counts as equal (the editor's 0.01, plus room for the
// binary rounding of sums such as 6.00 + 3.99).
inline constexpr double kSplitTolerance = 0.01 + 1e-9;
struct SplitBalance {
  std::vector<NewSplit> lines;  // the counted rows, in order, without notes
  double sum = 0.0;
  double remaining = 0.0;  // amount - sum
  bool balanced = false;
};
SplitBalance split_balance(double amount, const std::vector<SplitInput>& rows);

struct SplitLabel {
  std::string text;
  std::optional<std::string_view> css;  // kIncomeClass, kExpenseClass or none
  bool operator==(const SplitLabel&) const = default;
};
// "Splits balanced" (income class), or "Remaining: 10.00" (expense class when negative).
SplitLabel split_label(const SplitBalance& balance);

// "Split total (9.00) does not match amount (10.00)".
std::string split_mismatch_message(double sum, double amount);

// --- quick entry ---

struct QuickPreview {
  std::string category;  // the category the expense is stored under, or "Uncategorized"
  std::string amount;    // "12.50"
  std::string detail;    // "at Cafe - with friends - 2026-05-17": payee, note, then the date stored
  bool operator==(const QuickPreview&) const = default;
};
// What quick entry shows and what its Add stores, worked out once from one parse: the matched
// category, else the first of `expense_categories`; dated `today`; in `currency` at rate 1.
struct QuickPlan {
  QuickPreview preview;
  NewTransaction transaction;
  std::optional<std::string> refusal;  // Add stores nothing and shows this instead
  bool operator==(const QuickPlan&) const = default;
};
QuickPlan quick_plan(const ParsedTransaction& parsed, const std::vector<Category>& expense_categories,
                     std::string_view currency, Date today);

}  // namespace pursly::log_logic
