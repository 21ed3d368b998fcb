/*
 * Steps months and years and writes their labels, as plain functions without state.
 */
#include "widgets/month_nav_logic.hpp"

#include <fmt/format.h>

#include <limits>

#include "util/dates.hpp"

namespace pursly::month_nav {

YearMonth previous(YearMonth ym) {
  // Testing <= 1 also keeps a month of 0 from wrapping around as an unsigned value. January 2026
  // gives December 2025.
  if (ym.month <= 1) return {step_year(ym.year, -1), 12};
  return {ym.year, ym.month - 1};
}

YearMonth next(YearMonth ym) {
  if (ym.month >= 12) return {step_year(ym.year, 1), 1};
  return {ym.year, ym.month + 1};
}

std::string label_text(std::int32_t year, std::uint32_t month) {
  return fmt::format("{} {:04}", month_name(month), year);
}

std::int32_t step_year(std::int32_t year, int delta) {
  // Added in 64 bits, so a step past either end of the 32-bit range stays at that end instead of
  // overflowing.
  const std::int64_t v = static_cast<std::int64_t>(year) + delta;
  if (v > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (v < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

std::string year_text(std::int32_t year) {
  return std::to_string(year);
}

}  // namespace pursly::month_nav
