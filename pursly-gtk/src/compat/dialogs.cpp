/*
 * Builds message dialogs and self-deleting form windows over the window that holds a given widget.
 * alert does the work for confirm: it adds the responses, hands the callback to the signal
 * connection, which then owns it, and returns at once, so the answer arrives later through
 * on_alert_response. A DialogWindow takes another path: closing hides it, and hiding schedules its
 * deletion.
 */
#include "compat/dialogs.hpp"

namespace pursly::adw {

namespace {
using ResponseFn = std::function<void(const std::string&)>;

// A null response becomes an empty id, since a std::string must not be built from a null pointer.
void on_alert_response(AdwMessageDialog*, const char* response, gpointer data) {
  (*static_cast<ResponseFn*>(data))(response ? response : "");
}
void free_response(gpointer data, GClosure*) { delete static_cast<ResponseFn*>(data); }

AdwResponseAppearance appearance(Response::Look look) {
  switch (look) {
    case Response::Look::Suggested: return ADW_RESPONSE_SUGGESTED;
    case Response::Look::Destructive: return ADW_RESPONSE_DESTRUCTIVE;
    default: return ADW_RESPONSE_DEFAULT;
  }
}
}  // namespace

// Gives nullptr for a widget that is not placed in a window yet; callers then open their dialog
// without a parent.
Gtk::Window* window_of(Gtk::Widget& widget) {
  GtkRoot* root = gtk_widget_get_root(widget.gobj());
  if (!root || !GTK_IS_WINDOW(root)) return nullptr;
  return dynamic_cast<Gtk::Window*>(Glib::wrap(GTK_WIDGET(root)));
}

void alert(Gtk::Widget& parent, std::string_view heading, std::string_view body, std::vector<Response> responses,
           std::string default_id, std::string close_id, std::function<void(const std::string&)> on_response) {
  Gtk::Window* window = window_of(parent);
  GtkWidget* dialog = adw_message_dialog_new(window ? window->gobj() : nullptr, std::string(heading).c_str(),
                                             std::string(body).c_str());
  auto* msg = ADW_MESSAGE_DIALOG(dialog);
  // Responses are added first because the default and close ids set below refer to them.
  for (const auto& r : responses) {
    adw_message_dialog_add_response(msg, r.id.c_str(), r.label.c_str());
    adw_message_dialog_set_response_appearance(msg, r.id.c_str(), appearance(r.look));
  }
  if (!default_id.empty()) adw_message_dialog_set_default_response(msg, default_id.c_str());
  if (!close_id.empty()) adw_message_dialog_set_close_response(msg, close_id.c_str());
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  if (on_response)
    g_signal_connect_data(dialog, "response", G_CALLBACK(on_alert_response), new ResponseFn(std::move(on_response)),
                          free_response, GConnectFlags(0));
  gtk_window_present(GTK_WINDOW(dialog));
}

void confirm(Gtk::Widget& parent, std::string_view heading, std::string_view body, std::string_view confirm_label,
             std::function<void()> on_confirm) {
  // Cancel is both the default and the close response, so neither Enter nor Escape sets off the
  // destructive action.
  alert(parent, heading, body,
        {{"cancel", "Cancel", Response::Look::Default},
         {"confirm", std::string(confirm_label), Response::Look::Destructive}},
        "cancel", "cancel", [on_confirm = std::move(on_confirm)](const std::string& id) {
          if (id == "confirm" && on_confirm) on_confirm();
        });
}

bool respond_to_open_alert(std::string_view response_id) {
  GListModel* toplevels = gtk_window_get_toplevels();
  AdwMessageDialog* newest = nullptr;
  // The last visible match in the list wins. get_item returns a new reference, so each pass drops
  // it again; the pointer kept in newest is borrowed from GTK's own hold on its toplevels.
  for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
    auto* w = static_cast<GObject*>(g_list_model_get_item(toplevels, i));
    if (ADW_IS_MESSAGE_DIALOG(w) && gtk_widget_get_visible(GTK_WIDGET(w))) newest = ADW_MESSAGE_DIALOG(w);
    g_object_unref(w);
  }
  if (!newest) return false;
  adw_message_dialog_response(newest, std::string(response_id).c_str());
  return true;
}

DialogWindow* DialogWindow::create(Gtk::Widget& parent, std::string_view title, int width, int height) {
  return new DialogWindow(parent, title, width, height);
}

DialogWindow::DialogWindow(Gtk::Widget& parent, std::string_view title, int width, int height)
    : Gtk::Window(GTK_WINDOW(adw_window_new())), title_(title) {
  set_modal(true);
  if (Gtk::Window* w = window_of(parent)) set_transient_for(*w);
  set_default_size(width, height);
  header_.set_title_widget(title_);
  view_.add_top_bar(header_);
  // AdwWindow takes its content through this call and does not support the plain GtkWindow child.
  adw_window_set_content(ADW_WINDOW(gobj()), GTK_WIDGET(view_.gobj()));
  // Closing must only hide the window, because the hide signal is what leads to the delete below.
  set_hide_on_close(true);
  // Escape closes a form as it does an alert; an open popover (keypad, calendar) takes it first.
  auto keys = Gtk::ShortcutController::create();
  // The named action goes through the normal close request, so Escape ends in the same hide and
  // delete as the close button.
  keys->add_shortcut(Gtk::Shortcut::create(Gtk::KeyvalTrigger::create(GDK_KEY_Escape),
                                           Gtk::NamedAction::create("window.close")));
  add_controller(keys);
  // Deleted from an idle callback, after GTK has finished with the hide that got us here.
  signal_hide().connect([this] { Glib::signal_idle().connect_once([this] { delete this; }); });
}

// The window is returned without being presented, so the caller can fill the group first. The
// three pointers are borrowed: the dialog deletes itself after it is hidden and takes the managed
// box and group along, so none may be used after that.
DialogFrame make_dialog_frame(Gtk::Widget& opener, std::string_view title, int width, int height) {
  DialogFrame f;
  f.dialog = DialogWindow::create(opener, title, width, height);
  f.box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 16);
  f.box->set_margin(16);
  f.group = Gtk::make_managed<PreferencesGroup>();
  f.box->append(*f.group);
  f.dialog->set_content(*f.box);
  return f;
}

}  // namespace pursly::adw
