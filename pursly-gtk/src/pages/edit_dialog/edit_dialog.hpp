#pragma once
// The dialog that changes or deletes one stored transaction: amount, category, payee, date, note,
// tags, split lines and receipts. The log page's recent list and the history page open it.
#include <gtkmm.h>

#include <functional>
#include <memory>

#include "model/models.hpp"
#include "store/database.hpp"

namespace pursly {

// Presents the dialog over the window of `parent` and returns at once; shows nothing when the
// transaction cannot be read. `toast_overlay` (an AdwToastOverlay) gets the dialog's toasts;
// `on_change` runs after a save, after a delete and after that delete's undo.
void show_edit_dialog(Gtk::Widget& parent, Id transaction_id, std::shared_ptr<Database> db,
                      Gtk::Widget& toast_overlay, std::function<void()> on_change);

}  // namespace pursly
