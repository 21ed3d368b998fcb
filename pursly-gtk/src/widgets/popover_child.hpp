#pragma once
// A popover hung on a widget that does not manage popovers itself (an entry, a plain button).
#include <gtkmm/popover.h>
#include <gtkmm/widget.h>

namespace pursly {

// Makes `popover` a child of `parent` and drops it when `parent` is destroyed, so the parent
// never finalizes with a child it does not know about.
void attach_popover(Gtk::Widget& parent, Gtk::Popover& popover);

}  // namespace pursly
