// Import and export speed on a ledger of 10,000 transactions.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "io/backup.hpp"
#include "io/export_csv.hpp"
#include "io/export_ofx.hpp"
#include "io/export_qif.hpp"
#include "io/import_csv.hpp"
#include "io/import_ofx.hpp"
#include "io/import_qif.hpp"
#include "io/import_session.hpp"
#include "store/database.hpp"
#include "store/database_error.hpp"

namespace {

using namespace pursly;

// Records in the generated file; the insert checks and the items-per-second figures both rest on
// this count.
constexpr int kRecords = 10'000;

// A throwaway ledger in its own temporary directory, so each benchmark function call starts from a
// new database file.
class Scratch {
 public:
  Scratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pursly-io-bench-XXXXXX").string();
    // mkdtemp replaces the X's in the string's own buffer, so the real path can be read from
    // pattern only after this call.
    if (!mkdtemp(pattern.data())) std::abort();
    dir_ = pattern;
    db_ = Database::open(dir_ / "pursly.db");
  }
  ~Scratch() {
    // Members are destroyed only after this body ends, so the handle is dropped here, before the
    // directory holding its file is removed.
    db_.reset();
    // With an error code remove_all reports a failed deletion there instead of throwing out of the
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  const Database& db() const { return *db_; }

 private:
  std::filesystem::path dir_;
  std::shared_ptr<Database> db_;
};

// Builds the same text on every call. Record 1234 becomes 2023-03-30 (day 88), Utilities, 234.34,
// "note 1234", Payee 13. The note carries the index, so no two records are alike.
std::string csv_file() {
  static const char* categories[] = {"Groceries", "Transport", "Utilities", "Food and Dining"};
  std::string text = "Date,Type,Category,Amount,Currency,Exchange Rate,Note,Payee\n";
  for (int i = 0; i < kRecords; ++i)
    // About fourteen a day over two years.
    text += fmt::format("{},expense,{},{}.{:02},USD,1,note {},Payee {}\n", format_date(add_days(make_date(2023, 1, 1), i / 14)),
                        categories[i % 4], i % 500, i % 100, i, i % 37);
  return text;
}

void BM_ImportCsvReplace(benchmark::State& state) {
  Scratch s;
  const std::string text = csv_file();
  for (auto _ : state) {
    auto r = import_csv_content(s.db(), text, false);
    // From the second pass on the ledger already holds these rows, yet replacing must still insert
    // all of them.
    if (r.inserted != kRecords) state.SkipWithError("not every record was taken");
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_ImportCsvReplace)->Unit(benchmark::kMillisecond);

// A replace of a 100,000-row ledger with its own rows, on a worker's connection: how long the
// commit takes (commit_ms) and the longest time another connection could not take the write lock
// (save_wait_ms), which is how long a save on the window's connection would wait.
void BM_ReplaceLockHeld100k(benchmark::State& state) {
  Scratch s;
  static const char* categories[] = {"Groceries", "Transport", "Utilities", "Food and Dining"};
  std::string text = "Date,Type,Category,Amount,Currency,Exchange Rate,Note,Payee\n";
  constexpr int kRows = 100'000;
  for (int i = 0; i < kRows; ++i)
    text += fmt::format("{},expense,{},{}.{:02},USD,1,note {},Payee {}\n",
                        format_date(add_days(make_date(2020, 1, 1), i / 40)), categories[i % 4], i % 500,
                        i % 100, i, i % 37);
  import_csv_content(s.db(), text, false);
  auto worker = Database::open(s.db().path());
  // Another connection tries to take the write lock every millisecond; the longest run of
  // refusals is how long a save would have had to wait.
  std::atomic<bool> stop = false;
  std::atomic<double> waited_ms = 0;
  std::thread saver([&] {
    auto other = Database::open(s.db().path());
    other->set_lock_wait(std::chrono::milliseconds(0));
    std::optional<std::chrono::steady_clock::time_point> refused_since;
    while (!stop) {
      const auto now = std::chrono::steady_clock::now();
      try {
        other->execute_raw("BEGIN IMMEDIATE; ROLLBACK;");
        if (refused_since) {
          const double ms = std::chrono::duration<double, std::milli>(now - *refused_since).count();
          if (ms > waited_ms) waited_ms = ms;
          refused_since.reset();
        }
      } catch (const DatabaseError&) {
        if (!refused_since) refused_since = now;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  double held_ms = 0;
  for (auto _ : state) {
    ImportWatch watch;
    auto r = import_csv_content(*worker, text, false);
    if (r.inserted != kRows) state.SkipWithError("not every record was taken");
    held_ms = std::max(held_ms, std::chrono::duration<double, std::milli>(watch.lock_held()).count());
  }
  stop = true;
  saver.join();
  state.counters["commit_ms"] = held_ms;
  state.counters["save_wait_ms"] = waited_ms.load();
}
BENCHMARK(BM_ReplaceLockHeld100k)->Unit(benchmark::kMillisecond)->Iterations(5);

// Every record is checked against a ledger that already holds it.
void BM_ImportCsvMergeAllDuplicates(benchmark::State& state) {
  Scratch s;
  const std::string text = csv_file();
  // Untimed first load, which makes every record in the loop a duplicate.
  import_csv_content(s.db(), text, false);
  for (auto _ : state) {
    auto r = import_csv_content(s.db(), text, true);
    if (r.inserted != 0) state.SkipWithError("duplicates were inserted");
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_ImportCsvMergeAllDuplicates)->Unit(benchmark::kMillisecond);

void BM_ImportQifReplace(benchmark::State& state) {
  Scratch s;
  import_csv_content(s.db(), csv_file(), false);
  std::ostringstream qif;
  // The input comes from the exporter itself, prepared outside the timed loop.
  export_qif(s.db(), qif);
  for (auto _ : state) benchmark::DoNotOptimize(import_qif_content(s.db(), qif.str(), false));
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_ImportQifReplace)->Unit(benchmark::kMillisecond);

void BM_ImportOfxReplace(benchmark::State& state) {
  Scratch s;
  import_csv_content(s.db(), csv_file(), false);
  std::ostringstream ofx;
  export_ofx(s.db(), ofx);
  // str() returns a copy of the text, so the measured time includes that copy.
  for (auto _ : state) benchmark::DoNotOptimize(import_ofx_content(s.db(), ofx.str(), false));
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_ImportOfxReplace)->Unit(benchmark::kMillisecond);

template <std::size_t (*Export)(const Database&, std::ostream&)>
void export_bench(benchmark::State& state) {
  Scratch s;
  import_csv_content(s.db(), csv_file(), false);
  for (auto _ : state) {
    std::ostringstream out;
    benchmark::DoNotOptimize(Export(s.db(), out));
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
std::size_t csv_all(const Database& db, std::ostream& out) { return export_transactions_csv(db, out); }
std::size_t qif_all(const Database& db, std::ostream& out) { return export_qif(db, out).written; }
std::size_t ofx_all(const Database& db, std::ostream& out) { return export_ofx(db, out); }
BENCHMARK(export_bench<csv_all>)->Name("BM_ExportCsv")->Unit(benchmark::kMillisecond);
BENCHMARK(export_bench<qif_all>)->Name("BM_ExportQif")->Unit(benchmark::kMillisecond);
BENCHMARK(export_bench<ofx_all>)->Name("BM_ExportOfx")->Unit(benchmark::kMillisecond);

// A full backup packs the copy only after the restore's own checks passed on it; the preview
// runs the same checks alone, so the two give the backup's cost and the checks' share of it.
void BM_CreateBackup(benchmark::State& state) {
  Scratch s;
  import_csv_content(s.db(), csv_file(), false);
  const auto archive = s.db().path().parent_path() / "bench.pursly";
  for (auto _ : state) benchmark::DoNotOptimize(create_backup(s.db(), archive));
}
BENCHMARK(BM_CreateBackup)->Unit(benchmark::kMillisecond);

void BM_PreviewBackup(benchmark::State& state) {
  Scratch s;
  import_csv_content(s.db(), csv_file(), false);
  const auto archive = s.db().path().parent_path() / "bench.pursly";
  create_backup(s.db(), archive);
  for (auto _ : state) benchmark::DoNotOptimize(preview_backup(archive));
}
BENCHMARK(BM_PreviewBackup)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
