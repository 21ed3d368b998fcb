#pragma once
// Toasts: the one way pages report an outcome ("Saved: ...", "Error: ...").
#include <adwaita.h>
#include <gtkmm.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace pursly::adw {

class ToastOverlay : public Gtk::Widget {
 public:
  ToastOverlay();
  void set_child(Gtk::Widget& child);
  Gtk::Widget* get_child();
};

struct ToastOptions {
  std::optional<unsigned> timeout_seconds;  // nothing: the toolkit's default; 0: until dismissed
  std::string button_label;                 // e.g. "Undo"; empty: no button
  std::function<void()> on_button;
  bool high_priority = false;               // shown before queued normal toasts
};

// One shown or queued toast; dismiss() takes it away (nothing once it is gone).
class ToastHandle {
 public:
  ToastHandle() = default;
  explicit ToastHandle(AdwToast* toast);  // takes a reference
  ~ToastHandle();
  ToastHandle(ToastHandle&& other) noexcept : toast_(std::exchange(other.toast_, nullptr)) {}
  ToastHandle& operator=(ToastHandle&& other) noexcept;
  ToastHandle(const ToastHandle&) = delete;
  ToastHandle& operator=(const ToastHandle&) = delete;
  void dismiss();

 private:
  AdwToast* toast_ = nullptr;
};

// Shows `title` as typed (no markup) on an overlay (a ToastOverlay, or any AdwToastOverlay). A title
// beginning "Error" is always high priority.
ToastHandle toast(Gtk::Widget& overlay, std::string_view title, ToastOptions options = {});

// Tests: every toast title, in the order shown, goes to this listener as well (nullptr: none).
void set_toast_listener(std::function<void(const std::string&)> listener);

}  // namespace pursly::adw
