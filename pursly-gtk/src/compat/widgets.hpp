#pragma once
// libadwaita widgets as ordinary gtkmm widgets: each class is the gtkmm base of the Adw type, built
// on the Adw object, so it can be a class member, go into any gtkmm container, or be made with
// Gtk::make_managed. Only the calls the app needs are offered; anything else is reachable through
// gobj() and the adw_* C API.
//
// Titles and subtitles are plain text (markup is switched off), so user text shows as typed.
//
// Stand-ins for widgets that libadwaita 1.2 lacks: SwitchRow, SpinRow, Banner, ToolbarView,
// NavigationPage and NavigationSplitView.
#include <adwaita.h>
#include <gtkmm.h>

#include <string>
#include <string_view>

namespace pursly::adw {

// AdwApplicationWindow: its content replaces the title bar too (header bars go in the content).
class ApplicationWindow : public Gtk::ApplicationWindow {
 public:
  explicit ApplicationWindow(Gtk::Application& app);
  void set_content(Gtk::Widget& content);
};

class StatusPage : public Gtk::Widget {
 public:
  StatusPage(std::string_view title = {}, std::string_view description = {}, std::string_view icon_name = {});
  void set_title(std::string_view title);
  void set_description(std::string_view description);  // plain text
  void set_icon_name(std::string_view icon_name);
  void set_child(Gtk::Widget& child);
  std::string get_title() const;
  std::string get_description() const;
};

class HeaderBar : public Gtk::Widget {
 public:
  HeaderBar();
  void pack_start(Gtk::Widget& child);
  void pack_end(Gtk::Widget& child);
  void set_title_widget(Gtk::Widget& title);
  void set_show_start_title_buttons(bool show);
  void set_show_end_title_buttons(bool show);
};

class WindowTitle : public Gtk::Widget {
 public:
  explicit WindowTitle(std::string_view title = {}, std::string_view subtitle = {});
  void set_title(std::string_view title);
  void set_subtitle(std::string_view subtitle);
  std::string get_title() const;
};

class Clamp : public Gtk::Widget {
 public:
  explicit Clamp(int maximum_size = 600);
  void set_child(Gtk::Widget& child);
  void set_maximum_size(int size);
};

class ButtonContent : public Gtk::Widget {
 public:
  ButtonContent(std::string_view icon_name, std::string_view label);
};

class PreferencesPage : public Gtk::Widget {
 public:
  PreferencesPage();
  void add(Gtk::Widget& group);  // a PreferencesGroup
  void remove(Gtk::Widget& group);
};

class PreferencesGroup : public Gtk::Widget {
 public:
  explicit PreferencesGroup(std::string_view title = {}, std::string_view description = {});
  void set_title(std::string_view title);
  void set_description(std::string_view description);
  void set_header_suffix(Gtk::Widget& suffix);
  void add(Gtk::Widget& child);
  void remove(Gtk::Widget& child);
};

class ActionRow : public Gtk::ListBoxRow {
 public:
  explicit ActionRow(std::string_view title = {}, std::string_view subtitle = {});
  void set_title(std::string_view title);
  void set_subtitle(std::string_view subtitle);
  std::string get_title() const;
  std::string get_subtitle() const;
  void add_prefix(Gtk::Widget& widget);
  void add_suffix(Gtk::Widget& widget);
  void remove(Gtk::Widget& widget);
  // Activating the row activates this widget (a switch, a button).
  void set_activatable_widget(Gtk::Widget& widget);
  void set_subtitle_lines(int lines);
  Glib::SignalProxy<void()> signal_activated();

 protected:
  explicit ActionRow(GtkWidget* castitem);
};

class EntryRow : public Gtk::ListBoxRow {
 public:
  explicit EntryRow(std::string_view title = {});
  void set_title(std::string_view title);
  std::string get_text() const;
  void set_text(std::string_view text);
  void set_show_apply_button(bool show);
  void add_prefix(Gtk::Widget& widget);
  void add_suffix(Gtk::Widget& widget);
  void set_input_purpose(Gtk::InputPurpose purpose);
  // "apply": the apply button was pressed; "entry-activated": Enter was pressed.
  Glib::SignalProxy<void()> signal_apply();
  Glib::SignalProxy<void()> signal_entry_activated();
  // Every change of the text.
  sigc::connection connect_changed(sigc::slot<void()> slot);

 protected:
  explicit EntryRow(GtkWidget* castitem);
};

class PasswordEntryRow : public EntryRow {
 public:
  explicit PasswordEntryRow(std::string_view title = {});
};

class ComboRow : public ActionRow {
 public:
  explicit ComboRow(std::string_view title = {}, std::string_view subtitle = {});
  void set_model(const Glib::RefPtr<Gio::ListModel>& model);
  // Item factories for custom rows (category choices with an icon).
  void set_factory(const Glib::RefPtr<Gtk::ListItemFactory>& factory);
  void set_list_factory(const Glib::RefPtr<Gtk::ListItemFactory>& factory);
  guint get_selected() const;  // GTK_INVALID_LIST_POSITION when nothing is chosen
  void set_selected(guint position);
  sigc::connection connect_selected_changed(sigc::slot<void()> slot);
};

class ExpanderRow : public Gtk::ListBoxRow {
 public:
  explicit ExpanderRow(std::string_view title = {}, std::string_view subtitle = {});
  void set_title(std::string_view title);
  void set_subtitle(std::string_view subtitle);
  void add_row(Gtk::Widget& row);
  void add_action(Gtk::Widget& widget);
  void add_prefix(Gtk::Widget& widget);
  void remove(Gtk::Widget& row);
  void set_expanded(bool expanded);
  bool get_expanded() const;
};

// Stand-in for AdwSwitchRow: an action row with a switch at its end.
class SwitchRow : public ActionRow {
 public:
  explicit SwitchRow(std::string_view title = {}, std::string_view subtitle = {});
  bool get_active() const { return switch_.get_active(); }
  void set_active(bool active) { switch_.set_active(active); }
  // Set the initial state before connecting, so building a page writes nothing.
  sigc::connection connect_toggled(sigc::slot<void()> slot);

 private:
  Gtk::Switch switch_;
};

// Stand-in for AdwSpinRow: an action row with a spin button at its end.
class SpinRow : public ActionRow {
 public:
  SpinRow(std::string_view title, double lower, double upper, double step, unsigned digits = 0);
  double get_value() const { return spin_.get_value(); }
  void set_value(double value) { spin_.set_value(value); }
  Gtk::SpinButton& spin_button() { return spin_; }
  sigc::connection connect_value_changed(sigc::slot<void()> slot);

 private:
  Gtk::SpinButton spin_;
};

// Stand-in for AdwBanner: a revealer with a message and an optional button.
class Banner : public Gtk::Revealer {
 public:
  explicit Banner(std::string_view title = {}, std::string_view button_label = {});
  void set_title(std::string_view title);
  void set_button_label(std::string_view label);  // empty hides the button
  void set_revealed(bool revealed) { set_reveal_child(revealed); }
  bool get_revealed() const { return get_reveal_child(); }
  Glib::SignalProxy<void()> signal_button_clicked() { return button_.signal_clicked(); }

 private:
  Gtk::Box box_{Gtk::Orientation::HORIZONTAL, 12};
  Gtk::Label label_;
  Gtk::Button button_;
};

// Stand-in for AdwToolbarView: bars on top, then the content, which takes the remaining height.
class ToolbarView : public Gtk::Box {
 public:
  ToolbarView();
  void add_top_bar(Gtk::Widget& bar);
  void set_content(Gtk::Widget& content);

 private:
  Gtk::Box top_{Gtk::Orientation::VERTICAL, 0};
  Gtk::Widget* content_ = nullptr;
};

// Stand-in for AdwNavigationPage: a header bar carrying the page title over the page's content.
class NavigationPage : public ToolbarView {
 public:
  explicit NavigationPage(std::string_view title = {});
  void set_title(std::string_view title) { title_.set_title(title); }
  std::string get_title() const { return title_.get_title(); }
  HeaderBar& header_bar() { return header_; }

 private:
  HeaderBar header_;
  WindowTitle title_;
};

// Stand-in for AdwNavigationSplitView, on AdwLeaflet: sidebar, separator, content. Narrow windows
// fold it to one column; the content page then gets a back button.
class NavigationSplitView : public Gtk::Widget {
 public:
  NavigationSplitView(NavigationPage& sidebar, NavigationPage& content);
  bool is_folded() const;
  // Shows the content column (only matters when folded).
  void show_content();
  void show_sidebar();

 private:
  void update_title_buttons();
  NavigationPage& sidebar_;
  NavigationPage& content_;
  Gtk::Separator separator_{Gtk::Orientation::VERTICAL};
  Gtk::Button back_;
};

// Removes every action row (at any depth) that a page added to the group.
void remove_action_rows(PreferencesGroup& group);

}  // namespace pursly::adw
