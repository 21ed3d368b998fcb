#pragma once
// What the charts page shows for one month, read from the store. Every failed read counts as
// zero or as an empty list, so loading never fails.
#include <optional>
#include <string>
#include <vector>

#include "model/models.hpp"
#include "pages/charts/chart_data.hpp"
#include "pages/charts/sankey_chart.hpp"
#include "store/database.hpp"

namespace pursly {

// "Jan" .. "Dec"; "?" outside 1..12.
std::string chart_month_abbr(unsigned month);
// "Mar 25" for March 2025, "Jan 9" for January 2009.
std::string net_trend_label(int year, unsigned month);

// The comparison of this month's spending with last month's; nothing when either is zero.
struct ChangeCaption {
  std::string text;
  bool more = false;  // more spent than last month: expense colour, else income colour
  bool operator==(const ChangeCaption&) const = default;
};
std::optional<ChangeCaption> change_caption(double this_month, double last_month);

struct ChartsMonthData {
  std::string currency_symbol;
  std::optional<ChangeCaption> caption;
  std::vector<DonutSegment> donut;
  std::vector<BarMonth> bars;             // six months, oldest first, ending with the month
  std::vector<BarMonth> bars_prev_year;   // the same months a year earlier
  std::vector<NetTrendPoint> daily;       // running net of the days with transactions
  std::vector<NetTrendMonth> net_trend;   // twelve months, oldest first
};

ChartsMonthData load_charts_month(const Database& db, int year, unsigned month, TransactionType donut_kind);

// One row of the year-over-year list.
struct YearOverYearRow {
  std::string title;     // the year
  std::string subtitle;  // "Income: 1200 - Expenses: 800"
  std::string delta;     // "+400" or "-50"
  bool positive = true;
  bool operator==(const YearOverYearRow&) const = default;
};
// The two years before `year` and `year` itself, oldest first; years without money are left out.
std::vector<YearOverYearRow> year_over_year_rows(const Database& db, int year, unsigned month);

// Income sources and expense categories of the month for the money-flow diagram.
SankeyChartData money_flow_inputs(const Database& db, int year, unsigned month);

}  // namespace pursly
