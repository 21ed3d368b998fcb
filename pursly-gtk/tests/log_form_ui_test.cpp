// The log page's entry form on a virtual display: built from a seeded database, amount
// expressions, currencies with their rates, the split editor, templates, rules and quick entry.
#include "log_ui_support.hpp"

namespace pursly::logtest {
namespace {

// Initialising this constant registers the environment before main runs the tests. googletest
// takes ownership of the pointer and deletes it, so nothing here may free it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new LogUiEnvironment);

// Adds one shared ending to the page fixture. open_page, type, pump, snap, db_, fetcher_ and
// toasts_ are used by the tests below without being declared here, so they come from the base
// fixture or the support header.
class FormTest : public LogPageTest {
 protected:
  // Save, then the one stored transaction is in `currency` at `rate`.
  void save_and_expect_stored(const LogView::Parts& parts, const std::string& currency, double rate) {
    // The real click signal is emitted, so the page's own save handler runs. The pump lets the
    // main loop work off what the click queued before the database is read.
    g_signal_emit_by_name(parts.save_button->gobj(), "clicked");
    pump(20);
    const auto stored = db_->list_recent_transactions(1);
    // A failed ASSERT returns from this helper only, not from the calling test. It protects the
    // stored[0] reads below, and both callers make this helper their last step.
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].currency, currency);
    EXPECT_DOUBLE_EQ(stored[0].exchange_rate, rate);
  }
};

// The icon names bound into the images under `root`.
std::vector<std::string> shown_icons(Gtk::Widget& root) {
  std::vector<GtkWidget*> images;
  uitest::collect(GTK_WIDGET(root.gobj()), [](GtkWidget* w) { return GTK_IS_IMAGE(w); }, images);
  std::vector<std::string> out;
  // gtk_image_get_icon_name gives null for an image that holds no icon name, such as one showing a
  // paintable. Those are skipped, since a std::string must not be built from null.
  for (GtkWidget* image : images)
    if (const char* name = gtk_image_get_icon_name(GTK_IMAGE(image))) out.push_back(name);
  return out;
}

// Checks the page as first built, before any input. The exact counts and names depend on the
// seeded categories, so a change to the seed data has to be matched here.
TEST_F(FormTest, BuildsFromTheSeededDatabaseWithCategoryIcons) {
  LogView& page = open_page();
  auto parts = page.parts();

  ASSERT_EQ(page.category_model()->get_n_items(), 14u);
  ASSERT_EQ(page.category_ids()->size(), 14u);
  // Each model string carries the icon name, a tab, then the category name. Whatever draws the row
  // has to split at the tab.
  EXPECT_EQ(page.category_model()->get_string(0), "tabler-burger-e74c3c\tFood and Dining");
  EXPECT_EQ(page.category_row().get_selected(), 0u);
  // The selected category is drawn with its tinted icon, and the icon theme has that icon.
  const auto icons = shown_icons(page.category_row());
  // The row may contain other images besides the category's, so the name is searched for rather
  // than expected at a fixed position.
  EXPECT_NE(std::find(icons.begin(), icons.end(), "tabler-burger-e74c3c"), icons.end());
  auto theme = Gtk::IconTheme::get_for_display(Gdk::Display::get_default());
  // An image accepts any icon name, even one the theme lacks. The check above therefore proves
  // only that the name was set, and this one that it can be resolved.
  EXPECT_TRUE(theme->has_icon("tabler-burger-e74c3c"));
  EXPECT_TRUE(theme->has_icon("pursly-calendar"));

  EXPECT_EQ(parts.income_label->get_text(), "0.00 USD");
  EXPECT_EQ(parts.expense_label->get_text(), "0.00 USD");
  EXPECT_EQ(parts.net_label->get_text(), "0.00 USD");
  // A net of exactly zero is styled as income, not as expense.
  EXPECT_TRUE(parts.net_label->has_css_class("amount-income"));
  EXPECT_EQ(page.currency_codes().front(), "USD");
  EXPECT_EQ(page.currency_row().get_selected(), 0u);
  EXPECT_TRUE(parts.prefix_label->get_visible());
  EXPECT_EQ(parts.prefix_label->get_text(), "$");
  EXPECT_FALSE(parts.suffix_label->get_visible());
  EXPECT_FALSE(parts.rate_label->get_visible());
  // The expected date is a constant, so the page must take today from the test clock and not from
  // the machine.
  EXPECT_EQ(parts.date_label->get_text(), "2026-05-17");
  EXPECT_NE(uitest::find_row(GTK_WIDGET(parts.recent_group->gobj()), "No transactions yet"), nullptr);
  // This placeholder is found as a label by its exact text, while the one for recent transactions
  // is looked up as a row.
  EXPECT_NE(uitest::find(GTK_WIDGET(parts.template_list->gobj()),
                         [](GtkWidget* w) {
                           return GTK_IS_LABEL(w) && std::string(gtk_label_get_text(GTK_LABEL(w))) == "No templates yet";
                         }),
            nullptr);
  // Building the page wrote nothing.
  EXPECT_TRUE(db_->list_recent_transactions(5).empty());
  snap("01-empty-form");
  scroll_to(page.category_row(), 60);
  snap("01-empty-form-fields");
}

// Both settings are written before open_page, because the page picks them up while it is built.
TEST_F(FormTest, TheBaseCurrencySettingOrdersTheCurrenciesAndNamesTheCards) {
  db_->set_setting("base_currency", "eur");
  db_->set_setting("date_format", "dmy");
  LogView& page = open_page();
  ASSERT_GE(page.currency_codes().size(), 3u);
  // The stored "eur" is matched to the supported code without regard to case and moved to the
  // front, which pushes USD to index 1. The cards below print the setting as it was stored, in
  // lower case.
  EXPECT_EQ(page.currency_codes()[0], "EUR");
  EXPECT_EQ(page.currency_codes()[1], "USD");
  EXPECT_EQ(page.parts().income_label->get_text(), "0.00 eur");
  EXPECT_TRUE(page.parts().suffix_label->get_visible());
  EXPECT_EQ(page.parts().suffix_label->get_text(), "€");
  EXPECT_EQ(page.parts().date_label->get_text(), "17/05/2026");
}

TEST_F(FormTest, AmountExpressionsShowTheirResultAndBadAmountsAreMarked) {
  LogView& page = open_page();
  auto parts = page.parts();
  type(page.amount_entry(), "12+3");
  EXPECT_TRUE(parts.expression_label->get_visible());
  EXPECT_EQ(parts.expression_label->get_text(), "= 15.00");
  // The entry is sized to its text plus one character: "12+3" has four, which gives 5.
  EXPECT_EQ(page.amount_entry().get_width_chars(), 5);
  snap("02-expression");

  // A plain number needs no result label, and a division by zero has no result to show, so the
  // label hides in both cases.
  type(page.amount_entry(), "12");
  EXPECT_FALSE(parts.expression_label->get_visible());
  type(page.amount_entry(), "10/0");
  EXPECT_FALSE(parts.expression_label->get_visible());

  // Leaving the entry with -5 marks it; typing takes the mark away again.
  type(page.amount_entry(), "-5");
  // The mark is set when focus leaves the entry, so the entry must really hold focus first. The
  // pumps let each focus change be delivered before the next step.
  page.amount_entry().grab_focus();
  pump(20);
  parts.note_row->grab_focus();
  pump(20);
  EXPECT_TRUE(page.amount_entry().has_css_class("error"));
  // "-51" is as invalid as "-5". The mark goes away because the text changed, not because the
  // amount became acceptable.
  type(page.amount_entry(), "-51");
  EXPECT_FALSE(page.amount_entry().has_css_class("error"));
}

TEST_F(FormTest, AForeignCurrencyShowsItsSymbolAndTheCachedRateWithoutARequest) {
  // The rate is cached under lower-case codes while the form works with "EUR", so the lookup has
  // to bridge the case.
  db_->cache_rates("eur", {{"usd", 1.0850}});
  LogView& page = open_page();
  auto parts = page.parts();
  // With USD as base the order is USD, EUR, GBP, so index 1 is EUR here and index 2 is GBP in the
  // tests below.
  page.currency_row().set_selected(1);  // EUR
  pump(20);
  EXPECT_TRUE(parts.suffix_label->get_visible());
  EXPECT_EQ(parts.suffix_label->get_text(), "€");
  EXPECT_FALSE(parts.prefix_label->get_visible());
  EXPECT_TRUE(parts.rate_label->get_visible());
  EXPECT_EQ(parts.rate_label->get_text(), "1 EUR = 1.0850 USD");
  // A rate that was just cached answers the lookup by itself, so the fetcher must not have been
  // called.
  EXPECT_EQ(fetcher_->calls, 0);
  type(page.amount_entry(), "20");
  snap("04-eur-amount");
  scroll_to(page.currency_row(), 40);
  snap("04-eur-rate");

  page.currency_row().set_selected(0);  // back to the base currency
  pump(20);
  EXPECT_FALSE(parts.rate_label->get_visible());
  // The base currency has a status of its own, so it counts neither as waiting for a rate nor as
  // lacking one.
  EXPECT_EQ(parts.rate->status, log_save::RateState::Status::Base);
}

TEST_F(FormTest, AFailedLookupIsShownAndSaveDoesNotStoreAStandInRate) {
  fetcher_->fail = true;
  LogView& page = open_page();
  auto parts = page.parts();
  page.currency_row().set_selected(2);  // GBP, nothing cached
  // The lookup finishes through the main loop, so the test pumps until the status leaves Pending.
  // It waits for any outcome, and the label then tells which one it was.
  ASSERT_TRUE(pump_until([&] { return parts.rate->status != log_save::RateState::Status::Pending; }));
  EXPECT_EQ(parts.rate_label->get_text(), "Could not fetch exchange rate");
  type(page.amount_entry(), "9");
  g_signal_emit_by_name(parts.save_button->gobj(), "clicked");
  pump(20);
  EXPECT_TRUE(saw_toast("No exchange rate for GBP: choose the currency again to retry"));
  // The refusal must come before the insert: a transaction stored with a made-up rate such as 1.0
  // would distort every later conversion.
  EXPECT_TRUE(db_->list_recent_transactions(5).empty());

  // Choosing it again asks again; a success makes Save store that rate.
  fetcher_->fail = false;
  fetcher_->answers["gbp"] = {{"usd", 1.25}};
  // Selecting the index that is already selected sends no change notification, so the test goes
  // through USD to make the second choice of GBP count.
  page.currency_row().set_selected(0);
  page.currency_row().set_selected(2);
  ASSERT_TRUE(pump_until([&] { return parts.rate->status == log_save::RateState::Status::Ready; }));
  EXPECT_EQ(parts.rate_label->get_text(), "1 GBP = 1.2500 USD");
  // The 9 typed before the refused save is still in the entry, so this save needs no new input.
  save_and_expect_stored(parts, "GBP", 1.25);
}

TEST_F(FormTest, OfflineTheNewestStoredRateIsUsedAndNamed) {
  // The row is written with raw SQL so that its fetched_at can lie months in the past, which makes
  // it too old to be used without asking for a new rate.
  db_->execute_raw(
      "INSERT INTO exchange_rates (base, target, rate, fetched_at) VALUES ('eur', 'usd', 1.08, "
      "'2026-01-02T10:00:00+00:00')");
  fetcher_->fail = true;
  LogView& page = open_page();
  auto parts = page.parts();
  page.currency_row().set_selected(1);  // EUR, stored long ago
  ASSERT_TRUE(pump_until([&] { return parts.rate->status != log_save::RateState::Status::Pending; }));
  // One call shows that the old rate is only a fallback: the fetcher was asked first and failed.
  EXPECT_EQ(fetcher_->calls, 1);
  // The label gains a second line with the day the rate was fetched, written in the user's date
  // format, so the expected text is built with the same formatter.
  EXPECT_EQ(std::string(parts.rate_label->get_text()),
            "1 EUR = 1.0800 USD\nUsing the rate of " +
                format_date_pattern(make_date(2026, 1, 2), db_->get_date_format_string()));
  type(page.amount_entry(), "20");
  // An old rate that is named in the label is good enough to save, unlike the case where no rate
  // is known at all.
  save_and_expect_stored(parts, "EUR", 1.08);
}

// Follows the split editor through its life: opened, balanced, thrown off by a new amount,
// switched to income, cut to one line, closed and opened again.
TEST_F(FormTest, SplitEditorBalancesWithTheSameRuleAsSaveAndFollowsTheType) {
  LogView& page = open_page();
  auto parts = page.parts();
  type(page.amount_entry(), "50");
  parts.split_switch->set_active(true);
  pump(20);
  SplitEditor& editor = *parts.split_editor;
  // Turning the switch on creates two blank lines. The single category row hides, because each
  // line now carries its own category.
  ASSERT_EQ(editor.rows().size(), 2u);
  EXPECT_FALSE(page.category_row().get_visible());
  EXPECT_TRUE(editor.box().get_visible());
  EXPECT_EQ(editor.remaining_label().get_text(), "Remaining: 50.00");

  type(*editor.rows()[0].split_amount_entry, "20");
  type(*editor.rows()[1].split_amount_entry, "30");
  EXPECT_EQ(editor.remaining_label().get_text(), "Splits balanced");
  EXPECT_TRUE(editor.remaining_label().has_css_class("amount-income"));
  editor.rows()[1].category_dropdown->set_selected(1);
  pump(20);
  scroll_to(editor.box(), 160);
  snap("03-split-balanced");

  // The label follows the amount too.
  type(page.amount_entry(), "60");
  // The lines still hold 20 and 30, so an amount of 60 leaves 60 - 50 = 10. With 50 in the second
  // line the sum is 70 and the remainder -10.
  EXPECT_EQ(editor.remaining_label().get_text(), "Remaining: 10.00");
  type(*editor.rows()[1].split_amount_entry, "50");
  EXPECT_EQ(editor.remaining_label().get_text(), "Remaining: -10.00");
  EXPECT_TRUE(editor.remaining_label().has_css_class("amount-expense"));

  // Income: the lines now offer income categories.
  page.income_toggle().set_active(true);
  pump(20);
  // The change of type must replace the ids and the model of each line together. If only one were
  // replaced, a selected index would point at the wrong category.
  EXPECT_EQ(editor.rows()[0].row_category_ids.front(), category("Salary", TransactionType::Income));
  EXPECT_EQ(editor.rows()[0].model->get_n_items(), 6u);

  // Removing a line removes that line.
  Gtk::Entry* second = editor.rows()[1].split_amount_entry;
  g_signal_emit_by_name(editor.rows()[0].remove_button->gobj(), "clicked");
  pump(30);
  ASSERT_EQ(editor.rows().size(), 1u);
  EXPECT_EQ(editor.rows()[0].split_amount_entry, second);

  parts.split_switch->set_active(false);
  pump(20);
  // Switching off discards the lines instead of hiding them, so switching on again starts with two
  // blank ones and no old amounts.
  EXPECT_TRUE(editor.rows().empty());
  EXPECT_TRUE(page.category_row().get_visible());
  parts.split_switch->set_active(true);
  pump(20);
  EXPECT_EQ(editor.rows().size(), 2u);
  EXPECT_EQ(editor.rows()[0].split_amount_entry->get_text(), "");
}

TEST_F(FormTest, TodayYesterdayAndTheTypeTogglesRememberedCategory) {
  // On 1 January the step to yesterday crosses day, month and year at once. The clock is replaced
  // before the page opens and stays so until this object leaves scope.
  ScopedClock new_year(LocalDateTime{make_date(2026, 1, 1), 9, 0, 0});
  LogView& page = open_page();
  auto parts = page.parts();
  // The two buttons are searched for in the label's parent, so label and buttons must stay in the
  // same container.
  GtkWidget* date_suffix = GTK_WIDGET(parts.date_label->get_parent()->gobj());
  g_signal_emit_by_name(uitest::find_button(date_suffix, "Yesterday"), "clicked");
  EXPECT_EQ(parts.date_label->get_text(), "2025-12-31");
  g_signal_emit_by_name(uitest::find_button(date_suffix, "Today"), "clicked");
  EXPECT_EQ(parts.date_label->get_text(), "2026-01-01");

  // A save in the third expense category is remembered across a switch to income and back.
  page.category_row().set_selected(2);
  type(page.amount_entry(), "4");
  g_signal_emit_by_name(parts.save_button->gobj(), "clicked");
  pump(20);
  page.income_toggle().set_active(true);
  pump(20);
  EXPECT_EQ(page.category_ids()->size(), 6u);
  // The index 2 of the expense list is not carried over to the income list, which starts at its
  // first entry.
  EXPECT_EQ(page.category_row().get_selected(), 0u);
  page.expense_toggle().set_active(true);
  pump(20);
  // Each type needs its own remembered category, since both lists are indexed from 0.
  EXPECT_EQ(page.category_row().get_selected(), 2u);
}

TEST_F(FormTest, TemplatesFillTheFormAndAreSavedFromIt) {
  const Id salary = category("Salary", TransactionType::Income);
  // The template has a payee and tags but no note (nullopt), which matters for the note check
  // further down.
  db_->insert_template("Pay day", 2500.0, TransactionType::Income, salary, "EUR", std::string("Acme"), std::nullopt,
                       std::string("work"));
  db_->cache_rates("eur", {{"usd", 1.1}});
  LogView& page = open_page();
  auto parts = page.parts();
  auto* row = uitest::find_row(GTK_WIDGET(parts.template_list->gobj()), "Pay day");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(adw_action_row_get_subtitle(ADW_ACTION_ROW(row)), std::string("Income - 2500.00 EUR - Salary"));
  // Leftover text is put in first to show that loading a template clears a field the template does
  // not set.
  type(*parts.note_row, "old note");
  g_signal_emit_by_name(row, "activated");
  pump(20);
  EXPECT_TRUE(page.income_toggle().get_active());
  EXPECT_EQ(page.amount_entry().get_text(), "2500.00");
  // The selected index is translated through category_ids. Salary exists only in the income list,
  // so the type has to be switched before the category is selected.
  EXPECT_EQ(page.category_ids()->at(page.category_row().get_selected()), salary);
  EXPECT_EQ(page.currency_codes()[page.currency_row().get_selected()], "EUR");
  EXPECT_EQ(parts.note_row->get_text(), "");
  EXPECT_EQ(parts.payee_row->get_text(), "Acme");
  EXPECT_EQ(parts.tags_row->get_text(), "work");
  EXPECT_TRUE(saw_toast("Loaded: Pay day"));

  // Save as Template: a blank name is refused, a name stores the form and lists it at once.
  g_signal_emit_by_name(parts.save_template_button->gobj(), "clicked");
  // The dialog needs turns of the main loop to open before it can be answered.
  pump(50);
  ASSERT_TRUE(adw::respond_to_open_alert("save"));
  pump(20);
  EXPECT_TRUE(saw_toast("Template name cannot be empty"));
  // The refused answer also ended the first dialog, so the button is pressed again for a second
  // try.
  g_signal_emit_by_name(parts.save_template_button->gobj(), "clicked");
  pump(50);
  GtkWidget* name_row = nullptr;
  // The name row belongs to the dialog and not to the page, so all toplevel windows are searched
  // and the first hit is kept.
  for (Gtk::Window* w : Gtk::Window::list_toplevels())
    if (!name_row) name_row = uitest::find_row(GTK_WIDGET(w->gobj()), "Template name");
  ASSERT_NE(name_row, nullptr);
  gtk_editable_set_text(GTK_EDITABLE(name_row), "  Monthly pay ");
  ASSERT_TRUE(adw::respond_to_open_alert("save"));
  pump(20);
  EXPECT_TRUE(saw_toast("Template saved"));
  const auto templates = db_->list_templates();
  ASSERT_EQ(templates.size(), 2u);
  // The spaces around the typed name are trimmed. Index 0 relies on list_templates placing
  // "Monthly pay" ahead of "Pay day".
  EXPECT_EQ(templates[0].name, "Monthly pay");
  EXPECT_EQ(templates[0].amount, 2500.0);
  EXPECT_EQ(templates[0].currency, "EUR");
  EXPECT_EQ(templates[0].tags, std::string("work"));
  EXPECT_NE(uitest::find_row(GTK_WIDGET(parts.template_list->gobj()), "Monthly pay"), nullptr);
}

TEST_F(FormTest, RulesPickTheCategoryWhileTyping) {
  const Id transport = category("Transport");
  db_->insert_rule("payee", "bus", transport, 5);
  LogView& page = open_page();
  auto parts = page.parts();
  // Typing is imitated one text at a time, as the rule is tried on each change. From "Bus" on,
  // three texts in a row match the pattern "bus".
  for (const char* text : {"B", "Bu", "Bus", "Bus ", "Bus C"}) type(*parts.payee_row, text);
  EXPECT_EQ(page.category_ids()->at(page.category_row().get_selected()), transport);
  // Three matching texts give one toast: a match that changes nothing is not announced again.
  EXPECT_EQ(std::count(toasts_.begin(), toasts_.end(), "Category matched by rule"), 1);
}

TEST_F(FormTest, QuickEntryPreviewsAndAddsAnExpense) {
  LogView& page = open_page();
  auto parts = page.parts();
  type(*parts.quick_entry_row, "12.50 groc");
  // The second text replaces the first before any preview is shown. The preview appears with a
  // delay, hence the hidden box right after typing and the wait below.
  type(*parts.quick_entry_row, "12.50 groceries weekly at Corner Shop");
  EXPECT_FALSE(parts.quick_preview_box->get_visible());
  ASSERT_TRUE(pump_until([&] { return parts.quick_preview_box->get_visible(); }));
  EXPECT_EQ(parts.quick_category_label->get_text(), "Groceries");
  EXPECT_EQ(parts.quick_amount_label->get_text(), "12.50");
  const std::string today = format_date(clock().today());
  EXPECT_EQ(std::string(parts.quick_detail_label->get_text()), "at Corner Shop - weekly - " + today);

  // Add takes the text as it is now, even before the preview caught up with it.
  type(*parts.quick_entry_row, "7 transport");
  // No wait comes before the click, so the handler must parse "7 transport" itself and not reuse
  // the previewed groceries.
  g_signal_emit_by_name(parts.quick_add_button->gobj(), "clicked");
  pump(20);
  EXPECT_TRUE(saw_toast("Added 7.00 USD to Transport"));
  EXPECT_EQ(parts.quick_entry_row->get_text(), "");
  auto stored = db_->list_recent_transactions(5);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].category_id, category("Transport"));
  EXPECT_NE(uitest::find_row(GTK_WIDGET(parts.recent_group->gobj()), "Transport"), nullptr);

  // An income category's name is no category for an expense: it becomes the note, and the
  // preview names the category and the date the expense is stored with.
  type(*parts.quick_entry_row, "5 salary yesterday");
  // The wait is for the text and not for visibility, because a box left over from an earlier
  // preview would end it too soon.
  ASSERT_TRUE(pump_until(
      [&] { return std::string(parts.quick_detail_label->get_text()) == "salary yesterday - " + today; }));
  EXPECT_EQ(parts.quick_category_label->get_text(), "Food and Dining");
  g_signal_emit_by_name(parts.quick_add_button->gobj(), "clicked");
  pump(20);
  EXPECT_TRUE(saw_toast("Added 5.00 USD to Food and Dining"));
  stored = db_->list_recent_transactions(1);
  EXPECT_EQ(stored[0].category_id, category("Food and Dining"));
  EXPECT_EQ(stored[0].note, std::string("salary yesterday"));
  // "yesterday" stays in the note and does not move the date, so the expense is stored under
  // today.
  EXPECT_EQ(stored[0].date, clock().today());

  // Beyond the cap: refused with the one message, nothing stored.
  type(*parts.quick_entry_row, "99999999999999999999 rent");
  g_signal_emit_by_name(parts.quick_add_button->gobj(), "clicked");
  pump(20);
  EXPECT_TRUE(saw_toast("Amounts above 1,000,000,000,000 are not accepted"));
  // The two rows are the earlier Transport and Food and Dining expenses.
  EXPECT_EQ(db_->list_recent_transactions(5).size(), 2u);

  // An insert that fails is reported and keeps the text.
  db_->execute_raw("CREATE TRIGGER refuse BEFORE INSERT ON transactions BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  type(*parts.quick_entry_row, "3 gifts");
  g_signal_emit_by_name(parts.quick_add_button->gobj(), "clicked");
  pump(20);
  EXPECT_TRUE(saw_toast("Error saving: disk full"));
  // The entry is cleared only after a successful insert, so the user can try again without
  // retyping.
  EXPECT_EQ(parts.quick_entry_row->get_text(), "3 gifts");
}

}  // namespace
}  // namespace pursly::logtest
