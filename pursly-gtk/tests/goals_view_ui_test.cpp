// The goals page on a virtual display: empty page, add, edit, fund and delete flows.
//
// PURSLY_SCREENSHOT_DIR=<folder> writes a picture of the seeded page there.
#include <adwaita.h>
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "compat/dialogs.hpp"
#include "compat/toast.hpp"
#include "page_ui_support.hpp"
#include "pages/goals/goals_view.hpp"
#include "theme/icon_theme.hpp"
#include "theme/stylesheet.hpp"
#include "support/temp_db.hpp"
#include "ui_env.hpp"
#include "util/clock.hpp"
#include "util/dates.hpp"

namespace pursly {
namespace {

using pagetest::open_dialog;
using pagetest::rows_of;
using pagetest::set_row_text;
using pagetest::subtitle_of;
using pagetest::title_of;

// Drives the goals page the way a user would: it clicks buttons, fills dialog rows, answers alerts
// and then compares toasts, page rows and the database. Tests seed goals first and then call
// show(), which builds the view in a window. submit() works on whichever dialog is open at that
// moment, so a test must open one and run the main loop before calling it. The clock is pinned,
// since deadlines and pace both depend on the day.
class GoalsViewTest : public pagetest::PageTest<GoalsView> {
 protected:
  void show() {
    view = std::make_unique<GoalsView>(db_);
    window = uitest::show_in_window(view->root());
    window->set_default_size(900, 600);
    uitest::pump(50);
  }
  // Fills the open dialog and presses its button.
  void submit(const std::vector<std::pair<std::string, std::string>>& fields, const std::string& button) {
    auto* d = open_dialog();
    // A fatal assertion in a helper leaves only the helper, not the test that called it, so the
    // caller's own checks still run.
    ASSERT_NE(d, nullptr);
    // Only the listed rows are written. Other rows keep their text, which lets a test submit again
    // after correcting one field.
    for (const auto& [title, text] : fields) set_row_text(GTK_WIDGET(d->gobj()), title, text);
    uitest::click(uitest::find_button(GTK_WIDGET(d->gobj()), button));
    uitest::pump(30);
  }

  // As a member this is set before SetUp() runs, so seeding and page building see the same day,
  // March 10, 2026.
  ScopedClock clock_{make_date(2026, 3, 10)};
};

TEST_F(GoalsViewTest, EmptyPageShowsOnlyTheEmptyRow) {
  show();
  auto rows = rows_of(view->active_group());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(title_of(rows[0]), "No savings goals yet");
  EXPECT_EQ(subtitle_of(rows[0]), "Set a goal and track your progress");
  // The placeholder has no goal behind it, so activating it must not open an edit form.
  EXPECT_FALSE(gtk_list_box_row_get_activatable(GTK_LIST_BOX_ROW(rows[0])));
  EXPECT_FALSE(view->completed_group().get_visible());
}

TEST_F(GoalsViewTest, AddGoalChecksInputThenSaves) {
  // The setting is stored before the page is built; the new goal is later expected in EUR.
  db_->set_setting("base_currency", "EUR");
  show();
  uitest::click(GTK_WIDGET(view->add_button().gobj()));
  uitest::pump(30);
  submit({{"Goal Name", ""}, {"Target Amount", "100"}}, "Save");
  submit({{"Goal Name", "Bike"}, {"Target Amount", "zero"}}, "Save");
  submit({{"Goal Name", "Bike"}, {"Target Amount", "-4"}}, "Save");
  // The size is asserted first because the lines below index into the list.
  ASSERT_EQ(toasts.size(), 3u);
  EXPECT_EQ(toasts[0], "Please enter a goal name");
  EXPECT_EQ(toasts[1], "Please enter a valid target amount");
  EXPECT_EQ(toasts[2], "Please enter a valid target amount");
  ASSERT_NE(open_dialog(), nullptr) << "refusals keep the dialog open";
  EXPECT_TRUE(db_->list_goals().empty());

  // The name isn't sent again: "Bike" is still in the form from the refused attempts. The blanks
  // around the amount are trimmed.
  submit({{"Target Amount", " 500 "}}, "Save");
  EXPECT_EQ(toasts.back(), "Goal created");
  EXPECT_EQ(open_dialog(), nullptr);
  const auto goals = db_->list_goals();
  ASSERT_EQ(goals.size(), 1u);
  EXPECT_EQ(goals[0].name, "Bike");
  EXPECT_EQ(goals[0].currency, "EUR");
  EXPECT_DOUBLE_EQ(goals[0].target, 500);
  // No deadline was filled in, and that is stored as no value.
  EXPECT_EQ(goals[0].deadline, std::nullopt);
  auto rows = rows_of(view->active_group());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(title_of(rows[0]), "Bike");
  EXPECT_EQ(subtitle_of(rows[0]),
            "0.00 / 500.00 EUR (0%) - 500.00 remaining - Start contributing to see projection");
}

TEST_F(GoalsViewTest, FundingMovesAGoalToCompleted) {
  const Id id = db_->insert_goal("Trip", 200, "USD", std::nullopt, std::nullopt, std::nullopt);
  show();
  // The button is recognised by its tooltip. A widget without one returns null, so the pointer is
  // tested before it becomes a string.
  auto* add = uitest::find(GTK_WIDGET(view->active_group().gobj()), [](GtkWidget* w) {
    const char* tip = gtk_widget_get_tooltip_text(w);
    return GTK_IS_BUTTON(w) && tip && std::string(tip) == "Add funds";
  });
  ASSERT_NE(add, nullptr);
  uitest::click(add);
  uitest::pump(30);
  // The amount row carries the goal's own currency in its title, and submit() looks the row up by
  // that title.
  ASSERT_NE(uitest::find_row(GTK_WIDGET(open_dialog()->gobj()), "Amount (USD)"), nullptr);
  // Zero is refused, and the dialog stays open for the second amount.
  submit({{"Amount (USD)", "0"}}, "Add");
  EXPECT_EQ(toasts.back(), "Please enter a valid amount");
  submit({{"Amount (USD)", "250.5"}}, "Add");
  EXPECT_EQ(toasts.back(), "Added 250.50");
  EXPECT_EQ(open_dialog(), nullptr);
  // The contribution isn't capped at the target: 250.5 is stored against a target of 200, while
  // the completed row shows 200.00.
  EXPECT_DOUBLE_EQ(db_->get_goal(id).saved, 250.5);

  // The "No savings goals yet" row belongs to a page with no goals at all, so it must not appear
  // when completed goals exist.
  EXPECT_TRUE(rows_of(view->active_group()).empty()) << "all completed: the active group stays empty";
  EXPECT_TRUE(view->completed_group().get_visible());
  auto done = rows_of(view->completed_group());
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(subtitle_of(done[0]), "Completed - 200.00 USD");
  EXPECT_EQ(uitest::find_button(GTK_WIDGET(done[0]), ""), nullptr);
  // An image may have no icon name, so null is ruled out before the comparison.
  auto* check = uitest::find(GTK_WIDGET(done[0]), [](GtkWidget* w) {
    return GTK_IS_IMAGE(w) && gtk_image_get_icon_name(GTK_IMAGE(w)) &&
           std::string(gtk_image_get_icon_name(GTK_IMAGE(w))) == "object-select-symbolic";
  });
  EXPECT_NE(check, nullptr);
}

TEST_F(GoalsViewTest, EditKeepsCurrencyAndDeleteAsksFirst) {
  const Id id = db_->insert_goal("Car", 1000, "GBP", make_date(2026, 12, 31), std::nullopt, std::nullopt);
  show();
  auto rows = rows_of(view->active_group());
  ASSERT_EQ(rows.size(), 1u);
  // Emitting the signal directly has the effect of activating the row without needing pointer or
  // keyboard events.
  g_signal_emit_by_name(rows[0], "activated");
  uitest::pump(30);
  auto* d = open_dialog();
  ASSERT_NE(d, nullptr);
  // The form opens filled with the stored target, written with two decimals.
  EXPECT_EQ(uitest::text_of(uitest::find_row(GTK_WIDGET(d->gobj()), "Target Amount")), "1000.00");
  // Currency and deadline aren't touched here, so the checks below show that saving preserves
  // fields the user left alone.
  submit({{"Goal Name", "New car"}, {"Target Amount", "1500"}}, "Save");
  EXPECT_EQ(toasts.back(), "Goal updated");
  auto goal = db_->get_goal(id);
  EXPECT_EQ(goal.name, "New car");
  EXPECT_DOUBLE_EQ(goal.target, 1500);
  EXPECT_EQ(goal.currency, "GBP");
  EXPECT_EQ(goal.deadline, make_date(2026, 12, 31)) << "the deadline stays";

  // The rows are fetched again instead of reusing the earlier list, because saving may have
  // rebuilt them.
  g_signal_emit_by_name(rows_of(view->active_group())[0], "activated");
  uitest::pump(30);
  uitest::click(uitest::find_button(GTK_WIDGET(open_dialog()->gobj()), "Delete"));
  uitest::pump(30);
  // Cancelling must leave both the goal and the edit dialog in place. The loop runs before this so
  // that the alert is open to be answered.
  ASSERT_TRUE(adw::respond_to_open_alert("cancel"));
  uitest::pump(30);
  EXPECT_EQ(db_->list_goals().size(), 1u);
  ASSERT_NE(open_dialog(), nullptr);
  // The second attempt starts from the same dialog, which is still open after the cancel.
  uitest::click(uitest::find_button(GTK_WIDGET(open_dialog()->gobj()), "Delete"));
  uitest::pump(30);
  ASSERT_TRUE(adw::respond_to_open_alert("delete"));
  uitest::pump(30);
  EXPECT_EQ(toasts.back(), "Goal deleted");
  EXPECT_TRUE(db_->list_goals().empty());
  EXPECT_EQ(open_dialog(), nullptr);
  EXPECT_EQ(title_of(rows_of(view->active_group()).at(0)), "No savings goals yet");
}

TEST_F(GoalsViewTest, EscapeClosesEachFormWithoutSaving) {
  db_->insert_goal("Trip", 200, "USD", std::nullopt, std::nullopt, std::nullopt);
  show();
  // The lookup runs at each call, so the button is found in the group as it stands when the case
  // opens.
  auto fund_button = [&] {
    return uitest::find(GTK_WIDGET(view->active_group().gobj()), [](GtkWidget* w) {
      const char* tip = gtk_widget_get_tooltip_text(w);
      return GTK_IS_BUTTON(w) && tip && std::string(tip) == "Add funds";
    });
  };
  struct Case {
    // This text labels failure messages; it isn't compared with the title of the dialog that
    // opens.
    const char* dialog;
    std::function<void()> open;
    const char* field;
  };
  const Case cases[] = {
      {"Add Savings Goal", [&] { uitest::click(GTK_WIDGET(view->add_button().gobj())); }, "Goal Name"},
      {"Edit Goal", [&] { g_signal_emit_by_name(rows_of(view->active_group())[0], "activated"); }, "Goal Name"},
      {"Add Funds", [&] { uitest::click(fund_button()); }, "Amount (USD)"},
  };
  for (const auto& c : cases) {
    c.open();
    uitest::pump(30);
    auto* d = open_dialog();
    ASSERT_NE(d, nullptr) << c.dialog;
    // Typing a value first gives Escape something to discard. Without it the test couldn't tell a
    // silent save from a clean close.
    set_row_text(GTK_WIDGET(d->gobj()), c.field, "999");
    ASSERT_TRUE(uitest::press_key(GTK_WIDGET(d->gobj()), GDK_KEY_Escape)) << c.dialog;
    uitest::pump(30);
    EXPECT_EQ(open_dialog(), nullptr) << c.dialog;
  }
  // One untouched goal at the end rules out all three outcomes: a goal added, a name changed or
  // money added.
  const auto goals = db_->list_goals();
  ASSERT_EQ(goals.size(), 1u);
  EXPECT_EQ(goals[0].name, "Trip");
  EXPECT_DOUBLE_EQ(goals[0].saved, 0);
  EXPECT_TRUE(toasts.empty());
}

TEST_F(GoalsViewTest, EditOfAVanishedGoalOpensNothing) {
  const Id id = db_->insert_goal("Gone", 10, "USD", std::nullopt, std::nullopt, std::nullopt);
  show();
  // The goal disappears after the page was built, so the page still lists an id the database no
  // longer has.
  db_->delete_goal(id);
  // Calling the method directly passes the stale id. It is expected to return without a dialog or
  // a toast.
  view->show_edit_dialog(view->root(), id);
  uitest::pump(20);
  EXPECT_EQ(open_dialog(), nullptr);
  EXPECT_TRUE(toasts.empty());
}

TEST_F(GoalsViewTest, SeededPageLooksRight) {
  const Id bike = db_->insert_goal("New bike", 500, "EUR", std::nullopt, std::nullopt, std::string("tabler-bike"));
  db_->contribute_to_goal(bike, 125);
  db_->prepare("UPDATE savings_goals SET created_at = '2025-11-10 08:00:00' WHERE id = ?1").bind_all(bike).run();
  const Id fund = db_->insert_goal("Emergency fund", 3000, "USD", make_date(2026, 9, 30), std::nullopt,
                                   std::nullopt);
  db_->contribute_to_goal(fund, 900);
  // Two months since creation make the pace 900 / 2 = 450. The remaining 2100 then takes five
  // months, to August 10, which is one whole month before September 30.
  db_->prepare("UPDATE savings_goals SET created_at = '2026-01-10 08:00:00' WHERE id = ?1").bind_all(fund).run();
  db_->insert_goal("Concert", 80, "USD", make_date(2026, 3, 10), std::nullopt, std::nullopt);
  const Id trip = db_->insert_goal("Weekend trip", 300, "USD", std::nullopt, std::nullopt, std::nullopt);
  // Reaching the target puts this goal in the completed group, leaving three active ones.
  db_->contribute_to_goal(trip, 300);
  show();
  EXPECT_EQ(rows_of(view->active_group()).size(), 3u);
  EXPECT_EQ(rows_of(view->completed_group()).size(), 1u);
  // The goals appear in the order they were inserted, so index 1 is the emergency fund.
  const auto fund_row = rows_of(view->active_group())[1];
  EXPECT_EQ(subtitle_of(fund_row),
            "900.00 / 3000.00 USD (30%) - 2100.00 remaining - 204 days left - Need 350.00/month - "
            "On track - ~1 month ahead");
  // A goal due today still counts as one month, so the full 80 is needed instead of a division by
  // zero.
  EXPECT_EQ(subtitle_of(rows_of(view->active_group())[2]),
            "0.00 / 80.00 USD (0%) - 80.00 remaining - Due today - Need 80.00/month - "
            "Start contributing to see projection");
  if (const char* dir = std::getenv("PURSLY_SCREENSHOT_DIR")) {
    window->set_default_size(900, 600);
    // The longer wait lets the resized window finish drawing before it is captured.
    uitest::pump(200);
    pagetest::save_png(*window, std::string(dir) + "/goals.png");
  }
}

}  // namespace
}  // namespace pursly
