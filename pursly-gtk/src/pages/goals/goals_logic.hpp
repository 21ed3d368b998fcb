#pragma once
// Texts and checks of the goals page, free of widgets and of the database handle.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/models.hpp"
#include "util/dates.hpp"

namespace pursly {

class Database;

namespace goals {

// Percent saved, capped at 100; 0 for a target of zero or less.
double goal_percent(double saved, double target);
bool goal_completed(const SavingsGoal& goal);

// "{} days left", "Due today" or "{} days overdue".
std::string deadline_part(Date deadline, Date today);

// Where the pace saved so far leads; none when nothing is left to save. `avg` is the average
// monthly contribution.
std::optional<std::string> projection_part(double remaining, double avg, std::optional<Date> deadline, Date today);

// The row subtitle. `required` and `avg` are none when their reads failed.
std::string goal_subtitle(const SavingsGoal& goal, Date today, std::optional<double> required,
                          std::optional<double> avg);

// One row of the page, as loaded.
struct GoalRow {
  Id id = 0;
  std::string title;
  std::string subtitle;
  std::string currency;
  bool completed = false;
  std::optional<std::string> icon;  // the goal's own icon, active goals only
  double fraction = 0.0;            // level bar value, 0 to 1
};

// Every goal by id, completed or not; a failing read gives no rows.
std::vector<GoalRow> load_goal_rows(const Database& db, Date today);

// Form checks: the error text to show, or the value.
// Trimmed, a finite decimal number above zero.
std::optional<double> parse_positive_amount(std::string_view text);
// The date row's label: empty or unreadable gives none.
std::optional<Date> parse_deadline(std::string_view label);

struct GoalForm {
  std::string name;
  double target = 0.0;
  std::optional<Date> deadline;
};
// The checked form, or the refusal to show.
struct GoalFormResult {
  std::optional<GoalForm> form;
  std::string error;
};
GoalFormResult check_goal_form(std::string_view name, std::string_view target, std::string_view deadline_label);

}  // namespace goals
}  // namespace pursly
