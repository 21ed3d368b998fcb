// The month-scoped aggregates answered from the result cache while the data stays the same.
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <sqlite3.h>

#include "store/database.hpp"
#include "util/clock.hpp"

namespace pursly {

QueryCache::Stamp Database::data_stamp() const {
  // Prepared on first use and then kept, since the stamp is needed on each cached read.
  if (!data_version_) data_version_.emplace(db_, "PRAGMA data_version");
  // Starts the statement afresh, even if an earlier call threw before reaching its closing reset.
  data_version_->reset();
  data_version_->step();
  const std::int64_t version = data_version_->get_int64(0);
  data_version_->reset();  // ends the read, so it holds no snapshot open
  return {sqlite3_total_changes64(db_), version};
}

// The key must name the method and carry each argument that affects the result, as nothing else
// tells two results of the same type apart. Anything else the result depends on, such as the
// current day, belongs in the key too unless the stamp covers it. Without an open connection there
// is no stamp to take, so compute runs directly.
template <class T, class F>
T Database::cached(const std::string& key, F&& compute) const {
  // Inside a transaction a result may show rows that a rollback takes back again.
  if (!db_ || sqlite3_get_autocommit(db_) == 0) return compute();
  // The stamp is read before compute runs, so a change that lands meanwhile gives the next call a
  // different stamp.
  return cache_.get<T>(data_stamp(), key, std::forward<F>(compute));
}

namespace {

// Goes into keys of results that depend on the current day: midnight changes no row, so the stamp
// alone would keep yesterday's answer alive.
std::string today_key() {
  return format_date(clock().today());
}

}  // namespace

// kind is part of the key, so the income and expense totals of one month are held separately.
double Database::get_monthly_total(int year, unsigned month, TransactionType kind) const {
  return cached<double>(fmt::format("monthly_total {} {} {}", year, month, to_db_str(kind)),
                        [&] { return get_monthly_total_uncached(year, month, kind); });
}

double Database::get_monthly_total_for_category(int year, unsigned month, Id category_id) const {
  return cached<double>(fmt::format("monthly_total_for_category {} {} {}", year, month, category_id),
                        [&] { return get_monthly_total_for_category_uncached(year, month, category_id); });
}

// Takes the same arguments as get_monthly_total; the name at the front of the key keeps the two
// apart.
std::vector<CategoryTotal> Database::get_monthly_totals_by_category(int year, unsigned month,
                                                                    TransactionType kind) const {
  return cached<std::vector<CategoryTotal>>(
      fmt::format("monthly_totals_by_category {} {} {}", year, month, to_db_str(kind)),
      [&] { return get_monthly_totals_by_category_uncached(year, month, kind); });
}

// count is in the key, so asking for 6 months and then for 12 computes both; the longer result is
// not cut down to serve the shorter request.
std::vector<MonthSummary> Database::get_month_totals(int year, unsigned month, int count) const {
  return cached<std::vector<MonthSummary>>(fmt::format("month_totals {} {} {}", year, month, count),
                                           [&] { return get_month_totals_uncached(year, month, count); });
}

std::map<std::pair<Id, std::string>, double> Database::get_category_month_totals(int year, unsigned month,
                                                                                 int count) const {
  return cached<std::map<std::pair<Id, std::string>, double>>(
      fmt::format("category_month_totals {} {} {}", year, month, count),
      [&] { return get_category_month_totals_uncached(year, month, count); });
}

// The month text enters the key as given, so two spellings of one month would be computed
// separately.
double Database::get_category_total(Id category_id, std::string_view month) const {
  return cached<double>(fmt::format("category_total {} {}", category_id, month),
                        [&] { return get_category_total_uncached(category_id, month); });
}

std::vector<DailyTotal> Database::get_daily_totals(int year, unsigned month) const {
  return cached<std::vector<DailyTotal>>(fmt::format("daily_totals {} {}", year, month),
                                         [&] { return get_daily_totals_uncached(year, month); });
}

// The years are joined in the caller's order: month 3 with 2024 and 2025 gives "yearly_comparison
// 3 2024,2025". The same years in another order form a different key.
std::vector<YearTotals> Database::get_yearly_comparison(unsigned month, const std::vector<int>& years) const {
  return cached<std::vector<YearTotals>>(fmt::format("yearly_comparison {} {}", month, fmt::join(years, ",")),
                                         [&] { return get_yearly_comparison_uncached(month, years); });
}

std::vector<MonthSummary> Database::get_yearly_month_summaries(int year) const {
  return cached<std::vector<MonthSummary>>(fmt::format("yearly_month_summaries {}", year),
                                           [&] { return get_yearly_month_summaries_uncached(year); });
}

MonthlyRecap Database::get_monthly_recap(int year, unsigned month) const {
  return cached<MonthlyRecap>(fmt::format("monthly_recap {} {}", year, month),
                              [&] { return get_monthly_recap_uncached(year, month); });
}

// The key starts from today because the arguments name only a number of months, not the day the
// forecast is asked for.
std::vector<ForecastRow> Database::forecast_cash_flow(int months) const {
  return cached<std::vector<ForecastRow>>(fmt::format("forecast_cash_flow {} {}", today_key(), months),
                                          [&] { return forecast_cash_flow_uncached(months); });
}

std::vector<Anomaly> Database::detect_anomalies(int year, unsigned month) const {
  return cached<std::vector<Anomaly>>(fmt::format("detect_anomalies {} {}", year, month),
                                      [&] { return detect_anomalies_uncached(year, month); });
}

// The caller supplies the day, so it goes into the key itself and today_key is not needed.
int Database::get_no_spend_streak(Date date) const {
  return cached<int>(fmt::format("no_spend_streak {}", format_date(date)),
                     [&] { return get_no_spend_streak_uncached(date); });
}

// The cached type is the whole optional, so "no budget for this month" is a result like any other
// and reaches the caller unchanged.
std::optional<Database::BudgetProgress> Database::get_budget_progress(Id category_id,
                                                                      std::string_view month) const {
  return cached<std::optional<BudgetProgress>>(fmt::format("budget_progress {} {}", category_id, month), [&] {
    return get_budget_progress_uncached(category_id, month);
  });
}

std::vector<Database::CategoryBudgetProgress> Database::get_all_budget_progress(int year,
                                                                                unsigned month) const {
  return cached<std::vector<CategoryBudgetProgress>>(
      fmt::format("all_budget_progress {} {}", year, month),
      [&] { return get_all_budget_progress_uncached(year, month); });
}

// The key names only the requested month although the carry also reads up to twelve earlier ones.
// That works because the stamp covers the whole database, so an edit to an old expense makes this
// result stale as well.
std::optional<Database::Rollover> Database::get_budget_with_rollover(Id category_id,
                                                                     std::string_view month) const {
  return cached<std::optional<Rollover>>(fmt::format("budget_with_rollover {} {}", category_id, month), [&] {
    return get_budget_with_rollover_uncached(category_id, month);
  });
}

// Needs today in the key: the days left, and with them the daily amount, change overnight without
// any write.
Database::SafeToSpend Database::get_safe_to_spend(std::string_view month) const {
  return cached<SafeToSpend>(fmt::format("safe_to_spend {} {}", today_key(), month),
                             [&] { return get_safe_to_spend_uncached(month); });
}

}  // namespace pursly
