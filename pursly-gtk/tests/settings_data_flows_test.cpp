// The settings data flows without widgets: dialog requests, previews, toasts and their effects on
// a real database file.
#include <glib.h>
#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "io/auto_backup.hpp"
#include "pages/settings/data_flows.hpp"
#include "store/statement.hpp"
#include "support/temp_db.hpp"
#include "util/clock.hpp"

namespace pursly {
namespace {

using namespace data_flows;
using test::read_file_bytes;
using test::TempDir;
using test::write_file_bytes;
namespace fs = std::filesystem;

// Calls the functions behind the data settings directly and holds them to the exact text they
// return, then looks at the files and rows they leave behind. Exports and imports report success
// and failure through the same returned string, so the tests check the store or the folder as well
// as the words. Tests on the database fixture start from four stored expenses, and their row
// counts build on that. The folder listing is sorted because directory iteration has no fixed
// order; comparing it whole also brings stray temporary files to light.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(SettingsDataFlows, FileRequests) {
  // A fixed day with a one-digit month and day, so the file names below also show the zero
  // padding.
  const Date today = make_date(2026, 3, 1);
  using K = FileRequest::Kind;
  // CSV and JSON suggest a fixed name, whereas QIF and OFX put the day in it.
  EXPECT_EQ(export_request(ExportFormat::Csv, today),
            (FileRequest{K::Save, "Export CSV", "pursly-export.csv", "CSV files", "*.csv"}));
  EXPECT_EQ(export_request(ExportFormat::Json, today),
            (FileRequest{K::Save, "Export JSON", "pursly-export.json", "JSON files", "*.json"}));
  EXPECT_EQ(export_request(ExportFormat::Qif, today),
            (FileRequest{K::Save, "Export QIF", "pursly-2026-03-01.qif", "QIF files", "*.qif"}));
  EXPECT_EQ(export_request(ExportFormat::Ofx, today),
            (FileRequest{K::Save, "Export OFX", "pursly-2026-03-01.ofx", "OFX files", "*.ofx"}));
  EXPECT_EQ(report_request({2025, 3}),
            (FileRequest{K::Save, "Export PDF Report", "pursly-report-2025-03.pdf", "PDF files", "*.pdf"}));
  EXPECT_EQ(backup_request(today), (FileRequest{K::Save, "Create Backup", "pursly-backup-2026-03-01.pursly",
                                                "Pursly backup files", "*.pursly"}));
  // Requests to open a file suggest no name. Restore accepts two patterns, joined by a semicolon,
  // because a plain database copy can be restored as well as an archive.
  EXPECT_EQ(restore_request(),
            (FileRequest{K::Open, "Restore from Backup", "", "Pursly backup files", "*.pursly;*.db"}));
  EXPECT_EQ(statement_request(), (FileRequest{K::Open, "Select PDF Statement", "", "PDF files", "*.pdf"}));
  EXPECT_EQ(import_request(*find_import_format("OFX")),
            (FileRequest{K::Open, "Select OFX File", "", "OFX files", "*.ofx"}));
  // PDF is not among the import formats; statements have a request of their own. An unknown name
  // gives null, so a caller has to check before dereferencing as the line above does.
  EXPECT_EQ(find_import_format("PDF"), nullptr);
}

TEST(SettingsDataFlows, MonthSteps) {
  struct Case {
    YearMonth from, previous, next;
    const char* title;
  } cases[] = {
      {{2025, 1}, {2024, 12}, {2025, 2}, "January 2025"},
      {{2025, 12}, {2025, 11}, {2026, 1}, "December 2025"},
      {{2025, 3}, {2025, 2}, {2025, 4}, "March 2025"},
  };
  // The January and December cases cross a year: one month before 2025-01 is 2024-12, and one
  // after 2025-12 is 2026-01.
  for (const auto& c : cases) {
    EXPECT_EQ(previous_month(c.from), c.previous) << c.title;
    EXPECT_EQ(next_month(c.from), c.next) << c.title;
    EXPECT_EQ(month_title(c.from), c.title);
  }
}

TEST(SettingsDataFlows, ExportPreviewBodies) {
  // The size is in units of 1024 bytes and rounded: 1000 bytes show as ~1 KB, 300 as ~0 KB. The
  // transaction count gets thousands separators, the size does not.
  struct Case {
    std::int64_t count;
    double bytes;
    std::optional<std::string> earliest;
    const char* body;  // nullptr: nothing to export
  } cases[] = {
      {10, 1000, "2025-01-02",
       "Date range: 2025-01-02 to 2025-03-04\nTransactions: 10\nCategories: 2\nEstimated size: ~1 KB"},
      {3, 300, std::nullopt, "Date range: Unknown\nTransactions: 3\nCategories: 2\nEstimated size: ~0 KB"},
      {100000, 5842.0 * 1024, "2025-01-02",
       "Date range: 2025-01-02 to 2025-03-04\nTransactions: 100,000\nCategories: 2\nEstimated size: ~5842 KB"},
      {0, 0, "2025-01-02", nullptr},
  };
  for (const auto& c : cases) {
    // The latest date is present in all the cases, so the "Unknown" range comes from the missing
    // earliest date alone.
    ExportStats stats{c.count, 2, c.earliest, std::string("2025-03-04")};
    const auto body = export_preview_body(stats, c.bytes);
    // A count of zero gives no body even though both dates are there, so the count decides whether
    // there is anything to export.
    if (!c.body) {
      EXPECT_EQ(body, std::nullopt);
      continue;
    }
    ASSERT_TRUE(body) << c.count;
    EXPECT_EQ(*body, c.body);
  }
}

TEST(SettingsDataFlows, ImportToastNamesWhatWasSkipped) {
  // Counters not named in a case stay 0. Unreadable dates and amounts are added together, so 2 and
  // 3 show as 5 unreadable records. A file with nothing but unreadable records is an error, while
  // one with nothing but duplicates is a success with 0 imported.
  struct Case {
    ImportResult result;
    const char* toast;
  } cases[] = {
      {{.inserted = 3}, "Imported 3 transaction(s) from /f/a.csv"},
      {{.inserted = 0}, "Imported 0 transaction(s) from /f/a.csv"},
      // every record unreadable: an error, not a success with 0 imported
      {{.skipped_unreadable_date = 2, .skipped_unreadable_amount = 1},
       "Import error: the file holds nothing that can be imported (skipped 3 unreadable record(s)); the "
       "stored data "
       "was left as it was"},
      {{.skipped_duplicate = 2}, "Imported 0 transaction(s), skipped 2 duplicate(s) from /f/a.csv"},
      {{.inserted = 2, .skipped_unknown_category = 1},
       "Imported 2 transaction(s), skipped 1 record(s) with an unknown category from /f/a.csv"},
      {{.inserted = 40, .skipped_unreadable_amount = 1, .skipped_duplicate = 2},
       "Imported 40 transaction(s), skipped 2 duplicate(s) and 1 unreadable record(s) from /f/a.csv"},
      {{.inserted = 5,
        .skipped_unknown_category = 1,
        .skipped_unreadable_date = 2,
        .skipped_unreadable_amount = 3,
        .skipped_duplicate = 4,
        .skipped_not_transaction = 6},
       "Imported 5 transaction(s), skipped 4 duplicate(s), 5 unreadable record(s), 1 record(s) with an "
       "unknown "
       "category and 6 record(s) that are not transactions from /f/a.csv"},
  };
  // The skipped kinds appear in a fixed order: duplicates, unreadable, unknown category, not
  // transactions. Kinds with a zero count are left out.
  for (const auto& c : cases) EXPECT_EQ(import_toast(c.result, "/f/a.csv"), c.toast);
}

TEST(SettingsDataFlows, BackupRowReadings) {
  // The folder really used, under the data folder the environment names.
  const std::string shown = default_backup_folder_text(default_backup_folder(), g_get_home_dir());
  // A stored empty string means the default folder, just as a missing setting does.
  EXPECT_EQ(backup_folder_subtitle(std::nullopt), shown);
  EXPECT_EQ(backup_folder_subtitle(std::string()), shown);
  EXPECT_TRUE(shown.ends_with("/pursly/backups")) << shown;
  struct Case {
    const char* folder;
    const char* home;
    const char* want;
  };
  // The home folder is shortened to ~ only where it ends at a path separator, which keeps
  // /home/anna apart from /home/ann. A trailing slash on the home is accepted, and a home of "/"
  // or "" shortens nothing.
  const Case cases[] = {
      {"/home/ann/.local/share/pursly/backups", "/home/ann", "Default: ~/.local/share/pursly/backups"},
      {"/home/ann/data/pursly/backups", "/home/ann/", "Default: ~/data/pursly/backups"},
      {"/srv/xdg/pursly/backups", "/home/ann", "Default: /srv/xdg/pursly/backups"},
      {"/home/anna/pursly/backups", "/home/ann", "Default: /home/anna/pursly/backups"},  // not inside it
      {"/pursly/backups", "/", "Default: /pursly/backups"},
      {"/x/pursly/backups", "", "Default: /x/pursly/backups"},
  };
  for (const auto& c : cases) EXPECT_EQ(default_backup_folder_text(c.folder, c.home), c.want) << c.folder;
  EXPECT_EQ(backup_folder_subtitle(std::string("/b")), "/b");
  EXPECT_EQ(last_backup_subtitle(std::nullopt), "Never");
  // Unlike the folder setting, an empty stored date is not treated as missing: it is shown as it
  // is, and only an absent one reads "Never".
  EXPECT_EQ(last_backup_subtitle(std::string()), "");
  // The match is exact in case, and anything unknown or missing falls back to index 1, weekly. The
  // checks on frequency_for() below cover the way back from index to stored word.
  const std::pair<std::optional<std::string>, unsigned> freq[] = {
      {"daily", 0}, {"weekly", 1}, {"monthly", 2}, {"Monthly", 1}, {"hourly", 1}, {std::nullopt, 1}};
  for (const auto& [stored, index] : freq) EXPECT_EQ(frequency_index(stored), index) << stored.value_or("-");
  EXPECT_EQ(frequency_for(0), "daily");
  EXPECT_EQ(frequency_for(1), "weekly");
  EXPECT_EQ(frequency_for(2), "monthly");
  // Text that is no number falls back to 5, and so does "nan", which parses as a number but cannot
  // be used as a count. A fraction such as 7.5 is kept.
  const std::pair<std::optional<std::string>, double> retention[] = {
      {"12", 12}, {"abc", 5}, {std::nullopt, 5}, {"", 5}, {"7.5", 7.5}, {"nan", 5}};
  for (const auto& [stored, value] : retention)
    EXPECT_EQ(retention_value(stored), value) << stored.value_or("-");
  EXPECT_EQ(restore_confirm_body({"0.1.0", 11, "2026-03-01 10:00:00", 12, 20}),
            "This backup contains 12 transactions and 20 categories.\nCreated on 2026-03-01 10:00:00.\n\n"
            "Restore will replace all current data.");
  // The last value counts rows that refer to nothing. The call above leaves it out, and the extra
  // paragraph is then missing.
  EXPECT_EQ(restore_confirm_body({"0.1.0", 11, "2026-03-01 10:00:00", 12, 20, 3}),
            "This backup contains 12 transactions and 20 categories.\nCreated on 2026-03-01 10:00:00.\n\n"
            "Restore will replace all current data.\n\n3 row(s) that refer to nothing (such as split lines of a "
            "deleted transaction) will be left out.");
}

TEST(SettingsDataFlows, ReplaceConfirmationAndImportProgressTexts) {
  const std::string body =
      replace_confirm_body("QIF", "/home/ann/.local/share/pursly/pursly.db", "/home/ann");
  // Everything the reset empties, and what it keeps.
  for (const char* what :
       {"transactions", "tags, splits and attachments", "categories", "budgets", "recurring transactions",
        "templates", "categorization rules", "savings goals", "wishlist items", "exchange rates", "settings",
        "Credit cards and subscriptions are kept"})
    EXPECT_NE(body.find(what), std::string::npos) << what;
  EXPECT_NE(body.find("Importing from QIF"), std::string::npos);
  // Names the folder of the ledger, not the ledger itself, with the home shortened to ~. The
  // ellipsis stands where the real copy carries a part that differs each time.
  EXPECT_NE(body.find("saved first in ~/.local/share/pursly (\"pursly-before-import-….db\")"),
            std::string::npos)
      << body;
  // A ledger outside the home folder keeps its full path.
  EXPECT_NE(replace_confirm_body("CSV", "/srv/ledger.db", "/home/ann").find("saved first in /srv ("),
            std::string::npos);

  using S = ImportProgress::Step;
  // A total of 0 means the total is not known, so 1,234,567 records are shown without an "of". The
  // copying and writing texts ignore both numbers.
  const std::pair<ImportProgress, const char*> cases[] = {
      {{S::Checking, 12000, 100000}, "Checking bank.csv: 12,000 of 100,000 records"},
      {{S::Checking, 0, 3}, "Checking bank.csv: 0 of 3 records"},
      {{S::Checking, 1234567, 0}, "Checking bank.csv: 1,234,567 records"},
      {{S::Copying, 3, 3}, "Keeping a copy of the current data…"},
      {{S::Writing, 3, 3}, "Writing bank.csv into the ledger…"},
  };
  for (const auto& [p, want] : cases) EXPECT_EQ(import_progress_text(p, "bank.csv"), want);
  // The heading is chosen from the message text alone, so it depends on failures beginning with
  // "Import error:" or "Error:". Changing those prefixes elsewhere would change the heading too.
  EXPECT_EQ(import_outcome_heading("Import error: IO error: x"), kImportFailedHeading);
  EXPECT_EQ(import_outcome_heading("Error: database is locked"), kImportFailedHeading);
  EXPECT_EQ(import_outcome_heading("Imported 3 transaction(s) from a.csv"), kImportedHeading);
}

// Starts from four expenses in one category, 10 to 13 in amount and dated 2025-03-01 to
// 2025-03-04. They differ in amount and day, so none is a duplicate of another.
class SettingsDataFlowsDb : public test::TempDb {
 protected:
  void SetUp() override {
    TempDb::SetUp();
    food = category_id("Food and Dining");
    for (int i = 0; i < 4; ++i)
      add_transaction(10.0 + i, TransactionType::Expense, food, "2025-03-0" + std::to_string(i + 1));
  }
  Id food = 0;
  // A folder apart from the database's own, so listing it shows only what a test wrote there.
  TempDir out;
};

TEST_F(SettingsDataFlowsDb, ExportsWriteTheWholeFileOrNone) {
  const std::pair<ExportFormat, const char*> formats[] = {{ExportFormat::Csv, "a.csv"},
                                                          {ExportFormat::Json, "a.json"},
                                                          {ExportFormat::Qif, "a.qif"},
                                                          {ExportFormat::Ofx, "a.ofx"}};
  for (const auto& [format, name] : formats) {
    const auto path = out / name;
    EXPECT_EQ(run_export(*db_, format, path), "Exported 4 transactions to " + path.string());
    EXPECT_FALSE(read_file_bytes(path).empty()) << name;
  }
  // The full listing proves that the successful exports left no temporary file beside the four
  // results.
  EXPECT_EQ(names_in(out.path()), (std::vector<std::string>{"a.csv", "a.json", "a.ofx", "a.qif"}));

  // A folder that cannot take the file: the system's reason, no file anywhere.
  EXPECT_EQ(run_export(*db_, ExportFormat::Csv, out / "missing" / "b.csv"),
            "File error: No such file or directory");
  // The missing folder is not created on the way to the error.
  EXPECT_FALSE(fs::exists(out / "missing"));

  // A writer that fails half-way leaves the earlier file as it was and no temporary file.
  write_file_bytes(out / "keep.csv", "earlier export");
  db_->execute_raw("DROP TABLE transaction_tags");
  // With the table renamed, the export has nothing to read from and has to fail, although the
  // target file can be written.
  db_->execute_raw("ALTER TABLE transactions RENAME TO transactions_gone");
  const auto toast = run_export(*db_, ExportFormat::Csv, out / "keep.csv");
  EXPECT_TRUE(toast.starts_with("Export error: ")) << toast;
  // The earlier content must survive, which rules out writing straight into the target.
  EXPECT_EQ(read_file_bytes(out / "keep.csv"), "earlier export");
  EXPECT_EQ(names_in(out.path()),
            (std::vector<std::string>{"a.csv", "a.json", "a.ofx", "a.qif", "keep.csv"}));
}

TEST_F(SettingsDataFlowsDb, ImportsReportCountsAndErrors) {
  const auto path = out / "ledger.csv";
  ASSERT_EQ(run_export(*db_, ExportFormat::Csv, path), "Exported 4 transactions to " + path.string());
  // The last argument true means merge: records that are already stored are skipped and counted.
  // False, used below, replaces the stored data.
  EXPECT_EQ(run_import(*db_, "CSV", path, true),
            "Imported 0 transaction(s), skipped 4 duplicate(s) from " + path.string());
  EXPECT_EQ(count_rows("transactions"), 4);
  // A replace names the copy it kept of the data it replaced, beside the ledger.
  std::vector<ImportProgress> heard;
  const std::string replaced =
      run_import(*db_, "CSV", path, false, [&](const ImportProgress& p) { heard.push_back(p); });
  // Only the start can be compared, because the rest of the copy's name is not known in advance.
  const std::string lead = "Imported 4 transaction(s) from " + path.string() +
                           ". The data it replaced was kept in " +
                           (db_path().parent_path() / "pursly-before-import-").string();
  EXPECT_EQ(replaced.substr(0, lead.size()), lead);
  // Nine is the length of " kept in ", so the rest of the message is taken as the path. This works
  // only while the path is the last thing in the message, without a full stop after it.
  EXPECT_TRUE(fs::is_regular_file(replaced.substr(replaced.find(" kept in ") + 9))) << replaced;
  EXPECT_EQ(count_rows("transactions"), 4);
  ASSERT_FALSE(heard.empty());
  // Checking begins at 0 of 4, and the last report is the writing step with all 4 records. What is
  // reported in between is left open.
  EXPECT_EQ(heard.front(), (ImportProgress{ImportProgress::Step::Checking, 0, 4}));
  EXPECT_EQ(heard.back(), (ImportProgress{ImportProgress::Step::Writing, 4, 4}));
  EXPECT_EQ(run_import(*db_, "XLS", path, true), "Import error: Unknown format");
  // Replace with a file that cannot be read: the error, and the store as it was.
  const auto toast = run_import(*db_, "JSON", out / "nothing.json", false);
  // In replace mode the file has to be read before anything is emptied, otherwise this failure
  // would cost the four rows counted below.
  EXPECT_TRUE(toast.starts_with("Import error: ")) << toast;
  EXPECT_EQ(count_rows("transactions"), 4);
}

TEST_F(SettingsDataFlowsDb, OwnExportMergedBackAddsNothing) {
  // Lines the readers could take apart differently from how the writers put them: separators and
  // quotes in the note, a day above 12, cents, a thousand, another currency, an income, and
  // categories that only their type or parent tell apart.
  const Id salary = category_id("Salary", TransactionType::Income);
  const Id rent = add_transaction(1234.56, TransactionType::Income, salary, "2025-03-13");
  // 0.1 has no exact binary form, so the amount has to come back from text equal enough to count
  // as a duplicate. This is also the one row in another currency.
  const Id coffee = add_transaction(0.1, TransactionType::Expense, food, "2025-12-31", "EUR", 1.1);
  const Id lunch = add_transaction(7.5, TransactionType::Expense, food, "2025-01-02");
  // In QIF a lone ^ ends a record, ! starts a header and D marks a date. A note made of these
  // characters must still be read as a note.
  const std::pair<Id, const char*> notes[] = {
      {rent, "Rent, \"March\"; flat 2"}, {coffee, "Caf\u00e9 \u00fcber\tcorner"}, {lunch, "^ ! D 5"}};
  for (const auto& [id, note] : notes)
    db_->prepare("UPDATE transactions SET note = ?1 WHERE id = ?2").bind_all(std::string(note), id).run();
  // Categories that share a name: "Other" of both types, a sub-category under two parents.
  add_transaction(3, TransactionType::Expense, category_id("Other"), "2025-02-10");
  add_transaction(4, TransactionType::Income, category_id("Other", TransactionType::Income), "2025-02-10");
  // Creates the same sub-category name under two parents, so the name alone cannot tell which one
  // a record belongs to. The rows now number 4 + 3 + 2 + 2 = 11.
  for (const char* parent : {"Food and Dining", "Entertainment"}) {
    NewCategory snacks;
    snacks.name = "Snacks";
    snacks.parent_id = category_id(parent);
    add_transaction(5, TransactionType::Expense, db_->insert_category(snacks), "2025-02-11");
  }

  // OFX names no category: its records find their copies in whatever category they are stored.
  const std::tuple<ExportFormat, const char*, const char*> formats[] = {
      {ExportFormat::Csv, "CSV", "own.csv"},
      {ExportFormat::Json, "JSON", "own.json"},
      {ExportFormat::Qif, "QIF", "own.qif"},
      {ExportFormat::Ofx, "OFX", "own.ofx"}};
  auto max_id = [&](const char* table) {
    auto st = db_->prepare(std::string("SELECT MAX(id) FROM ") + table);
    return st.step() ? st.get_int64(0) : 0;
  };
  // Ids above these two marks belong to rows an import added by mistake, which lets the end of the
  // loop remove them without touching the originals.
  const std::int64_t last_id = max_id("transactions");
  const std::int64_t last_category = max_id("categories");
  for (const auto& [format, name, file] : formats) {
    const auto path = out / file;
    // QIF has no place for the currency of the EUR row, and its records none to read.
    const bool qif = format == ExportFormat::Qif;
    ASSERT_EQ(run_export(*db_, format, path),
              "Exported 11 transactions to " + path.string() +
                  (qif ? "; 1 row(s) in other currencies were written in their own amounts; QIF carries no "
                         "currency"
                       : ""))
        << name;
    EXPECT_EQ(run_import(*db_, name, path, true),
              "Imported 0 transaction(s), skipped 11 duplicate(s) from " + path.string() +
                  (qif ? "; the file names no currency, so its amounts were stored in USD" : ""))
        << name;
    // The rows are counted as well as the message, since the message alone could claim duplicates
    // while rows were added.
    EXPECT_EQ(count_rows("transactions"), 11) << name;
    // A category that is read back wrongly would be created anew and raise this count, even with
    // the transactions unchanged.
    EXPECT_EQ(count_rows("categories"), 22) << name;
    // Whatever one format added does not count against the next.
    db_->prepare("DELETE FROM transactions WHERE id > ?1").bind_all(last_id).run();
    // Comes after the transactions, because they refer to categories by foreign key.
    db_->prepare("DELETE FROM categories WHERE id > ?1").bind_all(last_category).run();
  }
}

TEST_F(SettingsDataFlowsDb, StatementImportCountsRowsWithoutCategory) {
  // The Payroll line has no date and is stored under today's, so the clock has to stand still for
  // the check on 2026-03-01 and for the later merge to find its copy.
  ScopedClock at(make_date(2026, 3, 1));
  db_->set_setting("base_currency", "EUR");
  const Id salary = category_id("Salary", TransactionType::Income);
  // The third choice has no category and is left out but counted, so the 4 rows become 6.
  const std::vector<StatementChoice> choices = {
      {{"Coffee shop", 4.5, make_date(2026, 2, 3), TransactionType::Expense}, food},
      {{"Payroll", 2000.0, std::nullopt, TransactionType::Income}, salary},
      {{"Refund", 12.0, make_date(2026, 2, 4), TransactionType::Income}, std::nullopt},
  };
  EXPECT_EQ(import_statement(*db_, choices, true),
            "Imported 2 transaction(s) from PDF; 1 without a category not imported");
  EXPECT_EQ(count_rows("transactions"), 6);
  auto st = db_->prepare("SELECT currency, date FROM transactions WHERE note = 'Payroll'");
  ASSERT_TRUE(st.step());
  EXPECT_EQ(st.get_text(0), "EUR");
  EXPECT_EQ(st.get_text(1), "2026-03-01");
  // Merge skips what is stored; the other choice keeps duplicates and deletes nothing.
  EXPECT_EQ(import_statement(*db_, {choices[0], choices[1]}, true),
            "Imported 0 transaction(s), skipped 2 duplicate(s)");
  // False here does not replace anything, unlike in run_import(): the two lines are stored a
  // second time and 6 rows become 8.
  EXPECT_EQ(import_statement(*db_, {choices[0], choices[1]}, false), "Imported 2 transaction(s) from PDF");
  EXPECT_EQ(count_rows("transactions"), 8);
}

TEST_F(SettingsDataFlowsDb, StatementRowTexts) {
  EXPECT_EQ(statement_row_subtitle({"x", 4.5, make_date(2026, 2, 3), TransactionType::Expense}),
            "2026-02-03 - Expense 4.50");
  // A line without a date is shown as such, although an import would store it under today's.
  EXPECT_EQ(statement_row_subtitle({"x", 2000, std::nullopt, TransactionType::Income}),
            "No date - Income 2000.00");
  EXPECT_EQ(statement_found_text(3), "Found 3 transaction(s). Select which to import.");
  const auto all = db_->list_categories();
  const auto income = categories_for(TransactionType::Income, all);
  ASSERT_FALSE(income.empty());
  for (const auto& c : income) EXPECT_EQ(c.transaction_type, TransactionType::Income);
  // A rule pointing at an expense category preselects the first income category.
  db_->insert_rule("note", "payroll", food, 1);
  // The rule matches regardless of case, but its category is not in the income list, so the choice
  // falls back to index 0.
  EXPECT_EQ(preselected_category(*db_, {"Payroll", 1, std::nullopt, TransactionType::Income}, income), 0u);
  const auto expense = categories_for(TransactionType::Expense, all);
  // The result is an index into the list passed in, not a category id, so it is checked against
  // the size before it is used.
  const auto at = preselected_category(*db_, {"Payroll", 1, std::nullopt, TransactionType::Expense}, expense);
  ASSERT_LT(at, expense.size());
  EXPECT_EQ(expense[at].id, food);
  // Searching backwards from position 0 can only match at the start, so this tests for a prefix.
  EXPECT_EQ(read_statement(out / "none.pdf").error.rfind("Error reading file: ", 0), 0u);
}

TEST_F(SettingsDataFlowsDb, FullBackupStoresTheDateAndRestoreChecksFirst) {
  ScopedClock at(make_date(2026, 3, 1));
  const auto archive = out / "b.pursly";
  EXPECT_EQ(run_full_backup(*db_, archive), "Backup created (4 transactions) at " + archive.string());
  // A full backup also records its day in the settings, taken from the clock fixed above.
  EXPECT_EQ(db_->get_setting("last_backup_date"), "2026-03-01");
  const auto check = check_restore(archive);
  // The metadata is present only when the file can be restored; otherwise the error holds the
  // reason.
  ASSERT_TRUE(check.meta);
  EXPECT_EQ(check.meta->transaction_count, 4);

  // A plain copy such as "Back Up Now" writes is offered too, with the counts of its database.
  db_->prepare("VACUUM INTO ?1").bind_all((out / "copy.db").string()).run();
  const auto copy = check_restore(out / "copy.db");
  ASSERT_TRUE(copy.meta) << copy.error;
  EXPECT_EQ(copy.meta->transaction_count, 4);

  write_file_bytes(out / "not-a-zip.pursly", "plain text");
  // The name ends like an archive, so the refusal has to come from the content.
  const auto bad = check_restore(out / "not-a-zip.pursly");
  EXPECT_FALSE(bad.meta);
  EXPECT_TRUE(bad.error.starts_with("Invalid backup file: ZIP error: ")) << bad.error;
  // A refusal of the archive's content says "Invalid backup" once.
  {
    zip_t* za = zip_open((out / "no-meta.pursly").c_str(), ZIP_CREATE | ZIP_TRUNCATE, nullptr);
    ASSERT_NE(za, nullptr);
    // sizeof includes the closing zero byte, which makes these the 16 bytes a SQLite file begins
    // with. libzip reads the buffer only in zip_close and is told not to free it, so the data must
    // live until then; static sees to that.
    static const char kData[] = "SQLite format 3";
    zip_file_add(za, "pursly.db", zip_source_buffer(za, kData, sizeof kData, 0), 0);
    // The archive is written to disk by this call, so it must succeed before the file can be
    // checked.
    ASSERT_EQ(zip_close(za), 0);
  }
  EXPECT_EQ(check_restore(out / "no-meta.pursly").error,
            "Invalid backup file: meta.json not found in backup");

  // The restore replaces the file under a connection of its own.
  add_transaction(99, TransactionType::Expense, food, "2025-04-01");
  auto second = Database::open(db_path());
  // An empty string means success; any other text would be the error.
  EXPECT_EQ(run_restore(archive, *second), "");
  // The fixture's own connection was opened before the file was replaced, so it has to be opened
  // again to see the restored data.
  reopen();
  // The row added after the backup is gone, which brings 5 rows back to the 4 in the archive.
  EXPECT_EQ(count_rows("transactions"), 4);
}

TEST_F(SettingsDataFlowsDb, BackUpNowUsesTheStoredFolder) {
  ScopedClock at(LocalDateTime{make_date(2026, 3, 1), 9, 30, 0});
  // The folder does not exist yet; the backup has to create it.
  db_->set_setting("auto_backup_dir", (out / "copies").string());
  const auto made = back_up_now(*db_);
  EXPECT_TRUE(made.ok);
  // Date and time of the fixed clock form the name: 9:30:00 becomes 093000.
  EXPECT_EQ(made.toast, "Backup saved to " + (out / "copies" / "pursly-auto-2026-03-01-093000.db").string());
  write_file_bytes(out / "file", "x");
  // A folder cannot be created below a regular file, whatever rights the user has, so this fails
  // even when the tests run as root.
  db_->set_setting("auto_backup_dir", (out / "file" / "below").string());
  const auto failed = back_up_now(*db_);
  EXPECT_FALSE(failed.ok);
  EXPECT_TRUE(failed.toast.starts_with("Backup error: Could not create backup directory: ")) << failed.toast;
}

}  // namespace
}  // namespace pursly
