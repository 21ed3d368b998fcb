#include "widgets/page_frame.hpp"

namespace pursly {

PageFrame::PageFrame(int maximum_width) : Gtk::Box(Gtk::Orientation::VERTICAL, 0), clamp_(maximum_width) {
  append(overlay_);
  overlay_.set_vexpand(true);
  overlay_.set_child(scroller_);
  // Never a horizontal scroll bar: the content shrinks to the width the window leaves it.
  scroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  scroller_.set_vexpand(true);
  scroller_.set_child(clamp_);
  clamp_.set_margin_start(16);
  clamp_.set_margin_end(16);
  clamp_.set_child(content_);
  content_.set_margin_top(20);
  content_.set_margin_bottom(20);
}

}  // namespace pursly
