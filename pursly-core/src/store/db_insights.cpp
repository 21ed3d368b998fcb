// Spending anomalies, the no-spend streak and the achievements.
#include <algorithm>
#include <array>
#include <cmath>
#include <set>

#include <fmt/format.h>

#include "store/analytics_queries.hpp"
#include "store/database.hpp"
#include "util/clock.hpp"
#include "util/numbers.hpp"

namespace pursly {
namespace {

constexpr int kMaxStreak = 366;
constexpr int kBudgetMonthsLimit = 24;
constexpr std::size_t kMaxAnomalies = 5;

std::int64_t count_of(const Database& db, const char* sql) {
  auto st = db.prepare(sql);
  st.step();
  return st.get_int64(0);
}

// The earliest transaction date, when there is one that reads as a date.
std::optional<Date> first_transaction_date(const Database& db) {
  auto st = db.prepare("SELECT MIN(date) FROM transactions");
  st.step();
  auto text = st.get_opt_text(0);
  if (!text) return std::nullopt;
  return parse_date(*text);
}

// Distinct categories with at least one expense, counted up to `enough`.
int expense_categories_used(const Database& db, int enough) {
  auto has_expense = db.prepare("SELECT EXISTS (SELECT 1 FROM transactions WHERE category_id = ?1 AND type = 'expense')");
  int found = 0;
  for (Id id : analytics::used_category_ids(db)) {
    has_expense.reset();
    has_expense.bind_all(id);
    has_expense.step();
    if (has_expense.get_bool(0) && ++found >= enough) break;
  }
  return found;
}

// Consecutive months before `date`'s month whose budgets all held, newest first, up to the limit.
// A month with no budgets, or one before the first transaction's month, ends the walk.
int budget_months_kept(const Database& db, Date date, std::optional<Date> first_day) {
  int year = year_of(date);
  unsigned month = month_of(date);
  shift_month(year, month, -1);
  const std::string first_key = first_day ? month_key(year_of(*first_day), month_of(*first_day)) : std::string();

  // Each budget with its category's expenses of the same month, one statement per month.
  auto st = db.prepare(
      fmt::format("SELECT b.amount, COALESCE(x.spent, 0.0) FROM budgets b "
                  "LEFT JOIN (SELECT category_id, SUM(base) AS spent FROM ({}) GROUP BY category_id) x "
                  "ON x.category_id = b.category_id WHERE b.month = ?1 ORDER BY b.id",
                  analytics::category_share_rows("", "transactions t",
                                                 "+t.type = 'expense' AND t.date >= ?2 AND t.date < ?3")));
  int kept = 0;
  while (kept < kBudgetMonthsLimit) {
    const std::string key = month_key(year, month);
    if (first_day && key < first_key) break;
    const auto range = month_range(year, month);
    st.reset();
    st.bind_all(key, range.from, range.until);
    bool any = false, held = true;
    while (st.step()) {
      any = true;
      if (st.get_double(0) < st.get_double(1)) {
        held = false;
        break;
      }
    }
    if (!any || !held) break;
    ++kept;
    shift_month(year, month, -1);
  }
  return kept;
}

}  // namespace

std::vector<Anomaly> Database::detect_anomalies_uncached(int year, unsigned month) const {
  std::vector<Anomaly> out;
  if (month < 1 || month > 12) return out;

  std::array<std::string, 4> keys;  // this month, then 1, 2 and 3 months before
  for (int k = 0; k < 4; ++k) {
    int y = year;
    unsigned m = month;
    shift_month(y, m, -k);
    keys[k] = month_key(y, m);
  }

  std::optional<std::vector<Category>> categories;
  try {
    categories = list_categories(TransactionType::Expense);
  } catch (const DatabaseError&) {
    // no category entries
  }
  std::map<std::pair<Id, std::string>, double> by_category;
  std::map<std::string, analytics::InOut> by_month;
  try {
    by_category = analytics::expenses_by_category_month(*this, year, month, 4);
  } catch (const DatabaseError&) {
    // every category total counts as 0.0
  }
  try {
    by_month = analytics::in_out_by_month(*this, year, month, 4);
  } catch (const DatabaseError&) {
    // every month total counts as 0.0
  }

  if (categories) {
    for (const auto& c : *categories) {
      auto total = [&](int k) {
        auto it = by_category.find({c.id, keys[k]});
        return it == by_category.end() ? 0.0 : it->second;
      };
      const double cur = total(0);
      if (!(cur > 0.0)) continue;
      double sum = 0.0;
      int count = 0;
      for (int k = 1; k <= 3; ++k) {
        if (double v = total(k); v > 0.0) sum += v, ++count;
      }
      if (count == 0) {
        out.push_back({fmt::format("New spending in {} this month ({:.0f})", c.name, cur), cur, c.id});
        continue;
      }
      const double mean = sum / count;
      if (cur > 1.5 * mean) {
        const auto pct = whole_percent((cur / mean - 1.0) * 100.0);
        out.push_back({fmt::format("{} is {}% above your 3-month average ({:.0f} vs {:.0f})", c.name, pct, cur, mean),
                       cur - mean, c.id});
      } else if (mean > 10.0 && cur < 0.5 * mean) {
        const auto pct = whole_percent((1.0 - cur / mean) * 100.0);
        out.push_back({fmt::format("{} is {}% below your 3-month average ({:.0f} vs {:.0f})", c.name, pct, cur, mean),
                       mean - cur, c.id});
      }
    }
  }

  auto month_expense = [&](int k) {
    auto it = by_month.find(keys[k]);
    return it == by_month.end() ? 0.0 : it->second.expense;
  };
  const double cur = month_expense(0);
  double sum = 0.0;
  int count = 0;
  for (int k = 1; k <= 3; ++k) {
    if (double v = month_expense(k); v > 0.0) sum += v, ++count;
  }
  // A month without expenses has nothing to compare yet (an empty or future month).
  if (count > 0 && cur > 0.0) {
    const double average = sum / count;
    const double change = (cur / average - 1.0) * 100.0;
    if (change > 20.0) {
      out.push_back({fmt::format("Total spending is up {}% compared to your 3-month average", whole_percent(change)),
                     cur - average, std::nullopt});
    } else if (change < -20.0) {
      out.push_back({fmt::format("Total spending is down {}% compared to your 3-month average", whole_percent(-change)),
                     average - cur, std::nullopt});
    }
  }

  std::stable_sort(out.begin(), out.end(), [](const Anomaly& a, const Anomaly& b) { return a.deviation > b.deviation; });
  if (out.size() > kMaxAnomalies) out.resize(kMaxAnomalies);
  return out;
}

int Database::get_no_spend_streak_uncached(Date date) const {
  if (!date.ok()) return 0;
  const auto first_day = first_transaction_date(*this);
  if (!first_day) {
    // No transactions at all: nothing to count. (A first date that does not read as a date
    // leaves the walk unbounded.)
    if (count_of(*this, "SELECT COUNT(*) FROM transactions") == 0) return 0;
  }

  // The latest expense day within the window, newest first; only well-formed date texts name a day.
  const Date window_start = add_days(date, -(kMaxStreak - 1));
  auto st = prepare(
      "SELECT DISTINCT date FROM transactions WHERE type = 'expense' AND date >= ?1 AND date <= ?2 "
      "ORDER BY date DESC");
  st.bind_all(window_start, date);
  int streak = kMaxStreak;
  while (st.step()) {
    const std::string text = st.get_text(0);
    auto day = parse_date(text);
    if (!day || format_date(*day) != text) continue;
    streak = static_cast<int>(days_between(*day, date));
    break;
  }
  if (first_day) {
    const std::int64_t since_first = days_between(*first_day, date) + 1;
    streak = static_cast<int>(std::clamp<std::int64_t>(since_first, 0, streak));
  }
  return streak;
}

std::vector<std::string> Database::check_and_award_achievements(Date date) const {
  std::vector<std::string> awarded;
  const std::int64_t transactions = count_of(*this, "SELECT COUNT(*) FROM transactions");
  if (transactions == 0) return awarded;  // an empty ledger earns nothing

  // The awards of one check stand or fall together: a failure part-way leaves nothing earned
  // that was never announced, so the next check finds it again.
  SqlTransaction tx(*this);

  // Groups whose names are all earned already are not measured again.
  std::set<std::string, std::less<>> earned;
  try {
    auto st = prepare("SELECT name FROM achievements WHERE earned_at IS NOT NULL");
    while (st.step()) earned.insert(st.get_text(0));
  } catch (const DatabaseError&) {
    earned.clear();
  }
  auto all_earned = [&](std::initializer_list<std::string_view> names) {
    return std::all_of(names.begin(), names.end(), [&](std::string_view n) { return earned.contains(n); });
  };
  auto award = [&](const char* name) {
    if (award_achievement(name)) awarded.emplace_back(name);
  };
  // Thresholds are minimums and nested: a higher one is tested only after the lower one held.
  auto award_levels = [&](double measure, std::initializer_list<std::pair<double, const char*>> levels) {
    for (const auto& [threshold, name] : levels) {
      if (measure < threshold) break;
      award(name);
    }
  };

  award_levels(static_cast<double>(transactions),
               {{1, "First Transaction"}, {100, "100 Transactions"}, {500, "500 Transactions"}, {1000, "1000 Transactions"}});

  if (!all_earned({"7-Day No-Spend", "Streak Champion", "30-Day No-Spend"})) {
    award_levels(get_no_spend_streak(date), {{7, "7-Day No-Spend"}, {14, "Streak Champion"}, {30, "30-Day No-Spend"}});
  }

  if (!all_earned({"First Goal Completed", "5 Goals Completed"})) {
    award_levels(static_cast<double>(count_of(*this, "SELECT COUNT(*) FROM savings_goals WHERE saved >= target")),
                 {{1, "First Goal Completed"}, {5, "5 Goals Completed"}});
  }

  if (!all_earned({"First Recurring"})) {
    award_levels(static_cast<double>(count_of(*this, "SELECT COUNT(*) FROM recurring_transactions")),
                 {{1, "First Recurring"}});
  }

  if (!all_earned({"Month Under Budget", "3 Months Under Budget", "Budget Streak 6mo", "Year Under Budget"})) {
    const auto first_day = first_transaction_date(*this);
    award_levels(budget_months_kept(*this, date, first_day), {{1, "Month Under Budget"},
                                                              {3, "3 Months Under Budget"},
                                                              {6, "Budget Streak 6mo"},
                                                              {12, "Year Under Budget"}});
  }

  if (!all_earned({"Big Saver"})) {
    int year = year_of(date);
    unsigned month = month_of(date);
    shift_month(year, month, -1);
    analytics::InOut io;
    try {
      io = analytics::month_in_out(*this, year, month);
    } catch (const DatabaseError&) {
      // counts as nothing
    }
    if (io.income > 0.0 && io.expense < 0.5 * io.income) award("Big Saver");
  }

  if (!all_earned({"Category Master"})) award_levels(expense_categories_used(*this, 10), {{10, "Category Master"}});
  tx.commit();
  return awarded;
}

bool Database::award_achievement(std::string_view name) const {
  auto st = prepare("UPDATE achievements SET earned_at = ?1 WHERE name = ?2 AND earned_at IS NULL");
  st.bind_all(format_local_datetime(clock().now_local()), name);
  st.run();
  return changes() > 0;
}

std::vector<Achievement> Database::list_achievements() const {
  std::vector<Achievement> out;
  auto st = prepare("SELECT id, name, description, earned_at, icon FROM achievements ORDER BY id");
  while (st.step()) {
    out.push_back({st.get_int64(0), st.get_text(1), st.get_text(2), st.get_opt_text(3), st.get_opt_text(4)});
  }
  return out;
}

}  // namespace pursly
