// Timings of the month-scoped queries, the forecast, the insights and the whole start-up aggregate
// set on a generated ledger, and of the monthly-totals query against the same SQL run bare. The
// store's result cache is emptied before each timed query, so these time the queries themselves.
//
//   ledger_bench [--ledger_size=N] [--date_ordered] [--save_ledger=FILE] [Google Benchmark flags]
//
// N defaults to PURSLY_BENCH_TRANSACTIONS, else 100000. The ledger is the same for the same N.
// Its rows are written with their dates in random order, as a ledger filled over years of late
// entries and imports holds them; --date_ordered writes them oldest first instead.
// --save_ledger writes the generated ledger to FILE (which must not exist) and runs nothing else,
// e.g. to start the app on it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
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
  // Dates in the order of entry: shuffled as a user's imports and late entries leave them, or
  // ascending (rows of one month side by side in the file).
  bool date_ordered = false;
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
  // The same days either way; only the order of the rows in the file differs.
  std::vector<std::int64_t> offsets(static_cast<std::size_t>(ledger.size));
  for (std::int64_t i = 0; i < ledger.size; ++i)
    offsets[static_cast<std::size_t>(i)] = i * kDays / ledger.size;
  if (!ledger.date_ordered) {
    Rng shuffle(7);
    for (std::size_t i = offsets.size(); i > 1; --i) std::swap(offsets[i - 1], offsets[shuffle.below(i)]);
  }
  for (std::int64_t i = 0; i < ledger.size; ++i) {
    const Date day = add_days(ledger.first, offsets[static_cast<std::size_t>(i)]);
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

// What the app reads before its window is mapped: the start-up jobs, the window's size and the
// log page (the page shown first). Every other page reads its data when first shown.
void startup_before_window(const Database& db) {
  startup_aggregates(db);
  for (const char* key : {"window_width", "window_height", "window_maximized"}) benchmark::DoNotOptimize(db.get_setting(key));
  const Date today = clock().today();
  benchmark::DoNotOptimize(db.base_currency());
  benchmark::DoNotOptimize(db.get_date_format_string());
  benchmark::DoNotOptimize(db.list_categories(TransactionType::Expense));
  benchmark::DoNotOptimize(db.get_monthly_total(year_of(today), month_of(today), TransactionType::Income));
  benchmark::DoNotOptimize(db.get_monthly_total(year_of(today), month_of(today), TransactionType::Expense));
}

// Each page's load as the page runs it, for the current month.
void log_page(const Database& db) {
  const Date today = clock().today();
  benchmark::DoNotOptimize(db.list_categories(TransactionType::Expense));
  benchmark::DoNotOptimize(db.get_monthly_total(year_of(today), month_of(today), TransactionType::Income));
  benchmark::DoNotOptimize(db.get_monthly_total(year_of(today), month_of(today), TransactionType::Expense));
}

void history_page(const Database& db) {
  const Date today = clock().today();
  const int y = year_of(today);
  const unsigned m = month_of(today);
  benchmark::DoNotOptimize(db.get_transaction_count_for_month(y, m));
  benchmark::DoNotOptimize(db.list_transactions_by_month(y, m));
  benchmark::DoNotOptimize(db.list_categories());
  benchmark::DoNotOptimize(db.list_transaction_tags_for_month(y, m));
  benchmark::DoNotOptimize(db.get_daily_average(y, m));
  benchmark::DoNotOptimize(db.get_weekly_average(y, m));
  benchmark::DoNotOptimize(db.base_currency());
  benchmark::DoNotOptimize(db.detect_anomalies(y, m));
  benchmark::DoNotOptimize(db.get_monthly_total(y, m, TransactionType::Income));
  benchmark::DoNotOptimize(db.get_monthly_total(y, m, TransactionType::Expense));
}

void charts_page(const Database& db) {
  const Date today = clock().today();
  const int y = year_of(today);
  const unsigned m = month_of(today);
  benchmark::DoNotOptimize(db.get_setting("base_currency"));
  benchmark::DoNotOptimize(db.get_month_totals(y, m, 12));
  benchmark::DoNotOptimize(db.get_monthly_totals_by_category(y, m, TransactionType::Expense));
  benchmark::DoNotOptimize(db.get_month_totals(y - 1, m, 6));
  benchmark::DoNotOptimize(db.get_daily_totals(y, m));
  // The sections below the charts: year over year, heatmap, money flow.
  benchmark::DoNotOptimize(db.get_yearly_comparison(m, {y - 2, y - 1, y}));
  benchmark::DoNotOptimize(db.get_daily_totals(y, m));
  benchmark::DoNotOptimize(db.get_monthly_totals_by_category(y, m, TransactionType::Income));
  benchmark::DoNotOptimize(db.get_monthly_totals_by_category(y, m, TransactionType::Expense));
}

void insights_page(const Database& db) {
  const Date today = clock().today();
  int y = year_of(today);
  unsigned m = month_of(today);
  benchmark::DoNotOptimize(db.get_no_spend_streak(today));
  // Months in a row whose budgets all held, as the page counts them.
  for (int k = 0; k < 24; ++k) {
    const auto rows = db.get_all_budget_progress(y, m);
    if (rows.empty() || std::any_of(rows.begin(), rows.end(), [](const auto& r) { return r.spent > r.budget; })) break;
    shift_month(y, m, -1);
  }
  y = year_of(today);
  m = month_of(today);
  benchmark::DoNotOptimize(db.get_positive_savings_streak(y, m, 24));
  benchmark::DoNotOptimize(db.list_achievements());
  benchmark::DoNotOptimize(db.get_monthly_recap(y, m));
  benchmark::DoNotOptimize(db.detect_anomalies(y, m));
}

void forecast_page(const Database& db) {
  benchmark::DoNotOptimize(db.base_currency());
  benchmark::DoNotOptimize(db.forecast_cash_flow(6));
}

void budgets_page(const Database& db) {
  const Date today = clock().today();
  const int y = year_of(today);
  const unsigned m = month_of(today);
  const std::string key = month_key(y, m);
  benchmark::DoNotOptimize(db.get_budget_cycle_mode());
  for (const auto& b : db.list_budgets_for_month(key)) {
    benchmark::DoNotOptimize(db.get_budget_progress(b.category_id, key));
    benchmark::DoNotOptimize(db.get_category(b.category_id));
  }
  benchmark::DoNotOptimize(db.get_category_month_totals(y, m, 4));
  benchmark::DoNotOptimize(db.list_categories(TransactionType::Expense));
  benchmark::DoNotOptimize(db.get_setting("monthly_budget_cap"));
  benchmark::DoNotOptimize(db.get_monthly_total(y, m, TransactionType::Expense));
  benchmark::DoNotOptimize(db.detect_anomalies(y, m));
  benchmark::DoNotOptimize(db.get_safe_to_spend(key));
  for (const auto& bill : db.list_upcoming_bills(14)) benchmark::DoNotOptimize(db.get_category(bill.rule.category_id));
}

void goals_page(const Database& db) {
  const Date today = clock().today();
  for (const auto& g : db.list_goals()) {
    benchmark::DoNotOptimize(Database::required_monthly(g, today));
    benchmark::DoNotOptimize(Database::avg_monthly_contribution(g, today));
  }
}

void recurring_page(const Database& db) {
  benchmark::DoNotOptimize(db.base_currency());
  for (const auto& r : db.list_recurring(false)) benchmark::DoNotOptimize(db.get_category(r.category_id));
}

void subscriptions_page(const Database& db) {
  benchmark::DoNotOptimize(db.get_subscription_monthly_total());
  benchmark::DoNotOptimize(db.get_subscription_yearly_total());
  for (const auto& sub : db.list_subscriptions_v2()) benchmark::DoNotOptimize(db.get_subscription_category(sub.category_id));
}

void cards_page(const Database& db) { benchmark::DoNotOptimize(db.list_credit_cards()); }

struct LoadSet {
  const char* name;
  const char* label;
  void (*run)(const Database&);
  double limit_100k_ms;
  double limit_500k_ms;  // 0: no target
};

const LoadSet kLoadSets[] = {
    {"startup", "start-up set before the window", startup_before_window, 30, 60},
    {"log", "  log page", log_page, 50, 0},
    {"history", "  history page", history_page, 50, 0},
    {"charts", "  charts page", charts_page, 50, 0},
    {"insights", "  insights page", insights_page, 50, 0},
    {"forecast", "  forecast page", forecast_page, 50, 0},
    {"budgets", "  budgets page", budgets_page, 50, 0},
    {"goals", "  goals page", goals_page, 50, 0},
    {"recurring", "  recurring page", recurring_page, 50, 0},
    {"subscriptions", "  subscriptions page", subscriptions_page, 50, 0},
    {"cards", "  credit cards page", cards_page, 50, 0},
};

// Asks the kernel to forget its cached pages of the file and its log, as after a reboot: written
// out first, since only clean pages are dropped.
void drop_os_cache(const fs::path& file) {
  for (const char* suffix : {"", "-wal", "-shm"}) {
    const std::string name = file.string() + suffix;
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  }
}

// A fresh connection to the file for every run, so each run starts from SQLite's cold cache;
// with `disk` the kernel's cache of the file is dropped too, so every page comes from the disk.
void run_cold(benchmark::State& state, const fs::path& file, void (*run)(const Database&), bool disk) {
  for (auto _ : state) {
    state.PauseTiming();
    if (disk) drop_os_cache(file);
    auto db = Database::open(file);
    state.ResumeTiming();
    run(*db);
    state.PauseTiming();
    db.reset();
    state.ResumeTiming();
  }
}

// A second visit of the page on the connection that ran it once, with nothing written between:
// what a return to the page or a back-and-forward of months costs.
void run_revisit(benchmark::State& state, const fs::path& file, void (*run)(const Database&)) {
  auto db = Database::open(file);
  run(*db);
  for (auto _ : state) run(*db);
}

void BM_ColdOpen(benchmark::State& state, const fs::path& file, bool disk) {
  for (auto _ : state) {
    if (disk) {
      state.PauseTiming();
      drop_os_cache(file);
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(Database::open(file));
  }
}

const char* kMonthlyTotalsSql =
    "SELECT c.id, c.name, c.icon, c.color, c.type, c.is_default, c.sort_order, c.parent_id, "
    "SUM(t.amount * COALESCE(t.exchange_rate, 1.0)) AS total "
    "FROM transactions t JOIN categories c ON c.id = t.category_id "
    "WHERE t.type = ?1 AND t.date >= ?2 AND t.date < ?3 "
    "GROUP BY c.id ORDER BY total DESC, c.id";

void BM_MonthlyTotalsByCategory(benchmark::State& state) {
  for (auto _ : state) {
    g_ledger->db->clear_query_cache();
    benchmark::DoNotOptimize(g_ledger->db->get_monthly_totals_by_category(kMonthYear, kMonth, TransactionType::Expense));
  }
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

// Twelve months of income and expense in one grouped query, and the same statement run bare.
void BM_MonthTotals12(benchmark::State& state) {
  for (auto _ : state) {
    g_ledger->db->clear_query_cache();
    benchmark::DoNotOptimize(g_ledger->db->get_month_totals(kMonthYear, kMonth, 12));
  }
}

void BM_MonthTotals12PlainSql(benchmark::State& state) {
  sqlite3* h = g_ledger->db->handle();
  std::string sql = "WITH m(n, first, next) AS (VALUES ";
  std::vector<MonthRange> ranges;
  int y = kMonthYear;
  unsigned m = kMonth;
  shift_month(y, m, -11);
  for (int i = 0; i < 12; ++i, shift_month(y, m, 1)) {
    sql += fmt::format("{}({}, ?{}, ?{})", i ? ", " : "", i, 2 * i + 1, 2 * i + 2);
    ranges.push_back(month_range(y, m));
  }
  sql +=
      ") SELECT m.n, COALESCE(SUM(CASE WHEN t.type = 'income' THEN t.amount * COALESCE(t.exchange_rate, 1.0) END), "
      "0.0), COALESCE(SUM(CASE WHEN t.type = 'expense' THEN t.amount * COALESCE(t.exchange_rate, 1.0) END), 0.0) "
      "FROM m JOIN transactions t ON t.date >= m.first AND t.date < m.next GROUP BY m.n";
  for (auto _ : state) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr);
    for (int i = 0; i < 12; ++i) {
      sqlite3_bind_text(st, 2 * i + 1, ranges[static_cast<std::size_t>(i)].from.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(st, 2 * i + 2, ranges[static_cast<std::size_t>(i)].until.c_str(), -1, SQLITE_STATIC);
    }
    double sum = 0;
    std::vector<std::string> keys;
    while (sqlite3_step(st) == SQLITE_ROW) {
      sum += static_cast<double>(sqlite3_column_int64(st, 0)) + sqlite3_column_double(st, 1) + sqlite3_column_double(st, 2);
      keys.emplace_back(month_key(kMonthYear, kMonth));  // the month names the store's result carries
    }
    sqlite3_finalize(st);
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(keys);
  }
}

void BM_ListMonthTransactions(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(g_ledger->db->list_transactions_by_month(kMonthYear, kMonth));
}

void BM_DailyTotals(benchmark::State& state) {
  for (auto _ : state) {
    g_ledger->db->clear_query_cache();
    benchmark::DoNotOptimize(g_ledger->db->get_daily_totals(kMonthYear, kMonth));
  }
}

void BM_ForecastCashFlow(benchmark::State& state) {
  for (auto _ : state) {
    g_ledger->db->clear_query_cache();
    benchmark::DoNotOptimize(g_ledger->db->forecast_cash_flow(6));
  }
}

void BM_DetectAnomalies(benchmark::State& state) {
  for (auto _ : state) {
    g_ledger->db->clear_query_cache();
    benchmark::DoNotOptimize(g_ledger->db->detect_anomalies(year_of(kToday), month_of(kToday)));
  }
}

// Every start after the first: the earned ones stay earned.
void BM_CheckAndAwardAchievements(benchmark::State& state) {
  g_ledger->db->check_and_award_achievements(kToday);
  for (auto _ : state) {
    g_ledger->db->clear_query_cache();
    benchmark::DoNotOptimize(g_ledger->db->check_and_award_achievements(kToday));
  }
}

// The very first start: nothing earned yet, so every measure runs and the awards are written.
void BM_CheckAndAwardAchievementsFirstRun(benchmark::State& state) {
  const Database& db = *g_ledger->db;
  for (auto _ : state) {
    state.PauseTiming();
    db.execute_raw("UPDATE achievements SET earned_at = NULL");
    db.clear_query_cache();
    state.ResumeTiming();
    benchmark::DoNotOptimize(db.check_and_award_achievements(kToday));
  }
}

void BM_StartupAggregateSet(benchmark::State& state) {
  startup_aggregates(*g_ledger->db);  // the first start records alerts and awards
  for (auto _ : state) {
    g_ledger->db->clear_query_cache();
    startup_aggregates(*g_ledger->db);
  }
}

// One save of the transaction form: a row with a tag, committed (and synced) on its own. The row
// is deleted again between runs, so the ledger stays the same for the other benchmarks.
void BM_SaveTransaction(benchmark::State& state) {
  const Database& db = *g_ledger->db;
  NewTransaction t;
  t.amount = 12.34;
  t.category_id = db.list_categories(TransactionType::Expense).front().id;
  t.note = "bench save";
  t.date = add_days(kToday, -400);
  Database::TransactionExtras extras;
  extras.tag_names = {"tag3"};
  for (auto _ : state) {
    const Id id = db.insert_transaction_full(t, extras);
    state.PauseTiming();
    db.delete_transaction(id);
    state.ResumeTiming();
  }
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
    {"BM_MonthTotals12", "twelve month totals, one query", 0},
    {"BM_MonthTotals12PlainSql", "  plain SQL of the same", 0},
    {"BM_SaveTransaction", "save of one transaction", 20},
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
  // The month-scoped targets are set for 100000 transactions; a larger ledger shows the times only.
  const bool large = ledger.size >= 500000;
  for (const auto& t : kTargets) {
    auto it = r.ms_.find(t.bench);
    if (it == r.ms_.end()) continue;
    // A save must stay quick however large the ledger grows.
    const bool save = std::string_view(t.bench) == "BM_SaveTransaction";
    const double limit = large && !save ? 0.0 : t.limit_ms;
    std::string target = limit > 0 ? fmt::format("<= {:g} ms", limit) : "";
    std::string met = check_targets && limit > 0 ? (it->second <= limit ? "yes" : "NO") : "";
    fmt::print("{:<36} {:>9.3f} ms {:>10}  {}\n", t.label, it->second, target, met);
  }
  auto ours = r.ms_.find("BM_MonthlyTotalsByCategory");
  auto plain = r.ms_.find("BM_MonthlyTotalsByCategoryPlainSql");
  if (ours != r.ms_.end() && plain != r.ms_.end() && plain->second > 0) {
    const double ratio = ours->second / plain->second;
    fmt::print("{:<36} {:>12.2f} {:>10}  {}\n", "ratio to plain SQL", ratio, "<= 1.3",
               check_targets ? (ratio <= 1.3 ? "yes" : "NO") : "");
  }
  auto grouped = r.ms_.find("BM_MonthTotals12");
  auto grouped_plain = r.ms_.find("BM_MonthTotals12PlainSql");
  if (grouped != r.ms_.end() && grouped_plain != r.ms_.end() && grouped_plain->second > 0) {
    const double ratio = grouped->second / grouped_plain->second;
    fmt::print("{:<36} {:>12.2f} {:>10}  {}\n", "  grouped query to plain SQL", ratio, "<= 1.3",
               check_targets ? (ratio <= 1.3 ? "yes" : "NO") : "");
  }

  // From a fresh connection: SQLite's page cache and the store's result cache are empty, as at a
  // start of the app. The target holds for the ledger column; "disk" also starts without the
  // kernel's cache of the file; "revisit" is the same set again on the connection that ran it.
  fmt::print("\nFrom a cold open (a fresh Database::open of the file, then the reads)\n");
  fmt::print("{:<36} {:>12} {:>12} {:>12} {:>7} {:>12} {:>10}  {}\n", "load set (median)", "ledger",
             "ledger, disk", "empty ledger", "ratio", "revisit", "target", check_targets ? "met" : "");
  auto row = [&](const std::string& name, const char* label, double limit) {
    auto full = r.ms_.find("BM_Cold_" + name);
    auto disk = r.ms_.find("BM_Cold_" + name + "_disk");
    auto empty = r.ms_.find("BM_Cold_" + name + "_empty");
    if (full == r.ms_.end() || empty == r.ms_.end()) return;
    const double ratio = empty->second > 0 ? full->second / empty->second : 0.0;
    std::string target = limit > 0 ? fmt::format("<= {:g} ms", limit) : "";
    std::string met = check_targets && limit > 0 ? (full->second <= limit ? "yes" : "NO") : "";
    auto revisit = r.ms_.find("BM_Revisit_" + name);
    const std::string disk_ms = disk == r.ms_.end() ? "" : fmt::format("{:.3f} ms", disk->second);
    const std::string revisit_ms = revisit == r.ms_.end() ? "" : fmt::format("{:.3f} ms", revisit->second);
    fmt::print("{:<36} {:>9.3f} ms {:>12} {:>9.3f} ms {:>7.2f} {:>12} {:>10}  {}\n", label, full->second,
               disk_ms, empty->second, ratio, revisit_ms, target, met);
  };
  row("open", "Database::open of the file", 0);
  for (const auto& set : kLoadSets) row(set.name, set.label, large ? set.limit_500k_ms : set.limit_100k_ms);
  if (!check_targets) fmt::print("(small ledger: targets apply to 100000 and 500000 transactions only)\n");
}

}  // namespace
}  // namespace pursly

int main(int argc, char** argv) {
  using namespace pursly;
  std::int64_t size = 100000;
  if (const char* env = std::getenv("PURSLY_BENCH_TRANSACTIONS")) size = std::atoll(env);
  std::vector<char*> args;
  std::string save_to;
  bool date_ordered = false;
  for (int i = 0; i < argc; ++i) {
    constexpr std::string_view flag = "--ledger_size=";
    constexpr std::string_view save = "--save_ledger=";
    if (std::string_view(argv[i]).starts_with(flag)) size = std::atoll(argv[i] + flag.size());
    else if (std::string_view(argv[i]) == "--date_ordered")
      date_ordered = true;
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
  ledger.date_ordered = date_ordered;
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
    benchmark::RegisterBenchmark("BM_MonthTotals12", BM_MonthTotals12)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_MonthTotals12PlainSql", BM_MonthTotals12PlainSql)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_SaveTransaction", BM_SaveTransaction)->Unit(benchmark::kMicrosecond);

    // The same load sets on a ledger without transactions, for the ratios.
    const fs::path ledger_file = ledger.dir / "pursly.db";
    const fs::path empty_file = ledger.dir / "empty.db";
    Database::open(empty_file);
    // The first start records alerts and awards; the timed ones are the starts after it.
    for (const auto& file : {ledger_file, empty_file}) startup_before_window(*Database::open(file));
    const benchmark::IterationCount cold_runs = size >= 500000 ? 12 : size >= 100000 ? 40 : 3;
    struct ColdCase {
      const char* suffix;
      fs::path file;
      bool disk;
    };
    for (const auto& [suffix, file, disk] :
         {ColdCase{"", ledger_file, false}, ColdCase{"_disk", ledger_file, true},
          ColdCase{"_empty", empty_file, false}}) {
      // A fixed count of cold runs: the untimed open of each would otherwise stretch a fast set's
      // repetition to many seconds. A small ledger only checks that everything runs.
      benchmark::RegisterBenchmark(fmt::format("BM_Cold_open{}", suffix).c_str(), BM_ColdOpen, file, disk)
          ->Unit(benchmark::kMicrosecond)
          ->Iterations(cold_runs);
      for (const auto& set : kLoadSets) {
        benchmark::RegisterBenchmark(fmt::format("BM_Cold_{}{}", set.name, suffix).c_str(), run_cold, file,
                                     set.run, disk)
            ->Unit(benchmark::kMicrosecond)
            ->Iterations(cold_runs);
      }
    }
    for (const auto& set : kLoadSets) {
      benchmark::RegisterBenchmark(fmt::format("BM_Revisit_{}", set.name).c_str(), run_revisit, ledger_file,
                                   set.run)
          ->Unit(benchmark::kMicrosecond)
          ->Iterations(cold_runs);
    }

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
