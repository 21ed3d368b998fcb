#pragma once
// "Choose Icon": a searchable grid over the shipped Tabler icons, shared by the category and the
// subscription-category dialogs.
#include <gtkmm.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "compat/widgets.hpp"

namespace pursly {

// The icon a form dialog has chosen so far; shared by the dialog's Save and its picker.
using SelectedIcon = std::shared_ptr<std::optional<std::string>>;

// Opens the picker over `parent` (the form dialog) with `icons` (every shipped "tabler-" icon
// when left empty). A choice is stored in `selected`, shown untinted in `preview`, named in the
// subtitle of `row`, and closes the picker. Icons are drawn only as they scroll into view.
void show_icon_picker_dialog(Gtk::Widget& parent, SelectedIcon selected, Gtk::Image& preview,
                             adw::ActionRow& row, std::vector<std::string> icons = {});

}  // namespace pursly
