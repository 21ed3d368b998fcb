// Totals by month, category and day, averages, the monthly recap and the cash-flow forecast.
#include <algorithm>

#include <fmt/format.h>

#include "store/analytics_queries.hpp"
#include "store/database.hpp"
#include "util/clock.hpp"
#include "util/numbers.hpp"

namespace pursly {
namespace analytics {

// Rejects a month outside 1 to 12 before month_range sees it, so the queries below can turn a bad
// month into an empty or zero result without touching the database.
std::optional<MonthRange> checked_month_range(int year, unsigned month) {
  if (month < 1 || month > 12) return std::nullopt;
  return month_range(year, month);
}

// Accepts only the exact spelling that month_key writes. In "2024-03" the dash is at 4 and 7 - 4 =
// 3, a dash plus two digits; "2024-3" leaves 2 and is refused. The final comparison with month_key
// turns away keys that parse as numbers but are spelled differently, since such a key would never
// match one used as a map key.
std::optional<std::pair<int, unsigned>> parse_month_key(std::string_view key) {
  auto dash = key.find('-', 1);  // a leading '-' belongs to the year
  if (dash == std::string_view::npos || key.size() - dash != 3) return std::nullopt;
  auto y = parse_int<int>(key.substr(0, dash));
  auto m = parse_int<unsigned>(key.substr(dash + 1));
  if (!y || !m || *m < 1 || *m > 12 || month_key(*y, *m) != key) return std::nullopt;
  return std::pair{*y, *m};
}

// Builds the rows that spread each transaction over its categories: first the part no split
// covers, under the transaction's own category, then every split line under its own. With amount
// 100, rate 2 and splits of 30 and 20, the rows are 100, 60 and 40, which add up to the converted
// 200. Without splits the covered sum is NULL and the whole amount stays. The condition is pasted
// into both halves, so its parameters must be numbered; the source must name transactions as t,
// and keys must end in a comma when not empty.
std::string category_share_rows(std::string_view keys, std::string_view source, std::string_view where) {
  constexpr std::string_view covered =
      "(SELECT SUM(s.amount) FROM transaction_splits s WHERE s.transaction_id = t.id)";
  // A remainder below half a cent counts as covered, so lines of 0.1 and 0.2 cover 0.3.
  return fmt::format(
      "SELECT {0}t.category_id AS category_id, "
      "(t.amount - COALESCE({3}, 0.0)) * COALESCE(t.exchange_rate, 1.0) AS base "
      "FROM {1} WHERE ({2}) AND ({3} IS NULL OR ABS(t.amount - {3}) >= 0.005) "
      "UNION ALL "
      "SELECT {0}s.category_id AS category_id, s.amount * COALESCE(t.exchange_rate, 1.0) AS base "
      "FROM {1} JOIN transaction_splits s ON s.transaction_id = t.id WHERE {2}",
      keys, source, where, covered);
}

namespace {

// The range is half open: the first day of the next month is excluded. The CASE has no ELSE, so
// rows of the other type become NULL and SUM skips them; COALESCE turns a sum over nothing into
// 0.0.
constexpr const char* kInOutSql =
    "SELECT COALESCE(SUM(CASE WHEN type = 'income' THEN amount * COALESCE(exchange_rate, 1.0) END), 0.0), "
    "COALESCE(SUM(CASE WHEN type = 'expense' THEN amount * COALESCE(exchange_rate, 1.0) END), 0.0) "
    "FROM transactions WHERE date >= ?1 AND date < ?2";

// An aggregate without GROUP BY yields one row even for an empty month, so the result of step
// needs no check. The reset comes first because SQLite refuses new bindings on a statement that is
// still running.
InOut read_in_out(Statement& st, const MonthRange& range) {
  st.reset();
  st.bind_all(range.from, range.until);
  st.step();
  return {st.get_double(0), st.get_double(1)};
}

}  // namespace

InOut month_in_out(const Database& db, int year, unsigned month) {
  auto range = checked_month_range(year, month);
  if (!range) return {};
  auto st = db.prepare(kInOutSql);
  return read_in_out(st, *range);
}

// Fills keys and ranges in parallel, oldest month first: March 2024 with a count of 3 gives
// January, February, March. An invalid month or a count of zero or less leaves both empty, which
// callers must test before calling prepare.
MonthSpan::MonthSpan(int year, unsigned month, int count) {
  if (month < 1 || month > 12) return;
  for (int k = count - 1; k >= 0; --k) {
    int y = year;
    unsigned m = month;
    shift_month(y, m, -k);
    keys.push_back(month_key(y, m));
    ranges.push_back(month_range(y, m));
  }
}

// Returns the statement with the dates of every month already bound, ready to step. The span must
// not be empty, as VALUES without a row is a syntax error. Parameters 1 to twice the number of
// months are taken, so a body with its own parameters has to number them after those.
Statement MonthSpan::prepare(const Database& db, std::string_view body) const {
  // The months as a constant table m(n, first, next), n = 0 the oldest; each row of the body's
  // join then reads one indexed date range, in the same order a query of that month alone would.
  std::string sql = "WITH m(n, first, next) AS (VALUES ";
  // Month i takes parameters 2i + 1 and 2i + 2, so two months read (0, ?1, ?2), (1, ?3, ?4). The
  // binding loop below has to use the same numbering.
  for (std::size_t i = 0; i < ranges.size(); ++i)
    sql += fmt::format("{}({}, ?{}, ?{})", i ? ", " : "", i, 2 * i + 1, 2 * i + 2);
  sql += ") ";
  sql += body;
  auto st = db.prepare(sql);
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    st.bind(static_cast<int>(2 * i + 1), ranges[i].from);
    st.bind(static_cast<int>(2 * i + 2), ranges[i].until);
  }
  return st;
}

std::vector<InOut> in_out_of_months(const Database& db, const MonthSpan& span) {
  // Sized up front because the inner join returns no row for a month without transactions; such a
  // month keeps its default entry, and index i always matches span.keys[i].
  std::vector<InOut> out(span.size());
  if (span.empty()) return out;
  auto st = span.prepare(db, fmt::format(
                                 "SELECT m.n, COALESCE(SUM(CASE WHEN t.type = 'income' THEN {0} END), 0.0), "
                                 "COALESCE(SUM(CASE WHEN t.type = 'expense' THEN {0} END), 0.0) "
                                 "FROM m JOIN transactions t ON t.date >= m.first AND t.date < m.next "
                                 "GROUP BY m.n",
                                 kQualifiedBaseAmount));
  while (st.step()) {
    const auto n = static_cast<std::size_t>(st.get_int64(0));
    if (n < out.size()) out[n] = {st.get_double(1), st.get_double(2)};
  }
  return out;
}

std::map<std::string, InOut> in_out_by_month(const Database& db, int year, unsigned month, int count) {
  const MonthSpan span(year, month, count);
  const auto sums = in_out_of_months(db, span);
  std::map<std::string, InOut> out;
  for (std::size_t i = 0; i < sums.size(); ++i) {
    // A month whose sums are both zero gets no entry, so callers have to read a missing key as
    // nothing earned or spent.
    if (sums[i].income != 0.0 || sums[i].expense != 0.0) out[span.keys[i]] = sums[i];
  }
  return out;
}

// Keys each total by category and month; a pair without rows has no entry. With expenses_only
// false there is no type filter, and income and expense amounts filed under one category are added
// together without a change of sign.
std::map<std::pair<Id, std::string>, double> category_totals_by_month(const Database& db, int year, unsigned month,
                                                                      int count, bool expenses_only) {
  std::map<std::pair<Id, std::string>, double> out;
  const MonthSpan span(year, month, count);
  if (span.empty()) return out;
  // The unary plus on t.type keeps SQLite from choosing an index for that term, which leaves the
  // date range as the one to search by. The same trick appears in the category queries further
  // down.
  const auto rows =
      category_share_rows("m.n AS n, ", "m JOIN transactions t ON t.date >= m.first AND t.date < m.next",
                          expenses_only ? "+t.type = 'expense'" : "1");
  auto st = span.prepare(
      db, fmt::format("SELECT n, category_id, SUM(base) FROM ({}) GROUP BY n, category_id", rows));
  while (st.step()) {
    const auto n = static_cast<std::size_t>(st.get_int64(0));
    if (n < span.size()) out[{st.get_int64(1), span.keys[n]}] = st.get_double(2);
  }
  return out;
}

std::map<std::pair<Id, std::string>, double> expenses_by_category_month(const Database& db, int year,
                                                                        unsigned month, int count) {
  return category_totals_by_month(db, year, month, count, true);
}

// Hops from one distinct id to the next instead of reading every row: with ids 2, 2, 5, 9 it finds
// 2, then the smallest above 2, and so on until MIN returns NULL. The result is ascending and
// without duplicates. Only the category set on the transaction itself counts, not those of its
// split lines.
std::vector<Id> used_category_ids(const Database& db) {
  std::vector<Id> ids;
  auto first = db.prepare("SELECT MIN(category_id) FROM transactions");
  first.step();
  if (first.is_null(0)) return ids;
  ids.push_back(first.get_int64(0));
  auto next = db.prepare("SELECT MIN(category_id) FROM transactions WHERE category_id > ?1");
  for (;;) {
    next.reset();
    next.bind_all(ids.back());
    next.step();
    if (next.is_null(0)) return ids;
    ids.push_back(next.get_int64(0));
  }
}

}  // namespace analytics

using analytics::checked_month_range;
using analytics::kBaseAmount;

double Database::get_monthly_total_uncached(int year, unsigned month, TransactionType kind) const {
  auto range = checked_month_range(year, month);
  if (!range) return 0.0;
  auto st = prepare(fmt::format(
      "SELECT COALESCE(SUM({}), 0.0) FROM transactions WHERE type = ?1 AND date >= ?2 AND date < ?3", kBaseAmount));
  st.bind_all(to_db_str(kind), range->from, range->until);
  st.step();
  return st.get_double(0);
}

// Counts income and expense alike, unlike get_category_total_uncached, which takes expenses only.
// The date parameters occur in both halves of the union but are bound once, because they are
// numbered.
double Database::get_monthly_total_for_category_uncached(int year, unsigned month, Id category_id) const {
  auto range = checked_month_range(year, month);
  if (!range) return 0.0;
  auto st = prepare(
      fmt::format("SELECT COALESCE(SUM(base), 0.0) FROM ({}) WHERE category_id = ?1",
                  analytics::category_share_rows("", "transactions t", "t.date >= ?2 AND t.date < ?3")));
  st.bind_all(category_id, range->from, range->until);
  st.step();
  return st.get_double(0);
}

std::vector<CategoryTotal> Database::get_monthly_totals_by_category_uncached(int year, unsigned month,
                                                                             TransactionType kind) const {
  std::vector<CategoryTotal> out;
  auto range = checked_month_range(year, month);
  if (!range) return out;
  // The join drops amounts whose category id has no row in categories. Ordering by id after the
  // total keeps equal totals in a stable order.
  auto st = prepare(fmt::format(
      "SELECT c.id, c.name, c.icon, c.color, c.type, c.is_default, c.sort_order, c.parent_id, "
      "SUM(r.base) AS total "
      "FROM ({}) r JOIN categories c ON c.id = r.category_id "
      "GROUP BY c.id ORDER BY total DESC, c.id",
      analytics::category_share_rows("", "transactions t", "+t.type = ?1 AND t.date >= ?2 AND t.date < ?3")));
  st.bind_all(to_db_str(kind), range->from, range->until);
  while (st.step()) out.push_back({read_category(st), st.get_double(8)});
  return out;
}

// Returns a row for each month of the span, oldest first, with months without transactions
// included as zeros.
std::vector<MonthSummary> Database::get_month_totals_uncached(int year, unsigned month, int count) const {
  const analytics::MonthSpan span(year, month, count);
  const auto sums = analytics::in_out_of_months(*this, span);
  std::vector<MonthSummary> out;
  out.reserve(sums.size());
  for (std::size_t i = 0; i < sums.size(); ++i) out.push_back({span.keys[i], sums[i].income, sums[i].expense});
  return out;
}

std::map<std::pair<Id, std::string>, double> Database::get_category_month_totals_uncached(int year,
                                                                                          unsigned month,
                                                                                          int count) const {
  return analytics::category_totals_by_month(*this, year, month, count, false);
}

// Walks back from the given month and stops at the first one that spent more than it earned or had
// no activity. Income/expense of 100/120, 50/50 and 80/30, oldest first, gives 2, since breaking
// even counts. The limit caps the streak, and the reverse walk relies on the months being listed
// oldest first.
int Database::get_positive_savings_streak(int year, unsigned month, int limit) const {
  const auto months = get_month_totals(year, month, limit);
  int count = 0;
  for (auto it = months.rbegin(); it != months.rend(); ++it) {
    if (it->income < it->expense || (it->income <= 0.0 && it->expense <= 0.0)) break;
    ++count;
  }
  return count;
}

double Database::get_category_total_uncached(Id category_id, std::string_view month) const {
  auto ym = analytics::parse_month_key(month);
  if (!ym) return 0.0;
  auto range = month_range(ym->first, ym->second);
  auto st =
      prepare(fmt::format("SELECT COALESCE(SUM(base), 0.0) FROM ({}) WHERE category_id = ?1",
                          analytics::category_share_rows(
                              "", "transactions t", "+t.type = 'expense' AND t.date >= ?2 AND t.date < ?3")));
  st.bind_all(category_id, range.from, range.until);
  st.step();
  return st.get_double(0);
}

std::vector<DailyTotal> Database::get_daily_totals_uncached(int year, unsigned month) const {
  std::vector<DailyTotal> out;
  auto range = checked_month_range(year, month);
  if (!range) return out;
  auto st = prepare(fmt::format(
      "SELECT date, COALESCE(SUM(CASE WHEN type = 'income' THEN {0} END), 0.0), "
      "COALESCE(SUM(CASE WHEN type = 'expense' THEN {0} END), 0.0) "
      "FROM transactions WHERE date >= ?1 AND date < ?2 GROUP BY date ORDER BY date DESC",
      kBaseAmount));
  st.bind_all(range->from, range->until);
  while (st.step()) {
    // A date that does not parse is listed under 1 January 1970, so its sums still appear in the
    // result.
    auto date = parse_date(st.get_text(0)).value_or(make_date(1970, 1, 1));
    out.push_back({date, st.get_double(1), st.get_double(2)});
  }
  return out;
}

double Database::get_daily_average(int year, unsigned month) const {
  const double total = get_monthly_total(year, month, TransactionType::Expense);
  // The current month is divided by the days elapsed, today included, and other months by their
  // full length: 300 spent by the 10th is 30 a day, while a finished month of 30 days gives 10.
  const Date today = clock().today();
  unsigned divisor = (year_of(today) == year && month_of(today) == month) ? day_of(today) : days_in_month(year, month);
  return total / static_cast<double>(divisor);
}

double Database::get_weekly_average(int year, unsigned month) const { return get_daily_average(year, month) * 7.0; }

std::vector<YearTotals> Database::get_yearly_comparison_uncached(unsigned month,
                                                                 const std::vector<int>& years) const {
  std::vector<YearTotals> out;
  out.reserve(years.size());
  for (int year : years) {
    analytics::InOut io;
    // The try sits inside the loop so that a failing year becomes a zero row and the remaining
    // years are still read; the result keeps one row per requested year, in the order given.
    try {
      io = analytics::month_in_out(*this, year, month);
    } catch (const DatabaseError&) {
      // counts as nothing
    }
    out.push_back({year, io.income, io.expense});
  }
  return out;
}

std::vector<MonthSummary> Database::get_yearly_month_summaries_uncached(int year) const {
  std::map<std::string, analytics::InOut> by_month;
  try {
    // Twelve months ending in December are exactly January to December of the year. The loop below
    // puts back the months that in_out_by_month leaves out.
    by_month = analytics::in_out_by_month(*this, year, 12, 12);
  } catch (const DatabaseError&) {
    // every month counts as nothing
  }
  std::vector<MonthSummary> out;
  out.reserve(12);
  for (unsigned m = 1; m <= 12; ++m) {
    std::string key = month_key(year, m);
    auto it = by_month.find(key);
    auto io = it == by_month.end() ? analytics::InOut{} : it->second;
    out.push_back({std::move(key), io.income, io.expense});
  }
  return out;
}

ExportStats Database::get_export_stats() const {
  ExportStats stats;
  // Separate statements so each can use an index shortcut instead of scanning the ledger.
  auto count = prepare("SELECT COUNT(*) FROM transactions");
  count.step();
  stats.transaction_count = count.get_int64(0);
  stats.category_count = static_cast<std::int64_t>(analytics::used_category_ids(*this).size());
  auto earliest = prepare("SELECT MIN(date) FROM transactions");
  earliest.step();
  stats.earliest_date = earliest.get_opt_text(0);
  auto latest = prepare("SELECT MAX(date) FROM transactions");
  latest.step();
  stats.latest_date = latest.get_opt_text(0);
  return stats;
}

MonthlyRecap Database::get_monthly_recap_uncached(int year, unsigned month) const {
  MonthlyRecap recap;
  const auto io = analytics::month_in_out(*this, year, month);
  recap.total_income = io.income;
  recap.total_expense = io.expense;
  recap.transaction_count = get_transaction_count_for_month(year, month);
  const auto totals = get_monthly_totals_by_category(year, month, TransactionType::Expense);

  int py = year;
  unsigned pm = month;
  // Steps over the year boundary as well, so the recap of January compares with December of the
  // year before.
  shift_month(py, pm, -1);
  const std::string prev_key = month_key(py, pm);
  // The previous month counts the category's expenses only, like the current figure.
  std::map<std::pair<Id, std::string>, double> previous;
  // Only the comparison may fail quietly; an error in the queries above still reaches the caller.
  try {
    previous = analytics::expenses_by_category_month(*this, py, pm, 1);
  } catch (const DatabaseError&) {
    // every previous figure counts as 0.0
  }

  // Avoids a division by zero in a month without expenses. Otherwise 30 out of 120 gives a share
  // of 25 percent.
  const double divisor = recap.total_expense > 0.0 ? recap.total_expense : 1.0;
  recap.categories.reserve(totals.size());
  for (const auto& [category, amount] : totals) {
    auto it = previous.find({category.id, prev_key});
    const double prev = it == previous.end() ? 0.0 : it->second;
    RecapCategory line{category.name, category.icon, category.color, amount, amount / divisor * 100.0, 0.0};
    // From 50 to 75 is a change of 50 percent. With no previous spending there is no base to
    // compare with, so a positive amount gets no percentage at all, and zero against zero keeps
    // the initial 0.0.
    if (prev > 0.0) line.change_pct = (amount - prev) / prev * 100.0;
    else if (amount > 0.0) line.change_pct = std::nullopt;
    recap.categories.push_back(std::move(line));
  }
  recap.net = recap.total_income - recap.total_expense;
  return recap;
}

// The first row holds the real figures of the current month; each later row repeats one estimated
// income and expense and carries the balance forward.
std::vector<ForecastRow> Database::forecast_cash_flow_uncached(int months) const {
  std::vector<ForecastRow> rows;
  if (months <= 0) return rows;
  const Date today = clock().today();
  const int y = year_of(today);
  const unsigned m = month_of(today);

  // The three months before this one and this one, in one query; a month before this one without
  // income and expense is left out of the average.
  std::vector<analytics::InOut> recent;
  try {
    recent = analytics::in_out_of_months(*this, analytics::MonthSpan(y, m, 4));
  } catch (const DatabaseError&) {
    // every month counts as nothing
  }
  // After a failed query the vector is empty; this guarantees that indexes 0 to 3 exist for the
  // loop and for recent[3] below.
  recent.resize(4);
  double income_sum = 0.0, expense_sum = 0.0;
  int active = 0;
  // Visits 2, 1, 0 and so leaves out index 3, the current month, which is still incomplete.
  // Testing before decrementing lets the unsigned counter stop at zero.
  for (std::size_t k = 3; k-- > 0;) {  // newest first, as the average always added them
    if (recent[k].income > 0.0 || recent[k].expense > 0.0) {
      income_sum += recent[k].income;
      expense_sum += recent[k].expense;
      ++active;
    }
  }

  // Active rules as they stand, in their own currencies.
  double recurring_income = 0.0, recurring_expense = 0.0;
  try {
    auto st = prepare("SELECT amount, type, frequency FROM recurring_transactions WHERE active = 1 ORDER BY id");
    while (st.step()) {
      const double monthly = monthly_equivalent(st.get_double(0), frequency_from_db(st.get_text(2)));
      if (transaction_type_from_db(st.get_text(1)) == TransactionType::Income) recurring_income += monthly;
      else recurring_expense += monthly;
    }
  } catch (const DatabaseError&) {
    // Rules read before the failure are already in the sums, so both are cleared rather than left
    // half added.
    recurring_income = recurring_expense = 0.0;
  }

  const analytics::InOut current = recent[3];
  rows.push_back({month_key(y, m), current.income, current.expense, current.income - current.expense});
  if (months < 2) return rows;

  const double avg_income = active > 0 ? income_sum / active : 0.0;
  const double avg_expense = active > 0 ? expense_sum / active : 0.0;
  // Takes the larger of the two figures, not their sum, since past recurring payments may already
  // be part of the average: rules of 2000 against an average of 2300 give 2300.
  const double income = std::max(recurring_income, avg_income);
  const double expense = std::max(recurring_expense, avg_expense);
  const double net = income - expense;
  for (int i = 1; i < months; ++i) {
    int ry = y;
    unsigned rm = m;
    shift_month(ry, rm, i);
    // Builds on the balance of the row before it, so the current month's row must already be
    // there. A balance of 100 and a net of 50 continue as 150, then 200.
    rows.push_back({month_key(ry, rm), income, expense, rows.back().balance + net});
  }
  return rows;
}

}  // namespace pursly
