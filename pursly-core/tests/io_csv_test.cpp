/*
 * Tests CSV from the single field up to whole files that go out of a ledger and back in. The first
 * tests feed strings to the field writer, the record reader, the formula guard and the date
 * parser. The CsvExport tests then fill a temporary database and compare the written text byte by
 * byte. The CsvImport tests go the other way: they put a header before the records, import them
 * and compare either the ledger rows and the counts by reason, or the error text and an unchanged
 * database dump. Round trips at the end join both directions.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <sstream>

#include "io/csv_codec.hpp"
#include "io/date_pattern.hpp"
#include "io/export_csv.hpp"
#include "io/import_csv.hpp"
#include "io_test_support.hpp"

namespace pursly {
namespace {

using test::ledger_rows;
using test::make_tx;
using test::Row;
using Records = std::vector<std::vector<std::string>>;

// The header comes back as the first element, like any other record. Errors of the reader pass
// through to the caller, and the records read up to then are lost with them.
Records read_all(std::string_view text) {
  Records out;
  CsvReader reader(text);
  CsvRecord r;
  while (reader.next(r)) out.push_back(r.fields);
  return out;
}

// Returns the message so that a test can compare it in one line. Text that reads without trouble
// gives "no error", which then fails the comparison visibly instead of passing unnoticed.
std::string reader_error(std::string_view text) {
  try {
    read_all(text);
  } catch (const IoError& e) {
    EXPECT_EQ(e.kind(), IoError::Kind::Csv);
    return e.what();
  }
  return "no error";
}

TEST(CsvWriter, QuotesOnlyFieldsThatNeedIt) {
  struct Case { std::string field, written; };
  // A comma, a double quote, a line feed or a carriage return makes quotes necessary, and an inner
  // quote is doubled. Blanks at the ends, apostrophes and semicolons do not, and an empty field is
  // written as nothing.
  const Case cases[] = {
      {"plain", "plain"},
      {"", ""},
      {" padded ", " padded "},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\ronly", "\"cr\ronly\""},
      {"it's; fine", "it's; fine"},
  };
  for (const auto& c : cases) {
    std::string out;
    // The function appends to its target, so each case starts with an empty string.
    append_csv_field(out, c.field);
    EXPECT_EQ(out, c.written) << c.field;
    // and every written form reads back as the field it came from (beside another field: a
    // record of one empty field is a blank line)
    EXPECT_EQ(read_all("h,i\n" + out + ",x\n"), (Records{{"h", "i"}, {c.field, "x"}})) << c.field;
  }
}

TEST(CsvReader, RecordEndsQuotesAndBlankLines) {
  struct Case { std::string text; Records want; };
  // Line ends may be LF, CR or CRLF, even mixed, and the last record needs none. A comma at the
  // end of a line still opens an empty field. A quote inside an unquoted field is plain text, and
  // text after a closing quote is joined to the field. The byte order mark stands in a literal of
  // its own because the letters a and b after it would otherwise be read as further hex digits.
  const Case cases[] = {
      {"a,b\n1,2\n", {{"a", "b"}, {"1", "2"}}},
      {"a,b\r1,2\r", {{"a", "b"}, {"1", "2"}}},
      {"a,b\r\n1,2\r\n", {{"a", "b"}, {"1", "2"}}},
      {"a,b\n1,2", {{"a", "b"}, {"1", "2"}}},
      {"\n\na,b\n\n\r\n\r1,2\n\n", {{"a", "b"}, {"1", "2"}}},
      {"a,b\n1,\n", {{"a", "b"}, {"1", ""}}},
      {"a,b\n,\n", {{"a", "b"}, {"", ""}}},
      {"a\n\"x,\"\"y\"\"\r\nz\"\n", {{"a"}, {"x,\"y\"\r\nz"}}},
      {"a\nb\"c\n", {{"a"}, {"b\"c"}}},
      {"a\n\"ab\"cd\n", {{"a"}, {"abcd"}}},
      {"a\n  spaced  \n", {{"a"}, {"  spaced  "}}},
      {"\xEF\xBB\xBF"
       "a,b\n1,2\n",
       {{"a", "b"}, {"1", "2"}}},
      {"", {}},
      {"\n\r\n", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(read_all(c.text), c.want) << c.text;
}

TEST(CsvReader, FieldCountAndEncodingErrorsNameRecordLineAndByte) {
  // The header has no number, so "1,2,3" is record 2. The byte is the offset at which the record
  // starts: two lines of four bytes lie before it, which gives 8.
  EXPECT_EQ(reader_error("a,b\n1,2\n1,2,3\n"),
            "CSV error: record 2 (line: 3, byte: 8): found record with 3 fields, but the previous record has 2 fields");
  // blank lines and a quoted line break count as lines, not as records
  EXPECT_EQ(reader_error("a,b\n\n\"x\ny\",2\nz\n"),
            "CSV error: record 2 (line: 5, byte: 13): found record with 1 fields, but the previous record has 2 fields");
  // 0xC3 opens a two-byte sequence and "(" cannot continue it. The field number and the index
  // within the field count from zero.
  EXPECT_EQ(reader_error("a\nok\n\xC3(\n"),
            "CSV error: record 2 (line: 3, byte: 5): invalid UTF-8 in field 0 near byte index 0");
  // the header is skipped whatever it holds
  EXPECT_EQ(read_all("caf\xE9\n1\n"), (Records{{"caf\xE9"}, {"1"}}));
  // a quote left open would take every following line into one field: refused where it opens
  EXPECT_EQ(reader_error("a,b\n1,2\n3,\"open\n5,6\n7,8\n"),
            "CSV error: line 3: a quoted field starts here and is never closed");
  EXPECT_EQ(reader_error("a,b\n\"x\ny\",2\n3,\"open"),
            "CSV error: line 4: a quoted field starts here and is never closed");
}

TEST(CsvText, FormulaFieldsGetOneApostropheThatTheReaderDrops) {
  struct Case {
    const char* text;
    const char* written;
  };
  // A field that starts with =, +, -, @, a tab or a carriage return gets an apostrophe. One that
  // already has an apostrophe before such a character gets another, so that dropping one gives
  // back the original: '=already becomes ''=already and returns as '=already. An apostrophe before
  // other text is left as it is in both directions.
  const Case cases[] = {
      {"=SUM(A1)", "'=SUM(A1)"},
      {"+1", "'+1"},
      {"-5 off", "'-5 off"},
      {"@home", "'@home"},
      {"\tindent", "'\tindent"},
      {"\rx", "'\rx"},
      {"'=already", "''=already"},
      {"plain", "plain"},
      {"'quoted'", "'quoted'"},
      {"a=b", "a=b"},
      {"", ""},
      {"'", "'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(csv_text_field(c.text), c.written) << c.text;
    // The second check is the rule that matters for stored data: reading must undo writing for
    // each text, guarded or not.
    EXPECT_EQ(csv_text_value(csv_text_field(c.text)), c.text) << c.text;
  }
}

TEST(DatePattern, ReadsYearMonthDayWithTheParserMessages) {
  struct Case { const char* text; std::optional<Date> date; std::string_view error; };
  // Blanks are accepted before a number but not after the last one. A day takes at most two digits
  // and a year at most four, so a further digit is left over as too long after the day and as a
  // wrong separator after the year. A date of the right shape that the calendar lacks, such as 29
  // February 2023, has its own message.
  const Case cases[] = {
      {"2024-01-05", make_date(2024, 1, 5), {}},
      {"2024-1-5", make_date(2024, 1, 5), {}},
      {" 2024- 1-\t5", make_date(2024, 1, 5), {}},
      {"24-1-5", make_date(24, 1, 5), {}},  // the CSV reader asks for four year digits (below)
      {"2024-02-29", make_date(2024, 2, 29), {}},
      {"2024-01-05 ", std::nullopt, kDateTooLong},
      {"2024-01-005", std::nullopt, kDateTooLong},
      {"2024/01/05", std::nullopt, kDateInvalid},
      {"20240-01-05", std::nullopt, kDateInvalid},
      {"x2024-01-05", std::nullopt, kDateInvalid},
      {"2024-01", std::nullopt, kDateTooShort},
      {"2024-01-", std::nullopt, kDateTooShort},
      {"", std::nullopt, kDateTooShort},
      {"2023-02-29", std::nullopt, kDateOutOfRange},
      {"2024-13-01", std::nullopt, kDateOutOfRange},
      {"2024-00-10", std::nullopt, kDateOutOfRange},
      {"2024-01-32", std::nullopt, kDateOutOfRange},
  };
  for (const auto& c : cases) {
    auto r = parse_date_pattern(c.text, {DateOrder::YearMonthDay, '-'});
    // Exactly one of the two is set: a date comes with an empty error, and an error comes without
    // a date.
    EXPECT_EQ(r.date, c.date) << c.text;
    EXPECT_EQ(r.error, c.error) << c.text;
  }
}

class CsvExport : public test::TempDb {
 protected:
  // A bound that is not given leaves that side open. The number of rows reported by the export is
  // kept in count_, so a test has to read it before it exports again.
  std::string export_text(std::optional<Date> from = std::nullopt, std::optional<Date> to = std::nullopt) {
    std::ostringstream out;
    count_ = export_transactions_csv(*db_, out, from, to);
    return out.str();
  }
  std::size_t count_ = 0;
};

// The export must write this line exactly, and the import tests put it before their records. It is
// 60 bytes long with its line feed, which explains the byte offsets in the reader errors further
// down.
constexpr const char* kHeader = "Date,Type,Category,Amount,Currency,Exchange Rate,Note,Payee\n";

TEST_F(CsvExport, EmptyStoreWritesTheHeaderOnly) {
  EXPECT_EQ(export_text(), kHeader);
  EXPECT_EQ(count_, 0u);
}

TEST_F(CsvExport, WritesEightFieldsPerTransactionOldestFirst) {
  Id groceries = category_id("Groceries");
  Id salary = category_id("Salary", TransactionType::Income);
  // The stored amount is set to 0.125 after the insert, so the export surely has a third decimal
  // to deal with. Amounts are written with at least two decimals and keep more where they have
  // them.
  set_stored_amount(
      db_->insert_transaction(make_tx(0.125, TransactionType::Expense, groceries, make_date(2024, 3, 1),
                                      "milk, \"fresh\"\nand bread", "Corner Shop")),
      0.125);
  // 0.1 + 0.2 is not exactly 0.3 as a double. The rate must come out with all the digits that are
  // needed to read the same value back, while a whole rate is written as a bare 1.
  db_->insert_transaction(make_tx(2500, TransactionType::Income, salary, make_date(2024, 2, 28), std::nullopt,
                                  std::nullopt, "EUR", 0.1 + 0.2));
  db_->insert_transaction(make_tx(-3.999, TransactionType::Expense, groceries, make_date(2024, 3, 1), "",
                                  "", "GBP", 1.25));
  // The income was inserted second but has the earliest date and comes first; the two rows of 1
  // March keep the order of their insertion. A missing note and an empty note are both written as
  // an empty field, so the file does not tell them apart.
  EXPECT_EQ(export_text(),
            std::string(kHeader) +
                "2024-02-28,income,Salary,2500.00,EUR,0.30000000000000004,,\n"
                "2024-03-01,expense,Groceries,0.125,USD,1,\"milk, \"\"fresh\"\"\nand bread\",Corner Shop\n"
                "2024-03-01,expense,Groceries,-3.999,GBP,1.25,,\n");
  EXPECT_EQ(count_, 3u);
}

TEST_F(CsvExport, BoundsAreInclusiveAndAMissingCategoryIsUnknown) {
  Id groceries = category_id("Groceries");
  for (int day : {1, 2, 3, 4}) add_transaction(day, TransactionType::Expense, groceries, fmt::format("2024-05-0{}", day));
  // With foreign keys enforced, SQLite would refuse a row for category 9999. The check is switched
  // off for this one insert and then back on.
  db_->execute_raw("PRAGMA foreign_keys=OFF;");
  add_transaction(7, TransactionType::Expense, 9999, "2024-05-03");
  db_->execute_raw("PRAGMA foreign_keys=ON;");
  // Days 2 and 3 are the bounds and both are in the result, while 1 and 4 are left out. The row
  // without a category is still exported, under a placeholder name.
  EXPECT_EQ(export_text(make_date(2024, 5, 2), make_date(2024, 5, 3)),
            std::string(kHeader) +
                "2024-05-02,expense,Groceries,2.00,USD,1,,\n"
                "2024-05-03,expense,Groceries,3.00,USD,1,,\n"
                "2024-05-03,expense,Unknown,7.00,USD,1,,\n");
  EXPECT_EQ(count_, 3u);
}

TEST_F(CsvExport, FailuresCarryTheirKind) {
  add_transaction(1, TransactionType::Expense, category_id("Groceries"), "2024-05-01");
  // A stream that refuses its output must end the export with an error of the Csv kind and not
  // pass for a finished file.
  test::FailingBuf buf;
  std::ostream broken(&buf);
  try {
    export_transactions_csv(*db_, broken);
    FAIL() << "no error";
  } catch (const IoError& e) {
    EXPECT_EQ(e.kind(), IoError::Kind::Csv);
    // rfind with position 0 can match at the start only, so this tests the prefix and leaves the
    // rest of the message open.
    EXPECT_EQ(std::string(e.what()).rfind("CSV error: ", 0), 0u) << e.what();
  }
  // With the table gone, the failure comes from the store and not from the stream, and the message
  // has to say so.
  db_->execute_raw("DELETE FROM transactions; DROP TABLE transactions;");
  std::ostringstream out;
  try {
    export_transactions_csv(*db_, out);
    FAIL() << "no error";
  } catch (const IoError& e) {
    EXPECT_EQ(std::string(e.what()), "Database error: no such table: transactions");
  }
  EXPECT_EQ(out.str(), "");  // nothing written before the list is read
}

class CsvImport : public test::TempDb {
 protected:
  ImportResult run(const std::string& body, bool merge = true) {
    return import_csv_content(*db_, std::string(kHeader) + body, merge);
  }
  // Catches IoError alone; an exception of another type would fail the test by itself.
  std::string error_of(const std::string& body, bool merge = true) {
    try {
      run(body, merge);
    } catch (const IoError& e) {
      return e.what();
    }
    return "no error";
  }
};

TEST_F(CsvImport, RecordsBecomeTransactionsOrAreSkipped) {
  struct Case {
    const char* record;
    std::optional<Row> row;  // none: skipped
  };
  // The type ignores case, the month and day may have one digit, and the amount may have a sign or
  // an exponent, as -3.5e1 for -35. A rate that is empty, unreadable or infinite becomes 1, while
  // such an amount skips the record. 1e999 is too large for a double. The last record shows that
  // an unknown type is skipped before its bad date could end the import.
  const Case cases[] = {
      {"2024-01-05,expense,Groceries,12.50,EUR,1.1,weekly shop,Market\n",
       Row{12.5, TransactionType::Expense, "Groceries", "EUR", 1.1, "weekly shop", "2024-01-05", "Market"}},
      {"2024-1-5,INCOME,Salary,100,,x,,\n", Row{100, TransactionType::Income, "Salary", "", 1.0, {}, "2024-01-05", {}}},
      {"2024-01-05,Expense,Groceries,-3.5e1,USD,,\"a, \"\"b\"\"\nc\",\n",
       Row{-35, TransactionType::Expense, "Groceries", "USD", 1.0, "a, \"b\"\nc", "2024-01-05", {}}},
      {"2024-01-05,expense,Groceries,+7,USD,inf,,\n", Row{7, TransactionType::Expense, "Groceries", "USD", 1.0, {}, "2024-01-05", {}}},
      {"2024-01-05, expense,Groceries,1,USD,1,,\n", std::nullopt},      // a blank before the type
      {"2024-01-05,transfer,Groceries,1,USD,1,,\n", std::nullopt},      // no such type
      {"2024-01-05,expense,Groceries,\"1,234.50\",USD,1,,\n", std::nullopt},  // thousands separator
      {"2024-01-05,expense,Groceries, 1,USD,1,,\n", std::nullopt},      // a blank before the amount
      {"2024-01-05,expense,Groceries,nan,USD,1,,\n", std::nullopt},
      {"2024-01-05,expense,Groceries,-inf,USD,1,,\n", std::nullopt},
      {"2024-01-05,expense,Groceries,1e999,USD,1,,\n", std::nullopt},
      {"2024/01/05,transfer,Groceries,1,USD,1,,\n", std::nullopt},      // the type is looked at before the date
  };
  for (const auto& c : cases) {
    // The ledger is emptied for each case, so the comparison below sees the row of this record and
    // nothing else.
    db_->execute_raw("DELETE FROM transactions");
    auto result = run(c.record);
    EXPECT_EQ(result.inserted, c.row ? 1u : 0u) << c.record;
    EXPECT_EQ(ledger_rows(*db_), c.row ? std::vector<Row>{*c.row} : std::vector<Row>{}) << c.record;
  }
}

TEST_F(CsvImport, CategoriesMatchExactlyWithinTheTypeAndTheMissingAreCounted) {
  auto result = run(
      "2024-01-05,expense,groceries,1,USD,1,,\n"      // case counts
      "2024-01-05,expense,Groceries ,2,USD,1,,\n"     // blanks count
      "2024-01-05,income,Groceries,3,USD,1,,\n"       // a category of the other type
      "2024-01-05,expense,Unknown,4,USD,1,,\n"
      "2024-01-05,expense,Groceries,5,USD,1,,\n");
  // The second value counts the unknown categories. A category must match in case, blanks and
  // type, and the name "Unknown", which the export writes for a missing category, is not accepted
  // back either.
  EXPECT_EQ(result, (ImportResult{1, 4}));
  // The 20 are the categories of a new database; a record with an unknown name must not add one.
  EXPECT_EQ(count_rows("categories"), 20);  // none created
}

TEST_F(CsvImport, SkippedRecordsAreCountedByReason) {
  auto result = run(
      "2024-01-05,expense,Groceries,1,USD,1,,\n"
      "2024-01-05,expense,Groceries,x,USD,1,,\n"        // unreadable amount
      "2024-01-05,expense,Groceries,\"1,5\",USD,1,,\n"  // not this layout's amount
      "2024-01-05,transfer,Groceries,1,USD,1,,\n"       // neither expense nor income
      "2024-01-05,expense,Nowhere,1,USD,1,,\n"
      "2024-01-05,expense,Groceries,1,USD,1,,\n");      // an equal record of the same file
  // The two equal records are both inserted, because a record is not held to be a duplicate of
  // another one in the same file. Fields not named here are zero, so the comparison also demands
  // that no duplicate was counted.
  EXPECT_EQ(result, (ImportResult{.inserted = 2,
                                  .skipped_unknown_category = 1,
                                  .skipped_unreadable_amount = 2,
                                  .skipped_not_transaction = 1}));
}

TEST_F(CsvImport, ShortRecordsAndHeadersSkip) {
  // A file with just a header and an entirely empty file are both fine and insert nothing.
  EXPECT_EQ(run("").inserted, 0u);
  EXPECT_EQ(import_csv_content(*db_, "", true).inserted, 0u);
  // a header of 6 of the columns: note and payee are absent; names ignore case and blanks
  EXPECT_EQ(import_csv_content(*db_,
                               "date,TYPE,Category , Amount,Currency,exchange rate\n"
                               "2024-01-05,expense,Groceries,1,USD,2\n",
                               true)
                .inserted,
            1u);
  // The two columns that the header lacks become an absent note and payee, not an error. The
  // record has six fields like its header, so the reader's check of the field count is met.
  EXPECT_EQ(ledger_rows(*db_), (std::vector<Row>{{1, TransactionType::Expense, "Groceries", "USD", 2, {}, "2024-01-05", {}}}));
}

TEST_F(CsvImport, AbortingErrorsLeaveTheStoreAsItWas) {
  // A row and a changed setting are put in first, so the dump has something to lose if an import
  // fails halfway.
  add_transaction(9, TransactionType::Expense, category_id("Groceries"), "2023-12-31");
  db_->set_setting("base_currency", "EUR");
  const std::string before = test::dump_database(*db_);
  struct Case { std::string body; std::string error; };
  // Most bodies start with a valid record, which would stay behind if the import wrote without a
  // transaction around the whole file. The byte offset in the last case is the header's 60 plus 39
  // for the first record.
  const Case cases[] = {
      {"2024-01-05,expense,Groceries,1,USD,1,,\n2024/01/06,expense,Groceries,2,USD,1,,\n",
       "line 3: the date '2024/01/06' is not YYYY-MM-DD"},
      {"2024-01-05,expense,Groceries,1,USD,1,,\n2024-02-30,expense,Groceries,2,USD,1,,\n",
       "line 3: the date '2024-02-30' does not exist"},
      {"2024-01-05,expense,Groceries,1,USD,1,,\n2024-01,expense,Groceries,2,USD,1,,\n",
       "line 3: the date '2024-01' is not YYYY-MM-DD"},
      {"2024-01-05,expense,Groceries,1,USD,1,,\n2024-01-06T10:00,expense,Groceries,2,USD,1,,\n",
       "line 3: the date '2024-01-06T10:00' is not YYYY-MM-DD"},
      {"2024-01-05,expense,Groceries,1,USD,1,,\n05/01/2024,expense,Groceries,2,USD,1,,\n",
       "line 3: the date '05/01/2024' is not YYYY-MM-DD"},
      // a short year is no year of the first century
      {"24-01-05,expense,Groceries,1,USD,1,,\n", "line 2: the date '24-01-05' is not YYYY-MM-DD"},
      // a quote left open in the last column: nothing of the file is taken
      {"2024-01-05,expense,Groceries,1,USD,1,,\"Shop\n2024-01-06,expense,Groceries,2,USD,1,,\n",
       "CSV error: line 2: a quoted field starts here and is never closed"},
      {"2024-01-05,expense,Groceries,1,USD,1,,\n2024-01-06,expense,Groceries,2,USD\n",
       "CSV error: record 2 (line: 3, byte: 99): found record with 5 fields, but the previous record has 8 "
       "fields"},
  };
  for (const auto& c : cases) {
    // Both modes are tried, because a replacing import that fails must also leave the old rows in
    // place.
    for (bool merge : {true, false}) {
      EXPECT_EQ(error_of(c.body, merge), c.error) << c.body;
      EXPECT_EQ(test::dump_database(*db_), before) << c.body;
    }
  }
}

// The first line is skipped whatever it holds, unless it reads as a record.
TEST_F(CsvImport, TheFirstLineIsAHeaderUnlessItReadsAsARecord) {
  const std::string row = "2024-01-05,expense,Groceries,12.50,USD,1,,\n";
  struct Case {
    std::string first;
    std::string rows;
    std::size_t inserted;
    std::size_t unknown_category;
  };
  // The first line is taken as a record when it reads as one, even if its category is unknown, in
  // which case it is counted as skipped. Any other first line is passed over, whether its names
  // are known, translated or meaningless, and a ninth column does no harm.
  const Case cases[] = {
      {kHeader, row, 1, 0},
      {"Datum,Typ,Kategorie,Betrag,W\xC3\xA4hrung,Kurs,Notiz,Empf\xC3\xA4nger\n", row, 1, 0},  // translated
      {"Date,Type,Category,Amount,Currency,Rate,Note,Payee\n", row, 1, 0},
      {"a,b,c,d,e,f,g,h\n", row, 1, 0},
      {"Date,Type,Category,Amount,Currency,Exchange Rate,Note,Payee,Extra\n",
       "2024-01-05,expense,Groceries,12.50,USD,1,,,x\n", 1, 0},    // a ninth column
      {"2024-01-04,expense,Groceries,3.00,USD,1,,\n", row, 2, 0},  // no header: the first line is a record
      {"2024-01-04,EXPENSE,Groceries,3.00,USD,1,,\n", row, 2, 0},
      {"2024-01-04,expense,Nowhere,3.00,USD,1,,\n", row, 1, 1},   // a record, of no known category
      {"2024-01-04,expense,Groceries,3.00,USD,1,,\n", "", 1, 0},  // a file of one record
      {kHeader, "", 0, 0},
  };
  for (const auto& c : cases) {
    // Without this, the row shared by the cases would already be in the ledger and count as a
    // duplicate from the second case on.
    db_->execute_raw("DELETE FROM transactions");
    const ImportResult r = import_csv_content(*db_, c.first + c.rows, true);
    EXPECT_EQ(r.inserted, c.inserted) << c.first;
    EXPECT_EQ(r.skipped_unknown_category, c.unknown_category) << c.first;
    // The count reported by the import has to agree with the rows that are really in the table.
    EXPECT_EQ(count_rows("transactions"), static_cast<std::int64_t>(c.inserted)) << c.first;
  }
}

// Rows that do not read, or hold what the ledger may not, end the import with their line and leave
// the store as it was.
TEST_F(CsvImport, RowsThatDoNotReadNameTheirLine) {
  add_transaction(9, TransactionType::Expense, category_id("Groceries"), "2023-12-31");
  const std::string before = test::dump_database(*db_);
  struct Case {
    std::string row;
    std::string error;
  };
  // The year 0024 has four digits and reads as a date, so it fails on the range and not on the
  // form, unlike 24-01-05 above. The limit for amounts looks at the size without the sign, which
  // is why -1e307 is "above" it.
  const Case cases[] = {
      {"05/01/2024,expense,Groceries,1,USD,1,,", "line 3: the date '05/01/2024' is not YYYY-MM-DD"},
      {"2024-02-30,expense,Groceries,1,USD,1,,", "line 3: the date '2024-02-30' does not exist"},
      {"1850-06-01,expense,Groceries,1,USD,1,,",
       "line 3: the date '1850-06-01' is outside 1900-01-01 to 2100-12-31"},
      {"2150-01-01,expense,Groceries,1,USD,1,,",
       "line 3: the date '2150-01-01' is outside 1900-01-01 to 2100-12-31"},
      {"0024-01-05,expense,Groceries,1,USD,1,,",
       "line 3: the date '0024-01-05' is outside 1900-01-01 to 2100-12-31"},
      {"2024-01-05,expense,Groceries,5000000000000,USD,1,,",
       "line 3: the amount '5000000000000' is above 1,000,000,000,000"},
      {"2024-01-05,income,Salary,-1e307,USD,1,,", "line 3: the amount '-1e307' is above 1,000,000,000,000"},
      {"2024-01-05,expense,Groceries,1,USD,1", "CSV error: record 2 (line: 3, byte: "},
  };
  for (const auto& c : cases) {
    const std::string text = std::string(kHeader) + "2024-01-04,expense,Groceries,2,USD,1,,\n" + c.row + "\n";
    for (bool merge : {true, false}) {
      try {
        import_csv_content(*db_, text, merge);
        // ADD_FAILURE records the failure and goes on, so the dump is still compared and the
        // remaining cases still run.
        ADD_FAILURE() << c.row << " no error";
      } catch (const IoError& e) {
        // Only the start is compared, since the last case gives its message up to the byte offset.
        EXPECT_EQ(std::string(e.what()).rfind(c.error, 0), 0u) << e.what();
      }
      EXPECT_EQ(test::dump_database(*db_), before) << c.row;
    }
  }
  // At the cap and at the ends of the range, a row is taken.
  const ImportResult r = import_csv_content(*db_,
                                            std::string(kHeader) +
                                                "1900-01-01,expense,Groceries,1000000000000,USD,1,,\n"
                                                "2100-12-31,expense,Groceries,0.004,USD,1,,\n",
                                            true);
  EXPECT_EQ(r.inserted, 2u);
}

TEST_F(CsvImport, FormulaGuardsRoundTripAndOlderFilesReadTheSame) {
  // The category name starts with a minus sign, so the guard has to work for it as well as for the
  // note and the payee. If it were not removed before the lookup, no category would match.
  NewCategory c;
  c.name = "-Misc";
  c.transaction_type = TransactionType::Expense;
  Id misc = db_->insert_category(c);
  db_->insert_transaction(make_tx(1, TransactionType::Expense, misc, make_date(2024, 1, 5), "=1+2", "@shop"));
  db_->insert_transaction(
      make_tx(2, TransactionType::Expense, misc, make_date(2024, 1, 6), "'=kept", "+44 123"));
  const auto before = ledger_rows(*db_);
  std::ostringstream out;
  export_transactions_csv(*db_, out);
  EXPECT_EQ(out.str(), std::string(kHeader) +
                           "2024-01-05,expense,'-Misc,1.00,USD,1,'=1+2,'@shop\n"
                           "2024-01-06,expense,'-Misc,2.00,USD,1,''=kept,'+44 123\n");
  // Importing the file over the same ledger finds both rows again as duplicates, which shows that
  // the fields are compared after the guard is dropped. After the delete, the same text restores
  // them.
  EXPECT_EQ(import_csv_content(*db_, out.str(), true).skipped_duplicate, 2u);
  db_->execute_raw("DELETE FROM transactions");
  EXPECT_EQ(import_csv_content(*db_, out.str(), true).inserted, 2u);
  EXPECT_EQ(ledger_rows(*db_), before);
  // a file written before the guard holds the text bare and reads the same
  db_->execute_raw("DELETE FROM transactions");
  run("2024-01-05,expense,-Misc,1.00,USD,1,=1+2,@shop\n");
  EXPECT_EQ(ledger_rows(*db_).at(0), before.at(0));
}

TEST_F(CsvImport, AnEarlierDateErrorWinsOverALaterReaderError) {
  EXPECT_EQ(error_of("2024-13-05,expense,Groceries,1,USD,1,,\n1,2\n"),
            "line 2: the date '2024-13-05' does not exist");
  // a reader error before the bad date is reported instead
  EXPECT_EQ(error_of("1,2\n2024-13-05,expense,Groceries,1,USD,1,,\n"),
            "CSV error: record 1 (line: 2, byte: 60): found record with 2 fields, but the previous record has 8 fields");
}

TEST_F(CsvImport, RoundTripThroughReplaceKeepsEveryRow) {
  Id groceries = category_id("Groceries");
  Id transport = category_id("Transport");
  Id salary = category_id("Salary", TransactionType::Income);
  // The fields carry what is hard to keep: quotes, commas, a CRLF inside the note, letters outside
  // ASCII, and rates such as 1/3 and 1e-7 that need all their digits. The two transport rows share
  // amount and date and differ in note and rate.
  db_->insert_transaction(make_tx(12.5, TransactionType::Expense, groceries, make_date(2024, 1, 5),
                                  "milk, \"fresh\"\r\nbread", "Corner, Shop", "EUR", 1.0 / 3.0));
  db_->insert_transaction(make_tx(2500, TransactionType::Income, salary, make_date(2023, 12, 29), std::nullopt,
                                  "ACME", "USD", 1.0));
  db_->insert_transaction(make_tx(0.1, TransactionType::Expense, transport, make_date(2024, 1, 5), "ünïcödé €",
                                  std::nullopt, "JPY", 0.0066987654321));
  db_->insert_transaction(make_tx(0.1, TransactionType::Expense, transport, make_date(2024, 1, 5), std::nullopt,
                                  std::nullopt, "JPY", 1e-7));
  const auto before = ledger_rows(*db_);
  std::ostringstream out;
  ASSERT_EQ(export_transactions_csv(*db_, out), 4u);
  // Passing false replaces the ledger, so the four rows are read from the file and not found as
  // duplicates. The comparison of the rows afterwards covers their values and their order.
  auto result = import_csv_content(*db_, out.str(), false);
  EXPECT_EQ(result, (ImportResult{4, 0}));
  EXPECT_EQ(ledger_rows(*db_), before);
}

TEST_F(CsvImport, ImportsThousandsOfRecordsInOneGo) {
  std::string body;
  // Days run from 1 to 28 and so exist in each month. The amount and the note contain i, which
  // makes the 2000 records differ from each other.
  for (int i = 0; i < 2000; ++i)
    body += fmt::format("2024-{:02}-{:02},expense,Groceries,{}.25,USD,1,note {},\n", i % 12 + 1, i % 28 + 1, i, i);
  EXPECT_EQ(run(body).inserted, 2000u);
  // The same body again must be recognised row by row against a ledger of 2000 entries, and the
  // table must not grow.
  EXPECT_EQ(run(body).inserted, 0u);  // all duplicates the second time
  EXPECT_EQ(count_rows("transactions"), 2000);
}

}  // namespace
}  // namespace pursly
