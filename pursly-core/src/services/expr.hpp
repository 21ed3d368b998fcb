#pragma once
// Amounts typed as a number or a small arithmetic expression ("12.50+3*2").
#include <optional>
#include <string>
#include <string_view>

#include "model/value_rules.hpp"

namespace pursly {

// A signed decimal number (exponent allowed) as a whole, or digits joined by + - * /
// with * and / binding tighter, each level left to right. White space inside is ignored,
// a trailing operator is dropped. Gives nothing for anything else, for division by zero and
// for results that are not finite (inf, nan, overflow).
std::optional<double> eval_expr(std::string_view text);

// The largest amount that may be typed anywhere; past it sums stop reading as money.
inline constexpr double kMaxTypedAmount = kMaxAmount;
// The one message for a typed amount beyond kMaxTypedAmount.
inline constexpr std::string_view kAmountTooLargeMessage = "Amounts above 1,000,000,000,000 are not accepted";
// Whether a value may be stored as a typed amount: finite and within kMaxTypedAmount of zero.
bool within_amount_cap(double value);
// Why a typed amount was refused: kAmountTooLargeMessage when the text (trimmed) reads as a
// number or expression beyond the cap, else the form's own `invalid` message.
std::string amount_refusal(std::string_view text, std::string_view invalid);

}  // namespace pursly
