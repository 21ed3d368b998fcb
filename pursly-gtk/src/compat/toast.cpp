#include "compat/toast.hpp"

#include "compat/adw.hpp"

namespace pursly::adw {

namespace {
std::function<void(const std::string&)>& listener() {
  static std::function<void(const std::string&)> fn;
  return fn;
}
}  // namespace

ToastOverlay::ToastOverlay() : Gtk::Widget(adw_toast_overlay_new()) {}
void ToastOverlay::set_child(Gtk::Widget& child) { adw_toast_overlay_set_child(ADW_TOAST_OVERLAY(gobj()), child.gobj()); }
Gtk::Widget* ToastOverlay::get_child() {
  GtkWidget* child = adw_toast_overlay_get_child(ADW_TOAST_OVERLAY(gobj()));
  return child ? Glib::wrap(child) : nullptr;
}

void toast(Gtk::Widget& overlay, std::string_view title, ToastOptions options) {
  g_return_if_fail(ADW_IS_TOAST_OVERLAY(overlay.gobj()));
  const std::string text(title);
  // Toast titles are markup in this libadwaita: escape so "Food & Drink" shows as typed.
  AdwToast* t = adw_toast_new(escape_markup(text).c_str());
  if (options.timeout_seconds) adw_toast_set_timeout(t, *options.timeout_seconds);
  // An error is shown at once, never queued behind start-up notices.
  if (options.high_priority || text.starts_with("Error")) adw_toast_set_priority(t, ADW_TOAST_PRIORITY_HIGH);
  if (!options.button_label.empty()) {
    adw_toast_set_button_label(t, options.button_label.c_str());
    if (options.on_button) connect(t, "button-clicked", std::move(options.on_button));
  }
  if (listener()) listener()(text);
  adw_toast_overlay_add_toast(ADW_TOAST_OVERLAY(overlay.gobj()), t);  // takes the toast
}

void set_toast_listener(std::function<void(const std::string&)> fn) { listener() = std::move(fn); }

}  // namespace pursly::adw
