/*
 * Finds the rate from a chosen currency to the base one and reports each step through a single
 * callback. A choice is settled at once when it is the base currency or has a cached rate;
 * otherwise a Pending state goes out and a worker fetches the rates. The worker's answer comes
 * back to finish(), which stores it. Failures on the way lead to fall_back(), which looks for an
 * older stored rate. The generation counter ties an answer to the choice that asked for it.
 */
#include "pages/log/rate_lookup.hpp"

#include <cmath>
#include <optional>
#include <variant>

#include "pages/log/background.hpp"
#include "pages/log/log_logic.hpp"
#include "util/clock.hpp"
#include "util/text.hpp"

namespace pursly {

using Status = log_save::RateState::Status;

RateLookup::RateLookup(std::shared_ptr<Database> db, std::string base_currency, FetcherFactory make_fetcher,
                       OnState on_state)
    : db_(std::move(db)),
      base_(std::move(base_currency)),
      make_fetcher_(std::move(make_fetcher)),
      on_state_(std::move(on_state)) {
  state_.code = base_;
}

void RateLookup::set_state(log_save::RateState state) {
  state_ = std::move(state);
  if (on_state_) on_state_(state_);
}

void RateLookup::choose(const std::string& code) {
  const std::uint64_t generation = ++generation_;  // any request still out is now stale
  if (log_logic::same_code(code, base_)) {
    set_state({Status::Base, code, 1.0, std::nullopt});
    return;
  }
  const ExchangeRateService service(*db_);
  try {
    if (auto cached = service.cached_rate(code, base_)) {
      set_state({Status::Ready, code, *cached, std::nullopt});
      return;
    }
  } catch (const std::exception&) {
    fall_back(code);
    return;
  }

  std::shared_ptr<const RateFetcher> fetcher;
  try {
    fetcher = make_fetcher_ ? make_fetcher_() : service.make_fetcher();
  } catch (const std::exception&) {
  }
  if (!fetcher) {
    fall_back(code);
    return;
  }
  ++requests_;
  set_state({Status::Pending, code, 1.0, std::nullopt});

  using Outcome = std::optional<RateMap>;
  const std::string source = to_lower(code);
  run_in_background<Outcome>(
      [fetcher, source]() -> Outcome {
        // No exception may leave the worker; an empty outcome takes its place, so finish() still
        // runs and the state does not stay Pending.
        try {
          return fetcher->fetch(source);
        } catch (...) {
          return std::nullopt;
        }
      },
      [weak = std::weak_ptr<RateLookup*>(self_), generation, code](Outcome outcome) {
        auto self = weak.lock();
        if (!self) return;
        (*self)->finish(generation, code, outcome ? &*outcome : nullptr);
      });
}

void RateLookup::finish(std::uint64_t generation, const std::string& code, const RateMap* rates) {
  if (generation != generation_) return;  // another currency was chosen meanwhile
  if (!rates) {
    fall_back(code);
    return;
  }
  try {
    const double rate = ExchangeRateService(*db_).store_fetched(code, base_, *rates);
    set_state({Status::Ready, code, rate, std::nullopt});
  } catch (const std::exception&) {
    fall_back(code);
  }
}

void RateLookup::fall_back(const std::string& code) {
  std::optional<ExchangeRate> stored;
  try {
    stored = db_->get_cached_rate(to_lower(code), to_lower(base_));
  } catch (const std::exception&) {
  }
  const auto fetched = stored ? parse_rfc3339(stored->fetched_at) : std::nullopt;
  // A stored row counts only with a readable fetch time and a finite rate above zero; a rate of
  // 0.0 gives Failed with 1.0 in its place.
  if (!fetched || !std::isfinite(stored->rate) || !(stored->rate > 0.0)) {
    set_state({Status::Failed, code, 1.0, std::nullopt});
    return;
  }
  // Only this Ready state carries a date, which sets a fallback rate apart from a fresh one.
  set_state({Status::Ready, code, stored->rate, to_local(*fetched).date});
}

}  // namespace pursly
