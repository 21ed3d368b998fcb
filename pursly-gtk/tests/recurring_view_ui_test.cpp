// The recurring page on a virtual display: groups, add (plain and with a service), edit, pause,
// resume and delete.
//
// PURSLY_SCREENSHOT_DIR=<folder> writes a picture of the seeded page there.
#include <adwaita.h>
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "compat/dialogs.hpp"
#include "compat/toast.hpp"
#include "page_ui_support.hpp"
#include "pages/recurring/recurring_view.hpp"
#include "services/exchange.hpp"
#include "services/recurring.hpp"
#include "theme/icon_theme.hpp"
#include "theme/stylesheet.hpp"
#include "support/temp_db.hpp"
#include "ui_env.hpp"
#include "util/clock.hpp"

namespace pursly {
namespace {

using pagetest::rows_of;
using pagetest::set_row_text;
using pagetest::subtitle_of;
using pagetest::title_of;

// Drives the recurring page through its real widgets: rules go into a temporary database, the page
// is shown in a window, buttons and rows are used as a user would, and toasts, rows and stored
// rules are compared. The helpers up front pick out an open dialog by one of its buttons and read
// the labels in a row. The fixture supplies the fixed date, the seeding and showing steps and a
// count of change notices. Seeding comes before showing, and pumping the event loop after an
// action lets dialogs and lists catch up before they are read.
std::vector<adw::DialogWindow*> open_dialogs() {
  std::vector<adw::DialogWindow*> out;
  // GTK lists hidden toplevels too, so visibility has to be checked for an empty result to mean
  // that no dialog is open.
  for (auto* w : Gtk::Window::list_toplevels())
    if (auto* d = dynamic_cast<adw::DialogWindow*>(w); d && d->get_visible()) out.push_back(d);
  return out;
}

// The open dialog holding a button labelled `label`.
GtkWidget* dialog_with(const std::string& label) {
  // The button label tells the dialogs apart: "Next" for the add dialog, "Pause" for an active
  // rule's edit dialog, "Resume" for a paused one. The first match wins, so the label must be
  // unique among the open dialogs.
  for (auto* d : open_dialogs())
    if (uitest::find_button(GTK_WIDGET(d->gobj()), label)) return GTK_WIDGET(d->gobj());
  return nullptr;
}

// Searches from the row widget itself and not from a suffix box, so the title and subtitle can be
// among the texts returned.
std::vector<std::string> suffix_labels(AdwActionRow* row) {
  std::vector<GtkWidget*> found;
  uitest::collect(GTK_WIDGET(row), [](GtkWidget* w) { return GTK_IS_LABEL(w); }, found);
  std::vector<std::string> out;
  // GTK owns the returned text, so it is copied and the result stays usable after the row is
  // rebuilt.
  for (auto* w : found) out.emplace_back(gtk_label_get_text(GTK_LABEL(w)));
  return out;
}

// Compares whole texts: "Paused" does not match "Paused until Apr 01, 2026", which keeps an
// open-ended pause apart from a dated one.
bool has_label(AdwActionRow* row, const std::string& text) {
  for (const auto& l : suffix_labels(row))
    if (l == text) return true;
  return false;
}

// Every rule of these tests is in the base currency: a rate lookup is a fault.
class NoRateLookups final : public RateFetcher {
 public:
  // An exception that escapes the test body fails the test, whereas an empty map could go
  // unnoticed.
  RateMap fetch(std::string_view) const override { throw std::logic_error("no rate lookups expected"); }
};

class RecurringViewTest : public pagetest::PageTest<RecurringView> {
 protected:
  // The list of open dialogs is read again in each of three passes, so one still visible after a
  // pass is asked to close again. The final pump lets the closing finish.
  void close_leftovers() override {
    for (int i = 0; i < 3; ++i)
      for (auto* d : open_dialogs()) d->close();
    uitest::pump(20);
  }
  // Seed the database before calling this. A later write made straight to db_ needs
  // load_recurring() before the rows can be checked against it.
  void show() {
    view = std::make_unique<RecurringView>(db_);
    // Counting the notices lets a test show that a successful action reports once and that a
    // refused or cancelled one adds nothing.
    view->set_on_change([this] { ++changes; });
    window = uitest::show_in_window(view->root());
    window->set_default_size(900, 600);
    uitest::pump(50);
  }
  // Writes the rule straight to the database, past the dialog's checks and without a change
  // notice. The category is looked up within the given type, so "Salary" needs Income. Currency
  // and the bill fields keep the struct's defaults.
  Id add_rule(double amount, const std::string& category, Frequency f, Date start,
              TransactionType type = TransactionType::Expense, std::optional<std::string> note = {}) {
    NewRecurringTransaction r;
    r.amount = amount;
    r.transaction_type = type;
    r.category_id = category_id(category, type);
    r.frequency = f;
    r.start_date = start;
    r.note = note;
    return db_->insert_recurring(r);
  }
  // Emits the row's own activation signal, so no pointer or focus is needed. The dialog that opens
  // is then found with dialog_with().
  void open_edit(AdwActionRow* row) {
    g_signal_emit_by_name(row, "activated");
    uitest::pump(30);
  }

  // Today is 5 March 2026 for the whole test. The default start date of a new rule and the
  // "tomorrow" of the pause calendar are checked against it.
  ScopedClock fixed{make_date(2026, 3, 5)};
  int changes = 0;
};

TEST_F(RecurringViewTest, EmptyGroupsAreDimmed) {
  show();
  auto active = rows_of(view->active_group());
  auto paused = rows_of(view->paused_group());
  // An empty group still holds one row, the placeholder, so the size alone does not tell it from a
  // group with one rule; the titles do.
  ASSERT_EQ(active.size(), 1u);
  ASSERT_EQ(paused.size(), 1u);
  EXPECT_EQ(title_of(active[0]), "No active recurring transactions");
  EXPECT_EQ(title_of(paused[0]), "No paused recurring transactions");
  EXPECT_TRUE(gtk_widget_has_css_class(GTK_WIDGET(active[0]), "dim-label"));
  EXPECT_TRUE(gtk_widget_has_css_class(GTK_WIDGET(paused[0]), "dim-label"));
}

TEST_F(RecurringViewTest, RowsShowTextsAndPausedRowsDim) {
  add_rule(12.5, "Groceries", Frequency::Monthly, make_date(2026, 1, 31));
  const Id salary = add_rule(1000, "Salary", Frequency::Monthly, make_date(2026, 2, 1), TransactionType::Income);
  // A paused rule moves to the other group, and its label names the resume date in place of the
  // next booking.
  db_->pause_recurring_with_resume(salary, make_date(2026, 4, 1));
  show();
  auto active = rows_of(view->active_group());
  auto paused = rows_of(view->paused_group());
  ASSERT_EQ(active.size(), 1u);
  ASSERT_EQ(paused.size(), 1u);
  EXPECT_EQ(title_of(active[0]), "Groceries");
  EXPECT_EQ(subtitle_of(active[0]), "USD - Monthly");
  EXPECT_TRUE(has_label(active[0], "-12.50"));
  // Nothing has been booked for this rule, so the next date stays at its start, 31 January,
  // although today is 5 March. The label gives the next booking due, not the next date in the
  // future.
  EXPECT_TRUE(has_label(active[0], "Next: Jan 31, 2026"));
  // Amounts are stored without a sign and the type supplies it: 1000 of income reads "+1000.00",
  // 12.5 of expense "-12.50".
  EXPECT_TRUE(has_label(paused[0], "+1000.00"));
  EXPECT_TRUE(has_label(paused[0], "Paused until Apr 01, 2026"));
  EXPECT_TRUE(gtk_widget_has_css_class(GTK_WIDGET(paused[0]), "dim-label"));
  EXPECT_FALSE(gtk_widget_has_css_class(GTK_WIDGET(active[0]), "dim-label"));
}

// The date shown as next is the one the start-up catch-up books next.
TEST_F(RecurringViewTest, NewRuleShowsTodayThenOneStepAfterWhatWasBooked) {
  add_rule(9.99, "Groceries", Frequency::Monthly, make_date(2026, 3, 5));
  show();
  auto active = rows_of(view->active_group());
  ASSERT_EQ(active.size(), 1u);
  EXPECT_TRUE(has_label(active[0], "Next: Mar 05, 2026"));

  // Catching up to 5 March finds one date due, the start date itself, so the count is 1. The next
  // date then moves one month on, to 5 April.
  const auto booked = recurring::generate_missed_transactions_detailed(*db_, make_date(2026, 3, 5), "USD",
                                                                       NoRateLookups{});
  ASSERT_EQ(booked.count, 1u);
  EXPECT_EQ(db_->list_transactions_by_month(2026, 3).front().date, make_date(2026, 3, 5));
  // The booking went past the view, so it has to be told to reload. The rows are fetched again
  // afterwards because the old pointers may refer to removed widgets.
  view->load_recurring();
  active = rows_of(view->active_group());
  ASSERT_EQ(active.size(), 1u);
  EXPECT_TRUE(has_label(active[0], "Next: Apr 05, 2026"));
}

TEST_F(RecurringViewTest, AddChecksStepsThenSavesPlainRule) {
  // Stored in lower case on purpose: the dialog has to offer it as "EUR - Euro" in first place,
  // and the saved rule has to carry "EUR".
  db_->set_setting("base_currency", "eur");
  show();
  uitest::click(GTK_WIDGET(view->add_button().gobj()));
  uitest::pump(30);
  GtkWidget* d = dialog_with("Next");
  ASSERT_NE(d, nullptr);
  GtkWidget* currency = uitest::find_row(d, "Currency");
  ASSERT_NE(currency, nullptr);
  // The model hands out a new reference, which is released once the text has been compared, since
  // the text belongs to the object.
  auto* first = GTK_STRING_OBJECT(g_list_model_get_item(adw_combo_row_get_model(ADW_COMBO_ROW(currency)), 0));
  EXPECT_STREQ(gtk_string_object_get_string(first), "EUR - Euro");
  g_object_unref(first);

  // Zero, a negative number and plain text are refused alike, and the dialog stays on its first
  // step, so the same widget can be used again.
  for (const char* bad : {"0", "-3", "abc"}) {
    set_row_text(d, "Amount", bad);
    uitest::click(uitest::find_button(d, "Next"));
    uitest::pump(10);
    EXPECT_EQ(toasts.back(), "Please enter a valid amount") << bad;
  }
  // Blanks around the number are accepted; the rule is stored with 12.5.
  set_row_text(d, "Amount", " 12.5 ");
  // Income refills the category list with income categories.
  uitest::click(uitest::find_button(d, "Income"));
  uitest::pump(10);
  uitest::click(uitest::find_button(d, "Expense"));
  uitest::pump(10);
  // Looked up after the switch to Income and back, because a position counts within the list as
  // last filled.
  GtkWidget* category = uitest::find_row(d, "Category");
  auto* model = adw_combo_row_get_model(ADW_COMBO_ROW(category));
  // Stands for "not found", so the assertion below stops the test before a wrong category is
  // selected.
  guint groceries = GTK_INVALID_LIST_POSITION;
  for (guint i = 0; i < g_list_model_get_n_items(model); ++i) {
    auto* s = GTK_STRING_OBJECT(g_list_model_get_item(model, i));
    // The end of the text is compared because an entry may carry a tab-separated prefix before the
    // name.
    if (std::string(gtk_string_object_get_string(s)).ends_with("Groceries")) groceries = i;
    g_object_unref(s);
  }
  ASSERT_NE(groceries, GTK_INVALID_LIST_POSITION);
  adw_combo_row_set_selected(ADW_COMBO_ROW(category), groceries);
  uitest::click(uitest::find_button(d, "Next"));
  uitest::pump(20);
  // The service row belongs to the Subscriptions category, so it stays hidden for Groceries.
  EXPECT_FALSE(gtk_widget_get_visible(uitest::find_row(d, "Service")));
  GtkWidget* bill = uitest::find_row(d, "This is a bill");
  GtkWidget* remind = uitest::find_row(d, "Remind days before");
  EXPECT_FALSE(gtk_widget_get_visible(remind));
  GtkWidget* sw = uitest::find(bill, [](GtkWidget* w) { return GTK_IS_SWITCH(w); });
  // Turning the bill switch on reveals the reminder row. Its value is left untouched, and the
  // stored 3 days are the dialog's own preset.
  gtk_switch_set_active(GTK_SWITCH(sw), TRUE);
  uitest::pump(10);
  EXPECT_TRUE(gtk_widget_get_visible(remind));
  set_row_text(d, "Note (optional)", "Weekly shop");
  uitest::click(uitest::find_button(d, "Save"));
  uitest::pump(30);
  EXPECT_EQ(toasts.back(), "Recurring transaction added");
  EXPECT_EQ(dialog_with("Next"), nullptr);
  EXPECT_EQ(changes, 1);
  // Passing false keeps paused rules in the list too, so this counts every stored rule.
  const auto rules = db_->list_recurring(false);
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules[0].amount, 12.5);
  EXPECT_EQ(rules[0].currency, "EUR");
  EXPECT_EQ(rules[0].category_id, category_id("Groceries"));
  EXPECT_EQ(rules[0].start_date, make_date(2026, 3, 5));
  EXPECT_TRUE(rules[0].is_bill);
  EXPECT_EQ(rules[0].reminder_days, 3);
  EXPECT_EQ(rules[0].subscription_id, std::nullopt);
  auto active = rows_of(view->active_group());
  ASSERT_EQ(active.size(), 1u);
  EXPECT_EQ(title_of(active[0]), "Groceries");
  EXPECT_EQ(subtitle_of(active[0]), "EUR - Monthly");
}

TEST_F(RecurringViewTest, SubscriptionsCategoryLinksAService) {
  // The service link needs a subscription category to put the new subscription in.
  ASSERT_FALSE(db_->list_subscription_categories().empty());
  show();
  uitest::click(GTK_WIDGET(view->add_button().gobj()));
  uitest::pump(30);
  GtkWidget* d = dialog_with("Next");
  set_row_text(d, "Amount", "9.99");
  GtkWidget* category = uitest::find_row(d, "Category");
  auto* model = adw_combo_row_get_model(ADW_COMBO_ROW(category));
  guint subs = GTK_INVALID_LIST_POSITION;
  for (guint i = 0; i < g_list_model_get_n_items(model); ++i) {
    auto* s = GTK_STRING_OBJECT(g_list_model_get_item(model, i));
    const std::string text = gtk_string_object_get_string(s);
    // The name must be the whole text or follow the tab directly, so a longer name that merely
    // ends in "Subscriptions" is not taken.
    if (text == "Subscriptions" || text.ends_with("\tSubscriptions")) subs = i;
    g_object_unref(s);
  }
  ASSERT_NE(subs, GTK_INVALID_LIST_POSITION);
  adw_combo_row_set_selected(ADW_COMBO_ROW(category), subs);
  uitest::click(uitest::find_button(d, "Next"));
  uitest::pump(20);
  EXPECT_TRUE(gtk_widget_get_visible(uitest::find_row(d, "Service")));
  // With the service row left as it is, saving creates a subscription named "Subscription" with
  // the rule's amount.
  uitest::click(uitest::find_button(d, "Save"));
  uitest::pump(30);
  EXPECT_EQ(toasts.back(), "Recurring transaction added");
  const auto subsl = db_->list_subscriptions_v2();
  ASSERT_EQ(subsl.size(), 1u);
  EXPECT_EQ(subsl[0].name, "Subscription");
  EXPECT_EQ(subsl[0].amount, 9.99);
  const auto rules = db_->list_recurring(false);
  ASSERT_EQ(rules.size(), 1u);
  // The link is stored on both sides: the rule holds the subscription's id and the subscription
  // holds the rule's.
  EXPECT_EQ(rules[0].subscription_id, subsl[0].id);
  EXPECT_EQ(subsl[0].recurring_id, rules[0].id);
  auto active = rows_of(view->active_group());
  EXPECT_EQ(title_of(active.at(0)), "Subscriptions");
  // A rule linked to a subscription shows its frequency alone, unlike the plain rules, which put
  // the currency first.
  EXPECT_EQ(subtitle_of(active.at(0)), "Monthly");
}

TEST_F(RecurringViewTest, EditSavesAndKeepsTheRest) {
  const Id id = add_rule(50, "Housing/Rent", Frequency::Monthly, make_date(2026, 1, 1));
  show();
  open_edit(rows_of(view->active_group()).at(0));
  GtkWidget* d = dialog_with("Pause");
  ASSERT_NE(d, nullptr);
  // The stored 50 is filled in with two decimals.
  EXPECT_EQ(uitest::text_of(uitest::find_row(d, "Amount")), "50.00");
  set_row_text(d, "Amount", "abc");
  uitest::click(uitest::find_button(d, "Save"));
  uitest::pump(10);
  EXPECT_EQ(toasts.back(), "Please enter a valid amount");
  set_row_text(d, "Amount", "75");
  // Position 1 is Weekly, as the stored frequency confirms below.
  adw_combo_row_set_selected(ADW_COMBO_ROW(uitest::find_row(d, "Frequency")), 1);
  uitest::click(uitest::find_button(d, "Save"));
  uitest::pump(30);
  EXPECT_EQ(toasts.back(), "Recurring transaction updated");
  // The refused "abc" gave no notice, so the count is 1 after the successful save.
  EXPECT_EQ(changes, 1);
  const auto r = db_->get_recurring(id);
  EXPECT_EQ(r.amount, 75);
  EXPECT_EQ(r.frequency, Frequency::Weekly);
  EXPECT_EQ(r.category_id, category_id("Housing/Rent"));
  EXPECT_TRUE(has_label(rows_of(view->active_group()).at(0), "-75.00"));
}

TEST_F(RecurringViewTest, PauseResumeAndDelete) {
  const Id id = add_rule(20, "Groceries", Frequency::Monthly, make_date(2026, 1, 1));
  show();
  // Pause indefinitely.
  open_edit(rows_of(view->active_group()).at(0));
  uitest::click(uitest::find_button(dialog_with("Pause"), "Pause"));
  uitest::pump(20);
  // The response id selects the branch: "indefinite" pauses at once, while "until" leads on to the
  // calendar.
  ASSERT_TRUE(adw::respond_to_open_alert("indefinite"));
  uitest::pump(30);
  EXPECT_EQ(toasts.back(), "Recurring transaction paused");
  EXPECT_FALSE(db_->get_recurring(id).active);
  auto paused = rows_of(view->paused_group());
  ASSERT_EQ(paused.size(), 1u);
  EXPECT_TRUE(has_label(paused[0], "Paused"));

  // Resume.
  open_edit(paused[0]);
  uitest::click(uitest::find_button(dialog_with("Resume"), "Resume"));
  uitest::pump(30);
  EXPECT_EQ(toasts.back(), "Recurring transaction resumed");
  EXPECT_TRUE(db_->get_recurring(id).active);

  // Pause until a date chosen in the calendar.
  open_edit(rows_of(view->active_group()).at(0));
  uitest::click(uitest::find_button(dialog_with("Pause"), "Pause"));
  uitest::pump(20);
  ASSERT_TRUE(adw::respond_to_open_alert("until"));
  uitest::pump(30);
  GtkWidget* picker = dialog_with("Pause until this date");
  ASSERT_NE(picker, nullptr);
  GtkWidget* calendar = uitest::find(picker, [](GtkWidget* w) { return GTK_IS_CALENDAR(w); });
  // The calendar returns a date the caller must release. With today fixed at 5 March it opens on
  // the 6th.
  GDateTime* shown = gtk_calendar_get_date(GTK_CALENDAR(calendar));
  EXPECT_EQ(g_date_time_get_day_of_month(shown), 6) << "tomorrow";
  g_date_time_unref(shown);
  // Only the day, month and year matter for the selection; the hour has no effect on it.
  GDateTime* pick = g_date_time_new_local(2026, 4, 1, 12, 0, 0);
  gtk_calendar_select_day(GTK_CALENDAR(calendar), pick);
  g_date_time_unref(pick);
  uitest::click(uitest::find_button(picker, "Pause until this date"));
  uitest::pump(30);
  EXPECT_EQ(toasts.back(), "Paused until Apr 01, 2026");
  // Choosing the date closes both the calendar and the edit dialog beneath it.
  EXPECT_TRUE(open_dialogs().empty());
  EXPECT_EQ(db_->get_recurring(id).resume_date, make_date(2026, 4, 1));
  EXPECT_TRUE(has_label(rows_of(view->paused_group()).at(0), "Paused until Apr 01, 2026"));

  // Delete: cancel first, then confirm.
  open_edit(rows_of(view->paused_group()).at(0));
  uitest::click(uitest::find_button(dialog_with("Resume"), "Delete"));
  uitest::pump(20);
  ASSERT_TRUE(adw::respond_to_open_alert("cancel"));
  uitest::pump(20);
  EXPECT_EQ(db_->list_recurring(false).size(), 1u);
  // Cancelling left the edit dialog open, so its Delete button can be pressed again without
  // reopening the row.
  uitest::click(uitest::find_button(dialog_with("Resume"), "Delete"));
  uitest::pump(20);
  ASSERT_TRUE(adw::respond_to_open_alert("delete"));
  uitest::pump(30);
  EXPECT_EQ(toasts.back(), "Recurring transaction deleted");
  EXPECT_TRUE(db_->list_recurring(false).empty());
  EXPECT_EQ(title_of(rows_of(view->paused_group()).at(0)), "No paused recurring transactions");
  // Four notices: the open pause, the resume, the dated pause and the confirmed delete. The
  // cancelled delete adds none.
  EXPECT_EQ(changes, 4);
}

TEST_F(RecurringViewTest, SeededPageLooksRight) {
  add_rule(1850, "Housing/Rent", Frequency::Monthly, make_date(2026, 1, 1), TransactionType::Expense, std::string("Flat"));
  add_rule(3200, "Salary", Frequency::Monthly, make_date(2026, 1, 25), TransactionType::Income);
  add_rule(45.9, "Groceries", Frequency::Weekly, make_date(2026, 3, 2));
  // Built by hand because a linked insert takes the subscription category and name along with the
  // rule.
  NewRecurringTransaction gym;
  gym.amount = 29.99;
  gym.category_id = category_id("Subscriptions");
  gym.start_date = make_date(2026, 2, 10);
  gym.is_bill = true;
  gym.note = "Gym";
  const auto cats = db_->list_subscription_categories();
  ASSERT_FALSE(cats.empty());
  db_->insert_linked_recurring_and_subscription(gym, cats[0].id, "Gym");
  const Id paused = add_rule(12, "Entertainment", Frequency::Monthly, make_date(2025, 11, 3));
  db_->pause_recurring_with_resume(paused, make_date(2026, 5, 1));
  show();
  // Rent, salary, groceries and the linked gym rule are active; the fifth rule is paused and not
  // counted here.
  EXPECT_EQ(rows_of(view->active_group()).size(), 4u);
  if (const char* dir = std::getenv("PURSLY_SCREENSHOT_DIR")) {
    // A longer pump gives the page time to draw before the picture is taken.
    uitest::pump(200);
    pagetest::save_png(*window, std::string(dir) + "/recurring.png");
  }
}

}  // namespace
}  // namespace pursly
