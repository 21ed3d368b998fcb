// The PDF statement reader: dates, statement lines, text PDFs drawn here with cairo, image-only
// PDFs read through a fake and the real OCR program, and the import of chosen rows.
#include <cairo-pdf.h>
#include <cairo.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "io/import_pdf.hpp"
#include "io_test_support.hpp"
#include "support/temp_db.hpp"
#include "util/clock.hpp"

// fontconfig links a pattern to its elements by offsets, which LeakSanitizer cannot follow, so
// the fonts cairo keeps loaded would read as leaks.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

namespace pursly {
namespace {
namespace fs = std::filesystem;
using test::TempDb;
using test::TempDir;

// ---------------------------------------------------------------------------------------------
// Dates and lines

TEST(ParseDateFlexible, ReadsEachPatternInOrder) {
  struct Case {
    const char* text;
    std::optional<Date> want;
  };
  // Order decides where two patterns fit: "03/04/2024" is valid both ways and comes out as March
  // 4, while "15/03/2024" has no month 15 and falls through to day first. The whole text must
  // match, so a trailing "x" or a five-digit year is refused, and the calendar still applies:
  // February 29 passes in 2024, February 30 does not.
  const Case cases[] = {
      {"2024-03-15", make_date(2024, 3, 15)},
      {"2024-1-5", make_date(2024, 1, 5)},
      {"03/15/2024", make_date(2024, 3, 15)},
      {"15/03/2024", make_date(2024, 3, 15)},
      {"03/04/2024", make_date(2024, 3, 4)},   // month first wins
      {"13/04/2024", make_date(2024, 4, 13)},  // no 13th month: day first
      {"03-15-2024", make_date(2024, 3, 15)},
      {"15 Mar 2024", make_date(2024, 3, 15)},
      {"15 march 2024", make_date(2024, 3, 15)},
      {"Mar 15 2024", make_date(2024, 3, 15)},
      {"SEPTEMBER 1 2024", make_date(2024, 9, 1)},
      {"15Mar2024", make_date(2024, 3, 15)},
      {"15/03/24", make_date(2024, 3, 15)},  // two-digit years are years of the 2000s
      {"1/2/5", make_date(2005, 1, 2)},
      {"02/29/2024", make_date(2024, 2, 29)},
      {"02/30/2024", std::nullopt},
      {"31/04/2024", std::nullopt},
      {"15 Mar", std::nullopt},
      {"Mar 15", std::nullopt},
      {"Sept 15 2024", std::nullopt},
      {"2024-03-15x", std::nullopt},
      {"12345-01-01", std::nullopt},
      {"2024/03/15", std::nullopt},
      {"", std::nullopt},
      {"Coffee", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_date_flexible(c.text), c.want) << c.text;
}

// amount is a magnitude and the sign lives in type: a printed -4.50 is expected as 4.5 with
// kExpense.
PdfParsedRow row(std::string description, double amount, std::optional<Date> date, TransactionType type) {
  return {std::move(description), amount, date, type};
}
constexpr auto kExpense = TransactionType::Expense;
constexpr auto kIncome = TransactionType::Income;

TEST(ParseStatementText, TakesTheRowsTheLineRulesAllow) {
  struct Case {
    const char* line;
    std::optional<PdfParsedRow> want;
  };
  const Date jan5 = make_date(2024, 1, 5);
  // An unsigned amount above zero is income, even on the grocery line. Zero is the edge: "0.00"
  // gives an expense, but an explicit plus, as in "+0", gives income. A currency word after the
  // number or a currency sign before it does not hide the amount.
  const Case cases[] = {
      {"2024-01-05 Coffee Shop -4.50", row("Coffee Shop", 4.5, jan5, kExpense)},
      {"05 Jan 2024 Grocery Store 23.10", row("Grocery Store", 23.1, jan5, kIncome)},
      {"Opening balance 1,234.56", row("Opening balance", 1234.56, std::nullopt, kIncome)},
      {"2024-01-05 Salary 2,000.00 5,100.00", row("Salary 2,000.00", 5100.0, jan5, kIncome)},
      {"2024-01-05 Fee 2.50 EUR", row("Fee", 2.5, jan5, kIncome)},
      {"01/05/2024 Refund +$25.00", row("Refund", 25.0, jan5, kIncome)},
      {"01/05/2024 Card $-25.00", row("Card", 25.0, jan5, kExpense)},
      {"Adjustment 0.00", row("Adjustment", 0.0, std::nullopt, kExpense)},
      {"Adjustment +0", row("Adjustment", 0.0, std::nullopt, kIncome)},
      {"Interest 1.5e2", row("Interest", 150.0, std::nullopt, kIncome)},
      {"  2024-01-05   Coffee \t Shop   -4.50  \r", row("Coffee Shop", 4.5, jan5, kExpense)},
      // Unicode white space between the words.
      {"2024-01-05\u00a0Café\u2003Müller\u3000-3.20", row("Café Müller", 3.2, jan5, kExpense)},
      {"2024-01-05 100.00", std::nullopt},  // nothing between date and amount
      {"Jan 15 2024", std::nullopt},        // the last number belongs to the date
      {"Total", std::nullopt},
      {"Account summary", std::nullopt},
      {"Overdraft inf", std::nullopt},  // not a finite amount
      {"Carried NaN", std::nullopt},
      {"Huge 1e999", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto rows = parse_statement_text(c.line);
    if (!c.want) {
      EXPECT_TRUE(rows.empty()) << c.line;
      continue;
    }
    // ASSERT ends the test here, since the lines below index rows[0], which must exist.
    ASSERT_EQ(rows.size(), 1u) << c.line;
    EXPECT_EQ(rows[0].description, c.want->description) << c.line;
    EXPECT_DOUBLE_EQ(rows[0].amount, c.want->amount) << c.line;
    EXPECT_EQ(rows[0].date, c.want->date) << c.line;
    EXPECT_EQ(rows[0].transaction_type, c.want->transaction_type) << c.line;
  }
}

// A form feed ends a line as a line feed does: without that, A and B would share one line with
// -2.00 as its amount. The carriage return before a line feed is dropped, and the heading and the
// blank line give no row.
TEST(ParseStatementText, LinesEndAtLineFeedsAndPageEnds) {
  const auto rows =
      parse_statement_text("Statement\n2024-01-05 A -1.00\f2024-01-06 B -2.00\r\n\n2024-01-07 C 3.00");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].description, "A");
  EXPECT_EQ(rows[1].description, "B");
  EXPECT_EQ(rows[2], row("C", 3.0, make_date(2024, 1, 7), kIncome));
}

// ---------------------------------------------------------------------------------------------
// Statement PDFs drawn here

cairo_status_t append(void* closure, const unsigned char* data, unsigned int length) {
  // Cairo calls this for each chunk it writes, with closure being the &out given when the surface
  // was made, so chunks must be added at the end and out must stay alive until the surface is
  // finished.
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

struct Text {
  double x;
  double y;
  std::string text;
};

constexpr double kPageW = 420;
constexpr double kPageH = 300;

// A PDF with real text: each page's words at their positions.
std::string text_pdf(const std::vector<std::vector<Text>>& pages) {
  std::string out;
  cairo_surface_t* s = cairo_pdf_surface_create_for_stream(append, &out, kPageW, kPageH);
  cairo_t* cr = cairo_create(s);
  cairo_select_font_face(cr, "Liberation Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 10);
  for (const auto& page : pages) {
    for (const auto& t : page) {
      cairo_move_to(cr, t.x, t.y);
      cairo_show_text(cr, t.text.c_str());
    }
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  // Finishing writes the rest of the document through append, including the table that ends a PDF,
  // so it must come before out is returned.
  cairo_surface_finish(s);
  cairo_surface_destroy(s);
  return out;
}

// A PDF whose pages are pictures only (a scanned statement): each page's lines drawn into an
// image that fills the page. An empty page list entry gives a blank picture.
std::string image_pdf(const std::vector<std::vector<std::string>>& pages) {
  std::string out;
  cairo_surface_t* s = cairo_pdf_surface_create_for_stream(append, &out, kPageW, kPageH);
  cairo_t* cr = cairo_create(s);
  const int w = 1260, h = 900;  // three pixels per point
  for (const auto& lines : pages) {
    cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_t* ic = cairo_create(img);
    // A new image starts with all bytes zero, which is black; without the white ground the black
    // text would not show.
    cairo_set_source_rgb(ic, 1, 1, 1);
    cairo_paint(ic);
    cairo_set_source_rgb(ic, 0, 0, 0);
    cairo_select_font_face(ic, "DejaVu Sans Mono", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(ic, 48);
    double y = 120;
    for (const auto& line : lines) {
      cairo_move_to(ic, 90, y);
      cairo_show_text(ic, line.c_str());
      y += 90;
    }
    cairo_destroy(ic);
    // Save and restore keep the scale to one page. The factor is 420 / 1260 = 1/3; left in place
    // it would multiply, and the second page's picture would be drawn at 1/9.
    cairo_save(cr);
    cairo_scale(cr, kPageW / w, kPageH / h);
    // The source is fixed in the coordinates in force now, so the scale has to be set first.
    // Destroying img below gives up only this function's own reference.
    cairo_set_source_surface(cr, img, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(img);
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  cairo_surface_finish(s);
  cairo_surface_destroy(s);
  return out;
}

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv {
 public:
  // The name is kept as a pointer, so it must outlive the object; the tests pass string literals.
  // The environment belongs to the whole process, so objects that overlap on one name must end in
  // reverse order.
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    // The old value is copied before setenv, which may make the pointer from getenv invalid. A
    // variable that was not set leaves the optional empty, which keeps it apart from one set to
    // empty text.
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Folds the outcome into one string, so a reading that succeeds against expectation shows as "1
// rows" in the failed comparison. Other exception types pass through and fail the test.
std::string error_of(std::string_view pdf) {
  try {
    auto rows = extract_transactions_from_pdf(pdf);
    return fmt::format("{} rows", rows.size());
  } catch (const PdfStatementError& e) {
    return e.what();
  }
}

TEST(StatementPdf, TextStatementGivesItsRowsAcrossPagesInOrder) {
  // Columns at separate positions, as bank statements lay them out.
  const std::string pdf = text_pdf({
      {{20, 30, "ACME Bank - Statement of account"},
       {20, 60, "2024-01-05"},
       {110, 60, "Coffee Shop"},
       {330, 60, "-4.50"},
       {20, 80, "05 Jan 2024"},
       {110, 80, "Salary"},
       {260, 80, "2,000.00"},
       {330, 80, "5,100.00"},
       {20, 100, "01/06/2024"},
       {110, 100, "Café Müller"},
       {330, 100, "-12.00"}},
      {{20, 30, "Page 2"}, {20, 60, "Closing balance"}, {330, 60, "5,083.50"}},
  });
  const auto rows = extract_transactions_from_pdf(pdf);
  // "Page 2" counts as a row, for a line needs only words and a final number; the bank's heading
  // has no number and gives none. Pieces at the same height are joined, so "2,000.00" ends up in
  // the salary's description.
  const std::vector<PdfParsedRow> want = {
      row("Coffee Shop", 4.5, make_date(2024, 1, 5), kExpense),
      row("Salary 2,000.00", 5100.0, make_date(2024, 1, 5), kIncome),
      row("Café Müller", 12.0, make_date(2024, 1, 6), kExpense),
      row("Page", 2.0, std::nullopt, kIncome),
      row("Closing balance", 5083.5, std::nullopt, kIncome),
  };
  EXPECT_EQ(rows, want);
}

TEST(StatementPdf, LastLineOfAPageStaysApartFromTheNextPage) {
  const std::string pdf =
      text_pdf({{{20, 280, "2024-01-05 Bus -2.00"}}, {{20, 20, "2024-01-06 Tram -3.00"}}});
  const auto rows = extract_transactions_from_pdf(pdf);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].description, "Bus");
  EXPECT_EQ(rows[1].description, "Tram");
}

// PATH names a directory that holds nothing, so no program can be found by name. bin_ is declared
// first because path_ reads it while being built, and members are destroyed in reverse, which puts
// PATH back before the directory object goes.
class WithoutOcr : public ::testing::Test {
 protected:
  TempDir bin_;
  ScopedEnv path_{"PATH", bin_.path().string()};
};

// Input that is no PDF, empty input and a cut-off file end in the same error as a scan: an
// unreadable document counts as one without text.
TEST_F(WithoutOcr, NoTextAndNoProgramIsTheUnavailableError) {
  const std::string no_text = "No text found in PDF and OCR is not available";
  EXPECT_EQ(error_of(image_pdf({{"TOTAL 12.50"}})), no_text);
  EXPECT_EQ(error_of("this is not a PDF"), no_text);
  EXPECT_EQ(error_of(""), no_text);
  std::string cut = text_pdf({{{20, 60, "2024-01-05 Coffee -4.50"}}});
  // A third of the bytes leaves out the end of the file, where a PDF keeps its cross-reference
  // table and trailer.
  cut.resize(cut.size() / 3);
  EXPECT_EQ(error_of(cut), no_text);
  // Text without any row also goes the OCR way.
  EXPECT_EQ(error_of(text_pdf({{{20, 60, "Nothing to see here"}}})), no_text);
}

// A fake `tesseract` first on PATH: it keeps a copy of every image it is given and prints the
// text of the next numbered reply (reply-1.txt, reply-2.txt...).
class FakeOcr : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(seen_);
    const fs::path script = bin_.path() / "tesseract";
    // The call number n is one more than the image copies already present. The copy is made before
    // the exits, so a failed call counts too, while --version leaves before anything is counted.
    // Exit 2 means the output was not asked for on stdout, exit 1 that no reply was prepared. This
    // is a format string, {0} being the directory of copies and {1} that of replies, so a literal
    // brace would have to be doubled.
    test::write_file_bytes(script, fmt::format(R"(#!/bin/sh
if [ "$1" = --version ]; then echo 'tesseract 5.3.0'; exit 0; fi
n=$(ls '{0}' | grep -c '^image-')
n=$((n + 1))
printf '%s\n' "$1" > '{0}/arg-'$n
cp "$1" '{0}/image-'$n
[ "$2" = stdout ] || exit 2
[ -f '{1}/reply-'$n'.txt' ] || exit 1
cat '{1}/reply-'$n'.txt'
)",
                                               seen_.string(), replies_.path().string()));
    // Without the execute bit the search along PATH would pass over the script and could reach an
    // installed tesseract.
    chmod(script.c_str(), 0755);
  }
  void reply(int n, const std::string& text) {
    test::write_file_bytes(replies_.path() / fmt::format("reply-{}.txt", n), text);
  }
  int calls() const {
    int n = 0;
    for (const auto& e : fs::directory_iterator(seen_))
      if (e.path().filename().string().rfind("image-", 0) == 0) ++n;
    return n;
  }
  // Width and height from a PNG's header.
  static std::pair<unsigned, unsigned> png_size(const std::string& bytes) {
    // PNG stores numbers with the high byte first. The cast to unsigned char comes before the
    // shift because a signed char of 0x80 or more would spread its sign over the upper bits. Bytes
    // 00 00 06 D6 give 6 * 256 + 214 = 1750.
    auto be32 = [&](std::size_t at) {
      return (unsigned(static_cast<unsigned char>(bytes[at])) << 24) |
             (unsigned(static_cast<unsigned char>(bytes[at + 1])) << 16) |
             (unsigned(static_cast<unsigned char>(bytes[at + 2])) << 8) |
             unsigned(static_cast<unsigned char>(bytes[at + 3]));
    };
    // The signature takes 8 bytes and the first chunk's length and type another 8, so width is at
    // 16 and height at 20; bytes must hold at least 24, which the caller asserts.
    return {be32(16), be32(20)};
  }

  TempDir bin_, replies_, tmp_, seen_dir_;
  fs::path seen_ = seen_dir_.path() / "seen";
  // The fake's directory leads, so it wins over an installed program; the system directories stay
  // because the script needs ls, grep, cp and cat.
  ScopedEnv path_{"PATH", bin_.path().string() + ":/usr/bin:/bin"};
  ScopedEnv tmpdir_{"TMPDIR", tmp_.path().string()};
};

TEST_F(FakeOcr, ImageOnlyPagesAreRenderedToPngAndReadTogether) {
  reply(1, "Card payment 12.50\nTOTAL 40.00\n");
  reply(2, "Bus 2,75\nTOTAL 40.00\nRent 1200.00\n");
  const auto rows = extract_transactions_from_pdf(image_pdf({{"x"}, {"y"}}));
  // One run per page, each on a PNG image rendered at OCR resolution, never the PDF itself.
  ASSERT_EQ(calls(), 2);
  for (int n = 1; n <= 2; ++n) {
    const std::string image = test::read_file_bytes(seen_ / fmt::format("image-{}", n));
    ASSERT_GE(image.size(), 24u);
    EXPECT_EQ(image.substr(0, 8), "\x89PNG\r\n\x1a\n");
    const auto [w, h] = png_size(image);
    // 420 points are 420 / 72 inches, at 300 dots per inch 1750 pixels, and 300 points give 1250;
    // two pixels either way allow for rounding.
    EXPECT_NEAR(w, kPageW / 72 * 300, 2);
    EXPECT_NEAR(h, kPageH / 72 * 300, 2);
    // The image handed over was a temporary file, gone afterwards.
    std::string arg = test::read_file_bytes(seen_ / fmt::format("arg-{}", n));
    arg.pop_back();
    EXPECT_EQ(fs::path(arg).extension(), ".png");
    EXPECT_FALSE(fs::exists(arg));
  }
  EXPECT_TRUE(fs::is_empty(tmp_.path()));
  // Amounts of both pages in the OCR reader's order (total lines first, then largest), the
  // repeated total once; all without a date and as income.
  const std::vector<PdfParsedRow> want = {
      row("TOTAL 40.00", 40.0, std::nullopt, kIncome),
      row("Rent 1200.00", 1200.0, std::nullopt, kIncome),
      row("Card payment 12.50", 12.5, std::nullopt, kIncome),
      row("Bus 2,75", 2.75, std::nullopt, kIncome),
  };
  // Vectors compare in order, so the sorting is tested too. Unlike the text reader, the OCR reader
  // keeps the amount in the description.
  EXPECT_EQ(rows, want);
}

TEST_F(FakeOcr, OnlyPagesWithoutTextAreRead) {
  reply(1, "Scanned 9.99\n");
  const std::string pdf = [] {
    // Page one has text but no row; page two is a picture.
    std::string out;
    cairo_surface_t* s = cairo_pdf_surface_create_for_stream(append, &out, kPageW, kPageH);
    cairo_t* cr = cairo_create(s);
    cairo_select_font_face(cr, "Liberation Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 10);
    cairo_move_to(cr, 20, 40);
    cairo_show_text(cr, "Statement cover page");
    cairo_show_page(cr);
    cairo_rectangle(cr, 20, 20, 100, 50);
    cairo_fill(cr);
    cairo_show_page(cr);
    cairo_destroy(cr);
    cairo_surface_finish(s);
    cairo_surface_destroy(s);
    return out;
  }();
  const auto rows = extract_transactions_from_pdf(pdf);
  // The scan is page two but the first page read, so it gets reply 1; the cover page's text spared
  // it a run.
  EXPECT_EQ(calls(), 1);
  EXPECT_EQ(rows, std::vector<PdfParsedRow>{row("Scanned 9.99", 9.99, std::nullopt, kIncome)});
}

// With no page lacking text and no row found, each page is rendered and read, unlike the mixed
// document above where the text page is left alone.
TEST_F(FakeOcr, TextWithoutRowsOnEveryPageIsReadWhole) {
  reply(1, "Nothing\n");
  reply(2, "Fee 3.00\n");
  const auto rows =
      extract_transactions_from_pdf(text_pdf({{{20, 40, "Summary only"}}, {{20, 40, "Thank you"}}}));
  EXPECT_EQ(calls(), 2);
  EXPECT_EQ(rows, std::vector<PdfParsedRow>{row("Fee 3.00", 3.0, std::nullopt, kIncome)});
}

TEST_F(FakeOcr, NothingRecognisedIsTheNoResultsError) {
  const std::string none = "OCR extraction returned no results";
  // The program fails (no reply), then answers without any amount.
  EXPECT_EQ(error_of(image_pdf({{"x"}})), none);
  // The failed first run used up number 1, so this answer is number 2. "12.5" with one digit after
  // the point is not taken as an amount.
  reply(2, "no amounts here\n12.5\n");
  EXPECT_EQ(error_of(image_pdf({{"x"}})), none);
  // A document that cannot be read has no page to render.
  EXPECT_EQ(error_of("%PDF-1.4 broken"), none);
  EXPECT_EQ(calls(), 2);
}

TEST(StatementPdfRealOcr, ScannedStatementIsReadByTesseract) {
  if (!fs::exists("/usr/bin/tesseract")) GTEST_SKIP() << "tesseract is not installed";
  TempDir tmp;
  ScopedEnv threads("OMP_THREAD_LIMIT", "1");
  ScopedEnv tmpdir("TMPDIR", tmp.path().string());
  ScopedEnv path("PATH", "/usr/bin:/bin");
  const auto rows =
      extract_transactions_from_pdf(image_pdf({{"Coffee 4.20", "Groceries 18.75", "TOTAL 22.95"}}));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_DOUBLE_EQ(rows[0].amount, 22.95);
  EXPECT_NE(rows[0].description.find("TOTAL"), std::string::npos) << rows[0].description;
  EXPECT_DOUBLE_EQ(rows[1].amount, 18.75);
  EXPECT_DOUBLE_EQ(rows[2].amount, 4.20);
  for (const auto& r : rows) {
    EXPECT_FALSE(r.date);
    EXPECT_EQ(r.transaction_type, kIncome);
  }
  EXPECT_TRUE(fs::is_empty(tmp.path()));
}

// ---------------------------------------------------------------------------------------------
// Importing chosen rows

class StatementImport : public TempDb {
 protected:
  // Fixes today's date at 2024-02-01, which the import gives to rows without one; otherwise the
  // expected ledger would change from day to day.
  ScopedClock clock_{make_date(2024, 2, 1)};
  std::vector<StatementImportRow> chosen() const {
    return {
        {row("Coffee Shop", 4.5, make_date(2024, 1, 5), kExpense), category_id("Food and Dining")},
        {row("Salary", 2000.0, make_date(2024, 1, 6), kIncome), category_id("Salary", kIncome)},
        {row("Opening balance", 12.0, std::nullopt, kIncome), category_id("Other", kIncome)},
    };
  }
};

TEST_F(StatementImport, MergeSkipsDuplicatesOnTheSecondRun) {
  db_->set_setting("base_currency", "EUR");
  EXPECT_EQ(import_statement_rows(*db_, chosen(), true), (StatementImportResult{3, 0}));
  const std::vector<test::Row> want = {
      {4.5, kExpense, "Food and Dining", "EUR", 1.0, "Coffee Shop", "2024-01-05", std::nullopt},
      {2000.0, kIncome, "Salary", "EUR", 1.0, "Salary", "2024-01-06", std::nullopt},
      {12.0, kIncome, "Other", "EUR", 1.0, "Opening balance", "2024-02-01", std::nullopt},
  };
  EXPECT_EQ(test::ledger_rows(*db_), want);
  EXPECT_EQ(import_statement_rows(*db_, chosen(), true), (StatementImportResult{0, 3}));
  EXPECT_EQ(count_rows("transactions"), 3);
  // Two equal lines of one statement are two rides: both go in, and each stored row absorbs one
  // line of a later run.
  const StatementImportRow bus{row("Bus", 2.0, make_date(2024, 1, 8), kExpense), category_id("Transport")};
  EXPECT_EQ(import_statement_rows(*db_, {bus, bus}, true), (StatementImportResult{2, 0}));
  EXPECT_EQ(import_statement_rows(*db_, {bus, bus}, true), (StatementImportResult{0, 2}));
  // Two stored rides take up two of the three lines and the third is new, which makes three rides
  // and, with the three chosen rows, six in all.
  EXPECT_EQ(import_statement_rows(*db_, {bus, bus, bus}, true), (StatementImportResult{1, 2}));
  EXPECT_EQ(count_rows("transactions"), 6);
}

// With merge false nothing is compared and nothing replaced: 1 older row + 3 + the same 3 again =
// 7.
TEST_F(StatementImport, WithoutMergeEveryRowIsAddedAndNothingDeleted) {
  add_transaction(99, kExpense, category_id("Groceries"), "2023-12-01");
  EXPECT_EQ(import_statement_rows(*db_, chosen(), true), (StatementImportResult{3, 0}));
  EXPECT_EQ(import_statement_rows(*db_, chosen(), false), (StatementImportResult{3, 0}));
  EXPECT_EQ(count_rows("transactions"), 7);
  // No base currency stored: USD.
  for (const auto& r : test::ledger_rows(*db_)) {
    if (r.amount == 99) continue;
    EXPECT_EQ(r.currency, "USD");
  }
}

TEST_F(StatementImport, AFailingRowLeavesTheStoreAsItWas) {
  auto rows = chosen();
  // The bad row comes last, behind three good ones, so the comparison below shows that those do
  // not stay either.
  rows.push_back({row("Ghost", 1.0, make_date(2024, 1, 9), kExpense), 987654});  // no such category
  const std::string before = test::dump_database(*db_);
  try {
    import_statement_rows(*db_, rows, true);
    ADD_FAILURE() << "no error";
  } catch (const IoError& e) {
    EXPECT_EQ(e.kind(), IoError::Kind::Database);
    EXPECT_EQ(std::string(e.what()), "Database error: FOREIGN KEY constraint failed");
  }
  EXPECT_EQ(test::dump_database(*db_), before);
}

}  // namespace
}  // namespace pursly
