/*
 * Turns a month's stored budgets, settings and dates into the plain figures and strings the page
 * puts on screen. load_budget_list() takes the longest path: it reads the month's budgets and
 * spending, lays sandbox amounts over them, has make_row() work out one row at a time and then
 * sums the totals. A read on that path that throws a std::exception is replaced by an empty, zero
 * or "Unknown" value, so one bad read does not cost the whole list. The functions keep no state
 * between calls.
 */
#include "pages/budgets/budgets_logic.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <set>

#include "services/expr.hpp"
#include "util/numbers.hpp"
#include "util/text.hpp"

namespace pursly::budgets {

MonthOf month_before(int year, unsigned month) {
  if (month <= 1) return {year - 1, 12};
  return {year, month - 1};
}

MonthOf month_after(int year, unsigned month) {
  if (month >= 12) return {year + 1, 1};
  return {year, month + 1};
}

std::string rollover_note(bool rollover, double carry) {
  // The negated comparison also holds for NaN, so a carry that is not a number gives no note. A
  // negative carry prints its own minus sign, so only the positive text spells out a plus.
  if (!rollover || !(std::abs(carry) > 0.01)) return {};
  if (carry > 0) return fmt::format(" (+{:.2f} rollover)", carry);
  return fmt::format(" ({:.2f} rollover)", carry);
}

double percent_of(double spent, double effective) {
  return effective > 0 ? spent / effective * 100.0 : 100.0;
}

std::string budget_subtitle(double spent, double effective, bool rollover, double carry) {
  const std::string note = rollover_note(rollover, carry);
  // percent_of() answers a flat 100 here, which would hide the size of the overspend, so it is
  // given in money: effective -20 and spent 30 read "Overspent by 50.00". Smaller differences than
  // 0.005 would print as 0.00 and fall through to the percentage.
  if (!(effective > 0) && spent - effective >= 0.005)
    return fmt::format("Overspent by {:.2f}{}", spent - effective, note);
  return fmt::format("{:.0f}% spent{}", percent_of(spent, effective), note);
}

std::string_view level_class(double percent) {
  if (percent >= 100.0) return "error";
  if (percent >= 75.0) return "warning";
  return "";
}

RemainingText remaining_text(double remaining) {
  if (remaining >= 0) return {fmt::format("{:.2f} left", remaining), false};
  return {fmt::format("{:.2f} over", std::abs(remaining)), true};
}

std::optional<PaceCaption> pace_caption(int year, unsigned month, Date today, double spent, double effective) {
  if (year_of(today) != year || month_of(today) != month || day_of(today) < 3) return std::nullopt;
  const double daily = spent / static_cast<double>(day_of(today));
  // On the 10th of a 30-day month with 150 spent of 300, daily is 15.00 and pace 10.00, so
  // too_fast is set.
  const double pace = std::max(effective, 0.0) / static_cast<double>(days_in_month(year, month));
  return PaceCaption{fmt::format("{:.2f}/day (pace: {:.2f}/day)", daily, pace), daily > pace};
}

std::string footer_text(double total_amount, double total_carry, double total_spent) {
  if (std::abs(total_carry) > 0.01)
    return fmt::format("Total budgeted: {:.2f} ({:+.2f} rollover) - Spent: {:.2f}", total_amount, total_carry,
                       total_spent);
  return fmt::format("Total budgeted: {:.2f} - Spent: {:.2f}", total_amount, total_spent);
}

namespace {

// Runs a read and returns the fallback when it throws a std::exception; anything else thrown
// passes through. The fallback is an ordinary argument, so it is built before the read starts.
template <class F>
auto or_default(F&& f, decltype(f()) fallback) -> decltype(f()) {
  try {
    return f();
  } catch (const std::exception&) {
    return fallback;
  }
}

// The month's spending of each category with a stored budget, read once for all the rows.
using SpentOf = std::map<Id, double>;

BudgetRow make_row(const Database& db, int year, unsigned month, const Budget& b, bool sandboxed,
                   const SparklineTotals& sparklines, const SpentOf& spent_of) {
  const std::string key = month_key(year, month);
  BudgetRow r;
  r.budget = b;
  const auto stored = spent_of.find(b.category_id);
  if (stored != spent_of.end()) {
    r.spent = stored->second;
  } else {
    // The map has no entry for a category without a stored budget, or when the progress read
    // failed as a whole. The sandbox then falls back to the category's plain total for the month.
    r.spent = or_default(
        [&] {
          const auto p = db.get_budget_progress(b.category_id, key);
          if (p) return p->spent;
          return sandboxed ? db.get_category_total(b.category_id, key) : 0.0;
        },
        0.0);
  }
  try {
    const Category c = db.get_category(b.category_id);
    r.title = c.name;
    if (c.icon && !c.icon->empty()) r.icon = c.icon;
    if (c.color && !c.color->empty()) r.color = c.color;
  } catch (const std::exception&) {
    r.title = "Unknown";
  }
  r.effective = b.amount;
  // A sandboxed row keeps the typed amount as its effective budget and a carry of 0; a failed
  // rollover read leaves a stored row the same way.
  if (b.rollover && !sandboxed) {
    const auto roll = or_default([&] { return db.get_budget_with_rollover(b.category_id, key); },
                                 std::optional<Database::Rollover>{});
    if (roll) {
      r.effective = roll->effective_budget;
      r.carry = roll->carry;
    }
  }
  // Only this figure is floored at 0. With effective -20 and spent 30, available is 0 and percent
  // 100, while remaining is -50, so the negative budget still counts.
  r.available = std::max(r.effective, 0.0);
  r.percent = percent_of(r.spent, r.effective);
  r.remaining = r.effective - r.spent;
  r.subtitle = budget_subtitle(r.spent, r.effective, b.rollover, r.carry);
  r.sparkline = sparkline_of(sparklines, b.category_id, year, month);
  return r;
}

}  // namespace

SparklineTotals read_sparkline_totals(const Database& db, int year, unsigned month) {
  return or_default([&] { return db.get_category_month_totals(year, month, 4); }, SparklineTotals{});
}

std::array<double, 4> sparkline_of(const SparklineTotals& totals, Id category_id, int year, unsigned month) {
  std::array<double, 4> out{};
  for (int i = 0; i < 4; ++i) {
    int y = year;
    unsigned m = month;
    // Offsets run from -3 to 0: for January the slots are October, November, December and January.
    shift_month(y, m, i - 3);
    const auto it = totals.find({category_id, month_key(y, m)});
    out[static_cast<std::size_t>(i)] = it == totals.end() ? 0.0 : it->second;
  }
  return out;
}

BudgetList load_budget_list(const Database& db, int year, unsigned month,
                            const std::map<Id, double>& overrides, bool sparklines) {
  const std::string key = month_key(year, month);
  std::vector<Budget> budgets = or_default([&] { return db.list_budgets_for_month(key); }, std::vector<Budget>{});
  std::set<Id> seen;
  BudgetList out;
  const SparklineTotals totals = sparklines ? read_sparkline_totals(db, year, month) : SparklineTotals{};
  const SpentOf spent_of = or_default(
      [&] {
        SpentOf out;
        for (const auto& p : db.get_all_budget_progress(year, month)) out.emplace(p.category_id, p.spent);
        return out;
      },
      SpentOf{});
  for (Budget& b : budgets) {
    seen.insert(b.category_id);
    const auto o = overrides.find(b.category_id);
    const bool sandboxed = o != overrides.end();
    if (sandboxed) {
      // Applying writes the amount with rollover off, so the sandbox shows it that way.
      b.amount = o->second;
      b.rollover = false;
    }
    out.rows.push_back(make_row(db, year, month, b, sandboxed, totals, spent_of));
  }
  // Sandbox budgets for categories without a stored one come last, by category id.
  for (const auto& [category_id, amount] : overrides) {
    // Already listed above with its override applied; a second row would count it twice in the
    // totals.
    if (seen.count(category_id)) continue;
    Budget b;
    b.category_id = category_id;
    b.amount = amount;
    b.month = key;
    out.rows.push_back(make_row(db, year, month, b, true, totals, spent_of));
  }
  for (const BudgetRow& r : out.rows) {
    out.total_budgeted += r.effective;
    out.total_carry += r.carry;
    out.total_spent += r.spent;
  }
  return out;
}

bool previous_month_has_budgets(const Database& db, int year, unsigned month) {
  const MonthOf prev = month_before(year, month);
  return or_default([&] { return !db.list_budgets_for_month(month_key(prev.year, prev.month)).empty(); }, false);
}

std::vector<CurvePoint> sparkline_points(const std::array<double, 4>& values, double width, double height) {
  const double max = std::max(0.0, *std::max_element(values.begin(), values.end()));
  if (!(max > 0.0)) return {};
  std::vector<CurvePoint> pts;
  const double n = static_cast<double>(values.size());
  // In a 60 x 20 box the four points sit at x 0, 20, 40 and 60; the largest value lands at y 1 and
  // a zero at y 19, which leaves a unit at top and bottom for the line's width.
  for (std::size_t i = 0; i < values.size(); ++i)
    pts.push_back({static_cast<double>(i) / (n - 1.0) * width, height - values[i] / max * (height - 2.0) - 1.0});
  return monotone_subdivide(pts, 12);
}

std::optional<double> parse_budget_amount(std::string_view text) {
  const auto v = parse_finite_f64(trim_ws(text));
  if (!v || !(*v > 0.0) || !within_amount_cap(*v)) return std::nullopt;
  return v;
}

std::optional<double> read_cap(const std::optional<std::string>& stored) {
  if (!stored) return std::nullopt;
  const auto v = parse_finite_f64(trim_ws(*stored));
  // cap_display() divides by the cap, so 0 and below must end here as no cap.
  if (!v || !(*v > 0.0)) return std::nullopt;
  return v;
}

CapDisplay cap_display(std::optional<double> cap, double spent) {
  if (!cap) return {"No monthly cap set", 0.0, ""};
  const double percent = spent / *cap * 100.0;
  // The text keeps the true percentage while the bar stops at full: 150 spent of 100 gives 150%, a
  // value of 1.0 and "error".
  return {fmt::format("Spent: {:.2f} / {:.2f} ({:.0f}%)", spent, *cap, percent), std::min(spent / *cap, 1.0),
          level_class(percent)};
}

std::string cap_setting_text(std::string_view entered) {
  const double v = parse_finite_f64(trim_ws(entered)).value_or(0.0);
  return fmt::format("{:.2f}", v);
}

SafeToSpendText safe_to_spend_text(const Database::SafeToSpend& s, std::string_view currency,
                                   bool has_budgets) {
  if (!has_budgets) return {"No budget set", "Set budgets to see daily allowance", false, true};
  if (s.per_day > 0) {
    return {fmt::format("{:.2f} {}/day", s.per_day, currency),
            fmt::format("{:.2f} remaining over {} day{}", s.remaining, s.days_left, s.days_left == 1 ? "" : "s"),
            false};
  }
  return {"Over budget", "No remaining budget this month", true, false};
}

SafeToSpendText safe_to_spend_unavailable() {
  return {"--/day", "Set budgets to see daily allowance", false, false};
}

std::string due_text(std::int64_t days) {
  if (days == 0) return "Due today";
  if (days == 1) return "Due tomorrow";
  return fmt::format("Due in {} days", days);
}

std::string bill_subtitle(Date today, Date due) {
  return fmt::format("{} - {}", due_text(days_between(today, due)), format_date_pattern(due, "%b %d"));
}

std::string bill_amount_text(double amount, std::string_view currency) {
  return fmt::format("-{:.2f} {}", amount, currency);
}

std::string_view cycle_mode_text(BudgetCycleMode mode) {
  switch (mode) {
    case BudgetCycleMode::Payday:
      return "payday";
    case BudgetCycleMode::Rolling:
      return "rolling";
    case BudgetCycleMode::Calendar:
      break;
  }
  return "calendar";
}

std::string spin_setting_text(double value) {
  if (!(value > 0.0)) return "0";
  // Limited before the cast, because converting a double beyond the integer's range is undefined.
  // 30.9 is stored as "30" and infinity as "4294967295".
  const double v = std::min(std::floor(value), 4294967295.0);
  return fmt::format("{}", static_cast<std::uint64_t>(v));
}

double read_whole_setting(const std::optional<std::string>& stored, double fallback) {
  if (!stored) return fallback;
  const auto v = parse_finite_f64(trim_ws(*stored));
  // A fraction or a very large number comes back as stored; limiting it is left to the range of
  // the caller's spin button.
  return v ? *v : fallback;
}

std::string applied_text(std::size_t count) {
  return fmt::format("Applied {} budget change{}", format_count(count), count == 1 ? "" : "s");
}

}  // namespace pursly::budgets
