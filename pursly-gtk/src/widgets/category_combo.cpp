/*
 * Packs categories into item strings and shows them as list rows through a signal factory. Setup
 * builds an empty row of image and label once; bind later splits the item's string and fills that
 * row, and may do so again with another item. The two handlers share nothing but the order of the
 * box's children, so a change to one needs the same change in the other.
 */
#include "widgets/category_combo.hpp"

#include <gtkmm/box.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/stringobject.h>

#include "theme/icon_theme.hpp"

namespace pursly {

std::vector<std::string> category_item_strings(const std::vector<Category>& categories) {
  return category_combo::item_strings(categories, [](const std::string& icon, const std::string& color) {
    return get_tinted_icon_name(icon, color);
  });
}

void category_item_setup(const Glib::RefPtr<Gtk::ListItem>& item) {
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  auto* image = Gtk::make_managed<Gtk::Image>();
  image->set_pixel_size(20);
  auto* label = Gtk::make_managed<Gtk::Label>();
  box->append(*image);
  box->append(*label);
  item->set_child(*box);
}

void category_item_bind(const Glib::RefPtr<Gtk::ListItem>& item) {
  auto* box = dynamic_cast<Gtk::Box*>(item->get_child());
  auto text = std::dynamic_pointer_cast<Gtk::StringObject>(item->get_item());
  if (!box || !text) return;
  // Finds the children by position: the image was appended first, the label next.
  auto* image = dynamic_cast<Gtk::Image*>(box->get_first_child());
  auto* label = image ? dynamic_cast<Gtk::Label*>(image->get_next_sibling()) : nullptr;
  if (!label) return;
  const auto parts = category_combo::split_item(text->get_string().raw());
  if (parts.icon) {
    image->set_from_icon_name(*parts.icon);
    image->set_visible(true);
  } else {
    // Rows are reused, so an icon left from an earlier item must go. Hidden, the image takes no
    // spacing either.
    image->clear();
    image->set_visible(false);
  }
  label->set_text(parts.label);
}

Glib::RefPtr<Gtk::SignalListItemFactory> make_category_item_factory() {
  auto factory = Gtk::SignalListItemFactory::create();
  factory->signal_setup().connect(&category_item_setup);
  factory->signal_bind().connect(&category_item_bind);
  return factory;
}

}  // namespace pursly
