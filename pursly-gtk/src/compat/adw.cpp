/*
 * Ties std::function handlers to GObject signals and wraps the default style manager. connect
 * moves the handler to the heap and gives GLib a function to call it and one to delete it, so the
 * connection owns it; on_dark_changed builds on that.
 */
#include "compat/adw.hpp"

namespace pursly::adw {

namespace {
// Connected swapped: the handler data comes first, so the signal's own arguments can be ignored.
void run_handler(gpointer data) { (*static_cast<std::function<void()>*>(data))(); }
void free_handler(gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); }
}  // namespace

gulong connect(gpointer object, const char* signal, std::function<void()> handler) {
  auto* heap = new std::function<void()>(std::move(handler));
  return g_signal_connect_data(object, signal, G_CALLBACK(run_handler), heap, free_handler, G_CONNECT_SWAPPED);
}

void set_color_scheme(ColorScheme scheme) {
  // System has no branch of its own: it keeps this default, which also undoes an earlier forced
  // scheme.
  AdwColorScheme value = ADW_COLOR_SCHEME_DEFAULT;
  if (scheme == ColorScheme::ForceLight) value = ADW_COLOR_SCHEME_FORCE_LIGHT;
  if (scheme == ColorScheme::ForceDark) value = ADW_COLOR_SCHEME_FORCE_DARK;
  adw_style_manager_set_color_scheme(adw_style_manager_get_default(), value);
}

bool is_dark() { return adw_style_manager_get_dark(adw_style_manager_get_default()); }

bool is_high_contrast() { return adw_style_manager_get_high_contrast(adw_style_manager_get_default()); }

void on_dark_changed(std::function<void(bool)> handler) {
  // The signal's arguments are dropped on the way, so the flag is read again.
  connect(adw_style_manager_get_default(), "notify::dark", [handler = std::move(handler)] { handler(is_dark()); });
}

std::string escape_markup(std::string_view text) { return Glib::Markup::escape_text(std::string(text)); }

}  // namespace pursly::adw
