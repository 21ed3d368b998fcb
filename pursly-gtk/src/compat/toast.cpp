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

ToastHandle::ToastHandle(AdwToast* toast) : toast_(toast) {
  if (toast_) g_object_ref(toast_);
}
ToastHandle::~ToastHandle() {
  if (toast_) g_object_unref(toast_);
}
ToastHandle& ToastHandle::operator=(ToastHandle&& other) noexcept {
  if (this != &other) {
    if (toast_) g_object_unref(toast_);
    toast_ = std::exchange(other.toast_, nullptr);
  }
  return *this;
}
void ToastHandle::dismiss() {
  if (!toast_) return;
  // A toast that timed out or was closed was dismissed already; the overlay no longer listens.
  if (!g_object_get_data(G_OBJECT(toast_), "pursly-dismissed")) adw_toast_dismiss(toast_);
  g_object_unref(std::exchange(toast_, nullptr));
}

ToastHandle toast(Gtk::Widget& overlay, std::string_view title, ToastOptions options) {
  g_return_val_if_fail(ADW_IS_TOAST_OVERLAY(overlay.gobj()), ToastHandle());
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
  g_signal_connect(t, "dismissed", G_CALLBACK(+[](AdwToast* self, gpointer) {
                     g_object_set_data(G_OBJECT(self), "pursly-dismissed", GINT_TO_POINTER(1));
                   }),
                   nullptr);
  ToastHandle handle(t);
  adw_toast_overlay_add_toast(ADW_TOAST_OVERLAY(overlay.gobj()), t);  // takes the toast
  return handle;
}

void set_toast_listener(std::function<void(const std::string&)> fn) { listener() = std::move(fn); }

}  // namespace pursly::adw
