// Figures, texts and form checks of the credit-cards page, and the payment booking on a real
// database file.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "pages/credit_cards/credit_cards_logic.hpp"
#include "support/temp_db.hpp"

namespace pursly {
namespace {

using namespace credit_cards;

// Checks the plain functions behind the credit-cards page against hand-worked figures, then books
// payments on a temporary database. The figure and form tests need no database: they take a card
// from this helper or fill a CardForm, and compare the number, text or input that comes back.
// check_card turns a form into either an input or an error, and apply_to and to_new_card turn an
// input into a card. The payment tests share a fixture and compare the card's balance and the
// number of transactions around record_payment.
CreditCard card(double balance, std::optional<double> limit, int due = 15, double pct = 2.0) {
  CreditCard c;
  c.id = 1;
  c.name = "Visa";
  c.current_balance = balance;
  c.credit_limit = limit;
  c.due_day = due;
  c.min_payment_pct = pct;
  c.currency = "EUR";
  return c;
}

// Today counts as 0 days, and a day already past rolls into next month: on 20 April, due day 5 is
// 10 days to the end of April plus 5, so 15. Due day 31 on 30 April is expected as 1, not 0, so
// the day is not pulled back to the month's last one.
TEST(CreditCardsDue, DaysUntilDueDay) {
  struct Case {
    Date today;
    int due;
    int days;
  } cases[] = {
      {make_date(2026, 3, 10), 15, 5},  {make_date(2026, 3, 10), 11, 1},  {make_date(2026, 3, 10), 10, 0},
      {make_date(2026, 4, 20), 5, 15},  {make_date(2026, 4, 30), 31, 1},  {make_date(2026, 2, 28), 1, 1},
      {make_date(2024, 2, 29), 28, 28}, {make_date(2026, 12, 31), 1, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(days_until_due(c.due, c.today), c.days) << format_date(c.today) << " due " << c.due;
}

// Only exactly 1 takes the singular; 0 is worded as a plural.
TEST(CreditCardsDue, SubtitlePluralisesExceptOne) {
  auto c = card(1234.5, 2000, 15);
  EXPECT_EQ(card_subtitle(c, make_date(2026, 3, 10)), "1234.50 EUR - Due in 5 days");
  c.due_day = 11;
  EXPECT_EQ(card_subtitle(c, make_date(2026, 3, 10)), "1234.50 EUR - Due in 1 day");
  c.due_day = 10;
  EXPECT_EQ(card_subtitle(c, make_date(2026, 3, 10)), "1234.50 EUR - Due in 0 days");
}

// utilisation may go above 1 (1500 / 1000 = 1.5), and bar_value is what caps it for the bar and
// turns NaN into 0. A missing, zero or negative limit gives 0 instead of a division. The minimum
// payment comes from the balance: 2.5% of 800 is 20.00.
TEST(CreditCardsFigures, UtilisationAndMinimumPayment) {
  EXPECT_DOUBLE_EQ(utilisation(card(250, 1000)), 0.25);
  EXPECT_DOUBLE_EQ(utilisation(card(1500, 1000)), 1.5);
  EXPECT_DOUBLE_EQ(utilisation(card(500, std::nullopt)), 0.0);
  EXPECT_DOUBLE_EQ(utilisation(card(500, 0.0)), 0.0);
  EXPECT_DOUBLE_EQ(utilisation(card(500, -10.0)), 0.0);
  EXPECT_DOUBLE_EQ(bar_value(utilisation(card(1500, 1000))), 1.0);
  EXPECT_DOUBLE_EQ(bar_value(std::nan("")), 0.0);
  EXPECT_EQ(minimum_payment_text(card(800, 1000, 15, 2.5)), "20.00 EUR (2.5%)");
  EXPECT_EQ(limit_text(card(0, 1000)), "1000.00 EUR");
  EXPECT_EQ(day_of_month_text(25), "Day 25 of each month");
}

// A card without a limit still adds its balance, so the total is (1500 + 300) / 1000 = 180%,
// higher than the 150% of the one card that has a limit.
TEST(CreditCardsFigures, SummaryCountsOnlyLimitsThatExist) {
  const auto s = summarise({card(1500, 1000), card(300, std::nullopt)});
  EXPECT_DOUBLE_EQ(s.total_balance, 1800);
  EXPECT_DOUBLE_EQ(s.total_limit, 1000);
  EXPECT_EQ(utilisation_text(s.utilisation), "180%");
  EXPECT_EQ(amount_text(s.total_balance), "1800.00");

  // With no cards, or no limit at all, the total limit is 0 and the utilisation has to come out as
  // 0, not as NaN or infinity.
  const auto none = summarise({});
  EXPECT_EQ(amount_text(none.total_balance), "0.00");
  EXPECT_EQ(utilisation_text(none.utilisation), "0%");
  EXPECT_DOUBLE_EQ(summarise({card(300, std::nullopt)}).utilisation, 0.0);
}

// Both directions fall back to the first entry: index 999 gives USD, and an unknown or empty code
// gives index 0. The lookup by code ignores case.
TEST(CreditCardsForm, Currencies) {
  EXPECT_EQ(currency_at(0), "USD");
  EXPECT_EQ(currency_at(1), "EUR");
  EXPECT_EQ(currency_at(999), "USD");
  EXPECT_EQ(currency_index("eur"), 1u);
  EXPECT_EQ(currency_index("GBP"), 2u);
  EXPECT_EQ(currency_index("XYZ"), 0u);
  EXPECT_EQ(currency_index(""), 0u);
}

TEST(CreditCardsForm, CheckCard) {
  CardForm f;
  f.name = "  Amex \t";
  f.limit = "";
  f.currency_index = 2;
  // Spaces and the tab around the name are trimmed, and an empty limit text means no limit. The
  // days 25 and 15 are CardForm's own defaults, since nothing here sets them.
  auto ok = check_card(f);
  ASSERT_TRUE(ok.input);
  EXPECT_EQ(ok.input->name, "Amex");
  EXPECT_FALSE(ok.input->credit_limit);
  EXPECT_EQ(ok.input->currency, "GBP");
  EXPECT_EQ(ok.input->statement_close_day, 25);
  EXPECT_EQ(ok.input->due_day, 15);

  // Zero and negative limits are accepted and kept as a set value; utilisation is where they count
  // as no limit.
  for (const char* limit : {"0", "-50", "1500.5"}) {
    f.limit = limit;
    auto r = check_card(f);
    ASSERT_TRUE(r.input) << limit;
    EXPECT_TRUE(r.input->credit_limit) << limit;
  }

  // The limit still holds the valid 1500.5 from the loop, so only the blank name can cause this
  // refusal.
  f.name = "   ";
  EXPECT_EQ(check_card(f).error, "Card name is required");
  EXPECT_FALSE(check_card(f).input);

  f.name = "Amex";
  // The whole text has to be a finite number, so a grouping comma, a leading space, inf and nan
  // are refused.
  for (const char* bad : {"abc", "1,500", "inf", "nan", " 100"}) {
    f.limit = bad;
    EXPECT_FALSE(check_card(f).input) << bad;
    EXPECT_EQ(check_card(f).error, "Invalid credit limit") << bad;
  }

  // Out-of-range numbers are clamped rather than refused: 40 becomes 31, 0 becomes 1 and 150
  // becomes 100. The largest size_t lies past the currency list and falls back to USD.
  f.limit = "";
  f.statement_close_day = 40;
  f.due_day = 0;
  f.min_payment_pct = 150;
  f.currency_index = std::size_t(-1);
  auto clamped = check_card(f);
  ASSERT_TRUE(clamped.input);
  EXPECT_EQ(clamped.input->statement_close_day, 31);
  EXPECT_EQ(clamped.input->due_day, 1);
  EXPECT_DOUBLE_EQ(clamped.input->min_payment_pct, 100);
  EXPECT_EQ(clamped.input->currency, "USD");
}

// The form carries both the typed text and the text first shown, so check_card can tell an
// untouched field from a typed one. An untouched field leaves the input's balance unset.
TEST(CreditCardsForm, BalanceAsTypedOrAsStoredWhenLeftAsShown) {
  struct Case {
    const char* typed;
    const char* shown;
    std::optional<double> balance;  // empty: the stored one stays
    const char* error;              // nullptr: accepted
  } cases[] = {
      {"", "", std::nullopt, nullptr},          // a new card left at 0
      {"1900", "", 1900.0, nullptr},
      {" 250.5 ", "12.35", 250.5, nullptr},
      {"12.35", "12.35", std::nullopt, nullptr},  // unchanged: 12.345 is not rounded away
      {"", "640.00", 0.0, nullptr},             // cleared: paid off
      {"0", "640.00", 0.0, nullptr},
      {"-5", "", std::nullopt, "Invalid balance"},
      {"12abc", "", std::nullopt, "Invalid balance"},
      {"nan", "", std::nullopt, "Invalid balance"},
      {"99999999999999999", "", std::nullopt, "Amounts above 1,000,000,000,000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    CardForm f;
    f.name = "Visa";
    f.balance = c.typed;
    f.shown_balance = c.shown;
    const auto r = check_card(f);
    if (c.error) {
      EXPECT_FALSE(r.input);
      // Only the start of the message is compared, so the table can hold the opening words of a
      // longer text.
      EXPECT_EQ(r.error.substr(0, std::string(c.error).size()), c.error);
      continue;
    }
    ASSERT_TRUE(r.input);
    // Compares optional with optional, so an unset balance must stay unset and not turn into 0.
    EXPECT_EQ(r.input->current_balance, c.balance);
  }

  // An unset balance means different things to the two functions: apply_to keeps the stored
  // 12.345, while to_new_card has nothing to keep and starts at 0.
  CreditCard stored = card(12.345, 1000);
  CardInput kept;
  EXPECT_DOUBLE_EQ(apply_to(stored, kept).current_balance, 12.345);
  CardInput typed;
  typed.current_balance = 300;
  EXPECT_DOUBLE_EQ(apply_to(stored, typed).current_balance, 300);
  EXPECT_DOUBLE_EQ(to_new_card(typed).current_balance, 300);
  EXPECT_DOUBLE_EQ(to_new_card(kept).current_balance, 0);
}

TEST(CreditCardsForm, EditKeepsBalanceAndId) {
  CreditCard stored = card(640, 1000);
  stored.id = 7;
  stored.color = "#112233";
  CardInput in;
  in.name = "New name";
  // Unlike an unset balance, an unset limit is a real value: it removes the stored 1000.
  in.credit_limit = std::nullopt;
  in.currency = "JPY";
  const auto c = apply_to(stored, in);
  EXPECT_EQ(c.id, 7);
  EXPECT_DOUBLE_EQ(c.current_balance, 640);
  EXPECT_EQ(c.name, "New name");
  EXPECT_FALSE(c.credit_limit);
  EXPECT_EQ(c.currency, "JPY");
  EXPECT_TRUE(c.active);
}

// The text is evaluated as an expression and the result has to be finite and above zero. So 10 -
// 20 fails on its value of -10, and 1/0 and 1e400 fail because they give no finite number.
TEST(CreditCardsPayment, AmountText) {
  EXPECT_EQ(payment_amount("50 + 25"), 75.0);
  EXPECT_EQ(payment_amount("12.5"), 12.5);
  for (const char* bad : {"", "0", "-5", "10 - 20", "abc", "1/0", "1e400", "inf"})
    EXPECT_FALSE(payment_amount(bad)) << bad;
  EXPECT_EQ(payment_toast(75), "Payment of 75.00 recorded");
}

class CreditCardsPaymentDb : public test::TempDb {
 protected:
  // Inserts the card, then reads it back and updates it with the balance, so its other fields stay
  // as the database stored them.
  Id add_card(const std::string& name, double balance) {
    NewCreditCard n;
    n.name = name;
    n.currency = "EUR";
    const Id id = db_->insert_credit_card(n);
    auto c = db_->get_credit_card(id);
    c.current_balance = balance;
    db_->update_credit_card(c);
    return id;
  }
};

// Paying 150 on a balance of 100 stops at 0 instead of going to -50, while the expense keeps the
// full 150. The expense is in the base currency GBP although the card is in EUR.
TEST_F(CreditCardsPaymentDb, PaymentLowersBalanceAndBooksExpenseInBaseCurrency) {
  const Id id = add_card("Visa", 100);
  db_->set_setting("base_currency", "GBP");
  const auto before = count_rows("transactions");
  record_payment(*db_, id, "Visa", 150, make_date(2026, 3, 10));
  EXPECT_DOUBLE_EQ(db_->get_credit_card(id).current_balance, 0.0);
  ASSERT_EQ(count_rows("transactions"), before + 1);

  const auto all = db_->list_all_transactions();
  ASSERT_FALSE(all.empty());
  const auto& t = all.back();
  EXPECT_DOUBLE_EQ(t.amount, 150);
  EXPECT_EQ(t.transaction_type, TransactionType::Expense);
  EXPECT_EQ(t.currency, "GBP");
  EXPECT_EQ(t.note, "Credit card payment - Visa");
  EXPECT_EQ(t.date, make_date(2026, 3, 10));
  // The booking goes under the first expense category in the list, so at least one has to exist.
  EXPECT_EQ(t.category_id, db_->list_categories(TransactionType::Expense).front().id);
}

// No base currency is set here, so the expense falls back to USD, again not to the card's EUR.
TEST_F(CreditCardsPaymentDb, PartialPaymentAndDefaultCurrency) {
  const Id id = add_card("Visa", 100);
  record_payment(*db_, id, "Visa", 40, make_date(2026, 3, 10));
  EXPECT_DOUBLE_EQ(db_->get_credit_card(id).current_balance, 60.0);
  EXPECT_EQ(payment_expense(*db_, 1, "Visa", make_date(2026, 3, 10)).currency, "USD");
}

// An unknown card id must raise DatabaseError and leave no expense behind.
TEST_F(CreditCardsPaymentDb, MissingCardWritesNothing) {
  const auto before = count_rows("transactions");
  EXPECT_THROW(record_payment(*db_, 9999, "Ghost", 10, make_date(2026, 3, 10)), DatabaseError);
  EXPECT_EQ(count_rows("transactions"), before);
}

TEST_F(CreditCardsPaymentDb, FailedExpenseLeavesBalanceUntouched) {
  const Id id = add_card("Visa", 100);
  // A category that does not exist: the insert fails on the foreign key and the whole payment rolls back.
  db_->execute_raw("DELETE FROM categories");
  const auto before = count_rows("transactions");
  // Any exception will do; the checks after it matter more. A balance of 100 rather than 60 shows
  // that the payment left no half-done change.
  EXPECT_ANY_THROW(record_payment(*db_, id, "Visa", 40, make_date(2026, 3, 10)));
  EXPECT_DOUBLE_EQ(db_->get_credit_card(id).current_balance, 100.0);
  EXPECT_EQ(count_rows("transactions"), before);
}

}  // namespace
}  // namespace pursly
