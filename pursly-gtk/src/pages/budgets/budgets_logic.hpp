#pragma once
// What the budgets page shows, worked out without widgets: row figures and texts, the footer,
// the cap card, the safe-to-spend card, bill rows, the budget form check and what-if counts.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/curve.hpp"
#include "model/models.hpp"
#include "store/database.hpp"
#include "util/dates.hpp"

namespace pursly::budgets {

// (year, month) of the month before; January goes to December of the year before.
struct MonthOf {
  int year = 0;
  unsigned month = 1;
  bool operator==(const MonthOf&) const = default;
};
MonthOf month_before(int year, unsigned month);
MonthOf month_after(int year, unsigned month);

// " (+12.50 rollover)", " (-3.00 rollover)" or "" (no rollover, or a carry within 0.01).
std::string rollover_note(bool rollover, double carry);
// spent / effective x 100; 100 (all of it gone) when the effective budget is not above 0.
double percent_of(double spent, double effective);
// The row's subtitle: "{:.0f}% spent{note}", or "Overspent by {:.2f}{note}" when the effective
// budget is not above 0 and something is spent beyond it.
std::string budget_subtitle(double spent, double effective, bool rollover, double carry);
// "error" at 100 % and above, "warning" from 75 %, else "".
std::string_view level_class(double percent);
// "12.00 left" or "3.00 over" (with over = true).
struct RemainingText {
  std::string text;
  bool over = false;
};
RemainingText remaining_text(double remaining);

// "{daily}/day (pace: {pace}/day)": only for today's month from its 3rd day on; an effective
// budget not above 0 allows a pace of 0.
struct PaceCaption {
  std::string text;
  bool too_fast = false;  // spending per day above the month's even pace
};
std::optional<PaceCaption> pace_caption(int year, unsigned month, Date today, double spent, double effective);

// "Total budgeted: {amounts} - Spent: {spent}"; carries beyond a cent are named apart:
// "Total budgeted: 300.00 (-50.00 rollover) - Spent: 120.00".
std::string footer_text(double total_amount, double total_carry, double total_spent);

// One budget row as the page shows it.
struct BudgetRow {
  Budget budget;
  std::string title;                 // "Unknown" when the category cannot be read
  std::optional<std::string> icon;   // the category's icon, untinted
  std::optional<std::string> color;  // non-empty colour for tinting
  double spent = 0.0;
  double effective = 0.0;
  double available = 0.0;  // the effective budget, 0 when it is not above 0
  double carry = 0.0;
  double percent = 0.0;
  double remaining = 0.0;
  std::string subtitle;               // budget_subtitle
  std::array<double, 4> sparkline{};  // this month and the three before, oldest first
};
struct BudgetList {
  std::vector<BudgetRow> rows;
  double total_budgeted = 0.0;  // effective figures, carries included
  double total_carry = 0.0;     // the carries alone
  double total_spent = 0.0;
};
// The month's budgets with their figures. Read failures count as empty, 0 or "Unknown".
// `overrides` replaces stored amounts (and adds categories without a budget) for a sandbox view.
// Without `sparklines` the rows' sparklines stay at 0 (the page reads them off the UI thread).
BudgetList load_budget_list(const Database& db, int year, unsigned month,
                            const std::map<Id, double>& overrides = {}, bool sparklines = true);
// Every category's totals of the four months to (year, month), by (category id, month key).
using SparklineTotals = std::map<std::pair<Id, std::string>, double>;
SparklineTotals read_sparkline_totals(const Database& db, int year, unsigned month);
// One category's sparkline from those totals: (year, month) and the three months before, oldest first.
std::array<double, 4> sparkline_of(const SparklineTotals& totals, Id category_id, int year, unsigned month);
// Whether the month before has at least one budget (a read error counts as none).
bool previous_month_has_budgets(const Database& db, int year, unsigned month);

// Sparkline points in a width x height box; empty when nothing is to be drawn.
std::vector<CurvePoint> sparkline_points(const std::array<double, 4>& values, double width, double height);

// The budget dialogs' amount: a finite number above 0 and within the cap, after trimming.
std::optional<double> parse_budget_amount(std::string_view text);

// Monthly cap card.
struct CapDisplay {
  std::string text;
  double value = 0.0;       // level bar, 0..1
  std::string_view level;   // "", "warning" or "error"
};
// The stored "monthly_budget_cap" value read as a cap; none when absent, not a number or not above 0.
std::optional<double> read_cap(const std::optional<std::string>& stored);
CapDisplay cap_display(std::optional<double> cap, double spent);
// What the cap dialog stores: "{:.2f}" of the number, text that does not read counting as 0.
std::string cap_setting_text(std::string_view entered);

// SAFE TO SPEND card.
struct SafeToSpendText {
  std::string main;
  std::string caption;
  bool over = false;     // "Over budget": the main label takes the expense colour
  bool neutral = false;  // "No budget set": neither colour
};
// A month without any budget has nothing to be over: "No budget set".
SafeToSpendText safe_to_spend_text(const Database::SafeToSpend& s, std::string_view currency,
                                   bool has_budgets);
// When the figures cannot be read.
SafeToSpendText safe_to_spend_unavailable();

// "Due today", "Due tomorrow", "Due in {} days".
std::string due_text(std::int64_t days);
std::string bill_subtitle(Date today, Date due);
std::string bill_amount_text(double amount, std::string_view currency);

// Budget cycle modes as stored, and the spin buttons' values as stored.
std::string_view cycle_mode_text(BudgetCycleMode mode);
std::string spin_setting_text(double value);
// A stored whole number setting, else the fallback.
double read_whole_setting(const std::optional<std::string>& stored, double fallback);

// "Applied {} budget change{}".
std::string applied_text(std::size_t count);

}  // namespace pursly::budgets
