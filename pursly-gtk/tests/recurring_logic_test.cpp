// Row texts, next-date texts and form checks of the recurring page.
#include <gtest/gtest.h>

#include "pages/recurring/recurring_logic.hpp"

namespace pursly {
namespace {

using namespace recurring;

// Checks the rules behind the recurring page without any widgets: the status and title texts of a
// row, amount parsing, currency choices, and the checks that turn a filled form into a rule or an
// error. Inputs are plain structs made with d() and rule(), and status_text gets today's date as
// an argument, so the real clock plays no part. The form tests compare whole results as well as
// the order in which errors are reported.
Date d(int y, unsigned m, unsigned day) { return make_date(y, m, day); }

// Fields not set here keep their defaults, and tests lean on them: the rule is active, has no last
// occurrence and counts as an expense, which is why amount_text gives a minus sign before a type
// is set.
RecurringTransaction rule(Frequency f, Date start) {
  RecurringTransaction r;
  r.id = 1;
  r.amount = 10;
  r.frequency = f;
  r.start_date = start;
  return r;
}

TEST(RecurringLogic, NextDateIsTheStartOrOneStepAfterTheLast) {
  struct Case {
    Frequency f;
    Date start;
    std::optional<Date> last;
    std::string expected;
  };
  // Month ends are cut to the length of the target month: one month after Jan 31 is Feb 28 in 2026
  // but Feb 29 in 2028, and one year after Feb 29, 2028 is Feb 28, 2029.
  const Case cases[] = {
      // Never generated: the start date is the first occurrence the catch-up books.
      {Frequency::Monthly, d(2026, 3, 5), std::nullopt, "Next: Mar 05, 2026"},
      {Frequency::Weekly, d(2026, 1, 1), std::nullopt, "Next: Jan 01, 2026"},
      {Frequency::Yearly, d(2027, 1, 27), std::nullopt, "Next: Jan 27, 2027"},
      {Frequency::Monthly, d(2026, 1, 31), d(2026, 1, 31), "Next: Feb 28, 2026"},
      {Frequency::Monthly, d(2028, 1, 31), d(2028, 1, 31), "Next: Feb 29, 2028"},
      {Frequency::Yearly, d(2028, 2, 29), d(2028, 2, 29), "Next: Feb 28, 2029"},
      {Frequency::Daily, d(2026, 1, 1), d(2026, 3, 4), "Next: Mar 05, 2026"},
      {Frequency::Biweekly, d(2026, 1, 1), d(2026, 1, 1), "Next: Jan 15, 2026"},
      // Far in the past: still only one step after the last occurrence.
      {Frequency::Monthly, d(2020, 1, 10), d(2020, 5, 10), "Next: Jun 10, 2020"},
  };
  for (const auto& c : cases) {
    // Today is Mar 05, 2026 for all cases, so starts before, on and after today are covered; a
    // start in the past is still shown as the next date.
    auto r = rule(c.f, c.start);
    r.last_generated = c.last;
    EXPECT_EQ(status_text(r, d(2026, 3, 5)), c.expected) << format_date(c.start);
  }
}

TEST(RecurringLogic, EndDateAndPausedTexts) {
  const Date today = d(2026, 3, 5);
  auto weekly = rule(Frequency::Weekly, d(2026, 2, 1));
  weekly.last_generated = d(2026, 3, 1);  // next Mar 08
  // The next date, Mar 08, falls after this end, but the end itself is still ahead of today, so
  // the text falls back to the start date.
  weekly.end_date = d(2026, 3, 7);
  EXPECT_EQ(status_text(weekly, today), "from Feb 01, 2026");
  // One day before today, so the rule is over.
  weekly.end_date = d(2026, 3, 4);
  EXPECT_EQ(status_text(weekly, today), "Ended");
  // The end date is inclusive: an occurrence on that very day still counts.
  weekly.end_date = d(2026, 3, 8);
  EXPECT_EQ(status_text(weekly, today), "Next: Mar 08, 2026");

  // Pausing wins over the next date, which would otherwise still be Mar 08.
  weekly.active = false;
  EXPECT_EQ(status_text(weekly, today), "Paused");
  weekly.resume_date = d(2026, 4, 1);
  EXPECT_EQ(status_text(weekly, today), "Paused until Apr 01, 2026");
}

TEST(RecurringLogic, AmountAndTitles) {
  auto r = rule(Frequency::Monthly, d(2026, 1, 1));
  r.amount = 12.5;
  EXPECT_EQ(amount_text(r), "-12.50");
  r.transaction_type = TransactionType::Income;
  r.amount = 1000;
  EXPECT_EQ(amount_text(r), "+1000.00");

  r.currency = "USD";
  EXPECT_EQ(row_texts(r, "Groceries"), (RowTexts{"Groceries", "USD - Monthly"}));
  r.note = "Music";
  EXPECT_EQ(row_texts(r, "Groceries"), (RowTexts{"Groceries", "USD - Monthly"})) << "unlinked ignores the note";
  // A link to a subscription changes both texts: the note becomes the title, with the category
  // name as fallback, and the currency leaves the subtitle.
  r.subscription_id = 4;
  EXPECT_EQ(row_texts(r, "Subscriptions"), (RowTexts{"Music", "Monthly"}));
  r.note.reset();
  EXPECT_EQ(row_texts(r, "Subscriptions"), (RowTexts{"Subscriptions", "Monthly"}));
}

TEST(RecurringLogic, AmountParsing) {
  EXPECT_EQ(parse_amount("  12.5 "), 12.5);
  EXPECT_EQ(parse_amount("3"), 3.0);
  // "1e400" is too large for a double, "1,5" shows that a comma is not taken as a decimal point,
  // and zero and negative amounts are refused like text.
  for (const char* bad : {"", " ", "0", "-3", "abc", "inf", "nan", "1e400", "1,5"})
    EXPECT_EQ(parse_amount(bad), std::nullopt) << bad;
}

TEST(RecurringLogic, CurrencyChoicesPutBaseFirstIgnoringCase) {
  const auto eur = currency_choices("eur");
  ASSERT_FALSE(eur.codes.empty());
  EXPECT_EQ(eur.codes[0], "EUR");
  EXPECT_EQ(eur.labels[0], "EUR - Euro");
  EXPECT_EQ(eur.codes.size(), eur.labels.size());
  // An unknown base is not added to the list: the count stays the same, and EUR no longer leads.
  const auto plain = currency_choices("XYZ");
  EXPECT_EQ(plain.codes.size(), eur.codes.size());
  for (std::size_t i = 0; i < plain.codes.size(); ++i)
    EXPECT_EQ(plain.labels[i].substr(0, 3), plain.codes[i]);
  EXPECT_NE(plain.codes[0], "EUR");
}

TEST(RecurringLogic, ServiceOnlyForSubscriptionsCategory) {
  EXPECT_TRUE(item_names_subscriptions("Subscriptions"));
  // The name is what follows the tab, and it must match exactly, including case.
  EXPECT_TRUE(item_names_subscriptions("tabler-repeat\tSubscriptions"));
  EXPECT_FALSE(item_names_subscriptions("tabler-repeat\tsubscriptions"));
  EXPECT_FALSE(item_names_subscriptions("Subscriptions extra"));
}

TEST(RecurringLogic, AddFormChecksInOrder) {
  AddForm f;
  f.amount = " 12.5 ";
  f.category_ids = {7, 8};
  f.category_index = 1;
  f.currency_codes = {"EUR", "USD"};
  f.currency_index = 0;
  // Past the end of the frequency choices; the check below expects Yearly, not an error.
  f.frequency_index = 9;
  f.start_date = " 2026-03-01 ";
  // An end date that cannot be read is dropped, whereas a bad start date is refused.
  f.end_date = "not a date";
  f.note = "";
  f.is_bill = true;
  f.reminder_days = 5;
  auto ok = check_add_form(f);
  ASSERT_TRUE(ok.rule) << ok.error;
  EXPECT_EQ(ok.rule->amount, 12.5);
  EXPECT_EQ(ok.rule->category_id, 8);
  EXPECT_EQ(ok.rule->currency, "EUR");
  EXPECT_EQ(ok.rule->frequency, Frequency::Yearly);
  EXPECT_EQ(ok.rule->start_date, d(2026, 3, 1));
  EXPECT_EQ(ok.rule->end_date, std::nullopt);
  EXPECT_EQ(ok.rule->note, std::nullopt);
  EXPECT_TRUE(ok.rule->is_bill);
  EXPECT_EQ(ok.rule->reminder_days, 5);
  EXPECT_EQ(ok.rule->subscription_id, std::nullopt);

  // There are two codes, so index 5 is out of range; it still yields a currency, USD.
  f.currency_index = 5;
  EXPECT_EQ(check_add_form(f).rule->currency, "USD");

  // Faults pile up in this copy, and each new one hides the last. That proves the order of the
  // checks: amount, then category, then start date.
  auto bad = f;
  bad.start_date = "";
  EXPECT_EQ(check_add_form(bad).error, kNoStartDate);
  // Valid indexes are 0 and 1, so 2 means no category is chosen.
  bad.category_index = 2;
  EXPECT_EQ(check_add_form(bad).error, kNoCategory);
  bad.amount = "0";
  EXPECT_EQ(check_add_form(bad).error, kInvalidAmount);

  EXPECT_EQ(check_step1("abc", 0, 1), std::string(kInvalidAmount));
  // The last argument is the number of categories: with 0 of them, index 0 is already out of
  // range.
  EXPECT_EQ(check_step1("5", 0, 0), std::string(kNoCategory));
  EXPECT_EQ(check_step1("5", 0, 1), std::nullopt);
}

TEST(RecurringLogic, EditKeepsWhatTheDialogCannotChange) {
  RecurringTransaction stored = rule(Frequency::Monthly, d(2026, 1, 1));
  stored.id = 9;
  stored.transaction_type = TransactionType::Income;
  stored.category_id = 3;
  stored.currency = "CHF";
  stored.active = false;
  stored.resume_date = d(2026, 6, 1);
  stored.subscription_id = 2;
  stored.last_generated = d(2026, 2, 1);
  EditForm f;
  f.amount = "20";
  f.frequency_index = 4;
  f.start_date = "2026-02-02";
  f.end_date = "2027-01-01";
  f.note = "Rent";
  f.is_bill = true;
  f.reminder_days = 14;
  const auto out = apply_edit(stored, f);
  ASSERT_TRUE(out.rule);
  // Starts from the stored rule and changes just the fields the form has. Comparing whole rules
  // then catches a lost type, category, currency, pause, link or last occurrence.
  auto expected = stored;
  expected.amount = 20;
  expected.frequency = Frequency::Yearly;
  expected.start_date = d(2026, 2, 2);
  expected.end_date = d(2027, 1, 1);
  expected.note = "Rent";
  expected.is_bill = true;
  expected.reminder_days = 14;
  EXPECT_EQ(*out.rule, expected);

  // February has no 30th, so this is reported like a missing start date.
  f.start_date = "2026-02-30";
  EXPECT_EQ(apply_edit(stored, f).error, kNoStartDate);
  // The start date is still bad here, so the amount error shows that the amount is checked first.
  f.amount = "-1";
  EXPECT_EQ(apply_edit(stored, f).error, kInvalidAmount);
}

}  // namespace
}  // namespace pursly
