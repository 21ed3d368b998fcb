#include "services/expr.hpp"

#include <cmath>
#include <string>
#include <vector>

#include "util/numbers.hpp"
#include "util/text.hpp"

namespace pursly {
namespace {
struct Token {
  bool is_op = false;
  char op = 0;
  double value = 0.0;
};

// Every number, partial product and the result must stay finite; "inf", "nan" and overflow
// are no amount.
std::optional<double> finite(double v) {
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}
}  // namespace

std::optional<double> eval_expr(std::string_view text) {
  const std::string_view s = trim_ws(text);
  if (s.empty()) return std::nullopt;

  // A plain number, the only form that may carry a sign or an exponent.
  if (auto whole = parse_f64(s)) return finite(*whole);

  std::vector<Token> tokens;
  std::string number;
  auto flush = [&]() -> bool {
    auto v = parse_f64(number);
    if (!v || !std::isfinite(*v)) return false;
    tokens.push_back({false, 0, *v});
    number.clear();
    return true;
  };
  std::size_t pos = 0;
  while (pos < s.size()) {
    const char32_t c = next_code_point(s, pos);
    if ((c >= U'0' && c <= U'9') || c == U'.') {
      number += static_cast<char>(c);
    } else if (c == U'+' || c == U'-' || c == U'*' || c == U'/') {
      if (number.empty() || !flush()) return std::nullopt;
      tokens.push_back({true, static_cast<char>(c), 0.0});
    } else if (is_white_space(c)) {
      continue;  // blanks inside a number are dropped: "1 000" is 1000
    } else {
      return std::nullopt;
    }
  }
  if (!number.empty() && !flush()) return std::nullopt;
  if (tokens.empty()) return std::nullopt;

  // * and / first, left to right.
  std::vector<Token> work;
  work.reserve(tokens.size());
  for (const Token& t : tokens) {
    if (!t.is_op && work.size() >= 2 && work.back().is_op && (work.back().op == '*' || work.back().op == '/')) {
      const char op = work.back().op;
      work.pop_back();
      const double lhs = work.back().value;
      work.pop_back();
      double r;
      if (op == '*') {
        r = lhs * t.value;
      } else {
        if (t.value == 0.0) return std::nullopt;
        r = lhs / t.value;
      }
      if (!std::isfinite(r)) return std::nullopt;
      work.push_back({false, 0, r});
    } else {
      work.push_back(t);
    }
  }

  // Then + and -, left to right; an operator with no number after it is ignored.
  double result = work.front().value;
  for (std::size_t k = 1; k + 1 < work.size(); k += 2) {
    if (work[k].op == '+') result += work[k + 1].value;
    else if (work[k].op == '-') result -= work[k + 1].value;
  }
  return finite(result);
}

}  // namespace pursly

namespace pursly {

bool within_amount_cap(double value) { return input_amount_ok(value); }

std::string amount_refusal(std::string_view text, std::string_view invalid) {
  const std::string_view trimmed = trim_ws(text);
  for (const auto& value : {eval_expr(trimmed), parse_finite_f64(trimmed)})
    if (value && !within_amount_cap(*value)) return std::string(kAmountTooLargeMessage);
  return std::string(invalid);
}

}  // namespace pursly
