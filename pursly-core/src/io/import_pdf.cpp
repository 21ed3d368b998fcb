/*
 * Turns the bytes of a PDF statement into rows of description, amount, date and direction, and
 * stores rows once the caller has given them a category. Extraction reads the text layer first,
 * cutting it into lines and keeping those with an optional leading date, some words and an amount.
 * When that yields no rows, pages are rendered to PNG and handed to the OCR program, whose rows
 * carry no date. Storing is a separate call that writes the rows in one SQL transaction.
 */
#include "io/import_pdf.hpp"

#include <cairo.h>
#include <poppler-document.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

#include "io/import_session.hpp"
#include "services/ocr.hpp"
#include "util/clock.hpp"
#include "util/dates.hpp"
#include "util/numbers.hpp"
#include "util/text.hpp"

namespace pursly {
namespace {

// ---------------------------------------------------------------------------------------------
// Dates

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equal_ci(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

// A cursor over one text. A failed read may still have moved it, since number() passes white space
// before it looks for a digit, so read_date gives up at the first failure and each pattern gets a
// new scanner. pos_ must not pass the text's size, or the subtractions in month_name would wrap.
class DateScanner {
 public:
  explicit DateScanner(std::string_view text) : text_(text) {}

  bool at_end() const { return pos_ >= text_.size(); }

  void skip_white_space() {
    while (!at_end()) {
      std::size_t next = pos_;
      if (!is_white_space(next_code_point(text_, next))) return;
      pos_ = next;
    }
  }

  // One to `width` digits, after optional white space.
  bool number(std::size_t width, unsigned& value, std::size_t& digits) {
    skip_white_space();
    value = 0;
    digits = 0;
    // The width can end a read inside a run of digits: four digits of "20240115" give 2024 and
    // leave "0115". The count is of characters, so "0024" has the value 24 but reports four
    // digits.
    while (digits < width && !at_end() && is_digit(text_[pos_])) {
      value = value * 10 + static_cast<unsigned>(text_[pos_] - '0');
      ++pos_;
      ++digits;
    }
    return digits > 0;
  }

  // The three-letter English abbreviation, extended to the full name when the rest follows.
  bool month_name(unsigned& month) {
    for (unsigned m = 1; m <= 12; ++m) {
      // The qualifier reaches the namespace's function; the bare name would find this member
      // instead.
      const std::string_view full = pursly::month_name(m);
      if (text_.size() - pos_ < 3 || !equal_ci(text_.substr(pos_, 3), full.substr(0, 3))) continue;
      pos_ += 3;
      // Text between the two forms is taken as the abbreviation: "Sept" moves past "Sep", and the
      // "t" left behind fails the next item of the pattern.
      const std::string_view rest = full.substr(3);
      if (text_.size() - pos_ >= rest.size() && equal_ci(text_.substr(pos_, rest.size()), rest))
        pos_ += rest.size();
      month = m;
      return true;
    }
    return false;
  }

  bool literal(char c) {
    if (at_end() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// Reads the whole text with a pattern of %Y, %m, %d, %b, spaces (any run of white space, also
// none) and literal characters.
std::optional<Date> read_date(std::string_view text, std::string_view pattern) {
  DateScanner in(text);
  unsigned year = 0, month = 0, day = 0;
  std::size_t year_digits = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char p = pattern[i];
    if (p == ' ') {
      in.skip_white_space();
      continue;
    }
    if (p != '%' || i + 1 >= pattern.size()) {
      if (!in.literal(p)) return std::nullopt;
      continue;
    }
    std::size_t digits = 0;
    bool ok = false;
    switch (pattern[++i]) {
      case 'Y':
        ok = in.number(4, year, year_digits);
        break;
      case 'm':
        ok = in.number(2, month, digits);
        break;
      case 'd':
        ok = in.number(2, day, digits);
        break;
      case 'b':
        ok = in.month_name(month);
        break;
      default:
        ok = false;
    }
    if (!ok) return std::nullopt;
  }
  // Leftover text rejects the pattern. "01-15-2024" read as year-month-day gives 1, 15 and 20 with
  // "24" unread, and so goes on to the month-first pattern.
  if (!in.at_end()) return std::nullopt;
  int full_year = static_cast<int>(year);
  // Decided by digits written, not by value: "24" becomes 2024, while "0024" gets no century
  // added.
  if (year_digits <= 2) full_year += 2000;
  const Date date = make_date(full_year, month, day);
  if (!date.ok()) return std::nullopt;
  return date;
}

// ---------------------------------------------------------------------------------------------
// Statement lines

std::optional<PdfParsedRow> parse_line(std::string_view raw) {
  const std::string_view line = trim_ws(raw);
  if (line.empty()) return std::nullopt;
  const std::vector<std::string> tokens = split_ws(line);
  if (tokens.size() < 2) return std::nullopt;

  PdfParsedRow row;
  std::size_t date_tokens = 0;
  std::string candidate;
  // A date may span up to three tokens, so the first one, two, then three are tried and the
  // shortest that reads wins: "01/15/2024" needs one, "15 Jan 2024" needs three. Without a date,
  // date_tokens stays 0 and the description starts at the first token.
  for (std::size_t n = 1; n <= 3 && n <= tokens.size(); ++n) {
    if (n > 1) candidate += ' ';
    candidate += tokens[n - 1];
    if (auto d = parse_date_flexible(candidate)) {
      row.date = d;
      date_tokens = n;
      break;
    }
  }

  // The last token that reads as a number once "," and "$" are removed. Infinite and NaN
  // spellings are not amounts.
  std::optional<std::size_t> amount_index;
  double value = 0.0;
  // Searching from the end passes over trailing words: in "Coffee $1,204.50 USD" the last token is
  // no number, so 1204.50 is taken and "USD" is dropped.
  for (std::size_t i = tokens.size(); i-- > 0;) {
    std::string cleaned;
    for (char c : tokens[i])
      if (c != ',' && c != '$') cleaned += c;
    if (auto v = parse_finite_f64(cleaned)) {
      amount_index = i;
      value = *v;
      break;
    }
  }
  // At least one word must stand between date and amount. "15 Jan 2024 5.00" has its amount at
  // index 3 but needs 4, so it gives no row. This also keeps the word range below from running
  // backwards.
  if (!amount_index || *amount_index < date_tokens + 1) return std::nullopt;

  std::vector<std::string> words(tokens.begin() + static_cast<std::ptrdiff_t>(date_tokens),
                                 tokens.begin() + static_cast<std::ptrdiff_t>(*amount_index));
  row.description = join(words, " ");
  row.amount = std::fabs(value);
  const bool plus = !tokens[*amount_index].empty() && tokens[*amount_index].front() == '+';
  // An amount without a sign counts as income. The plus matters for zero, which is otherwise an
  // expense.
  row.transaction_type = (value > 0.0 || plus) ? TransactionType::Income : TransactionType::Expense;
  return row;
}

// ---------------------------------------------------------------------------------------------
// Pages for the OCR program

constexpr double kOcrDpi = 300.0;
// Keeps a page with absurd dimensions from asking for gigabytes of pixels.
constexpr double kMaxPagePixels = 36'000'000.0;

// Cairo may deliver the PNG in several pieces, so each is appended to the std::string behind
// closure.
cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// The page as a PNG image, or nothing when it cannot be rendered.
std::optional<std::string> render_page_png(const poppler::page& page) {
  if (!poppler::page_renderer::can_render()) return std::nullopt;
  const poppler::rectf box = page.page_rect(poppler::media_box);
  if (!(box.width() > 0 && box.height() > 0)) return std::nullopt;
  double dpi = kOcrDpi;
  // PDF lengths are in points, 72 to the inch. A 2880 by 2880 point page would be 12000 by 12000
  // pixels, 144 million; both sides shrink by the root of 36/144, so it is rendered at 150 dpi.
  const double pixels = (box.width() / 72.0 * dpi) * (box.height() / 72.0 * dpi);
  if (pixels > kMaxPagePixels) dpi *= std::sqrt(kMaxPagePixels / pixels);

  poppler::page_renderer renderer;
  renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
  renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
  renderer.set_image_format(poppler::image::format_argb32);
  const poppler::image image = renderer.render_page(&page, dpi, dpi);
  if (!image.is_valid() || image.format() != poppler::image::format_argb32) return std::nullopt;

  const int width = image.width();
  const int height = image.height();
  // RGB24 also uses four bytes a pixel but ignores the top one, so ARGB32 rows can be copied
  // unchanged and their alpha has no effect.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  std::optional<std::string> png;
  if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
    cairo_surface_flush(surface);
    unsigned char* dst = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const char* src = image.const_data();
    // Copied row by row because the two images may pad their rows differently.
    for (int y = 0; y < height; ++y)
      std::memcpy(dst + static_cast<std::ptrdiff_t>(y) * stride,
                  src + static_cast<std::ptrdiff_t>(y) * image.bytes_per_row(),
                  static_cast<std::size_t>(width) * 4);
    // Cairo must be told that the pixels were changed behind its back before it reads them.
    cairo_surface_mark_dirty(surface);
    std::string bytes;
    if (cairo_surface_write_to_png_stream(surface, &append_bytes, &bytes) == CAIRO_STATUS_SUCCESS)
      png = std::move(bytes);
  }
  cairo_surface_destroy(surface);
  return png;
}

// The amounts the OCR program finds on the pages without a text layer (on every page when each
// has one), read together as one text.
std::vector<PdfParsedRow> rows_by_ocr(const poppler::document* doc, const std::vector<bool>& blank_pages) {
  if (!ocr::find_tesseract()) throw PdfStatementError(std::string(kPdfNoTextNoOcr));
  std::string recognised;
  if (doc) {
    const bool any_blank = std::find(blank_pages.begin(), blank_pages.end(), true) != blank_pages.end();
    for (int i = 0; i < doc->pages(); ++i) {
      // blank_pages is indexed by page number, so it needs one entry for every page of doc.
      if (any_blank && !blank_pages[static_cast<std::size_t>(i)]) continue;
      std::unique_ptr<poppler::page> page(doc->create_page(i));
      if (!page) continue;
      const auto png = render_page_png(*page);
      if (!png) continue;
      const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(png->data()),
                                                png->size());
      if (auto text = ocr::recognise_text(bytes)) {
        recognised += *text;
        recognised += '\n';
      }
    }
  }
  const auto amounts = ocr::amounts_from_text(recognised);
  if (!amounts) throw PdfStatementError(std::string(kPdfOcrNoResults));
  std::vector<PdfParsedRow> rows;
  rows.reserve(amounts->size());
  // These rows have no date; import_statement_rows books such rows under today.
  for (const auto& a : *amounts) {
    rows.push_back({a.line, std::fabs(a.amount), std::nullopt,
                    a.amount > 0.0 ? TransactionType::Income : TransactionType::Expense});
  }
  return rows;
}

std::string utf8_of(const poppler::ustring& text) {
  const poppler::byte_array bytes = text.to_utf8();
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

// The first pattern that fits wins, so their order settles ambiguous dates: "03/04/2024" is March
// 4. "25/12/2024" has no valid month first and falls through to the day-first pattern.
std::optional<Date> parse_date_flexible(std::string_view text) {
  static constexpr std::string_view kPatterns[] = {"%Y-%m-%d", "%m/%d/%Y", "%d/%m/%Y",
                                                   "%m-%d-%Y", "%d %b %Y", "%b %d %Y"};
  for (auto pattern : kPatterns)
    if (auto d = read_date(text, pattern)) return d;
  return std::nullopt;
}

std::vector<PdfParsedRow> parse_statement_text(std::string_view text) {
  std::vector<PdfParsedRow> rows;
  std::size_t begin = 0;
  // The last line needs no line break: end becomes the text's size, and begin then passes it and
  // ends the loop.
  while (begin <= text.size()) {
    std::size_t end = text.find_first_of("\n\f", begin);
    if (end == std::string_view::npos) end = text.size();
    if (auto row = parse_line(text.substr(begin, end - begin))) rows.push_back(std::move(*row));
    begin = end + 1;
  }
  return rows;
}

std::vector<PdfParsedRow> extract_transactions_from_pdf(std::string_view pdf_bytes) {
  std::unique_ptr<poppler::document> doc;
  // Poppler takes the length as an int and reads the caller's bytes without copying them, so they
  // must outlive doc.
  if (!pdf_bytes.empty() && pdf_bytes.size() <= static_cast<std::size_t>(INT_MAX))
    doc.reset(poppler::document::load_from_raw_data(pdf_bytes.data(), static_cast<int>(pdf_bytes.size())));
  // A document that needs a password is handled like one that did not load: rows_by_ocr gets null
  // and has no pages to render.
  if (doc && doc->is_locked()) doc.reset();

  std::vector<bool> blank_pages;
  if (doc) {
    std::string text;
    for (int i = 0; i < doc->pages(); ++i) {
      std::unique_ptr<poppler::page> page(doc->create_page(i));
      // Physical layout keeps a statement row's columns on one line.
      std::string page_text =
          page ? utf8_of(page->text(poppler::rectf(), poppler::page::physical_layout)) : "";
      // A page that could not be created is recorded as blank too, which keeps the entries in step
      // with page numbers.
      blank_pages.push_back(trim_ws(page_text).empty());
      text += page_text;
      // Keeps the last line of one page from running into the first line of the next.
      text += '\n';
    }
    if (!trim_ws(text).empty()) {
      auto rows = parse_statement_text(text);
      // A single row from the text layer is enough to leave OCR out, even if other pages are
      // blank.
      if (!rows.empty()) return rows;
    }
  }
  return rows_by_ocr(doc.get(), blank_pages);
}

StatementImportResult import_statement_rows(const Database& db, const std::vector<StatementImportRow>& rows,
                                            bool merge) {
  return with_store_errors([&] {
    StatementImportResult result;
    const std::string currency = db.base_currency();
    // Read once, so that all undated rows of one import get the same day even across midnight.
    const Date today = clock().today();
    SqlTransaction tx(db);
    std::optional<StoredCopies> stored;
    // Left empty outside merge mode, where no row is skipped as a duplicate.
    if (merge) stored.emplace(db);
    for (const auto& entry : rows) {
      const PdfParsedRow& r = entry.row;
      NewTransaction t;
      t.amount = r.amount;
      t.transaction_type = r.transaction_type;
      t.category_id = entry.category_id;
      t.currency = currency;
      t.exchange_rate = 1.0;
      t.note = r.description;
      t.date = r.date.value_or(today);
      if (stored && stored->claim(t)) {
        ++result.skipped;
        continue;
      }
      db.insert_transaction(t);
      ++result.imported;
    }
    // Reached only after the loop has handled every row; an exception on the way leaves before the
    // commit.
    tx.commit();
    return result;
  });
}

}  // namespace pursly
