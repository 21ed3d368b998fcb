// Recurring rules, subscriptions with their categories, credit cards and upcoming bills on a real
// database file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/temp_db.hpp"
#include "util/clock.hpp"

namespace pursly {
namespace {

using test::TempDb;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Writes recurring rules, subscriptions and credit cards through the database methods, reads them
// back and checks stored fields, ordering, totals and what happens to linked rows. The fixture
// supplies two category ids and builders whose forms a test can still adjust before inserting
// them. Raw SQL puts rows into states the tests need, such as unreadable dates. Tests that depend
// on the current day fix it with ScopedClock before the calls that read it. d() dereferences the
// parse result directly, so it must be given a valid date.
Date d(const char* text) { return *parse_date(text); }

class PlanningTest : public TempDb {
 protected:
  // The base SetUp must come first, because the lookups below need db_.
  void SetUp() override {
    TempDb::SetUp();
    rent_ = category_id("Housing/Rent");
    // at(0) throws if the new database has no subscription category, which stops the test before
    // it works with a wrong id.
    sub_cat_ = db_->list_subscription_categories().at(0).id;
  }

  // The note is made from the whole part of the amount, so 100 gives "Rule 100". Type and reminder
  // days stay at their defaults; the tests read those back as expense and 3.
  NewRecurringTransaction rule(double amount, Frequency f, const char* start, bool bill = false) const {
    NewRecurringTransaction r;
    r.amount = amount;
    r.category_id = rent_;
    r.currency = "USD";
    r.note = "Rule " + std::to_string(static_cast<int>(amount));
    r.frequency = f;
    r.start_date = d(start);
    r.is_bill = bill;
    return r;
  }
  // Currency is left at its default, and the category is a subscription category, not one used for
  // transactions.
  NewSubscription subscription(const char* name, double amount, Frequency f, const char* start) const {
    NewSubscription s;
    s.name = name;
    s.amount = amount;
    s.frequency = f;
    s.category_id = sub_cat_;
    s.start_date = d(start);
    return s;
  }
  std::vector<Id> ids(const std::vector<RecurringTransaction>& rules) const {
    std::vector<Id> out;
    for (const auto& r : rules) out.push_back(r.id);
    return out;
  }
  // The list also holds paused subscriptions, so this finds both kinds. A missing id throws, which
  // fails the test in place of comparing an empty record.
  Subscription subscription_by_id(Id id) const {
    for (auto& s : db_->list_subscriptions_v2())
      if (s.id == id) return s;
    throw std::runtime_error("no subscription");
  }
  // Stores a transaction that points to the rule as if the rule had produced it, so the delete
  // tests can see what becomes of that link.
  Id add_generated(Id rule_id) const {
    NewTransaction t;
    t.amount = 10;
    t.category_id = rent_;
    t.date = d("2024-01-01");
    t.recurring_id = rule_id;
    return db_->insert_transaction(t);
  }

  // These ids belong to different tables: rent_ to the categories of transactions and rules,
  // sub_cat_ to the subscription categories. They cannot stand in for each other.
  Id rent_ = 0, sub_cat_ = 0;
};

TEST_F(PlanningTest, RulesRoundTripAndListActiveFirst) {
  auto a = db_->insert_recurring(rule(100, Frequency::Monthly, "2024-01-31"));
  auto b = db_->insert_recurring(rule(200, Frequency::Weekly, "2024-02-01"));
  auto c = db_->insert_recurring(rule(300, Frequency::Yearly, "2024-02-29"));
  db_->pause_recurring_with_resume(a, std::nullopt);
  EXPECT_THAT(ids(db_->list_recurring(true)), ElementsAre(b, c));
  // The paused rule a was inserted first but is listed last, so the active state outranks
  // insertion order.
  EXPECT_THAT(ids(db_->list_recurring(false)), ElementsAre(b, c, a));

  auto got = db_->get_recurring(c);
  EXPECT_EQ(got.frequency, Frequency::Yearly);
  EXPECT_EQ(got.start_date, d("2024-02-29"));
  EXPECT_TRUE(got.active);
  EXPECT_EQ(got.last_generated, std::nullopt);
  EXPECT_EQ(got.reminder_days, 3);

  // update writes every field but last_generated.
  db_->update_recurring_last_generated(c, d("2024-02-29"));
  got.amount = 333;
  got.transaction_type = TransactionType::Income;
  got.note = std::nullopt;
  got.end_date = d("2030-01-01");
  got.is_bill = true;
  got.reminder_days = 0;
  // No subscription 77 exists, and the update still stores the number: this link is not checked
  // against the subscriptions table.
  got.subscription_id = 77;
  got.last_generated = d("2000-01-01");
  db_->update_recurring(got);
  auto after = db_->get_recurring(c);
  // The 2000-01-01 set above must not have been written, so the expected record gets the earlier
  // stored date back before the two are compared as a whole.
  got.last_generated = d("2024-02-29");
  EXPECT_EQ(after, got);

  // Written as try and catch because the kind and the message are checked as well; ADD_FAILURE
  // covers the case where nothing is thrown.
  try {
    db_->get_recurring(999'999);
    ADD_FAILURE() << "no error";
  } catch (const DatabaseError& e) {
    EXPECT_EQ(e.kind(), DatabaseError::Kind::NoRow);
    EXPECT_STREQ(e.what(), "Query returned no rows");
  }
}

TEST_F(PlanningTest, RuleRowsReadLeniently) {
  auto id = db_->insert_recurring(rule(100, Frequency::Monthly, "2024-01-31"));
  // Unknown words fall back to monthly and expense, an impossible start date to 1970-01-01, and
  // unreadable optional dates to no date. "2024-2-5" lacks its zeros but is still read as 5
  // February.
  db_->execute_raw(
      "UPDATE recurring_transactions SET frequency = 'fortnightly', type = 'transfer', start_date = '2024-13-01', "
      "end_date = '', last_generated = '2024-2-5', resume_date = 'soon'");
  auto r = db_->get_recurring(id);
  EXPECT_EQ(r.frequency, Frequency::Monthly);
  EXPECT_EQ(r.transaction_type, TransactionType::Expense);
  EXPECT_EQ(r.start_date, d("1970-01-01"));
  EXPECT_EQ(r.end_date, std::nullopt);
  EXPECT_EQ(r.last_generated, d("2024-02-05"));
  EXPECT_EQ(r.resume_date, std::nullopt);

  // A NULL where a value is required fails the read, and a list fails as a whole.
  db_->insert_recurring(rule(200, Frequency::Monthly, "2024-01-31"));
  db_->execute_raw("UPDATE recurring_transactions SET reminder_days = NULL WHERE id = " + std::to_string(id));
  EXPECT_THROW(db_->get_recurring(id), DatabaseError);
  EXPECT_THROW(db_->list_recurring(false), DatabaseError);
}

TEST_F(PlanningTest, PauseAndResumeMirrorTheLinkedSubscription) {
  auto sub = db_->insert_linked_subscription_and_recurring(subscription("Netflix", 15.99, Frequency::Monthly,
                                                                        "2024-01-05"),
                                                           rent_);
  // The linked insert returns the subscription's id, so the rule has to be found through the
  // subscription.
  auto rule_id = *subscription_by_id(sub).recurring_id;

  db_->pause_recurring_with_resume(rule_id, d("2024-05-01"));
  auto paused = db_->get_recurring(rule_id);
  EXPECT_FALSE(paused.active);
  EXPECT_EQ(paused.resume_date, d("2024-05-01"));
  EXPECT_FALSE(subscription_by_id(sub).active);

  // Switching the rule on also drops its resume date; otherwise an active rule would still carry a
  // date on which to resume.
  db_->toggle_recurring_active(rule_id, true);
  EXPECT_TRUE(db_->get_recurring(rule_id).active);
  EXPECT_EQ(db_->get_recurring(rule_id).resume_date, std::nullopt);
  EXPECT_TRUE(subscription_by_id(sub).active);

  db_->toggle_recurring_active(rule_id, false);
  EXPECT_FALSE(subscription_by_id(sub).active);

  // Toggling the subscription sets the rule and clears its resume date.
  db_->pause_recurring_with_resume(rule_id, d("2024-09-09"));
  // Both sides are paused here, so this flip turns both on and the next one turns both off. The
  // subscription's new state is carried to the rule.
  db_->toggle_subscription_active(sub);
  EXPECT_TRUE(subscription_by_id(sub).active);
  EXPECT_TRUE(db_->get_recurring(rule_id).active);
  EXPECT_EQ(db_->get_recurring(rule_id).resume_date, std::nullopt);
  db_->toggle_subscription_active(sub);
  EXPECT_FALSE(subscription_by_id(sub).active);
  EXPECT_FALSE(db_->get_recurring(rule_id).active);
  EXPECT_THROW(db_->toggle_subscription_active(999'999), DatabaseError);
}

TEST_F(PlanningTest, AutoResumeTakesRulesWhoseDateHasCome) {
  auto on_day = db_->insert_recurring(rule(1, Frequency::Monthly, "2024-01-01"));
  auto before = db_->insert_recurring(rule(2, Frequency::Monthly, "2024-01-01"));
  auto after = db_->insert_recurring(rule(3, Frequency::Monthly, "2024-01-01"));
  auto no_date = db_->insert_recurring(rule(4, Frequency::Monthly, "2024-01-01"));
  auto short_form = db_->insert_recurring(rule(5, Frequency::Monthly, "2024-01-01"));
  auto sub = db_->insert_subscription(subscription("Gym", 30, Frequency::Monthly, "2024-01-01"));
  // The link must be in place before the rule is paused, because that pause is what switches the
  // subscription off. There is just one subscription, so the update needs no WHERE.
  db_->execute_raw("UPDATE subscriptions SET recurring_id = " + std::to_string(on_day));
  db_->pause_recurring_with_resume(on_day, d("2024-05-01"));
  db_->pause_recurring_with_resume(before, d("2024-04-30"));
  db_->pause_recurring_with_resume(after, d("2024-05-02"));
  db_->pause_recurring_with_resume(no_date, std::nullopt);
  db_->pause_recurring_with_resume(short_form, std::nullopt);
  // As text, "2024-5-1" sorts after "2024-05-01" and would not be due yet. That the rule is
  // resumed shows the value is compared as a date.
  db_->execute_raw("UPDATE recurring_transactions SET resume_date = '2024-5-1' WHERE id = " +
                   std::to_string(short_form));

  // The three are on_day, before and short_form. The rule due on 2 May is a day too late, and the
  // one without a date stays paused until someone resumes it.
  EXPECT_EQ(db_->auto_resume_recurring(d("2024-05-01")), 3u);
  EXPECT_THAT(ids(db_->list_recurring(true)), ElementsAre(on_day, before, short_form));
  EXPECT_EQ(db_->get_recurring(on_day).resume_date, std::nullopt);
  EXPECT_EQ(db_->get_recurring(after).resume_date, d("2024-05-02"));
  EXPECT_FALSE(subscription_by_id(sub).active);  // subscriptions wait for the user
  // A second run on the same day finds nothing, since the resumed rules are active and their dates
  // are cleared.
  EXPECT_EQ(db_->auto_resume_recurring(d("2024-05-01")), 0u);
}

TEST_F(PlanningTest, DeletingARuleKeepsItsTransactionsAndRemovesItsSubscription) {
  auto sub = db_->insert_linked_subscription_and_recurring(subscription("Spotify", 9.99, Frequency::Monthly,
                                                                        "2024-01-05"),
                                                           rent_);
  auto rule_id = *subscription_by_id(sub).recurring_id;
  auto t1 = add_generated(rule_id);
  auto t2 = add_generated(rule_id);
  db_->delete_recurring_with_cascade(rule_id);
  // The transactions outlive the rule with their link emptied, so they do not point to a row that
  // is gone.
  EXPECT_EQ(db_->get_transaction(t1).recurring_id, std::nullopt);
  EXPECT_EQ(db_->get_transaction(t2).recurring_id, std::nullopt);
  EXPECT_EQ(count_rows("subscriptions"), 0);
  EXPECT_EQ(count_rows("recurring_transactions"), 0);
  db_->delete_recurring_with_cascade(999'999);  // no such rule: no error
}

TEST_F(PlanningTest, DeletingASubscriptionRemovesItsRulesAndKeepsTheirTransactions) {
  auto sub = db_->insert_linked_subscription_and_recurring(subscription("Cloud", 2.99, Frequency::Monthly,
                                                                        "2024-01-05"),
                                                           rent_);
  auto rule_id = *subscription_by_id(sub).recurring_id;
  // A rule with no tie to the subscription; it must still be there after the delete.
  auto other = db_->insert_recurring(rule(50, Frequency::Monthly, "2024-01-01"));
  auto t = add_generated(rule_id);
  db_->delete_subscription_with_cascade(sub);
  EXPECT_EQ(db_->get_transaction(t).recurring_id, std::nullopt);
  EXPECT_THAT(ids(db_->list_recurring(false)), ElementsAre(other));
  EXPECT_EQ(count_rows("subscriptions"), 0);
}

TEST_F(PlanningTest, LinkedInsertsFillBothLinks) {
  auto sub = db_->insert_linked_subscription_and_recurring(subscription("Netflix", 15.99, Frequency::Yearly,
                                                                        "2024-01-05"),
                                                           rent_);
  auto s = subscription_by_id(sub);
  ASSERT_TRUE(s.recurring_id);
  auto r = db_->get_recurring(*s.recurring_id);
  EXPECT_EQ(r.transaction_type, TransactionType::Expense);
  EXPECT_TRUE(r.is_bill);
  EXPECT_EQ(r.reminder_days, 3);
  EXPECT_EQ(r.end_date, std::nullopt);
  // The rule has no name field to compare, so the subscription's name arrives as its note. Its
  // category is the one passed separately, not the subscription's own.
  EXPECT_EQ(r.note, "Netflix");
  EXPECT_EQ(r.subscription_id, sub);
  EXPECT_EQ(r.frequency, Frequency::Yearly);
  EXPECT_EQ(r.amount, 15.99);
  EXPECT_EQ(r.category_id, rent_);

  auto form = rule(12, Frequency::Monthly, "2024-03-01");
  // Without a note the rule has nothing to name the subscription after, so the name passed as the
  // last argument is used, and the subscription's note stays empty too.
  form.note = std::nullopt;
  auto rule_id = db_->insert_linked_recurring_and_subscription(form, sub_cat_, "Subscription");
  auto linked = db_->get_recurring(rule_id);
  ASSERT_TRUE(linked.subscription_id);
  auto s2 = subscription_by_id(*linked.subscription_id);
  EXPECT_EQ(s2.name, "Subscription");
  EXPECT_EQ(s2.amount, 12.0);
  EXPECT_EQ(s2.category_id, sub_cat_);
  EXPECT_EQ(s2.note, std::nullopt);
  EXPECT_EQ(s2.url, std::nullopt);
  EXPECT_EQ(s2.recurring_id, rule_id);
}

TEST_F(PlanningTest, ALinkedInsertThatFailsHalfWayLeavesNothing) {
  auto before_rules = count_rows("recurring_transactions");
  // The subscription category does not exist: the second insert breaks the foreign key.
  EXPECT_THROW(db_->insert_linked_recurring_and_subscription(rule(5, Frequency::Monthly, "2024-01-01"), 987654, "X"),
               DatabaseError);
  EXPECT_EQ(count_rows("recurring_transactions"), before_rules);
  EXPECT_EQ(count_rows("subscriptions"), 0);
  // In this direction the missing category is the rule's, while the subscription has a valid one.
  // Zero subscriptions afterwards shows that the good half was not kept on its own.
  EXPECT_THROW(db_->insert_linked_subscription_and_recurring(subscription("Y", 1, Frequency::Monthly, "2024-01-01"),
                                                             987654),
               DatabaseError);
  EXPECT_EQ(count_rows("recurring_transactions"), before_rules);
  EXPECT_EQ(count_rows("subscriptions"), 0);
}

TEST_F(PlanningTest, NextDueStepsToTodayWithDaysFrom28On28) {
  struct Case {
    const char* today;
    const char* start;
    Frequency f;
    const char* want;
  };
  // Steps run from the start date to the first date not before today. From 31 January the monthly
  // steps are 28 February and 28 March: the day does not return to 31. Biweekly from 1 January
  // gives the 15th and then the 29th, so on the 16th the answer is the 29th.
  const Case cases[] = {
      {"2024-03-15", "2024-01-31", Frequency::Monthly, "2024-03-28"},
      {"2023-06-01", "2020-02-29", Frequency::Yearly, "2024-02-28"},
      {"2024-01-10", "2024-01-01", Frequency::Weekly, "2024-01-15"},
      {"2024-01-10", "2024-01-01", Frequency::Biweekly, "2024-01-15"},
      {"2024-01-16", "2024-01-01", Frequency::Biweekly, "2024-01-29"},
      {"2024-01-10", "2023-12-31", Frequency::Daily, "2024-01-10"},
      {"2025-01-01", "2024-12-15", Frequency::Monthly, "2025-01-15"},
      {"2024-04-01", "2024-03-31", Frequency::Yearly, "2025-03-28"},
      {"2024-01-10", "2024-06-30", Frequency::Monthly, "2024-06-30"},  // not started yet: unchanged
  };
  for (const auto& c : cases) {
    // compute_next_due takes no date for today, so the clock has to be set first; it is set anew
    // for each case.
    ScopedClock at(d(c.today));
    EXPECT_EQ(format_date(Database::compute_next_due(d(c.start), c.f)), c.want) << c.start << " on " << c.today;
  }
  // A start date of today is itself due. No step is taken, so the 31st is not cut to the 28th.
  ScopedClock at(d("2024-07-31"));
  for (auto f : {Frequency::Daily, Frequency::Weekly, Frequency::Biweekly, Frequency::Monthly, Frequency::Yearly})
    EXPECT_EQ(Database::compute_next_due(d("2024-07-31"), f), d("2024-07-31"));
  // A series that cannot step past the end of the calendar still ends.
  ScopedClock end(d("9999-12-31"));
  // The next month would lie in the year 10000, so the last date that could be reached is returned
  // even though it is before today.
  EXPECT_EQ(Database::compute_next_due(d("9999-12-30"), Frequency::Monthly), d("9999-12-30"));
}

TEST_F(PlanningTest, SubscriptionsStoreTheirDueDateAndSortActiveFirstByName) {
  // Fixed before the inserts, because next_due is worked out then and stored.
  ScopedClock at(d("2024-03-15"));
  auto zeta = db_->insert_subscription(subscription("Zeta", 5, Frequency::Monthly, "2024-01-31"));
  auto alpha = db_->insert_subscription(subscription("alpha", 5, Frequency::Monthly, "2024-03-20"));
  auto beta = db_->insert_subscription(subscription("Beta", 5, Frequency::Monthly, "2024-03-01"));
  db_->toggle_subscription_active(beta);
  auto list = db_->list_subscriptions_v2();
  std::vector<std::string> names;
  for (const auto& s : list) names.push_back(s.name);
  // "Zeta" comes before "alpha" because capital letters sort first in a comparison by character
  // code. "Beta" would lead by name but is paused and so goes last.
  EXPECT_THAT(names, ElementsAre("Zeta", "alpha", "Beta"));
  EXPECT_EQ(subscription_by_id(zeta).next_due, d("2024-03-28"));
  EXPECT_EQ(subscription_by_id(alpha).next_due, d("2024-03-20"));

  // update recomputes next_due from the record's start date; active is not written.
  auto s = subscription_by_id(zeta);
  s.start_date = d("2024-03-10");
  s.frequency = Frequency::Weekly;
  // This date and the false below must both be ignored: the weekly step from 10 March gives 17
  // March, the first due date from the 15th on, and the subscription stays active.
  s.next_due = d("1999-01-01");
  s.active = false;
  s.url = "https://example.org";
  db_->update_subscription(s);
  auto after = subscription_by_id(zeta);
  EXPECT_EQ(after.next_due, d("2024-03-17"));
  EXPECT_TRUE(after.active);
  EXPECT_EQ(after.url, "https://example.org");

  db_->execute_raw("UPDATE subscriptions SET next_due = 'soon' WHERE id = " + std::to_string(alpha));
  // A stored due date that cannot be read comes back as today, here 15 March, and not as the start
  // date of 20 March.
  EXPECT_EQ(subscription_by_id(alpha).next_due, d("2024-03-15"));
}

TEST_F(PlanningTest, MonthlyAndYearlyTotalsOfActiveSubscriptions) {
  EXPECT_EQ(db_->get_subscription_monthly_total(), 0.0);
  EXPECT_EQ(db_->get_subscription_yearly_total(), 0.0);
  db_->insert_subscription(subscription("Weekly", 10.0, Frequency::Weekly, "2024-01-01"));
  auto paused = db_->insert_subscription(subscription("Paused", 99.0, Frequency::Monthly, "2024-01-01"));
  db_->toggle_subscription_active(paused);
  // A week counts as 4.33 to the month, so 10.00 weekly makes 43.3. The paused 99.00 adds nothing.
  EXPECT_NEAR(db_->get_subscription_monthly_total(), 43.3, 1e-9);
  db_->insert_subscription(subscription("Yearly", 120.0, Frequency::Yearly, "2024-01-01"));
  auto eur = subscription("Daily", 1.0, Frequency::Daily, "2024-01-01");
  eur.currency = "EUR";  // added as it is, not converted
  db_->insert_subscription(eur);
  // 43.3 from the weekly one, 120 / 12 = 10 from the yearly one and 1 * 30 = 30 from the daily one
  // make 83.3.
  EXPECT_NEAR(db_->get_subscription_monthly_total(), 83.3, 1e-9);
  // The yearly figure is twelve times the monthly one, 999.6, so the daily subscription counts for
  // 360 days and not 365.
  EXPECT_NEAR(db_->get_subscription_yearly_total(), 83.3 * 12, 1e-9);
}

TEST_F(PlanningTest, SubscriptionCategories) {
  EXPECT_EQ(db_->find_subscriptions_category_id(), category_id("Subscriptions"));
  // The lookup is sensitive to case: a lower-case name is not found, and the result is empty and
  // not an error.
  db_->execute_raw("UPDATE categories SET name = 'subscriptions' WHERE name = 'Subscriptions'");
  EXPECT_EQ(db_->find_subscriptions_category_id(), std::nullopt);

  // Emptying the table makes the first new category take sort order 0 and the next one 1. No
  // subscription exists yet, so no row stands in the way of the delete.
  db_->execute_raw("DELETE FROM subscription_categories");
  auto first = db_->insert_subscription_category("Streaming", std::string("tabler-movie"), std::string("#ff0000"));
  auto second = db_->insert_subscription_category("Music", std::nullopt, std::nullopt);
  EXPECT_EQ(db_->get_subscription_category(first), (SubscriptionCategory{first, "Streaming", "tabler-movie",
                                                                         "#ff0000", 0}));
  EXPECT_EQ(db_->get_subscription_category(second).sort_order, 1);
  EXPECT_EQ(db_->list_subscription_categories().size(), 2u);
  EXPECT_THROW(db_->get_subscription_category(999'999), DatabaseError);

  auto s = subscription("Radio", 1, Frequency::Monthly, "2024-01-01");
  s.category_id = second;
  db_->insert_subscription(s);
  // A category that a subscription uses cannot be deleted and stays in the list; the unused one
  // below can.
  EXPECT_THROW(db_->delete_subscription_category(second), DatabaseError);
  EXPECT_EQ(db_->list_subscription_categories().size(), 2u);
  db_->delete_subscription_category(first);
  EXPECT_EQ(db_->list_subscription_categories().size(), 1u);
}

TEST_F(PlanningTest, CreditCardsAndPayments) {
  NewCreditCard visa{"Visa", 5000.0, 25, 15, 3.0, "USD", std::string("#112233")};
  NewCreditCard amex{"Amex", std::nullopt, 1, 20, 2.0, "EUR", std::nullopt};
  auto v = db_->insert_credit_card(visa);
  auto a = db_->insert_credit_card(amex);
  auto card = db_->get_credit_card(v);
  // A new card starts active with a balance of 0, neither of which is part of the form.
  EXPECT_EQ(card, (CreditCard{v, "Visa", 5000.0, 25, 15, 3.0, 0.0, "USD", "#112233", true}));
  std::vector<std::string> names;
  for (const auto& c : db_->list_credit_cards()) names.push_back(c.name);
  EXPECT_THAT(names, ElementsAre("Amex", "Visa"));

  card.current_balance = 30.0;
  card.active = false;
  db_->update_credit_card(card);
  // Paying 50 on a balance of 30 stops at 0 and does not leave a credit of 20. The card is
  // inactive at this point, and the payment is still accepted.
  db_->record_card_payment(v, 50.0);
  EXPECT_EQ(db_->get_credit_card(v).current_balance, 0.0);
  EXPECT_FALSE(db_->get_credit_card(v).active);

  // The payment and its expense go together or not at all.
  auto amex_card = db_->get_credit_card(a);
  amex_card.current_balance = 100.0;
  db_->update_credit_card(amex_card);
  NewTransaction expense;
  expense.amount = 40.0;
  expense.category_id = rent_;
  expense.currency = "EUR";
  expense.date = d("2024-03-01");
  db_->pay_credit_card(a, 40.0, expense);
  EXPECT_EQ(db_->get_credit_card(a).current_balance, 60.0);
  expense.category_id = 987654;  // breaks the foreign key
  // The insert of the expense fails, so the balance must stay at 60 and not drop to 20.
  EXPECT_THROW(db_->pay_credit_card(a, 40.0, expense), DatabaseError);
  EXPECT_EQ(db_->get_credit_card(a).current_balance, 60.0);
  // The one row is the expense of the successful pay_credit_card; record_card_payment changed a
  // balance without adding a transaction.
  EXPECT_EQ(count_rows("transactions"), 1);

  EXPECT_THROW(db_->get_credit_card(999'999), DatabaseError);
  // Deleting an unknown card is no error, unlike reading one.
  db_->delete_credit_card(999'999);
  db_->delete_credit_card(v);
  EXPECT_EQ(db_->list_credit_cards().size(), 1u);
}

TEST_F(PlanningTest, UpcomingBillsWithinTheWindow) {
  ScopedClock at(d("2024-02-01"));
  auto month_end = db_->insert_recurring(rule(1, Frequency::Monthly, "2024-01-31", true));
  // The occurrence after 31 January is 29 February, the last day of that month. Bills keep to the
  // month's end here, unlike compute_next_due, which goes to the 28th.
  db_->update_recurring_last_generated(month_end, d("2024-01-31"));
  // A rule that has not generated anything is first due on its start date. This one lies exactly
  // 14 days ahead and the next one 15, which tests both sides of the window's edge.
  auto in14 = db_->insert_recurring(rule(2, Frequency::Monthly, "2024-02-15", true));
  auto in15 = db_->insert_recurring(rule(3, Frequency::Monthly, "2024-02-16", true));
  auto today_bill = db_->insert_recurring(rule(4, Frequency::Weekly, "2024-01-04", true));  // 1-25 done -> 02-01
  db_->update_recurring_last_generated(today_bill, d("2024-01-25"));
  auto ended_form = rule(5, Frequency::Monthly, "2024-01-05", true);
  // The next occurrence would be 5 February, one day after the end date, so this bill is not
  // listed at all.
  ended_form.end_date = d("2024-02-04");
  auto ended = db_->insert_recurring(ended_form);
  db_->update_recurring_last_generated(ended, d("2024-01-05"));
  auto paused = db_->insert_recurring(rule(6, Frequency::Monthly, "2024-02-03", true));
  db_->pause_recurring_with_resume(paused, std::nullopt);
  db_->insert_recurring(rule(7, Frequency::Monthly, "2024-02-03", false));  // not a bill
  // Shares its date with in14, to show the order of bills that fall on the same day: the one
  // inserted earlier comes first.
  auto same_day = db_->insert_recurring(rule(8, Frequency::Daily, "2024-02-15", true));
  // Never generated and started long ago: stepped up to today.
  auto old = db_->insert_recurring(rule(9, Frequency::Biweekly, "2023-12-07", true));  // ... 01-18, 02-01

  // Joins id and date into one string, such as "3@2024-02-16", so that a single comparison covers
  // which bills are listed, their dates and their order.
  auto pairs = [&](int days) {
    std::vector<std::string> out;
    for (const auto& b : db_->list_upcoming_bills(days))
      out.push_back(std::to_string(b.rule.id) + "@" + format_date(b.next_date));
    return out;
  };
  auto at_ = [](Id id, const char* date) { return std::to_string(id) + "@" + date; };
  EXPECT_THAT(pairs(14), ElementsAre(at_(today_bill, "2024-02-01"), at_(old, "2024-02-01"),
                                     at_(in14, "2024-02-15"), at_(same_day, "2024-02-15")));
  EXPECT_THAT(pairs(30), ElementsAre(at_(today_bill, "2024-02-01"), at_(old, "2024-02-01"),
                                     at_(in14, "2024-02-15"), at_(same_day, "2024-02-15"),
                                     at_(in15, "2024-02-16"), at_(month_end, "2024-02-29")));
  // A window of 0 days still holds today, while a negative one holds nothing.
  EXPECT_THAT(pairs(0), ElementsAre(at_(today_bill, "2024-02-01"), at_(old, "2024-02-01")));
  EXPECT_THAT(pairs(-1), IsEmpty());
}

}  // namespace
}  // namespace pursly
