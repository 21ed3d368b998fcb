/*
 * Reads and writes monthly budget rows and measures spending against them. A month travels as text
 * such as "2026-03": budget rows are matched by equality, transactions by a half-open date range
 * built from the same text. The methods ending in _uncached run the queries, and their cached
 * counterparts in db_cache.cpp call them; check_budget_thresholds goes back through such a
 * counterpart for its percentage. The configured budget cycle shapes the result of
 * get_budget_period, while progress, rollover and safe-to-spend figures stay on the month they are
 * given.
 */
#include <fmt/format.h>

#include <algorithm>

#include "store/analytics_queries.hpp"
#include "store/database.hpp"
#include "util/clock.hpp"
#include "util/numbers.hpp"

namespace pursly {
namespace {

// The order is a contract with read_budget, which reads these columns by position 0 to 4; a change
// here needs the same change there.
constexpr const char* kBudgetColumns = "id, category_id, amount, month, rollover";

Budget read_budget(const Statement& st) {
  Budget b;
  b.id = st.get_int64(0);
  b.category_id = st.get_int64(1);
  b.amount = st.get_double(2);
  b.month = st.get_text(3);
  b.rollover = st.get_int(4) != 0;
  return b;
}

// Expects a statement whose parameters are already bound; no matching rows gives an empty vector.
std::vector<Budget> read_budgets(Statement& st) {
  std::vector<Budget> out;
  while (st.step()) out.push_back(read_budget(st));
  return out;
}

// Dates that start with the month text ("2026-03" -> 2026-03-01 .. 2026-03-31), as a range the
// (category_id, date) index can serve: [text, text with its last byte raised by one).
struct PrefixRange {
  std::string from;
  std::string until;
};

// "2026-03" gives until = "2026-04", and "2026-12" gives "2026-13", which is no real month but
// still sorts after 2026-12-31. "2026-09" gives "2026-0:", since ':' follows '9' in ASCII. A
// trailing 0xFF byte cannot be raised, so it is dropped and the byte before it is raised instead.
PrefixRange prefix_range(std::string_view month) {
  PrefixRange r{std::string(month), std::string(month)};
  while (!r.until.empty() && static_cast<unsigned char>(r.until.back()) == 0xFF) r.until.pop_back();
  if (r.until.empty()) {
    r.until.assign(1, static_cast<char>(0xFF));  // every stored text sorts below a lone 0xFF byte
  } else {
    r.until.back() = static_cast<char>(static_cast<unsigned char>(r.until.back()) + 1);
  }
  return r;
}

// The category's own expenses in the month, in the base currency.
double category_spent(const Database& db, Id category_id, std::string_view month) {
  auto range = prefix_range(month);
  // The unary plus on t.type stops SQLite from choosing an index on type, leaving the date range
  // to drive the lookup. COALESCE is needed because SUM over no rows is NULL.
  auto st = db.prepare(
      fmt::format("SELECT COALESCE(SUM(base), 0.0) FROM ({}) WHERE category_id = ?1",
                  analytics::category_share_rows("", "transactions t",
                                                 "+t.type = 'expense' AND t.date >= ?2 AND t.date < ?3")));
  st.bind_all(category_id, range.from, range.until);
  // An aggregate without GROUP BY yields one row even when nothing matches, so the result of step
  // needs no check.
  st.step();
  return st.get_double(0);
}

// 45 spent of 60 gives 75. A zero or negative budget gives 0 however much was spent, which also
// avoids dividing by zero.
double percent_of(double spent, double budget) { return budget > 0.0 ? spent / budget * 100.0 : 0.0; }

// The settings read for budget periods: absent, unreadable or failed reads fall back.
std::optional<std::string> setting_or_none(const Database& db, std::string_view key) {
  try {
    return db.get_setting(key);
  } catch (const DatabaseError&) {
    return std::nullopt;
  }
}

// Clamps the payday to the month's length: start day 31 becomes 28 February in 2026 and 30 April.
Date payday_of(int year, unsigned month, unsigned start_day) {
  return make_date(year, month, std::min(start_day, days_in_month(year, month)));
}

}  // namespace

std::optional<Budget> Database::get_budget(Id category_id, std::string_view month) const {
  auto st = prepare(std::string("SELECT ") + kBudgetColumns + " FROM budgets WHERE category_id = ?1 AND month = ?2");
  st.bind_all(category_id, month);
  if (!st.step()) return std::nullopt;
  return read_budget(st);
}

// On a unique key conflict, REPLACE deletes the old row and inserts a new one without naming an
// id, so an id read earlier need not survive the update.
void Database::set_budget(Id category_id, std::string_view month, double amount, bool rollover) const {
  prepare("INSERT OR REPLACE INTO budgets (category_id, amount, month, rollover) VALUES (?1, ?2, ?3, ?4)")
      .bind_all(category_id, amount, month, rollover ? 1 : 0)
      .run();
}

void Database::delete_budget(Id id) const { prepare("DELETE FROM budgets WHERE id = ?1").bind_all(id).run(); }

// Copies the plain amounts and rollover flags, not any carried balance. Nothing is deleted from
// the target month first, so budgets there for categories missing from the source stay.
void Database::copy_budgets(std::string_view from_month, std::string_view to_month) const {
  // The source rows are in memory before the first write, so no read of the budgets table is still
  // open while it changes.
  auto source = list_budgets_for_month(from_month);
  // All or nothing: a failed write leaves the target month as it was.
  SqlTransaction tx(*this);
  for (const auto& b : source) set_budget(b.category_id, to_month, b.amount, b.rollover);
  tx.commit();
}

std::vector<Budget> Database::list_budgets_for_month(std::string_view month) const {
  auto st = prepare(std::string("SELECT ") + kBudgetColumns + " FROM budgets WHERE month = ?1 ORDER BY id");
  st.bind_all(month);
  return read_budgets(st);
}

std::vector<Budget> Database::list_all_budgets() const {
  auto st = prepare(std::string("SELECT ") + kBudgetColumns + " FROM budgets ORDER BY month, id");
  return read_budgets(st);
}

// An empty result means no budget is set for the month; a budget without expenses comes back with
// spent 0.
std::optional<Database::BudgetProgress> Database::get_budget_progress_uncached(Id category_id,
                                                                               std::string_view month) const {
  auto budget = get_budget(category_id, month);
  if (!budget) return std::nullopt;
  double spent = category_spent(*this, category_id, month);
  return BudgetProgress{budget->amount, spent, percent_of(spent, budget->amount)};
}

std::vector<Database::CategoryBudgetProgress> Database::get_all_budget_progress_uncached(
    int year, unsigned month) const {
  auto key = month_key(year, month);
  auto range = prefix_range(key);
  // Expenses are summed per category once and then joined, instead of one query per budget. The
  // LEFT JOIN keeps budgets that have no expenses, with spent 0, while the inner join drops a
  // budget whose category row does not exist.
  auto st = prepare(
      fmt::format("SELECT c.name, COALESCE(x.spent, 0.0), b.amount, b.category_id "
                  "FROM budgets b JOIN categories c ON c.id = b.category_id "
                  "LEFT JOIN (SELECT category_id, SUM(base) AS spent FROM ({}) GROUP BY category_id) x "
                  "ON x.category_id = b.category_id "
                  "WHERE b.month = ?1 ORDER BY b.category_id",
                  analytics::category_share_rows("", "transactions t",
                                                 "+t.type = 'expense' AND t.date >= ?2 AND t.date < ?3")));
  st.bind_all(key, range.from, range.until);
  std::vector<CategoryBudgetProgress> out;
  while (st.step()) {
    CategoryBudgetProgress p;
    p.category_name = st.get_text(0);
    p.spent = st.get_double(1);
    p.budget = st.get_double(2);
    p.percent = percent_of(p.spent, p.budget);
    p.category_id = st.get_int64(3);
    out.push_back(std::move(p));
  }
  return out;
}

// Walks back from the month before and adds up what each budget left over, overspending counting
// as negative. Say March has 100 with rollover on, February 100 with 80 spent and rollover on, and
// January 100 with 130 spent and rollover off: carry is 20 - 30 = -10, so March has 90 available.
std::optional<Database::Rollover> Database::get_budget_with_rollover_uncached(Id category_id,
                                                                              std::string_view month) const {
  auto budget = get_budget(category_id, month);
  if (!budget) return std::nullopt;
  if (!budget->rollover) return Rollover{budget->amount, 0.0};
  double carry = 0.0;
  std::string cursor = prev_month(month);
  // Looks back at most twelve months, which bounds the number of queries on a long chain.
  for (int steps_left = 12; steps_left > 0; --steps_left) {
    auto earlier = get_budget(category_id, cursor);
    // A month without a budget ends the chain, even if older months have one.
    if (!earlier) break;
    carry += earlier->amount - category_spent(*this, category_id, cursor);
    // Tested after the addition: a month with rollover off still passes on its own remainder but
    // takes in nothing from before it.
    if (!earlier->rollover) break;
    cursor = prev_month(cursor);
  }
  return Rollover{budget->amount + carry, carry};
}

// Reports all crossed thresholds not yet recorded, not just the highest. It records nothing
// itself, so a repeated call returns the same values until record_notification has run for them.
std::vector<unsigned> Database::check_budget_thresholds(Id category_id, std::string_view month) const {
  std::vector<unsigned> out;
  auto progress = get_budget_progress(category_id, month);
  if (!progress) return out;
  for (unsigned t : kBudgetThresholds) {
    if (progress->percent >= static_cast<double>(t) && !has_notification_been_sent(category_id, month, t))
      out.push_back(t);
  }
  return out;
}

bool Database::has_notification_been_sent(Id category_id, std::string_view month, unsigned threshold) const {
  auto st = prepare(
      "SELECT COUNT(*) FROM budget_notifications WHERE category_id = ?1 AND month = ?2 AND threshold = ?3");
  st.bind_all(category_id, month, threshold);
  st.step();
  return st.get_int64(0) > 0;
}

// IGNORE turns a conflict with an existing unique row into a no-op, which then keeps the first
// notified_at.
void Database::record_notification(Id category_id, std::string_view month, unsigned threshold) const {
  prepare(
      "INSERT OR IGNORE INTO budget_notifications (category_id, month, threshold, notified_at) "
      "VALUES (?1, ?2, ?3, ?4)")
      .bind_all(category_id, month, threshold, rfc3339_utc(clock().now_utc()))
      .run();
}

// Both ends of the returned period are inclusive, which is why the ends below are computed as one
// day before the next start.
Database::BudgetPeriod Database::get_budget_period(Date date) const {
  BudgetCycleMode mode = BudgetCycleMode::Calendar;
  try {
    mode = get_budget_cycle_mode();
  } catch (const DatabaseError&) {
    // a failed read means the default cycle
  }
  int y = year_of(date);
  unsigned m = month_of(date);
  switch (mode) {
    case BudgetCycleMode::Calendar:
      return {make_date(y, m, 1), make_date(y, m, days_in_month(y, m))};
    case BudgetCycleMode::Payday: {
      unsigned start_day = 1;
      // A missing, unparsable or zero start day keeps 1; values beyond the month's length are left
      // to payday_of.
      if (auto v = setting_or_none(*this, "budget_cycle_start_day"))
        if (auto d = parse_int<unsigned>(*v); d && *d >= 1) start_day = *d;
      int sy = y;
      unsigned sm = m;
      // Before this month's payday the period began last month. With start day 25, 10 March
      // belongs to 25 February to 24 March. Comparing with the clamped day matters: with start day
      // 31, 28 February 2026 already opens the period that ends on 30 March.
      if (day_of(date) < day_of(payday_of(y, m, start_day))) shift_month(sy, sm, -1);
      Date start = payday_of(sy, sm, start_day);
      int ny = sy;
      unsigned nm = sm;
      shift_month(ny, nm, 1);
      return {start, add_days(payday_of(ny, nm, start_day), -1)};
    }
    case BudgetCycleMode::Rolling: {
      // Lengths the settings page cannot write (0, negative, beyond ten years) use the default.
      std::int64_t length = 30;
      if (auto v = setting_or_none(*this, "budget_cycle_days"))
        if (auto n = parse_int<int>(*v); n && *n >= 1 && *n <= 3660) length = *n;
      // Without a readable anchor the date itself is the anchor, so the period starts on that
      // date.
      Date anchor = date;
      if (auto v = setting_or_none(*this, "budget_cycle_anchor"))
        if (auto a = parse_date(*v)) anchor = *a;
      std::int64_t days = days_between(anchor, date);
      // Rounds down for dates before the anchor too. Ten days before it with length 30, k is -((10
      // + 29) / 30) = -1, a period from 30 days before the anchor to the day before it. Plain
      // division would give 0 and a period starting after the date.
      std::int64_t k = days >= 0 ? days / length : -((-days + length - 1) / length);
      Date start = add_days(anchor, k * length);
      return {start, add_days(start, length - 1)};
    }
  }
  // Reached only when mode holds none of the listed values; the period is then the single day.
  return {date, date};
}

Database::SafeToSpend Database::get_safe_to_spend_uncached(std::string_view month) const {
  auto total_st = prepare("SELECT COALESCE(SUM(amount), 0.0) FROM budgets WHERE month = ?1");
  total_st.bind_all(month);
  total_st.step();
  double total = total_st.get_double(0);

  auto range = prefix_range(month);
  // Sums all expenses of the month, including those in categories without a budget. A missing
  // exchange rate counts as 1.
  auto spent_st = prepare(
      "SELECT COALESCE(SUM(amount * COALESCE(exchange_rate, 1.0)), 0.0) FROM transactions "
      "WHERE type = 'expense' AND date >= ?1 AND date < ?2");
  spent_st.bind_all(range.from, range.until);
  spent_st.step();
  double spent = spent_st.get_double(0);

  // Today's year and month stand in for any part of the month text that cannot be parsed.
  Date today = clock().today();
  int year = year_of(today);
  unsigned mon = month_of(today);
  if (month.size() >= 4)
    if (auto y = parse_int<int>(month.substr(0, 4))) year = *y;
  if (month.size() >= 7)
    if (auto m = parse_int<unsigned>(month.substr(5, 2)); m && *m >= 1 && *m <= 12) mon = *m;
  Date end = make_date(year, mon, days_in_month(year, mon));
  // Today is not counted: from 10 March to 31 March gives 21. On the last day, or for a past
  // month, the value is held at 1 so the division below has a valid divisor.
  std::int64_t days = days_between(today, end);
  std::uint32_t days_left = days < 1 ? 1u : static_cast<std::uint32_t>(std::min<std::int64_t>(days, 0xFFFFFFFF));

  double remaining = total - spent;
  // Holds back a tenth: 420 left over 21 days gives 20 * 0.9 = 18 a day. When overspent, the daily
  // figure is 0 but remaining stays negative.
  double per_day = remaining > 0.0 ? remaining / days_left * 0.9 : 0.0;
  return {per_day, remaining, days_left};
}

}  // namespace pursly
