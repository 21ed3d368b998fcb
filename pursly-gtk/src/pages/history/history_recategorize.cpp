// The recategorise dialog of the history page's selection mode.
#include <adwaita.h>

#include "compat/dialogs.hpp"
#include "compat/toast.hpp"
#include "pages/history/history_view.hpp"
#include "util/numbers.hpp"
#include "widgets/category_combo.hpp"

namespace pursly {

namespace {

using ResponseHandler = std::function<void(const std::string&)>;

void on_response(AdwMessageDialog*, const char* response, gpointer data) {
  (*static_cast<ResponseHandler*>(data))(response ? response : "");
}
void free_handler(gpointer data, GClosure*) { delete static_cast<ResponseHandler*>(data); }

// One row per category: its tinted icon and its name (plain text).
Gtk::ListBoxRow* category_row(const Category& category, const std::string& item_string) {
  auto* row = Gtk::make_managed<adw::ActionRow>(category.name);
  row->set_activatable(true);
  if (const auto tab = item_string.find('\t'); tab != std::string::npos) {
    auto* image = Gtk::make_managed<Gtk::Image>();
    image->set_from_icon_name(item_string.substr(0, tab));
    image->set_pixel_size(20);
    row->add_prefix(*image);
  }
  return row;
}

}  // namespace

void HistoryView::show_recategorize_dialog() {
  if (state_.selected().empty()) return;
  // A category is of one type; rows of both types have no category they could all move to.
  const auto type = state_.selected_type();
  if (!type) {
    adw::toast(toast_overlay_, "Select only expenses or only income to recategorize");
    return;
  }
  std::vector<Category> categories;
  try {
    categories = db_->list_categories(*type);
  } catch (const std::exception&) {
    return;
  }
  if (categories.empty()) return;

  Gtk::Window* window = adw::window_of(recategorize_button_);
  GtkWidget* dialog = adw_message_dialog_new(window ? window->gobj() : nullptr, "Recategorize selected transactions",
                                             "Choose a new category:");
  auto* message = ADW_MESSAGE_DIALOG(dialog);
  adw_message_dialog_add_response(message, "cancel", "Cancel");
  adw_message_dialog_set_default_response(message, "cancel");
  adw_message_dialog_set_close_response(message, "cancel");

  // The categories as a scrolling list rather than a column of buttons: a dozen or more choices
  // stay within a small screen. Choosing one answers the dialog with the category's id.
  auto* list = Gtk::make_managed<Gtk::ListBox>();
  list->set_selection_mode(Gtk::SelectionMode::NONE);
  list->add_css_class("boxed-list");
  const auto items = category_item_strings(categories);
  for (std::size_t i = 0; i < categories.size(); ++i)
    list->append(*category_row(categories[i], i < items.size() ? items[i] : categories[i].name));
  list->signal_row_activated().connect([dialog, categories](Gtk::ListBoxRow* row) {
    const int index = row ? row->get_index() : -1;
    if (index < 0 || static_cast<std::size_t>(index) >= categories.size()) return;
    g_object_ref(dialog);
    adw_message_dialog_response(ADW_MESSAGE_DIALOG(dialog), std::to_string(categories[index].id).c_str());
    if (gtk_widget_get_visible(dialog)) gtk_window_destroy(GTK_WINDOW(dialog));
    g_object_unref(dialog);
  });
  auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroller->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  scroller->set_propagate_natural_height(true);
  scroller->set_max_content_height(340);
  scroller->set_min_content_width(260);
  scroller->set_child(*list);
  adw_message_dialog_set_extra_child(message, GTK_WIDGET(scroller->gobj()));

  std::weak_ptr<bool> alive = alive_;
  auto* handler = new ResponseHandler([this, alive, categories](const std::string& response) {
    if (alive.expired() || response == "cancel") return;
    const auto id = parse_int<Id>(response);
    if (!id) return;
    for (const auto& category : categories)
      if (category.id == *id) return recategorize_to(category);
  });
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_response), handler, free_handler, GConnectFlags(0));
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace pursly
