/*
 * Tests the QIF writer and reader against a temporary database, each alone and both in a round
 * trip. The export half fills the store, writes it to a string stream and compares the text
 * exactly. The import half feeds QIF text through run() and compares the returned counters and the
 * stored ledger rows. Date reading and category matching are tested without a database, as
 * functions of their arguments. The merge flag decides how runs add up: true keeps stored rows and
 * skips duplicates, false replaces what is stored.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "io/export_qif.hpp"
#include "io/import_qif.hpp"
#include "io_test_support.hpp"
#include "util/clock.hpp"

namespace pursly {
namespace {

using test::ledger_rows;
using test::make_tx;
using test::Row;

class QifExport : public test::TempDb {
 protected:
  // Sets count_ as a side effect, so a test has to call it before it looks at count_.
  std::string export_text() {
    std::ostringstream out;
    count_ = export_qif(*db_, out).written;
    return out.str();
  }
  Id add_category(const std::string& name, std::optional<Id> parent, TransactionType type = TransactionType::Expense) {
    NewCategory c;
    c.name = name;
    c.transaction_type = type;
    c.sort_order = 50;
    c.parent_id = parent;
    return db_->insert_category(c);
  }
  std::size_t count_ = 0;
};

TEST_F(QifExport, EmptyStoreWritesTheTypeLineOnly) {
  EXPECT_EQ(export_text(), "!Type:Bank\n");
  EXPECT_EQ(count_, 0u);
}

TEST_F(QifExport, WritesOneBlockPerTransactionInItsLineOrder) {
  Id groceries = category_id("Groceries");
  Id parent = add_category("Parent", std::nullopt);
  Id child = add_category("Child", parent);
  Id salary = category_id("Salary", TransactionType::Income);
  db_->insert_transaction(make_tx(12.5, TransactionType::Expense, groceries, make_date(2024, 1, 5)));
  // The line feed in the note would start a new QIF line, so the export must write it as a blank:
  // MJanuary pay.
  db_->insert_transaction(make_tx(1000, TransactionType::Income, salary, make_date(2024, 1, 6), "January\npay",
                                  "ACME Ltd"));
  Id split = db_->insert_transaction(
      make_tx(30, TransactionType::Expense, child, make_date(2024, 1, 7), "two things", "Market"));
  // 20 + 10 makes up the 30 of the transaction. The amounts are stored positive; the export gives
  // the splits the sign of their transaction.
  db_->insert_splits(split, {NewSplit{groceries, 20, "food"}, NewSplit{child, 10, std::nullopt}});
  db_->insert_transaction(make_tx(5, TransactionType::Expense, child, make_date(2024, 1, 8), "", ""));
  // Within a block the S, $ and E lines stand before L and M. Fields with empty text, as in the
  // fourth transaction, and absent ones get no line at all, and a child category is written with
  // its parent before the colon.
  EXPECT_EQ(
      export_text(),
      "!Type:Bank\n"
      "D01/05/2024\nT-12.50\nLGroceries\n^\n"
      "D01/06/2024\nT1000.00\nPACME Ltd\nLSalary\nMJanuary pay\n^\n"
      "D01/07/2024\nT-30.00\nPMarket\nSGroceries\n$-20.00\nEfood\nSParent:Child\n$-10.00\nLParent:Child\n"
      "Mtwo things\n^\n"
      "D01/08/2024\nT-5.00\nLParent:Child\n^\n");
  EXPECT_EQ(count_, 4u);
}

TEST_F(QifExport, CategoryPathsFallBackWhenRowsAreMissing) {
  Id parent = add_category("Parent", std::nullopt);
  Id child = add_category("Child", parent);
  EXPECT_EQ(category_path(*db_, child), "Parent:Child");
  EXPECT_EQ(category_path(*db_, parent), "Parent");
  EXPECT_EQ(category_path(*db_, 9999), "Unknown");
  db_->execute_raw("PRAGMA foreign_keys=OFF; DELETE FROM categories WHERE name = 'Parent'; PRAGMA foreign_keys=ON;");
  EXPECT_EQ(category_path(*db_, child), "Child");
}

TEST_F(QifExport, AFailingStreamIsAnIoError) {
  add_transaction(1, TransactionType::Expense, category_id("Groceries"), "2024-05-01");
  test::FailingBuf buf;
  std::ostream broken(&buf);
  try {
    export_qif(*db_, broken);
    FAIL() << "no error";
  } catch (const IoError& e) {
    EXPECT_EQ(e.kind(), IoError::Kind::Io);
    EXPECT_EQ(std::string(e.what()).rfind("IO error: ", 0), 0u) << e.what();
  }
}

TEST(QifDate, ReadsEveryFormWithShortYearsInThe2000s) {
  struct Case { const char* value; std::optional<Date> date; };
  // One or two digits of a year get 2000 added, so "1-5-7" is 2007, but four digits are taken as
  // written: "0024" is the year 24. The default order is month first without a fallback, so
  // 13/05/2024 is refused. A plus sign and inner blanks, as in "1/ 5' 4", are accepted.
  const Case cases[] = {
      {"01/05/2024", make_date(2024, 1, 5)},
      {"1/5/2024", make_date(2024, 1, 5)},
      {" 1/ 5/2024 ", make_date(2024, 1, 5)},
      {"01-05-2024", make_date(2024, 1, 5)},
      {"01/05/24", make_date(2024, 1, 5)},
      {"1-5-7", make_date(2007, 1, 5)},
      {"1/5'24", make_date(2024, 1, 5)},
      {"1/ 5' 4", make_date(2004, 1, 5)},
      {"12/31'2023", make_date(2023, 12, 31)},
      {"+1/+5'24", make_date(2024, 1, 5)},
      {"02/29/24", make_date(2024, 2, 29)},
      {"0024-01-05", std::nullopt},
      {"01/05/0024", make_date(24, 1, 5)},  // four digits: written that way on purpose
      {"13/05/2024", std::nullopt},
      {"02/30/2024", std::nullopt},
      {"2/29'23", std::nullopt},
      {"/5'24", std::nullopt},
      {"1/x'24", std::nullopt},
      {"1/5'", std::nullopt},
      {"1/5'99999", std::nullopt},
      {"2024-01-05", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_qif_date(c.value), c.date) << c.value;
}

TEST(QifDate, DayFirstOrderAndThreeDigitYears) {
  struct Case { const char* value; bool day_first; std::optional<Date> date; };
  // The order is obeyed strictly, with no second try: 25/11/2018 fails when month first is asked
  // for. Three digits are added to 1900, so 098 is 1998 and 101 is 2001. A year ends at the first
  // character that is not a digit, which lets "1998Check 102" through, whereas five digits are
  // refused, not cut to four. The second separator must equal the first, except that an apostrophe
  // may stand before the year.
  const Case cases[] = {
      {"25/11/2018", true, make_date(2018, 11, 25)},
      {"25/11/2018", false, std::nullopt},
      {"03/04/2019", false, make_date(2019, 3, 4)},
      {"03/04/2019", true, make_date(2019, 4, 3)},
      {"4/3'19", false, make_date(2019, 4, 3)},
      {"4/3'19", true, make_date(2019, 3, 4)},
      {"25/11'2018", true, make_date(2018, 11, 25)},
      {"31-12-24", true, make_date(2024, 12, 31)},
      {"11/25/2018", true, std::nullopt},
      // three digits count from 1900
      {"01/02/098", false, make_date(1998, 1, 2)},
      {"12/31/101", false, make_date(2001, 12, 31)},
      {"25/12/099", true, make_date(1999, 12, 25)},
      {"1/2'098", false, make_date(1998, 1, 2)},
      // what is glued after the year is not part of the date
      {"12/25/1998Check 102", false, make_date(1998, 12, 25)},
      {"12/25/098x", false, make_date(1998, 12, 25)},
      {"01/05/2024 10:30", false, make_date(2024, 1, 5)},
      {"1/5/20245", false, std::nullopt},
      {"1/5", false, std::nullopt},
      {"1/5/", false, std::nullopt},
      {"1/5-2024", false, std::nullopt},
      {"1'5'24", false, std::nullopt},
      {"123/5/2024", false, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_qif_date(c.value, c.day_first), c.date) << c.value << " " << c.day_first;
}

TEST(QifCategory, ResolvesByNameThenChildThenCaseElseTheDefault) {
  auto cat = [](Id id, const char* name, TransactionType type, std::optional<Id> parent = std::nullopt) {
    Category c;
    c.id = id;
    c.name = name;
    c.transaction_type = type;
    c.parent_id = parent;
    return c;
  };
  const auto E = TransactionType::Expense;
  // Two categories share the name Coffee, under parents 1 and 5, so the bare name cannot tell them
  // apart. "Home:Rent" has the colon in its own name.
  const std::vector<Category> expense = {cat(1, "Food", E),   cat(2, "Child", E),      cat(3, "Home:Rent", E),
                                         cat(4, "ÉCOLE", E),  cat(5, "Travel", E),     cat(6, "Coffee", E, 1),
                                         cat(7, "Coffee", E, 5)};
  const std::vector<Category> income = {cat(10, "Salary", TransactionType::Income)};
  struct Case { std::optional<std::string> text; TransactionType type; Id want; };
  // A path is tried as a whole name, then by its child part. "Travel:Coffee" finds 7 through its
  // parent, "Elsewhere:Coffee" has no such parent and takes the first Coffee, 6, and "a:Home:Rent"
  // loses only its first part. Matching without regard to case covers letters beyond ASCII, as in
  // "école". Only the list of the record's type is searched, so an expense named Salary gets the
  // default, 1.
  const Case cases[] = {
      {std::nullopt, TransactionType::Expense, 1},
      {std::nullopt, TransactionType::Income, 10},
      {"Child", TransactionType::Expense, 2},
      {"Home:Rent", TransactionType::Expense, 3},
      {"Parent:Child", TransactionType::Expense, 2},
      {"Food:Coffee", TransactionType::Expense, 6},
      {"Travel:Coffee", TransactionType::Expense, 7},  // the child under its own parent
      {"Elsewhere:Coffee", TransactionType::Expense, 6},
      {"a:Home:Rent", TransactionType::Expense, 3},
      {"child", TransactionType::Expense, 2},
      {"école", TransactionType::Expense, 4},
      {"Nothing", TransactionType::Expense, 1},
      {"Salary", TransactionType::Expense, 1},  // a category of the other type
      {"Food", TransactionType::Income, 10},
  };
  for (const auto& c : cases)
    EXPECT_EQ(resolve_category(c.text, c.type, expense, income, 1, 10), c.want) << c.text.value_or("(none)");
}

// A result as the QIF reader reports it: the rows were stored in the base currency.
ImportResult usd(ImportResult r) {
  // The literals passed in name only the counters that should differ from their defaults, so each
  // comparison also checks that the other counters stayed untouched.
  r.stored_currency = "USD";
  return r;
}

class QifImport : public test::TempDb {
 protected:
  ImportResult run(const std::string& text, bool merge = true) { return import_qif_content(*db_, text, merge); }
};

TEST_F(QifImport, BlocksBecomeTransactions) {
  // The block of January 9 shows that the transaction's L line wins over the category of its
  // split. The sign decides the type even at zero: -0.00 is an expense, 0.00 an income.
  auto result = run(
      "!Option:AutoSwitch\n!Account\nNChecking\nTBank\n^\n!Clear:AutoSwitch\n"  // the account list
      "!Account\nNChecking\nTBank\nDMain account\n^\n"
      "!Type:Bank\r\n"
      "D01/05/2024\nT-1,234.56\nPCorner Shop\nMweekly\nLGroceries\nNcheck 12\n^\n"
      "  T0.00  \nD1/6'24\n^\n"                       // lines in any order, blanks trimmed
      "D01/07/2024\nT-0.00\nLTransport\n^\n"          // a zero expense
      "D01/08/2024\nT5\nP\nPfirst\nPsecond\nM\nLSalary\n^\n"  // later lines replace, empty ones do not
      "D01/09/2024\nT-7\nSGroceries\n$-7.00\nLTransport\n^\n"
      "D01/10/2024\nT 12\n^\n"                        // blanks around the amount
      "D01/11/2024 10:30\nT-2,50\n^\n"                // text after the date; a decimal comma
      "T-4\n^\n"                                       // no date
      "D1/2\nT-4\n^\n"
      "D01/11/2024\nTnan\n^\n"                        // no amount
      "D01/11/2024\nT$5.00\n^\n"
      "D01/11/2024\n^\n"
      "^\n^\n"                                         // empty blocks are no records
      "D01/12/2024\nT-8\n");                          // no final "^": read all the same
  // Two blocks fail on the date (none, and 1/2 without a year) and three on the amount (nan, $5.00
  // and none); the bare ^ lines appear in no counter.
  EXPECT_EQ(result, usd(ImportResult{.inserted = 8, .skipped_unreadable_date = 2, .skipped_unreadable_amount = 3}));
  EXPECT_EQ(ledger_rows(*db_),
            (std::vector<Row>{
                {1234.56, TransactionType::Expense, "Groceries", "USD", 1, "weekly", "2024-01-05", "Corner Shop"},
                {0, TransactionType::Income, "Salary", "USD", 1, {}, "2024-01-06", {}},
                {0, TransactionType::Expense, "Transport", "USD", 1, {}, "2024-01-07", {}},
                {5, TransactionType::Income, "Salary", "USD", 1, {}, "2024-01-08", "second"},
                {7, TransactionType::Expense, "Transport", "USD", 1, {}, "2024-01-09", {}},
                {12, TransactionType::Income, "Salary", "USD", 1, {}, "2024-01-10", {}},
                {2.5, TransactionType::Expense, "Food and Dining", "USD", 1, {}, "2024-01-11", {}},
                {8, TransactionType::Expense, "Food and Dining", "USD", 1, {}, "2024-01-12", {}},
            }));
}

TEST_F(QifImport, BaseCurrencyIsTheOneBeforeTheImport) {
  db_->set_setting("base_currency", "EUR");
  const std::string text = "!Type:Bank\nD01/05/2024\nT-1\n^\n";
  run(text, true);
  run(text, false);  // the reset removes the setting, the rows keep the currency the user had
  EXPECT_EQ(ledger_rows(*db_), (std::vector<Row>{{1, TransactionType::Expense, "Food and Dining", "EUR", 1, {}, "2024-01-05", {}}}));
  EXPECT_EQ(db_->get_setting("base_currency"), std::nullopt);
  // By now the setting is gone, so the third run falls back to USD.
  run(text, false);
  EXPECT_EQ(ledger_rows(*db_).at(0).currency, "USD");
}

TEST_F(QifImport, TextThatIsNotUtf8IsReadAsWindows1252) {
  // 0xE9 is é and 0x80 the euro sign in Windows-1252
  auto result = run("!Type:Bank\nD01/05/2024\nT-1\nPCaf\xE9 \x80\n^\n");
  // 0xE9 followed by a blank is no valid UTF-8 sequence, and this is what sends the whole text
  // through the fallback.
  EXPECT_EQ(result.inserted, 1u);
  EXPECT_EQ(result.decoded_from, "Windows-1252");
  EXPECT_EQ(ledger_rows(*db_).at(0).payee, "Café €");
  EXPECT_EQ(run("!Type:Bank\nD01/06/2024\nT-1\n^\n").decoded_from, "");  // UTF-8 as it is
}

TEST_F(QifImport, RoundTripKeepsAmountsTypesCategoriesAndTexts) {
  Id groceries = category_id("Groceries");
  Id salary = category_id("Salary", TransactionType::Income);
  db_->insert_transaction(make_tx(12.5, TransactionType::Expense, groceries, make_date(2024, 1, 5), "note ü", "Payee €"));
  db_->insert_transaction(make_tx(1000, TransactionType::Income, salary, make_date(1999, 12, 31)));
  db_->insert_transaction(make_tx(3.25, TransactionType::Expense, category_id("Transport"), make_date(2024, 2, 29)));
  // Taken before the import, since merge false replaces the stored rows with those from the file;
  // equality then shows that these fields survive the way out and back in.
  const auto before = ledger_rows(*db_);
  std::ostringstream out;
  export_qif(*db_, out);
  EXPECT_EQ(run(out.str(), false).inserted, 3u);
  EXPECT_EQ(ledger_rows(*db_), before);
  EXPECT_EQ(run(out.str(), true).inserted, 0u);  // every block is a duplicate now
}

TEST_F(QifImport, SplitTransactionsComeBackWithTheirCategoryAndSplits) {
  Id transport = category_id("Transport");
  Id groceries = category_id("Groceries");
  Id id = db_->insert_transaction(make_tx(30, TransactionType::Expense, transport, make_date(2024, 1, 7)));
  // 20.5 and 9.5 add up to 30 and have exact binary values, so the amounts below can be compared
  // with ==.
  db_->insert_splits(id, {NewSplit{transport, 20.5, "bus"}, NewSplit{groceries, 9.5, std::nullopt}});
  std::ostringstream out;
  export_qif(*db_, out);
  run(out.str(), false);
  const auto rows = db_->list_all_transactions();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(db_->get_category(rows[0].category_id).name, "Transport");  // was the first category before
  auto splits = db_->get_splits(rows[0].id);
  ASSERT_EQ(splits.size(), 2u);
  EXPECT_EQ(db_->get_category(splits[0].category_id).name, "Transport");
  EXPECT_EQ(splits[0].amount, 20.5);
  EXPECT_EQ(splits[0].note, "bus");
  EXPECT_EQ(db_->get_category(splits[1].category_id).name, "Groceries");
  EXPECT_EQ(splits[1].amount, 9.5);
  // A split transaction counts as one duplicate; its split lines are not counted apart.
  EXPECT_EQ(run(out.str(), true), usd(ImportResult{.skipped_duplicate = 1}));
}

TEST_F(QifImport, SplitLinesThatDoNotAddUpAreLeftOutAndCounted) {
  struct Case {
    const char* what;
    std::string block;
    std::size_t splits;
    std::size_t dropped;
  };
  // The splits must come within a cent of the total: 20.00 + 9.98 leaves 0.02 and fails, 20.00 +
  // 9.99 leaves 0.01 and passes. 3.335 + 3.335 + 3.33 is 10.00, so single splits may hold parts of
  // a cent. They stand or fall together: one split without an amount drops the other too, although
  // its 30.00 matches.
  const Case cases[] = {
      {"add up", "D01/05/2024\nT-30.00\nLTransport\nSGroceries\n$-20.00\nEfood\nSTransport\n$-10.00\n^\n", 2,
       0},
      {"a bank's file without L", "D01/05/2024\nT-30.00\nSGroceries\n$-30.00\n^\n", 1, 0},
      {"short by two cents", "D01/05/2024\nT-30.00\nSGroceries\n$-20.00\nSTransport\n$-9.98\n^\n", 0, 1},
      // Within a cent, as the log form takes them.
      {"short by a cent", "D01/05/2024\nT-30.00\nSGroceries\n$-20.00\nSTransport\n$-9.99\n^\n", 2, 0},
      {"three thirds of 10.00",
       "D01/05/2024\nT-10.00\nSGroceries\n$-3.335\nSTransport\n$-3.335\nSGroceries\n$-3.33\n^\n", 3, 0},
      {"a split without amount", "D01/05/2024\nT-30.00\nSGroceries\n$-30.00\nSTransport\n^\n", 0, 1},
      {"income splits", "D01/05/2024\nT100\nSSalary\n$60\nSFreelance\n$40\n^\n", 2, 0},
  };
  for (const auto& c : cases) {
    db_->execute_raw("DELETE FROM transactions");
    auto result = run("!Type:Bank\n" + c.block, false);
    EXPECT_EQ(result.inserted, 1u) << c.what;  // the transaction is kept either way
    // Counts transactions that lost their splits, not split lines: the case short by two cents has
    // two lines and gives 1.
    EXPECT_EQ(result.splits_dropped, c.dropped) << c.what;
    EXPECT_EQ(count_rows("transaction_splits"), static_cast<std::int64_t>(c.splits)) << c.what;
  }
  db_->execute_raw("DELETE FROM transactions");
  // Run again so that the checks below do not depend on which case came last in the table.
  run("!Type:Bank\nD01/05/2024\nT100\nSSalary\n$60\nSFreelance\n$40\n^\n", false);
  auto splits = db_->get_splits(db_->list_all_transactions().at(0).id);
  ASSERT_EQ(splits.size(), 2u);
  EXPECT_EQ(db_->get_category(splits[1].category_id).name, "Freelance");
  EXPECT_EQ(splits[1].amount, 40);
}

TEST_F(QifImport, HeadersByteOrderMarksAndDecimalMarks) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<Row> rows;
  };
  // The second literal is split after \xBF because a hex escape runs on over following hex digits
  // and would take in D01. In the decimal-comma case -12,34 settles the mark for the file, so
  // 1.500 becomes 1500 and 2.345,60 becomes 2345.6; with -12.34 instead, the same 1.500 is 1.5 and
  // it is 1,500 that means 1500.
  const Case cases[] = {
      // the mark no longer hides the investment header: nothing is booked as income 320.00
      {"a byte-order mark before the first header",
       "\xEF\xBB\xBF!Type:Invst\nD01/05/2024\nNBuy\nT320.00\n^\n",
       {}},
      {"a byte-order mark before a bank record",
       "\xEF\xBB\xBF"
       "D01/05/2024\nT-2.00\n^\n",
       {{2, TransactionType::Expense, "Food and Dining", "USD", 1, {}, "2024-01-05", {}}}},
      // the bank record without its "^" is kept, the investment after it is not income 1500.00
      {"a type header ends a record that lacks its ^",
       "!Type:Bank\nD01/05/2024\nT-12.00\nPShop\n!Type:Invst\nD01/06/2024\nNBuy\nT1500.00\n^\n",
       {{12, TransactionType::Expense, "Food and Dining", "USD", 1, {}, "2024-01-05", "Shop"}}},
      {"so do option and account headers",
       "!Type:Bank\nD01/05/2024\nT-1.00\n!Option:AutoSwitch\n!Account\nNSavings\nTBank\n!Type:Bank\nD01/06/"
       "2024\nT-3\n^\n",
       {{1, TransactionType::Expense, "Food and Dining", "USD", 1, {}, "2024-01-05", {}},
        {3, TransactionType::Expense, "Food and Dining", "USD", 1, {}, "2024-01-06", {}}}},
      // one decimal mark for the file: its other amounts use a comma, so "1.500" is fifteen hundred
      {"a point groups thousands in a decimal-comma file",
       "!Type:Bank\nD01/05/2024\nT-12,34\n^\nD01/06/2024\nT-1.500\n^\nD01/07/2024\nT-2.345,60\n^\n",
       {{12.34, TransactionType::Expense, "Food and Dining", "USD", 1, {}, "2024-01-05", {}},
        {1500, TransactionType::Expense, "Food and Dining", "USD", 1, {}, "2024-01-06", {}},
        {2345.6, TransactionType::Expense, "Food and Dining", "USD", 1, {}, "2024-01-07", {}}}},
      {"and a point is decimal in a decimal-point file",
       "!Type:Bank\nD01/05/2024\nT-12.34\n^\nD01/06/2024\nT-1.500\n^\nD01/07/2024\nT-1,500\n^\n",
       {{12.34, TransactionType::Expense, "Food and Dining", "USD", 1, {}, "2024-01-05", {}},
        {1.5, TransactionType::Expense, "Food and Dining", "USD", 1, {}, "2024-01-06", {}},
        {1500, TransactionType::Expense, "Food and Dining", "USD", 1, {}, "2024-01-07", {}}}},
  };
  for (const auto& c : cases) {
    // Rows left from the case before would show up in the comparison, and with merge on they could
    // also count as duplicates.
    db_->execute_raw("DELETE FROM transactions");
    run(c.text, true);
    EXPECT_EQ(ledger_rows(*db_), c.rows) << c.what;
  }
}

TEST_F(QifImport, RecordsWithoutCategoryAreCopiesOfARecategorisedRow) {
  // the user moved the first statement's rows into categories of their own
  const std::string statement =
      "!Type:Bank\nD01/05/2024\nT-12.50\nPShop\n^\nD01/05/2024\nT-12.50\nPShop\n^\n";
  run(statement);
  db_->execute_raw(
      "UPDATE transactions SET category_id = (SELECT id FROM categories WHERE name = 'Groceries')");
  // the next statement overlaps it: both copies are found, a third equal record is new
  EXPECT_EQ(run(statement), usd(ImportResult{.skipped_duplicate = 2}));
  // The two stored copies take up the first two records, so the third -12.50 is new; T12.50 has
  // the same size but is income and matches no stored row.
  EXPECT_EQ(run(statement + "D01/05/2024\nT-12.50\n^\nD01/05/2024\nT12.50\n^\n"),
            usd(ImportResult{.inserted = 2, .skipped_duplicate = 2}));
  // a record that names its category is still compared with it
  EXPECT_EQ(run("!Type:Bank\nD01/05/2024\nT-12.50\nLTransport\n^\n").inserted, 1u);
  // amounts compare exactly: a stored 0.30000000000000004 is not a file's 0.30, but its own
  // export writes it so that it reads back equal
  add_transaction(0.1 + 0.2, TransactionType::Expense, category_id("Transport"), "2024-02-01");
  // The first record reads back to the same double as the stored sum and is skipped; 0.30 is a
  // neighbouring double and goes in.
  EXPECT_EQ(run("!Type:Bank\nD02/01/2024\nT-0.30000000000000004\n^\nD02/01/2024\nT-0.30\n^\n"),
            usd(ImportResult{.inserted = 1, .skipped_duplicate = 1}));
}

TEST_F(QifImport, ATypeWithoutCategoriesIsSkippedAndCounted) {
  db_->execute_raw("DELETE FROM categories WHERE type = 'income'");
  // The income record finds no category to fall back on and is left out alone; the expense after
  // it is still stored.
  auto result = run("!Type:Bank\nD01/05/2024\nT5\n^\nD01/05/2024\nT-5\n^\n");
  EXPECT_EQ(result, usd(ImportResult{1, 1}));
}


// The dates of the transactions a file stores, in file order.
std::vector<std::string> stored_dates(const Database& db) {
  std::vector<std::string> dates;
  // Ids grow with insertion here, so ordering by id gives back the order of the file.
  auto st = db.prepare("SELECT date FROM transactions ORDER BY id");
  while (st.step()) dates.push_back(st.get_text(0));
  return dates;
}

TEST_F(QifImport, OneDateOrderForTheWholeFile) {
  struct Case { const char* what; std::string text; std::vector<std::string> dates; };
  // 25/11/2018 can only be day first, so 01/02/2018, earlier in the file, also turns into February
  // 1: the dates have to be looked over before the first is stored. 03/04 and 12/11 fit both ways
  // and leave month first. 13/13/2019 fits neither and has no vote, nor do dates in investment
  // records or below an S line; the 25s there would otherwise turn 03/04/2019 into April 3.
  const Case cases[] = {
      {"a date only day first makes every date day first",
       "!Type:Bank\nD01/02/2018\nT-1\n^\nD25/11/2018\nT-2\n^\n", {"2018-02-01", "2018-11-25"}},
      {"without one the file is month first", "!Type:Bank\nD03/04/2019\nT-1\n^\nD12/11/2019\nT-2\n^\n",
       {"2019-03-04", "2019-12-11"}},
      {"apostrophe years follow the file's order", "!Type:Bank\nD4/3'19\nT-1\n^\nD25/11'2018\nT-2\n^\n",
       {"2019-03-04", "2018-11-25"}},
      {"apostrophe years without a deciding date", "!Type:Bank\nD4/3'19\nT-1\n^\nD 1/ 5' 4\nT-2\n^\n",
       {"2019-04-03", "2004-01-05"}},
      {"three-digit years", "!Type:Bank\nD01/02/098\nT-1\n^\nD12/31/101\nT-2\n^\n", {"1998-01-02", "2001-12-31"}},
      {"a date that reads neither way decides nothing",
       "!Type:Bank\nD13/13/2019\nT-1\n^\nD2019-01-05\nT-1\n^\nD03/04/2019\nT-2\n^\n", {"2019-03-04"}},
      {"dates outside account transactions decide nothing",
       "!Type:Invst\nD25/11/2018\nNBuy\nT-100\n^\n!Type:Bank\nD03/04/2019\nT-2\nSGroceries\nD25/04/2019\n$-2\n^\n",
       {"2019-03-04"}},
  };
  for (const auto& c : cases) {
    db_->execute_raw("DELETE FROM transactions");
    run(c.text);
    EXPECT_EQ(stored_dates(*db_), c.dates) << c.what;
  }
}

TEST_F(QifImport, OnlyAccountTransactionsAreBooked) {
  // Several of these have readable D and T lines, so only the section header tells them from
  // payments. The header is matched in either case, as !type:invst shows, and a record after
  // !Option:AutoSwitch belongs to the account list even when a bank header came before.
  const char* kept_out[] = {
      "!Type:Invst\nD01/05/2024\nNBuy\nYACME\nI10.00\nQ5\nT-50.00\n^\n",
      "!Type:Prices\nD01/05/2024\nT12.5\n^\n",
      "!Type:Memorized\nKE\nT-9.99\nPNetflix\n^\n",
      "!Type:Cat\nNGroceries\nE\nD01/05/2024\nT-1\n^\n",
      "!Type:Class\nNBusiness\nD01/05/2024\nT-1\n^\n",
      "!Type:Tag\nNHoliday\nD01/05/2024\nT-1\n^\n",
      "!type:invst\nD01/05/2024\nT-50.00\n^\n",
      "!Type:Bank\n!Option:AutoSwitch\nD01/05/2024\nT-1\n^\n!Clear:AutoSwitch\n",
  };
  for (const char* text : kept_out) {
    EXPECT_EQ(run(text), usd(ImportResult{.skipped_not_transaction = 1})) << text;
    EXPECT_EQ(count_rows("transactions"), 0) << text;
  }
  // an account's transactions after other sections are booked; account descriptions are no records
  auto result = run(
      "!Type:Cat\nNGroceries\nE\n^\nNSalary\nI\n^\n"
      "!Account\nNVisa\nTCCard\n^\n!Type:CCard\nD01/05/2024\nT-20\n^\n"
      "!Type:Invst\nD01/06/2024\nT-30\n^\n"
      "!Type:Bank\nD01/07/2024\nT40\n^\n");
  // Three are skipped: the two categories and the investment. The account description between them
  // is not counted.
  EXPECT_EQ(result, usd(ImportResult{.inserted = 2, .skipped_not_transaction = 3}));
  EXPECT_EQ(stored_dates(*db_), (std::vector<std::string>{"2024-01-05", "2024-01-07"}));
}

TEST_F(QifImport, ASplitsDateLineKeepsTheTransactionsDate) {
  // After an S line a D line belongs to the split, so February 7 must not replace January 5.
  run("!Type:Bank\nD01/05/2024\nT-30\nSGroceries\nD02/07/2024\n$-20\nSTransport\n$-10\n^\n");
  EXPECT_EQ(stored_dates(*db_), (std::vector<std::string>{"2024-01-05"}));
}

TEST_F(QifImport, MergeKeepsEqualRecordsOfOneFile) {
  // two identical coffees on one day are two purchases
  const std::string text = "!Type:Bank\nD03/02/2024\nT-3.20\nPCafe\n^\nD03/02/2024\nT-3.20\nPCafe\n^\n";
  // Records are compared with what was stored before the run, not with each other, and each stored
  // row can stand for one record only.
  EXPECT_EQ(run(text), usd(ImportResult{.inserted = 2}));
  EXPECT_EQ(run(text), usd(ImportResult{.skipped_duplicate = 2}));
  EXPECT_EQ(count_rows("transactions"), 2);
}

}  // namespace
}  // namespace pursly
