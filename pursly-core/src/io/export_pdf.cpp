#include "io/export_pdf.hpp"

#include <cairo-pdf.h>
#include <cairo.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-font.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <variant>

#include "io/export_pdf_fonts.hpp"
#include "store/analytics_queries.hpp"
#include "util/clock.hpp"
#include "util/dates.hpp"
#include "util/numbers.hpp"
#include "util/text.hpp"

namespace pursly {
namespace fs = std::filesystem;
namespace {

// ---------------------------------------------------------------------------------------------
// The document: a title and one vertical flow of paragraphs, spacers and tables.

struct TextStyle {
  double size = 0.0;  // points; 0 is the body size
  bool bold = false;
};
struct Paragraph {
  std::string text;
  TextStyle style;
  bool keep_with_next = false;      // a heading: moves to the next page rather than end one alone
  bool keep_with_previous = false;  // the footer: never starts a page alone
};
struct Spacer {
  double lines = 0.0;  // in body lines
};
struct Table {
  std::vector<double> weights;
  std::vector<std::vector<std::string>> rows;  // with a header, the first row: bold, on every page
  std::vector<bool> right;                     // columns set flush right (amounts)
  bool header = true;
  bool ruled = true;
};
using Element = std::variant<Paragraph, Spacer, Table>;

struct Document {
  std::string title;
  std::vector<Element> flow;

  void paragraph(std::string text, TextStyle style = {}) {
    flow.emplace_back(Paragraph{std::move(text), style});
  }
  void space(double lines) { flow.emplace_back(Spacer{lines}); }
  void footer(std::string text, TextStyle style) {
    flow.emplace_back(Paragraph{std::move(text), style, false, true});
  }
  void heading(std::string text) {
    flow.emplace_back(Paragraph{std::move(text), {14.0, true}, true});
    space(0.5);
  }
  Table& table(std::vector<double> weights, std::vector<std::string> header, std::vector<bool> right = {}) {
    flow.emplace_back(Table{std::move(weights), {std::move(header)}, std::move(right)});
    return std::get<Table>(flow.back());
  }
  // Label and figure lines that line up, without header or rules.
  Table& columns(std::vector<double> weights, std::vector<bool> right) {
    flow.emplace_back(Table{std::move(weights), {}, std::move(right), false, false});
    return std::get<Table>(flow.back());
  }
};

// ---------------------------------------------------------------------------------------------
// Page geometry (points) and text sizes.

constexpr double kPageWidth = 595.2756;   // A4, 210 mm
constexpr double kPageHeight = 841.8898;  // 297 mm
constexpr double kMargin = 15.0 * 72.0 / 25.4;
constexpr double kContentWidth = kPageWidth - 2 * kMargin;
constexpr double kBodySize = 11.0;
constexpr double kCellPadX = 4.0;
constexpr double kCellPadY = 3.0;
constexpr double kRuleWidth = 0.5;

template <class T, void (*F)(T*)>
struct Deleter {
  void operator()(T* p) const {
    if (p) F(p);
  }
};
void unref_object(void* p) {
  g_object_unref(p);
}
using LayoutPtr = std::unique_ptr<PangoLayout, Deleter<void, unref_object>>;
using SurfacePtr = std::unique_ptr<cairo_surface_t, Deleter<cairo_surface_t, cairo_surface_destroy>>;
using CairoPtr = std::unique_ptr<cairo_t, Deleter<cairo_t, cairo_destroy>>;
using FontDescPtr =
    std::unique_ptr<PangoFontDescription, Deleter<PangoFontDescription, pango_font_description_free>>;

std::string system_message(int err) {
  return std::strerror(err);
}

// ---------------------------------------------------------------------------------------------
// The output file: a unique temporary file beside the target, renamed over it when complete.

class AtomicFile {
 public:
  explicit AtomicFile(const fs::path& target) : target_(target) {
    if (target.filename().empty() || target.filename() == "." || target.filename() == "..")
      throw PdfError::pdf(fmt::format("not a file name: {}", target.string()));
    fs::path dir = target.parent_path();
    if (dir.empty()) dir = ".";
    std::string name = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0)
      throw PdfError::pdf(fmt::format("cannot create {}: {}", target.string(), system_message(errno)));
    temp_ = std::move(name);
  }
  ~AtomicFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!temp_.empty()) ::unlink(temp_.c_str());
  }
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  static cairo_status_t write(void* closure, const unsigned char* data, unsigned int length) {
    auto* self = static_cast<AtomicFile*>(closure);
    if (self->error_) return CAIRO_STATUS_WRITE_ERROR;
    while (length > 0) {
      ssize_t n = ::write(self->fd_, data, length);
      if (n < 0) {
        if (errno == EINTR) continue;
        self->error_ = errno;
        return CAIRO_STATUS_WRITE_ERROR;
      }
      data += n;
      length -= static_cast<unsigned int>(n);
    }
    return CAIRO_STATUS_SUCCESS;
  }

  // The system's text of the first failed write, if any.
  std::optional<std::string> write_error() const {
    if (!error_) return std::nullopt;
    return system_message(error_);
  }

  // Gives the file the mode a plain create would, flushes it and moves it into place.
  void commit() {
    ::fchmod(fd_, target_mode());
    if (::fsync(fd_) != 0) fail(errno);
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) fail(errno);
    if (::rename(temp_.c_str(), target_.c_str()) != 0) fail(errno);
    temp_.clear();
  }

 private:
  [[noreturn]] void fail(int err) const {
    throw PdfError::pdf(fmt::format("cannot write {}: {}", target_.string(), system_message(err)));
  }

  // An existing file keeps its mode; a new one is the user's alone, whatever the umask.
  mode_t target_mode() const {
    struct stat st {};
    if (::stat(target_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
    return 0600;
  }

  fs::path target_;
  std::string temp_;
  int fd_ = -1;
  int error_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Layout: the flow is placed top to bottom inside the margins and continues on a new page when
// the next line or table row does not fit.

struct LineBox {
  double top = 0.0;  // of the logical line box, from the layout's top
  double height = 0.0;
  double baseline = 0.0;  // from the layout's top
  double left = 0.0;
};

std::vector<LineBox> line_boxes(PangoLayout* layout) {
  std::vector<LineBox> out;
  PangoLayoutIter* it = pango_layout_get_iter(layout);
  do {
    PangoRectangle logical;
    pango_layout_iter_get_line_extents(it, nullptr, &logical);
    out.push_back({pango_units_to_double(logical.y), pango_units_to_double(logical.height),
                   pango_units_to_double(pango_layout_iter_get_baseline(it)),
                   pango_units_to_double(logical.x)});
  } while (pango_layout_iter_next_line(it));
  pango_layout_iter_free(it);
  return out;
}

class PageWriter {
 public:
  PageWriter(cairo_t* cr, const ReportFonts& fonts)
      : cr_(cr),
        family_(fonts.family),
        context_(make_context(fonts.map)),
        text_context_(make_context(fonts.text_map)) {
    LayoutPtr probe = make_layout("X", {}, kContentWidth);
    line_height_ = line_boxes(probe.get()).front().height;
  }
  ~PageWriter() {
    g_object_unref(context_);
    g_object_unref(text_context_);
  }
  PageWriter(const PageWriter&) = delete;
  PageWriter& operator=(const PageWriter&) = delete;

  void render(const Document& doc) {
    cairo_set_source_rgb(cr_, 0, 0, 0);
    for (std::size_t i = 0; i < doc.flow.size(); ++i) {
      const auto* p = std::get_if<Paragraph>(&doc.flow[i]);
      if (p && p->keep_with_next && y_ > kTop) {
        // The heading, the space after it and the first line or row of what it introduces.
        double needed = 0;
        for (std::size_t k = i; k < doc.flow.size() && k <= i + 2; ++k) {
          needed += leading_height(doc.flow[k]);
          if (!std::holds_alternative<Spacer>(doc.flow[k]) && k > i) break;
        }
        if (y_ + needed > kBottom) new_page();
      }
      tail_ = std::holds_alternative<Table>(doc.flow[i]) ? tail_height(doc, i + 1) : 0.0;
      std::visit([this](const auto& e) { place(e); }, doc.flow[i]);
    }
    cairo_show_page(cr_);
  }

 private:
  static constexpr double kTop = kMargin;
  static constexpr double kBottom = kPageHeight - kMargin;

  PangoContext* make_context(PangoFontMap* map) const {
    PangoContext* context = pango_font_map_create_context(map);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    // Sizes in points are user-space units of the PDF surface.
    pango_cairo_context_set_resolution(context, 72.0);
    pango_context_set_round_glyph_positions(context, FALSE);
    pango_cairo_update_context(cr_, context);
    return context;
  }

  LayoutPtr make_layout(std::string_view text, TextStyle style, double width, bool right = false) const {
    LayoutPtr layout(pango_layout_new(context_));
    FontDescPtr desc(pango_font_description_new());
    pango_font_description_set_family(desc.get(), family_.c_str());
    pango_font_description_set_weight(desc.get(), style.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(desc.get(), PANGO_STYLE_NORMAL);
    pango_font_description_set_size(
        desc.get(), static_cast<int>((style.size > 0 ? style.size : kBodySize) * PANGO_SCALE));
    pango_layout_set_font_description(layout.get(), desc.get());
    // A right-to-left name stays where a left-to-right one would start.
    pango_layout_set_auto_dir(layout.get(), FALSE);
    if (width > 0) {
      pango_layout_set_width(layout.get(), pango_units_from_double(width));
      pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
    }
    pango_layout_set_alignment(layout.get(), right ? PANGO_ALIGN_RIGHT : PANGO_ALIGN_LEFT);
    // Text handed to pango must be UTF-8 without NUL; stored notes are not guaranteed to be.
    const std::string clean = sanitize_utf8(text, /*replace_nul=*/true);
    pango_layout_set_text(layout.get(), clean.data(), static_cast<int>(clean.size()));
    return layout;
  }

  void new_page() {
    cairo_show_page(cr_);
    y_ = kTop;
    body_top_ = kTop;
    // A table that goes on here shows its header row again first.
    if (const Table* t = repeating_) {
      repeating_ = nullptr;
      auto cells = row_cells(*t, 0);
      place_row(cells, repeating_widths_, true);
      repeating_ = t;
      body_top_ = y_;
    }
  }

  // Draws line `index` of the layout with its line box's top at `top`.
  void draw_line(PangoLayout* layout, const LineBox& box, int index, double x, double top) {
    PangoLayoutLine* line = pango_layout_get_line_readonly(layout, index);
    const double baseline = top + (box.baseline - box.top);
    write_colour_runs_as_text(layout, line, x + box.left, baseline);
    cairo_move_to(cr_, x + box.left, baseline);
    pango_cairo_show_layout_line(cr_, line);
  }

  static bool is_colour_font(PangoFont* font) {
    if (!font || !PANGO_IS_FC_FONT(font)) return false;
    FcPattern* pattern = pango_fc_font_get_pattern(PANGO_FC_FONT(font));
    FcBool colour = FcFalse;
    return pattern && FcPatternGetBool(pattern, FC_COLOR, 0, &colour) == FcResultMatch && colour;
  }

  // The text of the line's colour-font runs, in the monochrome set at almost no opacity where
  // the run's pictures go, so that the PDF's text reads as typed.
  void write_colour_runs_as_text(PangoLayout* layout, PangoLayoutLine* line, double x, double baseline) {
    const char* text = pango_layout_get_text(layout);
    double run_x = x;
    for (GSList* l = line->runs; l; l = l->next) {
      const auto* run = static_cast<const PangoGlyphItem*>(l->data);
      const double width = pango_units_to_double(pango_glyph_string_get_width(run->glyphs));
      if (is_colour_font(run->item->analysis.font)) {
        LayoutPtr hidden(pango_layout_new(text_context_));
        pango_layout_set_font_description(hidden.get(), pango_layout_get_font_description(layout));
        pango_layout_set_auto_dir(hidden.get(), FALSE);
        pango_layout_set_text(hidden.get(), text + run->item->offset, run->item->length);
        cairo_save(cr_);
        cairo_set_source_rgba(cr_, 0, 0, 0, 1.0 / 255.0);
        cairo_move_to(cr_, run_x, baseline);
        pango_cairo_show_layout_line(cr_, pango_layout_get_line_readonly(hidden.get(), 0));
        cairo_restore(cr_);
      }
      run_x += width;
    }
  }

  void place(const Paragraph& p) {
    LayoutPtr layout = make_layout(p.text, p.style, kContentWidth);
    const auto boxes = line_boxes(layout.get());
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      if (y_ + boxes[i].height > kBottom && y_ > kTop) new_page();
      draw_line(layout.get(), boxes[i], static_cast<int>(i), kMargin, y_);
      y_ += boxes[i].height;
    }
  }

  // Height of the spacers and the footer from `from` on, when a footer follows with nothing else
  // between; else 0.
  double tail_height(const Document& doc, std::size_t from) const {
    double h = 0;
    for (std::size_t k = from; k < doc.flow.size(); ++k) {
      if (const auto* s = std::get_if<Spacer>(&doc.flow[k])) {
        h += s->lines * line_height_;
        continue;
      }
      const auto* p = std::get_if<Paragraph>(&doc.flow[k]);
      if (!p || !p->keep_with_previous) return 0.0;
      LayoutPtr layout = make_layout(p->text, p->style, kContentWidth);
      return h + layout_height(layout.get());
    }
    return 0.0;
  }

  // Height of an element's first line (a table's first row, a spacer whole).
  double leading_height(const Element& element) const {
    if (const auto* s = std::get_if<Spacer>(&element)) return s->lines * line_height_;
    if (const auto* p = std::get_if<Paragraph>(&element)) {
      LayoutPtr layout = make_layout(p->text, p->style, kContentWidth);
      return p->keep_with_next ? layout_height(layout.get()) : line_boxes(layout.get()).front().height;
    }
    const auto& t = std::get<Table>(element);
    if (t.rows.empty()) return 0.0;
    // A header row goes nowhere without the first row under it.
    const double first = row_height(row_cells(t, 0));
    return t.header && t.rows.size() > 1 ? first + row_height(row_cells(t, 1)) : first;
  }

  // Widths by weight, except that a figure column is made as wide as its widest figure, so a
  // figure never wraps; the other columns share what is left by weight.
  const std::vector<double>& column_widths(const Table& t) const {
    auto [it, fresh] = widths_.try_emplace(&t);
    if (!fresh) return it->second;
    std::vector<double>& widths = it->second;
    double weight_sum = 0;
    for (double w : t.weights) weight_sum += w;
    for (double w : t.weights) widths.push_back(kContentWidth * w / weight_sum);

    double figures = 0;       // width the figure columns take
    double text_weights = 0;  // weights of the others
    std::vector<double> natural(widths.size(), 0.0);
    for (std::size_t c = 0; c < widths.size(); ++c) {
      if (!(c < t.right.size() && t.right[c])) {
        text_weights += t.weights[c];
        continue;
      }
      for (std::size_t r = 0; r < t.rows.size(); ++r) {
        if (c >= t.rows[r].size()) continue;
        LayoutPtr layout = make_layout(t.rows[r][c], {0.0, t.header && r == 0}, 0.0);
        PangoRectangle logical;
        pango_layout_get_extents(layout.get(), nullptr, &logical);
        // A point to spare, so the measured width is never short by a rounding.
        natural[c] = std::max(natural[c], pango_units_to_double(logical.width) + 2 * kCellPadX + 1.0);
      }
      figures += std::max(widths[c], natural[c]);
    }
    const double rest = kContentWidth - figures;
    // Figures wider than the page share it by weight and wrap after all.
    if (figures <= kContentWidth) {
      for (std::size_t c = 0; c < widths.size(); ++c) {
        if (c < t.right.size() && t.right[c])
          widths[c] = std::max(widths[c], natural[c]);
        else
          widths[c] = rest * t.weights[c] / text_weights;
      }
    }
    return widths;
  }

  static double layout_height(PangoLayout* layout) {
    double h = 0;
    for (const auto& box : line_boxes(layout)) h += box.height;
    return h;
  }

  void place(const Spacer& s) { y_ = std::min(y_ + s.lines * line_height_, kBottom); }

  struct Cell {
    LayoutPtr layout;
    std::vector<LineBox> boxes;
    std::size_t next = 0;  // first line not drawn yet

    double remaining_height() const {
      double h = 0;
      for (std::size_t i = next; i < boxes.size(); ++i) h += boxes[i].height;
      return h;
    }
    // Lines from `next` that fit into `room`.
    std::size_t fitting(double room) const {
      std::size_t n = 0;
      double h = 0;
      for (std::size_t i = next; i < boxes.size() && h + boxes[i].height <= room; ++i, ++n)
        h += boxes[i].height;
      return n;
    }
  };

  std::vector<Cell> row_cells(const Table& t, std::size_t r) const {
    const auto widths = column_widths(t);
    const TextStyle style{0.0, t.header && r == 0};
    std::vector<Cell> cells;
    for (std::size_t c = 0; c < widths.size(); ++c) {
      const std::string_view text =
          c < t.rows[r].size() ? std::string_view(t.rows[r][c]) : std::string_view();
      const bool right = c < t.right.size() && t.right[c];
      Cell cell{make_layout(text, style, widths[c] - 2 * kCellPadX, right), {}, 0};
      cell.boxes = line_boxes(cell.layout.get());
      cells.push_back(std::move(cell));
    }
    return cells;
  }

  static double row_height(const std::vector<Cell>& cells) {
    double tallest = 0;
    for (const auto& c : cells) tallest = std::max(tallest, c.remaining_height());
    return tallest + 2 * kCellPadY;
  }

  void place(const Table& t) {
    if (t.rows.empty()) return;
    const auto widths = column_widths(t);
    const std::size_t last = t.rows.size() - 1;
    for (std::size_t r = 0; r < t.rows.size(); ++r) {
      auto cells = row_cells(t, r);
      if (t.header && r == 0 && t.rows.size() > 1) {
        // The header never ends a page alone: it goes on with the first row below it.
        double both = row_height(cells) + row_height(row_cells(t, 1));
        if (last == 1) both += tail_;
        if (y_ > kTop && y_ + both > kBottom && both <= kBottom - kTop) new_page();
      } else if (r == last && tail_ > 0) {
        // Nor does the footer: the last row goes on to the next page with it.
        const double h = row_height(cells);
        const double below_header = repeating_ ? row_height(row_cells(t, 0)) : 0.0;
        if (y_ > body_top_ && y_ + h <= kBottom && y_ + h + tail_ > kBottom &&
            kTop + below_header + h + tail_ <= kBottom)
          new_page();
      }
      place_row(cells, widths, t.ruled);
      if (t.header && r == 0) {
        repeating_ = &t;
        repeating_widths_ = widths;
      }
    }
    repeating_ = nullptr;
  }

  // A row goes whole onto the page when it fits there, else onto the next page when it fits on
  // one; only a row taller than a page is split, and no rule is drawn at the split.
  void place_row(std::vector<Cell>& cells, const std::vector<double>& widths, bool ruled) {
    bool first_slice = true;
    for (;;) {
      double rest = 0;
      for (const auto& c : cells) rest = std::max(rest, c.remaining_height());
      const double full = rest + 2 * kCellPadY;
      if (y_ + full <= kBottom) {
        std::vector<std::size_t> counts;
        for (const auto& c : cells) counts.push_back(c.boxes.size() - c.next);
        draw_slice(cells, widths, counts, full, ruled && first_slice, ruled, ruled);
        y_ += full;
        return;
      }
      if (y_ > body_top_ && first_slice && full <= kBottom - body_top_) {
        new_page();
        continue;
      }
      const double room = kBottom - y_ - 2 * kCellPadY;
      std::vector<std::size_t> counts;
      bool any = false;
      for (const auto& c : cells) {
        counts.push_back(c.fitting(room));
        any = any || counts.back() > 0;
      }
      if (!any) {
        if (y_ > body_top_) {
          new_page();
          continue;
        }
        // A single line taller than a page: place one line per cell anyway.
        for (std::size_t i = 0; i < cells.size(); ++i)
          counts[i] = cells[i].next < cells[i].boxes.size() ? 1 : 0;
      }
      double height = 0;
      for (std::size_t i = 0; i < cells.size(); ++i) {
        double h = 0;
        for (std::size_t k = 0; k < counts[i]; ++k) h += cells[i].boxes[cells[i].next + k].height;
        height = std::max(height, h);
      }
      bool done = true;
      for (std::size_t i = 0; i < cells.size(); ++i)
        done = done && cells[i].next + counts[i] == cells[i].boxes.size();
      draw_slice(cells, widths, counts, height + 2 * kCellPadY, ruled && first_slice, ruled && done, ruled);
      y_ += height + 2 * kCellPadY;
      if (done) return;
      first_slice = false;
      new_page();
    }
  }

  // Draws the next counts[i] lines of each cell in a band of the given height at y_, with its
  // vertical rules, the top rule when the band starts the row and the bottom one when it ends it.
  void draw_slice(std::vector<Cell>& cells, const std::vector<double>& widths,
                  const std::vector<std::size_t>& counts, double height, bool top_rule, bool bottom_rule,
                  bool side_rules) {
    double x = kMargin;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      double line_top = y_ + kCellPadY;
      auto& cell = cells[i];
      for (std::size_t k = 0; k < counts[i]; ++k) {
        const std::size_t index = cell.next + k;
        draw_line(cell.layout.get(), cell.boxes[index], static_cast<int>(index), x + kCellPadX, line_top);
        line_top += cell.boxes[index].height;
      }
      cell.next += counts[i];
      x += widths[i];
    }

    cairo_save(cr_);
    cairo_set_line_width(cr_, kRuleWidth);
    cairo_set_line_cap(cr_, CAIRO_LINE_CAP_SQUARE);
    x = kMargin;
    for (std::size_t i = 0; side_rules && i <= widths.size(); ++i) {
      cairo_move_to(cr_, x, y_);
      cairo_line_to(cr_, x, y_ + height);
      if (i < widths.size()) x += widths[i];
    }
    if (top_rule) {
      cairo_move_to(cr_, kMargin, y_);
      cairo_line_to(cr_, kMargin + kContentWidth, y_);
    }
    if (bottom_rule) {
      cairo_move_to(cr_, kMargin, y_ + height);
      cairo_line_to(cr_, kMargin + kContentWidth, y_ + height);
    }
    cairo_stroke(cr_);
    cairo_restore(cr_);
  }

  cairo_t* cr_;
  std::string family_;
  PangoContext* context_ = nullptr;
  PangoContext* text_context_ = nullptr;  // monochrome fonts only
  double line_height_ = kBodySize;
  double y_ = kTop;
  double body_top_ = kTop;            // where rows start on this page: below a repeated header
  const Table* repeating_ = nullptr;  // the table being placed, whose header starts each new page
  std::vector<double> repeating_widths_;
  double tail_ = 0.0;  // what must end the page with the table's last row: the footer and its space
  mutable std::map<const Table*, std::vector<double>> widths_;
};

void write_document(const Document& doc, const ReportFonts& fonts, const fs::path& path) {
  AtomicFile file(path);
  {
    SurfacePtr surface(
        cairo_pdf_surface_create_for_stream(&AtomicFile::write, &file, kPageWidth, kPageHeight));
    cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_TITLE, doc.title.c_str());
    cairo_status_t status = CAIRO_STATUS_SUCCESS;
    {
      CairoPtr cr(cairo_create(surface.get()));
      PageWriter(cr.get(), fonts).render(doc);
      status = cairo_status(cr.get());
    }
    cairo_surface_finish(surface.get());
    if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface.get());
    if (auto err = file.write_error())
      throw PdfError::pdf(fmt::format("cannot write {}: {}", path.string(), *err));
    if (status != CAIRO_STATUS_SUCCESS) throw PdfError::pdf(cairo_status_to_string(status));
  }
  file.commit();
}

// ---------------------------------------------------------------------------------------------
// The report's content.

struct CategorySum {
  Id id = 0;
  double total = 0.0;
};

// The month's expenses by category, largest first: each split line under its own category and
// what a transaction's lines leave uncovered under the transaction's, as every other figure by
// category counts them. Ids that name no category keep rows of their own.
std::vector<CategorySum> expenses_by_category(const Database& db, int year, unsigned month) {
  std::vector<CategorySum> out;
  const auto range = analytics::checked_month_range(year, month);
  if (!range) return out;
  try {
    auto st = db.prepare(
        fmt::format("SELECT category_id, SUM(base) AS total FROM ({}) GROUP BY category_id ORDER BY total "
                    "DESC, category_id",
                    analytics::category_share_rows("", "transactions t",
                                                   "+t.type = 'expense' AND t.date >= ?1 AND t.date < ?2")));
    st.bind_all(range->from, range->until);
    while (st.step()) out.push_back({st.get_int64(0), st.get_double(1)});
  } catch (const DatabaseError& e) {
    throw PdfError::database(e.what());
  }
  return out;
}

Document build_report(const Database& db, int year, unsigned month, std::string_view currency) {
  Document doc;
  doc.title = "Pursly - Monthly Report";
  const std::string_view month_text =
      (month >= 1 && month <= 12) ? month_name(month) : std::string_view("Unknown");
  doc.paragraph(fmt::format("Pursly - {} {} Report", month_text, year), {18.0, true});
  doc.space(1.5);

  std::vector<Transaction> transactions;
  try {
    transactions = db.list_transactions_by_month(year, month);
  } catch (const DatabaseError& e) {
    throw PdfError::database(e.what());
  }

  // A category that cannot be read is reported as "Unknown"; each id is looked up once.
  std::unordered_map<Id, std::string> names;
  auto category_name = [&](Id id) -> const std::string& {
    auto it = names.find(id);
    if (it != names.end()) return it->second;
    std::string name = "Unknown";
    try {
      name = db.get_category(id).name;
    } catch (const DatabaseError&) {
    }
    return names.emplace(id, std::move(name)).first->second;
  };

  double income = 0.0;
  double expense = 0.0;
  std::vector<const Transaction*> expenses;  // newest first, as listed
  for (const auto& t : transactions) {
    const double value = t.amount * t.exchange_rate;
    if (t.transaction_type == TransactionType::Income) {
      income += value;
    } else {
      expense += value;
      expenses.push_back(&t);
    }
  }
  // Each total is rounded once, and the net is that of the printed figures.
  income = round_decimal(income, 2);
  expense = round_decimal(expense, 2);
  const double net = round_decimal(income - expense, 2);

  doc.heading("Summary");
  // Labels and figures in columns: spaces cannot line up a proportional font.
  Table& summary = doc.columns({2, 2, 5}, {false, true, false});
  summary.rows.push_back({"Total Income:", fmt::format("{} {}", format_2dp(income), currency)});
  summary.rows.push_back({"Total Expenses:", fmt::format("{} {}", format_2dp(expense), currency)});
  summary.rows.push_back({"Net:", fmt::format("{} {}", format_2dp(net), currency)});
  doc.space(1.0);

  if (!expenses.empty()) {
    const auto sums = expenses_by_category(db, year, month);
    doc.heading("Expense Breakdown by Category");
    Table& table = doc.table({3, 2, 1}, {"Category", "Amount", "% of Total"}, {false, true, true});
    for (const auto& s : sums) {
      const double share = expense > 0.0 ? s.total / expense * 100.0 : 0.0;
      table.rows.push_back({category_name(s.id), format_2dp(s.total), fmt::format("{:.1f}%", share)});
    }
    doc.space(1.0);

    std::stable_sort(expenses.begin(), expenses.end(),
                     [](const Transaction* a, const Transaction* b) { return a->amount > b->amount; });
    doc.heading("Top Expenses");
    Table& top = doc.table({2, 2, 2, 3}, {"Date", "Category", "Amount", "Note"}, {false, false, true, false});
    for (std::size_t i = 0; i < expenses.size() && i < 5; ++i) {
      const Transaction& t = *expenses[i];
      top.rows.push_back({format_date(t.date), category_name(t.category_id),
                          fmt::format("{} {}", format_2dp(t.amount), t.currency), t.note.value_or("-")});
    }
    doc.space(1.0);
  }

  const std::string key = month_key(year, month);
  std::vector<Budget> budgets;
  try {
    budgets = db.list_budgets_for_month(key);
  } catch (const DatabaseError& e) {
    throw PdfError::database(e.what());
  }
  if (!budgets.empty()) {
    doc.heading("Budget vs Actual");
    Table& table =
        doc.table({3, 2, 2, 1}, {"Category", "Budget", "Spent", "Used"}, {false, true, true, true});
    for (const auto& b : budgets) {
      const std::string name = category_name(b.category_id);
      std::optional<Database::BudgetProgress> progress;
      try {
        progress = db.get_budget_progress(b.category_id, key);
      } catch (const DatabaseError& e) {
        throw PdfError::database(e.what());
      }
      const double budgeted = progress ? progress->budget : b.amount;
      const double spent = progress ? progress->spent : 0.0;
      const double percent = progress ? progress->percent : 0.0;
      table.rows.push_back({name, format_2dp(budgeted), format_2dp(spent), fmt::format("{:.0f}%", percent)});
    }
  }

  doc.space(1.5);
  doc.footer(fmt::format("Generated by Pursly on {}", format_local_datetime(clock().now_local(), false)),
             {8.0, false});
  return doc;
}

}  // namespace

std::string report_file_name(int year, unsigned month) {
  return fmt::format("pursly-report-{:04}-{:02}.pdf", year, month);
}

std::vector<fs::path> default_report_font_dirs() {
  return {"/usr/share/fonts/truetype/liberation", "/usr/share/fonts/liberation-sans", "/usr/share/fonts/TTF"};
}

void generate_monthly_report(const Database& db, int year, unsigned month, std::string_view currency,
                             const fs::path& path, const ReportOptions& options) {
  std::optional<fs::path> font_dir;
  for (const auto& dir : options.font_dirs) {
    std::error_code ec;
    if (fs::exists(dir / "LiberationSans-Regular.ttf", ec)) {
      font_dir = dir;
      break;
    }
  }
  if (!font_dir) throw PdfError::font_not_found();
  const ReportFonts fonts = load_fonts(*font_dir);
  const Document doc = build_report(db, year, month, currency);
  write_document(doc, fonts, path);
}

}  // namespace pursly
