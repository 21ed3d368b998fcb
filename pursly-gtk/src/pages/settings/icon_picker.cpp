#include "pages/settings/icon_picker.hpp"

#include "compat/dialogs.hpp"
#include "pages/settings/settings_categories_logic.hpp"
#include "theme/icon_theme.hpp"
#include "util/text.hpp"

namespace pursly {

namespace {

std::string item_text(const Glib::RefPtr<Glib::ObjectBase>& item) {
  auto text = std::dynamic_pointer_cast<Gtk::StringObject>(item);
  return text ? text->get_string().raw() : std::string();
}

Glib::RefPtr<Gtk::ListItemFactory> icon_cell_factory() {
  auto factory = Gtk::SignalListItemFactory::create();
  factory->signal_setup().connect([](const Glib::RefPtr<Gtk::ListItem>& item) {
    auto* image = Gtk::make_managed<Gtk::Image>();
    image->set_pixel_size(24);
    image->set_margin(8);
    image->add_css_class("icon-picker-btn");
    item->set_child(*image);
  });
  factory->signal_bind().connect([](const Glib::RefPtr<Gtk::ListItem>& item) {
    auto* image = dynamic_cast<Gtk::Image*>(item->get_child());
    if (!image) return;
    const std::string name = item_text(item->get_item());
    image->set_from_icon_name(name);
    image->set_tooltip_text(settings::icon_tooltip(name));
  });
  return factory;
}

// gtkmm has no custom filter: the C one, matching each icon name against the shared query.
Glib::RefPtr<Gtk::Filter> make_icon_filter(const std::shared_ptr<std::string>& query) {
  auto match = [](gpointer item, gpointer data) -> gboolean {
    const char* name = gtk_string_object_get_string(GTK_STRING_OBJECT(item));
    return settings::icon_matches(name ? name : "", **static_cast<std::shared_ptr<std::string>*>(data));
  };
  auto release = [](gpointer data) { delete static_cast<std::shared_ptr<std::string>*>(data); };
  GtkCustomFilter* filter = gtk_custom_filter_new(match, new std::shared_ptr<std::string>(query), release);
  return Glib::wrap(GTK_FILTER(filter));
}

}  // namespace

void show_icon_picker_dialog(Gtk::Widget& parent, SelectedIcon selected, Gtk::Image& preview,
                             adw::ActionRow& row, std::vector<std::string> icons) {
  if (icons.empty()) icons = list_tabler_icons();
  auto* dialog = adw::DialogWindow::create(parent, "Choose Icon", 480, 520);

  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
  box->set_margin_start(12);
  box->set_margin_end(12);
  box->set_margin_top(8);
  box->set_margin_bottom(8);
  auto* search = Gtk::make_managed<Gtk::SearchEntry>();
  // GTK 4.8's search entry is no GtkEntry: the placeholder is a property of its own.
  g_object_set(search->gobj(), "placeholder-text", "Search icons...", nullptr);
  box->append(*search);

  // A grid over a filtered list model: only the cells in view are built, so opening and
  // filtering stay quick over the whole set.
  auto names = Gtk::StringList::create(std::vector<Glib::ustring>(icons.begin(), icons.end()));
  auto query = std::make_shared<std::string>();
  auto filter = make_icon_filter(query);
  auto filtered = Gtk::FilterListModel::create(names, filter);
  auto* grid = Gtk::make_managed<Gtk::GridView>(Gtk::NoSelection::create(filtered), icon_cell_factory());
  grid->set_min_columns(6);
  grid->set_max_columns(12);
  grid->set_single_click_activate(true);
  grid->add_css_class("icon-picker-grid");

  auto* scrolled = Gtk::make_managed<Gtk::ScrolledWindow>();
  scrolled->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  scrolled->set_vexpand(true);
  scrolled->set_child(*grid);
  box->append(*scrolled);

  search->signal_search_changed().connect([search, query, filter] {
    *query = to_lower(search->get_text().raw());
    gtk_filter_changed(filter->gobj(), GTK_FILTER_CHANGE_DIFFERENT);
  });
  // The search entry keeps Escape for itself and reports it as stop-search; without this the
  // picker would be the one form that Escape cannot close while the search has the focus.
  search->signal_stop_search().connect([dialog] { dialog->close(); });
  grid->signal_activate().connect(sigc::track_obj(
      [dialog, filtered, selected, &preview, &row](guint position) {
        const std::string name = item_text(filtered->get_object(position));
        if (name.empty()) return;
        *selected = name;
        preview.set_from_icon_name(name);
        row.set_subtitle(name);
        dialog->close();
      },
      preview, row));

  dialog->set_content(*box);
  dialog->present();
  search->grab_focus();
}

}  // namespace pursly
