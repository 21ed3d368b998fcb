// The monthly PDF report, read back with poppler: sections, totals, rows, page flow, and the
// failures that must leave no file behind.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <poppler-document.h>
#include <poppler-font.h>
#include <poppler-page.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "io/export_pdf.hpp"
#include "support/temp_db.hpp"
#include "util/clock.hpp"
#include "util/text.hpp"

// fontconfig links a pattern to its elements by offsets, which LeakSanitizer cannot follow, so
// the live font sets of the report (kept for the process) would read as leaks.
extern "C" const char* __lsan_default_suppressions() {
  // LeakSanitizer finds this function by its exact name, so the name and the C linkage have to
  // stay. The pattern drops leaks whose call stack passes through that library; without the
  // sanitizer nothing calls it.
  return "leak:libfontconfig.so\n";
}

namespace pursly {
namespace {
namespace fs = std::filesystem;
using test::TempDb;
using test::TempDir;

// Source of the font files that font_folder copies. Tests using it need the Liberation fonts
// installed at this place.
const fs::path kSystemFonts = "/usr/share/fonts/truetype/liberation";

// to_utf8 gives bytes with a length and no promise of a terminator, so the string is built from
// the range.
std::string utf8(const poppler::ustring& s) {
  auto bytes = s.to_utf8();
  return {bytes.begin(), bytes.end()};
}

// A report as a reader sees it. Lookups work on folded lines, so a table row is written in the
// tests as its cells with one blank between them, whatever the column gaps are.
struct PdfText {
  // Taken from the document's properties, not from the heading on page one.
  std::string title;
  std::vector<std::vector<std::string>> pages;  // lines with white space runs folded to one space
  std::vector<std::string> fonts;               // embedded font names

  // Joins the pages in order, which makes a line's index a reading position across page breaks.
  // Each call builds a new copy, so loops fetch it once and keep it.
  std::vector<std::string> all_lines() const {
    std::vector<std::string> out;
    for (const auto& p : pages) out.insert(out.end(), p.begin(), p.end());
    return out;
  }
  // The whole line has to match; a row with one differing figure is not found.
  bool has_line(const std::string& line) const {
    auto all = all_lines();
    return std::find(all.begin(), all.end(), line) != all.end();
  }
  // Searches within single lines, so text that wraps onto a second line is not found as one piece.
  bool mentions(const std::string& text) const {
    for (const auto& l : all_lines())
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  // Position of the first line equal to `line`, or -1.
  long index_of(const std::string& line) const {
    auto all = all_lines();
    auto it = std::find(all.begin(), all.end(), line);
    return it == all.end() ? -1 : static_cast<long>(it - all.begin());
  }
};

// Poppler wraps a right-to-left word in embedding marks (U+202B ... U+202C); they are not text.
std::string without_bidi_marks(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s.compare(i, 2, "\xE2\x80") == 0 && i + 2 < s.size()) {
      const auto third = static_cast<unsigned char>(s[i + 2]);
      if (third == 0x8E || third == 0x8F || (third >= 0xAA && third <= 0xAE)) {
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

PdfText read_pdf(const fs::path& path) {
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(path.string()));
  if (!doc) throw std::runtime_error("poppler cannot read " + path.string());
  PdfText out;
  out.title = utf8(doc->info_key("Title"));
  for (const auto& f : doc->fonts())
    if (f.is_embedded()) out.fonts.push_back(f.name());
  for (int i = 0; i < doc->pages(); ++i) {
    std::unique_ptr<poppler::page> page(doc->create_page(i));
    const std::string text = utf8(page->text(poppler::rectf(), poppler::page::physical_layout));
    std::vector<std::string> lines;
    std::size_t begin = 0;
    while (begin <= text.size()) {
      std::size_t end = text.find_first_of("\n\f", begin);
      if (end == std::string::npos) end = text.size();
      auto words = split_ws(without_bidi_marks(std::string_view(text).substr(begin, end - begin)));
      if (!words.empty()) lines.push_back(join(words, " "));
      begin = end + 1;
    }
    out.pages.push_back(std::move(lines));
  }
  return out;
}

// Bare names of the direct entries. Sorted, because a directory iterator promises no order and the
// results are compared as lists.
std::vector<std::string> folder_entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class ReportTest : public TempDb {
 protected:
  // Gives the footer its fixed text, "Generated by Pursly on 2024-04-02 09:30". The month of a
  // report comes from the arguments, not from this clock.
  ScopedClock clock_{LocalDateTime{make_date(2024, 4, 2), 9, 30, 0}};

  Id cat(const std::string& name, TransactionType type = TransactionType::Expense) const {
    return category_id(name, type);
  }
  // A new expense category.
  Id new_category(const std::string& name) const {
    NewCategory c;
    c.name = name;
    c.sort_order = 100;
    return db_->insert_category(c);
  }
  void set_note(Id tx, const std::string& note) const {
    db_->prepare("UPDATE transactions SET note = ?1 WHERE id = ?2").bind_all(note, tx).run();
  }
  // An expense whose category id names no category.
  Id add_orphan_expense(double amount, Id missing_category, const std::string& date) const {
    db_->execute_raw("PRAGMA foreign_keys=OFF;");
    Id id = add_transaction(amount, TransactionType::Expense, missing_category, date);
    db_->execute_raw("PRAGMA foreign_keys=ON;");
    return id;
  }
  fs::path out_dir() const { return dir_ / "out"; }
  fs::path report(int year, unsigned month, const std::string& currency = "EUR") {
    fs::create_directories(out_dir());
    fs::path path = out_dir() / report_file_name(year, month);
    generate_monthly_report(*db_, year, month, currency, path);
    return path;
  }
};

TEST_F(ReportTest, FileNameCarriesYearAndMonth) {
  EXPECT_EQ(report_file_name(2024, 3), "pursly-report-2024-03.pdf");
  // Year and month are padded with zeros to four and two digits.
  EXPECT_EQ(report_file_name(987, 12), "pursly-report-0987-12.pdf");
}

TEST_F(ReportTest, MonthReportShowsTotalsBreakdownTopExpensesAndBudgets) {
  add_transaction(3000, TransactionType::Income, cat("Salary", TransactionType::Income), "2024-03-01");
  add_transaction(500, TransactionType::Income, cat("Freelance", TransactionType::Income), "2024-03-15");
  add_transaction(120.5, TransactionType::Expense, cat("Groceries"), "2024-03-05");
  add_transaction(79.5, TransactionType::Expense, cat("Groceries"), "2024-03-20");
  // 100 JPY at 0.5: 50 in the base currency, but ranked by its own amount.
  add_transaction(100, TransactionType::Expense, cat("Food and Dining"), "2024-03-10", "JPY", 0.5);
  add_transaction(50, TransactionType::Expense, cat("Transport"), "2024-03-12");
  Id dentist = add_transaction(45, TransactionType::Expense, cat("Health"), "2024-03-18");
  // The angle brackets and ampersand have to appear on the page as typed, not be taken for
  // formatting.
  set_note(dentist, "Café <b>Dentist</b> & co");
  add_orphan_expense(30, 9001, "2024-03-21");
  add_orphan_expense(20, 9002, "2024-03-22");
  // Outside the month.
  add_transaction(999, TransactionType::Expense, cat("Groceries"), "2024-04-01");
  add_transaction(888, TransactionType::Expense, cat("Groceries"), "2024-02-29");
  // The used share is spent over budget: 200 of 100 is 200%, 45 of 90 is 50%. A budget of zero
  // shows 0%, as there is nothing to divide by.
  db_->set_budget(cat("Groceries"), "2024-03", 100, false);
  db_->set_budget(cat("Transport"), "2024-03", 0, false);
  db_->set_budget(cat("Health"), "2024-03", 90, false);
  db_->set_budget(cat("Groceries"), "2024-04", 5000, false);

  const PdfText pdf = read_pdf(report(2024, 3));
  EXPECT_EQ(pdf.title, "Pursly - Monthly Report");
  ASSERT_EQ(pdf.pages.size(), 1u);
  ASSERT_FALSE(pdf.fonts.empty());
  // Searched for and not compared, since the name of an embedded subset may carry a prefix before
  // the family name.
  for (const auto& f : pdf.fonts) EXPECT_NE(f.find("LiberationSans"), std::string::npos) << f;

  // Income is 3000 + 500. Expenses are 120.5 + 79.5 + 50 + 50 + 45 + 30 + 20 = 395, with the JPY
  // row counted in the base currency, and the Groceries share is 200 / 395 = 50.6%. In the top
  // list that row stands second with its own 100.
  const std::vector<std::string> expected_in_order = {
      "Pursly - March 2024 Report",
      "Summary",
      "Total Income: 3500.00 EUR",
      "Total Expenses: 395.00 EUR",
      "Net: 3105.00 EUR",
      "Expense Breakdown by Category",
      "Category Amount % of Total",
      "Groceries 200.00 50.6%",
      "Top Expenses",
      "Date Category Amount Note",
      "2024-03-05 Groceries 120.50 USD -",
      "2024-03-10 Food and Dining 100.00 JPY -",
      "2024-03-20 Groceries 79.50 USD -",
      "2024-03-12 Transport 50.00 USD -",
      "2024-03-18 Health 45.00 USD Café <b>Dentist</b> & co",
      "Budget vs Actual",
      "Category Budget Spent Used",
      "Groceries 100.00 200.00 200%",
      "Transport 0.00 50.00 0%",
      "Health 90.00 45.00 50%",
      "Generated by Pursly on 2024-04-02 09:30",
  };
  // Below the first position, so a heading at index 0 passes.
  long last = -1;
  for (const auto& line : expected_in_order) {
    long at = pdf.index_of(line);
    EXPECT_GT(at, last) << "missing or out of order: " << line;
    // A missing line leaves last where it was, so it is reported once and does not upset the
    // checks after it.
    if (at >= 0) last = at;
  }
  // Equal totals may come in either order; two missing categories stay two rows.
  for (const char* line : {"Food and Dining 50.00 12.7%", "Transport 50.00 12.7%", "Health 45.00 11.4%",
                           "Unknown 30.00 7.6%", "Unknown 20.00 5.1%"})
    EXPECT_TRUE(pdf.has_line(line)) << line;
  // Both missing categories print as Unknown, yet they are grouped by id: merged they would make
  // one row of 50.00. Their rows are placed by amount like the others.
  EXPECT_LT(pdf.index_of("Health 45.00 11.4%"), pdf.index_of("Unknown 30.00 7.6%"));
  EXPECT_LT(pdf.index_of("Unknown 30.00 7.6%"), pdf.index_of("Unknown 20.00 5.1%"));
  EXPECT_LT(pdf.index_of("Unknown 20.00 5.1%"), pdf.index_of("Top Expenses"));
  // Five of the seven expenses; nothing from the neighbouring months.
  EXPECT_FALSE(pdf.mentions("30.00 USD"));
  EXPECT_FALSE(pdf.mentions("999"));
  EXPECT_FALSE(pdf.mentions("888"));
  EXPECT_FALSE(pdf.mentions("5000"));
}

TEST_F(ReportTest, MonthWithoutTransactionsHasSummaryAndFooterOnly) {
  // Zeros are printed in the summary, while a table with no rows is left out together with its
  // heading.
  const PdfText pdf = read_pdf(report(2024, 1, "USD"));
  for (const char* line :
       {"Pursly - January 2024 Report", "Summary", "Total Income: 0.00 USD", "Total Expenses: 0.00 USD",
        "Net: 0.00 USD", "Generated by Pursly on 2024-04-02 09:30"})
    EXPECT_TRUE(pdf.has_line(line)) << line;
  for (const char* heading : {"Expense Breakdown by Category", "Top Expenses", "Budget vs Actual"})
    EXPECT_FALSE(pdf.mentions(heading)) << heading;
}

TEST_F(ReportTest, SectionsFollowWhatTheMonthHolds) {
  // Only income and a budget: no expense sections, a budget row with nothing spent.
  add_transaction(100, TransactionType::Income, cat("Salary", TransactionType::Income), "2024-05-02");
  add_transaction(125, TransactionType::Expense, cat("Groceries"), "2024-06-02");
  db_->set_budget(cat("Groceries"), "2024-05", 80, false);
  PdfText may = read_pdf(report(2024, 5));
  EXPECT_TRUE(may.has_line("Net: 100.00 EUR"));
  EXPECT_FALSE(may.mentions("Expense Breakdown by Category"));
  EXPECT_FALSE(may.mentions("Top Expenses"));
  // A budget alone is enough for the section: spent is 0.00 and the share 0 / 80.
  EXPECT_TRUE(may.has_line("Groceries 80.00 0.00 0%"));

  // Expenses above income: a negative net, the month without budgets has no budget section.
  PdfText june = read_pdf(report(2024, 6));
  EXPECT_TRUE(june.has_line("Net: -125.00 EUR"));
  // The one category holds the whole 125, hence 100.0%.
  EXPECT_TRUE(june.has_line("Groceries 125.00 100.0%"));
  EXPECT_FALSE(june.mentions("Budget vs Actual"));
}

TEST_F(ReportTest, EqualTopExpensesKeepNewestFirst) {
  // Inserted from oldest to newest, the reverse of the expected order, so keeping insertion order
  // would fail. Equal amounts go by date, latest first, and within a day by id, highest first.
  Id older = add_transaction(40, TransactionType::Expense, cat("Transport"), "2024-07-01");
  Id newer_low_id = add_transaction(40, TransactionType::Expense, cat("Gifts"), "2024-07-09");
  Id newer_high_id = add_transaction(40, TransactionType::Expense, cat("Travel"), "2024-07-09");
  set_note(older, "older");
  set_note(newer_low_id, "lower id");
  set_note(newer_high_id, "higher id");
  const PdfText pdf = read_pdf(report(2024, 7));
  const long a = pdf.index_of("2024-07-09 Travel 40.00 USD higher id");
  const long b = pdf.index_of("2024-07-09 Gifts 40.00 USD lower id");
  const long c = pdf.index_of("2024-07-01 Transport 40.00 USD older");
  // index_of gives -1 for a missing line, which is below any position, so a has to be known as
  // present before the less-than checks mean anything. They then cover b and c.
  ASSERT_GE(a, 0);
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
}

TEST_F(ReportTest, SixtyCategoriesFlowOntoFurtherPagesWithRowsWhole) {
  for (int i = 1; i <= 60; ++i) {
    NewCategory c;
    c.name = fmt::format("Category {:02}", i);
    c.sort_order = 100 + i;
    Id id = db_->insert_category(c);
    // Amounts fall as the number rises, from 999 for Category 01 to 940 for Category 60, so
    // largest first is also the order of the names.
    add_transaction(1000 - i, TransactionType::Expense, id, "2024-08-10");
  }
  const PdfText pdf = read_pdf(report(2024, 8));
  ASSERT_GE(pdf.pages.size(), 2u);
  // The footer is the last text of the last page, however many pages the table takes.
  EXPECT_TRUE(pdf.pages.back().back() == "Generated by Pursly on 2024-04-02 09:30");

  // Each category's row appears once, whole (name, amount and share on one line), largest first,
  // and rows go on past the first page.
  long last = -1;
  std::size_t rows_after_first_page = 0;
  for (int i = 1; i <= 60; ++i) {
    const std::string name = fmt::format("Category {:02}", i);
    int count = 0;
    for (std::size_t p = 0; p < pdf.pages.size(); ++p) {
      for (const auto& line : pdf.pages[p]) {
        // Matching at the start of the line leaves out the top expenses, which name the same
        // categories but begin with the date.
        if (line.rfind(name + " ", 0) != 0) continue;
        ++count;
        // For Category 01 the line has to begin with "Category 01 999.00 ". Folded lines have no
        // blank at the end, so the one after the amount proves that the share follows on the same
        // line.
        EXPECT_EQ(line.rfind(fmt::format("{} {}.00 ", name, 1000 - i), 0), 0u) << line;
        if (p > 0) ++rows_after_first_page;
      }
    }
    EXPECT_EQ(count, 1) << name;
    // Looks for the start of the line, as index_of would need the share as well. A name that is
    // missing gives -1 and fails the order check.
    const long at = [&] {
      auto all = pdf.all_lines();
      for (std::size_t k = 0; k < all.size(); ++k)
        if (all[k].rfind(name + " ", 0) == 0) return static_cast<long>(k);
      return -1L;
    }();
    EXPECT_GT(at, last) << name;
    last = at;
  }
  // Shows that the table did cross a page break; otherwise the checks above would say nothing
  // about page flow.
  EXPECT_GT(rows_after_first_page, 0u);
  // Twelve and more expenses still give five top rows.
  const long top = pdf.index_of("Top Expenses");
  ASSERT_GE(top, 0);
  auto all = pdf.all_lines();
  std::size_t dated = 0;
  // Counts from the heading on. Breakdown rows carry no date, so a line that starts with it is a
  // top expense.
  for (std::size_t k = static_cast<std::size_t>(top); k < all.size(); ++k)
    if (all[k].rfind("2024-08-10 ", 0) == 0) ++dated;
  EXPECT_EQ(dated, 5u);
}

TEST_F(ReportTest, ATableThatGoesOnToTheNextPageRepeatsItsHeader) {
  for (int i = 1; i <= 60; ++i) {
    NewCategory c;
    c.name = fmt::format("Category {:02}", i);
    c.sort_order = 100 + i;
    add_transaction(1000 - i, TransactionType::Expense, db_->insert_category(c), "2024-08-10");
  }
  const PdfText pdf = read_pdf(report(2024, 8));
  ASSERT_GE(pdf.pages.size(), 2u);
  // Page one holds the start of the breakdown; page two goes on with its header first.
  const auto& first = pdf.pages[0];
  EXPECT_NE(std::find(first.begin(), first.end(), "Category Amount % of Total"), first.end());
  // The header is the first text of page two, ahead of the rows that go on there.
  EXPECT_EQ(pdf.pages[1].front(), "Category Amount % of Total");
  ASSERT_GE(pdf.pages[1].size(), 2u);
  EXPECT_EQ(pdf.pages[1][1].rfind("Category ", 0), 0u) << pdf.pages[1][1];
  // Every page that shows breakdown rows shows the header above them.
  for (std::size_t p = 0; p < pdf.pages.size(); ++p) {
    const auto& lines = pdf.pages[p];
    const auto header = std::find(lines.begin(), lines.end(), "Category Amount % of Total");
    const auto row = std::find_if(lines.begin(), lines.end(),
                                  [](const std::string& l) { return l.rfind("Category 0", 0) == 0; });
    // If the header were missing, its iterator would be the end and its distance the number of
    // lines, larger than the row's, so the check would fail as it should.
    if (row != lines.end()) {
      EXPECT_LT(header - lines.begin(), row - lines.begin()) << "page " << p + 1;
    }
  }
  // The summary's figures stand in one column, right-aligned.
  EXPECT_TRUE(pdf.has_line("Total Income: 0.00 EUR"));
  // The sum of 1000 - i for i from 1 to 60 is 60000 - 1830 = 58170, with no income against it.
  EXPECT_TRUE(pdf.has_line("Net: -58170.00 EUR"));
}

TEST_F(ReportTest, TheSummaryFiguresLineUp) {
  add_transaction(3000, TransactionType::Income, cat("Salary", TransactionType::Income), "2024-03-01");
  add_transaction(5, TransactionType::Expense, cat("Groceries"), "2024-03-05");
  const fs::path path = report(2024, 3);
  // Opened directly because read_pdf keeps the text and drops the positions.
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(path.string()));
  ASSERT_TRUE(doc);
  std::unique_ptr<poppler::page> page(doc->create_page(0));
  // The right edge of each figure's last word ("EUR") is the same on the three lines.
  std::vector<double> right_edges;
  for (const auto& box : page->text_list()) {
    // Takes the first three words EUR on the page, those of the summary. Their figures are
    // 3000.00, 5.00 and 2995.00; the shorter middle one would end further left if the column were
    // aligned on the left.
    if (utf8(box.text()) == "EUR" && right_edges.size() < 3) right_edges.push_back(box.bbox().right());
  }
  ASSERT_EQ(right_edges.size(), 3u);
  // Positions are floating point, in points, so half a point of difference is allowed.
  EXPECT_NEAR(right_edges[0], right_edges[1], 0.5);
  EXPECT_NEAR(right_edges[1], right_edges[2], 0.5);
  EXPECT_TRUE(read_pdf(path).has_line("Total Expenses: 5.00 EUR"));
}

TEST_F(ReportTest, HeadingsNeverEndAPage) {
  // As the breakdown grows by one row at a time, the next heading passes the foot of page one.
  bool moved = false;
  // Rows are added and never removed, so each report is one row longer than the one before and the
  // following heading moves down in small steps.
  for (int n = 1; n <= 48; ++n) {
    NewCategory c;
    c.name = fmt::format("Row {:02}", n);
    c.sort_order = 100 + n;
    add_transaction(100 + n, TransactionType::Expense, db_->insert_category(c), "2024-10-10");
    // Up to 27 rows the data just grows; reports are made and checked from 28 on.
    if (n < 28) continue;
    const PdfText pdf = read_pdf(report(2024, 10));
    for (std::size_t p = 0; p < pdf.pages.size(); ++p) {
      const std::string& last = pdf.pages[p].back();
      EXPECT_NE(last, "Top Expenses") << n;
      EXPECT_NE(last, "Expense Breakdown by Category") << n;
      // Notes that for some n the heading was carried over to the top of a later page. Without
      // this the test could pass although no heading ever came near the foot of a page.
      if (p > 0 && pdf.pages[p].front() == "Top Expenses") moved = true;
    }
  }
  EXPECT_TRUE(moved);
}

TEST_F(ReportTest, RowTallerThanAPageIsSplitAcrossPages) {
  std::string note;
  // Far more words than the note column can show on one page, so the row cannot be moved to the
  // next page whole and has to be split.
  for (int i = 1; i <= 500; ++i) note += fmt::format("word{} ", i);
  note += "LASTWORD";
  Id id = add_transaction(12, TransactionType::Expense, cat("Other"), "2024-09-03");
  set_note(id, note);
  const PdfText pdf = read_pdf(report(2024, 9));
  ASSERT_GE(pdf.pages.size(), 2u);
  // The blank keeps word10 and word100 from matching. Together with word250 and LASTWORD this
  // samples the start, middle and end of the note, so text cut off at a page's foot would be
  // noticed.
  EXPECT_TRUE(pdf.mentions("word1 "));
  EXPECT_TRUE(pdf.mentions("word250"));
  EXPECT_TRUE(pdf.mentions("LASTWORD"));
  EXPECT_TRUE(pdf.pages.back().back() == "Generated by Pursly on 2024-04-02 09:30");
}

TEST_F(ReportTest, NamesInOtherScriptsAndEmojiPrintAsTyped) {
  // Liberation Sans has none of the Hebrew, Arabic or emoji glyphs; the system's fonts do.
  const std::vector<std::string> names = {"מזון ומשקאות", "مطعم",          "Кафе",
                                          "Ελληνικά",     "🍕 Pizza night", "Groceries 🛒"};
  for (std::size_t i = 0; i < names.size(); ++i)
    add_transaction(100 + 10 * static_cast<double>(i), TransactionType::Expense, new_category(names[i]),
                    "2024-11-05");
  const PdfText pdf = read_pdf(report(2024, 11));
  // Each name reads back from the PDF's text as typed (Arabic, whose letters join, is left to the
  // picture: poppler's text may split a joined word).
  for (const char* line : {"מזון ומשקאות 100.00 13.3%", "Кафе 120.00 16.0%", "Ελληνικά 130.00 17.3%",
                           "🍕 Pizza night 140.00 18.7%", "Groceries 🛒 150.00 20.0%",
                           "2024-11-05 Groceries 🛒 150.00 USD -"})
    EXPECT_TRUE(pdf.has_line(line)) << line;
  // The family's own glyphs still come from the family; the fallback adds only what it lacks.
  EXPECT_TRUE(std::any_of(pdf.fonts.begin(), pdf.fonts.end(), [](const std::string& f) {
    return f.find("LiberationSans") != std::string::npos;
  }));
  EXPECT_TRUE(std::any_of(pdf.fonts.begin(), pdf.fonts.end(),
                          [](const std::string& f) { return f.find("DejaVuSans") != std::string::npos; }));
}

TEST_F(ReportTest, BreakdownCountsSplitLinesAndTheNetIsThatOfThePrintedTotals) {
  const Id food = new_category("Food");
  const Id home = new_category("Home");
  const Id gifts = new_category("Gifts");
  // 100.00 filed under Gifts, split 70.00 Food / 30.00 Home: Gifts gets nothing.
  db_->insert_splits(add_transaction(100, TransactionType::Expense, gifts, "2024-12-03"),
                     {NewSplit{food, 70.0, std::nullopt}, NewSplit{home, 30.0, std::nullopt}});
  // 50.00 with one line of 20.00 under Home: 30.00 stays with Food.
  db_->insert_splits(add_transaction(50, TransactionType::Expense, food, "2024-12-04"),
                     {NewSplit{home, 20.0, std::nullopt}});
  // Totals of 100.004 and 150.006: printed as 100.00 and 150.01, whose net is -50.01, where the
  // net of the unrounded totals would print as -50.00.
  add_transaction(50.002, TransactionType::Income, cat("Salary", TransactionType::Income), "2024-12-05");
  add_transaction(50.002, TransactionType::Income, cat("Salary", TransactionType::Income), "2024-12-06");
  add_transaction(0.003, TransactionType::Expense, home, "2024-12-07");
  add_transaction(0.003, TransactionType::Expense, home, "2024-12-08");
  db_->set_budget(food, "2024-12", 200, false);
  db_->set_budget(home, "2024-12", 40, false);
  db_->set_budget(gifts, "2024-12", 10, false);
  const PdfText pdf = read_pdf(report(2024, 12));
  for (const char* line : {"Total Income: 100.00 EUR", "Total Expenses: 150.01 EUR", "Net: -50.01 EUR",
                           // breakdown
                           "Food 100.00 66.7%", "Home 50.01 33.3%",
                           // budget vs actual, the same figures
                           "Food 200.00 100.00 50%", "Home 40.00 50.01 125%", "Gifts 10.00 0.00 0%"})
    EXPECT_TRUE(pdf.has_line(line)) << line;
  // Two rows under the breakdown's header: Gifts has none.
  EXPECT_EQ(pdf.index_of("Top Expenses") - pdf.index_of("Category Amount % of Total"), 3);
}

// The page numbers (from 1) of pages that hold nothing but the footer.
std::vector<std::size_t> footer_only_pages(const PdfText& pdf) {
  std::vector<std::size_t> out;
  for (std::size_t p = 0; p < pdf.pages.size(); ++p)
    if (pdf.pages[p].size() == 1 && pdf.pages[p][0].rfind("Generated by Pursly on ", 0) == 0)
      out.push_back(p + 1);
  return out;
}

TEST_F(ReportTest, TheFooterNeverStandsOnAPageAlone) {
  // With budgets for every category, the budget table ends the report; as it grows one row at a
  // time its end passes the foot of a page.
  std::vector<Id> ids;
  for (int n = 1; n <= 104; ++n) {
    NewCategory c;
    c.name = fmt::format("Category {:03}", n);
    c.sort_order = 100 + n;
    ids.push_back(db_->insert_category(c));
    add_transaction(1000 + n, TransactionType::Expense, ids.back(), "2024-10-10");
  }
  int reports = 0;
  // No budgets: the top expenses end the report (a 104-category month had a fourth page holding
  // only the footer); then budget tables whose end passes the foot of page four.
  for (std::size_t budgets = 0; budgets <= 92; budgets = budgets == 0 ? 66 : budgets + 1) {
    db_->execute_raw("DELETE FROM budgets;");
    for (std::size_t k = 0; k < budgets; ++k) db_->set_budget(ids[k], "2024-10", 500, false);
    const PdfText pdf = read_pdf(report(2024, 10));
    ++reports;
    EXPECT_EQ(footer_only_pages(pdf), std::vector<std::size_t>{}) << budgets << " budgets";
    EXPECT_EQ(pdf.pages.back().back(), "Generated by Pursly on 2024-04-02 09:30") << budgets;
    if (budgets == 92) {
      EXPECT_TRUE(pdf.has_line("Category 092 500.00 1092.00 218%"));
    }
  }
  EXPECT_EQ(reports, 28);
}

TEST_F(ReportTest, LargeTotalsStayOnOneLine) {
  // Amounts at the largest a form accepts: the totals run to fourteen digits.
  const Id big = new_category("Property");
  for (int i = 0; i < 12; ++i) add_transaction(999999999999.99, TransactionType::Expense, big, "2024-02-10");
  for (int i = 0; i < 3; ++i)
    add_transaction(999999999999.99, TransactionType::Income, cat("Salary", TransactionType::Income),
                    "2024-02-11");
  db_->set_budget(big, "2024-02", 999999999999.99, false);
  const PdfText pdf = read_pdf(report(2024, 2));
  for (const char* line :
       {"Total Income: 2999999999999.97 EUR", "Total Expenses: 11999999999999.88 EUR",
        "Net: -8999999999999.91 EUR", "Property 11999999999999.88 100.0%",
        "2024-02-10 Property 999999999999.99 USD -", "Property 999999999999.99 11999999999999.88 1200%"})
    EXPECT_TRUE(pdf.has_line(line)) << line;
}

// --- failures ---

class ReportFailureTest : public ReportTest {
 protected:
  void SetUp() override {
    // Comes first because the expense below needs the open database.
    ReportTest::SetUp();
    // These tests give paths straight to the generator, which does not create missing folders.
    fs::create_directories(out_dir());
    add_transaction(10, TransactionType::Expense, cat("Groceries"), "2024-03-05");
  }
  // A folder holding copies of the named system font files.
  fs::path font_folder(const std::string& name, const std::vector<std::string>& styles) {
    // The styles are the file name parts, such as Regular or BoldItalic. A style left out of the
    // list makes an incomplete folder on purpose of the caller.
    fs::path dir = dir_ / name;
    fs::create_directories(dir);
    for (const auto& s : styles)
      fs::copy_file(kSystemFonts / ("LiberationSans-" + s + ".ttf"), dir / ("LiberationSans-" + s + ".ttf"));
    return dir;
  }
  // Returns the kind of the PdfError and keeps its message for the caller to check. Other
  // exceptions pass through. If nothing is thrown the test is already marked as failed, and the
  // returned kind is just there to return something.
  PdfError::Kind failure(const fs::path& path, const ReportOptions& options = {}) {
    try {
      generate_monthly_report(*db_, 2024, 3, "USD", path, options);
    } catch (const PdfError& e) {
      last_message_ = e.what();
      return e.kind();
    }
    ADD_FAILURE() << "no error";
    return PdfError::Kind::Pdf;
  }
  std::string last_message_;
};

TEST_F(ReportFailureTest, NoRegularFontInAnyFolderIsFontNotFound) {
  fs::path empty = dir_ / "nofonts";
  fs::create_directories(empty);
  const fs::path path = out_dir() / "r.pdf";
  // The inner braces are the list of font folders to search. A folder that does not exist is
  // passed over like one without the font.
  EXPECT_EQ(failure(path, {{empty, dir_ / "missing"}}), PdfError::Kind::FontNotFound);
  EXPECT_EQ(last_message_, "Liberation Sans font not found");
  EXPECT_TRUE(folder_entries(out_dir()).empty());
}

TEST_F(ReportFailureTest, TheFirstFolderWithRegularDecidesAndMustHoldAllStyles) {
  const fs::path partial = font_folder("partial", {"Regular", "Italic", "BoldItalic"});
  const fs::path complete = font_folder("complete", {"Regular", "Bold", "Italic", "BoldItalic"});
  const fs::path path = out_dir() / "r.pdf";
  // Bold is missing from the partial folder, and the complete one behind it does not fill the gap:
  // styles are not gathered from several folders.
  EXPECT_EQ(failure(path, {{dir_ / "missing", partial, complete}}), PdfError::Kind::Pdf);
  EXPECT_NE(last_message_.find("LiberationSans-Bold.ttf"), std::string::npos) << last_message_;
  EXPECT_TRUE(folder_entries(out_dir()).empty());

  // The complete folder on its own works, and its family is the one embedded.
  generate_monthly_report(*db_, 2024, 3, "USD", path, {{dir_ / "missing", complete}});
  EXPECT_TRUE(read_pdf(path).has_line("Total Expenses: 10.00 USD"));
}

TEST_F(ReportFailureTest, AFontFileThatIsNotAFontFails) {
  const fs::path dir = font_folder("broken", {"Regular", "Italic", "BoldItalic"});
  // The file exists under the right name but cannot be parsed, so finding it is not enough for the
  // report to succeed.
  test::write_file_bytes(dir / "LiberationSans-Bold.ttf", "this is not a font");
  EXPECT_EQ(failure(out_dir() / "r.pdf", {{dir}}), PdfError::Kind::Pdf);
  EXPECT_TRUE(folder_entries(out_dir()).empty());
}

TEST_F(ReportFailureTest, UnwritablePathsFailAndLeaveNothing) {
  EXPECT_EQ(failure(dir_ / "no" / "such" / "folder" / "r.pdf"), PdfError::Kind::Pdf);
  // The generator did not create part of the path before failing.
  EXPECT_FALSE(fs::exists(dir_ / "no"));

  // The path is a folder: rename fails, the temporary file is removed, the folder is untouched.
  fs::create_directories(out_dir() / "taken" / "inner");
  EXPECT_EQ(failure(out_dir() / "taken"), PdfError::Kind::Pdf);
  EXPECT_EQ(folder_entries(out_dir()), std::vector<std::string>{"taken"});
  EXPECT_EQ(folder_entries(out_dir() / "taken"), std::vector<std::string>{"inner"});
}

TEST_F(ReportFailureTest, DatabaseFailureKeepsAnExistingFileAsItWas) {
  const fs::path path = out_dir() / "r.pdf";
  test::write_file_bytes(path, "previous report");
  // The month's transactions can still be read; it is the budget query that fails.
  db_->execute_raw("DROP TABLE budgets;");
  EXPECT_EQ(failure(path), PdfError::Kind::Database);
  // Just the prefix is compared, as the rest is the database's own wording.
  EXPECT_EQ(last_message_.rfind("Database error: ", 0), 0u) << last_message_;
  // The old content survives because the report is written to a temporary file and takes the
  // path's place at the end.
  EXPECT_EQ(test::read_file_bytes(path), "previous report");
  EXPECT_EQ(folder_entries(out_dir()), std::vector<std::string>{"r.pdf"});
}

TEST_F(ReportFailureTest, SuccessReplacesAnExistingFileAndLeavesNoTemporaryFile) {
  const fs::path path = out_dir() / "r.pdf";
  test::write_file_bytes(path, "previous report");
  // A file put in place by a rename brings its own mode along, so the generator has to carry over
  // the mode of the one it replaces. Owner read and write plus group read is what has to remain.
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  generate_monthly_report(*db_, 2024, 3, "USD", path);
  EXPECT_EQ(folder_entries(out_dir()), std::vector<std::string>{"r.pdf"});
  // The PDF signature at the start shows that the old text was replaced and not added to.
  EXPECT_EQ(test::read_file_bytes(path).rfind("%PDF-", 0), 0u);
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

}  // namespace
}  // namespace pursly
