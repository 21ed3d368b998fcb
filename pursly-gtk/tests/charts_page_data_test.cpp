// Chart data read from a real database: caption, donut, bars, daily line, net trend,
// year-over-year rows, money-flow inputs, and the PNG writer.
#include <gtest/gtest.h>

#include <cairo.h>

#include <filesystem>
#include <fstream>

#include "pages/charts/chart_colors.hpp"
#include "pages/charts/chart_export.hpp"
#include "pages/charts/charts_page_data.hpp"
#include "support/temp_db.hpp"

namespace pursly {
namespace {

using test::TempDb;
constexpr auto kExpense = TransactionType::Expense;
constexpr auto kIncome = TransactionType::Income;

// The lookups query by name on each call, so a test can name its categories without holding ids.
// Salary needs the income type passed along, while the two expense lookups leave the type to its
// default.
class ChartsPageData : public TempDb {
 protected:
  Id food() const { return category_id("Food and Dining"); }
  Id transport() const { return category_id("Transport"); }
  Id salary() const { return category_id("Salary", kIncome); }
  // Writes the column with plain SQL, which lets a test store text that is no colour at all.
  void set_color(Id id, const char* color) const {
    db_->prepare("UPDATE categories SET color = ?1 WHERE id = ?2").bind_all(color, id).run();
  }
};

TEST(ChartsPageLabels, MonthAbbreviationsAndTrendLabels) {
  EXPECT_EQ(chart_month_abbr(1), "Jan");
  EXPECT_EQ(chart_month_abbr(12), "Dec");
  EXPECT_EQ(chart_month_abbr(0), "?");
  EXPECT_EQ(chart_month_abbr(13), "?");
  // The year is shown modulo 100 without zero padding: 2009 % 100 gives "9" and 2100 % 100 gives
  // "0".
  EXPECT_EQ(net_trend_label(2025, 3), "Mar 25");
  EXPECT_EQ(net_trend_label(2009, 1), "Jan 9");
  EXPECT_EQ(net_trend_label(2100, 1), "Jan 0");
}

TEST(ChartsPageLabels, ChangeCaption) {
  struct Case {
    double now, last;
    std::optional<ChangeCaption> want;
  };
  // The percentage is the change against last month: 80 after 120 is -40 / 120, shown as 33% less.
  // Only a real rise sets the flag, so equal months read "0% less". A zero on either side gives no
  // caption.
  const Case cases[] = {
      {150, 100, ChangeCaption{"50% more than last month", true}},
      {100, 100, ChangeCaption{"0% less than last month", false}},
      {80, 120, ChangeCaption{"33% less than last month", false}},
      {100, 0, std::nullopt},
      {0, 100, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(change_caption(c.now, c.last), c.want) << c.now << " vs " << c.last;
}

// From January 2025 the windows cross the year end: the bars run August 2024 to January 2025, the
// comparison bars August 2023 to January 2024, and the trend February 2024 to January 2025. The
// dates below sit mostly in the first or last month of one of these windows.
TEST_F(ChartsPageData, JanuaryLooksBackAcrossTheYear) {
  add_transaction(100, kExpense, food(), "2024-12-10");
  add_transaction(150, kExpense, food(), "2025-01-05");
  add_transaction(1000, kIncome, salary(), "2025-01-01");
  // The last day of the oldest bar month, which a window that started late would lose.
  add_transaction(40, kExpense, food(), "2024-08-31");
  // One month too old for the trend, but the last month of the comparison bars.
  add_transaction(7, kExpense, food(), "2024-01-15");
  add_transaction(20, kIncome, salary(), "2024-02-01");

  const auto d = load_charts_month(*db_, 2025, 1, kExpense);
  ASSERT_TRUE(d.caption);
  EXPECT_EQ(d.caption->text, "50% more than last month");
  EXPECT_TRUE(d.caption->more);

  ASSERT_EQ(d.bars.size(), 6u);
  EXPECT_EQ(d.bars.front().label, "Aug");
  EXPECT_EQ(d.bars.back().label, "Jan");
  EXPECT_DOUBLE_EQ(d.bars.front().expense, 40);
  EXPECT_DOUBLE_EQ(d.bars.back().income, 1000);
  EXPECT_DOUBLE_EQ(d.bars.back().expense, 150);
  EXPECT_DOUBLE_EQ(d.bars[4].expense, 100);  // December 2024

  ASSERT_EQ(d.bars_prev_year.size(), 6u);
  EXPECT_EQ(d.bars_prev_year.front().label, "Aug");
  EXPECT_DOUBLE_EQ(d.bars_prev_year.back().expense, 7);  // January 2024
  // August 2023 has no transactions, yet it keeps its place in the list with a zero.
  EXPECT_DOUBLE_EQ(d.bars_prev_year.front().expense, 0);

  ASSERT_EQ(d.net_trend.size(), 12u);
  EXPECT_EQ(d.net_trend.front().label, "Feb 24");
  EXPECT_EQ(d.net_trend.back().label, "Jan 25");
  EXPECT_DOUBLE_EQ(d.net_trend.front().net, 20);
  // Income less expenses for the single month: 1000 - 150.
  EXPECT_DOUBLE_EQ(d.net_trend.back().net, 850);
}

// The line is a running balance within the month, with one point per day that has transactions:
// 500, then 500 - 30 = 470, then 470 - 30 = 440. The rows are added out of date order, so the
// points must come back sorted by day, and the April row must stay out.
TEST_F(ChartsPageData, DailyLineRunsOverDaysWithTransactions) {
  add_transaction(30, kExpense, food(), "2025-03-21");
  add_transaction(500, kIncome, salary(), "2025-03-03");
  add_transaction(20, kExpense, transport(), "2025-03-10");
  add_transaction(5, kExpense, food(), "2025-03-10", "EUR", 2.0);
  add_transaction(99, kExpense, food(), "2025-04-01");

  const auto d = load_charts_month(*db_, 2025, 3, kExpense);
  ASSERT_EQ(d.daily.size(), 3u);
  EXPECT_DOUBLE_EQ(d.daily[0].day, 3);
  EXPECT_DOUBLE_EQ(d.daily[0].value, 500);
  EXPECT_DOUBLE_EQ(d.daily[1].day, 10);
  EXPECT_DOUBLE_EQ(d.daily[1].value, 470);  // 20 + 5 x 2 in the base currency
  EXPECT_DOUBLE_EQ(d.daily[2].day, 21);
  EXPECT_DOUBLE_EQ(d.daily[2].value, 440);
  EXPECT_FALSE(d.caption);  // no spending in February

  // A month without transactions gives no points at all, not a flat line at zero.
  EXPECT_TRUE(load_charts_month(*db_, 2025, 2, kExpense).daily.empty());
}

TEST_F(ChartsPageData, DonutFollowsKindOrderAndColours) {
  add_transaction(10, kExpense, food(), "2025-03-02");
  add_transaction(90, kExpense, transport(), "2025-03-02");
  add_transaction(300, kIncome, salary(), "2025-03-02");
  // Food is the smaller slice and so lands at index 1, which decides the palette entry checked
  // below.
  set_color(food(), "not a colour");

  const auto expenses = load_charts_month(*db_, 2025, 3, kExpense).donut;
  ASSERT_EQ(expenses.size(), 2u);
  EXPECT_EQ(expenses[0].name, "Transport");
  EXPECT_EQ(expenses[0].category_id, transport());
  EXPECT_DOUBLE_EQ(expenses[0].amount, 90);
  const Rgb own = *hex_to_rgb("#3498db");
  EXPECT_DOUBLE_EQ(expenses[0].r, own.r);
  EXPECT_DOUBLE_EQ(expenses[0].b, own.b);
  // Unreadable colour: the fallback palette entry of its position.
  EXPECT_DOUBLE_EQ(expenses[1].r, kCategoryPalette[1].r);
  EXPECT_DOUBLE_EQ(expenses[1].g, kCategoryPalette[1].g);

  const auto income = load_charts_month(*db_, 2025, 3, kIncome).donut;
  ASSERT_EQ(income.size(), 1u);
  EXPECT_EQ(income[0].name, "Salary");
}

// The symbol follows the setting at each load. A code without a known symbol yields an empty
// string, not the code itself.
TEST_F(ChartsPageData, CurrencySymbolFromTheBaseCurrency) {
  EXPECT_EQ(load_charts_month(*db_, 2025, 3, kExpense).currency_symbol, "$");
  db_->set_setting("base_currency", "JPY");
  EXPECT_EQ(load_charts_month(*db_, 2025, 3, kExpense).currency_symbol, "¥");
  db_->set_setting("base_currency", "XYZ");
  EXPECT_EQ(load_charts_month(*db_, 2025, 3, kExpense).currency_symbol, "");
}

TEST_F(ChartsPageData, FailedReadsCountAsNothing) {
  add_transaction(10, kExpense, food(), "2025-03-02");
  // With the table renamed, queries that name it fail. The loader must still return a usable
  // result: empty lists where there is nothing to show, and six bar months holding zeros.
  db_->execute_raw("ALTER TABLE transactions RENAME TO transactions_gone");
  const auto d = load_charts_month(*db_, 2025, 3, kExpense);
  EXPECT_TRUE(d.donut.empty());
  EXPECT_TRUE(d.daily.empty());
  ASSERT_EQ(d.bars.size(), 6u);
  EXPECT_DOUBLE_EQ(d.bars.back().expense, 0);
  EXPECT_FALSE(d.caption);
  EXPECT_TRUE(year_over_year_rows(*db_, 2025, 3).empty());
}

// The year 2024 has only an April row, so its March is left out instead of appearing as zeros.
// Rows run from the oldest year to the newest, and the last field tells whether the net is
// positive.
TEST_F(ChartsPageData, YearOverYearSkipsEmptyYears) {
  add_transaction(1200, kIncome, salary(), "2023-03-01");
  add_transaction(800, kExpense, food(), "2023-03-04");
  add_transaction(50, kExpense, food(), "2025-03-04");
  add_transaction(999, kExpense, food(), "2024-04-04");  // another month

  const auto rows = year_over_year_rows(*db_, 2025, 3);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (YearOverYearRow{"Mar 2023", "Income: 1200 - Expenses: 800", "+400", true}));
  EXPECT_EQ(rows[1], (YearOverYearRow{"Mar 2025", "Income: 0 - Expenses: 50", "-50", false}));
}

// Within a kind the entries come largest first, so Transport with 90 stands before Food with 10.
TEST_F(ChartsPageData, MoneyFlowInputsPerKind) {
  add_transaction(300, kIncome, salary(), "2025-03-02");
  add_transaction(90, kExpense, transport(), "2025-03-02");
  add_transaction(10, kExpense, food(), "2025-03-02");
  const auto flow = money_flow_inputs(*db_, 2025, 3);
  ASSERT_EQ(flow.income.size(), 1u);
  ASSERT_EQ(flow.expense.size(), 2u);
  EXPECT_EQ(flow.income[0].label, "Salary");
  EXPECT_EQ(flow.expense[0].label, "Transport");
  EXPECT_DOUBLE_EQ(flow.expense[1].amount, 10);
}

TEST(ChartExport, RendersTransparentImageAndWritesPng) {
  auto image = render_chart_image(40, 30, [](cairo_t* cr, double, double) {
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_rectangle(cr, 0, 0, 10, 10);
    cairo_fill(cr);
  });
  ASSERT_TRUE(image);
  EXPECT_EQ(cairo_image_surface_get_width(image->surface), 40);
  const unsigned char* px = cairo_image_surface_get_data(image->surface);
  const int stride = cairo_image_surface_get_stride(image->surface);
  // ARGB32 pixels are 32-bit words in native byte order, so on a little-endian machine the alpha
  // value is the fourth byte.
  EXPECT_EQ(px[3], 255);                   // painted corner is opaque
  // The pixel at x 30, y 20: twenty full rows, thirty pixels of four bytes, then the alpha byte.
  // It lies outside the 10 by 10 square.
  EXPECT_EQ(px[stride * 20 + 4 * 30 + 3], 0);  // the rest stays transparent

  test::TempDir dir;
  const auto path = (dir / "chart.png").string();
  { std::ofstream(path) << "old contents that must go"; }
  // The writer returns something that tests true only when it failed, so false here means the file
  // was written.
  EXPECT_FALSE(write_chart_png(image->surface, path));
  const std::string bytes = test::read_file_bytes(path);
  ASSERT_GT(bytes.size(), 8u);
  // A PNG file starts with one non-text byte followed by these three letters. Finding them at the
  // front shows that the old text was replaced, not appended to.
  EXPECT_EQ(bytes.substr(1, 3), "PNG");
  cairo_surface_t* back = cairo_image_surface_create_from_png(path.c_str());
  EXPECT_EQ(cairo_surface_status(back), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(cairo_image_surface_get_height(back), 30);
  cairo_surface_destroy(back);

  // The parent directory does not exist, so the write has to report an error. A width of zero in
  // turn must yield no image.
  EXPECT_TRUE(write_chart_png(image->surface, (dir / "missing" / "chart.png").string()));
  EXPECT_FALSE(render_chart_image(0, 10, [](cairo_t*, double, double) {}));
}

}  // namespace
}  // namespace pursly
