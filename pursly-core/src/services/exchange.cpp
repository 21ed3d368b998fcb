/*
 * Answers currency rate lookups from the database cache and, on a miss, over HTTPS. get_rate asks
 * cached_rate first; without a fresh row it fetches all rates for the source currency, stores them
 * and picks out the wanted one. The fetcher tries a primary endpoint and then a fallback, and both
 * answers are reduced to the same map of code to rate. Codes are lower-cased for cache and map
 * lookups, which lets the two sources share entries. Network, format and database failures surface
 * as ExchangeError with a kind.
 */
#include "services/exchange.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <array>
#include <cmath>
#include <mutex>
#include <nlohmann/json.hpp>

#include "store/database.hpp"
#include "util/clock.hpp"
#include "util/text.hpp"

namespace pursly {
namespace {

// The list supplies supported_currencies only; lookups do not consult it, so a plain code outside
// it can still be requested. The array size must be changed along with the rows, as a size too
// large would leave blank entries at the end.
constexpr std::array<CurrencyInfo, 30> kSupportedCurrencies = {{
    {"USD", "US Dollar"},
    {"EUR", "Euro"},
    {"GBP", "British Pound"},
    {"JPY", "Japanese Yen"},
    {"CAD", "Canadian Dollar"},
    {"AUD", "Australian Dollar"},
    {"CHF", "Swiss Franc"},
    {"CNY", "Chinese Yuan"},
    {"INR", "Indian Rupee"},
    {"BRL", "Brazilian Real"},
    {"MXN", "Mexican Peso"},
    {"KRW", "South Korean Won"},
    {"SGD", "Singapore Dollar"},
    {"HKD", "Hong Kong Dollar"},
    {"SEK", "Swedish Krona"},
    {"NOK", "Norwegian Krone"},
    {"DKK", "Danish Krone"},
    {"PLN", "Polish Zloty"},
    {"ZAR", "South African Rand"},
    {"TRY", "Turkish Lira"},
    {"RUB", "Russian Ruble"},
    {"NZD", "New Zealand Dollar"},
    {"THB", "Thai Baht"},
    {"TWD", "Taiwan Dollar"},
    {"CZK", "Czech Koruna"},
    {"HUF", "Hungarian Forint"},
    {"ILS", "Israeli Shekel"},
    {"PHP", "Philippine Peso"},
    {"MYR", "Malaysian Ringgit"},
    {"IDR", "Indonesian Rupiah"},
}};

using Json = nlohmann::json;

// call_once makes threads that arrive together wait until the setup is finished, so none of them
// starts a request too early.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Codes go into URLs, so only the plain three-letter form is accepted.
bool is_plain_code(std::string_view code) {
  // Length is counted in bytes and the letters are ASCII: "usd" and "EUR" pass, "us1" and "euro"
  // fail.
  if (code.size() != 3) return false;
  for (char c : code)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  return true;
}

void require_plain_code(std::string_view code) {
  if (!is_plain_code(code))
    throw ExchangeError(ExchangeError::Kind::InvalidCode, fmt::format("Invalid currency code: {}", code));
}

// Works on ASCII letters alone and so does not depend on the locale.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// The status serves the message only: an HTML page sent with a 404 is reported as a non-JSON
// answer with HTTP 404. A JSON body goes on to the shape checks whatever its status.
Json parse_body(std::string_view body, long status) {
  try {
    return Json::parse(body);
  } catch (const Json::exception& e) {
    throw ExchangeError(ExchangeError::Kind::Request,
                        fmt::format("Request error: the answer (HTTP {}) is not JSON: {}", status, e.what()));
  }
}

// Numeric members become entries; texts, nulls, objects and unusable numbers are skipped.
RateMap numeric_members(const Json& object, bool lower_case_names) {
  RateMap out;
  for (const auto& [name, value] : object.items()) {
    if (!value.is_number()) continue;
    double rate = value.get<double>();
    // A rate is used as a positive factor, so zero and negative values are dropped and later show
    // up as a missing rate.
    if (!std::isfinite(rate) || rate <= 0.0) continue;
    out[lower_case_names ? to_lower(name) : name] = rate;
  }
  return out;
}

// Lives in get for the length of one transfer; the flag lets get tell a deliberate abort from
// other write failures.
struct BodySink {
  std::string body;
  bool too_large = false;
};

// libcurl calls this repeatedly as pieces arrive. The data has no terminating zero, and returning
// anything but n makes the transfer fail.
size_t collect_body(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  size_t n = size * count;
  // Checked before appending, so the body never grows past the limit; a body of exactly
  // kMaxBodyBytes is accepted.
  if (sink->body.size() + n > HttpRateFetcher::kMaxBodyBytes) {
    sink->too_large = true;
    return 0;  // aborts the transfer
  }
  sink->body.append(data, n);
  return n;
}

}  // namespace

// --- endpoints ---

RateEndpoints RateEndpoints::defaults() {
  return {std::string(kDefaultPrimary), std::string(kDefaultFallback), {}};
}

RateEndpoints RateEndpoints::from_settings(const Database& db) {
  RateEndpoints e;
  e.primary_prefix = db.get_setting_or(kPrimarySetting, kDefaultPrimary);
  e.fallback_host = db.get_setting_or(kFallbackSetting, kDefaultFallback);
  e.ca_file = db.get_setting_or(kCaFileSetting, "");
  return e;
}

// --- answers ---

RateMap parse_primary_rates(std::string_view body, std::string_view base, long status) {
  Json doc = parse_body(body, status);
  // Valid JSON that is not an object, such as a list, is treated like a missing key. For base
  // "usd", {"usd": {"eur": 0.9}} gives eur = 0.9; the match is exact, which is why fetch
  // lower-cases the code first.
  auto it = doc.is_object() ? doc.find(std::string(base)) : doc.end();
  if (it == doc.end() || !it->is_object())
    throw ExchangeError(ExchangeError::Kind::InvalidResponse, "Invalid response: missing currency object");
  return numeric_members(*it, false);
}

RateMap parse_fallback_rates(std::string_view body, long status) {
  Json doc = parse_body(body, status);
  auto it = doc.is_object() ? doc.find("rates") : doc.end();
  if (it == doc.end() || !it->is_object())
    throw ExchangeError(ExchangeError::Kind::InvalidResponse, "Invalid response: missing rates object");
  // Names are lower-cased so that {"rates": {"EUR": 0.9}} yields the same "eur" entry as the
  // primary source.
  return numeric_members(*it, true);
}

// --- HTTPS ---

HttpRateFetcher::HttpRateFetcher(RateEndpoints endpoints, HttpTimeouts timeouts)
    : endpoints_(std::move(endpoints)), timeouts_(timeouts) {
  init_curl_once();
}

HttpRateFetcher::Response HttpRateFetcher::get(const std::string& url) const {
  init_curl_once();
  // The deleter releases the handle on every way out, including the throws below.
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> h(curl_easy_init(), &curl_easy_cleanup);
  if (!h) throw ExchangeError(ExchangeError::Kind::Request, "Request error: could not start a request");
  BodySink sink;
  // Zeroed so that errbuf[0] shows after a failure whether libcurl wrote a message; if not, the
  // general text for the code is used.
  char errbuf[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(h.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(h.get(), CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h.get(), CURLOPT_NOSIGNAL, 1L);  // worker threads must not get SIGALRM
  curl_easy_setopt(h.get(), CURLOPT_PROTOCOLS_STR, "https");
  // Redirects are followed, and they have their own protocol setting; without it a redirect would
  // fall under libcurl's wider default and could leave HTTPS.
  curl_easy_setopt(h.get(), CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(h.get(), CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h.get(), CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(h.get(), CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts_.connect.count()));
  curl_easy_setopt(h.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(timeouts_.total.count()));
  curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, &collect_body);
  curl_easy_setopt(h.get(), CURLOPT_WRITEDATA, &sink);
  if (!endpoints_.ca_file.empty()) curl_easy_setopt(h.get(), CURLOPT_CAINFO, endpoints_.ca_file.c_str());

  CURLcode rc = curl_easy_perform(h.get());
  // HTTP error statuses do not end up here, since libcurl counts them as completed transfers; they
  // are returned in Response with their body.
  if (rc != CURLE_OK) {
    std::string detail = errbuf[0] ? errbuf : curl_easy_strerror(rc);
    if (sink.too_large) detail = fmt::format("the answer is larger than {} bytes", kMaxBodyBytes);
    throw ExchangeError(ExchangeError::Kind::Request, fmt::format("Request error: {}: {}", url, detail));
  }
  Response r;
  curl_easy_getinfo(h.get(), CURLINFO_RESPONSE_CODE, &r.status);
  r.body = std::move(sink.body);
  return r;
}

RateMap HttpRateFetcher::fetch_from_primary(std::string_view base) const {
  require_plain_code(base);
  // The prefix is joined without a separator and must bring its own trailing slash, whereas
  // fallback_host is followed by one in the URL.
  auto r = get(endpoints_.primary_prefix + "currency-api@latest/v1/currencies/" + std::string(base) + ".json");
  return parse_primary_rates(r.body, base, r.status);
}

RateMap HttpRateFetcher::fetch_from_fallback(std::string_view base) const {
  require_plain_code(base);
  auto r = get(endpoints_.fallback_host + "/v1/latest?base=" + ascii_upper(base));
  return parse_fallback_rates(r.body, r.status);
}

RateMap HttpRateFetcher::fetch(std::string_view base) const {
  // Stands outside the try block, so a malformed code is reported as InvalidCode at once and no
  // request is made.
  require_plain_code(base);
  std::string code = ascii_lower(base);
  try {
    return fetch_from_primary(code);
  } catch (const ExchangeError&) {
    // the primary's failure is never reported: the fallback decides
  }
  // This is a second full request with its own time limits, so a call can last about twice the
  // total timeout.
  return fetch_from_fallback(code);
}

// --- service ---

std::span<const CurrencyInfo> ExchangeRateService::supported_currencies() { return kSupportedCurrencies; }

std::optional<double> ExchangeRateService::cached_rate(std::string_view from, std::string_view to) const {
  std::string f = to_lower(from), t = to_lower(to);
  // Equal codes are answered before the code check and without touching the database: "USD" to
  // "usd" is 1.0.
  if (f == t) return 1.0;
  require_plain_code(from);
  require_plain_code(to);
  std::optional<ExchangeRate> row;
  try {
    row = db_.get_cached_rate(f, t);
  } catch (const DatabaseError& e) {
    throw ExchangeError(ExchangeError::Kind::Store, fmt::format("Database error: {}", e.what()));
  }
  if (!row) return std::nullopt;
  auto fetched = parse_rfc3339(row->fetched_at);
  // An unreadable stamp is treated as a miss, so the rate is fetched again instead of failing the
  // lookup.
  if (!fetched) return std::nullopt;
  auto age = std::chrono::duration_cast<std::chrono::seconds>(clock().now_utc() - *fetched).count();
  // The age is in whole seconds, and one equal to the limit is still fresh.
  if (age > kMaxAgeSeconds) return std::nullopt;  // a stamp in the future counts as fresh
  return row->rate;
}

// Stores the entire map before looking for the wanted code, so one fetch for usd can also serve
// later lookups of other targets, even when this one ends in RateNotFound.
double ExchangeRateService::store_fetched(std::string_view from, std::string_view to, const RateMap& rates) const {
  try {
    db_.cache_rates(to_lower(from), rates);
  } catch (const DatabaseError& e) {
    throw ExchangeError(ExchangeError::Kind::Store, fmt::format("Database error: {}", e.what()));
  }
  auto it = rates.find(to_lower(to));
  if (it == rates.end())
    throw ExchangeError(ExchangeError::Kind::RateNotFound, fmt::format("Rate not found: {}", to));
  return it->second;
}

double ExchangeRateService::get_rate(std::string_view from, std::string_view to, const RateFetcher& fetcher) const {
  if (auto cached = cached_rate(from, to)) return *cached;
  return store_fetched(from, to, fetcher.fetch(to_lower(from)));
}

double ExchangeRateService::get_rate(std::string_view from, std::string_view to) const {
  // A hit returns before make_fetcher, so settings are read and a fetcher is built only when a
  // request is needed.
  if (auto cached = cached_rate(from, to)) return *cached;
  return store_fetched(from, to, make_fetcher()->fetch(to_lower(from)));
}

// Reads the endpoint settings anew for each fetcher, so a changed setting applies from the next
// cache miss.
std::shared_ptr<const RateFetcher> ExchangeRateService::make_fetcher() const {
  return std::make_shared<HttpRateFetcher>(RateEndpoints::from_settings(db_));
}

}  // namespace pursly
