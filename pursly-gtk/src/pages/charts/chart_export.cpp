/*
 * Draws a chart into an off-screen image and stores that image as a PNG at a place the user picks.
 * The image travels as a shared SurfaceRef, from render_chart_image into the dialog's response
 * handler, which hands the raw surface to write_chart_png. Rendering happens before the dialog
 * opens, so the file shows the chart as it was drawn then. Rendering reports failure as a null
 * pointer, writing as a reason text.
 */
#include "pages/charts/chart_export.hpp"

#include <gtkmm.h>

#include <cstdio>
#include <memory>

namespace pursly {

std::shared_ptr<SurfaceRef> render_chart_image(int width, int height, const ChartDraw& draw) {
  if (width <= 0 || height <= 0) return nullptr;
  // The SurfaceRef takes the surface before its status is checked, so the early returns release it
  // too.
  auto image = std::make_shared<SurfaceRef>(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  if (cairo_surface_status(image->surface) != CAIRO_STATUS_SUCCESS) return nullptr;
  cairo_t* cr = cairo_create(image->surface);
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
    // cairo_create returns an object even on failure, and it must still be destroyed.
    cairo_destroy(cr);
    return nullptr;
  }
  draw(cr, width, height);
  cairo_destroy(cr);
  cairo_surface_flush(image->surface);
  return image;
}

namespace {

cairo_status_t write_to_file(void* closure, const unsigned char* data, unsigned int length) {
  // A short write becomes an error status, which makes cairo stop and report it.
  return std::fwrite(data, 1, length, static_cast<std::FILE*>(closure)) == length ? CAIRO_STATUS_SUCCESS
                                                                                   : CAIRO_STATUS_WRITE_ERROR;
}

}  // namespace

std::optional<std::string> write_chart_png(cairo_surface_t* surface, const std::string& path) {
  if (!surface) return std::string("no image");
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return std::string("Could not create ") + path;
  const cairo_status_t status = cairo_surface_write_to_png_stream(surface, &write_to_file, file);
  // The file is closed before either status is examined, so no return leaks it. fclose also
  // flushes buffered bytes, so a full disk may show up only here.
  const bool closed = std::fclose(file) == 0;
  if (status != CAIRO_STATUS_SUCCESS) return std::string(cairo_status_to_string(status));
  if (!closed) return std::string("Could not write ") + path;
  return std::nullopt;
}

void save_surface_dialog(Gtk::Widget& widget, std::shared_ptr<SurfaceRef> image,
                         std::function<void(const std::string& reason)> on_error) {
  auto filter = Gtk::FileFilter::create();
  filter->set_name("PNG images");
  filter->add_pattern("*.png");

  auto chooser = Gtk::FileChooserNative::create("Save Chart", Gtk::FileChooser::Action::SAVE, "_Save", "_Cancel");
  if (auto* window = dynamic_cast<Gtk::Window*>(widget.get_root())) chooser->set_transient_for(*window);
  chooser->set_modal(true);
  chooser->add_filter(filter);
  chooser->set_filter(filter);
  chooser->set_current_name("chart.png");

  // The dialog and the image stay alive until the answer comes.
  auto holder = std::make_shared<Glib::RefPtr<Gtk::FileChooserNative>>(chooser);
  chooser->signal_response().connect([holder, image, on_error = std::move(on_error)](int response) {
    auto keep = *holder;
    // The handler belongs to the dialog and holds it through `holder`, a reference cycle.
    // Resetting breaks the cycle, while `keep` holds the dialog until the handler returns.
    holder->reset();
    if (response != static_cast<int>(Gtk::ResponseType::ACCEPT) || !keep) return;
    auto file = keep->get_file();
    const std::string path = file ? file->get_path() : std::string();
    // A chosen location without a local path gives an empty string and ends here without a
    // message.
    if (path.empty()) return;
    if (auto error = write_chart_png(image ? image->surface : nullptr, path); error && on_error) on_error(*error);
  });
  chooser->show();
}

}  // namespace pursly
