#include "io/export_pdf.hpp"

#include <cairo-pdf.h>
#include <cairo.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <variant>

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
  bool keep_with_next = false;  // a heading: moves to the next page rather than end one alone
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

constexpr const char* kFontStyles[] = {"Regular", "Bold", "Italic", "BoldItalic"};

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
// The font family, loaded from its own folder into a private fontconfig set, so the document
// embeds exactly these files whatever else the system has installed.

struct ReportFonts {
  PangoFontMap* map = nullptr;
  std::string family = "Liberation Sans";
};

// Checks one style's file; its identity (device, inode, size, change time) goes into `key`.
void check_font_file(const fs::path& path, std::string_view style, std::string& key, std::string& family) {
  const std::string file = path.string();
  struct stat st {};
  if (::access(file.c_str(), R_OK) != 0 || ::stat(file.c_str(), &st) != 0)
    throw PdfError::pdf(fmt::format("cannot read font file {}: {}", file, system_message(errno)));
  int count = 0;
  FcPattern* pattern = FcFreeTypeQuery(reinterpret_cast<const FcChar8*>(file.c_str()), 0, nullptr, &count);
  if (!pattern) throw PdfError::pdf(fmt::format("cannot load font file {}", file));
  FcChar8* format = nullptr;
  const bool truetype = FcPatternGetString(pattern, FC_FONTFORMAT, 0, &format) == FcResultMatch &&
                        std::strcmp(reinterpret_cast<const char*>(format), "TrueType") == 0;
  FcChar8* name = nullptr;
  if (style == "Regular" && FcPatternGetString(pattern, FC_FAMILY, 0, &name) == FcResultMatch)
    family = reinterpret_cast<const char*>(name);
  FcPatternDestroy(pattern);
  if (!truetype) throw PdfError::pdf(fmt::format("not a TrueType font: {}", file));
  key +=
      fmt::format("|{}:{}:{}:{}.{}", st.st_dev, st.st_ino, st.st_size, st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
}

// The four styles of the folder. Font maps are kept for the life of the process, one per state
// of a folder's files: pango 1.50 does not release the fontconfig set of a font map it
// finalises, and a kept map also spares the next report the loading.
ReportFonts load_fonts(const fs::path& dir) {
  FcInit();
  std::string key = dir.string();
  std::string family = "Liberation Sans";
  std::vector<std::string> files;
  for (const char* style : kFontStyles) {
    fs::path path = dir / fmt::format("LiberationSans-{}.ttf", style);
    check_font_file(path, style, key, family);
    files.push_back(path.string());
  }

  static std::mutex mutex;
  static std::map<std::string, ReportFonts> loaded;
  std::lock_guard lock(mutex);
  if (auto it = loaded.find(key); it != loaded.end()) return it->second;

  FcConfig* config = FcConfigCreate();
  if (!config) throw PdfError::pdf("cannot create a font configuration");
  for (const auto& file : files) {
    if (!FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(file.c_str()))) {
      FcConfigDestroy(config);
      throw PdfError::pdf(fmt::format("cannot load font file {}", file));
    }
  }
  PangoFontMap* map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
  if (!map || !PANGO_IS_FC_FONT_MAP(map)) {
    if (map) g_object_unref(map);
    FcConfigDestroy(config);
    throw PdfError::pdf("no FreeType font support");
  }
  pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map), config);
  FcConfigDestroy(config);  // the map holds its own reference
  return loaded.emplace(key, ReportFonts{map, family}).first->second;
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
  PageWriter(cairo_t* cr, const ReportFonts& fonts) : cr_(cr), family_(fonts.family) {
    context_ = pango_font_map_create_context(fonts.map);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(context_, options);
    cairo_font_options_destroy(options);
    // Sizes in points are user-space units of the PDF surface.
    pango_cairo_context_set_resolution(context_, 72.0);
    pango_context_set_round_glyph_positions(context_, FALSE);
    pango_cairo_update_context(cr_, context_);

    LayoutPtr probe = make_layout("X", {}, kContentWidth);
    line_height_ = line_boxes(probe.get()).front().height;
  }
  ~PageWriter() { g_object_unref(context_); }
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
      std::visit([this](const auto& e) { place(e); }, doc.flow[i]);
    }
    cairo_show_page(cr_);
  }

 private:
  static constexpr double kTop = kMargin;
  static constexpr double kBottom = kPageHeight - kMargin;

  LayoutPtr make_layout(std::string_view text, TextStyle style, double width, bool right = false) const {
    LayoutPtr layout(pango_layout_new(context_));
    FontDescPtr desc(pango_font_description_new());
    pango_font_description_set_family(desc.get(), family_.c_str());
    pango_font_description_set_weight(desc.get(), style.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(desc.get(), PANGO_STYLE_NORMAL);
    pango_font_description_set_size(
        desc.get(), static_cast<int>((style.size > 0 ? style.size : kBodySize) * PANGO_SCALE));
    pango_layout_set_font_description(layout.get(), desc.get());
    pango_layout_set_width(layout.get(), pango_units_from_double(std::max(width, 1.0)));
    pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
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
    cairo_move_to(cr_, x + box.left, top + (box.baseline - box.top));
    pango_cairo_show_layout_line(cr_, pango_layout_get_line_readonly(layout, index));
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

  std::vector<double> column_widths(const Table& t) const {
    double weight_sum = 0;
    for (double w : t.weights) weight_sum += w;
    std::vector<double> widths;
    for (double w : t.weights) widths.push_back(kContentWidth * w / weight_sum);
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
    const auto widths = column_widths(t);
    for (std::size_t r = 0; r < t.rows.size(); ++r) {
      auto cells = row_cells(t, r);
      if (t.header && r == 0 && t.rows.size() > 1) {
        // The header never ends a page alone: it goes on with the first row below it.
        const double both = row_height(cells) + row_height(row_cells(t, 1));
        if (y_ > kTop && y_ + both > kBottom && both <= kBottom - kTop) new_page();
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
  double line_height_ = kBodySize;
  double y_ = kTop;
  double body_top_ = kTop;            // where rows start on this page: below a repeated header
  const Table* repeating_ = nullptr;  // the table being placed, whose header starts each new page
  std::vector<double> repeating_widths_;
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
  std::string name;
  double total = 0.0;
};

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
  std::vector<CategorySum> sums;  // in order of first appearance
  std::unordered_map<Id, std::size_t> sum_index;
  std::vector<const Transaction*> expenses;  // newest first, as listed
  for (const auto& t : transactions) {
    const double value = t.amount * t.exchange_rate;
    if (t.transaction_type == TransactionType::Income) {
      income += value;
      continue;
    }
    expense += value;
    expenses.push_back(&t);
    auto [it, fresh] = sum_index.try_emplace(t.category_id, sums.size());
    if (fresh) sums.push_back({t.category_id, category_name(t.category_id), 0.0});
    sums[it->second].total += value;
  }
  const double net = income - expense;

  doc.heading("Summary");
  // Labels and figures in columns: spaces cannot line up a proportional font.
  Table& summary = doc.columns({2, 2, 5}, {false, true, false});
  summary.rows.push_back({"Total Income:", fmt::format("{} {}", format_2dp(income), currency)});
  summary.rows.push_back({"Total Expenses:", fmt::format("{} {}", format_2dp(expense), currency)});
  summary.rows.push_back({"Net:", fmt::format("{} {}", format_2dp(net), currency)});
  doc.space(1.0);

  if (!expenses.empty()) {
    std::stable_sort(sums.begin(), sums.end(),
                     [](const CategorySum& a, const CategorySum& b) { return a.total > b.total; });
    doc.heading("Expense Breakdown by Category");
    Table& table = doc.table({3, 2, 1}, {"Category", "Amount", "% of Total"}, {false, true, true});
    for (const auto& s : sums) {
      const double share = expense > 0.0 ? s.total / expense * 100.0 : 0.0;
      table.rows.push_back({s.name, format_2dp(s.total), fmt::format("{:.1f}%", share)});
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
  doc.paragraph(fmt::format("Generated by Pursly on {}", format_local_datetime(clock().now_local(), false)),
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
