/*
 * Computes what the goals page says about a goal and checks what its forms accept. load_goal_rows
 * reads the goals and turns each into a GoalRow, with goal_subtitle joining the amounts, the
 * deadline and the projection into one line. In the other direction, check_goal_form turns the
 * entry texts into a GoalForm or an error to show. The caller passes in the current day, so all
 * dates of one load are measured from the same point.
 */
#include "pages/goals/goals_logic.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "services/expr.hpp"
#include "store/database.hpp"
#include "util/numbers.hpp"
#include "util/text.hpp"

namespace pursly::goals {

double goal_percent(double saved, double target) {
  if (target <= 0.0) return 0.0;
  return std::min(saved / target * 100.0, 100.0);
}

// Compares the raw amounts: 99.60 saved of 100.00 is still active, although the subtitle rounds it
// to 100%.
bool goal_completed(const SavingsGoal& goal) { return goal.saved >= goal.target; }

std::string deadline_part(Date deadline, Date today) {
  const std::int64_t d = days_between(today, deadline);
  if (d >= 1) return fmt::format("{} days left", d);
  if (d == 0) return "Due today";
  return fmt::format("{} days overdue", -d);
}

namespace {

// today + n months, or none when that lies past the dates the calendar can hold.
std::optional<Date> months_ahead(Date today, int n) {
  // Counts the months up to December 9999. From March 2025 that is 7974 * 12 + 9 = 95697, and a
  // larger n gives none before add_months_clamped is called.
  const long long months_to_limit = (9999LL - year_of(today)) * 12LL + (12 - static_cast<int>(month_of(today)));
  if (n > months_to_limit) return std::nullopt;
  return add_months_clamped(today, n);
}

}  // namespace

std::optional<std::string> projection_part(double remaining, double avg, std::optional<Date> deadline, Date today) {
  // The order of these two checks matters: the second one also keeps the division by avg below
  // away from zero.
  if (remaining <= 0.0) return std::nullopt;
  if (avg <= 0.0) return std::string("Start contributing to see projection");
  // Part of a month counts as a whole one: 250 left at 100 a month gives 3. A tiny average can
  // give a quotient beyond int, so the cast saturates and months_ahead then refuses the result.
  const int n = saturating_cast<int>(std::ceil(remaining / avg));
  const std::optional<Date> projected = months_ahead(today, n);
  if (!deadline) {
    // Too far off to name a month: say nothing rather than a wrong date.
    if (!projected) return std::nullopt;
    return fmt::format("Reachable by {} {:04}", month_abbr(month_of(*projected)), year_of(*projected));
  }
  // A projection beyond the calendar is certainly after the deadline.
  const std::int64_t p = projected ? days_between(*projected, *deadline) : -1;
  // p is the number of days from the projected date to the deadline, negative when the projection
  // comes later. Landing on the deadline itself gives 0 and counts as on track.
  if (p <= -1) {
    const std::int64_t d = days_between(today, *deadline);
    // A month is taken as 30 days: 300 left with 60 days to go needs 150.00 a month. A deadline of
    // today or earlier counts as one day, which keeps the divisor above zero.
    const double months_left = static_cast<double>(std::max<std::int64_t>(d, 1)) / 30.0;
    return fmt::format("Behind - need {:.2f}/month to catch up", remaining / months_left);
  }
  // Whole 30-day months, rounded down: 45 days ahead reads "~1 month", 20 days reads "~0 months".
  const std::int64_t k = p / 30;
  return fmt::format("On track - ~{} month{} ahead", k, k == 1 ? "" : "s");
}

std::string goal_subtitle(const SavingsGoal& goal, Date today, std::optional<double> required,
                          std::optional<double> avg) {
  if (goal_completed(goal)) return fmt::format("Completed - {:.2f} {}", goal.target, goal.currency);
  const double remaining = goal.target - goal.saved;
  std::vector<std::string> parts;
  parts.push_back(fmt::format("{:.2f} / {:.2f} {} ({:.0f}%)", goal.saved, goal.target, goal.currency,
                              goal_percent(goal.saved, goal.target)));
  if (remaining > 0.0) parts.push_back(fmt::format("{:.2f} remaining", remaining));
  if (goal.deadline) parts.push_back(deadline_part(*goal.deadline, today));
  if (required && *required > 0.0) parts.push_back(fmt::format("Need {:.2f}/month", *required));
  // A projection can itself be none, so a missing average and an empty projection both leave the
  // part out, with no stray separator in the joined text.
  if (avg)
    if (auto projection = projection_part(remaining, *avg, goal.deadline, today)) parts.push_back(*projection);
  return join(parts, " - ");
}

std::vector<GoalRow> load_goal_rows(const Database& db, Date today) {
  std::vector<SavingsGoal> goals;
  try {
    goals = db.list_goals();
  } catch (const std::exception&) {
    return {};
  }
  std::vector<GoalRow> rows;
  rows.reserve(goals.size());
  for (const auto& g : goals) {
    GoalRow row;
    row.id = g.id;
    row.title = g.name;
    row.currency = g.currency;
    row.completed = goal_completed(g);
    // An empty icon name is treated like a missing one, so the view can use row.icon without a
    // further check.
    if (!row.completed && g.icon && !g.icon->empty()) row.icon = g.icon;
    row.fraction = goal_percent(g.saved, g.target) / 100.0;
    // The goal is already read: the two store computations run on it for the same day.
    row.subtitle = goal_subtitle(g, today, Database::required_monthly(g, today),
                                 Database::avg_monthly_contribution(g, today));
    rows.push_back(std::move(row));
  }
  return rows;
}

std::optional<double> parse_positive_amount(std::string_view text) {
  auto value = parse_finite_f64(trim_ws(text));
  // Written as a negated comparison so that anything not above zero is refused, zero included. The
  // cap is tested last, on a number already known to be finite.
  if (!value || !(*value > 0.0) || !within_amount_cap(*value)) return std::nullopt;
  return value;
}

std::optional<Date> parse_deadline(std::string_view label) {
  if (label.empty()) return std::nullopt;
  return parse_date(trim_ws(label));
}

GoalFormResult check_goal_form(std::string_view name, std::string_view target, std::string_view deadline_label) {
  if (name.empty()) return {std::nullopt, "Please enter a goal name"};
  auto amount = parse_positive_amount(target);
  if (!amount) return {std::nullopt, amount_refusal(target, "Please enter a valid target amount")};
  // The deadline cannot refuse the form: a label that does not parse is stored as no deadline. The
  // empty error goes with a filled form.
  return {GoalForm{std::string(name), *amount, parse_deadline(deadline_label)}, {}};
}

}  // namespace pursly::goals
