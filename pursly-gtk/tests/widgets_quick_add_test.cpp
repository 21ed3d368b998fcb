// What a press of Save in the Quick Add window does with the form, without a display.
#include <gtest/gtest.h>

#include <vector>

#include "shell/quick_add.hpp"

namespace pursly::quick_add {
namespace {

// Feeds plan_save a form, the category ids on offer, a currency and a day, and checks which
// outcome comes back: Ignore, Refuse with a message, or Save with a finished transaction. The
// amount is judged before the category, so a useless amount is ignored silently even when no
// category could be chosen. The day is passed in, which keeps the results independent of the real
// date.
const Date kToday = make_date(2026, 3, 14);
// The form holds a position in this list, not an id: position 1 means category 9.
const std::vector<Id> kIds = {7, 9, 11};

Form form(const char* amount, std::optional<std::size_t> selected = 0, const char* note = "",
          TransactionType type = TransactionType::Expense) {
  return Form{amount, type, selected, note};
}

TEST(QuickAddSave, IgnoresAmountsThatAreNotAboveZero) {
  // Expressions are judged by their result, so "2-5" counts as -3. NaN fails every ordering
  // comparison, so the rule has to be "above zero" and not "reject zero or less".
  for (const char* amount :
       {"", "0", "0.00", "-5", "2-5", "abc", "12..5", "nan", "inf", "-inf", "1e400", "10/0"}) {
    SCOPED_TRACE(amount);
    const auto plan = plan_save(form(amount), kIds, "USD", kToday);
    EXPECT_EQ(plan.kind, SavePlan::Kind::Ignore);
  }
}

TEST(QuickAddSave, BuildsTheTransactionFromTheForm) {
  const auto plan = plan_save(form("12.50+3", 1, "lunch"), kIds, "EUR", kToday);
  ASSERT_EQ(plan.kind, SavePlan::Kind::Save);
  NewTransaction want;
  // 12.50 + 3, evaluated at the time of saving.
  want.amount = 15.5;
  want.transaction_type = TransactionType::Expense;
  want.category_id = 9;
  want.currency = "EUR";
  want.exchange_rate = 1.0;
  want.note = "lunch";
  want.date = kToday;
  EXPECT_EQ(plan.transaction, want);
}

TEST(QuickAddSave, KeepsTheNoteAsTyped) {
  // Only an empty note becomes no note; a single space is kept.
  EXPECT_EQ(plan_save(form("5", 0, " "), kIds, "USD", kToday).transaction.note,
            std::optional<std::string>(" "));
  EXPECT_EQ(plan_save(form("5", 0, ""), kIds, "USD", kToday).transaction.note, std::nullopt);
}

TEST(QuickAddSave, RefusesWithoutAValidCategoryInsteadOfGuessingOne) {
  const auto none = plan_save(form("5", std::nullopt), kIds, "USD", kToday);
  EXPECT_EQ(none.kind, SavePlan::Kind::Refuse);
  EXPECT_EQ(none.message, "Choose a category first");
  // Position 3 is one past the end of the three ids and must be refused, not read.
  EXPECT_EQ(plan_save(form("5", 3), kIds, "USD", kToday).kind, SavePlan::Kind::Refuse);

  // Position 0 is selected but the list is empty, so the message asks for a category of the form's
  // type instead of a choice.
  const auto empty = plan_save(form("5", 0, "", TransactionType::Income), {}, "USD", kToday);
  EXPECT_EQ(empty.kind, SavePlan::Kind::Refuse);
  EXPECT_EQ(empty.message, "No income categories yet: add one in Settings");
  // An amount that does nothing still does nothing, category or not.
  EXPECT_EQ(plan_save(form("0", std::nullopt), {}, "USD", kToday).kind, SavePlan::Kind::Ignore);
}

TEST(QuickAddSave, NotificationBodyHasTwoDecimalsAndTheCurrency) {
  EXPECT_EQ(saved_body(TransactionType::Expense, 12.5, "USD"), "Expense: 12.50 USD");
  // Rounded to two decimals, with no thousands separator.
  EXPECT_EQ(saved_body(TransactionType::Income, 1234.567, "EUR"), "Income: 1234.57 EUR");
}

}  // namespace
}  // namespace pursly::quick_add
