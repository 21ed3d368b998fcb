#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "io/import_csv.hpp"
#include "io/import_ofx.hpp"
#include "io/import_qif.hpp"
#include "io/import_session.hpp"
#include "io/import_summary.hpp"
#include "io_test_support.hpp"
#include "util/clock.hpp"

namespace pursly {
namespace {

using test::ledger_rows;
using test::Row;

using PathImporter = std::function<ImportResult(const Database&, const std::filesystem::path&, bool)>;
using TextImporter = std::function<ImportResult(const Database&, std::string_view, bool)>;

struct Format {
  const char* name;
  PathImporter from_path;
  TextImporter from_text;
  // Three records: 12.50 expense Food and Dining on 2024-01-05, then the same as "12.5", then 12.49.
  std::string three;
  bool names_categories;  // false: the records carry no category and match a stored row of any
  std::string nothing_usable;
  ImportResult nothing_usable_result;  // what merge mode reports for it
  bool names_no_currency = false;  // then its result names the currency the rows were stored in
  // A result as this format reports it with the given base currency.
  ImportResult result(ImportResult r, const char* base = "USD") const {
    if (names_no_currency) r.stored_currency = base;
    return r;
  }
};

const Format kFormats[] = {
    {"csv", import_csv, import_csv_content,
     "Date,Type,Category,Amount,Currency,Exchange Rate,Note,Payee\n"
     "2024-01-05,expense,Food and Dining,12.50,USD,1,,\n"
     "2024-01-05,expense,Food and Dining,12.5,USD,1,other note,\n"
     "2024-01-05,expense,Food and Dining,12.49,USD,1,,\n",
     true, "Date,Type,Category,Amount,Currency,Exchange Rate,Note,Payee\n2024-01-05,transfer,X,1,USD,1,,\n",
     ImportResult{.skipped_not_transaction = 1}},
    {"qif", import_qif, import_qif_content,
     "!Type:Bank\nD01/05/2024\nT-12.50\n^\nD01/05/2024\nT-12.5\nMother note\n^\nD01/05/2024\nT-12.49\n^\n",
     false, "!Type:Bank\nD01/05/2024\n^\nT-1\n",
     ImportResult{.skipped_unreadable_date = 1, .skipped_unreadable_amount = 1}, true},
    {"ofx", import_ofx, import_ofx_content,
     "<OFX><STMTTRN><DTPOSTED>20240105<TRNAMT>-12.50</STMTTRN><STMTTRN><DTPOSTED>20240105<TRNAMT>-12.5"
     "<MEMO>other note</STMTTRN><STMTTRN><DTPOSTED>20240105<TRNAMT>-12.49</STMTTRN></OFX>",
     false, "<OFX><STMTTRN><NAME>no amount</STMTTRN></OFX>", ImportResult{.skipped_unreadable_amount = 1}},
};

class ImportContract : public test::TempDb {
 protected:
  // Data of every kind, the reset's tables and the ones it keeps.
  void fill_store() {
    add_transaction(9, TransactionType::Expense, category_id("Groceries"), "2023-12-31");
    db_->set_setting("base_currency", "EUR");
    db_->set_setting("theme", "dark");
    // last_insert_rowid() is the id of the Media category inserted just before, so these
    // statements have to keep their order.
    db_->execute_raw(
        "INSERT INTO credit_cards (name, statement_close_day, due_day, currency) VALUES ('Visa', 1, 20, 'USD');"
        "INSERT INTO subscription_categories (name, sort_order) VALUES ('Media', 99);"
        "INSERT INTO subscriptions (name, amount, currency, frequency, category_id, start_date, next_due, active) "
        "VALUES ('Films', 9.99, 'USD', 'monthly', last_insert_rowid(), '2024-01-01', '2024-02-01', 1);");
  }
  std::string write(const std::string& name, const std::string& bytes) {
    test::write_file_bytes(dir_ / name, bytes);
    return (dir_ / name).string();
  }
};

TEST_F(ImportContract, MergeSkipsOnlyCopiesOfWhatWasStoredBefore) {
  for (const auto& f : kFormats) {
    db_->execute_raw("DELETE FROM transactions");
    // equal records of one file are all new to an empty store
    EXPECT_EQ(f.from_text(*db_, f.three, true), f.result(ImportResult{.inserted = 3})) << f.name;
    // the second time each finds its own stored copy
    EXPECT_EQ(f.from_text(*db_, f.three, true), f.result(ImportResult{.skipped_duplicate = 3})) << f.name;
    EXPECT_EQ(count_rows("transactions"), 3) << f.name;

    // one stored 12.5 stands for one record: 12.50 and 12.5 are one amount, 12.49 another;
    // note and currency are not compared
    db_->execute_raw("DELETE FROM transactions");
    add_transaction(12.5, TransactionType::Expense, category_id("Food and Dining"), "2024-01-05", "EUR");
    EXPECT_EQ(f.from_text(*db_, f.three, true), f.result(ImportResult{.inserted = 2, .skipped_duplicate = 1})) << f.name;
    EXPECT_EQ(count_rows("transactions"), 3) << f.name;

    // a different type or date is no copy, nor a different category when the file names one
    db_->execute_raw("DELETE FROM transactions");
    add_transaction(12.5, TransactionType::Expense, category_id("Groceries"), "2024-01-05");
    add_transaction(12.5, TransactionType::Income, category_id("Salary", TransactionType::Income), "2024-01-05");
    add_transaction(12.5, TransactionType::Expense, category_id("Food and Dining"), "2024-01-06");
    EXPECT_EQ(f.from_text(*db_, f.three, true).inserted, f.names_categories ? 3u : 2u) << f.name;

    EXPECT_EQ(f.from_text(*db_, f.three, false), f.result(ImportResult{.inserted = 3})) << f.name;
    EXPECT_EQ(count_rows("transactions"), 3) << f.name;
  }
}

TEST_F(ImportContract, ReplaceEmptiesTheResetTablesFirst) {
  for (const auto& f : kFormats) {
    fill_store();
    // Measured afresh in each round, because the Media row added by fill_store is kept by the
    // reset and not removed at the end of the loop.
    const auto subscription_categories = count_rows("subscription_categories");
    EXPECT_EQ(f.from_text(*db_, f.three, false).inserted, 3u) << f.name;
    EXPECT_EQ(count_rows("transactions"), 3) << f.name;
    // The reset brings the table back to its 20 default categories instead of leaving it empty.
    EXPECT_EQ(count_rows("categories"), 20) << f.name;
    // Of the settings only the schema version is left. base_currency and theme from fill_store are
    // gone, so the first step gives the single row and the second must give none.
    auto st = db_->prepare("SELECT key, value FROM settings");
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.get_text(0) + "=" + st.get_text(1), "schema_version=1") << f.name;
    EXPECT_FALSE(st.step()) << f.name;
    // what the reset keeps
    EXPECT_EQ(count_rows("credit_cards"), 1) << f.name;
    EXPECT_EQ(count_rows("subscriptions"), 1) << f.name;
    EXPECT_EQ(count_rows("subscription_categories"), subscription_categories) << f.name;
    // Clears the rows the reset keeps, so the counts of 1 also hold after the next fill_store.
    db_->execute_raw("DELETE FROM subscriptions; DELETE FROM credit_cards;");
  }
}

TEST_F(ImportContract, ReplaceWithoutUsableRecordsChangesNothingAndSaysSo) {
  fill_store();
  const std::string before = test::dump_database(*db_);
  for (const auto& f : kFormats) {
    struct Case { std::string text; std::string error; };
    const std::string skipped = import_skipped_text(f.nothing_usable_result);
    const Case cases[] = {
        {f.nothing_usable,
         "IO error: the file holds nothing that can be imported (" + skipped + "); the stored data was left as it was"},
        {"", "IO error: the file holds nothing that can be imported; the stored data was left as it was"},
    };
    for (const auto& c : cases) {
      try {
        f.from_text(*db_, c.text, false);
        ADD_FAILURE() << f.name << " no error";
      } catch (const IoError& e) {
        EXPECT_EQ(std::string(e.what()), c.error) << f.name;
      }
      EXPECT_EQ(test::dump_database(*db_), before) << f.name;
    }
    // merge mode reports what it left out and changes nothing either
    EXPECT_EQ(f.from_text(*db_, f.nothing_usable, true), f.result(f.nothing_usable_result, "EUR")) << f.name;
    EXPECT_EQ(test::dump_database(*db_), before) << f.name;
  }
}

TEST_F(ImportContract, AFileThatCannotBeReadChangesNothing) {
  fill_store();
  const std::string before = test::dump_database(*db_);
  for (const auto& f : kFormats) {
    for (bool merge : {true, false}) {
      struct Case { std::filesystem::path path; std::string error; };
      // A path can fail in two ways here: the file does not exist, or it is a folder and cannot be
      // read as a file. Both messages end in the system's own error text, and neither mode may
      // touch the store.
      for (const auto& c : {Case{dir_ / "missing.file", "IO error: No such file or directory"},
                            Case{dir_.path(), "IO error: Is a directory"}}) {
        try {
          f.from_path(*db_, c.path, merge);
          ADD_FAILURE() << f.name << " no error";
        } catch (const IoError& e) {
          EXPECT_EQ(std::string(e.what()), c.error) << f.name;
          EXPECT_EQ(e.kind(), IoError::Kind::Io);
        }
        EXPECT_EQ(test::dump_database(*db_), before) << f.name;
      }
    }
  }
}

TEST_F(ImportContract, AStoreFailureMidFileRollsEverythingBack) {
  // Filled before the trigger exists, so these inserts do not move its counter.
  fill_store();
  // The second insert of any import fails.
  db_->execute_raw(
      "CREATE TABLE insert_count (n INTEGER); INSERT INTO insert_count VALUES (0);"
      "CREATE TRIGGER second_insert_fails BEFORE INSERT ON transactions BEGIN "
      "UPDATE insert_count SET n = n + 1; "
      "SELECT RAISE(ABORT, 'disk says no') WHERE (SELECT n FROM insert_count) % 2 = 0; END;");
  // Taken with the counter at 0. The first insert raises it to 1 and passes, the second makes it 2
  // and aborts. Each failed import must put it back to 0; otherwise the dump differs and the next
  // round would fail at another insert.
  const std::string before = test::dump_database(*db_);
  for (const auto& f : kFormats) {
    for (bool merge : {true, false}) {
      try {
        f.from_text(*db_, f.three, merge);
        ADD_FAILURE() << f.name << " no error";
      } catch (const IoError& e) {
        // The text given to RAISE reaches the caller unchanged behind the prefix.
        EXPECT_EQ(std::string(e.what()), "Database error: disk says no") << f.name;
        EXPECT_EQ(e.kind(), IoError::Kind::Database);
      }
      // byte for byte: the reset, the first inserts and the counter all rolled back
      EXPECT_EQ(test::dump_database(*db_), before) << f.name << " merge " << merge;
    }
  }
}

TEST_F(ImportContract, ImportsWorkInsideACallersTransaction) {
  // SQLite refuses a BEGIN inside an open transaction, so the import cannot simply start its own
  // here. Its rows count only once the outer transaction commits.
  SqlTransaction outer(*db_);
  EXPECT_EQ(import_csv_content(*db_, kFormats[0].three, false).inserted, 3u);
  outer.commit();
  EXPECT_EQ(count_rows("transactions"), 3);
}

// Records are mapped and checked without the write lock; only commit takes it, briefly.
TEST_F(ImportContract, AnImportHoldsTheWriteLockOnlyWhileItWritesAndBriefly) {
  const Id groceries = category_id("Groceries");
  // Equals the record with i = 0 below in amount, date, type and category, so the merge round
  // finds exactly one duplicate.
  add_transaction(0.5, TransactionType::Expense, groceries, "2024-01-01");
  auto worker = Database::open(db_path());  // the import's own connection, as on the worker thread
  // With no wait, a write on this connection fails at once if the other one holds the lock,
  // instead of hiding the conflict behind a delay.
  db_->set_lock_wait(std::chrono::milliseconds(0));
  for (bool merge : {true, false}) {
    ImportSession session(*worker, merge);
    constexpr int kRecords = 5'000;
    // The amounts run from 0.50 to 50.49 in steps of a cent, so no two records share one.
    for (int i = 0; i < kRecords; ++i) {
      NewTransaction t;
      t.amount = 0.5 + i / 100.0;
      // A replace sets up the categories anew, so the category is asked of the session by name and
      // not taken from the id read before.
      t.category_id = merge ? groceries : *session.category_named(TransactionType::Expense, "Groceries");
      t.date = make_date(2024, 1, 1);
      t.note = "row " + std::to_string(i);
      // One tag for each record, so the rows in transaction_tags must equal the number of inserted
      // transactions.
      session.add(t, {.tag_names = {i % 2 ? "odd" : "even"}, .splits = {}, .attachments = {}});
    }
    // Meanwhile a save on the window's connection goes through at once.
    EXPECT_NO_THROW(add_transaction(1, TransactionType::Expense, groceries, "2024-02-01"));
    // Duplicates, the reset and the inserts are settled here. The save made just before is
    // therefore already stored, and a replace removes it with the rest.
    ImportResult result = session.commit();
    EXPECT_EQ(result.inserted, merge ? kRecords - 1u : kRecords);  // 0.50 on 2024-01-01 was stored
    EXPECT_LT(session.lock_held(), std::chrono::seconds(1)) << "merge " << merge;
    // Merge ends with the 0.50 row, the February save and 4999 new rows, 5001 in all. Replace
    // leaves just its own 5000.
    EXPECT_EQ(count_rows("transactions"), merge ? kRecords + 1 : kRecords);
    // The replace round also proves that the tag links of the merge round went away with their
    // transactions.
    EXPECT_EQ(count_rows("transaction_tags"), kRecords - (merge ? 1 : 0));
  }
}

TEST(ImportSummary, SaysWhatWasLeftOutByReason) {
  struct Case { ImportResult result; std::string text; };
  const Case cases[] = {
      {{.inserted = 40}, "Imported 40 transaction(s) from bank.qif"},
      {{.inserted = 100000, .skipped_duplicate = 1234},
       "Imported 100,000 transaction(s), skipped 1,234 duplicate(s) from bank.qif"},
      {{}, "Imported 0 transaction(s) from bank.qif"},
      {{.inserted = 40, .skipped_unreadable_amount = 1, .skipped_duplicate = 2},
       "Imported 40 transaction(s), skipped 2 duplicate(s) and 1 unreadable record(s) from bank.qif"},
      // unreadable dates and amounts count together
      {{.inserted = 1, .skipped_unreadable_date = 2, .skipped_unreadable_amount = 3},
       "Imported 1 transaction(s), skipped 5 unreadable record(s) from bank.qif"},
      {{.inserted = 3,
        .skipped_unknown_category = 1,
        .skipped_unreadable_date = 1,
        .skipped_duplicate = 4,
        .skipped_not_transaction = 2},
       "Imported 3 transaction(s), skipped 4 duplicate(s), 1 unreadable record(s), 1 record(s) with an "
       "unknown "
       "category and 2 record(s) that are not transactions from bank.qif"},
      {{.skipped_not_transaction = 7},
       "Imported 0 transaction(s), skipped 7 record(s) that are not transactions from bank.qif"},
      {{.inserted = 2, .splits_dropped = 1, .without_rate = 2, .decoded_from = "Windows-1252"},
       "Imported 2 transaction(s) from bank.qif; the file was not UTF-8 and was read as Windows-1252; 2 "
       "transaction(s) in another currency had no known exchange rate and were stored at 1.0; the split "
       "lines of 1 "
       "transaction(s) did not add up and were left out"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(import_result_text(c.result, "bank.qif"), c.text);
    EXPECT_EQ(import_skipped_text(c.result).empty(), c.result.skipped_total() == 0) << c.text;
  }
}

// Yes when nothing was inserted and records were left out as unusable. Duplicates alone do not
// make it so, because their data is in the store already, and a single inserted record is enough
// for a no.
TEST(ImportSummary, AnImportThatTookNothingIsNoSuccess) {
  EXPECT_TRUE(import_took_nothing({.skipped_unreadable_date = 3}));
  EXPECT_TRUE(import_took_nothing({.skipped_unknown_category = 1, .skipped_not_transaction = 2}));
  EXPECT_FALSE(import_took_nothing({}));                        // an empty file
  EXPECT_FALSE(import_took_nothing({.skipped_duplicate = 4}));  // all there already
  EXPECT_FALSE(import_took_nothing({.inserted = 1, .skipped_unreadable_amount = 9}));
}

// The real files other tools' tests use: each is read as far as the rules go, or refused with
// the store untouched.
class RealFiles : public ImportContract {
 protected:
  // The skip returns before the base class opens a store, and GoogleTest then leaves out the test
  // body, so nothing touches the missing database.
  void SetUp() override {
    if (!test::shared_samples_present())
      GTEST_SKIP() << "no sample bank files at " << test::shared_samples_dir().string();
    ImportContract::SetUp();
  }
  // Fixes today's date for the life of the fixture, so that results cannot depend on the day the
  // tests run.
  ScopedClock clock_{make_date(2025, 3, 9)};
};

TEST_F(RealFiles, OfxStatementsFromBanks) {
  struct Case {
    const char* file;
    ImportResult merged;
    std::vector<Row> rows;  // after the replace; none: the replace is refused
  };
  const Case cases[] = {
      // a CAD statement (CURDEF) in a EUR store, no CAD rate stored: CAD at 1.0, counted
      {"ofxparse_bank_medium.ofx",
       {.inserted = 3, .without_rate = 3},
       {{6.6, TransactionType::Expense, "Food and Dining", "CAD", 1, "POS MERCHANDISE;MCDONALD'S #112",
         "2009-04-01", "MCDONALD'S #112"},
        {316.67, TransactionType::Expense, "Food and Dining", "CAD", 1,
         "MISCELLANEOUS PAYMENTS;Joe's Bald Hairstyles", "2009-04-02", "Joe's Bald Hairstyles"},
        {22, TransactionType::Expense, "Food and Dining", "CAD", 1, "POS MERCHANDISE;CONNIE'S HAIR D",
         "2009-04-03", "CONNIE'S HAIR D"}}},
      {"ofxparse_anzcc.ofx",
       {.inserted = 1, .without_rate = 1},
       {{5.5, TransactionType::Expense, "Food and Dining", "AUD", 1, "SOME MEMO", "2017-05-08",
         std::nullopt}}},
      // no DTPOSTED, an empty one and 2012-02-31: none is booked under a made-up date
      {"ofxparse_fail_nice_date_missing.ofx", {.skipped_unreadable_date = 3}, {}},
      // the header says CHARSET:1252 but the text is UTF-8: read as it is
      {"asgrim_ofxdata-bb.ofx",
       {.inserted = 1, .without_rate = 1},
       {{239.55, TransactionType::Income, "Salary", "BRL", 1, "DOC CRÉDITO EM CONTA", "2015-11-03",
         std::nullopt}}},
  };
  for (const auto& c : cases) {
    // The replace further down wipes the settings, so the EUR base currency, against which the
    // statements count as foreign, has to be set again for each file.
    fill_store();
    // Rows of earlier rounds may still be there, so the merge is checked by the growth of the
    // table and not by a fixed total.
    const auto stored = count_rows("transactions");
    EXPECT_EQ(import_ofx(*db_, test::shared_sample(c.file), true), c.merged) << c.file;
    EXPECT_EQ(count_rows("transactions"), stored + static_cast<std::int64_t>(c.merged.inserted)) << c.file;
    // Taken after the merge, as this is the state a refused replace has to leave.
    const auto before = ledger_rows(*db_);
    try {
      EXPECT_EQ(import_ofx(*db_, test::shared_sample(c.file), false).inserted, c.rows.size()) << c.file;
      EXPECT_EQ(ledger_rows(*db_), c.rows) << c.file;
    } catch (const IoError& e) {
      // A refusal is right only for the file without expected rows; for the others this check
      // fails and shows the message.
      EXPECT_TRUE(c.rows.empty()) << c.file << ": " << e.what();
      EXPECT_EQ(ledger_rows(*db_), before) << c.file;
    }
    db_->execute_raw("DELETE FROM subscriptions; DELETE FROM credit_cards;");
  }
}

TEST_F(RealFiles, BankCsvLayoutsAddNothing) {
  fill_store();
  const std::string before = test::dump_database(*db_);
  // ISO-8859-1 and semicolons; a key/value preamble; 14 columns of another layout: their rows do
  // not read as this program's records, so nothing is stored and nothing changes.
  for (const char* file : {"csv2ofx_gls.csv", "csv2ofx_dbs.csv", "csv2ofx_c24.csv"}) {
    for (bool merge : {true, false}) {
      try {
        const ImportResult r = import_csv(*db_, test::shared_sample(file), merge);
        EXPECT_EQ(r.inserted, 0u) << file;
      } catch (const IoError& e) {
        const std::string text = e.what();
        EXPECT_TRUE(text.starts_with("CSV error: ") || text.starts_with("IO error: the file holds nothing"))
            << file << ": " << text;
      }
      EXPECT_EQ(test::dump_database(*db_), before) << file;
    }
  }
}

TEST_F(RealFiles, EveryFileThroughEveryReaderEndsCleanly) {
  const char* files[] = {"asgrim_ofxdata-bb.ofx", "csv2ofx_c24.csv", "csv2ofx_dbs.csv", "csv2ofx_gls.csv",
                         "ofxparse_anzcc.ofx", "ofxparse_bank_medium.ofx", "ofxparse_fail_nice_date_missing.ofx"};
  // Three readers, seven files and two modes make 42 runs, most with a file meant for another
  // format. Success is fine with whatever it imported; an IoError must leave the store as it was,
  // and an exception of another type is not caught and fails the test.
  for (const auto& f : kFormats) {
    for (const char* file : files) {
      for (bool merge : {true, false}) {
        fill_store();
        const std::string before = test::dump_database(*db_);
        try {
          f.from_path(*db_, test::shared_sample(file), merge);
        } catch (const IoError&) {
          EXPECT_EQ(test::dump_database(*db_), before) << f.name << " " << file;
        }
        db_->execute_raw("DELETE FROM subscriptions; DELETE FROM credit_cards;");
      }
    }
  }
  // the OFX files read as QIF hold no block; gls is not UTF-8 and is read as Windows-1252
  auto gls = import_qif(*db_, test::shared_sample("csv2ofx_gls.csv"), true);
  // Merge mode returns a result with zero rows where replace would throw, which lets the encoding
  // be checked even though the file held nothing to import.
  EXPECT_EQ(gls.inserted, 0u);
  EXPECT_EQ(gls.decoded_from, "Windows-1252");
}

}  // namespace
}  // namespace pursly
