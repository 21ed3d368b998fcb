#pragma once
// The on-screen number pad of amount fields.
#include <gtkmm/widget.h>

namespace pursly {

// Hangs a number pad popover on an editable field (a Gtk::Entry or an AdwEntryRow) and opens
// it when the field is clicked. The pad writes into the field's text; the field owns the pad.
void attach_numpad(Gtk::Widget& field);

}  // namespace pursly
