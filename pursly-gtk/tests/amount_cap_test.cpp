// Every place an amount is typed refuses one above 1,000,000,000,000 with the same message.
#include <gtest/gtest.h>

#include <string>

#include "pages/budgets/budgets_logic.hpp"
#include "pages/credit_cards/credit_cards_logic.hpp"
#include "pages/goals/goals_logic.hpp"
#include "pages/recurring/recurring_logic.hpp"
#include "pages/subscriptions/subscriptions_logic.hpp"
#include "pages/wishlist/wishlist_logic.hpp"
#include "services/expr.hpp"
#include "shell/quick_add.hpp"

namespace pursly {
namespace {

const std::string kTooLarge = "Amounts above 1,000,000,000,000 are not accepted";
// Far above the cap, in exponent notation, and one cent above it; the last shows the limit is not
// checked on a value rounded to whole units.
const char* const kHuge[] = {"99999999999999999999", "1e20", "1000000000000.01"};

TEST(AmountCap, OneMessageForEveryTypedAmount) {
  // The cap itself passes with either sign; one unit more does not.
  EXPECT_TRUE(within_amount_cap(1e12));
  EXPECT_TRUE(within_amount_cap(-1e12));
  EXPECT_FALSE(within_amount_cap(1e12 + 1));
  // Text that is no amount gets the caller's own wording, and the cap message is kept for amounts
  // that can be read.
  EXPECT_EQ(amount_refusal("abc", "Please enter a valid amount"), "Please enter a valid amount");
  // Neither operand is above the cap, but the sum is 1,000,000,000,001: the expression is worked
  // out before the check.
  EXPECT_EQ(amount_refusal("999999999999+2", "x"), kTooLarge);

  for (const char* huge : kHuge) {
    SCOPED_TRACE(huge);
    // The plain parsers report a refusal as an empty result, the form checks as the message to
    // show.
    EXPECT_FALSE(budgets::parse_budget_amount(huge));
    EXPECT_EQ(goals::check_goal_form("Car", huge, "").error, kTooLarge);
    EXPECT_FALSE(goals::parse_positive_amount(huge));
    EXPECT_EQ(wishlist::check_item_form("Bike", huge, 0, "", "").error, kTooLarge);
    EXPECT_EQ(recurring::check_step1(huge, 0, 1), kTooLarge);
    EXPECT_EQ(subscriptions::check_step1("Music", huge, 0, 1), kTooLarge);
    credit_cards::CardForm card;
    card.name = "Visa";
    card.limit = huge;
    EXPECT_EQ(credit_cards::check_card(card).error, kTooLarge);
    EXPECT_FALSE(credit_cards::payment_amount(huge));

    quick_add::Form form;
    form.amount_text = huge;
    form.selected = 0;
    const auto plan = quick_add::plan_save(form, {1}, "USD", make_date(2026, 5, 1));
    // Quick add carries the refusal in its plan, as a kind plus the message.
    EXPECT_EQ(plan.kind, quick_add::SavePlan::Kind::Refuse);
    EXPECT_EQ(plan.message, kTooLarge);
  }
  // The cap itself is an amount like any other.
  EXPECT_EQ(budgets::parse_budget_amount("1000000000000"), 1e12);
  EXPECT_EQ(goals::parse_positive_amount("1000000000000"), 1e12);
}

}  // namespace
}  // namespace pursly
