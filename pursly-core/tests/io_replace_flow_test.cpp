// Replace-mode imports as the settings page runs them: on a worker's connection of their own while
// the window's connection stays open. The file is read whole before anything changes, a copy of
// the data is kept beside the ledger before the reset, a save meanwhile is refused rather than
// erased, and the import reports how far it is.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <sstream>

#include "io/backup.hpp"
#include "io/export_json.hpp"
#include "io/import_csv.hpp"
#include "io/import_json.hpp"
#include "io/import_ofx.hpp"
#include "io/import_qif.hpp"
#include "io/import_session.hpp"
#include "io_test_support.hpp"
#include "store/statement.hpp"

namespace pursly {
namespace {

namespace fs = std::filesystem;
using PathImporter = std::function<ImportResult(const Database&, const fs::path&, bool)>;

// Pairs an importer with one input it must accept. An empty two means the text has to be built at
// run time, so it is read through two_of().
struct Format {
  const char* name;
  PathImporter import;
  std::string two;  // two usable expenses
};

// The texts describe the same two expenses, 12.50 on 5 January and 3.00 on 6 January 2024. CSV
// names the type in a column, while QIF and OFX mark an expense by the minus sign. Tests pick
// entries by position, 0 for CSV and 1 for QIF, so the order has to stay.
const Format kFormats[] = {
    {"csv", import_csv,
     "Date,Type,Category,Amount,Currency,Exchange Rate,Note,Payee\n"
     "2024-01-05,expense,Groceries,12.50,USD,1,,\n"
     "2024-01-06,expense,Groceries,3.00,USD,1,,\n"},
    {"qif", import_qif, "!Type:Bank\nD01/05/2024\nT-12.50\n^\nD01/06/2024\nT-3.00\n^\n"},
    {"ofx", import_ofx,
     "<OFX><STMTTRN><DTPOSTED>20240105<TRNAMT>-12.50</STMTTRN>"
     "<STMTTRN><DTPOSTED>20240106<TRNAMT>-3.00</STMTTRN></OFX>"},
    {"json", import_json, ""},  // json_two()
};

// The two expenses as the JSON export writes them.
std::string json_two() {
  // The records are exported from an in-memory database, so building the text leaves the ledger
  // under test and its folder alone.
  auto scratch = Database::open(":memory:");
  std::ostringstream out;
  for (int day : {5, 6}) {
    NewTransaction t;
    t.amount = day == 5 ? 12.5 : 3.0;
    t.category_id = scratch->list_categories(TransactionType::Expense).at(1).id;
    t.date = make_date(2024, 1, static_cast<unsigned>(day));
    scratch->insert_transaction(t);
  }
  export_json(*scratch, out);
  return out.str();
}

std::string without_sequence(std::string dump) {
  constexpr std::string_view kRow = "table sqlite_sequence\n  3:attachments | 1:0\n";
  // The constant is two lines of 22 characters each. Erasing from at + 22 drops the attachments
  // row and leaves the table's heading, so the dump compares equal to one that lists the table
  // without that row. A counter other than 0 does not match, and such a dump comes back unchanged.
  if (auto at = dump.find(kRow); at != std::string::npos) dump.erase(at + 22, kRow.size() - 22);
  return dump;
}

std::string two_of(const Format& f) {
  return f.two.empty() ? json_two() : f.two;
}

// Two connections share one ledger file: db_ from the base fixture stands for the window, and
// worker_ runs the imports. The assertions on the ledger read through db_, so they see what the
// worker has committed.
class ReplaceImport : public test::TempDb {
 protected:
  void SetUp() override {
    TempDb::SetUp();
    // As the window's connection: a save that meets a lock fails at once.
    db_->set_lock_wait(std::chrono::milliseconds(0));
    worker_ = Database::open(db_path());
  }
  void TearDown() override {
    worker_.reset();
    TempDb::TearDown();
  }
  // Data of every kind the reset empties.
  void fill_store() {
    const Id groceries = category_id("Groceries");
    const Id tx = add_transaction(9, TransactionType::Expense, groceries, "2023-12-31");
    const std::string g = std::to_string(groceries);
    // The order of the statements matters: last_insert_rowid() in the transaction_tags row is the
    // id of the tag inserted just before it, so no other insert may come between the two.
    db_->execute_raw(
        "INSERT INTO categories (name, icon, color, type, sort_order, is_default) "
        "VALUES ('Boat', 'b', '#123456', 'expense', 50, 0);"
        "INSERT INTO tags (name) VALUES ('trip');"
        "INSERT INTO transaction_tags (transaction_id, tag_id) VALUES (" +
        std::to_string(tx) +
        ", last_insert_rowid());"
        "INSERT INTO savings_goals (name, target) VALUES ('Car', 5000);"
        "INSERT INTO transaction_templates (name, amount, type, category_id) VALUES ('Coffee', 3, "
        "'expense', " +
        g +
        ");"
        "INSERT INTO categorization_rules (field, pattern, category_id) VALUES ('payee', 'Shop', " +
        g +
        ");"
        "INSERT INTO wishlist_items (name, amount) VALUES ('Bike', 300);"
        "INSERT INTO exchange_rates (base, target, rate, fetched_at) VALUES ('USD', 'EUR', 0.9, "
        "'2024-01-01');");
    db_->set_setting("theme", "dark");
  }
  fs::path write(const std::string& name, const std::string& bytes) const {
    test::write_file_bytes(dir_ / name, bytes);
    return dir_ / name;
  }
  std::vector<fs::path> files_beside() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir_.path())) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }
  std::shared_ptr<Database> worker_;
};

TEST_F(ReplaceImport, AFileThatDoesNotReadWholeLeavesTheLedgerAndItsFolderAsTheyWere) {
  fill_store();
  const std::string before = test::dump_database(*db_);
  struct Case {
    const char* what;
    PathImporter import;
    std::string bytes;  // empty: no such file
  };
  // The bad date (month 13) and the open quote come after two good rows, so an importer that wrote
  // rows as it read them would leave a changed ledger behind and the dumps would differ.
  const Case cases[] = {
      {"csv missing", import_csv, ""},
      {"qif missing", import_qif, ""},
      {"ofx missing", import_ofx, ""},
      {"json missing", import_json, ""},
      {"csv bad date after good rows", import_csv,
       kFormats[0].two + "2024-13-01,expense,Groceries,1,USD,1,,\n"},
      {"csv unclosed quote", import_csv, kFormats[0].two + "2024-01-07,expense,\"Groceries,1,USD,1,,\n"},
      {"csv other layout", import_csv, "Datum;Betrag\n2024-01-05;1\n"},
      {"json cut short", import_json, json_two().substr(0, json_two().size() / 2)},
      {"json not utf-8", import_json, "{\"transactions\":[\xff]}"},
      {"qif nothing usable", import_qif, "!Type:Bank\nD01/05/2024\n^\n"},
      {"ofx nothing usable", import_ofx, "<OFX><STMTTRN><NAME>x</STMTTRN></OFX>"},
  };
  for (const auto& c : cases) {
    const fs::path file = c.bytes.empty() ? dir_ / "absent.file" : write("in.file", c.bytes);
    // Listed after the input file is written, so that file is in both listings and an added copy
    // is the difference that would show.
    const auto files = files_beside();
    // The importer is not handed the watch: a watch that is alive during the call is enough to
    // receive the reports and the path of the copy.
    ImportWatch watch;
    EXPECT_ANY_THROW(c.import(*worker_, file, false)) << c.what;
    EXPECT_EQ(test::dump_database(*db_), before) << c.what;
    EXPECT_EQ(files_beside(), files) << c.what << ": no copy is kept of data that was not replaced";
    EXPECT_TRUE(watch.safety_copy().empty()) << c.what;
    fs::remove(dir_ / "in.file");
  }
}

TEST_F(ReplaceImport, KeepsACopyBesideTheLedgerThatRestoresEverythingTheResetEmptied) {
  for (const auto& f : kFormats) {
    fill_store();
    const std::string before = test::dump_database(*db_);
    ImportWatch watch;
    EXPECT_EQ(f.import(*worker_, write(std::string("in.") + f.name, two_of(f)), false).inserted, 2u)
        << f.name;
    EXPECT_EQ(count_rows("savings_goals"), 0) << f.name;
    EXPECT_EQ(count_rows("exchange_rates"), 0) << f.name;

    const fs::path copy = watch.safety_copy();
    ASSERT_FALSE(copy.empty()) << f.name;
    EXPECT_EQ(copy.parent_path(), db_path().parent_path()) << f.name;
    EXPECT_TRUE(copy.filename().string().starts_with("pursly-before-import-")) << copy;
    EXPECT_EQ(copy.extension(), ".db");
    EXPECT_TRUE(fs::is_regular_file(copy)) << f.name;

    // The worker's connection is closed for the restore and opened anew once db_ is reopened. The
    // zero lock wait from SetUp is set again as well.
    worker_.reset();
    restore_backup(copy, *db_);
    reopen();
    db_->set_lock_wait(std::chrono::milliseconds(0));
    worker_ = Database::open(db_path());
    // The restore itself notes the attachments' id counter; nothing else differs.
    EXPECT_EQ(without_sequence(test::dump_database(*db_)), without_sequence(before)) << f.name;
    // The next round starts from an empty ledger again.
    for (const auto& e : fs::directory_iterator(dir_.path()))
      if (e.path().filename().string().find("-before-") != std::string::npos) fs::remove(e.path());
    db_->reset_all_data();
  }
}

TEST_F(ReplaceImport, ACopyIsMadeAgainWhenAnotherConnectionWroteAfterIt) {
  fill_store();
  int writes = 0;
  ImportWatch watch([&](const ImportProgress& p) {
    // Between the copy and the write lock another connection saves, once.
    if (p.step == ImportProgress::Step::Writing && writes++ == 0)
      add_transaction(77, TransactionType::Expense, category_id("Groceries"), "2024-02-02");
  });
  // The path through this call: a copy is made, Writing is reported, the callback saves 77 through
  // db_, the copy is found out of date and made again, and Writing is reported a second time
  // without a save. Since db_ does not wait for locks, the save goes through only if the report
  // comes before the write lock is held.
  EXPECT_EQ(import_csv(*worker_, write("in.csv", kFormats[0].two), false).inserted, 2u);
  EXPECT_EQ(writes, 2);
  ASSERT_FALSE(watch.safety_copy().empty());
  auto copy = Database::open_reader(watch.safety_copy());
  auto st = copy->prepare("SELECT COUNT(*) FROM transactions WHERE amount = 77");
  ASSERT_TRUE(st.step());
  EXPECT_EQ(st.get_int64(0), 1) << "the copy holds the save the replace deleted";
  // The extension is tested too, so a side file such as one ending in .db-wal would not count as a
  // copy. Each match adds 1, as a bool converts to 0 or 1.
  std::size_t copies = 0;
  copy.reset();
  for (const auto& e : fs::directory_iterator(dir_.path()))
    copies +=
        e.path().filename().string().starts_with("pursly-before-import-") && e.path().extension() == ".db";
  EXPECT_EQ(copies, 1u) << "the stale copy is removed";
}

TEST_F(ReplaceImport, ASaveWhileAReplaceRunsIsRefusedWithTheBusyTextNeverErased) {
  fill_store();
  const Id groceries = category_id("Groceries");
  NewTransaction save;
  save.amount = 5;
  save.category_id = groceries;
  save.date = make_date(2024, 3, 1);
  // A statement prepared before the replace began is refused as well.
  auto prepared = db_->prepare("UPDATE settings SET value = 'light' WHERE key = 'theme'");

  // The switch is set on the window's connection, not on the worker's, whose writes have to go on.
  // It must be turned off again after the import, or the last save of this test would be refused
  // too.
  db_->refuse_writes(true);
  std::vector<std::string> refused;
  ImportWatch watch(
      [&](const ImportProgress& p) {
        // The saves are tried at one known moment, after the first of the two records is checked.
        // The interval of zero seconds below keeps that report from being throttled away, which
        // would leave refused empty.
        if (p.step != ImportProgress::Step::Checking || p.done != 1) return;
        // Each attempt has a try block of its own, since a shared one would stop at the first
        // refusal and leave the others untested.
        try {
          db_->insert_transaction(save);
        } catch (const DatabaseError& e) {
          refused.push_back(e.what());
        }
        try {
          db_->set_setting("theme", "light");
        } catch (const DatabaseError& e) {
          refused.push_back(e.what());
        }
        try {
          prepared.run();
        } catch (const DatabaseError& e) {
          refused.push_back(e.what());
        }
        // Reads go on.
        EXPECT_EQ(db_->get_setting("theme"), "dark");
      },
      std::chrono::seconds(0));
  EXPECT_EQ(import_csv(*worker_, write("in.csv", kFormats[0].two), false).inserted, 2u);
  db_->refuse_writes(false);
  // Checked before the loop: had a save gone through, the list would be shorter and the loop alone
  // would still pass.
  ASSERT_EQ(refused.size(), 3u);
  for (const auto& text : refused) EXPECT_EQ(text, DatabaseError::kBusyText);
  EXPECT_EQ(count_rows("transactions"), 2);

  // Once the replace has committed, saves are kept.
  EXPECT_NO_THROW(db_->insert_transaction(save));
  EXPECT_EQ(count_rows("transactions"), 3);
}

TEST_F(ReplaceImport, ReportsEachStepAndTheRecordsCheckedOfTheFilesTotal) {
  for (const auto& f : kFormats) {
    for (bool merge : {true, false}) {
      std::vector<ImportProgress> heard;
      {
        ImportWatch watch([&](const ImportProgress& p) { heard.push_back(p); }, std::chrono::seconds(0));
        ASSERT_EQ(f.import(*worker_, write("in.file", two_of(f)), merge).inserted, 2u) << f.name;
      }
      using S = ImportProgress::Step;
      // Without throttling there is a report at 0, one for each record, and a second 2 of 2 that
      // ends the checking. A merge goes from there to Writing, while a replace has Copying in
      // between: five reports against six.
      std::vector<ImportProgress> want = {
          {S::Checking, 0, 2}, {S::Checking, 1, 2}, {S::Checking, 2, 2}, {S::Checking, 2, 2}};
      if (!merge) want.push_back({S::Copying, 2, 2});
      want.push_back({S::Writing, 2, 2});
      ASSERT_EQ(heard.size(), want.size()) << f.name << " merge " << merge;
      for (std::size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(heard[i], want[i]) << f.name << " merge " << merge << " report " << i;
      db_->reset_all_data();
    }
  }
}

TEST_F(ReplaceImport, ProgressIsThrottledButTheLastRecordIsAlwaysHeard) {
  std::string csv = "Date,Type,Category,Amount,Currency,Exchange Rate,Note,Payee\n";
  for (int i = 0; i < 3000; ++i)
    csv += "2024-01-05,expense,Groceries," + std::to_string(i + 1) + ",USD,1,,\n";
  std::vector<ImportProgress> heard;
  {
    ImportWatch watch([&](const ImportProgress& p) { heard.push_back(p); }, std::chrono::hours(1));
    EXPECT_EQ(import_csv(*worker_, write("in.csv", csv), false).inserted, 3000u);
  }
  using S = ImportProgress::Step;
  // No hour passes during the test, so time lets no report through. What is left is the start, the
  // last record, the end of checking and the two steps after it: five reports where an interval of
  // zero would give 3004.
  const std::vector<ImportProgress> want = {{S::Checking, 0, 3000},
                                            {S::Checking, 3000, 3000},
                                            {S::Checking, 3000, 3000},
                                            {S::Copying, 3000, 3000},
                                            {S::Writing, 3000, 3000}};
  EXPECT_EQ(heard, want);
}

// The replace checks foreign keys once before it commits rather than row by row: a record whose
// category does not exist fails the whole, and the connection enforces them again afterwards.
TEST_F(ReplaceImport, ARecordThatRefersToNothingFailsTheWholeReplace) {
  fill_store();
  const std::string before = test::dump_database(*db_);
  {
    // The session is driven directly, so that a category id can be handed over that no lookup
    // gave. It has a block of its own and is gone before the dumps are compared.
    ImportSession session(*worker_, false);
    NewTransaction t;
    t.amount = 1;
    t.category_id = *session.category_named(TransactionType::Expense, "Groceries");
    t.date = make_date(2024, 1, 1);
    session.add(t);
    t.category_id = 9999;  // no such category
    session.add(t);
    try {
      session.commit();
      ADD_FAILURE() << "committed";
    } catch (const DatabaseError& e) {
      EXPECT_EQ(e.code(), SQLITE_CONSTRAINT_FOREIGNKEY);
    }
  }
  EXPECT_EQ(test::dump_database(*db_), before);
  // Asked on the worker's connection, because SQLite keeps foreign key enforcement as a setting of
  // each connection and the answer of db_ would say nothing about this one.
  auto keys = worker_->prepare("PRAGMA foreign_keys");
  ASSERT_TRUE(keys.step());
  EXPECT_EQ(keys.get_int64(0), 1);
  keys.reset();
  // and a good replace still commits
  EXPECT_EQ(import_csv(*worker_, write("in.csv", kFormats[0].two), false).inserted, 2u);
}

TEST_F(ReplaceImport, WithoutAWatchNothingIsHeardAndTheCopyIsStillKept) {
  fill_store();
  EXPECT_EQ(import_qif(*worker_, write("in.qif", kFormats[1].two), false).inserted, 2u);
  // There is no test of the extension here, so a side file left beside the copy would count as
  // well: exactly one file with this prefix may remain.
  std::size_t copies = 0;
  for (const auto& e : fs::directory_iterator(dir_.path()))
    copies += e.path().filename().string().starts_with("pursly-before-import-");
  EXPECT_EQ(copies, 1u);
}

}  // namespace
}  // namespace pursly
