/*
 * Turns database reads and recap records into the strings, icon names and style classes that the
 * insights page shows. The streak functions ask the database and let a failed read end or zero the
 * count, so a caller gets a number instead of an exception from them. The recap functions work on
 * records that were already read and return RecapRow values in display order, summary first, with
 * change_badge supplying the suffix of a category row. Nothing here keeps state between calls.
 */
#include "pages/insights/insights_logic.hpp"

#include <fmt/format.h>

#include <exception>
#include <utility>

#include "util/dates.hpp"
#include "util/numbers.hpp"

namespace pursly::insights {

// The unit must be a singular that takes a plain "s". The test is for exactly 1, so -1 would read
// "-1 days".
std::string count_text(long long count, std::string_view unit) {
  return fmt::format("{} {}{}", count, unit, count == 1 ? "" : "s");
}

int months_under_budget(const Database& db, int year, unsigned month) {
  // Walks back one month per pass, at most kMaxMonthStreak reads. With February and January 2025
  // within budget and December 2024 over it, two passes count and the third breaks, giving 2.
  int count = 0;
  while (count < kMaxMonthStreak) {
    std::vector<Database::CategoryBudgetProgress> rows;
    try {
      rows = db.get_all_budget_progress(year, month);
    } catch (const std::exception&) {
      break;
    }
    if (rows.empty()) break;
    bool within = true;
    for (const auto& r : rows)
      if (r.spent > r.budget) within = false;
    if (!within) break;
    ++count;
    // Moves the by-value copies of year and month, so the caller's date stays put. The step comes
    // after the count, since the month just checked is the one counted.
    shift_month(year, month, -1);
  }
  return count;
}

int months_positive_savings(const Database& db, int year, unsigned month) {
  try {
    return db.get_positive_savings_streak(year, month, kMaxMonthStreak);
  } catch (const std::exception&) {
    return 0;
  }
}

int no_spend_days(const Database& db, Date today) {
  try {
    return db.get_no_spend_streak(today);
  } catch (const std::exception&) {
    return 0;
  }
}

std::string badge_icon(std::string_view name) {
  // Matching is exact, case included, so a renamed achievement drops to the fallback icon until
  // its entry here is renamed too.
  static constexpr std::pair<std::string_view, std::string_view> kBadges[] = {
      {"First Transaction", "tabler-sparkles"},
      {"7-Day No-Spend", "tabler-calendar-check"},
      {"30-Day No-Spend", "tabler-hourglass-high"},
      {"Month Under Budget", "tabler-shield-check"},
      {"3 Months Under Budget", "tabler-shield-star"},
      {"First Goal Completed", "tabler-target-arrow"},
      {"100 Transactions", "tabler-list-check"},
      {"Budget Streak 6mo", "tabler-crown"},
      {"500 Transactions", "tabler-receipt"},
      {"1000 Transactions", "tabler-diamond"},
      {"First Recurring", "tabler-clock-check"},
      {"5 Goals Completed", "tabler-trophy"},
      {"Year Under Budget", "tabler-rosette-discount-check"},
      {"Big Saver", "tabler-moneybag"},
      {"Category Master", "tabler-chart-arrows-vertical"},
      {"Streak Champion", "tabler-rocket"},
  };
  for (const auto& [badge_name, icon] : kBadges)
    if (badge_name == name) return std::string(icon);
  return "tabler-award";
}

std::string earned_date_text(std::string_view earned_at) {
  // Without a space find() gives npos, and substr then returns the whole text; a bare date passes
  // through unchanged and an empty stamp stays empty.
  return std::string(earned_at.substr(0, earned_at.find(' ')));
}

ChangeBadge change_badge(std::optional<double> change_pct) {
  if (!change_pct) return {"new", {"caption", "dim-label"}};
  const double c = *change_pct;
  // The text uses the cut percentage, the colour below the uncut one. So 10.4 reads "+10%" yet
  // gets "error", while 10.0 stays "dim-label"; -0.4 is cut to 0 and reads "+0%".
  const std::int64_t whole = whole_percent(c);
  ChangeBadge badge{whole >= 0 ? fmt::format("+{}%", whole) : fmt::format("{}%", whole), {"caption"}};
  badge.classes.push_back(c > 10.0 ? "error" : c < -10.0 ? "success" : "dim-label");
  return badge;
}

std::vector<RecapRow> month_recap_rows(int year, unsigned month, const MonthlyRecap& recap) {
  std::vector<RecapRow> rows;
  // The summary has no icon or suffix; its "property" class makes libadwaita stress the subtitle,
  // which holds the figures.
  rows.push_back({fmt::format("{:04}-{:02} Summary", year, month),
                  fmt::format("Income: {:.2f} | Expenses: {:.2f} | Net: {:.2f} | {} transactions", recap.total_income,
                              recap.total_expense, recap.net, format_count(recap.transaction_count)),
                  std::nullopt, std::nullopt, {}, {"property"}});
  for (const auto& c : recap.categories) {
    // The badge is a local of this pass, so its text and classes can be moved into the row.
    ChangeBadge badge = change_badge(c.change_pct);
    rows.push_back({c.name, fmt::format("{:.2f} ({:.1f}%)", c.amount, c.share_pct),
                    c.icon ? *c.icon : std::string("folder-symbolic"), std::move(badge.text),
                    std::move(badge.classes), {}});
  }
  return rows;
}

std::vector<RecapRow> year_recap_rows(int year, const std::vector<MonthSummary>& months) {
  double income = 0.0;
  double expense = 0.0;
  // The totals are summed before any month is skipped, so they cover the full input and not just
  // the months listed below.
  for (const auto& m : months) {
    income += m.income;
    expense += m.expense;
  }
  std::vector<RecapRow> rows;
  rows.push_back({fmt::format("{} Summary", year),
                  fmt::format("Income: {:.2f} | Expenses: {:.2f} | Net: {:.2f}", income, expense, income - expense),
                  std::nullopt, std::nullopt, {}, {"property"}});
  for (const auto& m : months) {
    if (!(m.income > 0.0 || m.expense > 0.0)) continue;
    const double net = m.income - m.expense;
    // Income 1000 and expense 1200.5 give the suffix "-200.50" in "error"; a net of exactly 0
    // shows "+0.00" in "success".
    rows.push_back({m.month, fmt::format("In: {:.2f}  Out: {:.2f}  Net: {:.2f}", m.income, m.expense, net),
                    std::nullopt, fmt::format("{:+.2f}", net), {net >= 0.0 ? "success" : "error"}, {}});
  }
  return rows;
}

std::string deviation_text(double deviation, std::string_view currency) {
  return "Deviation: " + format_money(deviation, currency);
}

std::string anomaly_icon(double deviation) {
  // A deviation of 0 takes the info icon together with the negative ones.
  return deviation > 0.0 ? "tabler-alert-triangle" : "tabler-info-circle";
}

}  // namespace pursly::insights
