// Goal subtitles, projections and form checks.
#include <gtest/gtest.h>

#include "pages/goals/goals_logic.hpp"
#include "util/dates.hpp"

namespace pursly::goals {
namespace {

// Tests the text and number rules behind the goals page as plain functions, with no database or
// widgets. The same fixed day is passed in as today for most date checks, so results don't depend
// on the real clock. Percent, deadline and projection parts are checked on their own first, then
// as the joined subtitle, and the form check comes last.
const Date kToday = make_date(2026, 3, 10);

// Without a deadline argument the goal is open-ended, which drops the deadline part from its
// subtitle.
SavingsGoal make_goal(double target, double saved, std::optional<Date> deadline = std::nullopt,
                      std::string currency = "EUR") {
  SavingsGoal g;
  g.id = 1;
  g.name = "Bike";
  g.target = target;
  g.saved = saved;
  g.currency = std::move(currency);
  g.deadline = deadline;
  return g;
}

TEST(GoalPercent, CapsAndGuardsZeroTarget) {
  EXPECT_DOUBLE_EQ(goal_percent(125, 500), 25.0);
  // Saving 700 of 500 would be 140%, so the result is capped at 100. A zero or negative target
  // gives 0 instead of a division.
  EXPECT_DOUBLE_EQ(goal_percent(700, 500), 100.0);
  EXPECT_DOUBLE_EQ(goal_percent(10, 0), 0.0);
  EXPECT_DOUBLE_EQ(goal_percent(10, -5), 0.0);
}

TEST(DeadlinePart, CountsWholeDays) {
  EXPECT_EQ(deadline_part(kToday, kToday), "Due today");
  // The wording keeps "days" for a count of one, and overdue goals print the distance without a
  // minus.
  EXPECT_EQ(deadline_part(add_days(kToday, 1), kToday), "1 days left");
  EXPECT_EQ(deadline_part(add_days(kToday, -1), kToday), "1 days overdue");
  EXPECT_EQ(deadline_part(add_days(kToday, 400), kToday), "400 days left");
}

TEST(ProjectionPart, CoversPaceCases) {
  struct Case {
    double remaining, avg;
    std::optional<Date> deadline;
    std::optional<std::string> want;
  };
  const Date next_month = make_date(2026, 4, 10);  // 100 left at 100 a month
  // Rates use 30-day months: ten days is a third of a month, so 100 needs 300 a month. A passed
  // deadline counts as one day, giving 100 * 30 = 3000. Time ahead drops the part month, so 45
  // days is 1 and 75 days is 2. A pace of zero or less can't be projected, and nothing remaining
  // yields no text.
  const Case cases[] = {
      {375, 25, std::nullopt, "Reachable by Jun 2027"},  // 15 months
      {100, 10, add_days(kToday, 10), "Behind - need 300.00/month to catch up"},
      {100, 10, add_days(kToday, -5), "Behind - need 3000.00/month to catch up"},  // 1/30 of a month left
      {100, 100, add_days(next_month, 45), "On track - ~1 month ahead"},
      {100, 100, add_days(next_month, 20), "On track - ~0 months ahead"},
      {100, 100, add_days(next_month, 75), "On track - ~2 months ahead"},
      {100, 100, next_month, "On track - ~0 months ahead"},
      {100, 0, std::nullopt, "Start contributing to see projection"},
      {100, -3, add_days(kToday, 10), "Start contributing to see projection"},
      {0, 25, std::nullopt, std::nullopt},
      {-5, 25, add_days(kToday, 10), std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(projection_part(c.remaining, c.avg, c.deadline, kToday), c.want) << c.remaining << " / " << c.avg;
}

TEST(ProjectionPart, MonthEndIsClamped) {
  // Jan 31 plus one month lands on the last day of February.
  EXPECT_EQ(projection_part(10, 10, make_date(2026, 2, 28), make_date(2026, 1, 31)), "On track - ~0 months ahead");
  // The deadline is one day before the projected Feb 28, and that single day turns the verdict to
  // behind.
  EXPECT_EQ(projection_part(10, 10, make_date(2026, 2, 27), make_date(2026, 1, 31)),
            "Behind - need 11.11/month to catch up");  // 10 / (27 / 30)
}

TEST(ProjectionPart, AVeryFarProjectionStillGivesAnAnswer) {
  // A tiny pace against a large amount runs past the calendar.
  EXPECT_EQ(projection_part(1e12, 1e-6, std::nullopt, kToday), std::nullopt);
  // The pace would need 1e18 months, beyond any date. With a deadline the answer needs no such
  // date: 30 days is one month, so the whole amount is due in it.
  EXPECT_EQ(projection_part(1e12, 1e-6, add_days(kToday, 30), kToday),
            "Behind - need 1000000000000.00/month to catch up");
}

TEST(GoalSubtitle, JoinsTheParts) {
  // The last two arguments are the required monthly amount and the current pace. Here 375
  // remaining at 25 a month takes 15 months, and the missing requirement leaves its part out.
  EXPECT_EQ(goal_subtitle(make_goal(500, 125), kToday, std::nullopt, 25.0),
            "125.00 / 500.00 EUR (25%) - 375.00 remaining - Reachable by Jun 2027");
  EXPECT_EQ(goal_subtitle(make_goal(1000, 0, add_days(kToday, 30), "USD"), kToday, 500.0, 0.0),
            "0.00 / 1000.00 USD (0%) - 1000.00 remaining - 30 days left - Need 500.00/month - "
            "Start contributing to see projection");
  // Failed reads and non-positive requirements leave their parts out.
  EXPECT_EQ(goal_subtitle(make_goal(100, 50, kToday), kToday, -2.0, std::nullopt),
            "50.00 / 100.00 EUR (50%) - 50.00 remaining - Due today");
  EXPECT_EQ(goal_subtitle(make_goal(100, 50, kToday), kToday, 0.0, std::nullopt),
            "50.00 / 100.00 EUR (50%) - 50.00 remaining - Due today");
}

TEST(GoalSubtitle, CompletedAndNearlyCompleted) {
  EXPECT_EQ(goal_subtitle(make_goal(500, 500), kToday, 0.0, 40.0), "Completed - 500.00 EUR");
  // A completed goal prints its target, not the 650 actually saved.
  EXPECT_EQ(goal_subtitle(make_goal(500, 650), kToday, 0.0, 40.0), "Completed - 500.00 EUR");
  // 99.6% prints as 100% after rounding, yet completion compares the amounts, so 0.40 still
  // remains.
  EXPECT_FALSE(goal_completed(make_goal(100, 99.6)));
  EXPECT_EQ(goal_subtitle(make_goal(100, 99.6), kToday, std::nullopt, 0.0),
            "99.60 / 100.00 EUR (100%) - 0.40 remaining - Start contributing to see projection");
}

TEST(GoalForm, ChecksNameTargetAndDeadline) {
  struct Case {
    const char *name, *target, *deadline;
    const char* error;
  };
  // "inf" and "nan" can parse as floating-point values, so a successful parse alone isn't enough.
  // A decimal comma is refused too.
  const Case refused[] = {
      {"", "100", "", "Please enter a goal name"},
      {"Car", "", "", "Please enter a valid target amount"},
      {"Car", "abc", "", "Please enter a valid target amount"},
      {"Car", "0", "", "Please enter a valid target amount"},
      {"Car", "-5", "", "Please enter a valid target amount"},
      {"Car", "inf", "", "Please enter a valid target amount"},
      {"Car", "nan", "", "Please enter a valid target amount"},
      {"Car", "1,5", "", "Please enter a valid target amount"},
  };
  for (const auto& c : refused) {
    auto r = check_goal_form(c.name, c.target, c.deadline);
    EXPECT_FALSE(r.form) << c.target;
    EXPECT_EQ(r.error, c.error) << c.target;
  }
  // Blanks are a name; the target is trimmed.
  auto ok = check_goal_form("   ", " 250.5 ", "2026-12-31");
  // The assertion stops the test before the empty optional would be dereferenced.
  ASSERT_TRUE(ok.form);
  EXPECT_EQ(ok.form->name, "   ");
  EXPECT_DOUBLE_EQ(ok.form->target, 250.5);
  EXPECT_EQ(ok.form->deadline, make_date(2026, 12, 31));
  EXPECT_EQ(check_goal_form("Car", "10", "").form->deadline, std::nullopt);
  // A deadline that can't be read doesn't refuse the form; the goal is accepted without one.
  EXPECT_EQ(check_goal_form("Car", "10", "soon").form->deadline, std::nullopt);
}

}  // namespace
}  // namespace pursly::goals
