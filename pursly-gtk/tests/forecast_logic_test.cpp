// Forecast page texts: month titles, row texts, the signed balance and the footer.
#include <gtest/gtest.h>

#include "pages/forecast/forecast_logic.hpp"

namespace pursly {
namespace {

using namespace forecast;

// Checks the text helpers of the forecast page with plain values, without widgets or a database.
// Month labels of the form "2025-03" become titles, row_title adds a suffix by position, and
// amounts are rounded to whole units before they are shown.
TEST(ForecastText, MonthTitles) {
  const struct {
    const char* label;
    const char* title;
  } cases[] = {
      {"2025-03", "March 2025"},    {"2025-12", "December 2025"}, {"2026-01", "January 2026"},
      {"2025-13", "Unknown 2025"},  {"2025-00", "Unknown 2025"},  {"2025-xx", "Unknown 2025"},
      {"2025-", "Unknown 2025"},    {"2025-3", "March 2025"},     {"2025", "2025"},
      {"2025-03-01", "2025-03-01"}, {"", ""},
  };
  // A year with a bad month keeps the year and reads "Unknown", while a label without exactly one
  // dash is returned unchanged. A single-digit month is accepted.
  for (const auto& c : cases) EXPECT_EQ(month_title(c.label), c.title) << c.label;
}

// The suffix depends on the row's position alone; no date is compared.
TEST(ForecastText, FirstRowIsCurrentTheRestProjected) {
  EXPECT_EQ(row_title("2025-03", 0), "March 2025 (current)");
  EXPECT_EQ(row_title("2025-04", 1), "April 2025 (projected)");
  EXPECT_EQ(row_title("2025-08", 5), "August 2025 (projected)");
}

// The net is rounded from the exact difference: 1200.4 - 800.6 = 399.8 shows as 400, although the
// rounded parts, 1200 and 801, differ by 399.
TEST(ForecastText, SubtitleShowsTheMonthsOwnNet) {
  // The running balance (here far off) plays no part in the subtitle.
  EXPECT_EQ(row_subtitle({"2025-04", 1200.4, 800.6, -5000.0}), "Income: 1200 - Expenses: 801 = Net: 400");
  EXPECT_EQ(row_subtitle({"2025-04", 100.0, 350.0, 0.0}), "Income: 100 - Expenses: 350 = Net: -250");
}

TEST(ForecastText, BalanceSignAndStyle) {
  // Zero, and anything that rounds to it, carries no sign.
  EXPECT_EQ(balance_text(0.0, "USD"), "0 USD");
  EXPECT_EQ(balance_text(-0.4, "USD"), "0 USD");
  EXPECT_EQ(balance_text(0.4, "USD"), "0 USD");
  EXPECT_EQ(balance_text(0.6, "USD"), "+1 USD");
  EXPECT_EQ(balance_class(0.0), "amount-income");
  EXPECT_EQ(balance_text(1234.5, "EUR"), "+1234 EUR");  // ties round to even
  EXPECT_EQ(balance_text(-250.0, "USD"), "-250 USD");
  EXPECT_EQ(balance_class(-250.0), "amount-expense");
  // The style follows the exact value, the text the rounded one, so -0.001 is styled as an expense
  // though such an amount is shown as plain 0.
  EXPECT_EQ(balance_class(-0.001), "amount-expense");
}

// A positive balance gets an added plus; a negative one shows just its own minus.
TEST(ForecastText, FooterCarriesTheSignOnlyWhenNotNegative) {
  EXPECT_EQ(footer_text(900.0, "USD"), "Projected cumulative balance in 6 months: +900 USD");
  EXPECT_EQ(footer_text(-250.0, "GBP"), "Projected cumulative balance in 6 months: -250 GBP");
}

// Tests both ends of the range 1 to 12 and the first value outside each.
TEST(ForecastText, UnknownMonthNames) {
  EXPECT_EQ(month_name_or_unknown(1), "January");
  EXPECT_EQ(month_name_or_unknown(12), "December");
  EXPECT_EQ(month_name_or_unknown(0), "Unknown");
  EXPECT_EQ(month_name_or_unknown(13), "Unknown");
}

}  // namespace
}  // namespace pursly
