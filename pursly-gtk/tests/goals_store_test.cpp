// The goals page's rows read from a real database.
#include <gtest/gtest.h>

#include "pages/goals/goals_logic.hpp"
#include "support/temp_db.hpp"
#include "util/dates.hpp"

namespace pursly::goals {
namespace {

// Loads goal rows from a temporary database and checks how stored goals turn into titles, icons,
// fractions and subtitles. Each test inserts goals, adds money where needed and may backdate the
// creation stamp, because the pace is worked out from the time since then. load_goal_rows() runs
// last, with a fixed day as today.
class GoalRows : public test::TempDb {
 protected:
  const Date today = make_date(2026, 3, 10);
  void created(Id id, const char* stamp) {
    db_->prepare("UPDATE savings_goals SET created_at = ?1 WHERE id = ?2").bind_all(stamp, id).run();
  }
};

TEST_F(GoalRows, EmptyDatabaseGivesNoRows) { EXPECT_TRUE(load_goal_rows(*db_, today).empty()); }

TEST_F(GoalRows, SplitsActiveAndCompletedWithStorePace) {
  const Id bike = db_->insert_goal("Bike", 500, "EUR", std::nullopt, std::nullopt, std::string("tabler-bike"));
  db_->contribute_to_goal(bike, 125);
  created(bike, "2025-12-01 09:00:00");  // three months ago: 125 / 3 a month
  const Id trip = db_->insert_goal("Trip", 200, "USD", make_date(2026, 5, 10), std::nullopt, std::string("x"));
  // Saving exactly the target is enough to complete a goal, and its fraction becomes 1.0.
  db_->contribute_to_goal(trip, 200);

  const auto rows = load_goal_rows(*db_, today);
  ASSERT_EQ(rows.size(), 2u);
  // The active goal is expected ahead of the completed one.
  EXPECT_EQ(rows[0].title, "Bike");
  EXPECT_FALSE(rows[0].completed);
  EXPECT_EQ(rows[0].icon, "tabler-bike");
  EXPECT_DOUBLE_EQ(rows[0].fraction, 0.25);
  // ceil(375 / 41.67) = 9 months from March 10.
  EXPECT_EQ(rows[0].subtitle, "125.00 / 500.00 EUR (25%) - 375.00 remaining - Reachable by Dec 2026");
  EXPECT_TRUE(rows[1].completed);
  EXPECT_EQ(rows[1].icon, std::nullopt) << "completed goals show the check instead";
  EXPECT_EQ(rows[1].subtitle, "Completed - 200.00 USD");
  EXPECT_DOUBLE_EQ(rows[1].fraction, 1.0);
}

TEST_F(GoalRows, DeadlineGoalNeedsPerMonth) {
  const Id car = db_->insert_goal("Car", 1200, "USD", make_date(2026, 9, 1), std::nullopt, std::nullopt);
  // The creation date lies before today, but with no contributions the pace is zero, so the
  // subtitle asks for a start.
  created(car, "2026-03-01 10:00:00");
  const auto rows = load_goal_rows(*db_, today);
  // The requirement counts calendar months, 1200 / 6 = 200. Dividing the 175 days by 30 would give
  // about 205.71 instead.
  ASSERT_EQ(rows.size(), 1u);
  // Six calendar months to September: 200 a month; nothing saved yet.
  EXPECT_EQ(rows[0].subtitle,
            "0.00 / 1200.00 USD (0%) - 1200.00 remaining - 175 days left - Need 200.00/month - "
            "Start contributing to see projection");
}

}  // namespace
}  // namespace pursly::goals
