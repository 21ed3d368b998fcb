/*
 * Keeps fetched exchange rates in one table, keyed by base and target code. Both the write and the
 * read lower-case the codes, so a pair stored as "EUR" is found again under "eur".
 */
#include "store/database.hpp"
#include "util/clock.hpp"
#include "util/text.hpp"

namespace pursly {

std::optional<ExchangeRate> Database::get_cached_rate(std::string_view base, std::string_view target) const {
  auto st = prepare("SELECT base, target, rate, fetched_at FROM exchange_rates WHERE base = ?1 AND target = ?2");
  st.bind_all(to_lower(base), to_lower(target));
  if (!st.step()) return std::nullopt;
  ExchangeRate r;
  r.base = st.get_text(0);
  r.target = st.get_text(1);
  r.rate = st.get_double(2);
  r.fetched_at = st.get_text(3);
  return r;
}

void Database::cache_rates(std::string_view base, const std::map<std::string, double>& rates) const {
  // One fetch is one set of rows: all of them or none, under one time stamp.
  std::string fetched_at = rfc3339_utc(clock().now_utc());
  std::string b = to_lower(base);
  SqlTransaction tx(*this);
  // A rate already stored for a pair is replaced, while pairs missing from this map keep their
  // older row and time stamp.
  auto st = prepare("INSERT OR REPLACE INTO exchange_rates (base, target, rate, fetched_at) VALUES (?1, ?2, ?3, ?4)");
  for (const auto& [code, rate] : rates) {
    st.reset();
    st.bind_all(b, to_lower(code), rate, fetched_at);
    st.run();
  }
  tx.commit();
}

}  // namespace pursly
