// The log page's exchange-rate lookup with a stand-in for the network: the cache answers first,
// requests run on a worker, late answers for an earlier choice are dropped, failures are shown.
#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "pages/log/rate_lookup.hpp"
#include "support/temp_db.hpp"
#include "util/clock.hpp"

namespace pursly {
namespace {

using Status = log_save::RateState::Status;

// Answers from a table; a currency listed in `held` waits until release() is called.
class FakeFetcher : public RateFetcher {
 public:
  RateMap fetch(std::string_view base) const override {
    // The count rises before the lock is taken, so a request that is still being held already
    // shows in calls. A value of 1 says that a fetch has begun, not that its answer has been
    // delivered.
    ++calls;
    std::unique_lock lock(mutex_);
    // Waiting gives the mutex up, so release() can take it meanwhile. The flag is tested before
    // the first sleep, so a release() that comes before the worker gets here is not missed, and
    // bases other than the held one pass straight through.
    if (held_ == base) released_.wait(lock, [this] { return open_; });
    if (fail) throw ExchangeError(ExchangeError::Kind::Request, "offline");
    auto it = answers.find(std::string(base));
    if (it == answers.end()) throw ExchangeError(ExchangeError::Kind::InvalidResponse, "missing currency object");
    return it->second;
  }
  // Call this before the choose() whose request is to be held. One base is held at a time: a
  // second call replaces the first.
  void hold(std::string base) {
    std::lock_guard lock(mutex_);
    held_ = std::move(base);
    open_ = false;
  }
  void release() {
    {
      // The flag changes under the mutex that fetch() waits with. Otherwise a worker could test
      // the old value, miss the notification and then sleep on.
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    released_.notify_all();
  }

  std::map<std::string, RateMap> answers;
  bool fail = false;
  // Atomic because the worker counts while the test thread reads, and mutable because fetch() is
  // const.
  mutable std::atomic<int> calls{0};

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable released_;
  std::string held_;
  bool open_ = true;
};

// Runs the default main context on the test's own thread until done() holds, and returns false
// once the time is up. The condition is tested first, so one that already holds returns true
// without dispatching anything.
bool pump_until(const std::function<bool()>& done, int timeout_ms = 3000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    // FALSE means that an iteration does not block: the inner loop handles whatever is ready and
    // stops. The sleep of a millisecond after it keeps the wait from spinning.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_usleep(1000);
  }
  return true;
}

// The condition never holds, so the loop runs for the full time. Tests use it to give an unwanted
// answer the chance to arrive before they check that nothing changed.
void pump_for(int ms) {
  pump_until([] { return false; }, ms);
}

class RateLookupTest : public test::TempDb {
 protected:
  void SetUp() override {
    TempDb::SetUp();
    fetcher_ = std::make_shared<FakeFetcher>();
    fetcher_->answers["eur"] = {{"usd", 1.1}, {"gbp", 0.85}};
    fetcher_->answers["gbp"] = {{"usd", 1.3}};
    // The lookup gets a function that hands out the shared fetcher, so a test can change the
    // answers after construction. The callback records each reported state in order, which lets
    // tests check the steps as well as the final state.
    lookup_ = std::make_unique<RateLookup>(
        db_, "USD", [f = fetcher_] { return f; }, [this](const log_save::RateState& s) { states_.push_back(s); });
  }
  void TearDown() override {
    // The order matters: a fetch still on hold is let go first, then the lookup is destroyed while
    // states_, which its callback writes to, is alive. Pumping then lets leftover events run
    // before the database goes away.
    fetcher_->release();
    lookup_.reset();
    pump_for(20);
    TempDb::TearDown();
  }

  // Declared before scoped_, because members are initialised in order of declaration and scoped_
  // takes this pointer. Tests move the time through clock_->set().
  std::shared_ptr<FixedClock> clock_ = std::make_shared<FixedClock>(LocalDateTime{make_date(2026, 5, 17), 12, 0, 0});
  ScopedClock scoped_{clock_};
  std::shared_ptr<FakeFetcher> fetcher_;
  std::unique_ptr<RateLookup> lookup_;
  std::vector<log_save::RateState> states_;
};

TEST_F(RateLookupTest, BaseCurrencyAndAFreshCacheAnswerAtOnceWithoutARequest) {
  // Lower case on purpose: "usd" has to match the base currency "USD" given in SetUp.
  lookup_->choose("usd");
  EXPECT_EQ(lookup_->state().status, Status::Base);
  EXPECT_DOUBLE_EQ(lookup_->state().rate, 1.0);

  db_->cache_rates("eur", {{"usd", 1.0850}});
  clock_->set({make_date(2026, 5, 17), 12, 59, 0});  // an hour later: still fresh
  lookup_->choose("EUR");
  EXPECT_EQ(lookup_->state().status, Status::Ready);
  EXPECT_DOUBLE_EQ(lookup_->state().rate, 1.0850);
  EXPECT_EQ(lookup_->state().code, "EUR");
  // Checked on both sides: the lookup counts no request and the fetcher has seen no call.
  EXPECT_EQ(lookup_->requests(), 0u);
  EXPECT_EQ(fetcher_->calls, 0);
}

TEST_F(RateLookupTest, AStaleCacheIsFetchedOffTheUiThreadAndStored) {
  // The stored 1.0 differs from the fetcher's 1.1, so the rate checked below shows which of the
  // two was used.
  db_->cache_rates("eur", {{"usd", 1.0}});
  clock_->set({make_date(2026, 5, 18), 12, 0, 0});  // a day later: too old
  lookup_->choose("EUR");
  // The outcome is reported through the main context, which has not run since choose(), so the
  // state is still pending here.
  EXPECT_EQ(lookup_->state().status, Status::Pending);
  ASSERT_TRUE(pump_until([&] { return lookup_->state().status != Status::Pending; }));
  EXPECT_EQ(lookup_->state().status, Status::Ready);
  EXPECT_DOUBLE_EQ(lookup_->state().rate, 1.1);
  EXPECT_EQ(fetcher_->calls, 1);
  // Every rate of that fetch is cached (on the UI thread), so the next choice needs no request.
  EXPECT_DOUBLE_EQ(db_->get_cached_rate("eur", "gbp")->rate, 0.85);
  lookup_->choose("EUR");
  EXPECT_EQ(lookup_->state().status, Status::Ready);
  EXPECT_EQ(fetcher_->calls, 1);
}

TEST_F(RateLookupTest, AnAnswerForACurrencyNoLongerChosenIsDropped) {
  db_->cache_rates("gbp", {{"usd", 1.27}});
  fetcher_->hold("eur");
  lookup_->choose("EUR");
  ASSERT_EQ(lookup_->state().status, Status::Pending);
  lookup_->choose("GBP");  // fresh in the cache
  ASSERT_EQ(lookup_->state().status, Status::Ready);
  fetcher_->release();
  // This can hold before the answer is out, since the count rises ahead of the hold. The pumping
  // after it is what gives the late EUR answer time to arrive and be dropped.
  ASSERT_TRUE(pump_until([&] { return fetcher_->calls == 1; }));
  pump_for(100);
  EXPECT_EQ(lookup_->state().code, "GBP");
  EXPECT_DOUBLE_EQ(lookup_->state().rate, 1.27);
  EXPECT_EQ(states_.back().code, "GBP");
  // A dropped answer is not cached either, which is why choosing EUR again below starts another
  // request.
  EXPECT_FALSE(db_->get_cached_rate("eur", "usd").has_value());

  // The same when the base currency is chosen again while a request is out.
  fetcher_->hold("eur");
  lookup_->choose("EUR");
  lookup_->choose("USD");
  fetcher_->release();
  pump_for(100);
  EXPECT_EQ(lookup_->state().status, Status::Base);
}

TEST_F(RateLookupTest, FailuresAreShownAsFailed) {
  fetcher_->fail = true;
  lookup_->choose("EUR");
  ASSERT_TRUE(pump_until([&] { return lookup_->state().status != Status::Pending; }));
  EXPECT_EQ(lookup_->state().status, Status::Failed);
  EXPECT_EQ(lookup_->state().code, "EUR");

  // An answer without the base currency in it fails too.
  fetcher_->fail = false;
  // The table has a rate from JPY to EUR but none to USD, so the fetch itself succeeds and the
  // lookup still has no rate to use.
  fetcher_->answers["jpy"] = {{"eur", 0.006}};
  lookup_->choose("JPY");
  ASSERT_TRUE(pump_until([&] { return lookup_->state().status != Status::Pending; }));
  EXPECT_EQ(lookup_->state().status, Status::Failed);

  // The page learns of every step: pending, then the outcome.
  ASSERT_GE(states_.size(), 4u);
  EXPECT_EQ(states_[0].status, Status::Pending);
  EXPECT_EQ(states_[1].status, Status::Failed);
}

TEST_F(RateLookupTest, WithoutAFreshRateTheNewestStoredOneIsUsedWithItsDay) {
  db_->cache_rates("eur", {{"usd", 1.05}});  // fetched on May 17
  clock_->set({make_date(2026, 5, 24), 12, 0, 0});
  struct Case {
    const char* what;
    bool offline;
    const char* code;
    Status status;
    double rate;
    std::optional<Date> as_of;
  };
  // The order of the rows matters. An online fetch stores its rates, so if the last row ran first,
  // the offline EUR row would find 1.1 instead of the week-old 1.05.
  const Case cases[] = {
      {"offline, stored a week ago", true, "EUR", Status::Ready, 1.05, make_date(2026, 5, 17)},
      {"offline, never stored", true, "GBP", Status::Failed, 1.0, std::nullopt},
      {"online: the fresh rate, no day", false, "EUR", Status::Ready, 1.1, std::nullopt},
  };
  for (const auto& c : cases) {
    fetcher_->fail = c.offline;
    lookup_->choose(c.code);
    ASSERT_TRUE(pump_until([&] { return lookup_->state().status != Status::Pending; })) << c.what;
    EXPECT_EQ(lookup_->state().status, c.status) << c.what;
    EXPECT_EQ(lookup_->state().code, c.code) << c.what;
    EXPECT_DOUBLE_EQ(lookup_->state().rate, c.rate) << c.what;
    EXPECT_EQ(lookup_->state().as_of, c.as_of) << c.what;
  }
}

TEST_F(RateLookupTest, APageGoneBeforeTheAnswerIsNotTouched) {
  fetcher_->hold("eur");
  lookup_->choose("EUR");
  // The lookup is destroyed while its request is held, so the answer comes when there is no one
  // left to take it. TearDown repeats both release() and reset(), which do no harm a second time.
  lookup_.reset();
  fetcher_->release();
  pump_for(100);
  EXPECT_EQ(states_.size(), 1u);  // only the pending state, from before
}

}  // namespace
}  // namespace pursly
