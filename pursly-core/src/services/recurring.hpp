#pragma once
// The calendar steps of recurring rules and the start-up catch-up that turns every occurrence
// that came due since a rule was last generated into a transaction.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/models.hpp"
#include "util/dates.hpp"

namespace pursly {

class Database;
class RateFetcher;

namespace recurring {

// Dates are stored with four-digit years: a step that would pass this day gives its input back.
inline constexpr Date kLastDate{std::chrono::year{9999}, std::chrono::December, std::chrono::day{31}};

// d plus n months, the day clamped to the length of the target month (31 Jan + 1 = 28/29 Feb).
Date add_months(Date d, std::uint32_t months);
// The next occurrence after d: +1, +7 or +14 days, or one month or year with the day clamped.
Date next_date(Date d, Frequency frequency);

// One transaction made by the catch-up, for the start-up notifications.
struct GeneratedInfo {
  std::string description;  // the rule's note, else its category's name, else "Recurring"
  std::string currency;     // the rule's currency
  double amount = 0.0;      // in the rule's currency, not converted
  bool operator==(const GeneratedInfo&) const = default;
};

struct CatchUpResult {
  std::size_t count = 0;               // equals generated.size()
  std::vector<GeneratedInfo> generated;  // rules in id order, each rule's dates ascending
};

// Makes every missed occurrence of the active rules up to `today` (end dates included) and moves
// each rule's last_generated to its last made date. A foreign-currency rule is converted at the
// rate from its currency to `base_currency`, 1.0 when that lookup fails. Each rule's transactions
// and its last_generated are written in one SQL transaction, so a failure never leaves a rule half
// generated. Throws DatabaseError; rules finished before the failure stay written.
CatchUpResult generate_missed_transactions_detailed(const Database& db, Date today, std::string_view base_currency,
                                                    const RateFetcher& fetcher);
// The same with the rate endpoints of the settings (blocks on the network for foreign rules).
CatchUpResult generate_missed_transactions_detailed(const Database& db, Date today, std::string_view base_currency);

}  // namespace recurring
}  // namespace pursly
