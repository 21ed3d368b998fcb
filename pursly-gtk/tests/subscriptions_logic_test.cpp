// Cost texts and form checks of the subscriptions page.
#include <gtest/gtest.h>

#include "pages/subscriptions/subscriptions_logic.hpp"

namespace pursly {
namespace {

using namespace subscriptions;

// The fixed id 3 lets the edit test check that identity survives. Fields not set here keep their
// defaults.
Subscription sub(double amount, Frequency f, std::string currency = "USD") {
  Subscription s;
  s.id = 3;
  s.name = "X";
  s.amount = amount;
  s.frequency = f;
  s.currency = std::move(currency);
  return s;
}

TEST(SubscriptionsLogic, CostTexts) {
  // Each amount is scaled to a month: daily times 30, weekly times 4.33, yearly divided by 12.
  // Biweekly uses 2.17, so 10 gives 21.70, where 26/12 would print 21.67.
  EXPECT_EQ(row_cost_text(sub(1, Frequency::Daily)), "30.00 USD/mo");
  EXPECT_EQ(row_cost_text(sub(1, Frequency::Weekly)), "4.33 USD/mo");
  EXPECT_EQ(row_cost_text(sub(10, Frequency::Biweekly)), "21.70 USD/mo");
  EXPECT_EQ(row_cost_text(sub(9.99, Frequency::Monthly, "EUR")), "9.99 EUR/mo");
  EXPECT_EQ(row_cost_text(sub(120, Frequency::Yearly)), "10.00 USD/mo");
  EXPECT_EQ(monthly_total_text(42.5, "EUR"), "42.50 EUR/month");
  EXPECT_EQ(yearly_total_text(510, "EUR"), "510.00 EUR/year");
}

TEST(SubscriptionsLogic, NextTrimsButSaveTakesAmountAsTyped) {
  // The last argument decides whether a category exists: 0 is refused, 1 passes. An amount with a
  // leading space passes this step.
  EXPECT_EQ(check_step1("   ", "5", 0, 1), std::string(kNoName));
  EXPECT_EQ(check_step1("Music", "0", 0, 1), std::string(kInvalidAmount));
  EXPECT_EQ(check_step1("Music", " 5", 0, 0), std::string(kNoCategory));
  EXPECT_EQ(check_step1("Music", " 5", 0, 1), std::nullopt);

  Form f;
  f.name = "  Streaming ";
  f.amount = " 15.99";
  f.category_ids = {4, 5};
  f.category_index = 1;
  f.currency_codes = {"USD", "EUR"};
  f.currency_index = 1;
  // Index 7 ends up as Yearly, and the unreadable start date below becomes the given today instead
  // of an error.
  f.frequency_index = 7;
  f.start_date = "garbage";
  f.url = "https://example.org";
  const Date today = make_date(2026, 3, 5);
  // The leading space that the first step let through is refused here, so passing that step
  // doesn't guarantee a save.
  EXPECT_EQ(check_form(f, today).error, kInvalidAmount);
  f.amount = "15.99";
  const auto ok = check_form(f, today);
  ASSERT_TRUE(ok.subscription) << ok.error;
  EXPECT_EQ(ok.subscription->name, "Streaming");
  EXPECT_EQ(ok.subscription->amount, 15.99);
  EXPECT_EQ(ok.subscription->currency, "EUR");
  EXPECT_EQ(ok.subscription->frequency, Frequency::Yearly);
  EXPECT_EQ(ok.subscription->category_id, 5);
  EXPECT_EQ(ok.subscription->start_date, today);
  EXPECT_EQ(ok.subscription->note, std::nullopt);
  EXPECT_EQ(ok.subscription->url, "https://example.org");
  // Index 9 is past the two codes, yet the form still passes and gets USD.
  f.currency_index = 9;
  EXPECT_EQ(check_form(f, today).subscription->currency, "USD");
  f.category_ids.clear();
  EXPECT_EQ(check_form(f, today).error, kNoCategory);
  // Name and category are both missing now, and the name is reported first.
  f.name = "";
  EXPECT_EQ(check_form(f, today).error, kNoName);
}

TEST(SubscriptionsLogic, EditKeepsIdentityAndLinkedRuleKeepsItsOwnFields) {
  Subscription listed = sub(9.99, Frequency::Monthly);
  listed.active = false;
  listed.recurring_id = 11;
  NewSubscription values;
  values.name = "New";
  values.amount = 20;
  values.currency = "EUR";
  values.frequency = Frequency::Yearly;
  values.category_id = 2;
  values.start_date = make_date(2026, 1, 1);
  // The id, active flag and rule link come from the listed row, since the form values don't carry
  // them. No note is set, which matters for the rule below.
  const auto s = edited(listed, values);
  EXPECT_EQ(s.id, 3);
  EXPECT_FALSE(s.active);
  EXPECT_EQ(s.recurring_id, 11);
  EXPECT_EQ(s.name, "New");

  RecurringTransaction rule;
  rule.id = 11;
  rule.category_id = 8;
  rule.note = "Old";
  rule.is_bill = true;
  rule.reminder_days = 3;
  rule.start_date = make_date(2025, 1, 1);
  // Amount, currency, frequency and note follow the subscription. The rule keeps category 8 and
  // its 2025 start, although the form values held category 2 and 2026.
  const auto r = linked_rule_after_edit(rule, s);
  EXPECT_EQ(r.amount, 20);
  EXPECT_EQ(r.currency, "EUR");
  EXPECT_EQ(r.frequency, Frequency::Yearly);
  EXPECT_EQ(r.note, std::nullopt) << "a cleared note clears the rule's";
  EXPECT_EQ(r.category_id, 8);
  EXPECT_EQ(r.start_date, make_date(2025, 1, 1));
  EXPECT_TRUE(r.is_bill);
}

// Matching is case-sensitive, and a value not found gives 0, the same result as a match in first
// place.
TEST(SubscriptionsLogic, ChooserPositions) {
  EXPECT_EQ(currency_index({"USD", "EUR"}, "EUR"), 1u);
  EXPECT_EQ(currency_index({"USD", "EUR"}, "eur"), 0u);
  EXPECT_EQ(currency_index({"USD", "EUR"}, "XYZ"), 0u);
  EXPECT_EQ(category_index({4, 5, 6}, 6), 2u);
  EXPECT_EQ(category_index({4, 5, 6}, 9), 0u);
}

}  // namespace
}  // namespace pursly
