#pragma once
// Amounts typed as a number or a small arithmetic expression ("12.50+3*2").
#include <optional>
#include <string_view>

namespace pursly {

// A signed decimal number (exponent allowed) as a whole, or digits joined by + - * /
// with * and / binding tighter, each level left to right. White space inside is ignored,
// a trailing operator is dropped. Gives nothing for anything else, for division by zero and
// for results that are not finite (inf, nan, overflow).
std::optional<double> eval_expr(std::string_view text);

}  // namespace pursly
