/*
 * Converts category colour texts into channel values from 0 to 1, weighs text colours against a
 * fill, and looks up currency symbols. Both hex readers share strip_hashes and read_group but
 * differ on failure. The strict one gives nothing, which sends the donut to its palette; the
 * lenient one substitutes grey, so a money-flow input with a stored colour never reaches its
 * fallback list. Apart from constant tables there is no state, so the functions can be called in
 * any order.
 */
#include "pages/charts/chart_colors.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace pursly {

namespace {

// Undoes the sRGB transfer curve: a straight segment near black, a power curve above it. Luminance
// weights apply only to linear light.
double linear(double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
// The weights add up to 1, so black gives 0 and white gives 1.
double relative_luminance(const Rgb& c) {
  return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
}

}  // namespace

double contrast_ratio(const Rgb& a, const Rgb& b) {
  const double la = relative_luminance(a), lb = relative_luminance(b);
  // Taking max and min makes the argument order irrelevant. The 0.05 keeps the divisor above zero
  // for black: white against black is 1.05 / 0.05 = 21.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

Rgb readable_text_on(const Rgb& fill) {
  const Rgb light{1, 1, 1};
  const Rgb deep{0.1, 0.1, 0.1};
  // A tie goes to the dark text. On a white fill the dark text reaches about 17.5 and white only
  // 1.
  return contrast_ratio(deep, fill) >= contrast_ratio(light, fill) ? deep : light;
}

namespace {

std::string_view strip_hashes(std::string_view text) {
  while (!text.empty() && text.front() == '#') text.remove_prefix(1);
  return text;
}

std::optional<unsigned> hex_digit(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  return std::nullopt;
}

// One two-byte group as an unsigned byte in base 16: two digits, or "+" and one digit.
// Bytes of a multi-byte character are never digits, so such a group fails.
std::optional<unsigned> read_group(std::string_view group) {
  if (group.size() != 2) return std::nullopt;
  if (group[0] == '+') return hex_digit(group[1]);
  auto hi = hex_digit(group[0]);
  auto lo = hex_digit(group[1]);
  if (!hi || !lo) return std::nullopt;
  // The first digit is the high one: "ff" gives 15 * 16 + 15 = 255.
  return *hi * 16 + *lo;
}

}  // namespace

std::optional<Rgb> hex_to_rgb(std::string_view text) {
  text = strip_hashes(text);
  // The size test comes before the substr calls and also rejects three-digit shorthand such as
  // "#abc".
  if (text.size() != 6) return std::nullopt;
  auto r = read_group(text.substr(0, 2));
  auto g = read_group(text.substr(2, 2));
  auto b = read_group(text.substr(4, 2));
  if (!r || !g || !b) return std::nullopt;
  return Rgb{*r / 255.0, *g / 255.0, *b / 255.0};
}

Rgb parse_hex_color(std::string_view text) {
  text = strip_hashes(text);
  if (text.size() < 6) return {0.5, 0.5, 0.5};
  // Each group is replaced on its own, so one bad pair keeps the other two: "#zz0000" gives 128 /
  // 255, 0, 0. The size test above keeps every offset within the text.
  auto channel = [&](std::size_t at) { return read_group(text.substr(at, 2)).value_or(128) / 255.0; };
  return {channel(0), channel(2), channel(4)};
}

std::string_view currency_symbol(std::string_view code) {
  struct Entry {
    std::string_view code;
    std::string_view symbol;
  };
  static constexpr Entry kTable[] = {
      {"USD", "$"},  {"AUD", "$"},   {"CAD", "$"},  {"NZD", "$"},  {"SGD", "$"},  {"HKD", "$"},
      {"MXN", "$"},  {"ARS", "$"},   {"CLP", "$"},  {"COP", "$"},  {"TWD", "$"},  {"EUR", "€"},
      {"GBP", "£"},  {"JPY", "¥"},   {"CNY", "¥"},  {"KRW", "₩"},  {"INR", "₹"},  {"PKR", "₹"},
      {"RUB", "₽"},  {"BRL", "R$"},  {"CHF", "Fr"}, {"SEK", "kr"}, {"NOK", "kr"}, {"DKK", "kr"},
      {"ISK", "kr"}, {"PLN", "zł"},  {"CZK", "Kč"}, {"HUF", "Ft"}, {"TRY", "₺"},  {"ZAR", "R"},
      {"THB", "฿"},  {"ILS", "₪"},   {"AED", "Dh"}, {"SAR", "SR"}, {"EGP", "LE"}, {"NGN", "₦"},
      {"KES", "KSh"}, {"PHP", "₱"},  {"MYR", "RM"}, {"IDR", "Rp"}, {"VND", "₫"},  {"BDT", "৳"},
      {"UAH", "₴"},  {"RON", "lei"}, {"BGN", "лв"}, {"HRK", "kn"},
  };
  // The result views a string literal, so it stays valid after the call and does not depend on the
  // caller's code text.
  for (const auto& e : kTable)
    if (e.code == code) return e.symbol;
  return {};
}

Rgb donut_segment_color(const std::optional<std::string>& category_color, std::size_t index) {
  // A stored colour that does not read falls through to the palette, just like a missing one.
  if (category_color)
    if (auto rgb = hex_to_rgb(*category_color)) return *rgb;
  return kCategoryPalette[index % kCategoryPalette.size()];
}

SankeyInput make_sankey_input(std::string label, double amount,
                              const std::optional<std::string>& category_color,
                              TransactionType kind, std::size_t index) {
  Rgb c;
  if (category_color) {
    c = parse_hex_color(*category_color);
  } else if (kind == TransactionType::Income) {
    c = kSankeyIncomeFallback[index % kSankeyIncomeFallback.size()];
  } else {
    c = kSankeyExpenseFallback[index % kSankeyExpenseFallback.size()];
  }
  return {std::move(label), amount, c.r, c.g, c.b};
}

}  // namespace pursly
