// Savings goals with their projections, and the wishlist.
#include "store/database.hpp"
#include "util/clock.hpp"

namespace pursly {
namespace {

// read_goal reads these columns by position, so adding, removing or moving one here needs the same
// change to the indexes there.
constexpr std::string_view kGoalSelect =
    "SELECT id, name, target, saved, currency, deadline, color, icon, created_at FROM savings_goals";
// The positions here are the indexes used in read_wishlist_item; the two change together.
constexpr std::string_view kWishlistSelect =
    "SELECT id, name, amount, category_id, url, note, priority, purchased, created_at FROM wishlist_items";

SavingsGoal read_goal(const Statement& st) {
  SavingsGoal g;
  g.id = st.get_int64(0);
  g.name = st.get_text(1);
  g.target = st.get_double(2);
  g.saved = st.get_double(3);
  g.currency = st.get_text(4);
  // A deadline that does not read is no deadline; the goal is still listed.
  if (auto text = st.get_opt_text(5)) g.deadline = parse_date(*text);
  g.color = st.get_opt_text(6);
  g.icon = st.get_opt_text(7);
  g.created_at = st.get_text(8);
  return g;
}

WishlistItem read_wishlist_item(const Statement& st) {
  WishlistItem w;
  w.id = st.get_int64(0);
  w.name = st.get_text(1);
  w.amount = st.get_double(2);
  w.category_id = st.get_opt_int64(3);
  w.url = st.get_opt_text(4);
  w.note = st.get_opt_text(5);
  w.priority = st.get_int(6);
  w.purchased = st.get_int(7) != 0;
  w.created_at = st.get_text(8);
  return w;
}

// Puts months on one continuous scale so that a plain subtraction works across years: December
// 2024 is 24300 and January 2025 is 24301, a difference of 1.
int month_index(Date d) { return year_of(d) * 12 + static_cast<int>(month_of(d)); }

}  // namespace

// --- goals ---

std::vector<SavingsGoal> Database::list_goals() const {
  auto st = prepare(std::string(kGoalSelect) + " ORDER BY id");
  std::vector<SavingsGoal> out;
  while (st.step()) out.push_back(read_goal(st));
  return out;
}

SavingsGoal Database::get_goal(Id id) const {
  auto st = prepare(std::string(kGoalSelect) + " WHERE id = ?1");
  st.bind_all(id);
  if (!st.step()) throw DatabaseError::no_row();
  return read_goal(st);
}

// A new goal starts with 0.0 saved, whatever the target. The id is read straight after the insert,
// because a further insert on the same connection would replace it.
Id Database::insert_goal(std::string_view name, double target, std::string_view currency, std::optional<Date> deadline,
                         const std::optional<std::string>& color, const std::optional<std::string>& icon) const {
  prepare(
      "INSERT INTO savings_goals (name, target, saved, currency, deadline, color, icon) "
      "VALUES (?1, ?2, 0.0, ?3, ?4, ?5, ?6)")
      .bind_all(name, target, currency, deadline, color, icon)
      .run();
  return last_insert_rowid();
}

// The saved amount is not among the updated columns, so editing a goal keeps its progress. An id
// that matches no row changes nothing and raises no error here.
void Database::update_goal(Id id, std::string_view name, double target, std::string_view currency,
                           std::optional<Date> deadline, const std::optional<std::string>& color,
                           const std::optional<std::string>& icon) const {
  prepare(
      "UPDATE savings_goals SET name = ?1, target = ?2, currency = ?3, deadline = ?4, color = ?5, icon = ?6 "
      "WHERE id = ?7")
      .bind_all(name, target, currency, deadline, color, icon, id)
      .run();
}

void Database::delete_goal(Id id) const { prepare("DELETE FROM savings_goals WHERE id = ?1").bind_all(id).run(); }

// The addition happens inside the UPDATE, so no stale value read earlier can be written back. A
// negative amount takes money out again, with no floor at zero.
void Database::contribute_to_goal(Id id, double amount) const {
  prepare("UPDATE savings_goals SET saved = saved + ?1 WHERE id = ?2").bind_all(amount, id).run();
}

// Spreads what is still missing over the months left. With a target of 1200, 300 saved, today in
// March and a deadline in June, that is 900 / 3 = 300. A reached goal gives 0.0 before the
// deadline is looked at, so an empty result means an unreached goal without a deadline.
std::optional<double> Database::required_monthly(const SavingsGoal& goal, Date today) {
  double remaining = goal.target - goal.saved;
  if (remaining <= 0.0) return 0.0;
  if (!goal.deadline) return std::nullopt;
  // Calendar months only: the day of the month plays no part.
  int months = month_index(*goal.deadline) - month_index(today);
  // A deadline this month or in the past leaves no month to spread over, so the whole rest is due;
  // this also keeps the division below away from zero.
  if (months <= 0) return remaining;
  return remaining / months;
}

double Database::avg_monthly_contribution(const SavingsGoal& goal, Date today) {
  if (goal.saved <= 0.0) return 0.0;
  std::string_view stamp = goal.created_at;
  // Cuts the timestamp at its first space to leave the date; without a space the whole text is
  // tried. A text that does not read falls back to today, which then counts as one month.
  Date created = parse_date(stamp.substr(0, stamp.find(' '))).value_or(today);
  int months = month_index(today) - month_index(created);
  // A goal created this month counts as one full month, which avoids dividing by zero: 600 saved
  // gives 600 in the first month and 200 once three months have passed.
  if (months < 1) months = 1;
  return goal.saved / months;
}

std::optional<double> Database::get_required_monthly(Id id) const {
  return required_monthly(get_goal(id), clock().today());
}

double Database::get_goal_avg_monthly_contribution(Id id) const {
  return avg_monthly_contribution(get_goal(id), clock().today());
}

// --- wishlist ---

std::vector<WishlistItem> Database::list_wishlist(bool purchased) const {
  // The highest priority number comes first, and equal priorities keep ascending id order.
  auto st = prepare(std::string(kWishlistSelect) + " WHERE purchased = ?1 ORDER BY priority DESC, id ASC");
  st.bind_all(purchased ? 1 : 0);
  std::vector<WishlistItem> out;
  while (st.step()) out.push_back(read_wishlist_item(st));
  return out;
}

Id Database::insert_wishlist_item(std::string_view name, double amount, std::optional<Id> category_id,
                                  const std::optional<std::string>& url, const std::optional<std::string>& note,
                                  int priority) const {
  prepare("INSERT INTO wishlist_items (name, amount, category_id, url, note, priority) VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
      .bind_all(name, amount, category_id, url, note, priority)
      .run();
  return last_insert_rowid();
}

void Database::delete_wishlist_item(Id id) const {
  prepare("DELETE FROM wishlist_items WHERE id = ?1").bind_all(id).run();
}

// The row is kept: it moves from list_wishlist(false) to list_wishlist(true) and drops out of
// get_wishlist_total.
void Database::mark_wishlist_purchased(Id id) const {
  prepare("UPDATE wishlist_items SET purchased = 1 WHERE id = ?1").bind_all(id).run();
}

double Database::get_wishlist_total() const {
  // SUM over no rows is NULL, which COALESCE turns into 0.0. An aggregate without GROUP BY yields
  // exactly one row, so the step needs no check for a missing one.
  auto st = prepare("SELECT COALESCE(SUM(amount), 0.0) FROM wishlist_items WHERE purchased = 0");
  st.step();
  return st.get_double(0);
}

}  // namespace pursly
