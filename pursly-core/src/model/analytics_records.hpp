#pragma once
// Computed figures of the totals, recap, forecast and insight queries (nothing here is stored).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/models.hpp"

namespace pursly {

struct CategoryTotal {
  Category category;
  double total = 0.0;
  bool operator==(const CategoryTotal&) const = default;
};

struct DailyTotal {
  Date date{};
  double income = 0.0;
  double expense = 0.0;
  bool operator==(const DailyTotal&) const = default;
};

struct YearTotals {
  int year = 0;
  double income = 0.0;
  double expense = 0.0;
  bool operator==(const YearTotals&) const = default;
};

struct MonthSummary {
  std::string month;  // "YYYY-MM"
  double income = 0.0;
  double expense = 0.0;
  bool operator==(const MonthSummary&) const = default;
};

struct ExportStats {
  std::int64_t transaction_count = 0;
  std::int64_t category_count = 0;  // distinct categories used by transactions
  std::optional<std::string> earliest_date;
  std::optional<std::string> latest_date;
  bool operator==(const ExportStats&) const = default;
};

struct RecapCategory {
  std::string name;
  std::optional<std::string> icon;
  std::optional<std::string> color;
  double amount = 0.0;     // expense total of the month
  double share_pct = 0.0;  // of the month's expense total
  // Against the previous month's expenses of the category; none when that was nothing and
  // there is spending now.
  std::optional<double> change_pct;
  bool operator==(const RecapCategory&) const = default;
};

struct MonthlyRecap {
  double total_income = 0.0;
  double total_expense = 0.0;
  double net = 0.0;  // total_income - total_expense
  std::int64_t transaction_count = 0;
  std::vector<RecapCategory> categories;  // largest amount first
  bool operator==(const MonthlyRecap&) const = default;
};

struct ForecastRow {
  std::string month;  // "YYYY-MM"
  double income = 0.0;
  double expense = 0.0;
  double balance = 0.0;  // running
  bool operator==(const ForecastRow&) const = default;
};

struct Anomaly {
  std::string message;
  double deviation = 0.0;           // positive money difference from the average
  std::optional<Id> category_id;    // none for the month-total entry
  bool operator==(const Anomaly&) const = default;
};

}  // namespace pursly
