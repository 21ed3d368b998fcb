#pragma once
// What a ledger may hold, in one place: every path that takes data in (the forms, the importers,
// the JSON reader, a restore) asks these rules, so what one path stores the others carry back.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/models.hpp"
#include "util/dates.hpp"

namespace pursly {

// The largest amount, in either direction; past it sums stop reading as money.
inline constexpr double kMaxAmount = 1'000'000'000'000.0;
// For messages about one value: "the date '1850-06-01' is outside 1900-01-01 to 2100-12-31".
inline constexpr std::string_view kDateRangeText = "is outside 1900-01-01 to 2100-12-31";
inline constexpr std::string_view kAmountRangeText = "is above 1,000,000,000,000";
// The forms' message for a date outside the range.
inline constexpr std::string_view kDateOutOfRangeMessage =
    "Please choose a date from 1900-01-01 to 2100-12-31";
// Split lines add up to their transaction when the sum is within a cent of its amount.
inline constexpr double kSplitSumTolerance = 0.01 + 1e-9;

// New input: a real calendar date from 1900-01-01 to 2100-12-31.
bool input_date_ok(Date d);
// Any amount: finite and at most kMaxAmount from zero.
bool input_amount_ok(double v);
// An exchange rate: finite.
bool input_rate_ok(double v);
// What an earlier version may have stored: any real calendar date (years 1 to 9999).
bool stored_date_ok(Date d);
// An amount an earlier version may have stored: any finite one (imports were not held to the cap),
// so a backup of such a ledger still restores.
bool stored_amount_ok(double v);

// Why a transaction (with its split lines) may not be stored as new input, by reason.
enum class InputFault { Date, Amount, Rate };
std::optional<InputFault> transaction_fault(const NewTransaction& t,
                                            const std::vector<NewSplit>& splits = {});

// Whether the sum of split lines matches the transaction's amount (kSplitSumTolerance).
bool splits_add_up(double sum, double amount);

// The first id of a category whose chain of parents runs into a loop (1 -> 2 -> 1, 3 -> 3);
// nothing when the tree has no loop. Pairs are (id, parent id); a parent not listed ends a chain.
std::optional<Id> category_loop(const std::vector<std::pair<Id, std::optional<Id>>>& parents);

}  // namespace pursly
