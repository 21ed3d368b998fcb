/*
 * Turns database totals into the records that the charts, the comparison rows and the money-flow
 * view show. Each read is guarded separately: one that throws a standard exception yields empty or
 * default data, so the other charts still load. load_charts_month makes one twelve-month query
 * serve the caption, the bars and the net trend, which therefore agree with each other. All month
 * lists run oldest first and end with the shown month, and the labels are rebuilt by counting
 * months back from it.
 */
#include "pages/charts/charts_page_data.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "pages/charts/chart_colors.hpp"
#include "util/dates.hpp"

namespace pursly {
namespace {

// Income and expense of `count` months ending with (year, month), oldest first, from one query;
// a failed read counts as nothing.
std::vector<MonthSummary> month_totals_or_zero(const Database& db, int year, unsigned month, int count) {
  try {
    auto months = db.get_month_totals(year, month, count);
    // A list of any other length is dropped too, so callers can index the months they asked for
    // without checking.
    if (months.size() == static_cast<std::size_t>(count)) return months;
  } catch (const std::exception&) {
  }
  // A negative count would turn into a huge size, so it is held at 0.
  return std::vector<MonthSummary>(static_cast<std::size_t>(std::max(count, 0)));
}

std::vector<CategoryTotal> category_totals_or_none(const Database& db, int year, unsigned month,
                                                   TransactionType kind) {
  try {
    return db.get_monthly_totals_by_category(year, month, kind);
  } catch (const std::exception&) {
    return {};
  }
}

// The last six of `months` (oldest first, ending with `month`) as bars.
std::vector<BarMonth> last_six(const std::vector<MonthSummary>& months, unsigned month) {
  std::vector<BarMonth> out;
  const std::size_t first = months.size() > 6 ? months.size() - 6 : 0;
  // The bar labels carry no year, so the year only serves shift_month and can start at 0.
  int y = 0;
  unsigned m = month;
  // Goes back one month less than the number of bars, as the last bar is `month` itself. With
  // twelve months, first is 6 and the shift is -5, so bars ending in March start in October.
  shift_month(y, m, -static_cast<int>(months.size() - first - 1));
  for (std::size_t i = first; i < months.size(); ++i, shift_month(y, m, 1))
    out.push_back({chart_month_abbr(m), months[i].income, months[i].expense});
  return out;
}

}  // namespace

std::string chart_month_abbr(unsigned month) {
  if (month < 1 || month > 12) return "?";
  return std::string(month_abbr(month));
}

std::string net_trend_label(int year, unsigned month) {
  return fmt::format("{} {}", chart_month_abbr(month), year % 100);
}

std::optional<ChangeCaption> change_caption(double this_month, double last_month) {
  // Needs spending in both months: a zero last month would divide by zero, and a NaN fails the
  // test as well.
  if (!(this_month > 0.0 && last_month > 0.0)) return std::nullopt;
  // The percentage has no sign, since the wording gives the direction: 150 after 120 is 25% more.
  const double p = std::abs(this_month - last_month) / last_month * 100.0;
  if (this_month > last_month) return ChangeCaption{fmt::format("{:.0f}% more than last month", p), true};
  return ChangeCaption{fmt::format("{:.0f}% less than last month", p), false};
}

ChartsMonthData load_charts_month(const Database& db, int year, unsigned month, TransactionType donut_kind) {
  ChartsMonthData data;

  std::string code = "USD";
  try {
    // A missing setting keeps "USD", while a stored code that the table does not know gives an
    // empty symbol.
    if (auto stored = db.get_setting("base_currency")) code = *stored;
  } catch (const std::exception&) {
    // keep the default
  }
  data.currency_symbol = std::string(currency_symbol(code));

  // Twelve months to the shown one: the net trend, the bars and the change against last month.
  const auto year_to_month = month_totals_or_zero(db, year, month, 12);
  // Index 11 is the shown month and 10 the one before; month_totals_or_zero guarantees twelve
  // entries even after a failed read.
  data.caption = change_caption(year_to_month[11].expense, year_to_month[10].expense);

  const auto totals = category_totals_or_none(db, year, month, donut_kind);
  data.donut.reserve(totals.size());
  for (std::size_t i = 0; i < totals.size(); ++i) {
    const auto& t = totals[i];
    // The fallback colour follows the position in the totals, so it can change when their order
    // does.
    const Rgb c = donut_segment_color(t.category.color, i);
    data.donut.push_back({t.category.name, t.category.id, t.total, c.r, c.g, c.b});
  }

  data.bars = last_six(year_to_month, month);
  // Six months ending with the same month a year earlier, so equal positions in the two bar lists
  // are the same calendar month.
  data.bars_prev_year = last_six(month_totals_or_zero(db, year - 1, month, 6), month);

  std::vector<DailyTotal> days;
  try {
    days = db.get_daily_totals(year, month);
  } catch (const std::exception&) {
    days.clear();
  }
  // The running net is only right in date order. A date absent from the list adds no point of its
  // own.
  std::stable_sort(days.begin(), days.end(), [](const DailyTotal& a, const DailyTotal& b) { return a.date < b.date; });
  double running = 0.0;
  for (const auto& d : days) {
    // A day with income 100 followed by one with expense 30 gives the points 100 and 70.
    running = running + d.income - d.expense;
    data.daily.push_back({static_cast<double>(day_of(d.date)), running});
  }

  int y = year;
  unsigned m = month;
  // Eleven back, because the twelve entries include the shown month: for March 2025 the first
  // label is April 2024.
  shift_month(y, m, -11);
  for (const auto& t : year_to_month) {
    data.net_trend.push_back({net_trend_label(y, m), t.income - t.expense});
    shift_month(y, m, 1);
  }
  return data;
}

std::vector<YearOverYearRow> year_over_year_rows(const Database& db, int year, unsigned month) {
  std::vector<YearTotals> years;
  try {
    years = db.get_yearly_comparison(month, {year - 2, year - 1, year});
  } catch (const std::exception&) {
    years.clear();
  }
  std::vector<YearOverYearRow> out;
  for (const auto& t : years) {
    // A year with neither income nor expense gets no row, so the result may hold fewer than three.
    if (!(t.income > 0.0 || t.expense > 0.0)) continue;
    // The plus sign is added by hand, as the format writes only a minus: 3000 against 2500 gives
    // "+500". A zero difference counts as positive.
    const double d = t.income - t.expense;
    // Each row holds one month of its year: it is named by both ("Mar 2023").
    out.push_back({format_date_pattern(make_date(t.year, month, 1), "%b %Y"),
                   fmt::format("Income: {:.0f} - Expenses: {:.0f}", t.income, t.expense),
                   d >= 0.0 ? fmt::format("+{:.0f}", d) : fmt::format("{:.0f}", d), d >= 0.0});
  }
  return out;
}

SankeyChartData money_flow_inputs(const Database& db, int year, unsigned month) {
  SankeyChartData data;
  const auto income = category_totals_or_none(db, year, month, TransactionType::Income);
  const auto expense = category_totals_or_none(db, year, month, TransactionType::Expense);
  // The index restarts for each list, so incomes and expenses step through their own fallback
  // colours independently.
  for (std::size_t i = 0; i < income.size(); ++i)
    data.income.push_back(make_sankey_input(income[i].category.name, income[i].total, income[i].category.color,
                                            TransactionType::Income, i));
  for (std::size_t i = 0; i < expense.size(); ++i)
    data.expense.push_back(make_sankey_input(expense[i].category.name, expense[i].total, expense[i].category.color,
                                             TransactionType::Expense, i));
  return data;
}

}  // namespace pursly
