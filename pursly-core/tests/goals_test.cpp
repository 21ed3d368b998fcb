// Savings goals, their projections and the wishlist on real database files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "support/temp_db.hpp"
#include "util/clock.hpp"

namespace pursly {
namespace {

using ::testing::ElementsAre;

Date d(int y, unsigned m, unsigned day) { return make_date(y, m, day); }

// Works on the fixture's db_ and adds helpers that bring a goal into a given state. Goals pile up
// within one test, so checks go by the id that add_goal returns.
class GoalsTest : public test::TempDb {
 protected:
  Id add_goal(double target, double saved, std::optional<Date> deadline) const {
    Id id = db_->insert_goal("Trip", target, "USD", deadline, std::nullopt, std::nullopt);
    // insert_goal takes no saved amount, so a starting balance has to arrive as a contribution. A
    // negative one goes the same way, which the average test uses for its -5 case.
    if (saved != 0.0) db_->contribute_to_goal(id, saved);
    return id;
  }
  // Writes the text straight into the row, because insert_goal offers no way to choose the
  // creation time. It also lets a test store a stamp that cannot be parsed.
  void set_created_at(Id goal, const std::string& stamp) const {
    db_->prepare("UPDATE savings_goals SET created_at = ?1 WHERE id = ?2").bind_all(stamp, goal).run();
  }
  // Keeps the order of the list, so that ElementsAre checks the sorting as well as the content.
  std::vector<Id> ids(const std::vector<WishlistItem>& items) const {
    std::vector<Id> out;
    for (const auto& i : items) out.push_back(i.id);
    return out;
  }
};

TEST_F(GoalsTest, InsertGetUpdateDelete) {
  // created_at holds whole seconds only. Without rounding down here, a goal created within the
  // same second could seem older than this moment.
  auto before = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  Id id = db_->insert_goal("Bike \U0001F6B2", 1200, "EUR", d(2026, 9, 1), "#ff0000", "tabler-bike");
  auto g = db_->get_goal(id);
  EXPECT_EQ(g.name, "Bike \U0001F6B2");
  EXPECT_EQ(g.target, 1200);
  EXPECT_EQ(g.saved, 0.0);
  EXPECT_EQ(g.currency, "EUR");
  EXPECT_EQ(g.deadline, d(2026, 9, 1));
  EXPECT_EQ(g.color, "#ff0000");
  EXPECT_EQ(g.icon, "tabler-bike");
  // created_at is SQLite's UTC "YYYY-MM-DD HH:MM:SS" of now.
  auto stamp = parse_rfc3339(g.created_at.substr(0, 10) + "T" + g.created_at.substr(11) + "+00:00");
  // Stops the test here if the stamp did not parse, since the next lines dereference it.
  ASSERT_TRUE(stamp) << g.created_at;
  EXPECT_GE(*stamp, before);
  EXPECT_LE(*stamp, std::chrono::system_clock::now());

  // Contributions add up and a negative one takes money out: 50 + 50 - 30 = 70.
  db_->contribute_to_goal(id, 50);
  db_->contribute_to_goal(id, 50);
  EXPECT_EQ(db_->get_goal(id).saved, 100.0);
  db_->contribute_to_goal(id, -30);
  EXPECT_EQ(db_->get_goal(id).saved, 70.0);

  // An update replaces every field it is given, and nullopt clears the deadline and color set
  // before. The saved amount and the creation time are not among its arguments and must survive.
  db_->update_goal(id, "Car", 5000, "USD", std::nullopt, std::nullopt, std::nullopt);
  auto u = db_->get_goal(id);
  EXPECT_EQ(u.name, "Car");
  EXPECT_EQ(u.target, 5000);
  EXPECT_EQ(u.saved, 70.0);
  EXPECT_EQ(u.deadline, std::nullopt);
  EXPECT_EQ(u.color, std::nullopt);
  EXPECT_EQ(u.created_at, g.created_at);

  Id other = add_goal(10, 0, std::nullopt);
  EXPECT_THAT(db_->list_goals(), ::testing::SizeIs(2));
  EXPECT_EQ(db_->list_goals()[0].id, id);
  db_->delete_goal(id);
  EXPECT_EQ(db_->list_goals().size(), 1u);
  EXPECT_EQ(db_->list_goals()[0].id, other);
  // Writes to a goal that is gone are silent, whereas the reads in the next test raise a NoRow
  // error.
  EXPECT_NO_THROW(db_->delete_goal(id));
  EXPECT_NO_THROW(db_->contribute_to_goal(id, 5));
  EXPECT_NO_THROW(db_->update_goal(id, "x", 1, "USD", {}, {}, {}));
}

TEST_F(GoalsTest, MissingGoalIsAnError) {
  // The unary plus turns each lambda into a plain function pointer. Without it the three would
  // have different types and could not share one list.
  for (auto call : {+[](const Database& db) { db.get_goal(4242); },
                    +[](const Database& db) { db.get_required_monthly(4242); },
                    +[](const Database& db) { db.get_goal_avg_monthly_contribution(4242); }}) {
    try {
      call(*db_);
      ADD_FAILURE() << "expected no-row error";
    } catch (const DatabaseError& e) {
      EXPECT_EQ(e.kind(), DatabaseError::Kind::NoRow);
    }
  }
}

TEST_F(GoalsTest, UnreadableDeadlineIsNoDeadline) {
  Id id = add_goal(100, 10, std::nullopt);
  // 30 February does not exist, but the column accepts the text. Such a row must still load and be
  // listed.
  db_->prepare("UPDATE savings_goals SET deadline = '2026-02-30' WHERE id = ?1").bind_all(id).run();
  EXPECT_EQ(db_->get_goal(id).deadline, std::nullopt);
  EXPECT_EQ(db_->list_goals().size(), 1u);
  ScopedClock clock(d(2026, 3, 1));
  EXPECT_EQ(db_->get_required_monthly(id), std::nullopt);
}

// The amount still missing is divided by the calendar months left, with the day of the month
// ignored and at least one month counted. From 31 March to 1 September that is (1200 - 300) / 6 =
// 150. With no deadline there is no answer, unless the goal is already reached, which gives 0.
TEST_F(GoalsTest, RequiredMonthly) {
  struct Case {
    double target, saved;
    std::optional<Date> deadline;
    Date today;
    std::optional<double> want;
  };
  const Case cases[] = {
      {1200, 300, d(2026, 9, 1), d(2026, 3, 31), 150.0},  // six calendar months
      {1200, 300, d(2026, 3, 31), d(2026, 3, 1), 900.0},  // this month: everything now
      {1200, 300, d(2025, 6, 1), d(2026, 3, 10), 900.0},  // passed: never negative
      {1200, 300, d(2027, 3, 1), d(2026, 12, 31), 300.0}, // across a year end
      {1200, 300, std::nullopt, d(2026, 3, 10), std::nullopt},
      {1200, 1200, std::nullopt, d(2026, 3, 10), 0.0},
      {1200, 1500, d(2026, 9, 1), d(2026, 3, 10), 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(format_date(c.today));
    Id id = add_goal(c.target, c.saved, c.deadline);
    // get_required_monthly takes no date, so the case's day has to be set through the clock before
    // the call.
    ScopedClock clock(c.today);
    EXPECT_EQ(db_->get_required_monthly(id), c.want);
  }
}

// The saved amount is divided by the calendar months since creation, at least one: January to May
// is 4, so 600 / 4 = 150. A zero or negative balance gives 0.
TEST_F(GoalsTest, AverageMonthlyContribution) {
  struct Case {
    double saved;
    const char* created_at;
    Date today;
    double want;
  };
  const Case cases[] = {
      {600, "2026-05-02 08:00:00", d(2026, 5, 10), 600.0},  // created this month
      {600, "2026-01-20 23:59:59", d(2026, 5, 10), 150.0},  // four calendar months
      {600, "2025-11-30 10:00:00", d(2026, 5, 1), 100.0},   // across a year end
      {600, "2026-06-01 00:00:00", d(2026, 5, 10), 600.0},  // later than today counts as one month
      {600, "garbage", d(2026, 5, 10), 600.0},              // unreadable: today
      {600, "2026-01-20T10:00:00Z", d(2026, 5, 10), 600.0}, // no space: whole text, unreadable
      {0, "2026-01-20 10:00:00", d(2026, 5, 10), 0.0},
      {-5, "2026-01-20 10:00:00", d(2026, 5, 10), 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.created_at);
    Id id = add_goal(10000, c.saved, std::nullopt);
    set_created_at(id, c.created_at);
    ScopedClock clock(c.today);
    EXPECT_DOUBLE_EQ(db_->get_goal_avg_monthly_contribution(id), c.want);
  }
}

// The last argument of the insert is the priority, and higher values come first. Desk and Rug
// share 3 and keep their order of insertion.
TEST_F(GoalsTest, WishlistOrderPurchaseAndTotal) {
  EXPECT_EQ(db_->get_wishlist_total(), 0.0);
  Id food = category_id("Food and Dining");
  Id i1 = db_->insert_wishlist_item("Lamp", 10.5, std::nullopt, std::nullopt, std::nullopt, 1);
  Id i2 = db_->insert_wishlist_item("Desk", 200, food, "https://example.com/desk?a=1&b=2", "oak", 3);
  Id i3 = db_->insert_wishlist_item("Chair", 80, std::nullopt, std::nullopt, std::nullopt, 2);
  Id i4 = db_->insert_wishlist_item("Rug", 40, std::nullopt, std::nullopt, std::nullopt, 3);
  EXPECT_THAT(ids(db_->list_wishlist(false)), ElementsAre(i2, i4, i3, i1));
  EXPECT_TRUE(db_->list_wishlist(true).empty());
  EXPECT_DOUBLE_EQ(db_->get_wishlist_total(), 330.5);

  auto desk = db_->list_wishlist(false)[0];
  EXPECT_EQ(desk.category_id, food);
  EXPECT_EQ(desk.url, "https://example.com/desk?a=1&b=2");
  EXPECT_EQ(desk.note, "oak");
  EXPECT_FALSE(desk.purchased);
  EXPECT_FALSE(desk.created_at.empty());

  // The second call must change nothing. The total counts open items only, so it falls once by the
  // desk's 200, from 330.5 to 130.5.
  db_->mark_wishlist_purchased(i2);
  db_->mark_wishlist_purchased(i2);
  EXPECT_THAT(ids(db_->list_wishlist(false)), ElementsAre(i4, i3, i1));
  EXPECT_THAT(ids(db_->list_wishlist(true)), ElementsAre(i2));
  EXPECT_TRUE(db_->list_wishlist(true)[0].purchased);
  EXPECT_DOUBLE_EQ(db_->get_wishlist_total(), 130.5);

  db_->delete_wishlist_item(i2);
  db_->delete_wishlist_item(i1);
  EXPECT_NO_THROW(db_->delete_wishlist_item(i1));
  EXPECT_NO_THROW(db_->mark_wishlist_purchased(9999));
  EXPECT_THAT(ids(db_->list_wishlist(false)), ElementsAre(i4, i3));
  // With everything bought there is nothing left to add up, and the total must again be 0, as for
  // the empty list at the start.
  for (Id id : {i3, i4}) db_->mark_wishlist_purchased(id);
  EXPECT_EQ(db_->get_wishlist_total(), 0.0);
}

}  // namespace
}  // namespace pursly
