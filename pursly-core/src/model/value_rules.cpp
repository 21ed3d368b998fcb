/*
 * Decides which values may be stored: the input_ checks hold new data to narrow limits, the
 * stored_ checks admit older ledgers. transaction_fault reports only the first failure and does
 * not compare the splits' sum; callers ask splits_add_up for that.
 */
#include "model/value_rules.hpp"

#include <cmath>
#include <map>
#include <set>

namespace pursly {

bool input_date_ok(Date d) { return d.ok() && d >= make_date(1900, 1, 1) && d <= make_date(2100, 12, 31); }

bool input_amount_ok(double v) { return std::isfinite(v) && std::fabs(v) <= kMaxAmount; }

bool input_rate_ok(double v) { return std::isfinite(v); }

bool stored_amount_ok(double v) { return std::isfinite(v); }
bool stored_date_ok(Date d) { return d.ok() && d >= make_date(1, 1, 1) && d <= make_date(9999, 12, 31); }

std::optional<InputFault> transaction_fault(const NewTransaction& t, const std::vector<NewSplit>& splits) {
  if (!input_date_ok(t.date)) return InputFault::Date;
  if (!input_amount_ok(t.amount)) return InputFault::Amount;
  for (const auto& s : splits)
    if (!input_amount_ok(s.amount)) return InputFault::Amount;
  if (!input_rate_ok(t.exchange_rate)) return InputFault::Rate;
  return std::nullopt;
}

bool splits_add_up(double sum, double amount) { return std::fabs(sum - amount) <= kSplitSumTolerance; }

std::optional<Id> category_loop(const std::vector<std::pair<Id, std::optional<Id>>>& parents) {
  std::map<Id, std::optional<Id>> parent_of(parents.begin(), parents.end());
  std::set<Id> rooted;  // chains known to end
  for (const auto& [id, parent] : parents) {
    std::set<Id> seen{id};
    std::optional<Id> at = parent;
    while (at && !rooted.count(*at)) {
      // Returns the start of the walk, which may lie outside the loop: with 5 -> 1, 1 -> 2, 2 -> 1
      // listed in that order, the result is 5.
      if (!seen.insert(*at).second) return id;
      auto it = parent_of.find(*at);
      if (it == parent_of.end()) break;
      at = it->second;
    }
    // The whole walk ended, so later walks can stop on meeting any of these ids.
    rooted.insert(seen.begin(), seen.end());
  }
  return std::nullopt;
}

}  // namespace pursly
