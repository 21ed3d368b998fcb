// Timings of the month-scoped queries, the forecast, the insights and the whole start-up aggregate
// set on a generated ledger, and of the monthly-totals query against the same SQL run bare.
//
//   ledger_bench [--ledger_size=N] [--save_ledger=FILE] [Google Benchmark flags]
//
// N defaults to PURSLY_BENCH_TRANSACTIONS, else 100000. The ledger is the same for the same N.
// --save_ledger writes the generated ledger to FILE (which must not exist) and runs nothing else,
// e.g. to start the app on it.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "services/exchange.hpp"
#include "services/recurring.hpp"
#include "store/database.hpp"
#include "util/clock.hpp"

namespace pursly {
namespace {

namespace fs = std::filesystem;

constexpr Date kToday{std::chrono::year{2026}, std::chrono::June, std::chrono::day{15}};
// A full month in the middle of the ledger for the month-scoped queries.
constexpr int kMonthYear = 2021;
constexpr unsigned kMonth = 3;

// splitmix64: the same numbers on every platform.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::uint64_t below(std::uint64_t n) { return next() % n; }
  // Cents between lo and hi.
  double money(double lo, double hi) {
    auto span = static_cast<std::uint64_t>((hi - lo) * 100) + 1;
    return lo + static_cast<double>(below(span)) / 100.0;
  }

 private:
  std::uint64_t state_;
};

struct Ledger {
  fs::path dir;
  std::shared_ptr<Database> db;
  std::int64_t size = 0;
  Date first{};
  Date today = kToday;  // the ledger's last day
};

Ledger* g_ledger = nullptr;

void generate(Ledger& ledger) {
  const Database& db = *ledger.db;
  Rng rng(20260615);
  const auto expense = db.list_categories(TransactionType::Expense);
  const auto income = db.list_categories(TransactionType::Income);
  constexpr int kDays = 3652;  // ten years up to today
  ledger.first = add_days(ledger.today, -(kDays - 1));

  SqlTransaction tx(db);
  std::vector<Id> tags;
  for (int i = 0; i < 10; ++i) tags.push_back(db.get_or_create_tag(fmt::format("tag{}", i)));

  auto insert = db.prepare(
      "INSERT INTO transactions (amount, type, category_id, currency, exchange_rate, note, date, created_at, payee) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, '2026-01-01T00:00:00+00:00', ?8)");
  auto tag = db.prepare("INSERT OR IGNORE INTO transaction_tags (transaction_id, tag_id) VALUES (?1, ?2)");
  auto split = db.prepare("INSERT INTO transaction_splits (transaction_id, category_id, amount) VALUES (?1, ?2, ?3)");
  for (std::int64_t i = 0; i < ledger.size; ++i) {
    const Date day = add_days(ledger.first, i * kDays / ledger.size);
    const bool is_income = rng.below(100) < 5;
    const auto& cats = is_income ? income : expense;
    const Category& cat = cats[rng.below(cats.size())];
    const double amount = is_income ? rng.money(50, 3000) : rng.money(1, 200);
    const bool foreign = rng.below(100) < 3;
    insert.reset();
    insert.bind(1, amount).bind(2, to_db_str(cat.transaction_type)).bind(3, cat.id);
    insert.bind(4, foreign ? "EUR" : "USD").bind(5, foreign ? 1.08 : 1.0);
    if (rng.below(4) == 0) insert.bind(6, fmt::format("note {}", rng.below(50)));
    else insert.bind(6, null);
    insert.bind(7, day);
    if (rng.below(3) == 0) insert.bind(8, fmt::format("Payee {}", rng.below(200)));
    else insert.bind(8, null);
    insert.run();
    const Id id = db.last_insert_rowid();
    if (rng.below(10) == 0) {
      for (std::uint64_t k = 0, n = 1 + rng.below(2); k < n; ++k) {
        tag.reset();
        tag.bind_all(id, tags[rng.below(tags.size())]).run();
      }
    }
    if (!is_income && rng.below(50) == 0) {
      const double part = std::round(amount * 50.0) / 100.0;
      for (double a : {part, amount - part}) {
        split.reset();
        split.bind_all(id, expense[rng.below(expense.size())].id, a).run();
      }
    }
  }

  // Ten budgets a month near each category's usual spending, so some months hold and some do not.
  const double usual = static_cast<double>(ledger.size) * 0.95 / static_cast<double>(expense.size()) /
                       (kDays / 30.44) * 100.5;
  auto budget = db.prepare("INSERT INTO budgets (category_id, amount, month, rollover) VALUES (?1, ?2, ?3, 0)");
  int y = year_of(ledger.first);
  unsigned m = month_of(ledger.first);
  while (month_key(y, m) <= month_key(year_of(ledger.today), month_of(ledger.today))) {
    for (std::size_t c = 0; c < 10; ++c) {
      budget.reset();
      budget.bind_all(expense[c].id, usual * (0.9 + static_cast<double>(rng.below(40)) / 100.0), month_key(y, m)).run();
    }
    shift_month(y, m, 1);
  }

  // Ten rules already generated up to today.
  auto rule = db.prepare(
      "INSERT INTO recurring_transactions (amount, type, category_id, currency, note, frequency, start_date, "
      "last_generated, active, is_bill, reminder_days) VALUES (?1, ?2, ?3, 'USD', ?4, ?5, ?6, ?7, 1, ?8, ?9)");
  const char* frequencies[] = {"monthly", "weekly", "yearly", "biweekly", "monthly",
                               "monthly", "daily",  "monthly", "yearly",  "monthly"};
  for (int r = 0; r < 10; ++r) {
    const bool is_income = r >= 8;
    const Category& cat = is_income ? income[static_cast<std::size_t>(r - 8)] : expense[static_cast<std::size_t>(r)];
    // Monthly bills last made 18 to 25 days ago: due again within the fortnight, nothing missed.
    const bool bill = r == 0 || r == 4 || r == 5;
    const Date last = bill ? add_days(ledger.today, r == 0 ? -25 : r == 4 ? -20 : -18) : ledger.today;
    rule.reset();
    rule.bind_all(is_income ? 2500.0 : 10.0 * (r + 1), to_db_str(cat.transaction_type), cat.id,
                  fmt::format("Rule {}", r), frequencies[r], make_date(2016, 7, 1), last, bill, 7);
    rule.run();
  }

  db.execute_raw(
      "INSERT INTO savings_goals (name, target, saved) VALUES ('Bike', 800, 800), ('Trip', 3000, 1200), "
      "('Fund', 10000, 2500)");
  tx.commit();
}

class NoRates : public RateFetcher {
 public:
  RateMap fetch(std::string_view) const override { return {}; }
};

// What start-up reads and checks before and after the main window, with nothing new to do.
void startup_aggregates(const Database& db) {
  const Date today = clock().today();
  const int y = year_of(today);
  const unsigned m = month_of(today);
  const std::string key = month_key(y, m);
  db.auto_resume_recurring(today);
  const std::string base = db.base_currency();
  auto caught_up = recurring::generate_missed_transactions_detailed(db, today, base, NoRates{});
  benchmark::DoNotOptimize(caught_up);
  benchmark::DoNotOptimize(db.get_setting("last_digest_date"));
  benchmark::DoNotOptimize(db.get_monthly_total(y, m, TransactionType::Expense));
  benchmark::DoNotOptimize(db.get_monthly_total(y, m, TransactionType::Income));
  for (const auto& entry : db.get_all_budget_progress(y, m)) {
    for (unsigned t : db.check_budget_thresholds(entry.category_id, key)) db.record_notification(entry.category_id, key, t);
  }
  for (const auto& bill : db.list_upcoming_bills(14)) {
    if (days_between(today, bill.next_date) <= bill.rule.reminder_days)
      benchmark::DoNotOptimize(db.get_category(bill.rule.category_id));
  }
  benchmark::DoNotOptimize(db.get_export_stats());
  benchmark::DoNotOptimize(db.check_and_award_achievements(today));
  benchmark::DoNotOptimize(db.detect_anomalies(y, m));
}

const char* kMonthlyTotalsSql =
    "SELECT c.id, c.name, c.icon, c.color, c.type, c.is_default, c.sort_order, c.parent_id, "
    "SUM(t.amount * COALESCE(t.exchange_rate, 1.0)) AS total "
    "FROM transactions t JOIN categories c ON c.id = t.category_id "
    "WHERE t.type = ?1 AND t.date >= ?2 AND t.date < ?3 "
    "GROUP BY c.id ORDER BY total DESC, c.id";

void BM_MonthlyTotalsByCategory(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(g_ledger->db->get_monthly_totals_by_category(kMonthYear, kMonth, TransactionType::Expense));
}

// The same statement through the bare C API: prepared, bound, stepped and every column read.
void BM_MonthlyTotalsByCategoryPlainSql(benchmark::State& state) {
  sqlite3* h = g_ledger->db->handle();
  const auto range = month_range(kMonthYear, kMonth);
  for (auto _ : state) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(h, kMonthlyTotalsSql, -1, &st, nullptr);
    sqlite3_bind_text(st, 1, "expense", -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 2, range.from.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 3, range.until.c_str(), -1, SQLITE_STATIC);
    double sum = 0;
    std::size_t bytes = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
      for (int c : {1, 2, 3, 4}) bytes += static_cast<std::size_t>(sqlite3_column_bytes(st, c));
      sum += static_cast<double>(sqlite3_column_int64(st, 0) + sqlite3_column_int64(st, 5) +
                                 sqlite3_column_int64(st, 6) + sqlite3_column_int64(st, 7)) +
             sqlite3_column_double(st, 8);
    }
    sqlite3_finalize(st);
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(bytes);
  }
}

void BM_ListMonthTransactions(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(g_ledger->db->list_transactions_by_month(kMonthYear, kMonth));
}

void BM_DailyTotals(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(g_ledger->db->get_daily_totals(kMonthYear, kMonth));
}

void BM_ForecastCashFlow(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(g_ledger->db->forecast_cash_flow(6));
}

void BM_DetectAnomalies(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(g_ledger->db->detect_anomalies(year_of(kToday), month_of(kToday)));
}

// Every start after the first: the earned ones stay earned.
void BM_CheckAndAwardAchievements(benchmark::State& state) {
  g_ledger->db->check_and_award_achievements(kToday);
  for (auto _ : state) benchmark::DoNotOptimize(g_ledger->db->check_and_award_achievements(kToday));
}

// The very first start: nothing earned yet, so every measure runs and the awards are written.
void BM_CheckAndAwardAchievementsFirstRun(benchmark::State& state) {
  const Database& db = *g_ledger->db;
  for (auto _ : state) {
    state.PauseTiming();
    db.execute_raw("UPDATE achievements SET earned_at = NULL");
    state.ResumeTiming();
    benchmark::DoNotOptimize(db.check_and_award_achievements(kToday));
  }
}

void BM_StartupAggregateSet(benchmark::State& state) {
  startup_aggregates(*g_ledger->db);  // the first start records alerts and awards
  for (auto _ : state) startup_aggregates(*g_ledger->db);
}

struct Target {
  const char* bench;
  const char* label;
  double limit_ms;  // 0: no target
};

const Target kTargets[] = {
    {"BM_MonthlyTotalsByCategory", "monthly totals by category", 2},
    {"BM_ListMonthTransactions", "list of a month's transactions", 2},
    {"BM_DailyTotals", "daily totals of a month", 2},
    {"BM_ForecastCashFlow", "forecast_cash_flow(6)", 10},
    {"BM_DetectAnomalies", "detect_anomalies", 0},
    {"BM_CheckAndAwardAchievements", "check_and_award_achievements", 0},
    {"BM_CheckAndAwardAchievementsFirstRun", "  the same, nothing earned yet", 0},
    {"BM_StartupAggregateSet", "whole start-up aggregate set", 100},
    {"BM_MonthlyTotalsByCategoryPlainSql", "  plain SQL of monthly totals", 0},
};

// Keeps the median of each benchmark (or its only run) in milliseconds.
class TableReporter : public benchmark::ConsoleReporter {
 public:
  TableReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.error_occurred) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type == Run::RT_Aggregate && !median) continue;
      const std::string& name = run.run_name.function_name;
      if (median || !medians_.count(name))
        ms_[name] = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e3;
      if (median) medians_[name] = true;
    }
  }
  std::map<std::string, double> ms_;

 private:
  std::map<std::string, bool> medians_;
};

void print_table(const TableReporter& r, const Ledger& ledger, bool check_targets) {
  fmt::print("\nLedger: {} transactions from {} to {}, {} budgets, 10 recurring rules\n", ledger.size,
             format_date(ledger.first), format_date(kToday),
             [&] {
               auto st = ledger.db->prepare("SELECT COUNT(*) FROM budgets");
               st.step();
               return st.get_int64(0);
             }());
  fmt::print("{:<36} {:>12} {:>10}  {}\n", "operation (median)", "time", "target", check_targets ? "met" : "");
  for (const auto& t : kTargets) {
    auto it = r.ms_.find(t.bench);
    if (it == r.ms_.end()) continue;
    std::string target = t.limit_ms > 0 ? fmt::format("<= {:g} ms", t.limit_ms) : "";
    std::string met = check_targets && t.limit_ms > 0 ? (it->second <= t.limit_ms ? "yes" : "NO") : "";
    fmt::print("{:<36} {:>9.3f} ms {:>10}  {}\n", t.label, it->second, target, met);
  }
  auto ours = r.ms_.find("BM_MonthlyTotalsByCategory");
  auto plain = r.ms_.find("BM_MonthlyTotalsByCategoryPlainSql");
  if (ours != r.ms_.end() && plain != r.ms_.end() && plain->second > 0) {
    const double ratio = ours->second / plain->second;
    fmt::print("{:<36} {:>12.2f} {:>10}  {}\n", "ratio to plain SQL", ratio, "<= 1.3",
               check_targets ? (ratio <= 1.3 ? "yes" : "NO") : "");
  }
  if (!check_targets) fmt::print("(small ledger: targets apply to 100000 transactions only)\n");
}

}  // namespace
}  // namespace pursly

int main(int argc, char** argv) {
  using namespace pursly;
  std::int64_t size = 100000;
  if (const char* env = std::getenv("PURSLY_BENCH_TRANSACTIONS")) size = std::atoll(env);
  std::vector<char*> args;
  std::string save_to;
  for (int i = 0; i < argc; ++i) {
    constexpr std::string_view flag = "--ledger_size=";
    constexpr std::string_view save = "--save_ledger=";
    if (std::string_view(argv[i]).starts_with(flag)) size = std::atoll(argv[i] + flag.size());
    else if (std::string_view(argv[i]).starts_with(save)) save_to = argv[i] + save.size();
    else args.push_back(argv[i]);
  }
  if (size < 1) size = 1;
  int bench_argc = static_cast<int>(args.size());
  benchmark::Initialize(&bench_argc, args.data());
  if (benchmark::ReportUnrecognizedArguments(bench_argc, args.data())) return 1;

  const Date real_today = pursly::clock().today();
  ScopedClock clock(LocalDateTime{kToday, 9, 0, 0});
  std::string tmpl = (fs::temp_directory_path() / "pursly-bench-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return 1;
  Ledger ledger;
  ledger.dir = tmpl;
  ledger.size = size;
  int status = 0;
  try {
    if (!save_to.empty()) {
      if (fs::exists(save_to)) throw std::runtime_error(save_to + " exists already");
      ledger.today = real_today;  // the app opens on this month
      ledger.db = Database::open(save_to);
      generate(ledger);
      ledger.db.reset();
      fs::remove_all(ledger.dir);
      return 0;
    }
    ledger.db = Database::open(ledger.dir / "pursly.db");
    generate(ledger);
    g_ledger = &ledger;

    benchmark::RegisterBenchmark("BM_MonthlyTotalsByCategory", BM_MonthlyTotalsByCategory)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_MonthlyTotalsByCategoryPlainSql", BM_MonthlyTotalsByCategoryPlainSql)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_ListMonthTransactions", BM_ListMonthTransactions)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_DailyTotals", BM_DailyTotals)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_ForecastCashFlow", BM_ForecastCashFlow)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_DetectAnomalies", BM_DetectAnomalies)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_CheckAndAwardAchievements", BM_CheckAndAwardAchievements)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_CheckAndAwardAchievementsFirstRun", BM_CheckAndAwardAchievementsFirstRun)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_StartupAggregateSet", BM_StartupAggregateSet)->Unit(benchmark::kMicrosecond);

    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_table(reporter, ledger, size >= 100000);
  } catch (const std::exception& e) {
    fmt::print(stderr, "ledger_bench: {}\n", e.what());
    status = 1;
  }
  g_ledger = nullptr;
  ledger.db.reset();
  std::error_code ec;
  fs::remove_all(ledger.dir, ec);
  benchmark::Shutdown();
  return status;
}
