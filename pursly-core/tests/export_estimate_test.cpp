// The size an export is said to take before it is written, against the bytes the writers write.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "io/export_csv.hpp"
#include "io/export_estimate.hpp"
#include "io/export_json.hpp"
#include "support/temp_db.hpp"

namespace pursly {
namespace {

// Each test fills the fixture's database, then compares two paths through the same writer:
// estimate() passes it to estimate_export_bytes together with the database's stats, while
// written() runs it without bounds and counts the bytes.
class ExportEstimate : public test::TempDb {
 protected:
  // `rows` transactions over about three years, notes of varying length, every tenth in another
  // currency, every seventh split in two and every fifth tagged: rows that differ in size, as a
  // real ledger's do.
  void fill(int rows) {
    // Call this once per test, since the split and tag inserts select from the whole table and a
    // second call would split earlier rows again. The recursion starts at 1, so even a count of
    // zero inserts one row. Days step by 7919 % 1100 = 219, which shares no factor with 1100, so
    // any 1100 consecutive rows land on different days from 0 to 1099: row 1 on day 219, row 6 on
    // 1314 - 1100 = 214. The second half of a split is amount - amount / 2, so the halves add up
    // to the transaction.
    db_->execute_raw(
        "BEGIN;"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        std::to_string(rows) +
        ") INSERT INTO transactions (amount, type, category_id, currency, exchange_rate, note, date, created_at) "
        "SELECT (i * 37 % 100000) / 100.0, CASE WHEN i % 9 = 0 THEN 'income' ELSE 'expense' END, "
        "(SELECT MIN(id) FROM categories), CASE WHEN i % 10 = 0 THEN 'EUR' ELSE 'USD' END, "
        "CASE WHEN i % 10 = 0 THEN 1.08 ELSE 1.0 END, "
        "CASE WHEN i % 3 = 0 THEN NULL ELSE substr('Groceries at the corner market, weekly shop', 1, 5 + i % 40) END, "
        "date('2024-01-01', '+' || (i * 7919 % 1100) || ' days'), '2024-01-01T00:00:00+00:00' FROM n;"
        "INSERT INTO transaction_splits (transaction_id, category_id, amount, note) "
        "SELECT id, category_id, amount / 2, 'half' FROM transactions WHERE id % 7 = 0;"
        "INSERT INTO transaction_splits (transaction_id, category_id, amount, note) "
        "SELECT id, category_id, amount - amount / 2, NULL FROM transactions WHERE id % 7 = 0;"
        "INSERT INTO tags (name) VALUES ('work'), ('family');"
        "INSERT INTO transaction_tags (transaction_id, tag_id) "
        "SELECT id, (SELECT MIN(id) FROM tags) FROM transactions WHERE id % 5 = 0;"
        "COMMIT;");
  }
  // Stats are read on each call, so an estimate made after fill() sees the new rows.
  double estimate(const BoundedExportWriter& write, std::size_t sample = 400) {
    return estimate_export_bytes(db_->get_export_stats(), write, sample);
  }
  // The writer captures the fixture, so it must not outlive the test.
  BoundedExportWriter csv() {
    return [this](std::ostream& out, std::optional<Date> from, std::optional<Date> to) {
      return export_transactions_csv(*db_, out, from, to);
    };
  }
  BoundedExportWriter json() {
    return [this](std::ostream& out, std::optional<Date> from, std::optional<Date> to) {
      return export_json(*db_, out, from, to);
    };
  }
  static double written(const BoundedExportWriter& write) {
    std::ostringstream out;
    write(out, std::nullopt, std::nullopt);
    return static_cast<double>(out.str().size());
  }
};

TEST_F(ExportEstimate, ASampleOfRowsComesWithinAFewPercentOfTheWholeExport) {
  fill(20000);
  for (const auto& [name, write] : {std::pair{"csv", csv()}, std::pair{"json", json()}}) {
    SCOPED_TRACE(name);
    const double actual = written(write);
    const double guess = estimate(write);
    // The ratio gives both formats the same relative tolerance, whatever their size.
    EXPECT_NEAR(guess / actual, 1.0, 0.05) << guess << " against " << actual;
  }
}

TEST_F(ExportEstimate, ASmallLedgerIsWrittenWholeAndAnEmptyOneIsNothing) {
  // This must run before fill(), while there are no transactions.
  EXPECT_EQ(estimate(csv()), 0.0);
  fill(50);
  // Fifty rows are fewer than the default sample of 400, so the match is exact, with no tolerance.
  for (const auto& write : {csv(), json()}) EXPECT_EQ(estimate(write), written(write));
  // Sampled all the same: a run of dates is widened until it holds enough rows.
  for (const auto& write : {csv(), json()}) EXPECT_NEAR(estimate(write, 10) / written(write), 1.0, 0.15);
}

TEST_F(ExportEstimate, JsonBoundsKeepOnlyTheirRowsWithTheirSplitsAndTags) {
  fill(70);
  std::ostringstream all, some;
  export_json(*db_, all);
  const auto day = make_date(2024, 1, 1);
  // Day 1099 is 2027-01-04, the latest date fill() can produce.
  const std::size_t rows = export_json(*db_, some, add_days(day, 0), add_days(day, 1099));
  EXPECT_EQ(rows, 70u);
  EXPECT_EQ(some.str(), all.str()) << "bounds around every row write the same document";
  std::ostringstream none;
  // These bounds end on 2023-12-31, the day before the earliest possible row; categories must
  // still be listed.
  EXPECT_EQ(export_json(*db_, none, add_days(day, -2), add_days(day, -1)), 0u);
  EXPECT_NE(none.str().find("\"transactions\": []"), std::string::npos);
  EXPECT_NE(none.str().find("\"categories\": ["), std::string::npos);
}

}  // namespace
}  // namespace pursly
