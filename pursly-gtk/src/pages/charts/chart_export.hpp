#pragma once
// A chart drawn again off screen and saved as a PNG file.
#include <cairo.h>
#include <gtkmm/widget.h>

#include <functional>
#include <optional>
#include <string>

namespace pursly {

// Owns one cairo surface reference.
struct SurfaceRef {
  cairo_surface_t* surface = nullptr;
  explicit SurfaceRef(cairo_surface_t* s = nullptr) : surface(s) {}
  ~SurfaceRef() { if (surface) cairo_surface_destroy(surface); }
  SurfaceRef(const SurfaceRef&) = delete;
  SurfaceRef& operator=(const SurfaceRef&) = delete;
};

using ChartDraw = std::function<void(cairo_t* cr, double width, double height)>;

// An ARGB32 image of the given size with the chart drawn on a transparent background;
// nothing when the size is empty or cairo cannot make the surface.
std::shared_ptr<SurfaceRef> render_chart_image(int width, int height, const ChartDraw& draw);

// Writes the image as PNG (created or truncated). Nothing on success, else the reason.
std::optional<std::string> write_chart_png(cairo_surface_t* surface, const std::string& path);

// Asks for a file name ("chart.png", PNG filter) over the window of `widget` and writes the
// image there. A dismissed dialog does nothing; a failed write goes to `on_error` with the reason.
void save_surface_dialog(Gtk::Widget& widget, std::shared_ptr<SurfaceRef> image,
                         std::function<void(const std::string& reason)> on_error);

}  // namespace pursly
