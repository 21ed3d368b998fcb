#pragma once
// Month arithmetic and texts of the month navigator and its picker. No widgets here.
#include <cstdint>
#include <string>

#include "widgets/year_month.hpp"

namespace pursly::month_nav {

// The month before / after, wrapping the year at January and December.
YearMonth previous(YearMonth ym);
YearMonth next(YearMonth ym);

// "%B %Y" of the month's first day in English ("March 2026"). Month must be 1..12.
std::string label_text(std::int32_t year, std::uint32_t month);

// The picker's year stepper: one down or up, without a limit of its own.
std::int32_t step_year(std::int32_t year, int delta);
// The picker's year label: the year as a plain number.
std::string year_text(std::int32_t year);

// Place of a month's button in the picker's 4-wide grid.
inline int picker_column(std::uint32_t month) {
  return static_cast<int>((month - 1) % 4);
}
inline int picker_row(std::uint32_t month) {
  return static_cast<int>((month - 1) / 4);
}

}  // namespace pursly::month_nav
