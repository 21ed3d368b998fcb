/*
 * Builds libadwaita widgets from C constructors, hands the raw GObject to a gtkmm base class, and
 * lets the methods recover it with gobj() and cast it to the Adw type they need. Text goes in as
 * string views and is copied for C; rows have markup switched off, while preference groups and
 * status descriptions are escaped instead. Composite widgets at the end are assembled from plain
 * gtkmm parts and the wrappers above them. The split view ties two navigation pages together and
 * follows the leaflet's folded state to decide which buttons show.
 */
#include "compat/widgets.hpp"

#include "compat/adw.hpp"

namespace pursly::adw {

namespace {
// A string_view need not end in a NUL: a view of the first four characters of "Rent due" passed on
// by pointer would show all of it. The copy ends where the view ends, and as a temporary it lives
// until the C call it is passed to has returned.
std::string str(std::string_view s) { return std::string(s); }
// Building a std::string from a null pointer is undefined, and the C getters can return null for a
// text that was not set. The result is a copy, so it stays valid when the widget's text changes
// later.
std::string or_empty(const char* s) { return s ? s : ""; }
// Call this before setting a title or subtitle; otherwise a text such as "a < b" would first be
// parsed as markup and fail.
void plain_row_text(GtkWidget* row) { adw_preferences_row_set_use_markup(ADW_PREFERENCES_ROW(row), FALSE); }
}  // namespace

// --- ApplicationWindow ---
// Joined to the application only once the C++ object exists: joining wraps the window.
ApplicationWindow::ApplicationWindow(Gtk::Application& app)
    : Gtk::ApplicationWindow(GTK_APPLICATION_WINDOW(g_object_new(ADW_TYPE_APPLICATION_WINDOW, nullptr))) {
  gtk_window_set_application(GTK_WINDOW(gobj()), app.gobj());
}
// An AdwApplicationWindow takes its child through this call only. The set_child() inherited from
// Gtk::Window is not supported on it.
void ApplicationWindow::set_content(Gtk::Widget& content) {
  adw_application_window_set_content(ADW_APPLICATION_WINDOW(gobj()), content.gobj());
}

// --- StatusPage ---
StatusPage::StatusPage(std::string_view title, std::string_view description, std::string_view icon_name)
    : Gtk::Widget(adw_status_page_new()) {
  set_title(title);
  set_description(description);
  // With no name the page keeps having no icon.
  if (!icon_name.empty()) set_icon_name(icon_name);
}
void StatusPage::set_title(std::string_view title) { adw_status_page_set_title(ADW_STATUS_PAGE(gobj()), str(title).c_str()); }
void StatusPage::set_description(std::string_view description) {
  // The description is markup: escape it so it shows as written.
  adw_status_page_set_description(ADW_STATUS_PAGE(gobj()), escape_markup(description).c_str());
}
void StatusPage::set_icon_name(std::string_view icon_name) {
  adw_status_page_set_icon_name(ADW_STATUS_PAGE(gobj()), str(icon_name).c_str());
}
void StatusPage::set_child(Gtk::Widget& child) { adw_status_page_set_child(ADW_STATUS_PAGE(gobj()), child.gobj()); }
// The C getters take a non-const instance even though they only read, hence the const_cast here
// and in the other const methods.
std::string StatusPage::get_title() const {
  return or_empty(adw_status_page_get_title(ADW_STATUS_PAGE(const_cast<GtkWidget*>(gobj()))));
}
std::string StatusPage::get_description() const {
  return or_empty(adw_status_page_get_description(ADW_STATUS_PAGE(const_cast<GtkWidget*>(gobj()))));
}

// --- HeaderBar ---
HeaderBar::HeaderBar() : Gtk::Widget(adw_header_bar_new()) {}
void HeaderBar::pack_start(Gtk::Widget& child) { adw_header_bar_pack_start(ADW_HEADER_BAR(gobj()), child.gobj()); }
void HeaderBar::pack_end(Gtk::Widget& child) { adw_header_bar_pack_end(ADW_HEADER_BAR(gobj()), child.gobj()); }
void HeaderBar::set_title_widget(Gtk::Widget& title) {
  adw_header_bar_set_title_widget(ADW_HEADER_BAR(gobj()), title.gobj());
}
void HeaderBar::set_show_start_title_buttons(bool show) {
  adw_header_bar_set_show_start_title_buttons(ADW_HEADER_BAR(gobj()), show);
}
void HeaderBar::set_show_end_title_buttons(bool show) {
  adw_header_bar_set_show_end_title_buttons(ADW_HEADER_BAR(gobj()), show);
}

// --- WindowTitle ---
WindowTitle::WindowTitle(std::string_view title, std::string_view subtitle)
    : Gtk::Widget(adw_window_title_new(str(title).c_str(), str(subtitle).c_str())) {}
void WindowTitle::set_title(std::string_view title) { adw_window_title_set_title(ADW_WINDOW_TITLE(gobj()), str(title).c_str()); }
void WindowTitle::set_subtitle(std::string_view subtitle) {
  adw_window_title_set_subtitle(ADW_WINDOW_TITLE(gobj()), str(subtitle).c_str());
}
std::string WindowTitle::get_title() const {
  return or_empty(adw_window_title_get_title(ADW_WINDOW_TITLE(const_cast<GtkWidget*>(gobj()))));
}

// --- Clamp ---
Clamp::Clamp(int maximum_size) : Gtk::Widget(adw_clamp_new()) { set_maximum_size(maximum_size); }
void Clamp::set_child(Gtk::Widget& child) { adw_clamp_set_child(ADW_CLAMP(gobj()), child.gobj()); }
// The limit is in pixels and applies to the width, since a clamp is horizontal by default; a
// narrower window still shrinks the child.
void Clamp::set_maximum_size(int size) { adw_clamp_set_maximum_size(ADW_CLAMP(gobj()), size); }

// --- ButtonContent ---
ButtonContent::ButtonContent(std::string_view icon_name, std::string_view label) : Gtk::Widget(adw_button_content_new()) {
  adw_button_content_set_icon_name(ADW_BUTTON_CONTENT(gobj()), str(icon_name).c_str());
  adw_button_content_set_label(ADW_BUTTON_CONTENT(gobj()), str(label).c_str());
}

// --- PreferencesPage / PreferencesGroup ---
PreferencesPage::PreferencesPage() : Gtk::Widget(adw_preferences_page_new()) {}
void PreferencesPage::add(Gtk::Widget& group) {
  // The parameter is any Gtk::Widget, so the compiler does not check it: the cast needs an
  // AdwPreferencesGroup and complains only at run time.
  adw_preferences_page_add(ADW_PREFERENCES_PAGE(gobj()), ADW_PREFERENCES_GROUP(group.gobj()));
}
void PreferencesPage::remove(Gtk::Widget& group) {
  adw_preferences_page_remove(ADW_PREFERENCES_PAGE(gobj()), ADW_PREFERENCES_GROUP(group.gobj()));
}

PreferencesGroup::PreferencesGroup(std::string_view title, std::string_view description)
    : Gtk::Widget(adw_preferences_group_new()) {
  set_title(title);
  set_description(description);
}
// Group titles and descriptions are markup.
void PreferencesGroup::set_title(std::string_view title) {
  // Unescaped, a title like "Food & drink" would be invalid markup because of the bare ampersand.
  adw_preferences_group_set_title(ADW_PREFERENCES_GROUP(gobj()), escape_markup(title).c_str());
}
void PreferencesGroup::set_description(std::string_view description) {
  // An empty description is passed as null, which means no description. The escaped temporary
  // lives until the end of this full expression, so its c_str() is valid for the call.
  adw_preferences_group_set_description(ADW_PREFERENCES_GROUP(gobj()),
                                        description.empty() ? nullptr : escape_markup(description).c_str());
}
void PreferencesGroup::set_header_suffix(Gtk::Widget& suffix) {
  adw_preferences_group_set_header_suffix(ADW_PREFERENCES_GROUP(gobj()), suffix.gobj());
}
// List box rows land in the group's inner list; other widgets are placed outside that list. The
// group's direct children are therefore not the widgets added here, which is why
// remove_action_rows() has to search the tree.
void PreferencesGroup::add(Gtk::Widget& child) { adw_preferences_group_add(ADW_PREFERENCES_GROUP(gobj()), child.gobj()); }
void PreferencesGroup::remove(Gtk::Widget& child) {
  adw_preferences_group_remove(ADW_PREFERENCES_GROUP(gobj()), child.gobj());
}

// --- ActionRow ---
ActionRow::ActionRow(std::string_view title, std::string_view subtitle) : ActionRow(adw_action_row_new()) {
  // The delegated constructor has already switched markup off, so both texts are taken literally.
  set_title(title);
  set_subtitle(subtitle);
}
// Also the way in for subclasses that create a different Adw object. The cast here checks only for
// a list box row, but the other methods cast to AdwActionRow, so castitem must be one or derive
// from it.
ActionRow::ActionRow(GtkWidget* castitem) : Gtk::ListBoxRow(GTK_LIST_BOX_ROW(castitem)) { plain_row_text(castitem); }
void ActionRow::set_title(std::string_view title) {
  adw_preferences_row_set_title(ADW_PREFERENCES_ROW(gobj()), str(title).c_str());
}
void ActionRow::set_subtitle(std::string_view subtitle) {
  adw_action_row_set_subtitle(ADW_ACTION_ROW(gobj()), str(subtitle).c_str());
}
std::string ActionRow::get_title() const {
  return or_empty(adw_preferences_row_get_title(ADW_PREFERENCES_ROW(const_cast<GtkListBoxRow*>(gobj()))));
}
std::string ActionRow::get_subtitle() const {
  return or_empty(adw_action_row_get_subtitle(ADW_ACTION_ROW(const_cast<GtkListBoxRow*>(gobj()))));
}
void ActionRow::add_prefix(Gtk::Widget& widget) { adw_action_row_add_prefix(ADW_ACTION_ROW(gobj()), widget.gobj()); }
void ActionRow::add_suffix(Gtk::Widget& widget) { adw_action_row_add_suffix(ADW_ACTION_ROW(gobj()), widget.gobj()); }
void ActionRow::remove(Gtk::Widget& widget) { adw_action_row_remove(ADW_ACTION_ROW(gobj()), widget.gobj()); }
void ActionRow::set_activatable_widget(Gtk::Widget& widget) {
  adw_action_row_set_activatable_widget(ADW_ACTION_ROW(gobj()), widget.gobj());
}
// Zero means no limit; a positive number cuts the subtitle off after that many lines.
void ActionRow::set_subtitle_lines(int lines) { adw_action_row_set_subtitle_lines(ADW_ACTION_ROW(gobj()), lines); }
// This is AdwActionRow's "activated", not the keybinding signal "activate" that Gtk::ListBoxRow
// already offers.
Glib::SignalProxy<void()> ActionRow::signal_activated() { return signal<"activated">(*this); }

// --- EntryRow ---
EntryRow::EntryRow(std::string_view title) : EntryRow(adw_entry_row_new()) { set_title(title); }
// PasswordEntryRow passes its own object through here; castitem must be an AdwEntryRow or derive
// from it.
EntryRow::EntryRow(GtkWidget* castitem) : Gtk::ListBoxRow(GTK_LIST_BOX_ROW(castitem)) { plain_row_text(castitem); }
void EntryRow::set_title(std::string_view title) {
  adw_preferences_row_set_title(ADW_PREFERENCES_ROW(gobj()), str(title).c_str());
}
// Editable is an interface the gtkmm wrapper does not expose: go through C.
std::string EntryRow::get_text() const { return or_empty(gtk_editable_get_text(GTK_EDITABLE(const_cast<GtkListBoxRow*>(gobj())))); }
// Replacing the text from code also emits "changed", so handlers from connect_changed() run just
// as they do for typing.
void EntryRow::set_text(std::string_view text) { gtk_editable_set_text(GTK_EDITABLE(gobj()), str(text).c_str()); }
// signal_apply() depends on this being on: without the button there is nothing to apply with.
void EntryRow::set_show_apply_button(bool show) { adw_entry_row_set_show_apply_button(ADW_ENTRY_ROW(gobj()), show); }
void EntryRow::add_prefix(Gtk::Widget& widget) { adw_entry_row_add_prefix(ADW_ENTRY_ROW(gobj()), widget.gobj()); }
void EntryRow::add_suffix(Gtk::Widget& widget) { adw_entry_row_add_suffix(ADW_ENTRY_ROW(gobj()), widget.gobj()); }
// The gtkmm enum mirrors the C one value for value, so a plain cast is enough.
void EntryRow::set_input_purpose(Gtk::InputPurpose purpose) {
  adw_entry_row_set_input_purpose(ADW_ENTRY_ROW(gobj()), static_cast<GtkInputPurpose>(purpose));
}
Glib::SignalProxy<void()> EntryRow::signal_apply() { return signal<"apply">(*this); }
Glib::SignalProxy<void()> EntryRow::signal_entry_activated() { return signal<"entry-activated">(*this); }
// "changed" comes from the GtkEditable interface, which the row implements itself, so it can be
// connected on the row. Keep the returned connection to block or end the handler.
sigc::connection EntryRow::connect_changed(sigc::slot<void()> slot) {
  return signal<"changed">(*this).connect(std::move(slot));
}

// Delegates to the GtkWidget constructor, because EntryRow(title) would create an ordinary entry
// row with visible text.
PasswordEntryRow::PasswordEntryRow(std::string_view title) : EntryRow(adw_password_entry_row_new()) { set_title(title); }

// --- ComboRow ---
ComboRow::ComboRow(std::string_view title, std::string_view subtitle) : ActionRow(adw_combo_row_new()) {
  // An AdwComboRow is an AdwActionRow, so the inherited title, subtitle and suffix methods work on
  // it unchanged.
  set_title(title);
  set_subtitle(subtitle);
}
void ComboRow::set_model(const Glib::RefPtr<Gio::ListModel>& model) {
  // A null model detaches the current one and leaves nothing to choose from.
  adw_combo_row_set_model(ADW_COMBO_ROW(gobj()), model ? model->gobj() : nullptr);
}
// Draws the chosen item in the row, and the items in the popup too unless set_list_factory() gives
// those their own factory. Null goes back to the default display.
void ComboRow::set_factory(const Glib::RefPtr<Gtk::ListItemFactory>& factory) {
  adw_combo_row_set_factory(ADW_COMBO_ROW(gobj()), factory ? factory->gobj() : nullptr);
}
void ComboRow::set_list_factory(const Glib::RefPtr<Gtk::ListItemFactory>& factory) {
  adw_combo_row_set_list_factory(ADW_COMBO_ROW(gobj()), factory ? factory->gobj() : nullptr);
}
guint ComboRow::get_selected() const { return adw_combo_row_get_selected(ADW_COMBO_ROW(const_cast<GtkListBoxRow*>(gobj()))); }
// The position is an index into the current model, so set the model first.
void ComboRow::set_selected(guint position) { adw_combo_row_set_selected(ADW_COMBO_ROW(gobj()), position); }
// Listens to the property, so a selection made by set_selected() is reported as well as one made
// by the user.
sigc::connection ComboRow::connect_selected_changed(sigc::slot<void()> slot) {
  return connect_property_changed("selected", std::move(slot));
}

// --- ExpanderRow ---
ExpanderRow::ExpanderRow(std::string_view title, std::string_view subtitle)
    : Gtk::ListBoxRow(GTK_LIST_BOX_ROW(adw_expander_row_new())) {
  // Must come before the two setters below, for the reason given at the helper: this constructor
  // does not pass through ActionRow.
  plain_row_text(GTK_WIDGET(gobj()));
  set_title(title);
  set_subtitle(subtitle);
}
void ExpanderRow::set_title(std::string_view title) {
  adw_preferences_row_set_title(ADW_PREFERENCES_ROW(gobj()), str(title).c_str());
}
void ExpanderRow::set_subtitle(std::string_view subtitle) {
  adw_expander_row_set_subtitle(ADW_EXPANDER_ROW(gobj()), str(subtitle).c_str());
}
void ExpanderRow::add_row(Gtk::Widget& row) { adw_expander_row_add_row(ADW_EXPANDER_ROW(gobj()), row.gobj()); }
void ExpanderRow::add_action(Gtk::Widget& widget) { adw_expander_row_add_action(ADW_EXPANDER_ROW(gobj()), widget.gobj()); }
void ExpanderRow::add_prefix(Gtk::Widget& widget) { adw_expander_row_add_prefix(ADW_EXPANDER_ROW(gobj()), widget.gobj()); }
void ExpanderRow::remove(Gtk::Widget& row) { adw_expander_row_remove(ADW_EXPANDER_ROW(gobj()), row.gobj()); }
void ExpanderRow::set_expanded(bool expanded) { adw_expander_row_set_expanded(ADW_EXPANDER_ROW(gobj()), expanded); }
bool ExpanderRow::get_expanded() const {
  return adw_expander_row_get_expanded(ADW_EXPANDER_ROW(const_cast<GtkListBoxRow*>(gobj())));
}

// --- SwitchRow ---
SwitchRow::SwitchRow(std::string_view title, std::string_view subtitle) : ActionRow(title, subtitle) {
  // Without this the switch would stretch to the full height of the row.
  switch_.set_valign(Gtk::Align::CENTER);
  add_suffix(switch_);
  // Makes a click anywhere on the row flip the switch, not just a click on the switch.
  set_activatable_widget(switch_);
}
sigc::connection SwitchRow::connect_toggled(sigc::slot<void()> slot) {
  return switch_.property_active().signal_changed().connect(std::move(slot));
}

// --- SpinRow ---
SpinRow::SpinRow(std::string_view title, double lower, double upper, double step, unsigned digits)
    : ActionRow(title), spin_(Gtk::Adjustment::create(lower, lower, upper, step, step * 10, 0), step, digits) {
  // The adjustment starts at the lower bound, with a page step of ten steps: for 0 to 100 by 5,
  // the value begins at 0 and Page Up adds 50. Its page size is 0 because a larger one would put
  // the top of the range out of reach.
  spin_.set_valign(Gtk::Align::CENTER);
  // Typed characters that cannot be part of a number are ignored.
  spin_.set_numeric(true);
  add_suffix(spin_);
}
sigc::connection SpinRow::connect_value_changed(sigc::slot<void()> slot) {
  return spin_.signal_value_changed().connect(std::move(slot));
}

// --- Banner ---
Banner::Banner(std::string_view title, std::string_view button_label) {
  add_css_class("banner");
  set_transition_type(Gtk::RevealerTransitionType::SLIDE_DOWN);
  label_.set_hexpand(true);
  label_.set_wrap(true);
  label_.set_xalign(0.0F);
  // Sets all four sides, so it must precede the start margin: the result is 12 at the start and 6
  // elsewhere.
  box_.set_margin(6);
  box_.set_margin_start(12);
  box_.append(label_);
  button_.set_valign(Gtk::Align::CENTER);
  box_.append(button_);
  set_child(box_);
  set_title(title);
  set_button_label(button_label);
  // Starts folded away; set_revealed(true) slides it in.
  set_reveal_child(false);
}
void Banner::set_title(std::string_view title) { label_.set_text(str(title)); }
void Banner::set_button_label(std::string_view label) {
  button_.set_label(str(label));
  // Hiding the button, not just emptying its label, keeps a blank button from taking up space.
  button_.set_visible(!label.empty());
}

// --- ToolbarView ---
ToolbarView::ToolbarView() : Gtk::Box(Gtk::Orientation::VERTICAL, 0) { append(top_); }
// Bars go into the inner box appended by the constructor, so they stay above the content even when
// added after it.
void ToolbarView::add_top_bar(Gtk::Widget& bar) { top_.append(bar); }
void ToolbarView::set_content(Gtk::Widget& content) {
  // At most one content is shown: the previous one leaves the box before the new one is appended.
  // Only a pointer is kept, so the content has to stay alive while it is in place.
  if (content_) remove(*content_);
  content_ = &content;
  content.set_vexpand(true);
  append(content);
}

// --- NavigationPage ---
NavigationPage::NavigationPage(std::string_view title) : title_(title) {
  // Replaces the window title a header bar shows by default. Since title_ is the widget on
  // display, a later set_title() is visible at once.
  header_.set_title_widget(title_);
  add_top_bar(header_);
}

// --- NavigationSplitView ---
NavigationSplitView::NavigationSplitView(NavigationPage& sidebar, NavigationPage& content)
    : Gtk::Widget(adw_leaflet_new()), sidebar_(sidebar), content_(content) {
  auto* leaflet = ADW_LEAFLET(gobj());
  adw_leaflet_set_can_navigate_back(leaflet, TRUE);
  // A scrolled content has a minimum width near zero; without a floor the leaflet would not fold
  // and the content would draw under the sidebar.
  content_.set_size_request(360, -1);
  // Together with the content's 360 this makes 580 pixels plus the separator: below that the
  // leaflet folds, unless a page's own minimum is larger and folds it sooner. The -1 leaves the
  // height free.
  sidebar_.set_size_request(220, -1);
  content_.set_hexpand(true);
  adw_leaflet_append(leaflet, GTK_WIDGET(sidebar_.gobj()));
  AdwLeafletPage* sep = adw_leaflet_append(leaflet, GTK_WIDGET(separator_.gobj()));
  // Folded, the leaflet shows one child at a time; this keeps back navigation from stopping at the
  // separator.
  adw_leaflet_page_set_navigatable(sep, FALSE);
  adw_leaflet_append(leaflet, GTK_WIDGET(content_.gobj()));
  // When the window starts out narrow, the content is the column on show, and the back button
  // leads to the sidebar.
  adw_leaflet_set_visible_child(leaflet, GTK_WIDGET(content_.gobj()));

  back_.set_icon_name("go-previous-symbolic");
  back_.set_tooltip_text("Back");
  back_.signal_clicked().connect([this] { show_sidebar(); });
  content_.header_bar().pack_start(back_);

  connect_property_changed("folded", [this] { update_title_buttons(); });
  // The signal reports changes only, so the initial state has to be applied by hand.
  update_title_buttons();
}

bool NavigationSplitView::is_folded() const { return adw_leaflet_get_folded(ADW_LEAFLET(const_cast<GtkWidget*>(gobj()))); }

void NavigationSplitView::show_content() { adw_leaflet_set_visible_child(ADW_LEAFLET(gobj()), GTK_WIDGET(content_.gobj())); }
void NavigationSplitView::show_sidebar() { adw_leaflet_set_visible_child(ADW_LEAFLET(gobj()), GTK_WIDGET(sidebar_.gobj())); }

void NavigationSplitView::update_title_buttons() {
  const bool folded = is_folded();
  // Side by side, the window buttons sit at the outer ends; folded, each column shows both.
  sidebar_.header_bar().set_show_end_title_buttons(folded);
  content_.header_bar().set_show_start_title_buttons(folded);
  // Side by side the sidebar is already in view, so there is nothing to go back to.
  back_.set_visible(folded);
}

namespace {
// Walks the widget tree depth first and adds borrowed pointers to out. The type test also accepts
// subclasses such as combo rows. It stops at a match, so no collected row lies inside another.
void collect_action_rows(GtkWidget* widget, std::vector<GtkWidget*>& out) {
  if (ADW_IS_ACTION_ROW(widget)) {
    out.push_back(widget);
    return;
  }
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c))
    collect_action_rows(c, out);
}
}  // namespace

void remove_action_rows(PreferencesGroup& group) {
  // Collected in full before removing anything: taking a row out during the walk would cut the
  // sibling links the walk follows. As the rows are not nested, removing one does not take another
  // with it. A group without action rows is left as it is.
  std::vector<GtkWidget*> rows;
  collect_action_rows(GTK_WIDGET(group.gobj()), rows);
  for (GtkWidget* row : rows) adw_preferences_group_remove(ADW_PREFERENCES_GROUP(group.gobj()), row);
}

}  // namespace pursly::adw
