// Month steps and texts of the month navigator, without a display.
#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <utility>

#include "util/clock.hpp"
#include "widgets/month_nav_logic.hpp"

namespace pursly::month_nav {
namespace {

// Exercises the month arithmetic and texts on plain values: steps from one month to the next, the
// label, the year stepper of the picker and the cell of each month in its grid. Months count from
// 1 while grid rows and columns count from 0. Only the last test needs outside state, the
// application clock, which it sets itself.
TEST(MonthNavSteps, WrapTheYearBothWays) {
  EXPECT_EQ(previous({2026, 1}), (YearMonth{2025, 12}));
  EXPECT_EQ(next({2025, 12}), (YearMonth{2026, 1}));
  EXPECT_EQ(previous({2026, 3}), (YearMonth{2026, 2}));
  EXPECT_EQ(next({2026, 3}), (YearMonth{2026, 4}));
  // Twelve steps either way come back to the same month a year apart.
  YearMonth ym{2026, 5};
  for (int i = 0; i < 12; ++i) ym = next(ym);
  EXPECT_EQ(ym, (YearMonth{2027, 5}));
  // From May 2027 back to May 2025, over two year ends.
  for (int i = 0; i < 24; ++i) ym = previous(ym);
  EXPECT_EQ(ym, (YearMonth{2025, 5}));
}

TEST(MonthNavLabel, IsTheEnglishMonthNameAndYear) {
  EXPECT_EQ(label_text(2026, 3), "March 2026");
  EXPECT_EQ(label_text(2025, 12), "December 2025");
  EXPECT_EQ(label_text(2026, 1), "January 2026");
  // The label pads the year to four digits.
  EXPECT_EQ(label_text(999, 9), "September 0999");
}

TEST(MonthPickerYear, StepsWithoutWrappingOrOverflow) {
  EXPECT_EQ(step_year(2026, -1), 2025);
  EXPECT_EQ(step_year(2026, 1), 2027);
  // At either end of the 32-bit range the year stays put, since going past it would be signed
  // overflow.
  EXPECT_EQ(step_year(std::numeric_limits<std::int32_t>::max(), 1), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(step_year(std::numeric_limits<std::int32_t>::min(), -1),
            std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(year_text(2024), "2024");
  EXPECT_EQ(year_text(-1), "-1");
}

TEST(MonthPickerGrid, PlacesTwelveMonthsFourToARow) {
  std::set<std::pair<int, int>> cells;
  // The set drops duplicates, so twelve entries prove that no two months share a cell.
  for (std::uint32_t m = 1; m <= 12; ++m) cells.insert({picker_row(m), picker_column(m)});
  EXPECT_EQ(cells.size(), 12u);
  EXPECT_EQ(picker_row(1), 0);
  EXPECT_EQ(picker_column(1), 0);
  EXPECT_EQ(picker_row(4), 0);
  EXPECT_EQ(picker_column(4), 3);
  // May is the fifth month: (5 - 1) / 4 gives row 1 and (5 - 1) % 4 gives column 0.
  EXPECT_EQ(picker_row(5), 1);
  EXPECT_EQ(picker_column(5), 0);
  EXPECT_EQ(picker_row(12), 2);
  EXPECT_EQ(picker_column(12), 3);
}

TEST(MonthNavToday, ComesFromTheApplicationClock) {
  ScopedClock clock(make_date(2031, 8, 31));
  EXPECT_EQ(current_year_month(), (YearMonth{2031, 8}));
}

}  // namespace
}  // namespace pursly::month_nav
