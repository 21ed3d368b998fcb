#pragma once
// Exchange rates: a 24-hour cache in the database in front of two public JSON endpoints.
//
// A lookup has three steps so that the database stays on the UI thread:
//   1. ExchangeRateService::cached_rate (UI thread): equal codes or a fresh cache row answer at once;
//   2. RateFetcher::fetch (any thread): the network, no database;
//   3. ExchangeRateService::store_fetched (UI thread): caches the rates and picks the target.
// ExchangeRateService::get_rate runs the three in a row, blocking the calling thread.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace pursly {

class Database;

// Code to rate: one unit of the base currency is worth `rate` units of the code's currency.
using RateMap = std::map<std::string, double>;

class ExchangeError : public std::runtime_error {
 public:
  enum class Kind {
    Store,            // the cache read or write failed
    Request,          // the request failed or its body is not JSON
    InvalidResponse,  // the JSON lacks the expected object
    RateNotFound,     // the fetched rates have no entry for the target
    InvalidCode,      // a code that is not three ASCII letters; nothing was asked
  };
  ExchangeError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

struct CurrencyInfo {
  std::string_view code;
  std::string_view name;
};

// Where rates are fetched from. Read from the settings on the UI thread, then copied to a worker.
struct RateEndpoints {
  // Followed by "currency-api@latest/v1/currencies/{base}.json".
  std::string primary_prefix;
  // Followed by "/v1/latest?base={BASE}".
  std::string fallback_host;
  // A PEM bundle trusted instead of the system store; empty for the system store.
  std::string ca_file;

  static constexpr std::string_view kPrimarySetting = "exchange_rate_primary_prefix";
  static constexpr std::string_view kFallbackSetting = "exchange_rate_fallback_host";
  static constexpr std::string_view kCaFileSetting = "exchange_rate_ca_file";
  static constexpr std::string_view kDefaultPrimary = "https://cdn.jsdelivr.net/npm/@fawazahmed0/";
  static constexpr std::string_view kDefaultFallback = "https://api.frankfurter.dev";

  static RateEndpoints defaults();
  // Absent or unreadable keys give the defaults.
  static RateEndpoints from_settings(const Database& db);
};

struct HttpTimeouts {
  std::chrono::milliseconds connect{10'000};
  std::chrono::milliseconds total{20'000};
};

// The network side of a lookup. Never touches the database, so it may run on a worker thread;
// pages and tests put a fake in its place.
class RateFetcher {
 public:
  virtual ~RateFetcher() = default;
  // Every rate of one base currency (a lower-case code), or ExchangeError (Request, InvalidResponse).
  virtual RateMap fetch(std::string_view base) const = 0;
};

// HTTPS GETs through libcurl (system certificate store, https only, redirects followed).
class HttpRateFetcher : public RateFetcher {
 public:
  explicit HttpRateFetcher(RateEndpoints endpoints, HttpTimeouts timeouts = {});
  // The primary endpoint; when it fails for any reason, the fallback, whose error is the result.
  RateMap fetch(std::string_view base) const override;
  RateMap fetch_from_primary(std::string_view base) const;
  RateMap fetch_from_fallback(std::string_view base) const;

  static constexpr std::size_t kMaxBodyBytes = 4 * 1024 * 1024;

 private:
  struct Response {
    long status = 0;
    std::string body;
  };
  Response get(const std::string& url) const;

  RateEndpoints endpoints_;
  HttpTimeouts timeouts_;
};

// The answers of the two endpoints; `status` only feeds error messages. Only finite rates above 0
// are taken; other members are skipped.
// Primary: {"<base>": {"eur": 0.92, ...}}, member names kept as they are.
RateMap parse_primary_rates(std::string_view body, std::string_view base, long status);
// Fallback: {"rates": {"EUR": 0.92, ...}}, member names lower-cased.
RateMap parse_fallback_rates(std::string_view body, long status);

class ExchangeRateService {
 public:
  static constexpr std::int64_t kMaxAgeSeconds = 86'399;

  explicit ExchangeRateService(const Database& db) : db_(db) {}

  // The 30 currencies every chooser offers, in their fixed order.
  static std::span<const CurrencyInfo> supported_currencies();

  // 1.0 for equal codes (any case), the cached rate when it is at most 86,399 s old, else nothing.
  // ExchangeError Store or InvalidCode.
  std::optional<double> cached_rate(std::string_view from, std::string_view to) const;
  // Caches all fetched rates of `from`, then gives the one of `to`; ExchangeError Store or RateNotFound.
  double store_fetched(std::string_view from, std::string_view to, const RateMap& rates) const;
  // The whole lookup on the calling thread.
  double get_rate(std::string_view from, std::string_view to, const RateFetcher& fetcher) const;
  // The whole lookup with the endpoints of the settings.
  double get_rate(std::string_view from, std::string_view to) const;
  // A fetcher for the endpoints of the settings, to hand to a worker thread.
  std::shared_ptr<const RateFetcher> make_fetcher() const;

 private:
  const Database& db_;
};

}  // namespace pursly
