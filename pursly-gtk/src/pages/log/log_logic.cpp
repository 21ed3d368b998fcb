/*
 * Turns the log page's typed text and numbers into values and display strings, with no widgets and
 * no stored state. eval_expr reads the typed text, and valid_amount puts the cap and the
 * above-zero rule on top of it; the template check, the focus mark and the split rows go through
 * valid_amount, so they agree on what counts as an amount. split_balance feeds split_label, and
 * quick_plan builds the quick-entry preview and its transaction from one parse. Bad input comes
 * back as an empty optional or a refusal text for the caller to show.
 */
#include "pages/log/log_logic.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "services/exchange.hpp"
#include "services/expr.hpp"
#include "util/dates.hpp"
#include "util/numbers.hpp"
#include "util/text.hpp"

namespace pursly::log_logic {

namespace {

struct SymbolRow {
  std::string_view code;
  std::string_view symbol;
  bool after;
};

// currency_info compares against the upper-cased input, so a code added here must be three
// upper-case letters. A symbol may repeat, as "kr" and "¥" do, so a symbol cannot be mapped back
// to its code.
constexpr SymbolRow kSymbols[] = {
    {"USD", "$", false},  {"EUR", "€", true},    {"GBP", "£", false},  {"JPY", "¥", false},
    {"CAD", "C$", false}, {"AUD", "A$", false},  {"CHF", "CHF", false}, {"CNY", "¥", false},
    {"INR", "₹", false},  {"BRL", "R$", false},  {"MXN", "$", false},  {"KRW", "₩", false},
    {"SGD", "S$", false}, {"HKD", "HK$", false}, {"SEK", "kr", true},  {"NOK", "kr", true},
    {"DKK", "kr", true},  {"PLN", "zl", true},   {"ZAR", "R", false},  {"TRY", "₺", false},
    {"RUB", "₽", true},   {"NZD", "$", false},   {"THB", "฿", false},  {"TWD", "NT$", false},
    {"CZK", "Kc", true},  {"HUF", "Ft", true},   {"ILS", "₪", false},  {"PHP", "₱", false},
    {"MYR", "RM", false}, {"IDR", "Rp", false},
};

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

CurrencySymbol currency_info(std::string_view code) {
  const std::string upper = to_upper(code);
  // No row has a code of another length, so other sizes skip the scan and get the fallback.
  if (upper.size() == 3) {
    for (const auto& row : kSymbols)
      if (row.code == upper) return {std::string(row.symbol), row.after};
  }
  return {"$", false};
}

bool same_code(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

// Holds the base currency back during the scan and puts it in front afterwards. With five
// currencies and the base at position 2 the result is 2, 0, 1, 3, 4. A base that is not listed
// leaves 0, 1, 2, 3, 4.
std::vector<std::size_t> currency_order(std::string_view base_currency) {
  const auto all = ExchangeRateService::supported_currencies();
  std::vector<std::size_t> order;
  order.reserve(all.size());
  std::optional<std::size_t> base;
  for (std::size_t i = 0; i < all.size(); ++i) {
    // Only the first match is held back; a second entry with the same code would keep its ordinary
    // place, so no position is lost or repeated.
    if (!base && same_code(all[i].code, base_currency)) {
      base = i;
      continue;
    }
    order.push_back(i);
  }
  if (base) order.insert(order.begin(), *base);
  return order;
}

AmountEntryFit amount_entry_fit(std::string_view text) {
  // Each step holds about as many pixels as 11 figures at the full 76 px: 15 at 56 px, 21 at 40 px.
  struct Step {
    int widest;
    std::string_view size_class;
  };
  // The widths keep the pixel product level: 11 × 76 is 836, 15 × 56 and 21 × 40 are both 840. The
  // steps must stay in ascending order, because the first one wide enough wins.
  constexpr Step kSteps[] = {{11, ""}, {15, kAmountSizeClasses[0]}, {21, kAmountSizeClasses[1]}};
  // One spare character is added to the text, with a minimum of 4. "12.50" asks for 6 and stays at
  // full size, 11 characters ask for 12 and take the medium class, 15 ask for 16 and take the
  // small one.
  const int wanted = text.size() >= 4 ? static_cast<int>(text.size()) + 1 : 4;
  for (const Step& step : kSteps)
    if (wanted <= step.widest) return {wanted, step.size_class};
  // Past 20 characters the width stops at 21.
  return {kSteps[2].widest, kSteps[2].size_class};
}

std::optional<std::string> expression_preview(std::string_view text) {
  // A plain number needs no preview, since it would repeat what is typed. The search does not tell
  // a sign from an operator, so a leading minus counts too.
  if (text.find_first_of("+-*/") == std::string_view::npos) return std::nullopt;
  const auto value = eval_expr(text);
  if (!value) return std::nullopt;
  return fmt::format("= {:.2f}", *value);
}

std::optional<double> valid_amount(std::string_view text) {
  const auto value = eval_expr(text);
  // Comparing a NaN with zero gives false, so the last test alone would let one through; the
  // checks before it have to keep it out.
  if (!value || !within_amount_cap(*value) || *value <= 0.0) return std::nullopt;
  return value;
}

// Both members empty means a template without an amount, which is allowed, so a caller has to look
// at the refusal and not at a missing amount to detect an error.
TemplateAmount template_amount(std::string_view text, std::string_view currency) {
  if (trim_ws(text).empty()) return {};
  if (auto value = valid_amount(text)) return {round_to_minor_unit(*value, currency), std::nullopt};
  return {std::nullopt, amount_refusal(text, "Please enter a valid amount")};
}

std::optional<bool> amount_error_mark(std::string_view text) {
  if (text.empty()) return std::nullopt;
  return !valid_amount(text).has_value();
}

std::string rate_text(std::string_view code, double rate, std::string_view base_currency) {
  return fmt::format("1 {} = {:.4f} {}", code, rate, base_currency);
}

std::string rate_as_of_text(Date fetched_on, std::string_view date_pattern) {
  return fmt::format("Using the rate of {}", format_date_pattern(fetched_on, date_pattern));
}

MoneyText signed_amount(double amount, TransactionType type, std::string_view currency) {
  // The sign comes from the type, not from the number, so the amount must not be negative: -5 as
  // income would read "+-5.00".
  if (type == TransactionType::Income) return {fmt::format("+{:.2f} {}", amount, currency), kIncomeClass};
  return {fmt::format("-{:.2f} {}", amount, currency), kExpenseClass};
}

// Income 1200 and expense 1500 give a net of -300, which takes the expense class.
SummaryTexts summary_texts(double income, double expense, std::string_view currency) {
  const double net = income - expense;
  SummaryTexts out;
  out.income = {format_signed_money('+', income, currency), kIncomeClass};
  out.expense = {format_signed_money('-', expense, currency), kExpenseClass};
  if (net >= 0.0)
    out.net = {format_signed_money('+', net, currency), kIncomeClass};
  else
    out.net = {format_signed_money('-', net, currency), kExpenseClass};
  return out;
}

std::string recent_subtitle(Date date, const std::optional<std::string>& note) {
  const std::string day = format_date(date);
  if (note && !note->empty()) return fmt::format("{} - {}", day, preview_line(*note));
  return day;
}

std::string template_subtitle(const TransactionTemplate& t, std::string_view category_name) {
  const std::string detail = t.amount ? fmt::format("{:.2f} {} - {}", *t.amount, t.currency, category_name)
                                      : std::string(category_name);
  return fmt::format("{} - {}", t.transaction_type == TransactionType::Income ? "Income" : "Expense", detail);
}

std::vector<std::string> split_tags(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // The test includes start == size, so the piece after a trailing comma is visited as an empty
  // name and dropped. " food, ,fun," gives "food" and "fun". Repeated names are kept.
  while (start <= text.size()) {
    const std::size_t comma = text.find(',', start);
    const std::size_t end = comma == std::string_view::npos ? text.size() : comma;
    const std::string_view name = trim_ws(text.substr(start, end - start));
    if (!name.empty()) out.emplace_back(name);
    // Without a further comma start would not move, so the loop has to end here.
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

std::optional<std::string> optional_text(std::string_view text) {
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

SplitBalance split_balance(double amount, const std::vector<SplitInput>& rows) {
  SplitBalance out;
  for (const auto& row : rows) {
    const auto value = valid_amount(row.amount_text);
    // A row that does not count is skipped without an error; its amount stays in the remainder,
    // which is how the user notices it.
    if (row.category_id <= 0 || !value) continue;
    out.lines.push_back({row.category_id, *value, std::nullopt});
    out.sum += *value;
  }
  out.remaining = amount - out.sum;
  // For 10.00 with rows 6.00 and 3.99 the remainder is 0.01 and counts as balanced; with 3.98 it
  // is 0.02 and does not.
  out.balanced = std::fabs(out.remaining) <= kSplitTolerance;
  return out;
}

SplitLabel split_label(const SplitBalance& balance) {
  if (balance.balanced) return {"Splits balanced", kIncomeClass};
  return {fmt::format("Remaining: {:.2f}", balance.remaining),
          balance.remaining < 0.0 ? std::optional<std::string_view>(kExpenseClass) : std::nullopt};
}

std::string split_mismatch_message(double sum, double amount) {
  return fmt::format("Split total ({:.2f}) does not match amount ({:.2f})", sum, amount);
}

QuickPlan quick_plan(const ParsedTransaction& parsed, const std::vector<Category>& expense_categories,
                     std::string_view currency, Date today) {
  QuickPlan out;
  NewTransaction& t = out.transaction;
  t.amount = round_to_minor_unit(parsed.amount, currency);
  t.transaction_type = TransactionType::Expense;
  t.currency = std::string(currency);
  // A rate of 1 says the amount is already in base-currency units, so it fits when the caller
  // passes the base currency.
  t.exchange_rate = 1.0;
  t.note = parsed.note;
  t.payee = parsed.payee;
  t.date = today;
  t.recurring_id = std::nullopt;
  if (parsed.category_id) {
    t.category_id = *parsed.category_id;
    out.preview.category = parsed.category_name.value_or("Uncategorized");
  } else if (!expense_categories.empty()) {
    t.category_id = expense_categories.front().id;
    out.preview.category = expense_categories.front().name;
  } else {
    // 0 stands for no category; the refusal set with it makes quick_add throw before anything is
    // inserted.
    t.category_id = 0;
    out.preview.category = "Uncategorized";
    out.refusal = "No expense category to add to";
  }
  // Runs after the category choice, so an amount over the cap replaces the category refusal when
  // both apply.
  if (!within_amount_cap(parsed.amount)) out.refusal = std::string(kAmountTooLargeMessage);

  out.preview.amount = fmt::format("{:.2f}", parsed.amount);
  std::vector<std::string> parts;
  if (parsed.payee) parts.push_back(fmt::format("at {}", *parsed.payee));
  if (parsed.note) parts.push_back(*parsed.note);
  parts.push_back(format_date(today));
  out.preview.detail = join(parts, " - ");
  return out;
}

}  // namespace pursly::log_logic
