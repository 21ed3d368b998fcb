#pragma once
// The credit-cards page without widgets: derived figures, display texts, form checks and the
// payment booking.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/models.hpp"
#include "store/database.hpp"
#include "util/dates.hpp"

namespace pursly::credit_cards {

// Balance over limit; 0 without a positive limit. Not capped.
double utilisation(const CreditCard& card);
// Balance times the minimum-payment percentage.
double minimum_payment(const CreditCard& card);
// Days from today to the next due day: this month when it is still ahead (0 on the day itself),
// else the same day number of next month counted with this month's length.
int days_until_due(int due_day, Date today);

struct Summary {
  double total_balance = 0.0;
  double total_limit = 0.0;  // cards without a limit add nothing
  double utilisation = 0.0;  // total balance over total limit, 0 without a limit
};
Summary summarise(const std::vector<CreditCard>& cards);

// "{balance} {currency} - Due in {n} day(s)".
std::string card_subtitle(const CreditCard& card, Date today);
std::string day_of_month_text(int day);
std::string limit_text(const CreditCard& card);  // only for cards with a limit
std::string minimum_payment_text(const CreditCard& card);
std::string amount_text(double value);       // "{:.2f}"
std::string utilisation_text(double ratio);  // "{:.0f}%" of the ratio times 100
// A level bar's value: the ratio held to 0..1 (NaN gives 0).
double bar_value(double ratio);

// Supported currency at a dropdown position; "USD" past the end.
std::string currency_at(std::size_t index);
// Position of the first supported currency equal to `code` ignoring ASCII case; 0 when none.
std::size_t currency_index(std::string_view code);

// What the card form holds when "save" is pressed.
struct CardForm {
  std::string name;
  std::string limit;
  std::string balance;        // as typed; empty for 0
  std::string shown_balance;  // the text the form opened with: unchanged, the stored balance stays
  double statement_close_day = 25;
  double due_day = 15;
  double min_payment_pct = 2.0;
  std::size_t currency_index = 0;
};

struct CardInput {
  std::string name;
  std::optional<double> credit_limit;
  std::optional<double> current_balance;  // empty: as stored (0 for a new card)
  int statement_close_day = 25;
  int due_day = 15;
  double min_payment_pct = 2.0;
  std::string currency = "USD";
};

struct CardCheck {
  std::optional<CardInput> input;
  std::string error;  // the toast text when `input` is empty
};
// Name trimmed and required; the limit empty (none) or a finite decimal number as typed; the
// balance empty (0) or a finite decimal number of at least 0; days held to 1..31 and the
// percentage to 0..100.
CardCheck check_card(const CardForm& form);

NewCreditCard to_new_card(const CardInput& input);
// The stored card with the form's fields; id kept, and the balance when the form left it as shown.
CreditCard apply_to(const CreditCard& stored, const CardInput& input);

// A typed payment amount (number or arithmetic expression), only when finite and above 0.
std::optional<double> payment_amount(std::string_view text);

// The expense booked for a payment: base currency (default "USD"), the first expense category
// (1 when none can be read), dated `today`.
NewTransaction payment_expense(const Database& db, double amount, std::string_view card_name, Date today);

// Books the expense and lowers the balance (never below 0) in one SQL transaction. Throws
// DatabaseError, also when the card no longer exists; nothing is written then.
void record_payment(const Database& db, Id card_id, std::string_view card_name, double amount, Date today);

// "Payment of {:.2f} recorded".
std::string payment_toast(double amount);

}  // namespace pursly::credit_cards
