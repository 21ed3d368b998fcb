/*
 * Pins the text the OFX exporter writes and what the importer makes of OFX text, SGML or XML,
 * against a temporary database. The export tests insert transactions, export them under a fixed
 * clock and compare the output character for character with text built by two helpers. The import
 * tests pass literal OFX text through run() and then read the ledger back, so they check stored
 * rows and result counters. Two groups without a database cover the text layer that import rests
 * on: escaping, finding a tag's value, and CDATA. A round trip feeds exported text back into the
 * importer, so a change to one side has to keep in step with the other.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sstream>

#include "io/export_ofx.hpp"
#include "io/import_ofx.hpp"
#include "io_test_support.hpp"
#include "util/clock.hpp"

namespace pursly {
namespace {

using test::ledger_rows;
using test::make_tx;
using test::Row;

// The expected header below spells this moment out as DTSERVER 20250309140507, so the two have to
// change together. Its date part is also the statement date of an empty store.
const LocalDateTime kNow{make_date(2025, 3, 9), 14, 5, 7};

// Covers the output from the first header line up to DTEND, where the transaction list begins.
// Transactions are appended to it, then closing(). Leaf tags have no closing tag and end with the
// line, as the exporter writes SGML.
std::string header_through_list(const std::string& currency, const std::string& start, const std::string& end) {
  return "OFXHEADER:100\nDATA:OFXSGML\nVERSION:160\nSECURITY:NONE\nENCODING:UTF-8\nCHARSET:NONE\n"
         "COMPRESSION:NONE\nOLDFILEUID:NONE\nNEWFILEUID:NONE\n\n"
         "<OFX>\n<SIGNONMSGSRSV1>\n<SONRS>\n<STATUS>\n<CODE>0\n<SEVERITY>INFO\n</STATUS>\n"
         "<DTSERVER>20250309140507\n<LANGUAGE>ENG\n</SONRS>\n</SIGNONMSGSRSV1>\n"
         "<BANKMSGSRSV1>\n<STMTTRNRS>\n<TRNUID>0\n<STATUS>\n<CODE>0\n<SEVERITY>INFO\n</STATUS>\n<STMTRS>\n"
         "<CURDEF>" + currency + "\n"
         "<BANKACCTFROM>\n<BANKID>0\n<ACCTID>PURSLY\n<ACCTTYPE>CHECKING\n</BANKACCTFROM>\n<BANKTRANLIST>\n"
         "<DTSTART>" + start + "\n<DTEND>" + end + "\n";
}

// The balance date repeats the end of the statement, so pass the same end here as to
// header_through_list().
std::string closing(const std::string& balance, const std::string& end) {
  return "</BANKTRANLIST>\n<LEDGERBAL>\n<BALAMT>" + balance + "\n<DTASOF>" + end +
         "\n</LEDGERBAL>\n</STMTRS>\n</STMTTRNRS>\n</BANKMSGSRSV1>\n</OFX>\n";
}

class OfxExport : public test::TempDb {
 protected:
  std::string export_text(std::optional<Date> from = std::nullopt, std::optional<Date> to = std::nullopt) {
    std::ostringstream out;
    // Each call overwrites count_, so check it after the export it belongs to. With both bounds
    // left out, the whole ledger is exported.
    count_ = export_ofx(*db_, out, from, to);
    return out.str();
  }
  ScopedClock clock_{kNow};
  std::size_t count_ = 0;
};

TEST_F(OfxExport, EmptyStoreIsAStatementDatedToday) {
  EXPECT_EQ(export_text(), header_through_list("USD", "20250309", "20250309") + closing("0.00", "20250309"));
  EXPECT_EQ(count_, 0u);
}

// Between them the three rows cover escaping, a payee replaced by the category name (empty for b,
// absent for c), a memo left out when empty, and a foreign currency. The statement's start and end
// are the first and last transaction dates.
TEST_F(OfxExport, WritesOneStatementTransactionPerTransaction) {
  db_->set_setting("base_currency", "EUR");
  Id groceries = category_id("Groceries");
  Id salary = category_id("Salary", TransactionType::Income);
  Id a = db_->insert_transaction(make_tx(12.5, TransactionType::Expense, groceries, make_date(2024, 1, 5),
                                         "1 < 2 & \"3\" > 0", "Tom & Jerry's <Deli>", "EUR"));
  // USD differs from the base EUR, so this row gets a CURRENCY block with its rate. The third
  // row's "eur" matches the base in spite of its case and gets none.
  Id b = db_->insert_transaction(make_tx(1000.005, TransactionType::Income, salary, make_date(2024, 2, 1), "",
                                         "", "USD", 1.2));
  // TRNAMT must show this amount with its third decimal, while 3 is padded to -3.00: two decimals
  // are the minimum, not a rounding. The balance does have two decimals and ignores the 1.2 rate:
  // 1000.005 - 12.5 - 3 = 984.505, written as 984.50.
  set_stored_amount(b, 1000.005);
  // The line break in the memo must come out as a space, because a newline ends an unclosed value
  // and the rest would be lost on reading.
  Id c = db_->insert_transaction(make_tx(3, TransactionType::Expense, groceries, make_date(2024, 2, 2),
                                         "line one\nline two", std::nullopt, "eur"));
  EXPECT_EQ(export_text(),
            header_through_list("EUR", "20240105", "20240202") +
                "<STMTTRN>\n<TRNTYPE>DEBIT\n<DTPOSTED>20240105\n<TRNAMT>-12.50\n<FITID>" + std::to_string(a) +
                "\n<NAME>Tom &amp; Jerry's &lt;Deli&gt;\n<MEMO>1 &lt; 2 &amp; \"3\" &gt; 0\n</STMTTRN>\n"
                "<STMTTRN>\n<TRNTYPE>CREDIT\n<DTPOSTED>20240201\n<TRNAMT>1000.005\n<FITID>" +
                std::to_string(b) +
                "\n<NAME>Salary\n<CURRENCY>\n<CURRATE>1.2\n<CURSYM>USD\n</CURRENCY>\n</STMTTRN>\n"
                "<STMTTRN>\n<TRNTYPE>DEBIT\n<DTPOSTED>20240202\n<TRNAMT>-3.00\n<FITID>" +
                std::to_string(c) + "\n<NAME>Groceries\n<MEMO>line one line two\n</STMTTRN>\n" +
                closing("984.50", "20240202"));
  EXPECT_EQ(count_, 3u);
  // bounds are inclusive
  export_text(make_date(2024, 2, 1), make_date(2024, 2, 1));
  // The neighbours on 5 January and 2 February fall outside, which leaves the row dated on both
  // bounds.
  EXPECT_EQ(count_, 1u);
}

TEST_F(OfxExport, AFailingStreamIsAnIoError) {
  // The store is empty, so the failure has to be noticed on the statement frame itself, without
  // any transaction being written.
  test::FailingBuf buf;
  std::ostream broken(&buf);
  try {
    export_ofx(*db_, broken);
    FAIL() << "no error";
  } catch (const IoError& e) {
    EXPECT_EQ(e.kind(), IoError::Kind::Io);
  }
}

TEST(OfxText, EscapeAndUnescape) {
  // Quotes stay as they are, and an ampersand that already starts an entity is escaped again. That
  // is what lets a literal "&lt;" survive the round trip below.
  EXPECT_EQ(ofx_escape("a&b <c> \"d\" 'e' &amp;"), "a&amp;b &lt;c&gt; \"d\" 'e' &amp;amp;");
  struct Case { const char* in; const char* out; };
  // Unescaping is a single pass: "&amp;lt;" becomes "&lt;" and is not decoded further to "<".
  // Unknown entities and bare ampersands pass through unchanged.
  for (auto c : {Case{"a&amp;b", "a&b"}, Case{"&lt;x&gt;", "<x>"}, Case{"&quot;q&quot; &apos;s&apos;", "\"q\" 's'"},
                 Case{"&amp;lt;", "&lt;"}, Case{"&amp;amp;", "&amp;"}, Case{"&&amp;;", "&&;"}, Case{"&unknown; &", "&unknown; &"}})
    EXPECT_EQ(ofx_unescape(c.in), c.out) << c.in;
  for (std::string s : {"plain", "Tom & Jerry's <Deli>", "&lt;literal&gt;", "a>b<c&d"})
    EXPECT_EQ(ofx_unescape(ofx_escape(s)), s) << s;
}

TEST(OfxText, TagValues) {
  // Holds one leaf of each form: closed with padding and mixed case, unclosed and ended by CRLF,
  // empty up to the line's end, and closed at once. Names match in either case, and values come
  // back trimmed.
  const std::string block = "<STMTTRN><trnamt> -5.50 </TRNAMT>\n<Name>Shop\r\n<MEMO>\n<DTPOSTED></DTPOSTED><x>";
  EXPECT_EQ(extract_tag_value(block, "TRNAMT"), "-5.50");
  EXPECT_EQ(extract_tag_value(block, "name"), "Shop");
  EXPECT_EQ(extract_tag_value(block, "MEMO"), std::nullopt);      // empty value
  EXPECT_EQ(extract_tag_value(block, "DTPOSTED"), std::nullopt);  // closed right away
  EXPECT_EQ(extract_tag_value(block, "FITID"), std::nullopt);
  // With no further tag or newline, the value runs to the end of the text.
  EXPECT_EQ(extract_tag_value("<A>tail", "A"), "tail");
}

TEST(OfxText, CdataAndClosingTags) {
  // value is what extract_tag_value() returns, with entities untouched; text is what
  // extract_tag_text() returns, with entities decoded outside CDATA. Both are nullopt when nothing
  // is left after trimming.
  struct Case { const char* block; std::optional<std::string> value, text; };
  // The order of precedence matters here: a CDATA section hides tags and newlines, including a
  // </NAME> inside it, then a closing tag on the same line allows stray "<" in the value, and the
  // SGML rule comes last.
  const Case cases[] = {
      {"<NAME><![CDATA[  Tom & Jerry <Deli>  ]]></NAME>", "Tom & Jerry <Deli>", "Tom & Jerry <Deli>"},
      {"<NAME>  <![CDATA[Shop]]>  \n<MEMO>x", "Shop", "Shop"},
      // CDATA stays as it is, the text around it is unescaped
      {"<NAME><![CDATA[a&amp;]]>&amp;b</NAME>", "a&amp;&amp;b", "a&amp;&b"},
      {"<NAME><![CDATA[two\nlines]]></NAME>", "two\nlines", "two\nlines"},
      {"<NAME><![CDATA[open to the end", "open to the end", "open to the end"},
      {"<NAME><![CDATA[]]></NAME>", std::nullopt, std::nullopt},
      {"<NAME><![CDATA[ </NAME> ]]>x</NAME>", "</NAME> x", "</NAME> x"},
      // a closed value runs to its closing tag
      {"<NAME>AT&amp;T <Wireless></NAME>", "AT&amp;T <Wireless>", "AT&T <Wireless>"},
      {"<name>a<b</NAME><MEMO>m</MEMO>", "a<b", "a<b"},
      // unclosed (SGML): the next tag or the line's end
      {"<NAME>Shop<MEMO>m</MEMO>", "Shop", "Shop"},
      {"<NAME>Shop\n</NAME>", "Shop", "Shop"},
      {"<NAME>a < b\r\n<MEMO>", "a < b", "a < b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(extract_tag_value(c.block, "NAME"), c.value) << c.block;
    EXPECT_EQ(extract_tag_text(c.block, "NAME"), c.text) << c.block;
  }
}

class OfxImport : public test::TempDb {
 protected:
  // With merge false the file's rows take the place of those in the ledger; with merge true they
  // are added, and rows already present are passed over. Tests that import the same data twice
  // depend on the difference.
  ImportResult run(const std::string& text, bool merge = true) { return import_ofx_content(*db_, text, merge); }
  ScopedClock clock_{kNow};
};

// The fields usually carry no closing tags, so each value ends at the next tag and the last one at
// </STMTTRN>.
std::string stmt(const std::string& fields) { return "<STMTTRN>" + fields + "</STMTTRN>\n"; }

// Stored amounts carry no sign; the direction moves into the type. A zero has no direction, so
// DEBIT makes it an expense, while CREDIT or no TRNTYPE makes it income. "-0.00" counts as zero,
// not as negative.
TEST_F(OfxImport, SignDecidesTheTypeAndTrntypeOnlyForZero) {
  run("<OFX>" +
      stmt("<TRNTYPE>DEP<DTPOSTED>20240101<TRNAMT>10.00") +     // deposit: income
      stmt("<TRNTYPE>INT<DTPOSTED>20240102<TRNAMT>0.25") +      // interest: income
      stmt("<TRNTYPE>CREDIT<DTPOSTED>20240103<TRNAMT>-4") +     // a negative credit still takes money out
      stmt("<TRNTYPE>DEBIT<DTPOSTED>20240104<TRNAMT>-3") +
      stmt("<TRNTYPE>DEBIT<DTPOSTED>20240105<TRNAMT>0") +
      stmt("<TRNTYPE>credit<DTPOSTED>20240106<TRNAMT>0") +
      stmt("<DTPOSTED>20240107<TRNAMT>0") +
      stmt("<DTPOSTED>20240108<TRNAMT>-0.00") +
      stmt("<DTPOSTED>20240109<TRNAMT>-2,50") +
      "</OFX>");
  auto rows = ledger_rows(*db_);
  ASSERT_EQ(rows.size(), 9u);
  // Compared by position: ledger_rows() returns rows by date, and the blocks above are dated one
  // day apart in the same order. The last entry shows "-2,50" read with a decimal comma.
  const std::pair<double, TransactionType> want[] = {
      {10, TransactionType::Income}, {0.25, TransactionType::Income}, {4, TransactionType::Expense},
      {3, TransactionType::Expense}, {0, TransactionType::Expense},   {0, TransactionType::Income},
      {0, TransactionType::Income},  {0, TransactionType::Income},    {2.5, TransactionType::Expense}};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].amount, want[i].first) << i;
    EXPECT_EQ(rows[i].type, want[i].second) << i;
    // The file names no category, so the type alone picks one.
    EXPECT_EQ(rows[i].category, want[i].second == TransactionType::Income ? "Salary" : "Food and Dining") << i;
  }
}

TEST_F(OfxImport, DatesNamesAndSkippedBlocks) {
  // Each of the eleven blocks ends in exactly one counter: 2 inserted, 5 without a usable date, 4
  // without a usable amount. A bad block is skipped and the import goes on.
  auto result = run(
      stmt("<DTPOSTED>20240105123000.000[-5:EST]<TRNAMT>-1<NAME>A &lt; B &amp;lt; C<MEMO>m &amp; n") +
      stmt("<DTPOSTED>2024010<TRNAMT>-2") +    // too short
      stmt("<DTPOSTED>20240230<TRNAMT>-3") +   // no such day
      stmt("<DTPOSTED>abcdefgh<TRNAMT>-4") +
      stmt("<TRNAMT>-5") +                     // no date at all
      stmt("<DTPOSTED></DTPOSTED><TRNAMT>-6") +
      stmt("<DTPOSTED>20240105<NAME>no amount") +
      stmt("<DTPOSTED>20240105<TRNAMT>ten") +
      stmt("<DTPOSTED>20240105<TRNAMT>NaN") +
      stmt("<DTPOSTED>20240106<TRNAMT>-1.234,50") +
      stmt("<DTPOSTED>20240107<TRNAMT>USD 5.00"));
  EXPECT_EQ(result, (ImportResult{.inserted = 2, .skipped_unreadable_date = 5, .skipped_unreadable_amount = 4}));
  // nothing is booked under today's date
  EXPECT_EQ(ledger_rows(*db_),
            (std::vector<Row>{
                {1, TransactionType::Expense, "Food and Dining", "USD", 1, "m & n", "2024-01-05", "A < B &lt; C"},
                {1234.5, TransactionType::Expense, "Food and Dining", "USD", 1, {}, "2024-01-06", {}},
            }));
}

TEST_F(OfxImport, CdataTextIsStoredTrimmed) {
  // Trimming applies inside CDATA too, taking off line breaks and padding. The "&amp;" in the memo
  // is stored as written, since entities are not decoded there.
  run(stmt("<DTPOSTED>20240105</DTPOSTED><TRNAMT>-9.99</TRNAMT><NAME><![CDATA[ Tom & Jerry's <Deli> ]]></NAME>\n"
           "<MEMO><![CDATA[\n  card 1234 &amp; more\n]]></MEMO>"));
  EXPECT_EQ(ledger_rows(*db_), (std::vector<Row>{{9.99, TransactionType::Expense, "Food and Dining", "USD", 1,
                                                  "card 1234 &amp; more", "2024-01-05", "Tom & Jerry's <Deli>"}}));
}

TEST_F(OfxImport, XmlFormAndLowerCaseTagsReadLikeSgml) {
  const std::string sgml = "<OFX><BANKTRANLIST>\n<STMTTRN>\n<TRNTYPE>DEBIT\n<DTPOSTED>20240105\n<TRNAMT>-9.99\n"
                           "<NAME>Shop\n<MEMO>Memo\n</STMTTRN>\n</BANKTRANLIST></OFX>\n";
  const std::string xml = "<?xml version=\"1.0\"?>\n<ofx><banktranlist>\n<stmttrn>\n<trntype>DEBIT</trntype>\n"
                          "<dtposted>20240105</dtposted>\n<trnamt>-9.99</trnamt>\n<name>Shop</name>\n"
                          "<memo>Memo</memo>\n</stmttrn>\n</banktranlist></ofx>\n";
  run(sgml, false);
  auto from_sgml = ledger_rows(*db_);
  // Replacing is essential: in merge mode this row would be passed over as a duplicate, and the
  // comparison would succeed on the SGML row without testing the XML form.
  run(xml, false);
  EXPECT_EQ(ledger_rows(*db_), from_sgml);
  EXPECT_EQ(from_sgml, (std::vector<Row>{{9.99, TransactionType::Expense, "Food and Dining", "USD", 1, "Memo",
                                          "2024-01-05", "Shop"}}));
}

TEST_F(OfxImport, HeadersAndMixedTagFormsAroundTheStatement) {
  // an XML prolog over an SGML header, a credit-card statement, closed and unclosed leaves in one
  // block, CRLF and tabs, free text after the list
  const std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<?OFX OFXHEADER=\"200\" VERSION=\"203\"?>\r\n"
      "OFXHEADER:100\r\nDATA:OFXSGML\r\nCHARSET:1252\r\n\r\n"
      "<OFX><CREDITCARDMSGSRSV1><CCSTMTTRNRS><CCSTMTRS><BANKTRANLIST>\r\n"
      "\t<STMTTRN>\r\n\t\t<TRNTYPE>DEBIT\r\n\t\t<DTPOSTED>20170508000000.000</DTPOSTED>\r\n"
      "\t\t<TRNAMT>-5.50\r\n\t\t<FITID>1</FITID>\r\n\t\t<MEMO>SOME MEMO</MEMO>\r\n\t</STMTTRN>\r\n"
      "\t<STMTTRN><TRNTYPE>DEP<DTPOSTED>20151103<TRNAMT>239.55<MEMO>DOC CRÉDITO EM CONTA</STMTTRN>\r\n"
      "</BANKTRANLIST><MKTGINFO>Visit us <today> & save</MKTGINFO></CCSTMTRS></CCSTMTTRNRS></OFX>\r\n";
  EXPECT_EQ(run(text), (ImportResult{.inserted = 2}));
  // The 2015 row comes first although it stands second in the file, because the ledger is listed
  // by date.
  EXPECT_EQ(ledger_rows(*db_),
            (std::vector<Row>{
                {239.55, TransactionType::Income, "Salary", "USD", 1, "DOC CRÉDITO EM CONTA", "2015-11-03", {}},
                {5.5, TransactionType::Expense, "Food and Dining", "USD", 1, "SOME MEMO", "2017-05-08", {}},
            }));
}

TEST_F(OfxImport, BlocksWithoutClosingTags) {
  // none closed: each block ends where the next begins
  run("<STMTTRN><DTPOSTED>20240101<TRNAMT>-1\n<STMTTRN><DTPOSTED>20240102<TRNAMT>-2\n<STMTTRN><DTPOSTED>20240103<TRNAMT>-3");
  EXPECT_EQ(ledger_rows(*db_).size(), 3u);
  // Two blocks of the next text repeat rows from the first, and merge mode would pass them over if
  // they were still there.
  db_->execute_raw("DELETE FROM transactions");
  // an unclosed block runs up to a closing tag further on and swallows the block inside it
  run("<STMTTRN><DTPOSTED>20240101<TRNAMT>-1\n<STMTTRN><DTPOSTED>20240102<TRNAMT>-2</STMTTRN>"
      "<STMTTRN><DTPOSTED>20240103<TRNAMT>-3</STMTTRN>");
  auto rows = ledger_rows(*db_);
  ASSERT_EQ(rows.size(), 2u);
  // The first block reaches to the first </STMTTRN> and so contains two TRNAMT tags. The first one
  // found wins, so -1 is booked and the -2 is lost.
  EXPECT_EQ(rows[0].amount, 1);
  EXPECT_EQ(rows[1].amount, 3);
}

TEST_F(OfxImport, RoundTripKeepsAmountsDatesAndTexts) {
  db_->set_setting("base_currency", "EUR");
  Id transport = category_id("Transport");
  db_->insert_transaction(make_tx(12.5, TransactionType::Expense, transport, make_date(2024, 1, 5), "a < b & c",
                                  "Tom & Jerry's <Deli> ü"));
  // No payee is given, so the export writes the category name "Freelance" as NAME, and the import
  // cannot tell it from a real payee.
  db_->insert_transaction(make_tx(80, TransactionType::Income, category_id("Freelance", TransactionType::Income),
                                  make_date(2024, 1, 6)));
  std::ostringstream out;
  export_ofx(*db_, out);
  EXPECT_EQ(run(out.str(), false).inserted, 2u);
  // categories do not travel: the first of each type; a missing payee comes back as the category name;
  // the rows' currency (not the store's) comes back through CURRENCY
  EXPECT_EQ(ledger_rows(*db_),
            (std::vector<Row>{
                {12.5, TransactionType::Expense, "Food and Dining", "USD", 1, "a < b & c", "2024-01-05",
                 "Tom & Jerry's <Deli> ü"},
                {80, TransactionType::Income, "Salary", "USD", 1, {}, "2024-01-06", "Freelance"},
            }));
  // The ledger now holds the rows read from this same text, so merging it again must recognise
  // both.
  EXPECT_EQ(run(out.str(), true).inserted, 0u);
}

TEST_F(OfxImport, StatementAndRowCurrenciesWithTheirRates) {
  db_->set_setting("base_currency", "EUR");
  // The keys are in lower case while the file has "AUD", so the lookup must not depend on case.
  db_->cache_rates("aud", {{"eur", 0.6}});  // AUD to EUR, stored by an earlier fetch
  db_->cache_rates("eur", {{"gbp", 0.8}});  // only the other way round: 1 GBP is 1.25 EUR
  // Rates are sought in order: CURRATE in the file, a stored rate to the base, the inverse of a
  // stored rate (1 / 0.8 = 1.25), and finally 1. Under CURRENCY the amount is already in the named
  // currency and stays as it is. Under ORIGCURRENCY it has been converted, so it is divided back:
  // 95 / 0.95 = 100 CHF.
  const std::string file =
      "<OFX><STMTRS><CURDEF>EUR<BANKTRANLIST>" +
      stmt("<DTPOSTED>20240101<TRNAMT>-10.00") +  // the statement's own currency, the base
      stmt("<DTPOSTED>20240102<TRNAMT>-20.00<CURRENCY><CURRATE>1.0850<CURSYM>USD</CURRENCY>") +  // file rate
      stmt("<DTPOSTED>20240103<TRNAMT>-30.00<CURRENCY><CURSYM>AUD</CURRENCY>") +  // stored rate
      stmt("<DTPOSTED>20240104<TRNAMT>-40.00<CURRENCY><CURSYM>GBP</CURRENCY>") +  // inverse stored
      stmt("<DTPOSTED>20240105<TRNAMT>-50.00<CURRENCY><CURSYM>JPY</CURRENCY>") +  // no rate known
      // converted by the bank into EUR from 100 CHF at 0.95
      stmt("<DTPOSTED>20240106<TRNAMT>-95.00<ORIGCURRENCY><CURRATE>0.95<CURSYM>CHF</ORIGCURRENCY>") +
      "</BANKTRANLIST></STMTRS>"
      // a second statement in AUD: its rows take AUD
      "<STMTRS><CURDEF>AUD<BANKTRANLIST>" +
      stmt("<DTPOSTED>20240107<TRNAMT>7.00") +
      stmt("<DTPOSTED>20240108<TRNAMT>8.00<CURRENCY><CURRATE>2<CURSYM>BRL</CURRENCY>") +
      "</BANKTRANLIST></STMTRS></OFX>";
  auto result = run(file, false);
  EXPECT_EQ(result.inserted, 8u);
  // Just the JPY row: it is still inserted, at rate 1, and counted here so that the gap can be
  // reported.
  EXPECT_EQ(result.without_rate, 1u);
  std::vector<std::pair<std::string, double>> got;
  // Amounts are compared as text with two decimals, so the division for the CHF row need not be
  // exact to the last bit. Rates stay numeric and are compared with a tolerance below.
  for (const auto& r : ledger_rows(*db_))
    got.emplace_back(r.currency + " " + fmt::format("{:.2f}", r.amount), r.rate);
  const std::vector<std::pair<std::string, double>> want = {
      {"EUR 10.00", 1.0},   {"USD 20.00", 1.085}, {"AUD 30.00", 0.6}, {"GBP 40.00", 1.25}, {"JPY 50.00", 1.0},
      {"CHF 100.00", 0.95}, {"AUD 7.00", 0.6},    {"BRL 8.00", 1.2},  // 2 AUD to the real, AUD at 0.6
  };
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].first, want[i].first) << i;
    EXPECT_DOUBLE_EQ(got[i].second, want[i].second) << i;
  }
}

TEST_F(OfxImport, TheDeclaredCharacterSetIsDecoded) {
  // In Windows-1252 the byte E9 is é and 80 is €, and neither is valid UTF-8 here. The space after
  // \x80 also ends the escape; without it the 5 would be taken as another hex digit.
  const std::string body = "\n<OFX>" + stmt("<DTPOSTED>20240101<TRNAMT>-1<NAME>Caf\xE9 \x80 5") + "</OFX>";
  // An empty error means the import must succeed by way of Windows-1252; otherwise it is the exact
  // message expected.
  struct Case {
    const char* what;
    std::string header;
    std::string error;
  };
  const Case cases[] = {
      {"CHARSET:1252", "OFXHEADER:100\nDATA:OFXSGML\nENCODING:USASCII\nCHARSET:1252\n", ""},
      {"8-bit bytes under ENCODING:USASCII", "OFXHEADER:100\nENCODING:USASCII\nCHARSET:NONE\n", ""},
      {"an XML prolog", "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<?OFX OFXHEADER=\"200\"?>\n", ""},
      {"a header that says UTF-8", "OFXHEADER:100\nENCODING:UTF-8\nCHARSET:NONE\n",
       "IO error: stream did not contain valid UTF-8"},
      {"no header", "", "IO error: stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    // Rows of the previous case must go, since at(0) and the row count below are meant for this
    // case alone.
    db_->execute_raw("DELETE FROM transactions");
    try {
      auto result = run(c.header + body, true);
      // Reached when nothing was thrown, so it fails a case that expected an error. The check in
      // the handler does the reverse for a case that expected success.
      EXPECT_EQ(c.error, "") << c.what;
      EXPECT_EQ(result.decoded_from, "Windows-1252") << c.what;
      EXPECT_EQ(ledger_rows(*db_).at(0).payee, "Café € 5") << c.what;
    } catch (const IoError& e) {
      EXPECT_EQ(std::string(e.what()), c.error) << c.what;
      EXPECT_EQ(count_rows("transactions"), 0) << c.what;
    }
  }
  // UTF-8 under a CHARSET:1252 header (older exports of this app, some banks) reads as UTF-8
  EXPECT_EQ(run("OFXHEADER:100\nENCODING:USASCII\nCHARSET:1252\n\n<OFX>" +
                stmt("<DTPOSTED>20240102<TRNAMT>-1<NAME>Café") + "</OFX>")
                .decoded_from,
            "");
  // The last case of the loop fails and leaves the table empty, so this is the row just imported.
  EXPECT_EQ(ledger_rows(*db_).back().payee, "Café");
}

TEST_F(OfxImport, TextThatIsNotUtf8ChangesNothing) {
  const std::string before = test::dump_database(*db_);
  try {
    // Uses the replacing mode, where a failed import could otherwise cost existing data. With no
    // header the text must be UTF-8, and a lone E9 byte is not.
    run(stmt("<TRNAMT>-1<NAME>Caf\xE9"), false);
    ADD_FAILURE() << "no error";
  } catch (const IoError& e) {
    EXPECT_EQ(std::string(e.what()), "IO error: stream did not contain valid UTF-8");
  }
  EXPECT_EQ(test::dump_database(*db_), before);
}

}  // namespace
}  // namespace pursly
