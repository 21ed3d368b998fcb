// The value rules, and one table of values through every path that takes data in: each importer
// reads the row from its own format's export, and a full backup is restored.
#include "model/value_rules.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "io/backup.hpp"
#include "io/export_csv.hpp"
#include "io/export_json.hpp"
#include "io/export_ofx.hpp"
#include "io/export_qif.hpp"
#include "io/import_csv.hpp"
#include "io/import_json.hpp"
#include "io/import_ofx.hpp"
#include "io/import_qif.hpp"
#include "io/import_summary.hpp"
#include "io_test_support.hpp"
#include "support/temp_db.hpp"
#include "util/numbers.hpp"

namespace pursly {
namespace {

using test::make_tx;

// The two date rules differ in range. Input dates run from 1900-01-01 to 2100-12-31 with both ends
// included, while the stored rule also accepts the years 24 and 1850. Both still need a day that
// exists, so 2024-02-30 fails the input rule although its year is in range.
TEST(ValueRules, DatesAmountsAndRates) {
  EXPECT_TRUE(input_date_ok(make_date(1900, 1, 1)));
  EXPECT_TRUE(input_date_ok(make_date(2100, 12, 31)));
  EXPECT_FALSE(input_date_ok(make_date(1899, 12, 31)));
  EXPECT_FALSE(input_date_ok(make_date(2101, 1, 1)));
  EXPECT_FALSE(input_date_ok(make_date(2024, 2, 30)));
  EXPECT_TRUE(stored_date_ok(make_date(24, 1, 5)));
  EXPECT_TRUE(stored_date_ok(make_date(1850, 6, 1)));
  EXPECT_FALSE(stored_date_ok(make_date(2023, 2, 29)));

  EXPECT_TRUE(input_amount_ok(1e12));
  EXPECT_TRUE(input_amount_ok(-1e12));
  // An amount below one cent passes as it is; the input rule bounds size and needs a finite
  // number, but does not ask for whole cents.
  EXPECT_TRUE(input_amount_ok(0.004));
  // nextafter gives the closest double above the cap, which pins the limit as inclusive: 1e12
  // passes and the very next value fails.
  EXPECT_FALSE(input_amount_ok(std::nextafter(1e12, 2e12)));
  EXPECT_FALSE(input_amount_ok(1e308));
  EXPECT_FALSE(input_amount_ok(INFINITY));
  EXPECT_FALSE(input_amount_ok(NAN));
  EXPECT_FALSE(input_rate_ok(NAN));

  NewTransaction t = make_tx(10, TransactionType::Expense, 1, make_date(2024, 1, 5));
  EXPECT_EQ(transaction_fault(t), std::nullopt);
  // The transaction's own amount of 10 is fine here. The fault comes from the split of 5e12, so
  // split amounts are held to the same cap.
  EXPECT_EQ(transaction_fault(t, {{1, 5e12, std::nullopt}}), InputFault::Amount);
  t.exchange_rate = INFINITY;
  EXPECT_EQ(transaction_fault(t), InputFault::Rate);
  // The infinite rate from the step above is still set, so this also fixes the order of reporting:
  // a bad date is named ahead of a bad rate.
  t.date = make_date(1850, 6, 1);
  EXPECT_EQ(transaction_fault(t), InputFault::Date);

  // The split total may differ from the amount by about a cent: 9.99 against 10.0 passes, but 3.34
  // * 3 = 10.02 is two cents off and fails.
  EXPECT_TRUE(splits_add_up(3.335 + 3.335 + 3.33, 10.0));
  EXPECT_TRUE(splits_add_up(9.99, 10.0));
  EXPECT_FALSE(splits_add_up(3.34 * 3, 10.0));
}

// Each pair is a category id and its parent. The result is the first listed id whose climb through
// its parents does not end, even when that id is outside the ring: 6 goes to 7, 8, then 7 again,
// so 6 is returned. A parent missing from the list, such as 9, ends the climb.
TEST(ValueRules, CategoryLoops) {
  using Tree = std::vector<std::pair<Id, std::optional<Id>>>;
  struct Case {
    const char* what;
    Tree tree;
    std::optional<Id> loop;
  };
  const Case cases[] = {
      {"flat", {{1, std::nullopt}, {2, std::nullopt}}, std::nullopt},
      {"a tree", {{1, std::nullopt}, {2, 1}, {3, 2}, {4, 2}}, std::nullopt},
      {"a parent that is gone", {{2, 9}}, std::nullopt},
      {"two in a ring", {{1, 2}, {2, 1}}, 1},
      {"its own parent", {{1, std::nullopt}, {3, 3}}, 3},
      {"a branch into a ring", {{5, std::nullopt}, {6, 7}, {7, 8}, {8, 7}}, 6},
  };
  for (const auto& c : cases) EXPECT_EQ(category_loop(c.tree), c.loop) << c.what;
}

// Pairs an exporter with the importer of the same format under one signature, so the tests can
// loop over formats. The name labels failures and also selects the CSV expectations.
struct Path {
  const char* name;
  std::function<void(const Database&, std::ostream&)> write;
  std::function<ImportResult(const Database&, std::string_view, bool)> read;
};

const Path kPaths[] = {
    {"csv", [](const Database& db, std::ostream& out) { export_transactions_csv(db, out); },
     import_csv_content},
    {"qif", [](const Database& db, std::ostream& out) { export_qif(db, out); }, import_qif_content},
    {"ofx", [](const Database& db, std::ostream& out) { export_ofx(db, out); }, import_ofx_content},
    {"json", [](const Database& db, std::ostream& out) { export_json(db, out); }, import_json_content},
};

enum class Verdict { Taken, Refused };

struct ValueCase {
  const char* what;
  Date date;
  double amount;
  Verdict import;   // through every importer
  Verdict restore;  // through a full backup and its restore
};

// Rows an earlier version could have stored (the store itself checks nothing), then carried.
const ValueCase kCases[] = {
    {"plain", make_date(2024, 1, 5), 12.5, Verdict::Taken, Verdict::Taken},
    {"first day", make_date(1900, 1, 1), 1, Verdict::Taken, Verdict::Taken},
    {"last day", make_date(2100, 12, 31), 1, Verdict::Taken, Verdict::Taken},
    {"sub-cent", make_date(2024, 1, 5), 0.004, Verdict::Taken, Verdict::Taken},
    {"three decimals", make_date(2024, 1, 5), 12.345, Verdict::Taken, Verdict::Taken},
    {"sum as typed", make_date(2024, 1, 5), 0.1 + 0.2, Verdict::Taken, Verdict::Taken},
    {"at the cap", make_date(2024, 1, 5), 1e12, Verdict::Taken, Verdict::Taken},
    {"old date", make_date(1850, 6, 1), 1, Verdict::Refused, Verdict::Taken},
    {"far date", make_date(2150, 1, 1), 1, Verdict::Refused, Verdict::Taken},
    {"year 24", make_date(24, 1, 5), 1, Verdict::Refused, Verdict::Taken},
    // Earlier imports were not held to the cap: such a ledger's backup still restores.
    {"above the cap", make_date(2024, 1, 5), 5e12, Verdict::Refused, Verdict::Taken},
    {"huge", make_date(2024, 1, 5), 1e308, Verdict::Refused, Verdict::Taken},
};

class ValuePaths : public test::TempDb {
 protected:
  // A ledger holding the case's one expense, as an earlier version could have written it.
  static void store_case(const Database& db, const ValueCase& c) {
    Id groceries = 0;
    // The category is found by name, so this relies on a newly opened ledger having an expense
    // category called "Groceries".
    for (const auto& cat : db.list_categories(TransactionType::Expense))
      if (cat.name == "Groceries") groceries = cat.id;
    // The note and category are the same for every stored row, so in the merge test the rows
    // differ only in amount.
    db.insert_transaction(make_tx(c.amount, TransactionType::Expense, groceries, c.date, "note"));
  }
};

TEST_F(ValuePaths, EveryImporterTakesWhatTheRulesAllowAndNamesTheRest) {
  for (const auto& c : kCases) {
    for (const auto& p : kPaths) {
      SCOPED_TRACE(std::string(c.what) + " through " + p.name);
      // Declared before the database so that it is destroyed after it; the file is closed before
      // its directory goes away.
      test::TempDir dir;
      auto source = Database::open(dir / "source.db");
      store_case(*source, c);
      std::ostringstream out;
      p.write(*source, out);

      // The target database is shared by all rounds of the loop. Without this, the row taken
      // through one format would still be there for the next and would upset the counts.
      db_->execute_raw("DELETE FROM transactions");
      ImportResult r;
      std::string error;
      // Refusal comes in two forms: the CSV importer throws, the others return a summary. Keeping
      // the message as text lets both be checked below.
      try {
        r = p.read(*db_, out.str(), true);
      } catch (const IoError& e) {
        error = e.what();
      }
      if (c.import == Verdict::Taken) {
        EXPECT_EQ(error, "");
        EXPECT_EQ(r.inserted, 1u);
        const auto rows = db_->list_all_transactions();
        // ASSERT rather than EXPECT, because rows[0] is read next and must exist.
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].amount, c.amount);  // exactly: every export reads back equal
        EXPECT_EQ(rows[0].date, c.date);
        continue;
      }
      // Holds for both forms of refusal, so an import that throws must leave no row behind either.
      EXPECT_EQ(count_rows("transactions"), 0);
      if (std::string(p.name) == "csv") {
        // The CSV reader names the line.
        EXPECT_EQ(error.rfind("line 2: the ", 0), 0u) << error;
      } else {
        EXPECT_EQ(error, "");
        EXPECT_EQ(r.skipped_out_of_range, 1u);
        EXPECT_EQ(import_skipped_text(r), "skipped 1 record(s) with a date or amount out of range");
      }
    }
  }
}

// A merge compares amounts exactly: 12.499 is not a copy of a stored 12.50, 12.5 is.
TEST_F(ValuePaths, MergeComparesAmountsExactly) {
  for (const auto& p : kPaths) {
    SCOPED_TRACE(p.name);
    db_->execute_raw("DELETE FROM transactions");
    store_case(*db_, {"stored", make_date(2024, 1, 5), 12.5, Verdict::Taken, Verdict::Taken});
    // 12.499 is inserted beside the stored 12.5, then 12.5 matches the stored row and is skipped
    // as a duplicate.
    for (double amount : {12.499, 12.5}) {
      test::TempDir dir;
      auto source = Database::open(dir / "source.db");
      store_case(*source, {"file", make_date(2024, 1, 5), amount, Verdict::Taken, Verdict::Taken});
      std::ostringstream out;
      p.write(*source, out);
      const ImportResult r = p.read(*db_, out.str(), true);
      EXPECT_EQ(r.inserted, amount == 12.5 ? 0u : 1u) << amount;
      EXPECT_EQ(r.skipped_duplicate, amount == 12.5 ? 1u : 0u) << amount;
    }
  }
}

TEST_F(ValuePaths, ABackupRestoresWhatItHoldsOrIsNotMade) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    auto source = Database::open(dir / "source.db");
    store_case(*source, c);
    const auto archive = dir / "b.pursly";
    if (c.restore == Verdict::Refused) {
      // The backup runs the restore's checks: no archive that could not come back.
      try {
        create_backup(*source, archive);
        ADD_FAILURE() << "backup made";
      } catch (const BackupError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Invalid backup: pursly.db: the table \"transactions\" holds an invalid amount in row 1");
      }
      EXPECT_FALSE(std::filesystem::exists(archive));
      continue;
    }
    create_backup(*source, archive);
    auto live = Database::open(dir / "live.db");
    restore_backup(archive, *live);
    // Opened again after the restore, so the rows are read through a new handle and not the one
    // that was passed to restore_backup.
    live = Database::open(dir / "live.db");
    const auto rows = live->list_all_transactions();
    ASSERT_EQ(rows.size(), 1u);
    // Compared exactly, including values an import would refuse: 1e308 and the year 24 must come
    // back unchanged.
    EXPECT_EQ(rows[0].amount, c.amount);
    EXPECT_EQ(rows[0].date, c.date);
  }
}

}  // namespace
}  // namespace pursly
