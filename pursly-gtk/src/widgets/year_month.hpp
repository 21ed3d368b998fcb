#pragma once
// A shown month as the month pages and the main window carry it: a year and a month 1 to 12.
#include <cstdint>
#include <memory>

#include "util/clock.hpp"
#include "util/dates.hpp"

namespace pursly {

struct YearMonth {
  std::int32_t year = 1970;
  unsigned month = 1;
  bool operator==(const YearMonth&) const = default;
};

// Today's local year and month.
inline YearMonth current_year_month() {
  const Date today = clock().today();
  return {year_of(today), month_of(today)};
}

// A shared cell on the UI thread: the page and the handlers that move it hold the same value.
using MonthCell = std::shared_ptr<YearMonth>;
inline MonthCell make_month_cell(YearMonth value = current_year_month()) { return std::make_shared<YearMonth>(value); }

}  // namespace pursly
