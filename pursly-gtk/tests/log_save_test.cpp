// Saving from the log page against a real database: checks of the form, all-or-nothing storage,
// undo, the duplicate check, budget alerts and quick entry.
#include <gtest/gtest.h>

#include "pages/log/log_save.hpp"
#include "support/temp_db.hpp"
#include "util/clock.hpp"

namespace pursly::log_save {
namespace {

using Status = RateState::Status;

class LogSaveTest : public test::TempDb {
 protected:
  // The base class is set up first because the category lookups below need its database.
  void SetUp() override {
    TempDb::SetUp();
    food_ = category_id("Food and Dining");
    groceries_ = category_id("Groceries");
    salary_ = category_id("Salary", TransactionType::Income);
  }

  // A form that passes every check, so a test changes just the fields it is about. Position 1
  // points into category_ids and means groceries_; currency and rate keep their defaults.
  SaveForm form(const std::string& amount = "12.50") const {
    SaveForm f;
    f.amount_text = amount;
    f.category_ids = {food_, groceries_};
    f.category_position = 1;
    f.date = make_date(2026, 5, 17);
    return f;
  }

  // For forms that are expected to pass. prepare_save returns either a request or a refusal text.
  // On a refusal the text is reported first, then std::get throws and ends the test, since ASSERT
  // macros can't be used in a function that returns a value.
  SaveRequest prepared(const SaveForm& f) const {
    auto out = prepare_save(f);
    if (auto* refusal = std::get_if<std::string>(&out)) ADD_FAILURE() << *refusal;
    return std::get<SaveRequest>(out);
  }

  // The content is kept to a few bytes so that a test can compare what was stored in full.
  static std::vector<PendingReceipt> one_receipt() {
    return {{"till.png", "image/png", {0x89, 'P', 'N', 'G'}, 1}};
  }

  // The same day as in form(), so the clock and the form's date agree.
  ScopedClock clock_{make_date(2026, 5, 17)};
  Id food_ = 0, groceries_ = 0, salary_ = 0;
};

TEST_F(LogSaveTest, FormChecksInTheirOrder) {
  struct Case {
    std::string amount;
    std::size_t position;
    std::string want;
  };
  // Position 2 is one past the two categories of the form and is refused just like no choice.
  // "1e400" does not fit a double and counts as no number, while "1e20" is a number and meets the
  // cap. In "1000000000000+1" each term is within the cap; it is the result that is judged.
  const Case refused[] = {
      {"", 1, "Please enter a valid amount"},
      {"-5", 1, "Please enter a valid amount"},
      {"0", 1, "Please enter a valid amount"},
      {"abc", 1, "Please enter a valid amount"},
      {"1e400", 1, "Please enter a valid amount"},
      {"5", kNoPosition, "Please select a category"},
      {"5", 2, "Please select a category"},
      // Twenty nines, 1e20 or a sum beyond 1,000,000,000,000 would be stored and wreck every total.
      {"99999999999999999999", 1, "Amounts above 1,000,000,000,000 are not accepted"},
      {"1e20", 1, "Amounts above 1,000,000,000,000 are not accepted"},
      {"1000000000000+1", 1, "Amounts above 1,000,000,000,000 are not accepted"},
  };
  for (const auto& c : refused) {
    auto f = form(c.amount);
    f.category_position = c.position;
    auto out = prepare_save(f);
    // Asserted because std::get on the next line throws if the form was accepted after all.
    ASSERT_TRUE(std::holds_alternative<std::string>(out)) << c.amount;
    EXPECT_EQ(std::get<std::string>(out), c.want);
  }

  // One form shows how each text is treated: the sum is worked out, the note keeps its blanks, an
  // empty payee becomes no value and the tags are cut and trimmed.
  auto f = form("12+3");
  f.note = " lunch ";
  f.tags_text = "food,,Travel ,,";
  const auto r = prepared(f);
  EXPECT_DOUBLE_EQ(r.transaction.amount, 15.0);
  EXPECT_EQ(r.transaction.category_id, groceries_);
  EXPECT_EQ(r.transaction.note, std::string(" lunch "));
  EXPECT_EQ(r.transaction.payee, std::nullopt);
  EXPECT_EQ(r.tag_names, (std::vector<std::string>{"food", "Travel"}));
  // The form's currency is its base currency by default, so the rate is 1 and none has to be
  // loaded.
  EXPECT_DOUBLE_EQ(r.transaction.exchange_rate, 1.0);
  EXPECT_DOUBLE_EQ(prepared(form("1000000000000")).transaction.amount, 1e12);  // the cap itself is accepted
}

TEST_F(LogSaveTest, SplitLinesMustAddUp) {
  // Switching the split on without any rows is not the same as having no split: the lines add up
  // to 0 and can't match 10.
  auto f = form("10");
  f.split_on = true;
  auto none = prepare_save(f);
  ASSERT_TRUE(std::holds_alternative<std::string>(none));
  EXPECT_EQ(std::get<std::string>(none), "Split total (0.00) does not match amount (10.00)");

  // 6.00 and 3.995 fall short of 10 by no more than the cent allowed; 6.00 and 3.98 below miss it
  // by two.
  f.split_rows = {{food_, "6.00"}, {groceries_, "3.995"}};
  EXPECT_EQ(prepared(f).splits.size(), 2u);
  f.split_rows = {{food_, "6.00"}, {groceries_, "3.98"}};
  EXPECT_TRUE(std::holds_alternative<std::string>(prepare_save(f)));
  // With the switch off the rows play no part.
  f.split_on = false;
  EXPECT_TRUE(prepared(f).splits.empty());
}

TEST_F(LogSaveTest, TheDateIsHeldToTheLedgersRange) {
  struct Case {
    Date date;
    bool taken;
  };
  // Both ends of the range belong to it, and the day just outside each end is refused.
  const Case cases[] = {{make_date(1900, 1, 1), true},
                        {make_date(2100, 12, 31), true},
                        {make_date(1899, 12, 31), false},
                        {make_date(2101, 1, 1), false}};
  for (const auto& c : cases) {
    auto f = form();
    f.date = c.date;
    const auto out = prepare_save(f);
    EXPECT_EQ(std::holds_alternative<SaveRequest>(out), c.taken) << format_date(c.date);
    if (!c.taken) {
      EXPECT_EQ(std::get<std::string>(out), "Please choose a date from 1900-01-01 to 2100-12-31");
    }
  }
}

// What is typed is kept in the unit of its currency; the store then keeps it as given.
TEST_F(LogSaveTest, TypedAmountsAreRoundedToTheCurrencysUnit) {
  struct Case {
    const char* typed;
    const char* currency;
    double stored;
  };
  // The unit has two decimals for USD and EUR, three for KWD and TND, and none for JPY and KRW;
  // the code's case does not matter. "1.005" is the awkward one: as a double it lies just under
  // 1.005, so multiplying by 100 and rounding would give 1.00 instead of 1.01.
  const Case cases[] = {
      {"0.1+0.2", "USD", 0.3},   {"12.499", "USD", 12.5},    {"1.005", "EUR", 1.01},
      {"12.345", "KWD", 12.345}, {"12.3456", "kwd", 12.346}, {"2.0005", "TND", 2.001},
      {"100.4", "JPY", 100.0},   {"99.5", "KRW", 100.0},     {"10/3", "USD", 3.33},
  };
  for (const auto& c : cases) {
    auto f = form(c.typed);
    f.currency = c.currency;
    // With the base equal to the currency no exchange rate is needed, which keeps this test to
    // rounding alone.
    f.base_currency = c.currency;
    const auto r = prepared(f);
    EXPECT_EQ(r.transaction.amount, c.stored) << c.typed << " " << c.currency;
    commit_save(*db_, r, {});
    // The rows of earlier cases are still in the database, so the last one listed is taken as the
    // one just saved. The comparison is exact on purpose, to show that storing changes nothing.
    EXPECT_EQ(db_->list_all_transactions().back().amount, c.stored) << c.typed << " " << c.currency;
  }
  // Split lines are rounded the same way and must still add up.
  auto f = form("12.345");
  f.currency = f.base_currency = "KWD";
  f.split_on = true;
  // 10.0004 becomes 10.000, and with 2.345 that makes exactly the 12.345 of the amount.
  f.split_rows = {{food_, "10.0004"}, {groceries_, "2.345"}};
  const auto r = prepared(f);
  ASSERT_EQ(r.splits.size(), 2u);
  EXPECT_EQ(r.splits[0].amount, 10.0);
  EXPECT_EQ(r.splits[1].amount, 2.345);
}

TEST_F(LogSaveTest, ForeignCurrencyNeedsItsOwnRate) {
  auto f = form();
  f.currency = "EUR";
  // A pending or failed state still carries the number 1.0. Using it would store the euros as if
  // they were the base currency, so the status decides before the rate is read.
  f.rate = {Status::Pending, "EUR", 1.0, std::nullopt};
  auto pending = prepare_save(f);
  ASSERT_TRUE(std::holds_alternative<std::string>(pending));
  EXPECT_EQ(std::get<std::string>(pending), "The exchange rate for EUR is still loading");

  f.rate = {Status::Failed, "EUR", 1.0, std::nullopt};
  auto failed = prepare_save(f);
  ASSERT_TRUE(std::holds_alternative<std::string>(failed));
  EXPECT_EQ(std::get<std::string>(failed), "No exchange rate for EUR: choose the currency again to retry");

  // A rate that belongs to another currency is never used.
  f.rate = {Status::Ready, "GBP", 1.27, std::nullopt};
  // The state is Ready, but its currency is GBP while the form says EUR; both must fit before the
  // rate is taken.
  EXPECT_TRUE(std::holds_alternative<std::string>(prepare_save(f)));

  f.rate = {Status::Ready, "EUR", 1.085, std::nullopt};
  const auto r = prepared(f);
  EXPECT_EQ(r.transaction.currency, "EUR");
  EXPECT_DOUBLE_EQ(r.transaction.exchange_rate, 1.085);

  f.currency = "usd";  // the base currency in another case
  f.rate = {Status::Failed, "EUR", 1.0, std::nullopt};
  // No conversion is needed here, so the failed state left over from EUR does not block the save.
  EXPECT_DOUBLE_EQ(prepared(f).transaction.exchange_rate, 1.0);
}

TEST_F(LogSaveTest, StoresEverythingTogetherAndUndoRemovesIt) {
  auto f = form("10");
  // The repeated tag and the capital letter are deliberate: the three names are stored as two
  // tags, in lower case and in the order typed.
  f.tags_text = "food, Travel, food";
  f.split_on = true;
  f.split_rows = {{food_, "4"}, {groceries_, "6"}};
  const Id id = commit_save(*db_, prepared(f), one_receipt());

  const auto tags = db_->get_transaction_tags(id);
  ASSERT_EQ(tags.size(), 2u);
  EXPECT_EQ(tags[0].name, "food");
  EXPECT_EQ(tags[1].name, "travel");
  EXPECT_EQ(db_->get_splits(id).size(), 2u);
  const auto receipts = db_->list_attachments(id);
  ASSERT_EQ(receipts.size(), 1u);
  EXPECT_EQ(receipts[0].filename, "till.png");
  EXPECT_EQ(receipts[0].data, (std::vector<std::uint8_t>{0x89, 'P', 'N', 'G'}));
  // The toast names the transaction's own category, not those of its split lines.
  EXPECT_EQ(saved_toast(*db_, prepared(f).transaction), "Saved: 10.00 Groceries");

  // Undo is a plain delete of the transaction. Its tag links, split lines and receipts have to go
  // with it, or they would be left pointing at nothing.
  db_->delete_transaction(id);
  EXPECT_EQ(count_rows("transactions"), 0);
  EXPECT_EQ(count_rows("transaction_tags"), 0);
  EXPECT_EQ(count_rows("transaction_splits"), 0);
  EXPECT_EQ(count_rows("attachments"), 0);
  EXPECT_EQ(count_rows("tags"), 2);  // the tags themselves stay
}

TEST_F(LogSaveTest, AFailureInAnyPartLeavesNothing) {
  struct Case {
    const char* trigger;
  };
  // Each trigger makes one later step of the save fail. RAISE(ABORT) undoes just the statement
  // that failed, so the rows written before it disappear only if the whole save runs in one
  // database transaction.
  const Case cases[] = {
      {"CREATE TRIGGER refuse BEFORE INSERT ON transaction_splits BEGIN SELECT RAISE(ABORT, 'split refused'); END"},
      {"CREATE TRIGGER refuse BEFORE INSERT ON transaction_tags BEGIN SELECT RAISE(ABORT, 'tag refused'); END"},
      {"CREATE TRIGGER refuse BEFORE INSERT ON attachments BEGIN SELECT RAISE(ABORT, 'receipt refused'); END"},
  };
  auto f = form("10");
  f.tags_text = "food";
  f.split_on = true;
  f.split_rows = {{food_, "10"}};
  for (const auto& c : cases) {
    db_->execute_raw(c.trigger);
    EXPECT_ANY_THROW(commit_save(*db_, prepared(f), one_receipt())) << c.trigger;
    EXPECT_EQ(count_rows("transactions"), 0) << c.trigger;
    EXPECT_EQ(count_rows("transaction_tags"), 0);
    EXPECT_EQ(count_rows("transaction_splits"), 0);
    EXPECT_EQ(count_rows("attachments"), 0);
    // The tag "food" is created by the save itself, so it has to vanish along with the rest.
    EXPECT_EQ(count_rows("tags"), 0);
    // The next case creates a trigger of the same name, and that fails while this one exists.
    db_->execute_raw("DROP TRIGGER refuse");
  }
  // A receipt that may not be stored is refused before anything is written.
  std::vector<PendingReceipt> too_big = {{"big.png", "image/png", std::vector<std::uint8_t>(5'242'881), 1}};
  // The content is one byte more than 5 MiB. The exact exception type is checked, to tell this
  // refusal from a database error.
  EXPECT_THROW(commit_save(*db_, prepared(f), too_big), Database::AttachmentRejected);
  EXPECT_EQ(count_rows("transactions"), 0);
}

TEST_F(LogSaveTest, DuplicateIsSameAmountTypeCategoryAndDate) {
  const auto r = prepared(form("12.50"));
  // Asked before the save, since afterwards the transaction would find itself as its own
  // duplicate.
  EXPECT_FALSE(has_duplicate(*db_, r.transaction));
  commit_save(*db_, r, {});
  EXPECT_TRUE(has_duplicate(*db_, r.transaction));
  // Each copy differs from the stored transaction in a single field, so a match would point to the
  // field that is not compared. For the amount one cent is enough.
  auto other_day = r.transaction;
  other_day.date = make_date(2026, 5, 18);
  EXPECT_FALSE(has_duplicate(*db_, other_day));
  auto other_amount = r.transaction;
  other_amount.amount = 12.51;
  EXPECT_FALSE(has_duplicate(*db_, other_amount));
  auto income = r.transaction;
  income.transaction_type = TransactionType::Income;
  EXPECT_FALSE(has_duplicate(*db_, income));
}

TEST_F(LogSaveTest, BudgetThresholdsAnnouncedOnceAndRecorded) {
  db_->set_budget(food_, "2026-05", 100.0, false);
  // Added straight to the database, so nothing is announced for it. It brings the month to 60%,
  // and the 50 saved below takes it to 110 of 100, past all three thresholds in one step.
  add_transaction(60, TransactionType::Expense, food_, "2026-05-02");
  auto f = form("50");
  f.category_position = 0;
  const auto r = prepared(f);
  commit_save(*db_, r, {});

  std::vector<BudgetAlert> sent;
  // The month's total is read from the database, so the save has to come first. The callback
  // receives the same alerts that are returned.
  const auto alerts = announce_budget_alerts(*db_, r.transaction, [&](const BudgetAlert& a) { sent.push_back(a); });
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(alerts, sent);
  // The id and the last field carry the threshold, 75, while the text gives the real level, 110%.
  EXPECT_EQ(sent[0], (BudgetAlert{"budget-Food and Dining-75", "Budget Alert", "Food and Dining is at 110% of budget",
                                  "normal", 75}));
  EXPECT_EQ(sent[1].body, "Food and Dining is at 110% of budget - almost at limit!");
  EXPECT_EQ(sent[2].body, "Food and Dining is over budget at 110%!");
  EXPECT_EQ(sent[2].urgency, "critical");
  EXPECT_EQ(count_rows("budget_notifications"), 3);

  // A further expense in the month announces nothing.
  commit_save(*db_, r, {});
  // Spending is now 160 of 100. The three rows recorded above are what keeps the thresholds from
  // being announced again.
  EXPECT_TRUE(announce_budget_alerts(*db_, r.transaction, [&](const BudgetAlert& a) { sent.push_back(a); }).empty());
  EXPECT_EQ(sent.size(), 3u);
}

TEST_F(LogSaveTest, BudgetAlertsFollowTheTransactionsMonthAndType) {
  // The budget is for April while the clock stands in May, so an alert can come only from the
  // transaction's own month. 80 of 100 passes the 75 threshold and no other.
  db_->set_budget(food_, "2026-04", 100.0, false);
  auto f = form("80");
  f.category_position = 0;
  f.date = make_date(2026, 4, 30);  // a past month counts against its own budget
  const auto r = prepared(f);
  commit_save(*db_, r, {});
  // Without a callback the alerts are still worked out and returned.
  const auto alerts = announce_budget_alerts(*db_, r.transaction, nullptr);
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].threshold, 75u);

  auto income = r.transaction;
  income.transaction_type = TransactionType::Income;
  income.category_id = salary_;
  EXPECT_TRUE(announce_budget_alerts(*db_, income, nullptr).empty());
  EXPECT_FALSE(budget_alert("X", 80, 80).has_value());
}

TEST_F(LogSaveTest, QuickAddStoresAnExpenseInAnExpenseCategory) {
  const auto expenses = db_->list_categories(TransactionType::Expense);
  const Date day = make_date(2026, 5, 17);
  // The category list is read once, up front. The plans made further down with this helper still
  // see it after the categories have been deleted.
  auto plan = [&](const ParsedTransaction& p, const char* currency) {
    return log_logic::quick_plan(p, expenses, currency, day);
  };
  ParsedTransaction matched{7.5, TransactionType::Expense, groceries_, std::string("Groceries"), std::string("milk"),
                            std::string("Shop")};
  EXPECT_EQ(quick_add(*db_, plan(matched, "EUR")), "Added 7.50 EUR to Groceries");
  // at() throws if nothing was stored, where plain indexing would read past the end.
  const auto stored = db_->list_recent_transactions(1).at(0);
  EXPECT_EQ(stored.category_id, groceries_);
  EXPECT_EQ(stored.currency, "EUR");
  EXPECT_EQ(stored.payee, std::string("Shop"));
  EXPECT_EQ(stored.date, make_date(2026, 5, 17));

  // Without a match: the first expense category, named in the toast.
  ParsedTransaction plain{
      3, TransactionType::Expense, std::nullopt, std::nullopt, std::string("coffee yesterday"), std::nullopt};
  const auto shown = plan(plain, "USD");
  EXPECT_EQ(shown.preview,
            (log_logic::QuickPreview{"Food and Dining", "3.00", "coffee yesterday - 2026-05-17"}));
  EXPECT_EQ(quick_add(*db_, shown), "Added 3.00 USD to Food and Dining");
  // What the preview showed is what was stored.
  const auto plain_stored = db_->list_recent_transactions(1).at(0);
  EXPECT_EQ(plain_stored.category_id, shown.transaction.category_id);
  // The word "yesterday" is part of the note here and does not move the date, which stays the day
  // given to the plan.
  EXPECT_EQ(plain_stored.date, day);
  EXPECT_EQ(plain_stored.note, std::string("coffee yesterday"));

  // No expense category at all, or a category that is gone: an error, nothing stored.
  db_->execute_raw("DELETE FROM transactions; DELETE FROM categories WHERE type = 'expense'");
  const auto none = log_logic::quick_plan(plain, {}, "USD", day);
  EXPECT_EQ(none.preview.category, "Uncategorized");
  EXPECT_EQ(none.refusal, std::optional<std::string>("No expense category to add to"));
  // The plan carries a refusal, and quick_add throws on it rather than storing a transaction
  // without a category.
  EXPECT_ANY_THROW(quick_add(*db_, none));
  // This parse brings its own category id, whose row has just been deleted.
  EXPECT_ANY_THROW(quick_add(*db_, log_logic::quick_plan(matched, {}, "USD", day)));
  ParsedTransaction huge = matched;
  huge.amount = 1e20;
  // The list passed still has categories in it, so the refusal comes from the amount and not from
  // a missing category.
  EXPECT_EQ(log_logic::quick_plan(huge, expenses, "USD", day).refusal,
            std::optional<std::string>("Amounts above 1,000,000,000,000 are not accepted"));
  EXPECT_EQ(count_rows("transactions"), 0);
}

}  // namespace
}  // namespace pursly::log_save
