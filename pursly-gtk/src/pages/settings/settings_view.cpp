/*
 * Shows the settings as a stack: a root page of navigation rows and the sub-pages they open. The
 * sub-pages are built at once or one part at a time through build_next_part, and a navigation row
 * finishes the building before it switches pages. On the general page a change is written to the
 * database as soon as it is made, and toasts go to one overlay around the stack. What others want
 * to hear about imports and resets is kept in a shared State, which the handlers hold by pointer.
 */
#include "pages/settings/settings_view.hpp"

#include <fmt/format.h>

#include "compat/adw.hpp"
#include "compat/dialogs.hpp"
#include "io/auto_backup.hpp"
#include "pages/settings/data_flows.hpp"
#include "pages/settings/settings_backup_page.hpp"
#include "pages/settings/settings_data_page.hpp"
#include "pages/settings/settings_categories.hpp"
#include "pages/settings/settings_logic.hpp"
#include "util/clock.hpp"
#include "widgets/category_combo_logic.hpp"

namespace pursly {

namespace {

Glib::RefPtr<Gtk::StringList> string_model(const std::vector<std::string>& items) {
  std::vector<Glib::ustring> strings(items.begin(), items.end());
  return Gtk::StringList::create(strings);
}

// The selection is set here, before the caller connects its change handler, so showing the stored
// value neither writes it back nor raises a toast.
adw::ComboRow& make_combo(std::string_view title, std::string_view subtitle, const std::vector<std::string>& items,
                          unsigned selected) {
  auto* row = Gtk::make_managed<adw::ComboRow>(title, subtitle);
  row->set_model(string_model(items));
  row->set_selected(selected);
  return *row;
}

// Shows the whole label (the default factory ellipsizes the dates).
Glib::RefPtr<Gtk::ListItemFactory> plain_label_factory() {
  // Setup makes the label for a list item, and bind fills in the text whenever that item is given
  // a new entry. Text therefore belongs in bind, because list items are reused.
  auto factory = Gtk::SignalListItemFactory::create();
  factory->signal_setup().connect([](const Glib::RefPtr<Gtk::ListItem>& item) {
    auto* label = Gtk::make_managed<Gtk::Label>();
    label->set_halign(Gtk::Align::START);
    label->set_ellipsize(Pango::EllipsizeMode::NONE);
    item->set_child(*label);
  });
  factory->signal_bind().connect([](const Glib::RefPtr<Gtk::ListItem>& item) {
    auto* label = dynamic_cast<Gtk::Label*>(item->get_child());
    auto text = std::dynamic_pointer_cast<Gtk::StringObject>(item->get_item());
    if (label && text) label->set_text(text->get_string());
  });
  return factory;
}

// Gtk::Image(std::string) loads a file; themed icons need the icon-name setter.
Gtk::Image& themed_image(const char* icon_name) {
  auto* image = Gtk::make_managed<Gtk::Image>();
  image->set_from_icon_name(icon_name);
  return *image;
}

// Navigation is left to the caller, which connects the activation signal; the arrow at the end is
// a plain image.
adw::ActionRow& make_nav_row(std::string_view title, std::string_view subtitle, const char* icon) {
  auto* row = Gtk::make_managed<adw::ActionRow>(title, subtitle);
  row->add_prefix(themed_image(icon));
  row->add_suffix(themed_image("go-next-symbolic"));
  row->set_activatable(true);
  return *row;
}

}  // namespace

// Builds the root page in either mode. With Build::InSteps the sub-pages are left to calls of
// build_next_part, or to the first click on a navigation row.
SettingsView::SettingsView(std::shared_ptr<Database> db, Glib::RefPtr<Gtk::Application> app, Build build)
    : db_(std::move(db)), app_(std::move(app)) {
  stack_.set_transition_type(Gtk::StackTransitionType::SLIDE_LEFT_RIGHT);
  build_root_page();
  // Set before finish_building, because build_categories_page reads it to decide whether the lists
  // are loaded right away.
  in_steps_ = build == Build::InSteps;
  if (!in_steps_) finish_building();
  stack_.set_visible_child("root");
  toast_overlay_.set_child(stack_);
  toast_overlay_.set_vexpand(true);
  root_.append(toast_overlay_);
}

// Puts a vertical box into a clamp of width 700 inside a scrolled window and adds that to the
// stack under the given name. The returned box belongs to the widget tree; callers append their
// groups to it.
Gtk::Box& SettingsView::add_page(const std::string& name, bool with_header) {
  auto* scrolled = Gtk::make_managed<Gtk::ScrolledWindow>();
  scrolled->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  scrolled->set_vexpand(true);
  auto* clamp = Gtk::make_managed<adw::Clamp>(700);
  clamp->set_margin_start(16);
  clamp->set_margin_end(16);
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 20);
  box->set_margin_top(20);
  box->set_margin_bottom(20);
  if (with_header) {
    auto* back = Gtk::make_managed<Gtk::Button>();
    back->add_css_class("flat");
    back->set_halign(Gtk::Align::START);
    auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    content->append(themed_image("go-previous-symbolic"));
    content->append(*Gtk::make_managed<Gtk::Label>("Settings"));
    back->set_child(*content);
    // The back button leads to the root page by name, whichever sub-page it stands on.
    back->signal_clicked().connect([this] { stack_.set_visible_child("root"); });
    box->append(*back);
  }
  clamp->set_child(*box);
  scrolled->set_child(*clamp);
  // Sub-page names have to equal the page field of the entries in build_root_page, or the
  // navigation row would look for a child that is not there.
  stack_.add(*scrolled, name);
  return *box;
}

// Defined here, where the sub-page classes are complete types, as destroying them through a smart
// pointer requires.
SettingsView::~SettingsView() = default;

// Builds one part and returns true; false means that none was left. Counting from 0, six calls
// return true and the seventh returns false. The order matters: part 0 creates the general page's
// box, to which parts 1 and 2 append their groups.
bool SettingsView::build_next_part() {
  switch (parts_built_) {
    case 0: build_general_currency(); break;
    case 1: build_general_appearance(); break;
    case 2: build_general_budget(); break;
    case 3: build_categories_page(); break;
    case 4: build_import_export_page(); break;
    case 5: build_backup_page(); break;
    default: return false;
  }
  ++parts_built_;
  return true;
}

Gtk::Widget& SettingsView::build_root_page() {
  auto& box = add_page("root", false);
  auto* group = Gtk::make_managed<adw::PreferencesGroup>();
  struct Entry {
    const char* title;
    const char* subtitle;
    const char* icon;
    const char* page;
  };
  static constexpr Entry kEntries[] = {
      {"General", "Currency, appearance, budget settings", "emblem-system-symbolic", "general"},
      {"Categories", "Manage categories, rules, and templates", "view-list-symbolic", "categories"},
      {"Import / Export", "Export data or import from files", "document-send-symbolic", "import_export"},
      {"Backup", "Back up, restore, and manage data", "drive-harddisk-symbolic", "backup"},
  };
  for (const auto& e : kEntries) {
    auto& row = make_nav_row(e.title, e.subtitle, e.icon);
    std::string page = e.page;
    row.signal_activated().connect([this, page] {
      // Parts may still be waiting when the row is clicked, so they are built now; otherwise the
      // page might not be in the stack yet.
      finish_building();
      stack_.set_visible_child(page);
    });
    group->add(row);
  }
  box.append(*group);
  return box;
}

// The general page in three parts (one an idle slice when built in steps), appended in order.
void SettingsView::build_general_currency() {
  // Kept in a member for the appearance and budget parts, which may be built in later calls.
  general_box_ = &add_page("general", true);
  auto* db = db_.get();
  auto read = [db](std::string_view key) { return settings::read_setting(*db, key); };

  // CURRENCY
  auto* currency = Gtk::make_managed<adw::PreferencesGroup>("CURRENCY");
  auto& base = make_combo("Base Currency", "Used for reports and budget calculations", currency_labels(),
                          settings::base_currency_index(read("base_currency")));
  base.connect_selected_changed([this, &base] {
    // A position outside the list gives no code, and then nothing is written.
    const auto code = settings::base_currency_for(base.get_selected());
    if (!code) return;
    try {
      // set_setting reports failure by throwing, so the toast after it appears only when the
      // currency was stored.
      db_->set_setting("base_currency", *code);
      adw::toast(toast_overlay_, fmt::format("Base currency set to {}", *code));
    } catch (const std::exception& e) {
      adw::toast(toast_overlay_, fmt::format("Error: {}", e.what()));
    }
  });
  currency->add(base);
  auto& secondary =
      make_combo("Secondary Display Currency", "Show totals in a second currency alongside your base",
                 settings::secondary_currency_labels(), settings::secondary_currency_index(read("secondary_currency")));
  secondary.connect_selected_changed([this, &secondary] {
    // "None" gives an empty text, which is stored like a code, so there is no early return as in
    // the base currency handler.
    const auto code = settings::secondary_currency_for(secondary.get_selected());
    try {
      db_->set_setting("secondary_currency", code);
      adw::toast(toast_overlay_, settings::secondary_currency_toast(code));
    } catch (const std::exception& e) {
      adw::toast(toast_overlay_, fmt::format("Error: {}", e.what()));
    }
  });
  currency->add(secondary);
  general_box_->append(*currency);
}

void SettingsView::build_general_appearance() {
  auto* db = db_.get();
  auto read = [db](std::string_view key) { return settings::read_setting(*db, key); };

  // APPEARANCE
  auto* appearance = Gtk::make_managed<adw::PreferencesGroup>("APPEARANCE");
  // Read once for two uses: the row's selection here and the colour scheme applied at the end of
  // this function.
  const auto stored_theme = read("theme");
  auto& theme = make_combo("Theme", {}, settings::kThemeItems, settings::theme_index(stored_theme));
  theme.connect_selected_changed([this, &theme] {
    const auto value = settings::theme_for(theme.get_selected());
    try {
      db_->set_setting("theme", value);
    } catch (const std::exception&) {
      // The scheme still changes; the choice is just not remembered.
    }
    apply_theme(value);
  });
  appearance->add(theme);
  auto& date_format = make_combo("Date Format", {}, settings::date_format_labels(clock().today()),
                                 settings::date_format_index(read("date_format")));
  const auto factory = plain_label_factory();
  // The factory serves both the closed row and its popup list, so the dates are shown in full in
  // both places.
  date_format.set_factory(factory);
  date_format.set_list_factory(factory);
  date_format.connect_selected_changed([this, &date_format] {
    try {
      db_->set_setting("date_format", settings::date_format_for(date_format.get_selected()));
      // Inside the try block, so a failed save does not claim that the format was updated.
      adw::toast(toast_overlay_, "Date format updated - reopen views to see changes");
    } catch (const std::exception&) {
    }
  });
  appearance->add(date_format);
  // Puts the stored theme into effect as this part is built, before the user touches the row.
  // Without a stored value the system scheme is used.
  apply_theme(stored_theme.value_or("system"));
  general_box_->append(*appearance);
}

void SettingsView::build_general_budget() {
  auto* db = db_.get();
  auto read = [db](std::string_view key) { return settings::read_setting(*db, key); };

  // BUDGET SETTINGS
  auto* budget = Gtk::make_managed<adw::PreferencesGroup>("BUDGET SETTINGS", "Configure budget periods and notifications");
  const auto stored_period = read("budget_period");
  auto& period = make_combo("Budget Period", {}, settings::kBudgetPeriodItems, settings::budget_period_index(stored_period));
  auto& week_start =
      make_combo("Week Starts On", {}, settings::kWeekDayItems, settings::week_start_index(read("week_start_day")));
  // With no stored period the row stays hidden, as it does for a monthly one.
  week_start.set_visible(stored_period && settings::period_uses_week_start(*stored_period));
  period.connect_selected_changed([this, &period, &week_start] {
    const auto value = settings::budget_period_for(period.get_selected());
    try {
      db_->set_setting("budget_period", value);
    } catch (const std::exception&) {
    }
    // Outside the try block, so the week-start row follows the period shown on screen even when
    // saving it failed.
    week_start.set_visible(settings::period_uses_week_start(value));
  });
  week_start.connect_selected_changed([this, &week_start] {
    try {
      db_->set_setting("week_start_day", settings::week_start_for(week_start.get_selected()));
    } catch (const std::exception&) {
    }
  });
  budget->add(period);
  budget->add(week_start);

  // Adds one on/off setting to the budget group. The lambda captures by reference and is used only
  // within this function, while the inner handler lives on with the row and so captures its own
  // values.
  auto add_switch = [&](const char* title, const char* subtitle, const char* key, bool on) {
    auto* row = Gtk::make_managed<adw::SwitchRow>(title, subtitle);
    // Set before the handler is connected, so the starting state is not written back. This matters
    // for a key that is absent: it stays absent until the user toggles the switch.
    row->set_active(on);
    // Copied into a string that the handler owns, so it does not depend on the pointer passed in.
    std::string k = key;
    row->connect_toggled([this, row, k] {
      try {
        db_->set_setting(k, settings::flag_value(row->get_active()));
      } catch (const std::exception&) {
      }
    });
    budget->add(*row);
  };
  // The two switches differ when nothing is stored: budget notifications start off, recurring
  // notifications start on.
  add_switch("Budget Notifications", "Alert when approaching or exceeding budget limits", "budget_notifications",
             settings::budget_notifications_on(read("budget_notifications")));
  add_switch("Recurring Transaction Notifications", "Notify when recurring transactions are auto-generated",
             "notify_recurring", settings::notify_recurring_on(read("notify_recurring")));

  general_box_->append(*budget);
}

Gtk::Widget& SettingsView::build_categories_page() {
  auto& box = add_page("categories", true);
  // Built in steps (idle time), the lists are read when the sub-page is first shown, as they are
  // on every later showing.
  categories_ = SettingsCategories::create(db_, toast_overlay_, box, !in_steps_);
  return box;
}

Gtk::Widget& SettingsView::build_import_export_page() {
  auto& box = add_page("import_export", true);
  // The callback is looked up in the shared state when an import ends, so one registered after
  // this page was built is still called.
  data_page_ = std::make_unique<SettingsDataPage>(db_, toast_overlay_, [state = state_] {
    // A copy, so a callback that registers another one cannot pull itself from under the call.
    if (auto callback = state->on_data_imported) callback();
  });
  // The handlers connected in build point back to the page object, so data_page_ has to live as
  // long as the rows.
  data_page_->build(box);
  return box;
}

Gtk::Widget& SettingsView::build_backup_page() {
  auto& box = add_page("backup", true);
  backup_page_ = std::make_unique<SettingsBackupPage>(db_, toast_overlay_, app_);
  // The reset waits like the other rows while a backup or an import runs.
  auto& groups = backup_page_->build(box);
  // Goes into the box returned by the backup page's build rather than into the page itself, which
  // places it with the backup groups.
  auto* danger = Gtk::make_managed<adw::PreferencesGroup>("DANGER ZONE");
  auto* reset = Gtk::make_managed<adw::ActionRow>("Reset All Data", "Delete all transactions, budgets, and settings");
  reset->set_activatable(true);
  reset->add_css_class("error");
  reset->signal_activated().connect([this, reset] { reset_action(*reset); });
  danger->add(*reset);
  groups.append(*danger);
  return box;
}

// Asks for confirmation and then clears the database on this view's own connection. A failure is
// shown as a toast and ends the action, so on_data_reset is called only after a reset that worked.
void SettingsView::reset_action(Gtk::Widget& row) {
  adw::alert(row, "Reset All Data?",
             "This will permanently delete all transactions, budgets, recurring transactions, and settings. "
             "This cannot be undone.",
             {{"cancel", "Cancel"}, {"reset", "Reset Everything", adw::Response::Look::Destructive}}, "cancel", "cancel",
             [this, state = state_](const std::string& response) {
               if (response != "reset") return;
               try {
                 db_->reset_all_data();
               } catch (const std::exception& e) {
                 adw::toast(toast_overlay_, fmt::format("Error: {}", e.what()));
                 return;
               }
               adw::toast(toast_overlay_, "All data has been reset");
               // A copy, so a callback that registers another one cannot pull itself from under the call.
               if (auto callback = state->on_data_reset) callback();
             });
}

// Needs just the shared state, so a caller holding that can register without the view. A new
// callback replaces the earlier one, and an empty one switches the notice off.
void SettingsView::set_on_data_imported(const std::shared_ptr<State>& state, std::function<void()> callback) {
  state->on_data_imported = std::move(callback);
}

void SettingsView::set_on_data_reset(const std::shared_ptr<State>& state, std::function<void()> callback) {
  state->on_data_reset = std::move(callback);
}

// Takes the stored value as it is: a text other than "dark" or "light", the empty one included,
// follows the system.
void SettingsView::apply_theme(std::string_view theme) {
  if (theme == "dark")
    adw::set_color_scheme(adw::ColorScheme::ForceDark);
  else if (theme == "light")
    adw::set_color_scheme(adw::ColorScheme::ForceLight);
  else
    adw::set_color_scheme(adw::ColorScheme::System);
}

// Adds the default backup folder and passes the result on unchanged. The pursly:: qualifier is
// needed, because the bare name would find this member function instead of the free one.
std::optional<std::filesystem::path> SettingsView::check_and_run_auto_backup(const Database& db) {
  return pursly::check_and_run_auto_backup(db, data_flows::default_backup_folder());
}

}  // namespace pursly
