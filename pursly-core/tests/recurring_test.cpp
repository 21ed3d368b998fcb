// The recurring schedule and the start-up catch-up on a real database file.
#include "services/recurring.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "services/exchange.hpp"
#include "support/temp_db.hpp"
#include "util/clock.hpp"

namespace pursly {
namespace {

using recurring::add_months;
using recurring::CatchUpResult;
using recurring::GeneratedInfo;
using recurring::generate_missed_transactions_detailed;
using recurring::next_date;
using test::TempDb;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The text must be a valid date, since the parsed result is dereferenced without a check.
Date d(const char* text) { return *parse_date(text); }

// A day missing in the target month becomes that month's last day: 31 January 2024 plus 14 months
// from December, or plus 1, both land on the end of February. The years 1900 and 2000 cover the
// century rule, as only 2000 is a leap year. The count of 4,000,000,000 does not fit a signed
// 32-bit integer and must still leave the date unchanged.
TEST(RecurringSteps, AddMonthsClampsTheDay) {
  struct Case {
    const char* from;
    std::uint32_t months;
    const char* want;
  };
  const Case cases[] = {
      {"2024-01-31", 1, "2024-02-29"},   {"2023-01-31", 1, "2023-02-28"},  {"2024-02-29", 12, "2025-02-28"},
      {"2024-11-15", 3, "2025-02-15"},   {"2024-05-31", 0, "2024-05-31"},  {"2024-03-31", 1, "2024-04-30"},
      {"1900-01-29", 1, "1900-02-28"},   {"2000-01-30", 1, "2000-02-29"},  {"2024-12-31", 14, "2026-02-28"},
      {"9999-11-30", 1, "9999-12-30"},   {"9999-12-15", 1, "9999-12-15"},  // past the last date: unchanged
      {"2024-05-31", 4'000'000'000u, "2024-05-31"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_date(add_months(d(c.from), c.months)), c.want) << c.from;
}

// Each step starts from the given date alone, with no memory of an earlier day: 29 February goes
// to 29 March even if the series began on the 31st. A step past 9999-12-31 returns the same date,
// so a loop over next_date cannot count on the date moving forward.
TEST(RecurringSteps, NextDateOfEachFrequency) {
  struct Case {
    const char* from;
    Frequency f;
    const char* want;
  };
  const Case cases[] = {
      {"2024-12-31", Frequency::Monthly, "2025-01-31"}, {"2024-01-31", Frequency::Monthly, "2024-02-29"},
      {"2024-02-29", Frequency::Monthly, "2024-03-29"}, {"2024-02-29", Frequency::Yearly, "2025-02-28"},
      {"2024-02-28", Frequency::Biweekly, "2024-03-13"}, {"2023-12-31", Frequency::Daily, "2024-01-01"},
      {"2024-12-28", Frequency::Weekly, "2025-01-04"},  {"2023-02-28", Frequency::Yearly, "2024-02-28"},
      {"9999-12-31", Frequency::Daily, "9999-12-31"},   {"9999-12-20", Frequency::Biweekly, "9999-12-20"},
      {"9999-12-31", Frequency::Monthly, "9999-12-31"}, {"9999-06-30", Frequency::Yearly, "9999-06-30"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_date(next_date(d(c.from), c.f)), c.want) << c.from;
}

// A rate source that counts its calls and fails or answers as told.
class FakeFetcher : public RateFetcher {
 public:
  explicit FakeFetcher(RateMap rates = {}, bool fail = false) : rates_(std::move(rates)), fail_(fail) {}
  RateMap fetch(std::string_view base) const override {
    // Recorded before the possible throw, so failed lookups are counted too. The view is copied
    // into a string because the caller's text may not outlive the call.
    asked.emplace_back(base);
    if (fail_) throw ExchangeError(ExchangeError::Kind::Request, "Request error: offline");
    return rates_;
  }
  // Mutable because fetch is const in the interface but has to record its calls.
  mutable std::vector<std::string> asked;

 private:
  RateMap rates_;
  bool fail_;
};

// Runs the catch-up against a real file with a set day and a fake rate source. Tests add rules
// with add_rule, call run once or several times, and then check the booked rows and the stored
// last date.
class CatchUpTest : public TempDb {
 protected:
  void SetUp() override {
    TempDb::SetUp();
    rent_ = category_id("Housing/Rent");
    utilities_ = category_id("Utilities");
  }
  Id add_rule(Frequency f, const char* start, std::optional<std::string> note = "Rent",
              std::optional<const char*> end = std::nullopt, const char* currency = "USD", double amount = 100.0) {
    NewRecurringTransaction r;
    r.amount = amount;
    r.category_id = rent_;
    r.currency = currency;
    r.note = std::move(note);
    r.frequency = f;
    r.start_date = d(start);
    if (end) r.end_date = d(*end);
    return db_->insert_recurring(r);
  }
  // Pins the clock to the same day that is passed as today, so code reading either one agrees. The
  // base currency is USD in each run.
  CatchUpResult run(const char* today, const RateFetcher& fetcher) {
    ScopedClock at(d(today));
    return generate_missed_transactions_detailed(*db_, d(today), "USD", fetcher);
  }
  // For rules in the base currency. The source fails when asked, and its list of calls lets a test
  // prove that no lookup was made.
  CatchUpResult run(const char* today) { return run(today, no_lookups_); }
  // Reads the rows straight from the table, and lists a date twice if it was booked twice.
  std::vector<std::string> dates_of(Id rule) const {
    std::vector<std::string> out;
    auto st = db_->prepare("SELECT date FROM transactions WHERE recurring_id = ?1 ORDER BY date, id");
    st.bind_all(rule);
    while (st.step()) out.push_back(st.get_text(0));
    return out;
  }
  std::optional<Date> last_generated(Id rule) const { return db_->get_recurring(rule).last_generated; }

  Id rent_ = 0, utilities_ = 0;
  // Built with an empty rate map and set to fail.
  FakeFetcher no_lookups_{{}, true};
};

// The start date is itself the first occurrence and the day of the run is included: 1, 8, 15, 22
// and 29 January make five.
TEST_F(CatchUpTest, WeeklyRuleMakesEveryMissedDateOnceAndASecondRunNothing) {
  auto id = add_rule(Frequency::Weekly, "2024-01-01");
  auto first = run("2024-01-29");
  EXPECT_EQ(first.count, 5u);
  ASSERT_EQ(first.generated.size(), 5u);
  for (const auto& g : first.generated) EXPECT_EQ(g, (GeneratedInfo{"Rent", "USD", 100.0}));
  EXPECT_THAT(dates_of(id), ElementsAre("2024-01-01", "2024-01-08", "2024-01-15", "2024-01-22", "2024-01-29"));
  EXPECT_EQ(last_generated(id), d("2024-01-29"));

  // The five rows differ only in their date, so it does not matter which one comes first.
  auto tx = db_->list_all_transactions().front();
  EXPECT_EQ(tx.amount, 100.0);
  EXPECT_EQ(tx.transaction_type, TransactionType::Expense);
  EXPECT_EQ(tx.category_id, rent_);
  EXPECT_EQ(tx.currency, "USD");
  EXPECT_EQ(tx.exchange_rate, 1.0);
  EXPECT_EQ(tx.note, "Rent");
  EXPECT_EQ(tx.recurring_id, id);
  EXPECT_EQ(tx.payee, std::nullopt);

  // The stored date is 29 January, so the next occurrence is 5 February and lies after this run's
  // day.
  auto second = run("2024-01-29");
  EXPECT_EQ(second.count, 0u);
  EXPECT_THAT(second.generated, IsEmpty());
  EXPECT_EQ(count_rows("transactions"), 5);
  // A later day starts one step after the stored date.
  EXPECT_EQ(run("2024-02-05").count, 1u);
  EXPECT_EQ(dates_of(id).back(), "2024-02-05");
  EXPECT_EQ(no_lookups_.asked.size(), 0u);  // same currency as the base: no lookup
}

// Each date is stepped from the one before, not from the start. The monthly rule goes 31 January,
// 29 February, 29 March, 29 April, and the yearly one stays on 28 February even in the leap year
// 2024.
TEST_F(CatchUpTest, MonthEndsAreClampedAndTheClampedDayCarriesOn) {
  auto monthly = add_rule(Frequency::Monthly, "2024-01-31");
  auto yearly = add_rule(Frequency::Yearly, "2020-02-29");
  run("2024-05-01");
  EXPECT_THAT(dates_of(monthly), ElementsAre("2024-01-31", "2024-02-29", "2024-03-29", "2024-04-29"));
  EXPECT_THAT(dates_of(yearly), ElementsAre("2020-02-29", "2021-02-28", "2022-02-28", "2023-02-28", "2024-02-28"));
  EXPECT_EQ(last_generated(yearly), d("2024-02-28"));
}

TEST_F(CatchUpTest, EndDateCutsTheSeries) {
  // The third occurrence, 15 March, lies after the end on 1 March, so two are booked. The stored
  // date stays at the last booked one, 15 February, and a later run again finds nothing to add.
  auto id = add_rule(Frequency::Monthly, "2024-01-15", "Rent", "2024-03-01");
  EXPECT_EQ(run("2024-06-01").count, 2u);
  EXPECT_THAT(dates_of(id), ElementsAre("2024-01-15", "2024-02-15"));
  EXPECT_EQ(last_generated(id), d("2024-02-15"));
  EXPECT_EQ(run("2024-09-01").count, 0u);
  // An end date on an occurrence includes it.
  auto on_end = add_rule(Frequency::Daily, "2024-09-01", "Rent", "2024-09-03");
  run("2024-09-10");
  EXPECT_THAT(dates_of(on_end), ElementsAre("2024-09-01", "2024-09-02", "2024-09-03"));
}

TEST_F(CatchUpTest, ARuleNotStartedYetMakesNothing) {
  // With nothing booked, last_generated stays empty, and the later run begins at the start date
  // itself instead of one step after it.
  auto id = add_rule(Frequency::Daily, "2024-07-01");
  EXPECT_EQ(run("2024-06-30").count, 0u);
  EXPECT_EQ(last_generated(id), std::nullopt);
  EXPECT_EQ(run("2024-07-01").count, 1u);
}

// A pause delays bookings but does not cancel them. The stored date does not move while the rule
// is inactive, so the first run after resuming continues from it and books the whole gap.
TEST_F(CatchUpTest, PausedRulesWaitAndCatchUpTheirPauseAfterResuming) {
  auto id = add_rule(Frequency::Weekly, "2024-01-01");
  run("2024-01-08");
  db_->pause_recurring_with_resume(id, d("2024-02-01"));
  EXPECT_EQ(run("2024-01-29").count, 0u);
  EXPECT_EQ(last_generated(id), d("2024-01-08"));

  // Resuming is a call of its own, made before the catch-up. It returns the number of rules it
  // reactivated.
  EXPECT_EQ(db_->auto_resume_recurring(d("2024-02-01")), 1u);
  auto after = run("2024-02-01");
  EXPECT_EQ(after.count, 3u);  // 15, 22 and 29 January fell into the pause
  EXPECT_THAT(dates_of(id), ElementsAre("2024-01-01", "2024-01-08", "2024-01-15", "2024-01-22", "2024-01-29"));

  // The same holds for a pause switched by hand: the last date is 29 January, so the run on 1
  // March books four Mondays and stops before 4 March.
  db_->toggle_recurring_active(id, false);
  EXPECT_EQ(run("2024-03-01").count, 0u);
  db_->toggle_recurring_active(id, true);
  EXPECT_EQ(run("2024-03-01").count, 4u);  // 5, 12, 19, 26 February
}

TEST_F(CatchUpTest, ForeignRulesAreConvertedAtTheFetchedRate) {
  auto eur = add_rule(Frequency::Monthly, "2024-01-10", "Flat", std::nullopt, "EUR", 500.0);
  auto eur2 = add_rule(Frequency::Monthly, "2024-01-20", "Parking", std::nullopt, "eur", 50.0);
  auto lower_usd = add_rule(Frequency::Monthly, "2024-01-05", "Gym", std::nullopt, "usd", 30.0);
  // Rates are keyed by lower-case code. The gbp entry belongs to no rule here and is used only for
  // the cache check at the end.
  FakeFetcher online({{"usd", 1.1}, {"gbp", 0.86}});
  auto result = run("2024-02-15", online);
  // Flat gives two dates, Parking one, as 20 February is still ahead, and Gym two.
  EXPECT_EQ(result.count, 5u);
  EXPECT_THAT(online.asked, ElementsAre("eur"));  // the second EUR rule is answered by the cache
  for (const auto& t : db_->list_all_transactions()) {
    // The usd rule matches the base USD despite the different case, so it gets rate 1 without a
    // lookup.
    double want = t.recurring_id == lower_usd ? 1.0 : 1.1;
    EXPECT_DOUBLE_EQ(t.exchange_rate, want) << t.currency;
  }
  // Announced in the rule's own currency and amount, rules in id order.
  EXPECT_THAT(result.generated,
              ElementsAre(GeneratedInfo{"Flat", "EUR", 500.0}, GeneratedInfo{"Flat", "EUR", 500.0},
                          GeneratedInfo{"Parking", "eur", 50.0}, GeneratedInfo{"Gym", "usd", 30.0},
                          GeneratedInfo{"Gym", "usd", 30.0}));
  EXPECT_EQ(dates_of(eur).size(), 2u);
  EXPECT_EQ(dates_of(eur2).size(), 1u);
  // The whole fetched map is stored, not only the rate that was needed.
  EXPECT_EQ(db_->get_cached_rate("eur", "gbp")->rate, 0.86);
}

// An unreachable rate source does not stop the bookings: Flat and Storage each get their two dates
// at rate 1.
TEST_F(CatchUpTest, AFailedRateLookupStoresRateOne) {
  auto a = add_rule(Frequency::Monthly, "2024-01-10", "Flat", std::nullopt, "EUR", 500.0);
  add_rule(Frequency::Monthly, "2024-01-10", "Storage", std::nullopt, "EUR", 20.0);
  add_rule(Frequency::Monthly, "2030-01-10", "Later", std::nullopt, "GBP", 20.0);  // no dates, still asked
  FakeFetcher offline({}, true);
  auto result = run("2024-02-15", offline);
  EXPECT_EQ(result.count, 4u);
  for (const auto& t : db_->list_all_transactions()) EXPECT_EQ(t.exchange_rate, 1.0);
  // One try per currency and run: a failing lookup may wait for the network's time-out.
  EXPECT_THAT(offline.asked, ElementsAre("eur", "gbp"));
  // The stored date moves on despite the failed lookup, so a later run does not come back to these
  // dates to correct their rate.
  EXPECT_EQ(last_generated(a), d("2024-02-10"));
}

TEST_F(CatchUpTest, RealLookupThatCannotConnectFallsBackToRateOne) {
  // Endpoints on a loopback port where nothing listens: the lookup fails at once.
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The address was zeroed, so port 0 lets the system choose a free port, and getsockname then
  // tells which one. Closing the socket leaves that port with no listener.
  bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  close(s);
  std::string base = "https://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
  // Both endpoints are redirected, so the test does not depend on outside network access. One
  // address ends in a slash and the other does not.
  db_->set_setting(RateEndpoints::kPrimarySetting, base + "/");
  db_->set_setting(RateEndpoints::kFallbackSetting, base);

  add_rule(Frequency::Monthly, "2024-01-10", "Flat", std::nullopt, "EUR", 500.0);
  ScopedClock at(d("2024-01-31"));
  // Called without a fetcher, so the lookup goes through the real one and the endpoints set above.
  auto result = generate_missed_transactions_detailed(*db_, d("2024-01-31"), "USD");
  EXPECT_EQ(result.count, 1u);
  EXPECT_EQ(db_->list_all_transactions().at(0).exchange_rate, 1.0);
  // The fallback rate of 1 is not written to the rate table, where it would look like a fetched
  // one.
  EXPECT_EQ(count_rows("exchange_rates"), 0);
}

TEST_F(CatchUpTest, DescriptionIsTheNoteElseTheCategoryElseRecurring) {
  auto rent = add_rule(Frequency::Monthly, "2024-01-01", "Rent");
  NewRecurringTransaction utility;
  utility.amount = 60;
  utility.category_id = utilities_;
  // An empty note and a missing one both fall back to the category name in the announcement, but
  // the booked rows keep them apart as "" and null, as checked below.
  utility.note = "";
  utility.frequency = Frequency::Monthly;
  utility.start_date = d("2024-01-02");
  auto util = db_->insert_recurring(utility);
  utility.note = std::nullopt;
  auto no_note = db_->insert_recurring(utility);
  auto result = run("2024-01-31");
  EXPECT_THAT(result.generated, ElementsAre(GeneratedInfo{"Rent", "USD", 100.0}, GeneratedInfo{"Utilities", "USD", 60.0},
                                            GeneratedInfo{"Utilities", "USD", 60.0}));
  auto st = db_->prepare("SELECT recurring_id, note FROM transactions ORDER BY recurring_id");
  std::vector<std::optional<std::string>> notes;
  while (st.step()) notes.push_back(st.get_opt_text(1));
  EXPECT_THAT(notes, ElementsAre(std::optional<std::string>("Rent"), std::optional<std::string>(""), std::nullopt));
  (void)rent, (void)util, (void)no_note;

  // A category whose row does not read gives "Recurring".
  db_->execute_raw("UPDATE categories SET name = X'00FF' WHERE id = " + std::to_string(utilities_));
  EXPECT_THAT(run("2024-02-29").generated,
              ElementsAre(GeneratedInfo{"Rent", "USD", 100.0}, GeneratedInfo{"Recurring", "USD", 60.0},
                          GeneratedInfo{"Recurring", "USD", 60.0}));
}

TEST_F(CatchUpTest, AFailedRuleIsRolledBackWholeAndDoneOnceLater) {
  auto first = add_rule(Frequency::Weekly, "2024-01-01", "First");
  auto failing = add_rule(Frequency::Weekly, "2024-01-02", "Second");
  auto third = add_rule(Frequency::Weekly, "2024-01-03", "Third");
  // The trigger date is an occurrence of the second rule alone: the first falls on 1, 8 and 15
  // January, the third on 3, 10 and 17. ABORT undoes just the failing insert, so the rows for 2
  // and 9 January disappear only if the catch-up rolls back the rule's own transaction.
  db_->execute_raw(
      "CREATE TRIGGER refuse BEFORE INSERT ON transactions WHEN NEW.date = '2024-01-16' "
      "BEGIN SELECT RAISE(ABORT, 'disk says no'); END;");
  {
    ScopedClock at(d("2024-01-20"));
    EXPECT_THROW(generate_missed_transactions_detailed(*db_, d("2024-01-20"), "USD", no_lookups_), DatabaseError);
  }
  EXPECT_EQ(dates_of(first).size(), 3u);  // finished before the failure
  EXPECT_THAT(dates_of(failing), IsEmpty());
  EXPECT_EQ(last_generated(failing), std::nullopt);
  EXPECT_THAT(dates_of(third), IsEmpty());  // not reached in that run

  db_->execute_raw("DROP TRIGGER refuse");
  auto retry = run("2024-01-20");
  // Three dates each for the second and third rules. The first adds none, since its next date, 22
  // January, is after the run's day.
  EXPECT_EQ(retry.count, 6u);
  EXPECT_THAT(dates_of(failing), ElementsAre("2024-01-02", "2024-01-09", "2024-01-16"));
  EXPECT_EQ(dates_of(first).size(), 3u);
}

TEST_F(CatchUpTest, UnreadableRulesFailTheRunWithNothingMade) {
  add_rule(Frequency::Weekly, "2024-01-01");
  // SQLite keeps non-numeric text even in a numeric column, so the update succeeds and the error
  // appears only when the rule is read.
  db_->execute_raw("UPDATE recurring_transactions SET amount = 'abc'");
  EXPECT_THROW(run("2024-01-29"), DatabaseError);
  EXPECT_EQ(count_rows("transactions"), 0);
}

TEST_F(CatchUpTest, TenYearsOfADailyRuleInOneRun) {
  auto id = add_rule(Frequency::Daily, "2015-01-01");
  auto result = run("2024-12-31");
  // Ten years of 365 days plus the leap days of 2016, 2020 and 2024, with both end days included.
  EXPECT_EQ(result.count, 3653u);
  EXPECT_EQ(result.generated.size(), 3653u);
  EXPECT_EQ(last_generated(id), d("2024-12-31"));
  EXPECT_EQ(count_rows("transactions"), 3653);
}

// Each thread opens its own connection, so run(), which works on db_, is not used. Which thread
// books how many dates is left open; only the sum is fixed.
TEST_F(CatchUpTest, TwoWritersCatchingUpAtOnceBookEachDateOnce) {
  // Two connections to one file (two processes of the app) run the catch-up at the same moment.
  std::vector<Id> rules;
  for (int i = 0; i < 30; ++i) rules.push_back(add_rule(Frequency::Daily, "2024-03-01", "Rule"));
  ScopedClock at(d("2024-04-30"));
  std::atomic<int> ready{0};
  std::size_t made[2] = {0, 0};
  // Each thread writes only its own slot of made and errors, and the slots are read after both
  // joins, so no lock is needed.
  std::string errors[2];
  auto writer = [&](int k) {
    try {
      auto db = Database::open(db_path());
      FakeFetcher no_lookups({}, true);
      // Both threads wait here until the other has opened its connection, so the two catch-ups
      // overlap as much as possible.
      ++ready;
      while (ready.load() < 2) std::this_thread::yield();
      made[k] = generate_missed_transactions_detailed(*db, d("2024-04-30"), "USD", no_lookups).count;
    } catch (const std::exception& e) {
      // An exception that left the thread function would end the whole process, so its text is
      // kept and checked after the joins.
      errors[k] = e.what();
    }
  };
  std::thread first(writer, 0), second(writer, 1);
  first.join();
  second.join();
  EXPECT_EQ(errors[0], "");
  EXPECT_EQ(errors[1], "");

  const std::int64_t days = 61;  // March 1 to April 30
  EXPECT_EQ(count_rows("transactions"), days * 30);
  EXPECT_EQ(made[0] + made[1], static_cast<std::size_t>(days * 30));
  // The total alone could hide one date booked twice and another missed, so this counts pairs of
  // rule and date that occur more than once.
  auto twice = db_->prepare(
      "SELECT COUNT(*) FROM (SELECT 1 FROM transactions GROUP BY recurring_id, date HAVING COUNT(*) > 1)");
  ASSERT_TRUE(twice.step());
  EXPECT_EQ(twice.get_int64(0), 0) << "dates booked twice";
  for (Id rule : rules) EXPECT_EQ(last_generated(rule), d("2024-04-30"));
}

TEST_F(CatchUpTest, ARuleDeletedOrPausedBeforeItsTurnIsSkipped) {
  // What the list said is checked again when the rule's turn comes.
  auto kept = add_rule(Frequency::Weekly, "2024-01-01", "Kept");
  auto gone = add_rule(Frequency::Weekly, "2024-01-01", "Gone");
  auto paused = add_rule(Frequency::Weekly, "2024-01-01", "Paused");
  // The trigger fires when the first rule's last date is stored, which is after the list of rules
  // was read and before the other two have their turn. The ids are formatted into the text because
  // SQLite allows no bound parameters inside a trigger.
  db_->execute_raw(fmt::format(
      "CREATE TRIGGER meddle AFTER UPDATE OF last_generated ON recurring_transactions WHEN NEW.id = {} BEGIN "
      "DELETE FROM recurring_transactions WHERE id = {}; "
      "UPDATE recurring_transactions SET active = 0 WHERE id = {}; END;",
      kept, gone, paused));
  auto result = run("2024-01-15");
  // All three bookings belong to the first rule: 1, 8 and 15 January. The deleted rule causes no
  // error; the run passes over it.
  EXPECT_EQ(result.count, 3u);
  EXPECT_EQ(dates_of(kept).size(), 3u);
  EXPECT_THAT(dates_of(gone), IsEmpty());
  EXPECT_THAT(dates_of(paused), IsEmpty());
}

}  // namespace
}  // namespace pursly
