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
  std::string export_text() {
    std::ostringstream out;
    count_ = export_qif(*db_, out);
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
  db_->insert_transaction(make_tx(1000, TransactionType::Income, salary, make_date(2024, 1, 6), "January\npay",
                                  "ACME Ltd"));
  Id split = db_->insert_transaction(
      make_tx(30, TransactionType::Expense, child, make_date(2024, 1, 7), "two things", "Market"));
  db_->insert_splits(split, {NewSplit{groceries, 20, "food"}, NewSplit{child, 10, std::nullopt}});
  db_->insert_transaction(make_tx(5, TransactionType::Expense, child, make_date(2024, 1, 8), "", ""));
  EXPECT_EQ(export_text(),
            "!Type:Bank\n"
            "D01/05/2024\nT-12.50\nLGroceries\n^\n"
            "D01/06/2024\nT1000.00\nPACME Ltd\nLSalary\nMJanuary pay\n^\n"
            "D01/07/2024\nT-30.00\nPMarket\nSGroceries\n$-20.00\nEfood\nSParent:Child\n$-10.00\nMtwo things\n^\n"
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

TEST(QifCategory, ResolvesByNameThenChildThenCaseElseTheDefault) {
  auto cat = [](Id id, const char* name, TransactionType type) {
    Category c;
    c.id = id;
    c.name = name;
    c.transaction_type = type;
    return c;
  };
  const std::vector<Category> expense = {cat(1, "Food", TransactionType::Expense), cat(2, "Child", TransactionType::Expense),
                                         cat(3, "Home:Rent", TransactionType::Expense), cat(4, "ÉCOLE", TransactionType::Expense)};
  const std::vector<Category> income = {cat(10, "Salary", TransactionType::Income)};
  struct Case { std::optional<std::string> text; TransactionType type; Id want; };
  const Case cases[] = {
      {std::nullopt, TransactionType::Expense, 1},
      {std::nullopt, TransactionType::Income, 10},
      {"Child", TransactionType::Expense, 2},
      {"Home:Rent", TransactionType::Expense, 3},
      {"Parent:Child", TransactionType::Expense, 2},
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

class QifImport : public test::TempDb {
 protected:
  ImportResult run(const std::string& text, bool merge = true) { return import_qif_content(*db_, text, merge); }
};

TEST_F(QifImport, BlocksBecomeTransactions) {
  auto result = run(
      "!Type:Bank\r\n"
      "!Option:AutoSwitch\n"
      "D01/05/2024\nT-1,234.56\nPCorner Shop\nMweekly\nLGroceries\nNcheck 12\n^\n"
      "  T0.00  \nD1/6'24\n^\n"                       // lines in any order, blanks trimmed
      "D01/07/2024\nT-0.00\nLFood and Dining\n^\n"
      "D01/08/2024\nT5\nP\nPfirst\nPsecond\nM\nLSalary\n^\n"  // later lines replace, empty ones do not
      "D01/09/2024\nT-7\nSGroceries\n$-7.00\nLTransport\n^\n"
      "D01/10/2024\nT 12\n^\n"                        // a blank after the code does not read
      "D13/10/2024\nT-3\n^\n"                         // no date
      "T-4\n^\n"
      "D01/11/2024\nTnan\n^\n"
      "D01/12/2024\nT-8\n");                          // no final "^"
  EXPECT_EQ(result.inserted, 5u);
  EXPECT_EQ(ledger_rows(*db_),
            (std::vector<Row>{
                {1234.56, TransactionType::Expense, "Groceries", "USD", 1, "weekly", "2024-01-05", "Corner Shop"},
                {0, TransactionType::Income, "Salary", "USD", 1, {}, "2024-01-06", {}},
                {0, TransactionType::Income, "Salary", "USD", 1, {}, "2024-01-07", {}},
                {5, TransactionType::Income, "Salary", "USD", 1, {}, "2024-01-08", "second"},
                {7, TransactionType::Expense, "Transport", "USD", 1, {}, "2024-01-09", {}},
            }));
}

TEST_F(QifImport, BaseCurrencyIsTheOneBeforeTheImport) {
  db_->set_setting("base_currency", "EUR");
  const std::string text = "!Type:Bank\nD01/05/2024\nT-1\n^\n";
  run(text, true);
  run(text, false);  // the reset removes the setting, the rows keep the currency the user had
  EXPECT_EQ(ledger_rows(*db_), (std::vector<Row>{{1, TransactionType::Expense, "Food and Dining", "EUR", 1, {}, "2024-01-05", {}}}));
  EXPECT_EQ(db_->get_setting("base_currency"), std::nullopt);
  run(text, false);
  EXPECT_EQ(ledger_rows(*db_).at(0).currency, "USD");
}

TEST_F(QifImport, TextThatIsNotUtf8ChangesNothing) {
  add_transaction(9, TransactionType::Expense, category_id("Groceries"), "2023-12-31");
  const std::string before = test::dump_database(*db_);
  for (bool merge : {true, false}) {
    try {
      run("!Type:Bank\nD01/05/2024\nT-1\nPCaf\xE9\n^\n", merge);
      ADD_FAILURE() << "no error";
    } catch (const IoError& e) {
      EXPECT_EQ(std::string(e.what()), "IO error: stream did not contain valid UTF-8");
    }
    EXPECT_EQ(test::dump_database(*db_), before);
  }
}

TEST_F(QifImport, RoundTripKeepsAmountsTypesCategoriesAndTexts) {
  Id groceries = category_id("Groceries");
  Id salary = category_id("Salary", TransactionType::Income);
  db_->insert_transaction(make_tx(12.5, TransactionType::Expense, groceries, make_date(2024, 1, 5), "note ü", "Payee €"));
  db_->insert_transaction(make_tx(1000, TransactionType::Income, salary, make_date(1999, 12, 31)));
  db_->insert_transaction(make_tx(3.25, TransactionType::Expense, category_id("Transport"), make_date(2024, 2, 29)));
  const auto before = ledger_rows(*db_);
  std::ostringstream out;
  export_qif(*db_, out);
  EXPECT_EQ(run(out.str(), false).inserted, 3u);
  EXPECT_EQ(ledger_rows(*db_), before);
  EXPECT_EQ(run(out.str(), true).inserted, 0u);  // every block is a duplicate now
}

TEST_F(QifImport, SplitTransactionsComeBackInTheDefaultCategory) {
  Id transport = category_id("Transport");
  Id id = db_->insert_transaction(make_tx(30, TransactionType::Expense, transport, make_date(2024, 1, 7)));
  db_->insert_splits(id, {NewSplit{transport, 30, std::nullopt}});
  std::ostringstream out;
  export_qif(*db_, out);
  run(out.str(), false);
  EXPECT_EQ(ledger_rows(*db_).at(0).category, "Food and Dining");
}

TEST_F(QifImport, ATypeWithoutCategoriesIsSkippedAndCounted) {
  db_->execute_raw("DELETE FROM categories WHERE type = 'income'");
  auto result = run("!Type:Bank\nD01/05/2024\nT5\n^\nD01/05/2024\nT-5\n^\n");
  EXPECT_EQ(result, (ImportResult{1, 1}));
}

}  // namespace
}  // namespace pursly
