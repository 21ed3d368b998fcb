#pragma once
// The exchange rate of the currency chosen on the log page. The cache is read and written on the
// UI thread; only the network request runs on a worker. Each choice supersedes the earlier ones:
// a result that comes back for a currency no longer chosen is dropped.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "pages/log/log_save.hpp"
#include "services/exchange.hpp"
#include "store/database.hpp"

namespace pursly {

class RateLookup {
 public:
  using FetcherFactory = std::function<std::shared_ptr<const RateFetcher>()>;
  // Receives every new state: at once for the base currency, a fresh cached rate or the start of
  // a request; later, on the UI thread, for the outcome of that request.
  using OnState = std::function<void(const log_save::RateState&)>;

  // `make_fetcher` is asked for a fetcher each time a request goes out (so settings changes apply).
  RateLookup(std::shared_ptr<Database> db, std::string base_currency, FetcherFactory make_fetcher, OnState on_state);
  RateLookup(const RateLookup&) = delete;
  RateLookup& operator=(const RateLookup&) = delete;

  // The currency was chosen. Rate = base units per unit of `code`.
  void choose(const std::string& code);
  const log_save::RateState& state() const { return state_; }
  // Requests sent so far (tests).
  std::uint64_t requests() const { return requests_; }

 private:
  void finish(std::uint64_t generation, const std::string& code, const RateMap* rates);
  // No fresh rate: the newest stored one for the pair, whatever its age, else Failed.
  void fall_back(const std::string& code);
  void set_state(log_save::RateState state);

  std::shared_ptr<Database> db_;
  std::string base_;
  FetcherFactory make_fetcher_;
  OnState on_state_;
  log_save::RateState state_;
  std::uint64_t generation_ = 0;
  std::uint64_t requests_ = 0;
  // Outlived by nothing that reaches back: workers hold a weak handle and check it on return.
  std::shared_ptr<RateLookup*> self_ = std::make_shared<RateLookup*>(this);
};

}  // namespace pursly
