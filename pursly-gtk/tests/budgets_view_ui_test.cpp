// The budgets page on a virtual display: empty state and copying, the budget dialogs, the cap and
// safe-to-spend cards, the cycle popover and the what-if sandbox.
//
// PURSLY_SCREENSHOT_DIR=<folder> writes a picture of the seeded page there.
#include <adwaita.h>
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "compat/dialogs.hpp"
#include "compat/toast.hpp"
#include "page_ui_support.hpp"
#include "pages/budgets/budgets_logic.hpp"
#include "pages/budgets/budgets_view.hpp"
#include "support/temp_db.hpp"
#include "theme/icon_theme.hpp"
#include "theme/stylesheet.hpp"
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

// Tests put their data into db_ first and then call show(), which builds the page on that
// database. Later steps work through the widgets and check the labels, the collected toasts and
// the database. What a test writes behind the page's back shows up once a month is set again.
class BudgetsViewTest : public pagetest::PageTest<BudgetsView> {
 protected:
  void show() {
    view = std::make_unique<BudgetsView>(db_);
    window = uitest::show_in_window(view->root());
    window->set_default_size(900, 600);
    uitest::pump(50);
    // Lets the pending reads finish. The sparklines arrive that way, after the rows, so a test
    // that looks at them right after show() depends on this.
    EXPECT_TRUE(uitest::pump_reads());
  }
  // Fills the open dialog's rows, found by their titles, and presses the named button. A failed
  // ASSERT leaves just this helper: the test is marked as failed, but its next lines still run.
  void submit(const std::vector<std::pair<std::string, std::string>>& fields, const std::string& button) {
    auto* d = open_dialog();
    ASSERT_NE(d, nullptr);
    for (const auto& [title, text] : fields) set_row_text(GTK_WIDGET(d->gobj()), title, text);
    uitest::click(uitest::find_button(GTK_WIDGET(d->gobj()), button));
    uitest::pump(30);
  }
  // Looked up afresh on each call, because saving, deleting or changing the month can alter the
  // list.
  std::vector<AdwActionRow*> budget_rows() { return rows_of(view->budgets_group()); }
  // The is_bill mark is what sets this apart from other recurring entries. The start date serves
  // as the first due date: a bill starting on the 11th is "Due tomorrow" on the 10th.
  void add_bill(Id category, double amount, Date start) {
    NewRecurringTransaction bill;
    bill.amount = amount;
    bill.category_id = category;
    bill.start_date = start;
    bill.is_bill = true;
    db_->insert_recurring(bill);
  }
  Id food() const { return category_id("Food and Dining"); }
  Id groceries() const { return category_id("Groceries"); }

  // Today is fixed at 10 March 2026. The page therefore opens on March, 21 days remain after
  // today, and the texts relative to today do not change with the day the tests run.
  ScopedClock clock_{make_date(2026, 3, 10)};
};

TEST_F(BudgetsViewTest, BuildingWritesNothingAndJanuaryOffersDecember) {
  db_->set_budget(food(), "2025-12", 80, false);
  db_->set_setting("budget_cycle_mode", "rolling");
  db_->set_setting("budget_cycle_days", "21");
  // Filling the toggles and spins from the stored settings must not run the handlers that store
  // them. No start day is stored here, so writing one while building would add a row to the count.
  const auto settings_before = count_rows("settings");
  show();
  EXPECT_EQ(count_rows("settings"), settings_before);
  EXPECT_TRUE(view->rolling_toggle().get_active());
  EXPECT_EQ(view->period_spin().get_value(), 21);
  // The rows follow the cycle mode: rolling asks for a period length and has no use for a start
  // day.
  EXPECT_TRUE(view->period_row().get_visible());
  EXPECT_FALSE(view->start_day_row().get_visible());
  EXPECT_EQ(view->month_label().get_text(), "March 2026");

  // March: no budgets and none in February, so no copy button.
  EXPECT_TRUE(view->shows_empty_state());
  // The button is offered just when the month before has something to copy, and carries that
  // month's name.
  EXPECT_EQ(uitest::find_button(GTK_WIDGET(view->budgets_group().gobj()), "Copy from February"), nullptr);
  EXPECT_EQ(view->footer_label().get_text(), "");
  // No budget at all is not "Over budget".
  EXPECT_EQ(view->safe_main_label().get_text(), "No budget set");
  EXPECT_EQ(view->safe_caption_label().get_text(), "Set budgets to see daily allowance");
  EXPECT_FALSE(view->safe_main_label().has_css_class("amount-expense"));
  EXPECT_EQ(view->cap_label().get_text(), "No monthly cap set");
  // An empty section still holds one row saying so, which is why the count is 1 and not 0.
  ASSERT_EQ(rows_of(view->insights_group()).size(), 1u);
  EXPECT_EQ(title_of(rows_of(view->insights_group())[0]), "No spending anomalies this month");
  EXPECT_EQ(title_of(rows_of(view->bills_group())[0]), "No upcoming bills");

  // January's previous month lies in the year before; the budget stored for 2025-12 has to be
  // found.
  view->set_month(2026, 1);
  EXPECT_EQ(view->month_label().get_text(), "January 2026");
  GtkWidget* copy = uitest::find_button(GTK_WIDGET(view->budgets_group().gobj()), "Copy from December");
  ASSERT_NE(copy, nullptr);
  if (const char* dir = std::getenv("PURSLY_SCREENSHOT_DIR")) {
    // The layout needs time to settle first, as the adjustment's upper bound is the content height
    // it arrives at.
    uitest::pump(100);
    GtkWidget* scroller =
        uitest::find(GTK_WIDGET(view->root().gobj()), [](GtkWidget* w) { return GTK_IS_SCROLLED_WINDOW(w); });
    GtkAdjustment* adj = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroller));
    // GTK holds the value at upper minus the page size, so asking for upper lands on the bottom of
    // the page.
    gtk_adjustment_set_value(adj, gtk_adjustment_get_upper(adj));
    uitest::pump(100);
    pagetest::save_png(*window, std::string(dir) + "/budgets-empty.png");
  }
  // January has no budgets of its own to overwrite, so the copy runs at once without a question.
  uitest::click(copy);
  uitest::pump(20);
  EXPECT_EQ(toasts.back(), "Budgets copied from last month");
  ASSERT_EQ(budget_rows().size(), 1u);
  EXPECT_EQ(title_of(budget_rows()[0]), "Food and Dining");
  EXPECT_FALSE(view->shows_empty_state());
  EXPECT_EQ(db_->list_budgets_for_month("2026-01").size(), 1u);
  // The spending is January's own: copying takes over the amount of 80, nothing else from
  // December.
  EXPECT_EQ(view->footer_label().get_text(), "Total budgeted: 80.00 - Spent: 0.00");
}

TEST_F(BudgetsViewTest, AddEditAndDeleteABudget) {
  add_transaction(30, TransactionType::Expense, food(), "2026-03-02");
  show();
  uitest::click(GTK_WIDGET(view->add_button().gobj()));
  uitest::pump(20);
  // A refused amount leaves the dialog open for another try and stores nothing.
  submit({{"Budget Amount", "0"}}, "Save");
  EXPECT_EQ(toasts.back(), "Please enter a valid amount");
  ASSERT_NE(open_dialog(), nullptr);
  EXPECT_TRUE(db_->list_budgets_for_month("2026-03").empty());
  // The spaces around 120 are ignored. The 30 spent earlier then makes 30 / 120 = 25%.
  submit({{"Budget Amount", " 120 "}}, "Save");  // the first category is selected
  EXPECT_EQ(toasts.back(), "Budget added");
  EXPECT_EQ(open_dialog(), nullptr);
  ASSERT_EQ(budget_rows().size(), 1u);
  EXPECT_EQ(title_of(budget_rows()[0]), "Food and Dining");
  EXPECT_EQ(subtitle_of(budget_rows()[0]), "25% spent");
  EXPECT_EQ(view->footer_label().get_text(), "Total budgeted: 120.00 - Spent: 30.00");

  // Emits the signal a click on the row would cause, which opens the dialog for that row's budget.
  g_signal_emit_by_name(budget_rows()[0], "activated");
  uitest::pump(20);
  auto* d = open_dialog();
  ASSERT_NE(d, nullptr);
  // The field starts with the stored amount in two decimals, not with the text typed before.
  EXPECT_EQ(uitest::text_of(uitest::find_row(GTK_WIDGET(d->gobj()), "Budget Amount")), "120.00");
  // Lowering the budget to 20 puts the same 30 of spending at 150%, and the row must turn to the
  // error style without the page being built again.
  submit({{"Budget Amount", "20"}}, "Save");
  EXPECT_EQ(toasts.back(), "Budget updated");
  EXPECT_EQ(subtitle_of(budget_rows()[0]), "150% spent");
  EXPECT_TRUE(gtk_widget_has_css_class(GTK_WIDGET(budget_rows()[0]), "error"));

  g_signal_emit_by_name(budget_rows()[0], "activated");
  uitest::pump(20);
  // The dialog opened before was closed by its Save, so the pointer has to be fetched again.
  d = open_dialog();
  ASSERT_NE(d, nullptr);
  uitest::click(uitest::find_button(GTK_WIDGET(d->gobj()), "Delete"));
  uitest::pump(20);
  // Delete asks through an alert first, and the budget goes once "delete" is answered.
  ASSERT_TRUE(adw::respond_to_open_alert("delete"));
  uitest::pump(20);
  EXPECT_EQ(toasts.back(), "Budget deleted");
  EXPECT_TRUE(db_->list_budgets_for_month("2026-03").empty());
  EXPECT_TRUE(budget_rows().empty());
  EXPECT_TRUE(view->shows_empty_state());
  // With the last budget gone the footer is cleared, not left at a total of 0.00.
  EXPECT_EQ(view->footer_label().get_text(), "");
}

TEST_F(BudgetsViewTest, RowsFollowTheMonthAndSparklinesComeInAfterThem) {
  db_->set_budget(food(), "2026-02", 100, false);
  db_->set_budget(groceries(), "2026-02", 50, false);
  db_->set_budget(food(), "2026-03", 200, false);
  add_transaction(40, TransactionType::Expense, food(), "2026-01-05");
  add_transaction(150, TransactionType::Expense, food(), "2026-02-10");
  add_transaction(60, TransactionType::Expense, groceries(), "2026-02-11");
  add_transaction(50, TransactionType::Expense, food(), "2026-03-04");
  show();
  ASSERT_EQ(budget_rows().size(), 1u);
  // December to March: 0, 40, 150, 50. January and December count although neither has a budget.
  EXPECT_EQ(view->row_sparkline(0), (std::array<double, 4>{0, 40, 150, 50}));

  // The rows are rewritten for the month at once; its sparklines follow when they are read.
  view->set_month(2026, 2);
  // Nothing is pumped between set_month and these checks, so they hold just if the rows are
  // rewritten within the call itself.
  ASSERT_EQ(budget_rows().size(), 2u);
  EXPECT_EQ(title_of(budget_rows()[0]), "Food and Dining");
  EXPECT_EQ(subtitle_of(budget_rows()[0]), "150% spent");
  EXPECT_EQ(title_of(budget_rows()[1]), "Groceries");
  EXPECT_EQ(subtitle_of(budget_rows()[1]), "120% spent");
  EXPECT_TRUE(gtk_widget_has_css_class(GTK_WIDGET(budget_rows()[0]), "error"));
  // The first row is reused, and its March line has to be cleared at once. Otherwise February's
  // figures would stand next to March's curve until the read came in.
  EXPECT_EQ(view->row_sparkline(0), (std::array<double, 4>{}));
  EXPECT_TRUE(uitest::pump_reads());
  // The window moves back by one month: November 0, December 0, January 40, February 150.
  EXPECT_EQ(view->row_sparkline(0), (std::array<double, 4>{0, 0, 40, 150}));
  EXPECT_EQ(view->row_sparkline(1), (std::array<double, 4>{0, 0, 0, 60}));

  view->set_month(2026, 3);
  // Back from two rows to one: the surplus Groceries row has to go, and the one that stays must
  // take on March's figures.
  ASSERT_EQ(budget_rows().size(), 1u);
  EXPECT_EQ(subtitle_of(budget_rows()[0]), "25% spent");
  // 50 of 200 is 25%. The error style the row got for February's 150% has to be removed, not
  // merely left unset.
  EXPECT_FALSE(gtk_widget_has_css_class(GTK_WIDGET(budget_rows()[0]), "error"));
  EXPECT_TRUE(uitest::pump_reads());
  EXPECT_EQ(view->row_sparkline(0), (std::array<double, 4>{0, 40, 150, 50}));
  // A kept row edits the budget of the month it now shows.
  g_signal_emit_by_name(budget_rows()[0], "activated");
  uitest::pump(20);
  auto* d = open_dialog();
  ASSERT_NE(d, nullptr);
  // March's 200 and not February's 100, which shows the activation handler looks up the current
  // budget and not one captured when the row was made.
  EXPECT_EQ(uitest::text_of(uitest::find_row(GTK_WIDGET(d->gobj()), "Budget Amount")), "200.00");
}

TEST_F(BudgetsViewTest, CopyOverExistingBudgetsAsksFirst) {
  db_->set_budget(food(), "2026-02", 300, true);
  db_->set_budget(groceries(), "2026-02", 50, false);
  db_->set_budget(food(), "2026-03", 100, false);
  show();
  uitest::click(GTK_WIDGET(view->copy_button().gobj()));
  uitest::pump(20);
  // March already has a budget, so the copy waits for an answer; "cancel" leaves its 100 alone.
  ASSERT_TRUE(adw::respond_to_open_alert("cancel"));
  uitest::pump(20);
  EXPECT_EQ(db_->get_budget(food(), "2026-03")->amount, 100);
  uitest::click(GTK_WIDGET(view->copy_button().gobj()));
  uitest::pump(20);
  ASSERT_TRUE(adw::respond_to_open_alert("copy"));
  uitest::pump(20);
  EXPECT_EQ(toasts.back(), "Budgets copied from last month");
  // The copy overwrites March's 100 with February's 300 and adds Groceries, which March did not
  // have, hence two rows.
  EXPECT_EQ(db_->get_budget(food(), "2026-03")->amount, 300);
  EXPECT_EQ(budget_rows().size(), 2u);
}

TEST_F(BudgetsViewTest, CapCardAndSafeToSpend) {
  db_->set_setting("monthly_budget_cap", "400.00");
  db_->set_budget(food(), "2026-03", 400, false);
  add_transaction(300, TransactionType::Expense, food(), "2026-03-02");
  show();
  EXPECT_EQ(view->cap_label().get_text(), "Spent: 300.00 / 400.00 (75%)");
  // 300 / 400 is exactly 75%, where the warning level begins.
  EXPECT_TRUE(view->cap_bar().has_css_class("warning"));
  EXPECT_DOUBLE_EQ(view->cap_bar().get_value(), 0.75);
  // 100 left over the 21 days after the 10th: 100 / 21 x 0.9 a day.
  EXPECT_EQ(view->safe_main_label().get_text(), "4.29 USD/day");
  EXPECT_EQ(view->safe_caption_label().get_text(), "100.00 remaining over 21 days");
  EXPECT_TRUE(view->safe_main_label().has_css_class("amount-income"));

  uitest::click(GTK_WIDGET(view->cap_edit_button().gobj()));
  uitest::pump(20);
  auto* d = open_dialog();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(uitest::text_of(uitest::find_row(GTK_WIDGET(d->gobj()), "Cap Amount (0 to disable)")), "400.00");
  // 300 against 250 is 120%. The bar is held at 1.0, and the error style must replace the warning,
  // since both at once would leave the color to the stylesheet's order.
  submit({{"Cap Amount (0 to disable)", "250"}}, "Save");
  EXPECT_EQ(db_->get_setting("monthly_budget_cap"), "250.00");
  EXPECT_TRUE(view->cap_bar().has_css_class("error"));
  EXPECT_FALSE(view->cap_bar().has_css_class("warning"));
  EXPECT_DOUBLE_EQ(view->cap_bar().get_value(), 1.0);

  uitest::click(GTK_WIDGET(view->cap_edit_button().gobj()));
  uitest::pump(20);
  // An emptied field is stored as "0.00", which reads back as no cap. The bar then has to lose
  // both its value and its error style.
  submit({{"Cap Amount (0 to disable)", ""}}, "Save");
  EXPECT_EQ(db_->get_setting("monthly_budget_cap"), "0.00");
  EXPECT_EQ(view->cap_label().get_text(), "No monthly cap set");
  EXPECT_FALSE(view->cap_bar().has_css_class("error"));
  EXPECT_EQ(view->cap_bar().get_value(), 0.0);
}

TEST_F(BudgetsViewTest, CycleTogglesAndSpinsStoreTheirValues) {
  show();
  // No mode is stored yet, so the page starts on calendar.
  EXPECT_TRUE(view->calendar_toggle().get_active());
  // There is no save step: switching a toggle or moving a spin stores the value straight away, and
  // the matching row is shown in place of the other.
  view->payday_toggle().set_active(true);
  uitest::pump(10);
  EXPECT_EQ(db_->get_setting("budget_cycle_mode"), "payday");
  EXPECT_TRUE(view->start_day_row().get_visible());
  EXPECT_FALSE(view->period_row().get_visible());
  view->start_day_spin().set_value(25);
  EXPECT_EQ(db_->get_setting("budget_cycle_start_day"), "25");
  view->rolling_toggle().set_active(true);
  EXPECT_EQ(db_->get_setting("budget_cycle_mode"), "rolling");
  EXPECT_FALSE(view->start_day_row().get_visible());
  EXPECT_TRUE(view->period_row().get_visible());
  view->period_spin().set_value(14);
  EXPECT_EQ(db_->get_setting("budget_cycle_days"), "14");
  // The toggles exclude each other, so choosing rolling released payday.
  EXPECT_FALSE(view->payday_toggle().get_active());
}

TEST_F(BudgetsViewTest, WhatIfEditsStayInTheSandboxUntilApplied) {
  db_->set_budget(food(), "2026-03", 200, false);
  show();
  // From here on edits go into the sandbox, kept by the view, and the page shows them as if they
  // were stored.
  view->what_if_toggle().set_active(true);
  uitest::pump(10);
  EXPECT_TRUE(view->sandbox_banner().get_revealed());
  EXPECT_TRUE(view->apply_button().get_visible());

  g_signal_emit_by_name(budget_rows()[0], "activated");
  uitest::pump(20);
  submit({{"Budget Amount", "90"}}, "Save");
  // The database still holds 200 while the footer already counts with 90.
  EXPECT_EQ(db_->get_budget(food(), "2026-03")->amount, 200);
  EXPECT_EQ(view->footer_label().get_text(), "Total budgeted: 90.00 - Spent: 0.00");

  // Leaving without applying drops the change.
  view->what_if_toggle().set_active(false);
  uitest::pump(10);
  EXPECT_FALSE(view->sandbox_banner().get_revealed());
  EXPECT_TRUE(view->sandbox_changes().empty());
  EXPECT_EQ(view->footer_label().get_text(), "Total budgeted: 200.00 - Spent: 0.00");

  // Apply with nothing changed: no toast.
  view->what_if_toggle().set_active(true);
  // The count is compared because there may be no toast yet to look at.
  const auto before = toasts.size();
  uitest::click(GTK_WIDGET(view->apply_button().gobj()));
  EXPECT_EQ(toasts.size(), before);
  // Applying leaves the sandbox even when there was nothing to write.
  EXPECT_FALSE(view->what_if_toggle().get_active());

  view->what_if_toggle().set_active(true);
  g_signal_emit_by_name(budget_rows()[0], "activated");
  uitest::pump(20);
  submit({{"Budget Amount", "150"}}, "Save");
  // Now there is a change: it is written, the mode ends, and the footer is drawn from the stored
  // 150.
  uitest::click(GTK_WIDGET(view->apply_button().gobj()));
  uitest::pump(10);
  EXPECT_EQ(toasts.back(), "Applied 1 budget change");
  EXPECT_EQ(db_->get_budget(food(), "2026-03")->amount, 150);
  EXPECT_FALSE(view->what_if_toggle().get_active());
  EXPECT_FALSE(view->apply_button().get_visible());
  EXPECT_EQ(view->footer_label().get_text(), "Total budgeted: 150.00 - Spent: 0.00");
}

TEST_F(BudgetsViewTest, AddingABudgetRefreshesSafeToSpendAndTheCap) {
  db_->set_setting("monthly_budget_cap", "500.00");
  add_transaction(14.75, TransactionType::Expense, food(), "2026-03-02");
  show();
  // Spending alone does not make the month over budget.
  EXPECT_EQ(view->safe_main_label().get_text(), "No budget set");
  uitest::click(GTK_WIDGET(view->add_button().gobj()));
  uitest::pump(20);
  // 200 - 14.75 leaves 185.25, and 185.25 / 21 x 0.9 gives 7.94 a day. The card has to be worked
  // out again after the save, not just the rows.
  submit({{"Budget Amount", "200"}}, "Save");
  ASSERT_EQ(toasts.back(), "Budget added");
  // 185.25 left over the 21 days after the 10th.
  EXPECT_EQ(view->safe_main_label().get_text(), "7.94 USD/day");
  EXPECT_EQ(view->safe_caption_label().get_text(), "185.25 remaining over 21 days");
  EXPECT_TRUE(view->safe_main_label().has_css_class("amount-income"));
  EXPECT_FALSE(view->safe_main_label().has_css_class("amount-expense"));
  // 14.75 / 500 is 2.95%, shown as 3%. The cap compares with the spending, so the new budget does
  // not move it.
  EXPECT_EQ(view->cap_label().get_text(), "Spent: 14.75 / 500.00 (3%)");
}

TEST_F(BudgetsViewTest, ShowingAMonthFromOutsideReloadsEverySection) {
  db_->set_budget(food(), "2026-03", 100, false);
  db_->set_budget(food(), "2026-04", 300, false);
  show();
  // The expected texts are built from the database, so the test checks what the page rereads and
  // not how the daily amount is worked out.
  const auto march = budgets::safe_to_spend_text(db_->get_safe_to_spend("2026-03"), "USD", true);
  const auto april = budgets::safe_to_spend_text(db_->get_safe_to_spend("2026-04"), "USD", true);
  // If both months read alike, the check after the change of month would pass without any reload.
  ASSERT_NE(march.caption, april.caption);
  EXPECT_EQ(std::string(view->safe_caption_label().get_text()), march.caption);

  // Another page moved the shared month and wrote data; the window shows this page again.
  add_bill(groceries(), 60, make_date(2026, 3, 12));
  // The bill was inserted after the page was built. Setting the month has to reread the bills,
  // too, and not just the sections that depend on the month.
  view->set_month(2026, 4);
  EXPECT_EQ(view->month_label().get_text(), "April 2026");
  EXPECT_EQ(std::string(view->safe_caption_label().get_text()), april.caption);
  EXPECT_EQ(view->footer_label().get_text(), "Total budgeted: 300.00 - Spent: 0.00");
  const auto bills = rows_of(view->bills_group());
  ASSERT_EQ(bills.size(), 1u);
  EXPECT_EQ(title_of(bills[0]), "Groceries");

  // Re-entering on the same month picks up a budget added elsewhere.
  db_->set_budget(groceries(), "2026-04", 50, false);
  // The month does not change here, so set_month must not return early when it is given the month
  // already shown.
  view->set_month(2026, 4);
  EXPECT_EQ(view->footer_label().get_text(), "Total budgeted: 350.00 - Spent: 0.00");
  EXPECT_EQ(std::string(view->safe_caption_label().get_text()),
            budgets::safe_to_spend_text(db_->get_safe_to_spend("2026-04"), "USD", true).caption);
  // Still one row: the reload replaces the list and does not append to it.
  EXPECT_EQ(rows_of(view->bills_group()).size(), 1u);
}

TEST_F(BudgetsViewTest, WhatIfChangesBelongToTheMonthTheyWereMadeIn) {
  db_->set_budget(food(), "2026-03", 200, true);
  show();
  view->what_if_toggle().set_active(true);
  g_signal_emit_by_name(budget_rows()[0], "activated");
  uitest::pump(20);
  submit({{"Budget Amount", "90"}}, "Save");
  EXPECT_EQ(view->footer_label().get_text(), "Total budgeted: 90.00 - Spent: 0.00");

  // The change made in March is kept under March. sandbox_changes covers the shown month and is
  // empty in April, while pending_sandbox_changes counts across the months and still finds it.
  uitest::click(GTK_WIDGET(view->next_button().gobj()));
  EXPECT_EQ(view->month_label().get_text(), "April 2026");
  EXPECT_TRUE(view->shows_empty_state());
  EXPECT_TRUE(view->sandbox_changes().empty());
  EXPECT_EQ(view->pending_sandbox_changes(), 1u);
  view->set_month(2026, 3);
  // Coming back brings the edit up again, so moving between months does not discard it.
  EXPECT_EQ(view->footer_label().get_text(), "Total budgeted: 90.00 - Spent: 0.00");
  view->set_month(2026, 4);

  // Pressed while April is shown: the change must go to March, where it was made, and April must
  // not gain a budget.
  uitest::click(GTK_WIDGET(view->apply_button().gobj()));
  uitest::pump(10);
  EXPECT_EQ(toasts.back(), "Applied 1 budget change");
  EXPECT_EQ(db_->get_budget(food(), "2026-03")->amount, 90);
  // Sandbox rows are listed without rollover, so this checks that applying keeps the stored flag
  // and changes just the amount.
  EXPECT_TRUE(db_->get_budget(food(), "2026-03")->rollover);
  EXPECT_FALSE(db_->get_budget(food(), "2026-04").has_value());
  EXPECT_TRUE(view->shows_empty_state());
}

TEST_F(BudgetsViewTest, AFailedApplyWritesNothingAndKeepsTheSandbox) {
  db_->set_budget(food(), "2026-03", 200, false);
  db_->set_budget(groceries(), "2026-03", 50, false);
  show();
  view->what_if_toggle().set_active(true);
  for (const auto& [title, amount] : {std::pair{"Food and Dining", "90"}, std::pair{"Groceries", "40"}}) {
    // The row is found by its title, as the rows are rewritten after the first save.
    for (AdwActionRow* row : budget_rows())
      if (title_of(row) == title) g_signal_emit_by_name(row, "activated");
    uitest::pump(20);
    submit({{"Budget Amount", amount}}, "Save");
  }
  ASSERT_EQ(view->pending_sandbox_changes(), 2u);
  // The second write fails: the first must not stay behind.
  db_->execute_raw(
      "CREATE TRIGGER refuse_groceries BEFORE INSERT ON budgets WHEN NEW.amount = 40 "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  // The trigger matches just the 40 for Groceries, so the 90 for Food and Dining goes through
  // first. RAISE(ABORT) undoes the failing statement alone; the earlier write returns to 200 only
  // if the whole apply is rolled back.
  uitest::click(GTK_WIDGET(view->apply_button().gobj()));
  uitest::pump(10);
  // Just the start is compared, since the rest comes from the database.
  EXPECT_TRUE(toasts.back().starts_with("Error: ")) << toasts.back();
  EXPECT_EQ(db_->get_budget(food(), "2026-03")->amount, 200);
  EXPECT_EQ(db_->get_budget(groceries(), "2026-03")->amount, 50);
  // The mode stays on with both edits, so they can be applied again or dropped.
  EXPECT_TRUE(view->what_if_toggle().get_active());
  EXPECT_EQ(view->pending_sandbox_changes(), 2u);
}

TEST_F(BudgetsViewTest, ArrowsAndPickerRefreshTheWholePage) {
  db_->set_budget(food(), "2025-12", 40, false);
  add_transaction(25, TransactionType::Expense, food(), "2025-12-03");
  db_->set_setting("monthly_budget_cap", "100");
  show();
  // Three steps back from March cross the year end: February, January, December 2025.
  uitest::click(GTK_WIDGET(view->prev_button().gobj()));
  uitest::click(GTK_WIDGET(view->prev_button().gobj()));
  uitest::click(GTK_WIDGET(view->prev_button().gobj()));
  EXPECT_EQ(view->month_label().get_text(), "December 2025");
  // The shared month cell has to move with the arrows, as that is where other holders read the
  // shown month.
  EXPECT_EQ(view->shown()->year, 2025);
  EXPECT_EQ(view->shown()->month, 12u);
  EXPECT_EQ(budget_rows().size(), 1u);
  EXPECT_EQ(view->cap_label().get_text(), "Spent: 25.00 / 100.00 (25%)");
  // 40 - 25 = 15. December is over by the fixed date, and the caption counts 1 day for it, not
  // zero or a negative number.
  EXPECT_EQ(view->safe_caption_label().get_text(), "15.00 remaining over 1 day");
  uitest::click(GTK_WIDGET(view->next_button().gobj()));
  EXPECT_EQ(view->month_label().get_text(), "January 2026");
  EXPECT_EQ(view->cap_label().get_text(), "Spent: 0.00 / 100.00 (0%)");

  GtkWidget* popover = uitest::find_popover(GTK_WIDGET(view->root().gobj()));
  ASSERT_NE(popover, nullptr);
  // The picker chooses a month within the year shown. The arrows left the page in January 2026, so
  // "Dec" is December 2026 and not the one visited before.
  uitest::click(uitest::find_button(popover, "Dec"));
  EXPECT_EQ(view->month_label().get_text(), "December 2026");
  // "Today" goes by the clock, which the fixture holds at March 2026, and has to bring back the
  // year as well as the month.
  uitest::click(uitest::find_button(popover, "Today"));
  EXPECT_EQ(view->month_label().get_text(), "March 2026");
}

TEST_F(BudgetsViewTest, UpcomingBillsNearOnesMarked) {
  add_bill(groceries(), 60, make_date(2026, 3, 11));
  add_bill(food(), 15, make_date(2026, 3, 20));
  show();
  const auto rows = rows_of(view->bills_group());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(title_of(rows[0]), "Groceries");
  EXPECT_EQ(subtitle_of(rows[0]), "Due tomorrow - Mar 11");
  // One day away is marked as near, ten days away is not.
  EXPECT_TRUE(gtk_widget_has_css_class(GTK_WIDGET(rows[0]), "error"));
  EXPECT_EQ(subtitle_of(rows[1]), "Due in 10 days - Mar 20");
  EXPECT_FALSE(gtk_widget_has_css_class(GTK_WIDGET(rows[1]), "error"));
}

TEST_F(BudgetsViewTest, CopyingInTheSandboxWritesNothing) {
  db_->set_budget(food(), "2026-02", 70, true);
  show();
  view->what_if_toggle().set_active(true);
  // March is empty, so the copy asks nothing, and in this mode February's 70 lands in the sandbox:
  // the footer shows it while the database has no March budget.
  uitest::click(GTK_WIDGET(view->copy_button().gobj()));
  uitest::pump(20);
  EXPECT_TRUE(db_->list_budgets_for_month("2026-03").empty());
  EXPECT_EQ(view->footer_label().get_text(), "Total budgeted: 70.00 - Spent: 0.00");
  uitest::click(GTK_WIDGET(view->apply_button().gobj()));
  // Applying has to create the budget here, as there was no stored one to change.
  EXPECT_EQ(db_->get_budget(food(), "2026-03")->amount, 70);
  EXPECT_EQ(toasts.back(), "Applied 1 budget change");
}

TEST_F(BudgetsViewTest, SeededPagePicture) {
  db_->set_setting("monthly_budget_cap", "900.00");
  db_->set_budget(food(), "2026-02", 250, true);
  db_->set_budget(food(), "2026-03", 250, true);
  db_->set_budget(groceries(), "2026-03", 200, false);
  // The three rows show one level each: Food and Dining about 30%, Groceries 170 / 200 = 85% as a
  // warning, Transport 92 / 80 = 115% as an error.
  db_->set_budget(category_id("Transport"), "2026-03", 80, false);
  add_transaction(180, TransactionType::Expense, food(), "2026-02-12");
  add_transaction(95, TransactionType::Expense, food(), "2026-03-03");
  // The older expenses give the sparkline a shape: 45, 60, 180 and 95 from December to March.
  add_transaction(60, TransactionType::Expense, food(), "2026-01-09");
  add_transaction(45, TransactionType::Expense, food(), "2025-12-20");
  add_transaction(170, TransactionType::Expense, groceries(), "2026-03-06");
  add_transaction(120, TransactionType::Expense, groceries(), "2026-02-06");
  add_transaction(92, TransactionType::Expense, category_id("Transport"), "2026-03-08");
  show();
  ASSERT_EQ(budget_rows().size(), 3u);
  // February leaves 250 - 180 = 70, so March has 320 to spend; 95 / 320 is 29.7%, shown as 30%.
  EXPECT_EQ(subtitle_of(budget_rows()[0]), "30% spent (+70.00 rollover)");
  // Without the variable the test ends with the checks above. With it, one picture is taken from
  // the top of the page and one scrolled to the bottom, where the rows are.
  if (const char* dir = std::getenv("PURSLY_SCREENSHOT_DIR")) {
    window->set_default_size(900, 600);
    uitest::pump(200);
    pagetest::save_png(*window, std::string(dir) + "/budgets.png");
    GtkWidget* scroller =
        uitest::find(GTK_WIDGET(view->root().gobj()), [](GtkWidget* w) { return GTK_IS_SCROLLED_WINDOW(w); });
    ASSERT_NE(scroller, nullptr);
    GtkAdjustment* adj = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroller));
    gtk_adjustment_set_value(adj, gtk_adjustment_get_upper(adj));
    uitest::pump(200);
    pagetest::save_png(*window, std::string(dir) + "/budgets-rows.png");
  }
}

}  // namespace
}  // namespace pursly
