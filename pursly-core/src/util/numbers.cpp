/*
 * Reads doubles from text under a fixed grammar, rounds them by their decimal digits, and prints
 * amounts, money and counts. round_to_minor_unit looks up a currency's digits and leaves the
 * rounding to round_decimal. The money formatters go through format_2dp, which always prints two
 * places whatever the currency, so a value for a three-digit currency loses its last digit there.
 * No function keeps state, and parsing failures come back as an empty optional.
 */
#include "util/numbers.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace pursly {
namespace {
// Only `a` is lowered, so `b` must be given in lower case.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}
}  // namespace

std::optional<double> parse_f64(std::string_view text) {
  if (text.empty()) return std::nullopt;
  bool negative = false;
  std::string_view body = text;
  // from_chars takes no leading '+', so the sign is cut off here and applied at the end. A second
  // sign, as in "--5", stays in the body, where no digit is found before it, and the text is
  // refused.
  if (body.front() == '+' || body.front() == '-') {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  if (iequals(body, "inf") || iequals(body, "infinity"))
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  if (iequals(body, "nan")) return std::numeric_limits<double>::quiet_NaN();

  // Validate the grammar ourselves: from_chars accepts forms we must refuse and vice versa.
  std::size_t i = 0, digits = 0;
  while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++digits;
  }
  // One digit on either side of the point is enough: "5." and ".5" pass, "." does not.
  if (digits == 0) return std::nullopt;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++exp_digits;
    if (exp_digits == 0) return std::nullopt;
  }
  // Anything left after the number refuses the whole text, so "12 " with a trailing space gives
  // nothing.
  if (i != body.size()) return std::nullopt;

  double value = 0;
  auto r = std::from_chars(body.data(), body.data() + body.size(), value);
  if (r.ec == std::errc::result_out_of_range) {
    // Overflow rounds to infinity, underflow to zero, as a correctly rounded parse does.
    bool big = false;
    for (char c : body) {
      if (c == 'e' || c == 'E') break;
      if (c >= '1' && c <= '9') big = true;
    }
    auto epos = body.find_first_of("eE");
    bool neg_exp = epos != std::string_view::npos && epos + 1 < body.size() && body[epos + 1] == '-';
    value = (big && !neg_exp) ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (r.ec != std::errc() || r.ptr != body.data() + body.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

std::optional<double> parse_finite_f64(std::string_view text) {
  auto v = parse_f64(text);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

std::string format_float(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  // Fixed form can be long: the largest double has 309 digits before the point.
  std::array<char, 400> buf{};
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed);
  return std::string(buf.data(), r.ptr);
}

// Rounds halves away from zero on the shortest decimal text of the double, not on its binary
// value. 1.005 to 2 places gives the text "1.005", units 100 and a next digit 5, so 101 and 1.01;
// the binary value lies just below 1.005 and would round to 1.00.
double round_decimal(double v, int places) {
  places = std::clamp(places, 0, 3);
  // Beyond 2^53 / 1000 a double has no thousandths to round.
  if (!std::isfinite(v) || std::fabs(v) >= 9.0e12) return v;
  std::array<char, 400> buf{};  // room for the smallest subnormal in fixed form
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), std::fabs(v), std::chars_format::fixed);
  std::string_view text(buf.data(), static_cast<std::size_t>(r.ptr - buf.data()));
  const std::size_t point = text.find('.');
  const auto kept = static_cast<std::size_t>(places);
  if (point == std::string_view::npos || text.size() - point - 1 <= kept) return v == 0 ? 0.0 : v;
  // The limit of 9.0e12 and at most 3 places keep this near 9.0e15 at the highest, below 2^53, so
  // the conversion to double loses nothing.
  std::int64_t units = 0;
  for (char c : text.substr(0, point)) units = units * 10 + (c - '0');
  for (char c : text.substr(point + 1, kept)) units = units * 10 + (c - '0');
  if (text[point + 1 + kept] >= '5') ++units;
  // -0.001 to 2 places ends here and gives 0.0, where the sign step below would make it -0.0.
  if (units == 0) return 0.0;
  // units is exact, so the division gives the double nearest to the decimal.
  static constexpr double kScale[] = {1.0, 10.0, 100.0, 1000.0};
  const double rounded = static_cast<double>(units) / kScale[places];
  return v < 0 ? -rounded : rounded;
}

// Letter case does not matter, so "jpy" gives 0. A code in neither list gives 2.
int minor_unit_digits(std::string_view currency) {
  static constexpr std::string_view kNone[] = {"BIF", "CLP", "DJF", "GNF", "ISK", "JPY", "KMF", "KRW", "PYG",
                                               "RWF", "UGX", "UYI", "VND", "VUV", "XAF", "XOF", "XPF"};
  static constexpr std::string_view kThree[] = {"BHD", "JOD", "KWD", "OMR", "TND"};
  std::string code(currency);
  for (auto& c : code)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  for (auto none : kNone)
    if (code == none) return 0;
  for (auto three : kThree)
    if (code == three) return 3;
  return 2;
}

double round_to_minor_unit(double v, std::string_view currency) {
  return round_decimal(v, minor_unit_digits(currency));
}

std::string format_amount(double v) {
  if (!std::isfinite(v)) return format_float(v);
  std::string two = format_2dp(v);
  // The two-place text is read back and kept only if it is the same double: 12.5 gives "12.50",
  // while 0.125 does not survive and is printed in full as "0.125".
  double back = 0;
  std::from_chars(two.data(), two.data() + two.size(), back);
  if (back == v || (v == 0 && back == 0)) return two;
  return format_float(v);
}

std::string format_2dp(double amount) {
  std::string s = fmt::format("{:.2f}", amount);
  if (s == "-0.00") s = "0.00";
  return s;
}

std::string format_money(double amount, std::string_view currency) {
  return fmt::format("{} {}", format_2dp(amount), currency);
}

std::string format_signed_money(char sign, double magnitude, std::string_view currency) {
  // The sign comes from the caller and that of `magnitude` is dropped. It is left off when the
  // figure rounds to zero: '-' with 0.004 gives "0.00", not "-0.00".
  const std::string figure = format_2dp(std::abs(magnitude));
  if (figure == "0.00") return fmt::format("{} {}", figure, currency);
  return fmt::format("{}{} {}", sign, figure, currency);
}

std::string format_count(std::int64_t n) {
  // Through unsigned, so the lowest value has a magnitude too.
  const auto magnitude = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
  std::string digits = std::to_string(magnitude);
  // Working from the right keeps the positions still to come valid: "1234567" gets commas at 4 and
  // then at 1, giving "1,234,567". Three digits start at 0 and get none.
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<std::size_t>(i), ",");
  return n < 0 ? "-" + digits : digits;
}

}  // namespace pursly
