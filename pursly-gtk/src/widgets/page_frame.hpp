#pragma once
// The frame of the list pages: a toast overlay over a vertical scroller, its content held to a
// readable width by a clamp. Pages append their groups to content().
#include <gtkmm/box.h>
#include <gtkmm/scrolledwindow.h>

#include "compat/toast.hpp"
#include "compat/widgets.hpp"

namespace pursly {

class PageFrame : public Gtk::Box {
 public:
  explicit PageFrame(int maximum_width = 700);
  PageFrame(const PageFrame&) = delete;
  PageFrame& operator=(const PageFrame&) = delete;

  adw::ToastOverlay& overlay() { return overlay_; }
  Gtk::ScrolledWindow& scroller() { return scroller_; }
  Gtk::Box& content() { return content_; }

 private:
  adw::ToastOverlay overlay_;
  Gtk::ScrolledWindow scroller_;
  adw::Clamp clamp_;
  Gtk::Box content_{Gtk::Orientation::VERTICAL, 20};
};

}  // namespace pursly
