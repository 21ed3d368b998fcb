// The subscriptions page on a virtual display: totals, groups, the two dialogs, and the row
// buttons, with the recurring page reloaded through the change callback.
//
// PURSLY_SCREENSHOT_DIR=<folder> writes a picture of the seeded page there.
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
#include "pages/recurring/recurring_view.hpp"
#include "pages/subscriptions/subscriptions_view.hpp"
#include "theme/icon_theme.hpp"
#include "theme/stylesheet.hpp"
#include "support/temp_db.hpp"
#include "ui_env.hpp"
#include "util/clock.hpp"

namespace pursly {
namespace {

using pagetest::open_dialog;
using pagetest::rows_of;
using pagetest::set_row_text;
using pagetest::subtitle_of;
using pagetest::title_of;

// Builds a subscriptions view and a recurring view over one temporary database and drives the
// first with simulated clicks, then checks both what is on screen and what is stored. The fixture
// joins the two views by change callbacks, so a change made on the subscriptions page also shows
// on the recurring one. Tests put their data in the database before show(), which builds the views
// and their first contents. After a click they pump the main loop, so that dialogs, toasts and
// reloads have happened before they are checked.
GtkWidget* button_with_tooltip(AdwActionRow* row, const std::string& tip) {
  return uitest::find(GTK_WIDGET(row), [&](GtkWidget* w) {
    if (!GTK_IS_BUTTON(w)) return false;
    const char* t = gtk_widget_get_tooltip_text(w);
    // A widget without a tooltip gives null here, which must not reach the string comparison.
    return t && tip == t;
  });
}

// Compares the whole text of a label, so a longer label that merely contains the text does not
// count.
bool has_label(AdwActionRow* row, const std::string& text) {
  return uitest::find(GTK_WIDGET(row), [&](GtkWidget* w) {
           return GTK_IS_LABEL(w) && text == gtk_label_get_text(GTK_LABEL(w));
         }) != nullptr;
}

class SubscriptionsViewTest
    : public pagetest::PageTest<SubscriptionsView, std::shared_ptr<SubscriptionsView>> {
 protected:
  // Lets go of the second view, which this fixture adds to the one held as view.
  void release() override { recurring.reset(); }
  void show() {
    view = std::make_shared<SubscriptionsView>(db_);
    recurring = std::make_shared<RecurringView>(db_);
    // Both callbacks find the other view through the fixture when they run, so the views hold no
    // pointers to each other and form no ownership cycle.
    view->set_on_change([this] { recurring->load_recurring(); });
    recurring->set_on_change([this] { view->load_subscriptions(); });
    window = uitest::show_in_window(view->root());
    window->set_default_size(900, 600);
    uitest::pump(50);
  }
  Id service_category() { return db_->list_subscription_categories().at(0).id; }
  // Stores a subscription and its rule directly, without the dialog. The subscription gets the
  // first subscription category, while the rule goes under the category from
  // find_subscriptions_category_id(), which must exist because the result is dereferenced
  // unchecked.
  Id add_linked(const std::string& name, double amount, Frequency f) {
    NewSubscription s;
    s.name = name;
    s.amount = amount;
    s.frequency = f;
    s.category_id = service_category();
    s.start_date = make_date(2026, 1, 10);
    return db_->insert_linked_subscription_and_recurring(s, *db_->find_subscriptions_category_id());
  }

  // Fixes today at 5 March 2026, after the 10 January start date in add_linked, so results do not
  // depend on the day of the run.
  ScopedClock fixed{make_date(2026, 3, 5)};
  std::shared_ptr<RecurringView> recurring;
};

TEST_F(SubscriptionsViewTest, EmptyPage) {
  show();
  EXPECT_EQ(view->monthly_label().get_text(), "0.00 USD/month");
  EXPECT_EQ(view->yearly_label().get_text(), "0.00 USD/year");
  auto active = rows_of(view->active_group());
  // An empty list still has one row, the placeholder, so the size is 1 and not 0.
  ASSERT_EQ(active.size(), 1u);
  EXPECT_EQ(title_of(active[0]), "No active subscriptions");
  EXPECT_EQ(subtitle_of(active[0]), "Add your first subscription");
  EXPECT_FALSE(view->paused_group().get_visible());
}

TEST_F(SubscriptionsViewTest, TotalsCountActiveOnlyAndPausedRowsShowPlay) {
  db_->set_setting("base_currency", "EUR");
  add_linked("Music", 9.99, Frequency::Monthly);
  const Id yearly = add_linked("Cloud", 120, Frequency::Yearly);
  db_->toggle_subscription_active(yearly);
  show();
  // Only Music counts: 9.99 a month and 9.99 * 12 = 119.88 a year. An active Cloud would have
  // added 120 / 12 = 10.00 to the monthly figure.
  EXPECT_EQ(view->monthly_label().get_text(), "9.99 EUR/month");
  EXPECT_EQ(view->yearly_label().get_text(), "119.88 EUR/year");
  auto paused = rows_of(view->paused_group());
  ASSERT_EQ(paused.size(), 1u);
  EXPECT_TRUE(view->paused_group().get_visible());
  EXPECT_EQ(title_of(paused[0]), "Cloud");
  EXPECT_EQ(subtitle_of(paused[0]), "Yearly");
  // A yearly price is shown as its monthly share, 120 / 12 = 10.00. The base currency setting
  // changes the totals, but the row still reads USD.
  EXPECT_TRUE(has_label(paused[0], "10.00 USD/mo"));
  EXPECT_NE(button_with_tooltip(paused[0], "Resume"), nullptr);
  EXPECT_NE(button_with_tooltip(rows_of(view->active_group()).at(0), "Pause"), nullptr);
}

TEST_F(SubscriptionsViewTest, AddCreatesLinkedBillRule) {
  show();
  uitest::click(GTK_WIDGET(view->add_button().gobj()));
  uitest::pump(30);
  auto* d = open_dialog();
  ASSERT_NE(d, nullptr);
  GtkWidget* root = GTK_WIDGET(d->gobj());
  // A name made of blanks counts as missing, so Next refuses it. The amount keeps its leading
  // blank for the Save step further down.
  set_row_text(root, "Name", "   ");
  set_row_text(root, "Amount", " 15.99");
  uitest::click(uitest::find_button(root, "Next"));
  uitest::pump(10);
  EXPECT_EQ(toasts.back(), "Please enter a name");
  set_row_text(root, "Name", " Streaming ");
  uitest::click(uitest::find_button(root, "Next"));
  uitest::pump(10);
  // The Back button is the sign that Next was accepted this time.
  ASSERT_NE(uitest::find_button(root, "Back"), nullptr);
  uitest::click(uitest::find_button(root, "Save"));
  uitest::pump(10);
  EXPECT_EQ(toasts.back(), "Please enter a valid amount") << "Save reads the amount as typed";
  // The refusal left the dialog open with its other values, so only the amount is typed again.
  set_row_text(root, "Amount", "15.99");
  uitest::click(uitest::find_button(root, "Save"));
  uitest::pump(30);
  EXPECT_EQ(toasts.back(), "Subscription added");
  EXPECT_EQ(open_dialog(), nullptr);
  const auto subs = db_->list_subscriptions_v2();
  ASSERT_EQ(subs.size(), 1u);
  EXPECT_EQ(subs[0].name, "Streaming");
  // The link is optional, so the test stops here if it is absent, before the dereference below.
  ASSERT_TRUE(subs[0].recurring_id);
  const auto rule = db_->get_recurring(*subs[0].recurring_id);
  EXPECT_EQ(rule.amount, 15.99);
  EXPECT_EQ(rule.category_id, category_id("Subscriptions"));
  EXPECT_EQ(rule.note, "Streaming");
  // The test never touched the bill or reminder settings, so these two checks pin what a new rule
  // gets by default.
  EXPECT_TRUE(rule.is_bill);
  EXPECT_EQ(rule.reminder_days, 3);
  EXPECT_EQ(view->monthly_label().get_text(), "15.99 USD/month");
  auto rec = rows_of(recurring->active_group());
  ASSERT_EQ(rec.size(), 1u);
  EXPECT_EQ(title_of(rec[0]), "Streaming");
  EXPECT_EQ(subtitle_of(rec[0]), "Monthly");
}

TEST_F(SubscriptionsViewTest, EditCarriesOverToLinkedRule) {
  const Id id = add_linked("Music", 9.99, Frequency::Monthly);
  show();
  uitest::click(button_with_tooltip(rows_of(view->active_group()).at(0), "Edit"));
  uitest::pump(30);
  auto* d = open_dialog();
  ASSERT_NE(d, nullptr);
  GtkWidget* root = GTK_WIDGET(d->gobj());
  EXPECT_EQ(uitest::text_of(uitest::find_row(root, "Amount")), "9.99");
  set_row_text(root, "Amount", "20");
  // Index 4 stands for Yearly, as the stored value below confirms. Reordering the choices in this
  // row means changing the index here.
  adw_combo_row_set_selected(ADW_COMBO_ROW(uitest::find_row(root, "Frequency")), 4);
  uitest::click(uitest::find_button(root, "Save"));
  uitest::pump(30);
  EXPECT_EQ(toasts.back(), "Subscription updated");
  const auto s = db_->list_subscriptions_v2().at(0);
  EXPECT_EQ(s.id, id);
  EXPECT_EQ(s.amount, 20);
  EXPECT_EQ(s.frequency, Frequency::Yearly);
  const auto rule = db_->get_recurring(*s.recurring_id);
  EXPECT_EQ(rule.amount, 20);
  EXPECT_EQ(rule.frequency, Frequency::Yearly);
  // A rule takes the subscription's name as its note when it is created, which is why the pause
  // test finds a row titled "Music". After this edit it has no note.
  EXPECT_EQ(rule.note, std::nullopt);
  EXPECT_EQ(title_of(rows_of(recurring->active_group()).at(0)), "Subscriptions") << "no note: the category name";
}

TEST_F(SubscriptionsViewTest, PauseResumeAndDeleteReachTheLinkedRule) {
  add_linked("Music", 9.99, Frequency::Monthly);
  show();
  uitest::click(button_with_tooltip(rows_of(view->active_group()).at(0), "Pause"));
  uitest::pump(30);
  EXPECT_FALSE(db_->list_subscriptions_v2().at(0).active);
  // The paused rule is still returned, so passing false lists inactive rules as well.
  EXPECT_FALSE(db_->list_recurring(false).at(0).active);
  EXPECT_EQ(title_of(rows_of(recurring->paused_group()).at(0)), "Music");
  EXPECT_EQ(view->monthly_label().get_text(), "0.00 USD/month");

  // Rows are looked up again after every change, because the subscription has moved to the other
  // group and an earlier row pointer may be stale.
  uitest::click(button_with_tooltip(rows_of(view->paused_group()).at(0), "Resume"));
  uitest::pump(30);
  EXPECT_TRUE(db_->list_recurring(false).at(0).active);
  EXPECT_FALSE(view->paused_group().get_visible());

  uitest::click(button_with_tooltip(rows_of(view->active_group()).at(0), "Delete"));
  uitest::pump(30);
  EXPECT_EQ(toasts.back(), "Subscription deleted");
  EXPECT_TRUE(db_->list_subscriptions_v2().empty());
  EXPECT_TRUE(db_->list_recurring(false).empty());
  // With its last rule gone the group shows a placeholder, so at(0) still finds a row.
  EXPECT_EQ(title_of(rows_of(recurring->active_group()).at(0)), "No active recurring transactions");
}

TEST_F(SubscriptionsViewTest, SeededPageLooksRight) {
  add_linked("Music streaming", 10.99, Frequency::Monthly);
  add_linked("Cloud storage", 99, Frequency::Yearly);
  add_linked("News", 2.5, Frequency::Weekly);
  // Toggled once after being added, so Video is paused and three active rows remain.
  db_->toggle_subscription_active(add_linked("Video", 15.49, Frequency::Monthly));
  show();
  EXPECT_EQ(rows_of(view->active_group()).size(), 3u);
  // Without the variable the test ends with the row count. The longer pump gives the page time to
  // settle before the picture is taken.
  if (const char* dir = std::getenv("PURSLY_SCREENSHOT_DIR")) {
    uitest::pump(200);
    pagetest::save_png(*window, std::string(dir) + "/subscriptions.png");
  }
}

}  // namespace
}  // namespace pursly
