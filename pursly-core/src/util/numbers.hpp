#pragma once
// Locale-independent number parsing and formatting.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace pursly {

// A decimal float in the standard text form: optional sign, digits with an optional point
// (or a point and digits), optional exponent; also "inf", "infinity", "nan" in any case.
// The whole text must match; no surrounding white space.
std::optional<double> parse_f64(std::string_view text);

// parse_f64, then refuses infinities and NaN (amounts must be finite).
std::optional<double> parse_finite_f64(std::string_view text);

// Whole decimal numbers: an optional "+" (and "-" for signed types), then digits only.
template <class T>
std::optional<T> parse_int(std::string_view text) {
  static_assert(std::is_integral_v<T>);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  // from_chars reads a leading '-' itself (signed types only); everything after it must be digits.
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '-') {
    if (!std::is_signed_v<T>) return std::nullopt;
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  T value{};
  auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

// Float to integer the way a saturating cast does it: NaN gives 0, out-of-range values clamp.
template <class T>
T saturating_cast(double v) {
  static_assert(std::is_integral_v<T>);
  if (std::isnan(v)) return 0;
  if (v <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
  if (v >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
  return static_cast<T>(v);
}

// A percentage as a whole number, cut toward zero (saturating): every page words a change with it,
// so 7.27 against 2104.81 reads 99 % everywhere, and a change that leaves something never reads -100 %.
inline std::int64_t whole_percent(double pct) { return saturating_cast<std::int64_t>(std::trunc(pct)); }

// The value rounded to `places` decimals (0 to 3): the decimal the value reads as (its shortest
// text) is rounded half away from zero, so 0.1 + 0.2 gives 0.3 and 1.005 gives 1.01 at two places.
// Zero comes back as +0.0; values too large to carry such decimals, infinities and NaN come back
// as given.
double round_decimal(double v, int places);
// How many decimals an amount of the currency has: none for currencies without a minor unit
// (JPY, KRW, ...), three for KWD, BHD, JOD, OMR and TND, two for every other code. Case-blind.
int minor_unit_digits(std::string_view currency);
// A typed amount as the currency counts it: round_decimal at minor_unit_digits.
double round_to_minor_unit(double v, std::string_view currency);

// An amount as files write it, so that reading the text back gives the same double: two decimals
// where that is exact ("12.50"), otherwise the shortest decimal that reads back equal ("12.499",
// "0.30000000000000004"); never an exponent, -0 written as "0.00". "NaN", "inf", "-inf" as
// format_float writes them.
std::string format_amount(double v);

// A count with its thousands grouped by commas: "100,000", "-1,234", "7".
std::string format_count(std::int64_t n);
template <class T>
  requires std::is_unsigned_v<T>
std::string format_count(T n) {
  return format_count(static_cast<std::int64_t>(n));
}

// Shortest text that reads back to the same double, never with an exponent;
// whole values print without a fraction (1.0 gives "1"); "NaN", "inf", "-inf".
std::string format_float(double v);

// "{:.2f} {}": amount with two decimals and the currency code after it; a zero is never signed.
std::string format_money(double amount, std::string_view currency);
// "{:.2f}" of a value, with -0.00 shown as 0.00.
std::string format_2dp(double amount);
// A total with its sign in front ("+12.50 USD", "-3.00 USD"): `sign` goes before the two-decimal
// magnitude, except that a total which prints as 0.00 carries no sign.
std::string format_signed_money(char sign, double magnitude, std::string_view currency);

}  // namespace pursly
