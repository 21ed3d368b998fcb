// The result cache of the month-scoped aggregates: kept while nothing is written, dropped by a
// write through the same connection or another one, and always the figures of a fresh read.
#include "store/query_cache.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/temp_db.hpp"
#include "util/clock.hpp"

namespace pursly {
namespace {

// Walks one cache through its whole life. The counter inside the computations tells a stored
// answer from a computed one, and each computation offers a different number, so a wrongly kept or
// wrongly dropped result shows in the value as well.
TEST(QueryCache, KeepsAResultPerKeyUntilTheStampMoves) {
  QueryCache cache;
  int computed = 0;
  // Builds a computation that returns v and counts its run. The counter is captured by reference
  // and v by value, because v is gone by the time the inner lambda runs.
  auto value = [&](int v) {
    return [&computed, v] {
      ++computed;
      return v;
    };
  };
  // The three stamps differ in one part at a time: first to own_write moves only the first number,
  // own_write to other_write only the second. A cache that compared just one of the two would fail
  // one of the steps below.
  const QueryCache::Stamp first{1, 1}, own_write{2, 1}, other_write{2, 2};
  EXPECT_EQ(cache.get<int>(first, "a", value(10)), 10);
  EXPECT_EQ(cache.get<int>(first, "a", value(99)), 10);  // kept
  EXPECT_EQ(cache.get<int>(first, "b", value(20)), 20);  // another key
  EXPECT_EQ(computed, 2);
  EXPECT_EQ(cache.hits(), 1u);
  // Both "a" and "b" were kept under the old stamp. Asking for "a" alone must also drop "b", which
  // is why the size below is 1 and not 2.
  EXPECT_EQ(cache.get<int>(own_write, "a", value(11)), 11);
  EXPECT_EQ(cache.size(), 1u) << "a new stamp drops every result";
  EXPECT_EQ(cache.get<int>(other_write, "a", value(12)), 12);
  EXPECT_EQ(computed, 4);

  // A failed computation keeps nothing.
  EXPECT_THROW(cache.get<int>(other_write, "c", []() -> int { throw std::runtime_error("read failed"); }),
               std::runtime_error);
  // The throwing call must leave no entry under "c", so this call computes again and gets 30.
  EXPECT_EQ(cache.get<int>(other_write, "c", value(30)), 30);

  // The stamp stays the same here, so only clear() can explain that "a" gives 13 instead of the 12
  // kept above.
  cache.clear();
  EXPECT_EQ(cache.get<int>(other_write, "a", value(13)), 13);
}

// The limit is kept by emptying the whole cache, not by evicting single entries: a new key
// arriving at kMaxEntries drops everything and is then stored itself, leaving a size of 1.
TEST(QueryCache, DropsEverythingPastItsLimitAndStaysUsable) {
  QueryCache cache;
  const QueryCache::Stamp stamp{1, 1};
  // The keys are distinct numbers under one stamp, so the loop fills the cache exactly to its
  // limit without dropping anything.
  for (std::size_t i = 0; i < QueryCache::kMaxEntries; ++i)
    cache.get<int>(stamp, std::to_string(i), [] { return 1; });
  EXPECT_EQ(cache.size(), QueryCache::kMaxEntries);
  cache.get<int>(stamp, "one more", [] { return 2; });
  EXPECT_EQ(cache.size(), 1u);
  // The entry that caused the drop was itself kept: the answer is the stored 2, not the newly
  // offered 3.
  EXPECT_EQ(cache.get<int>(stamp, "one more", [] { return 3; }), 2);
}

// One cached aggregate: reads it, keeps a reading, compares readings.
struct Aggregate {
  std::string name;
  // Must run before same_as_kept. With no reading kept, the comparison is false whatever the
  // database holds.
  std::function<void(const Database&)> keep;
  std::function<bool(const Database&)> same_as_kept;
  std::function<bool(const Database&, const Database&)> same;
};

// Hides the result type of one read behind three functions, so aggregates with different return
// types fit in one vector. Result needs operator== for the comparisons.
template <class F>
Aggregate aggregate(std::string name, F read) {
  using Result = decltype(read(std::declval<const Database&>()));
  // The reading sits behind a shared pointer because keep and same_as_kept are separate closures,
  // and copies of an Aggregate must still see the same reading. The optional starts empty, so
  // Result needs no default constructor.
  auto kept = std::make_shared<std::optional<Result>>();
  return {std::move(name), [=](const Database& db) { *kept = read(db); },
          [=](const Database& db) { return *kept == read(db); },
          [=](const Database& a, const Database& b) { return read(a) == read(b); }};
}

class CachedAggregates : public test::TempDb {
 protected:
  // Lays out one expense a month from December 2025 to March 2026 and one income in March. The
  // February one is foreign: 35 at rate 1.1 counts as 38.5. The base SetUp runs first because the
  // calls after it use its database.
  void SetUp() override {
    TempDb::SetUp();
    food = category_id("Food and Dining");
    salary = category_id("Salary", TransactionType::Income);
    for (const char* month : {"2026-01", "2026-02", "2026-03"}) db_->set_budget(food, month, 100.0, true);
    add_transaction(30, TransactionType::Expense, food, "2025-12-05");
    add_transaction(40, TransactionType::Expense, food, "2026-01-11");
    add_transaction(35, TransactionType::Expense, food, "2026-02-14", "EUR", 1.1);
    add_transaction(20, TransactionType::Expense, food, "2026-03-02");
    add_transaction(2000, TransactionType::Income, salary, "2026-03-01");
  }

  // Every cached aggregate, for March 2026 (today is the 10th) and the months around it.
  std::vector<Aggregate> aggregates() const {
    // The id is copied to a local so the lambdas hold the value itself and not this. The list must
    // be built after SetUp, since food is 0 until then.
    const Id f = food;
    return {
        aggregate("get_monthly_total",
                  [](const Database& d) { return d.get_monthly_total(2026, 3, TransactionType::Expense); }),
        aggregate("get_monthly_total_for_category",
                  [f](const Database& d) { return d.get_monthly_total_for_category(2026, 3, f); }),
        aggregate("get_monthly_totals_by_category",
                  [](const Database& d) {
                    return d.get_monthly_totals_by_category(2026, 3, TransactionType::Expense);
                  }),
        aggregate("get_month_totals", [](const Database& d) { return d.get_month_totals(2026, 3, 12); }),
        aggregate("get_category_month_totals",
                  [](const Database& d) { return d.get_category_month_totals(2026, 3, 4); }),
        aggregate("get_category_total",
                  [f](const Database& d) { return d.get_category_total(f, "2026-03"); }),
        aggregate("get_daily_totals", [](const Database& d) { return d.get_daily_totals(2026, 3); }),
        aggregate("get_yearly_comparison",
                  [](const Database& d) {
                    return d.get_yearly_comparison(3, {2025, 2026});
                  }),
        aggregate("get_yearly_month_summaries",
                  [](const Database& d) { return d.get_yearly_month_summaries(2026); }),
        aggregate("get_monthly_recap", [](const Database& d) { return d.get_monthly_recap(2026, 3); }),
        aggregate("forecast_cash_flow", [](const Database& d) { return d.forecast_cash_flow(3); }),
        aggregate("detect_anomalies", [](const Database& d) { return d.detect_anomalies(2026, 3); }),
        aggregate("get_no_spend_streak",
                  [](const Database& d) { return d.get_no_spend_streak(clock().today()); }),
        aggregate("get_budget_progress",
                  [f](const Database& d) { return d.get_budget_progress(f, "2026-03"); }),
        aggregate("get_all_budget_progress",
                  [](const Database& d) { return d.get_all_budget_progress(2026, 3); }),
        aggregate("get_budget_with_rollover",
                  [f](const Database& d) { return d.get_budget_with_rollover(f, "2026-03"); }),
        aggregate("get_safe_to_spend", [](const Database& d) { return d.get_safe_to_spend("2026-03"); }),
    };
  }

  // A large expense today and a small one last month (for the carry into March): every
  // aggregate above moves.
  static void spend_today(const Database& db, Id category) {
    NewTransaction t;
    t.amount = 90;
    t.category_id = category;
    t.date = clock().today();
    db.insert_transaction(t);
    t.amount = 5;
    t.date = make_date(2026, 2, 20);
    db.insert_transaction(t);
  }

  // Each aggregate read twice gives the second answer from the cache, equal to a fresh read.
  void expect_kept_and_fresh(const Database& fresh) {
    for (auto& a : aggregates()) {
      SCOPED_TRACE(a.name);
      // The count is taken afresh for each aggregate, so hits made by earlier ones in the list do
      // not count for this one.
      const auto hits = db_->query_cache_hits();
      a.keep(*db_);
      EXPECT_TRUE(a.same_as_kept(*db_));
      EXPECT_GT(db_->query_cache_hits(), hits) << "the second read is answered from the cache";
      EXPECT_TRUE(a.same(*db_, fresh)) << "the kept result equals a fresh read";
    }
  }

  // As a member, the clock is set before SetUp runs and stays set until the fixture is destroyed,
  // so today is 10 March 2026 throughout each test.
  ScopedClock clock_{make_date(2026, 3, 10)};
  Id food = 0, salary = 0;
};

TEST_F(CachedAggregates, AWriteThroughTheSameConnectionDropsTheKeptResults) {
  // Opens a second connection to the same file with an emptied cache, so its answers come from the
  // stored rows.
  auto fresh = [&] {
    auto other = Database::open(db_path());
    other->clear_query_cache();
    return other;
  };
  expect_kept_and_fresh(*fresh());
  // The same vector is used before and after the write, because the readings live in its elements.
  // A second call to aggregates() would start with empty ones.
  auto all = aggregates();
  for (auto& a : all) a.keep(*db_);
  spend_today(*db_, food);
  const auto other = fresh();
  for (auto& a : all) {
    SCOPED_TRACE(a.name);
    EXPECT_FALSE(a.same_as_kept(*db_)) << "still the result from before the write";
    EXPECT_TRUE(a.same(*db_, *other));
  }
  // After the drop the cache must fill again: the new figures are kept and hit just as the old
  // ones were.
  expect_kept_and_fresh(*fresh());
}

// Here db_ writes nothing itself, so its cache has to notice a change committed through another
// connection.
TEST_F(CachedAggregates, AWriteFromAnotherConnectionDropsTheKeptResults) {
  auto all = aggregates();
  for (auto& a : all) a.keep(*db_);
  {
    // As the import worker writes: its own connection, committed.
    auto worker = Database::open(db_path());
    // Declared after worker, so it is destroyed before the connection it belongs to. The commit
    // makes the rows visible to db_.
    SqlTransaction tx(*worker);
    spend_today(*worker, food);
    tx.commit();
  }
  const auto other = Database::open(db_path());
  for (auto& a : all) {
    SCOPED_TRACE(a.name);
    EXPECT_FALSE(a.same_as_kept(*db_)) << "still the result from before the other connection's write";
    EXPECT_TRUE(a.same(*db_, *other));
  }
}

// The first read, 20, is made outside the transaction. Inside it the total must be 110 on both
// reads, and after the rollback 20 again; a kept 110 would outlive the rows it was summed from.
TEST_F(CachedAggregates, ResultsReadInsideATransactionAreNotKeptPastItsRollback) {
  const double before = db_->get_monthly_total(2026, 3, TransactionType::Expense);
  {
    SqlTransaction tx(*db_);
    spend_today(*db_, food);
    EXPECT_DOUBLE_EQ(db_->get_monthly_total(2026, 3, TransactionType::Expense), before + 90);
    EXPECT_DOUBLE_EQ(db_->get_monthly_total(2026, 3, TransactionType::Expense), before + 90);
    // The counter covers the connection's whole life, so zero also shows that neither SetUp nor
    // the first read was a hit.
    EXPECT_EQ(db_->query_cache_hits(), 0u) << "nothing is kept or reused inside a transaction";
  }  // rolled back
  // Leaving the block without commit() undid both inserts.
  EXPECT_DOUBLE_EQ(db_->get_monthly_total(2026, 3, TransactionType::Expense), before);
}

// Year, month, type and number of months must all be told apart by the cache, as these calls share
// one stamp and differ only in their arguments.
TEST_F(CachedAggregates, OtherMonthsAndKindsAreKeptApart) {
  const double march = db_->get_monthly_total(2026, 3, TransactionType::Expense);
  const double february = db_->get_monthly_total(2026, 2, TransactionType::Expense);
  const double income = db_->get_monthly_total(2026, 3, TransactionType::Income);
  EXPECT_DOUBLE_EQ(march, 20);
  EXPECT_DOUBLE_EQ(february, 35 * 1.1);
  EXPECT_DOUBLE_EQ(income, 2000);
  // February is asked again after other months and types were read, so a result overwritten by one
  // of them would show.
  EXPECT_DOUBLE_EQ(db_->get_monthly_total(2026, 2, TransactionType::Expense), february);
  EXPECT_EQ(db_->get_month_totals(2026, 3, 2).size(), 2u);
  EXPECT_EQ(db_->get_month_totals(2026, 3, 3).size(), 3u);
}

TEST_F(CachedAggregates, AClosedStoreKeepsNothing) {
  // This read leaves a result that could be returned. After close() the same call must throw
  // rather than answer from it.
  db_->get_monthly_total(2026, 3, TransactionType::Expense);
  db_->close();
  EXPECT_THROW(db_->get_monthly_total(2026, 3, TransactionType::Expense), DatabaseError);
}

}  // namespace
}  // namespace pursly
