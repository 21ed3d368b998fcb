#pragma once
// Category colours and the currency symbols printed before chart amounts.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "analysis/sankey.hpp"
#include "model/models.hpp"

namespace pursly {

struct Rgb {
  double r = 0.0;
  double g = 0.0;
  double b = 0.0;
  bool operator==(const Rgb&) const = default;
};

// Fallback colours of the donut, taken by position (index mod 14).
inline constexpr std::array<Rgb, 14> kCategoryPalette{{
    {0.906, 0.298, 0.235},
    {0.204, 0.596, 0.859},
    {0.18, 0.8, 0.443},
    {0.608, 0.349, 0.714},
    {0.945, 0.769, 0.059},
    {0.902, 0.494, 0.133},
    {0.102, 0.737, 0.612},
    {0.914, 0.118, 0.388},
    {0.0, 0.737, 0.831},
    {0.475, 0.333, 0.282},
    {0.376, 0.49, 0.545},
    {1.0, 0.341, 0.133},
    {0.247, 0.318, 0.71},
    {0.0, 0.588, 0.533},
}};

// Fallback colours of the money-flow inputs, by position within their own list.
inline constexpr std::array<Rgb, 3> kSankeyIncomeFallback{{
    {0.2, 0.7, 0.3},
    {0.3, 0.8, 0.4},
    {0.1, 0.6, 0.2},
}};
inline constexpr std::array<Rgb, 5> kSankeyExpenseFallback{{
    {0.8, 0.3, 0.3},
    {0.3, 0.5, 0.8},
    {0.8, 0.6, 0.2},
    {0.5, 0.3, 0.7},
    {0.7, 0.4, 0.5},
}};

// Strict reader: leading "#"s removed, then exactly six bytes of three two-digit hex groups
// (a group may also be "+" and one digit). Anything else gives nothing.
std::optional<Rgb> hex_to_rgb(std::string_view text);

// Lenient reader that always gives a colour: grey 0.5 for fewer than six bytes, 128 for a
// group that does not read; bytes after the sixth are ignored.
Rgb parse_hex_color(std::string_view text);

// WCAG contrast ratio of two opaque colours, 1..21.
double contrast_ratio(const Rgb& a, const Rgb& b);
// Near-black or white, whichever reads better on `fill`.
Rgb readable_text_on(const Rgb& fill);

// Symbol printed before amounts for an exact upper-case currency code; empty when unknown.
std::string_view currency_symbol(std::string_view code);

// The donut's colour for the category at `index`: its own colour when it reads, else the
// fallback palette entry index mod 14.
Rgb donut_segment_color(const std::optional<std::string>& category_color, std::size_t index);

// A money-flow input at `index` of its list: the category's own colour (lenient reader)
// when it has one, else the fallback of its list and position.
SankeyInput make_sankey_input(std::string label, double amount,
                              const std::optional<std::string>& category_color,
                              TransactionType kind, std::size_t index);

}  // namespace pursly
