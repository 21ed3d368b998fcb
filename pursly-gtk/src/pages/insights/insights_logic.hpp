#pragma once
// Texts, badge icons and streak counts of the insights page; no widgets.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/analytics_records.hpp"
#include "store/database.hpp"

namespace pursly::insights {

// Month streaks look back at most this many months (the current one included).
inline constexpr int kMaxMonthStreak = 24;

// "1 day", "0 days", "3 months": the plural "s" for every count but 1.
std::string count_text(long long count, std::string_view unit);

// Months in a row, from (year, month) backwards, in which every budgeted category stayed within its
// budget. A month without budgets or a failed read ends the count.
int months_under_budget(const Database& db, int year, unsigned month);
// Months in a row, from (year, month) backwards, whose income is at least their expense; a month with
// neither income nor expense ends the count. One query; a failed read counts as no months.
int months_positive_savings(const Database& db, int year, unsigned month);
// Days without an expense up to `today`; 0 when the read fails.
int no_spend_days(const Database& db, Date today);

// Badge of an achievement by its exact name; "tabler-award" for names without one.
std::string badge_icon(std::string_view achievement_name);
// The date part of an earned-at stamp ("2025-03-01 12:00:00" -> "2025-03-01").
std::string earned_date_text(std::string_view earned_at);

// A row of the recap list as it is shown.
struct RecapRow {
  std::string title;
  std::string subtitle;
  std::optional<std::string> icon;      // 20-pixel prefix icon
  std::optional<std::string> suffix;    // suffix label text
  std::vector<std::string> suffix_classes;
  std::vector<std::string> row_classes;
  bool operator==(const RecapRow&) const = default;
};

// Suffix of a category's change against the month before: "+12%", "-3%" or "new"; the whole
// percentage is cut toward zero as in the anomaly texts.
struct ChangeBadge {
  std::string text;
  std::vector<std::string> classes;
  bool operator==(const ChangeBadge&) const = default;
};
ChangeBadge change_badge(std::optional<double> change_pct);

// Summary row, then one row per category.
std::vector<RecapRow> month_recap_rows(int year, unsigned month, const MonthlyRecap& recap);
// Summary row, then one row per month that has income or expense.
std::vector<RecapRow> year_recap_rows(int year, const std::vector<MonthSummary>& months);

// "Deviation: 24849.44 USD", in the base currency the anomalies are totalled in.
std::string deviation_text(double deviation, std::string_view currency);
std::string anomaly_icon(double deviation);

}  // namespace pursly::insights
