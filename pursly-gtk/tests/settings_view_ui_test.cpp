// The settings page on a virtual display: navigation, the general preferences and the data reset.
//
// PURSLY_SCREENSHOT_DIR=<folder> writes pictures of the root list and the general page there.
#include <adwaita.h>
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "compat/dialogs.hpp"
#include "compat/toast.hpp"
#include "page_ui_support.hpp"
#include "settings_ui_support.hpp"
#include "pages/settings/settings_view.hpp"
#include "theme/icon_theme.hpp"
#include "theme/stylesheet.hpp"
#include "store/statement.hpp"
#include "support/temp_db.hpp"
#include "ui_env.hpp"
#include "util/clock.hpp"

namespace pursly {
namespace {

// Builds the page with show() over `db_`, so values a test stores before that call are what the
// rows start from. Later steps act on the real widgets and then compare widgets, database rows and
// collected toasts.
class SettingsViewTest : public pagetest::SettingsPageTest {
 protected:
  // Narrower than the base fixture, which closes every dialog: here it is enough to destroy the
  // message dialogs.
  void close_leftovers() override { close_alerts(); }
  // Answers the open alert, then closes it as a click on its button would.
  bool answer(const char* response) {
    // The result is kept before the alert goes away, so that tests can stop when there was no
    // alert to answer.
    const bool answered = adw::respond_to_open_alert(response);
    close_alerts();
    return answered;
  }
  static void close_alerts() {
    // list_toplevels returns a vector of its own, so destroying windows inside the loop does not
    // change the sequence being walked.
    for (auto* w : Gtk::Window::list_toplevels())
      if (ADW_IS_MESSAGE_DIALOG(w->gobj())) gtk_window_destroy(w->gobj());
    uitest::pump(20);
  }
  // Hides the base fixture's show(sub_page): these tests start on the root list and reach the
  // sub-pages through its rows.
  void show() {
    view = std::make_unique<SettingsView>(db_, uitest::app());
    window = uitest::show_in_window(view->root());
    window->set_default_size(900, 600);
    uitest::pump(50);
  }
  GtkWidget* page() { return GTK_WIDGET(view->root().gobj()); }
  // A missing row is recorded as a failure with its title, and the null pointer is still returned,
  // so the test does not stop here.
  GtkWidget* row(const std::string& title) {
    GtkWidget* r = uitest::find_row(page(), title);
    EXPECT_NE(r, nullptr) << title;
    return r;
  }
  unsigned selected(const std::string& title) { return adw_combo_row_get_selected(ADW_COMBO_ROW(row(title))); }
  // Relies on the combo rows using string list models. With nothing selected the item is null and
  // the text empty.
  std::string selected_text(const std::string& title) {
    auto* item = adw_combo_row_get_selected_item(ADW_COMBO_ROW(row(title)));
    return item ? gtk_string_object_get_string(GTK_STRING_OBJECT(item)) : "";
  }
  // Setting the position raises the same property notification as a choice by the user, which is
  // what makes the page store the value. The position has to differ from the current one, or
  // nothing is notified.
  void select(const std::string& title, unsigned position) {
    adw_combo_row_set_selected(ADW_COMBO_ROW(row(title)), position);
    uitest::pump(10);
  }
  GtkSwitch* switch_of(const std::string& title) {
    return GTK_SWITCH(uitest::find(row(title), [](GtkWidget* w) { return GTK_IS_SWITCH(w); }));
  }
  // Activates the row as a click would, then lets the page switch or open its dialog before the
  // test looks.
  void activate(const std::string& title) {
    adw_action_row_activate(ADW_ACTION_ROW(row(title)));
    uitest::pump(20);
  }
  std::string shown_page() { return view->stack().get_visible_child_name(); }
  int count(const std::string& table) {
    // A table name cannot be bound as a parameter, so it is joined into the text; the callers pass
    // fixed names. The result is -1 if the query gives no row, which no real count can equal.
    Statement st(db_->handle(), "SELECT COUNT(*) FROM " + table);
    return st.step() ? st.get_int(0) : -1;
  }
  // Every settings row as "key=value", in key order.
  std::vector<std::string> settings_rows() {
    std::vector<std::string> out;
    // The fixed order lets two snapshots be compared directly as vectors.
    Statement st(db_->handle(), "SELECT key, value FROM settings ORDER BY key");
    while (st.step()) out.push_back(st.get_text(0) + "=" + st.get_text(1));
    return out;
  }
  void screenshot(const std::string& name) {
    const char* dir = std::getenv("PURSLY_SCREENSHOT_DIR");
    // Without the variable the pictures are skipped and the test runs on unchanged.
    if (!dir) return;
    uitest::pump(100);
    pagetest::save_png(*window, std::string(dir) + "/" + name);
  }
};

TEST_F(SettingsViewTest, FreshDatabaseShowsDefaultsAndBuildingWritesNothing) {
  // Filling combo rows and switches can raise the same notifications as a user's change. Comparing
  // the whole table before and after shows that building the page did not store its defaults.
  const auto before = settings_rows();
  show();
  EXPECT_EQ(shown_page(), "root");
  screenshot("settings-root.png");
  EXPECT_EQ(selected_text("Base Currency"), "USD - US Dollar");
  EXPECT_EQ(selected_text("Secondary Display Currency"), "None");
  EXPECT_EQ(selected_text("Theme"), "System");
  EXPECT_EQ(selected("Date Format"), 0u);
  // The first format's label is built from the current day, so the expected text takes the day
  // from the same clock.
  EXPECT_EQ(selected_text("Date Format"), format_date(clock().today()) + " (YYYY-MM-DD)");
  EXPECT_EQ(selected_text("Budget Period"), "Monthly");
  EXPECT_FALSE(gtk_widget_get_visible(row("Week Starts On")));
  // The row is hidden because the period is monthly, yet it already holds its default for when it
  // appears.
  EXPECT_EQ(selected_text("Week Starts On"), "Monday");
  EXPECT_FALSE(gtk_switch_get_active(switch_of("Budget Notifications")));
  EXPECT_TRUE(gtk_switch_get_active(switch_of("Recurring Transaction Notifications")));
  EXPECT_EQ(adw_style_manager_get_color_scheme(adw_style_manager_get_default()), ADW_COLOR_SCHEME_DEFAULT);
  // Gives late handlers time to run before the comparison, so a delayed write would be caught too.
  uitest::pump(50);
  EXPECT_EQ(settings_rows(), before);
  EXPECT_TRUE(toasts.empty());
}

// Picks a non-default value for each preference, so a row that ignored the database would show up.
// The currency codes are in lower case to cover matching without case through the whole page.
TEST_F(SettingsViewTest, StoredValuesAreShownAndTheStoredThemeApplied) {
  db_->set_setting("base_currency", "eur");
  db_->set_setting("secondary_currency", "gbp");
  db_->set_setting("theme", "dark");
  db_->set_setting("date_format", "mdy");
  db_->set_setting("budget_period", "biweekly");
  db_->set_setting("week_start_day", "friday");
  db_->set_setting("budget_notifications", "1");
  // The value is neither "0" nor "1". It must show as off, although a missing value shows this
  // switch as on.
  db_->set_setting("notify_recurring", "true");
  const auto before = settings_rows();
  show();
  EXPECT_EQ(selected_text("Base Currency"), "EUR - Euro");
  EXPECT_EQ(selected_text("Secondary Display Currency"), "GBP - British Pound");
  EXPECT_EQ(selected_text("Theme"), "Dark");
  EXPECT_EQ(adw_style_manager_get_color_scheme(adw_style_manager_get_default()), ADW_COLOR_SCHEME_FORCE_DARK);
  EXPECT_EQ(selected("Date Format"), 2u);
  EXPECT_EQ(selected_text("Budget Period"), "Biweekly");
  EXPECT_TRUE(gtk_widget_get_visible(row("Week Starts On")));
  EXPECT_EQ(selected_text("Week Starts On"), "Friday");
  EXPECT_TRUE(gtk_switch_get_active(switch_of("Budget Notifications")));
  EXPECT_FALSE(gtk_switch_get_active(switch_of("Recurring Transaction Notifications")));
  uitest::pump(50);
  // Also proves that the lower-case "eur" and the odd "true" are left as they were stored.
  EXPECT_EQ(settings_rows(), before);
  EXPECT_TRUE(toasts.empty());
}

// Shows defaults for values that match no item but keeps those values in the database, so merely
// opening the page loses nothing.
TEST_F(SettingsViewTest, UnmatchedStoredValuesFallBackWithoutRewriting) {
  db_->set_setting("base_currency", "XYZ");
  db_->set_setting("theme", "Dark");
  db_->set_setting("budget_period", "Weekly");
  show();
  EXPECT_EQ(selected_text("Base Currency"), "USD - US Dollar");
  EXPECT_EQ(selected_text("Theme"), "System");
  EXPECT_EQ(adw_style_manager_get_color_scheme(adw_style_manager_get_default()), ADW_COLOR_SCHEME_DEFAULT);
  EXPECT_FALSE(gtk_widget_get_visible(row("Week Starts On")));
  EXPECT_EQ(db_->get_setting("base_currency"), "XYZ");
}

TEST_F(SettingsViewTest, ChangesAreStoredAtOnce) {
  show();
  activate("General");
  EXPECT_EQ(shown_page(), "general");
  screenshot("settings-general.png");

  select("Base Currency", 1);
  EXPECT_EQ(db_->get_setting("base_currency"), "EUR");
  // Position 3 is GBP because "None" comes first: None, USD, EUR, GBP.
  select("Secondary Display Currency", 3);
  EXPECT_EQ(db_->get_setting("secondary_currency"), "GBP");
  select("Secondary Display Currency", 0);
  // Choosing "None" stores an empty string and does not remove the row.
  EXPECT_EQ(db_->get_setting("secondary_currency"), "");
  select("Date Format", 1);
  EXPECT_EQ(db_->get_setting("date_format"), "dmy");
  const std::vector<std::string> expected_toasts{"Base currency set to EUR", "Secondary currency set to GBP",
                                                 "Secondary currency cleared",
                                                 "Date format updated - reopen views to see changes"};
  EXPECT_EQ(toasts, expected_toasts);

  // From here on the changes are silent: theme, period, week start and the switches store their
  // values without a toast, which the size check at the end confirms.
  select("Theme", 2);
  EXPECT_EQ(db_->get_setting("theme"), "dark");
  EXPECT_EQ(adw_style_manager_get_color_scheme(adw_style_manager_get_default()), ADW_COLOR_SCHEME_FORCE_DARK);
  select("Theme", 1);
  EXPECT_EQ(db_->get_setting("theme"), "light");
  EXPECT_EQ(adw_style_manager_get_color_scheme(adw_style_manager_get_default()), ADW_COLOR_SCHEME_FORCE_LIGHT);

  select("Budget Period", 1);
  EXPECT_EQ(db_->get_setting("budget_period"), "weekly");
  // The week start row follows the chosen period at once, without rebuilding the page.
  EXPECT_TRUE(gtk_widget_get_visible(row("Week Starts On")));
  select("Week Starts On", 6);
  EXPECT_EQ(db_->get_setting("week_start_day"), "sunday");
  select("Budget Period", 0);
  EXPECT_EQ(db_->get_setting("budget_period"), "monthly");
  EXPECT_FALSE(gtk_widget_get_visible(row("Week Starts On")));
  // Going back to monthly hides the row but keeps the chosen day, so it is still there when a
  // weekly period returns.
  EXPECT_EQ(db_->get_setting("week_start_day"), "sunday");

  gtk_switch_set_active(switch_of("Budget Notifications"), TRUE);
  uitest::pump(10);
  EXPECT_EQ(db_->get_setting("budget_notifications"), "1");
  gtk_switch_set_active(switch_of("Recurring Transaction Notifications"), FALSE);
  uitest::pump(10);
  EXPECT_EQ(db_->get_setting("notify_recurring"), "0");
  EXPECT_EQ(toasts.size(), expected_toasts.size());
}

TEST_F(SettingsViewTest, FailedCurrencyWriteIsReported) {
  show();
  // Dropped after show(), so the page is built normally and just the later writes fail.
  db_->execute_raw("DROP TABLE settings");
  select("Base Currency", 2);
  ASSERT_EQ(toasts.size(), 1u);
  // rfind with position 0 tests for a prefix. The rest of the message comes from the failed write
  // and is left open.
  EXPECT_EQ(toasts[0].rfind("Error: ", 0), 0u) << toasts[0];
  // The other rows carry on as if the write had worked.
  select("Budget Period", 2);
  EXPECT_TRUE(gtk_widget_get_visible(row("Week Starts On")));
  select("Theme", 2);
  EXPECT_EQ(adw_style_manager_get_color_scheme(adw_style_manager_get_default()), ADW_COLOR_SCHEME_FORCE_DARK);
  // The failed writes of period and theme add no toast; the currency row's error stays the only
  // one.
  EXPECT_EQ(toasts.size(), 1u);
}

TEST_F(SettingsViewTest, RootRowsLeadToSubPagesAndBack) {
  show();
  for (const auto& [title, name] : std::vector<std::pair<std::string, std::string>>{
           {"General", "general"}, {"Categories", "categories"}, {"Import / Export", "import_export"},
           {"Backup", "backup"}}) {
    activate(title);
    EXPECT_EQ(shown_page(), name);
    // The search for the back button is limited to the visible sub-page, since the stack can hold
    // other pages with the same kind of button. It is recognised by its flat style and a
    // "Settings" label somewhere inside it.
    auto* visible = GTK_WIDGET(view->stack().get_visible_child()->gobj());
    uitest::click(uitest::find(visible, [](GtkWidget* w) {
      return GTK_IS_BUTTON(w) && gtk_widget_has_css_class(w, "flat") &&
             uitest::find(w, [](GtkWidget* l) {
               return GTK_IS_LABEL(l) && std::string(gtk_label_get_text(GTK_LABEL(l))) == "Settings";
             });
    }));
    uitest::pump(10);
    EXPECT_EQ(shown_page(), "root");
  }
}

TEST_F(SettingsViewTest, ResetAsksFirstThenWipesAndRunsTheCallback) {
  db_->set_setting("theme", "dark");
  add_transaction(12.5, TransactionType::Expense, category_id("Food and Dining"), "2026-12-01");
  // A category beyond the seeded ones, to show further down that the reset spares this table.
  db_->insert_subscription_category("Streaming", std::nullopt, std::nullopt);
  show();
  int calls = 0;
  // Set on the page's state after it was built, so the reset must look the callback up when it
  // runs.
  SettingsView::set_on_data_reset(view->state(), [&calls] { ++calls; });
  activate("Backup");
  EXPECT_TRUE(gtk_widget_has_css_class(row("Reset All Data"), "error"));

  activate("Reset All Data");
  AdwMessageDialog* dialog = nullptr;
  for (auto* w : Gtk::Window::list_toplevels())
    if (ADW_IS_MESSAGE_DIALOG(w->gobj())) dialog = ADW_MESSAGE_DIALOG(w->gobj());
  ASSERT_NE(dialog, nullptr);
  EXPECT_STREQ(adw_message_dialog_get_heading(dialog), "Reset All Data?");
  // Cancel is both the default and the close response, so neither Enter nor Escape can wipe the
  // data.
  EXPECT_STREQ(adw_message_dialog_get_default_response(dialog), "cancel");
  EXPECT_STREQ(adw_message_dialog_get_close_response(dialog), "cancel");
  EXPECT_EQ(adw_message_dialog_get_response_appearance(dialog, "reset"), ADW_RESPONSE_DESTRUCTIVE);
  EXPECT_STREQ(adw_message_dialog_get_response_label(dialog, "reset"), "Reset Everything");
  // The first round answers "cancel" and checks that transaction, theme, callback and toasts are
  // untouched before the same dialog is opened again for the real reset.
  ASSERT_TRUE(answer("cancel"));
  EXPECT_EQ(count("transactions"), 1);
  EXPECT_EQ(db_->get_setting("theme"), "dark");
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(toasts.empty());

  // Counted with "Streaming" included, so equality afterwards means the added category survived as
  // well.
  const int sub_categories = count("subscription_categories");
  activate("Reset All Data");
  ASSERT_TRUE(answer("reset"));
  EXPECT_EQ(count("transactions"), 0);
  // The stored theme is gone and the schema version remains as the only row.
  EXPECT_EQ(settings_rows(), std::vector<std::string>{"schema_version=1"});
  EXPECT_EQ(count("subscription_categories"), sub_categories);
  EXPECT_EQ(count("categories"), 20);
  EXPECT_EQ(toasts, std::vector<std::string>{"All data has been reset"});
  // One call over both rounds: the cancelled dialog added none.
  EXPECT_EQ(calls, 1);
}

// The callback is optional. With none set, the wipe and its toast must still happen.
TEST_F(SettingsViewTest, ResetWithoutCallbackStillWipes) {
  add_transaction(3.0, TransactionType::Expense, category_id("Food and Dining"), "2026-12-02");
  show();
  activate("Backup");
  activate("Reset All Data");
  ASSERT_TRUE(answer("reset"));
  EXPECT_EQ(count("transactions"), 0);
  EXPECT_EQ(toasts, std::vector<std::string>{"All data has been reset"});
}

}  // namespace
}  // namespace pursly

namespace pursly {
namespace {

// Walks the widget tree depth first, starting with `w` itself, and appends to `out` without
// clearing it.
void collect_images(GtkWidget* w, std::vector<GtkImage*>& out) {
  if (GTK_IS_IMAGE(w)) out.push_back(GTK_IMAGE(w));
  for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) collect_images(c, out);
}

TEST_F(SettingsViewTest, PageIconsAreThemedIconsNotFiles) {
  show();
  std::vector<GtkImage*> images;
  collect_images(page(), images);
  // A file that fails to load shows as "image-missing"; the rows' own icons are themed names.
  int named = 0;
  for (auto* image : images) {
    // Images drawn from a file or another source have no icon name to compare, so they are passed
    // over.
    if (gtk_image_get_storage_type(image) != GTK_IMAGE_ICON_NAME) continue;
    ++named;
    EXPECT_STRNE(gtk_image_get_icon_name(image), "image-missing");
  }
  // The lower bound keeps the test from passing when the loop met no named icons.
  EXPECT_GE(named, 8);  // four rows, each with its icon and an arrow
}

}  // namespace
}  // namespace pursly
