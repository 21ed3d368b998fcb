/*
 * Turns stored credit cards into figures and display texts, checks what was typed into the card
 * form, and books payments. A save passes through check_card first; its CardInput then goes to
 * to_new_card for a new card or to apply_to for a stored one. A payment goes from payment_amount
 * to record_payment, which builds the expense with payment_expense. No state is held here: dates,
 * cards and the database come in as arguments.
 */
#include "pages/credit_cards/credit_cards_logic.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "services/exchange.hpp"
#include "services/expr.hpp"
#include "util/numbers.hpp"
#include "util/text.hpp"

namespace pursly::credit_cards {

double utilisation(const CreditCard& card) {
  if (card.credit_limit && *card.credit_limit > 0) return card.current_balance / *card.credit_limit;
  return 0.0;
}

double minimum_payment(const CreditCard& card) { return card.current_balance * card.min_payment_pct / 100.0; }

int days_until_due(int due_day, Date today) {
  const int t = static_cast<int>(day_of(today));
  if (due_day > t) return due_day - t;
  if (due_day == t) return 0;
  // The day number has passed, so this month's length is added: on 20 April with a due day of 15
  // the result is 15 - 20 + 30 = 25, which lands on 15 May.
  return due_day - t + static_cast<int>(days_in_month(year_of(today), month_of(today)));
}

Summary summarise(const std::vector<CreditCard>& cards) {
  Summary s;
  for (const auto& c : cards) {
    // A card without a limit still adds its balance, so it raises the overall ratio: 300 on a
    // limit of 1000 plus 200 on a card without one gives 500 / 1000 = 0.5.
    s.total_balance += c.current_balance;
    if (c.credit_limit) s.total_limit += *c.credit_limit;
  }
  if (s.total_limit > 0) s.utilisation = s.total_balance / s.total_limit;
  return s;
}

std::string card_subtitle(const CreditCard& card, Date today) {
  const int days = days_until_due(card.due_day, today);
  return fmt::format("{:.2f} {} - Due in {} day{}", card.current_balance, card.currency, days, days == 1 ? "" : "s");
}

std::string day_of_month_text(int day) { return fmt::format("Day {} of each month", day); }

std::string limit_text(const CreditCard& card) {
  return fmt::format("{:.2f} {}", card.credit_limit.value_or(0.0), card.currency);
}

std::string minimum_payment_text(const CreditCard& card) {
  return fmt::format("{:.2f} {} ({:.1f}%)", minimum_payment(card), card.currency, card.min_payment_pct);
}

std::string amount_text(double value) { return fmt::format("{:.2f}", value); }

std::string utilisation_text(double ratio) { return fmt::format("{:.0f}%", ratio * 100.0); }

double bar_value(double ratio) {
  // Tested first because std::clamp would hand a NaN straight back.
  if (std::isnan(ratio)) return 0.0;
  return std::clamp(ratio, 0.0, 1.0);
}

std::string currency_at(std::size_t index) {
  const auto list = ExchangeRateService::supported_currencies();
  // Also catches the largest index, which the form passes when nothing is selected.
  if (index >= list.size()) return "USD";
  return std::string(list[index].code);
}

namespace {
bool equal_ascii_ci(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Only A to Z are folded, so the result does not depend on the locale.
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}
}  // namespace

std::size_t currency_index(std::string_view code) {
  const auto list = ExchangeRateService::supported_currencies();
  for (std::size_t i = 0; i < list.size(); ++i)
    if (equal_ascii_ci(list[i].code, code)) return i;
  return 0;
}

CardCheck check_card(const CardForm& form) {
  CardCheck out;
  const std::string name(trim_ws(form.name));
  // Checks run in the order name, limit, balance, and the first failure ends them with an error
  // text and no input.
  if (name.empty()) {
    out.error = "Card name is required";
    return out;
  }
  std::optional<double> limit;
  if (!form.limit.empty()) {
    // An unreadable limit is refused rather than dropped: dropping it would erase a stored limit.
    limit = parse_finite_f64(form.limit);
    if (!limit || !within_amount_cap(*limit)) {
      out.error = amount_refusal(form.limit, "Invalid credit limit");
      return out;
    }
  }
  std::optional<double> balance;
  // Compared as text because the shown figure is rounded to two decimals: parsing it back
  // untouched would turn a stored 12.3456 into 12.35. An unchanged text leaves the balance empty,
  // which apply_to reads as "keep".
  if (form.balance != form.shown_balance) {
    const std::string typed(trim_ws(form.balance));
    balance = typed.empty() ? std::optional<double>(0.0) : parse_finite_f64(typed);
    if (!balance || *balance < 0 || !within_amount_cap(*balance)) {
      out.error = amount_refusal(typed, "Invalid balance");
      return out;
    }
  }
  CardInput in;
  in.name = name;
  in.credit_limit = limit;
  in.current_balance = balance;
  in.statement_close_day = std::clamp(saturating_cast<int>(form.statement_close_day), 1, 31);
  in.due_day = std::clamp(saturating_cast<int>(form.due_day), 1, 31);
  // A non-finite percentage takes the form's default, since clamping would let a NaN through.
  in.min_payment_pct = std::isfinite(form.min_payment_pct) ? std::clamp(form.min_payment_pct, 0.0, 100.0) : 2.0;
  in.currency = currency_at(form.currency_index);
  out.input = std::move(in);
  return out;
}

NewCreditCard to_new_card(const CardInput& input) {
  NewCreditCard c;
  c.name = input.name;
  c.credit_limit = input.credit_limit;
  c.statement_close_day = input.statement_close_day;
  c.due_day = input.due_day;
  c.min_payment_pct = input.min_payment_pct;
  c.currency = input.currency;
  c.color = std::nullopt;
  c.current_balance = input.current_balance.value_or(0.0);
  return c;
}

CreditCard apply_to(const CreditCard& stored, const CardInput& input) {
  // Starting from the stored card carries over what the form does not hold, such as the id. The
  // colour is cleared and the card made active whatever was stored.
  CreditCard c = stored;
  c.name = input.name;
  c.credit_limit = input.credit_limit;
  c.statement_close_day = input.statement_close_day;
  c.due_day = input.due_day;
  c.min_payment_pct = input.min_payment_pct;
  c.currency = input.currency;
  c.color = std::nullopt;
  c.active = true;
  if (input.current_balance) c.current_balance = *input.current_balance;
  return c;
}

std::optional<double> payment_amount(std::string_view text) {
  auto value = eval_expr(text);
  if (!value || !within_amount_cap(*value) || *value <= 0) return std::nullopt;
  return value;
}

NewTransaction payment_expense(const Database& db, double amount, std::string_view card_name, Date today) {
  NewTransaction t;
  t.amount = amount;
  t.transaction_type = TransactionType::Expense;
  t.category_id = 1;
  // The category is a convenience: if the list cannot be read or is empty, id 1 stands and the
  // payment goes on. A failure in base_currency below is not caught here and reaches the caller.
  try {
    const auto cats = db.list_categories(TransactionType::Expense);
    if (!cats.empty()) t.category_id = cats.front().id;
  } catch (const std::exception&) {
  }
  t.currency = db.base_currency();
  t.exchange_rate = 1.0;
  t.note = fmt::format("Credit card payment - {}", card_name);
  t.date = today;
  return t;
}

void record_payment(const Database& db, Id card_id, std::string_view card_name, double amount, Date today) {
  db.get_credit_card(card_id);  // throws when the card is gone: no expense for a missing card
  db.pay_credit_card(card_id, amount, payment_expense(db, amount, card_name, today));
}

std::string payment_toast(double amount) { return fmt::format("Payment of {:.2f} recorded", amount); }

}  // namespace pursly::credit_cards
