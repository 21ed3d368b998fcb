#pragma once
// Category choices shown as a tinted icon beside the name, and the currency dropdown labels.
#include <giomm/listmodel.h>
#include <gtkmm/listitem.h>
#include <gtkmm/signallistitemfactory.h>

#include <string>
#include <vector>

#include "model/models.hpp"
#include "widgets/category_combo_logic.hpp"

namespace pursly {

// One item string per category, in order ("{icon}\t{name}", the icon tinted in the category's
// colour; the bare name for a category without an icon).
std::vector<std::string> category_item_strings(const std::vector<Category>& categories);

// The two handlers of a list-item factory over item strings: a 20 px image and a label.
void category_item_setup(const Glib::RefPtr<Gtk::ListItem>& item);
void category_item_bind(const Glib::RefPtr<Gtk::ListItem>& item);

// A factory with both handlers connected; a chooser needs one for its button and another for
// its open list.
Glib::RefPtr<Gtk::SignalListItemFactory> make_category_item_factory();

}  // namespace pursly
