#pragma once
// A bank statement as a PDF with real text, for the import tests of the display.
#include <cairo-pdf.h>
#include <cairo.h>

#include <string>
#include <vector>

namespace pursly::uitest {

// A one-page statement with real text, one line per entry.
inline std::string statement_pdf(const std::vector<std::string>& lines) {
  std::string out;
  auto append = [](void* closure, const unsigned char* data, unsigned int length) -> cairo_status_t {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
  };
  cairo_surface_t* s = cairo_pdf_surface_create_for_stream(append, &out, 420, 300);
  cairo_t* cr = cairo_create(s);
  cairo_select_font_face(cr, "Liberation Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 10);
  double y = 30;
  for (const auto& line : lines) {
    cairo_move_to(cr, 20, y);
    cairo_show_text(cr, line.c_str());
    y += 16;
  }
  cairo_show_page(cr);
  cairo_destroy(cr);
  cairo_surface_finish(s);
  cairo_surface_destroy(s);
  return out;
}

}  // namespace pursly::uitest
