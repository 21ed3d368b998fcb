// The credit-cards page on a virtual display: summary, card rows and the add, edit, payment and
// delete flows through their alerts.
//
// PURSLY_SCREENSHOT_DIR=<folder> writes a picture of the seeded page there.
#include <adwaita.h>
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "compat/adw.hpp"
#include "compat/dialogs.hpp"
#include "compat/toast.hpp"
#include "pages/credit_cards/credit_cards_view.hpp"
#include "theme/icon_theme.hpp"
#include "theme/stylesheet.hpp"
#include "support/temp_db.hpp"
#include "ui_env.hpp"
#include "util/clock.hpp"
#include "widgets_ui_support.hpp"

namespace pursly {
namespace {

// Drives the credit-cards page through real GTK widgets and checks both what it shows and what
// reaches the database. This environment prepares the app, stylesheet and icons once for the whole
// run; the fixture then gives each test a temporary database, a fixed date and a record of the
// toasts. A test seeds cards, calls show(), presses buttons, and fills and answers the alert that
// opens. GTK does part of its work in the main loop, so the helpers and tests pump it before they
// read results.
class CardsEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // The app comes first because the default display is null until GTK has been initialised, and
    // the stylesheet is installed on that display.
    uitest::app();
    install_stylesheet(gdk_display_get_default());
    setup_themed_icons();
  }
};
// Registered while globals are initialised, so it is in place before the tests run. GoogleTest
// takes ownership of the object, which is why nothing here deletes it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new CardsEnvironment);

// Goes through all toplevel windows and keeps the last visible message dialog, or null when there
// is none. Hidden dialogs are skipped, so an alert that has been closed but not yet freed does not
// count as open.
AdwMessageDialog* open_alert() {
  AdwMessageDialog* newest = nullptr;
  for (auto* w : Gtk::Window::list_toplevels())
    if (ADW_IS_MESSAGE_DIALOG(w->gobj()) && w->get_visible()) newest = ADW_MESSAGE_DIALOG(w->gobj());
  return newest;
}

// Clicks the response button labelled `label` of the open alert, as the user would (the alert
// then closes itself); false when no alert is open.
bool answer(const std::string& label) {
  AdwMessageDialog* dialog = open_alert();
  if (!dialog) return false;
  // A response button, not one of the same label in the keypad's popover.
  GtkWidget* button = uitest::find(GTK_WIDGET(dialog), [&](GtkWidget* w) {
    // Widgets that are not buttons, and buttons without a label, both give null here. The null
    // test has to come before the comparison, because comparing a std::string with a null pointer
    // is undefined.
    const char* l = GTK_IS_BUTTON(w) ? gtk_button_get_label(GTK_BUTTON(w)) : nullptr;
    return l && label == l && !gtk_widget_get_ancestor(w, GTK_TYPE_POPOVER);
  });
  if (!button) return false;
  g_signal_emit_by_name(button, "clicked");
  uitest::pump(20);
  // True says only that the button was pressed. A refused form leaves its alert open, so callers
  // check the outcome themselves.
  return true;
}

void set_text(AdwMessageDialog* dialog, const std::string& title, const std::string& text) {
  GtkWidget* row = uitest::find_row(GTK_WIDGET(dialog), title);
  // A failed ASSERT in a helper leaves only the helper; the calling test is marked as failed but
  // runs on.
  ASSERT_NE(row, nullptr) << title;
  gtk_editable_set_text(GTK_EDITABLE(row), text.c_str());
}

// The marker text keeps a missing row apart from an empty field when a comparison fails.
std::string text_in(AdwMessageDialog* dialog, const std::string& title) {
  GtkWidget* row = uitest::find_row(GTK_WIDGET(dialog), title);
  return row ? gtk_editable_get_text(GTK_EDITABLE(row)) : "<missing>";
}

// The title belongs to the row and the value to a spin button somewhere inside it, so this
// searches twice. The result is null when no row has the title.
GtkSpinButton* spin_in(AdwMessageDialog* dialog, const std::string& title) {
  GtkWidget* row = uitest::find_row(GTK_WIDGET(dialog), title);
  if (!row) return nullptr;
  return GTK_SPIN_BUTTON(uitest::find(row, [](GtkWidget* w) { return GTK_IS_SPIN_BUTTON(w); }));
}

std::string title_of(Gtk::Widget* row) { return adw_preferences_row_get_title(ADW_PREFERENCES_ROW(row->gobj())); }
// Expander rows and action rows each have their own subtitle getter, while the title comes from
// the base class they share. A null subtitle is returned as an empty string.
std::string subtitle_of(Gtk::Widget* row) {
  GtkWidget* w = row->gobj();
  const char* s = ADW_IS_EXPANDER_ROW(w) ? adw_expander_row_get_subtitle(ADW_EXPANDER_ROW(w))
                                         : adw_action_row_get_subtitle(ADW_ACTION_ROW(w));
  return s ? s : "";
}

// Writes what `widget` shows to a PNG file.
void save_png(Gtk::Widget& widget, const std::string& path) {
  GtkWidget* w = GTK_WIDGET(widget.gobj());
  GdkPaintable* paintable = gtk_widget_paintable_new(w);
  GtkSnapshot* snapshot = gtk_snapshot_new();
  // The picture takes the widget's current size, so the widget must be shown and laid out first;
  // callers pump the main loop before they save.
  gdk_paintable_snapshot(paintable, GDK_SNAPSHOT(snapshot), gtk_widget_get_width(w), gtk_widget_get_height(w));
  // This call consumes the snapshot, so it is not unreferenced again. It gives null when nothing
  // was drawn, and then no file is written.
  if (GskRenderNode* node = gtk_snapshot_free_to_node(snapshot)) {
    // Renders with the renderer of the window that holds the widget, so the widget must be inside
    // a realised window.
    GskRenderer* renderer = gtk_native_get_renderer(gtk_widget_get_native(w));
    GdkTexture* texture = gsk_renderer_render_texture(renderer, node, nullptr);
    gdk_texture_save_to_png(texture, path.c_str());
    g_object_unref(texture);
    gsk_render_node_unref(node);
  }
  g_object_unref(paintable);
}

// Owns the page under test together with everything around it that has to be set up and taken down
// in order. Tests work on the page through view_ and on the stored data through db_.
class CreditCardsPage : public test::TempDb {
 protected:
  void SetUp() override {
    TempDb::SetUp();
    // The listener is global and captures this fixture, so TearDown has to clear it before the
    // fixture is gone.
    adw::set_toast_listener([this](const std::string& t) { toasts_.push_back(t); });
  }
  // Takes things down from the outside in: open alerts, the window, the view, and the database
  // last, because the view was built on it. The loop asks again after each destroy, since more
  // than one alert may be open.
  void TearDown() override {
    while (AdwMessageDialog* d = open_alert()) gtk_window_destroy(GTK_WINDOW(d));
    if (window_) window_->destroy();
    // Lets callbacks that are still queued run while the view and the database exist.
    uitest::pump(20);
    window_ = nullptr;
    view_.reset();
    adw::set_toast_listener(nullptr);
    TempDb::TearDown();
  }

  // Cards that should be on the page from the start are seeded before this call.
  void show(int width = 480, int height = 400) {
    view_ = std::make_unique<CreditCardsView>(db_);
    window_ = uitest::show_in_window(view_->root());
    window_->set_default_size(width, height);
    uitest::pump(50);
  }

  // The balance is set by a second write after the insert. The currency is stored as given, which
  // lets a test keep a lower-case code.
  Id seed_card(const std::string& name, double balance, std::optional<double> limit, int due = 15,
               double pct = 2.0, const std::string& currency = "USD") {
    NewCreditCard n;
    n.name = name;
    n.credit_limit = limit;
    n.statement_close_day = 25;
    n.due_day = due;
    n.min_payment_pct = pct;
    n.currency = currency;
    const Id id = db_->insert_credit_card(n);
    auto c = db_->get_credit_card(id);
    c.current_balance = balance;
    db_->update_credit_card(c);
    return id;
  }

  // Searches the current rows on each call instead of keeping one, since saves and deletes change
  // what the page lists. The first row with the name wins, so a test needs distinct names.
  Gtk::Widget* card_row(const std::string& name) {
    for (auto* r : view_->card_rows())
      if (title_of(r) == name) return r;
    return nullptr;
  }

  void click_in_row(const std::string& card, const std::string& button) {
    Gtk::Widget* row = card_row(card);
    ASSERT_NE(row, nullptr) << card;
    uitest::click(uitest::find_button(row->gobj(), button));
    // After this pump the alert opened by the button can be found with open_alert().
    uitest::pump(20);
  }

  // Fixes today at 10 March 2026, which the "Due in" texts are counted from: due day 15 gives 5
  // days, 11 gives 1 and 20 gives 10.
  ScopedClock clock_{make_date(2026, 3, 10)};
  std::unique_ptr<CreditCardsView> view_;
  // A plain pointer: TearDown destroys the window and sets this to null.
  Gtk::Window* window_ = nullptr;
  // Toast texts in order of appearance. Tests compare the whole list, so a second, unexpected
  // toast fails them too; they clear it between steps.
  std::vector<std::string> toasts_;
};

TEST_F(CreditCardsPage, EmptyPageShowsZeroSummaryAndEmptyRow) {
  show();
  EXPECT_EQ(view_->total_balance_label().get_text(), "0.00");
  EXPECT_EQ(view_->total_limit_label().get_text(), "0.00");
  EXPECT_EQ(view_->utilisation_label().get_text(), "0%");
  // An empty page still has one row, the notice, so a single row does not by itself mean one card.
  ASSERT_EQ(view_->card_rows().size(), 1u);
  EXPECT_EQ(title_of(view_->card_rows()[0]), "No credit cards");
  EXPECT_EQ(subtitle_of(view_->card_rows()[0]), "Add a card to track billing cycles and payments");
  EXPECT_TRUE(toasts_.empty());
}

TEST_F(CreditCardsPage, RowsAndSummaryFromStoredCards) {
  // Visa is seeded before Amex, so Amex coming first on the page cannot be due to the order of
  // insertion.
  seed_card("Visa", 1500, 1000.0, 11, 2.5, "EUR");
  seed_card("Amex", 300, std::nullopt, 15);
  show();
  ASSERT_EQ(view_->card_rows().size(), 2u);
  EXPECT_EQ(title_of(view_->card_rows()[0]), "Amex");  // by name
  EXPECT_EQ(subtitle_of(card_row("Visa")), "1500.00 EUR - Due in 1 day");
  EXPECT_EQ(subtitle_of(card_row("Amex")), "300.00 USD - Due in 5 days");
  // Balances are added as plain numbers whatever their currency: 1500 + 300 = 1800. Against the
  // only limit, 1000, that is 180%, while the bar stops at 1.0.
  EXPECT_EQ(view_->total_balance_label().get_text(), "1800.00");
  EXPECT_EQ(view_->total_limit_label().get_text(), "1000.00");
  EXPECT_EQ(view_->utilisation_label().get_text(), "180%");
  EXPECT_DOUBLE_EQ(view_->utilisation_bar().get_value(), 1.0);

  // The card without a limit has no "Credit Limit" row.
  EXPECT_EQ(uitest::find_row(card_row("Amex")->gobj(), "Credit Limit"), nullptr);
  GtkWidget* limit = uitest::find_row(card_row("Visa")->gobj(), "Credit Limit");
  ASSERT_NE(limit, nullptr);
  EXPECT_STREQ(adw_action_row_get_subtitle(ADW_ACTION_ROW(limit)), "1000.00 EUR");
  GtkWidget* min = uitest::find_row(card_row("Visa")->gobj(), "Minimum Payment");
  ASSERT_NE(min, nullptr);
  // 2.5% of the balance of 1500 is 37.50; taken from the limit it would be 25.00.
  EXPECT_STREQ(adw_action_row_get_subtitle(ADW_ACTION_ROW(min)), "37.50 EUR (2.5%)");
}

TEST_F(CreditCardsPage, AddCardWithDefaultsAndCurrencyChoice) {
  // Set to something other than USD, so a form that took its currency from this setting would be
  // noticed.
  db_->set_setting("base_currency", "GBP");
  show();
  uitest::click(GTK_WIDGET(view_->add_button().gobj()));
  uitest::pump(20);
  AdwMessageDialog* dialog = open_alert();
  ASSERT_NE(dialog, nullptr);
  EXPECT_STREQ(adw_message_dialog_get_heading(dialog), "Add Card");
  EXPECT_STREQ(adw_message_dialog_get_response_label(dialog, "save"), "Add");
  // A new card starts in USD whatever the base currency is.
  ASSERT_NE(uitest::find_row(GTK_WIDGET(dialog), "Credit Limit (USD)"), nullptr);
  EXPECT_EQ(gtk_spin_button_get_value(spin_in(dialog, "Statement Close Day")), 25);
  EXPECT_EQ(gtk_spin_button_get_value(spin_in(dialog, "Payment Due Day")), 15);
  EXPECT_EQ(gtk_spin_button_get_value(spin_in(dialog, "Minimum Payment %")), 2.0);

  auto* combo = ADW_COMBO_ROW(uitest::find_row(GTK_WIDGET(dialog), "Currency"));
  ASSERT_NE(combo, nullptr);
  // The title of the limit row follows the chosen currency at once, so the lookups after this line
  // have to use the EUR title.
  adw_combo_row_set_selected(combo, 1);  // EUR
  EXPECT_NE(uitest::find_row(GTK_WIDGET(dialog), "Credit Limit (EUR)"), nullptr);
  set_text(dialog, "Card Name", "  Visa  ");
  set_text(dialog, "Credit Limit (EUR)", "2500");
  gtk_spin_button_set_value(spin_in(dialog, "Payment Due Day"), 20);
  ASSERT_TRUE(answer("Add"));
  uitest::pump(20);

  EXPECT_EQ(toasts_, std::vector<std::string>{"Card added"});
  const auto cards = db_->list_credit_cards();
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(cards[0].name, "Visa");
  EXPECT_EQ(cards[0].credit_limit, 2500.0);
  EXPECT_EQ(cards[0].due_day, 20);
  EXPECT_EQ(cards[0].statement_close_day, 25);
  EXPECT_EQ(cards[0].currency, "EUR");
  EXPECT_DOUBLE_EQ(cards[0].current_balance, 0.0);
  // From 10 March to the newly set due day 20 is 10 days. The row is there without a new show(),
  // so saving also refreshes the page.
  EXPECT_EQ(subtitle_of(card_row("Visa")), "0.00 EUR - Due in 10 days");
}

TEST_F(CreditCardsPage, BadFormInputIsRefusedAndNothingSaved) {
  show();
  struct Case {
    std::string name, limit, toast;
  } cases[] = {{"   ", "", "Card name is required"}, {"Visa", "12abc", "Invalid credit limit"}};
  for (const auto& c : cases) {
    toasts_.clear();
    uitest::click(GTK_WIDGET(view_->add_button().gobj()));
    uitest::pump(20);
    AdwMessageDialog* dialog = open_alert();
    ASSERT_NE(dialog, nullptr);
    set_text(dialog, "Card Name", c.name);
    set_text(dialog, "Credit Limit (USD)", c.limit);
    // Moved away from the default of 15, so the later check for 20 can tell a kept alert from one
    // filled in anew.
    gtk_spin_button_set_value(spin_in(dialog, "Payment Due Day"), 20);
    ASSERT_TRUE(answer("Add"));
    uitest::pump(20);
    EXPECT_EQ(toasts_, std::vector<std::string>{c.toast});
    EXPECT_TRUE(db_->list_credit_cards().empty());
    // The same alert stays up with the message and everything typed, ready to be corrected.
    ASSERT_EQ(open_alert(), dialog) << c.toast;
    EXPECT_STREQ(adw_message_dialog_get_body(dialog), c.toast.c_str());
    EXPECT_EQ(text_in(dialog, "Card Name"), c.name);
    EXPECT_EQ(text_in(dialog, "Credit Limit (USD)"), c.limit);
    EXPECT_EQ(gtk_spin_button_get_value(spin_in(dialog, "Payment Due Day")), 20);
    gtk_window_close(GTK_WINDOW(dialog));  // as Escape does
    // The close is completed in the main loop; without this pump the alert could still be listed
    // as open.
    uitest::pump(20);
    EXPECT_EQ(open_alert(), nullptr);
  }
  // Corrected in the kept alert, the card is saved.
  uitest::click(GTK_WIDGET(view_->add_button().gobj()));
  uitest::pump(20);
  set_text(open_alert(), "Card Name", "Visa");
  set_text(open_alert(), "Credit Limit (USD)", "12abc");
  ASSERT_TRUE(answer("Add"));
  // The bad limit was refused, so the alert must still be there for the correction.
  ASSERT_NE(open_alert(), nullptr);
  set_text(open_alert(), "Credit Limit (USD)", "1200");
  ASSERT_TRUE(answer("Add"));
  uitest::pump(20);
  EXPECT_EQ(open_alert(), nullptr);
  ASSERT_EQ(db_->list_credit_cards().size(), 1u);
  EXPECT_EQ(db_->list_credit_cards()[0].credit_limit, 1200.0);
  // Removes the saved card, so the final check for an empty list speaks only about Cancel.
  db_->delete_credit_card(db_->list_credit_cards()[0].id);
  // Cancel writes nothing either.
  toasts_.clear();
  uitest::click(GTK_WIDGET(view_->add_button().gobj()));
  uitest::pump(20);
  set_text(open_alert(), "Card Name", "Visa");
  ASSERT_TRUE(answer("Cancel"));
  uitest::pump(20);
  EXPECT_TRUE(toasts_.empty());
  EXPECT_TRUE(db_->list_credit_cards().empty());
}

TEST_F(CreditCardsPage, EditKeepsBalance) {
  // Stored with a lower-case code on purpose: the dialog shows it as stored, selects EUR in the
  // list, and saving writes the list's "EUR".
  const Id id = seed_card("Visa", 640, 1000.0, 15, 3.0, "eur");
  show();
  click_in_row("Visa", "Edit");
  AdwMessageDialog* dialog = open_alert();
  ASSERT_NE(dialog, nullptr);
  EXPECT_STREQ(adw_message_dialog_get_heading(dialog), "Edit Card");
  EXPECT_STREQ(adw_message_dialog_get_response_label(dialog, "save"), "Save");
  EXPECT_EQ(text_in(dialog, "Card Name"), "Visa");
  // The stored code matches the list ignoring case.
  EXPECT_EQ(text_in(dialog, "Credit Limit (eur)"), "1000.00");
  EXPECT_EQ(adw_combo_row_get_selected(ADW_COMBO_ROW(uitest::find_row(GTK_WIDGET(dialog), "Currency"))), 1u);
  EXPECT_EQ(gtk_spin_button_get_value(spin_in(dialog, "Minimum Payment %")), 3.0);
  set_text(dialog, "Card Name", "Visa Gold");
  // Clearing the limit removes it, while the balance, which is not touched in this dialog, has to
  // stay at 640.
  set_text(dialog, "Credit Limit (eur)", "");
  ASSERT_TRUE(answer("Save"));
  uitest::pump(20);

  EXPECT_EQ(toasts_, std::vector<std::string>{"Card updated"});
  const auto c = db_->get_credit_card(id);
  EXPECT_EQ(c.name, "Visa Gold");
  EXPECT_FALSE(c.credit_limit);
  EXPECT_DOUBLE_EQ(c.current_balance, 640);
  EXPECT_EQ(c.currency, "EUR");
  ASSERT_NE(card_row("Visa Gold"), nullptr);
}

TEST_F(CreditCardsPage, ACardsBalanceIsSetInItsDialog) {
  show();
  uitest::click(GTK_WIDGET(view_->add_button().gobj()));
  uitest::pump(20);
  AdwMessageDialog* dialog = open_alert();
  ASSERT_NE(dialog, nullptr);
  // A new card's balance field starts empty rather than with a zero.
  EXPECT_EQ(text_in(dialog, "Current Balance"), "");
  set_text(dialog, "Card Name", "Visa");
  set_text(dialog, "Credit Limit (USD)", "2000");
  set_text(dialog, "Current Balance", "1900");
  ASSERT_TRUE(answer("Add"));
  uitest::pump(20);
  ASSERT_EQ(db_->list_credit_cards().size(), 1u);
  const Id id = db_->list_credit_cards()[0].id;
  EXPECT_DOUBLE_EQ(db_->get_credit_card(id).current_balance, 1900);
  EXPECT_EQ(subtitle_of(card_row("Visa")), "1900.00 USD - Due in 5 days");
  // 1900 of 2000 is 95%.
  EXPECT_EQ(view_->utilisation_label().get_text(), "95%");

  // A refused balance keeps the dialog and the stored figure.
  toasts_.clear();
  click_in_row("Visa", "Edit");
  dialog = open_alert();
  EXPECT_EQ(text_in(dialog, "Current Balance"), "1900.00");
  // Pictures are taken only when the variable is set. The colour scheme goes back to System
  // afterwards, so the dark one does not carry over into later tests.
  if (const char* dir = std::getenv("PURSLY_SCREENSHOT_DIR")) {
    uitest::pump(200);
    save_png(*Glib::wrap(GTK_WINDOW(dialog)), std::string(dir) + "/credit_card_dialog.png");
    adw::set_color_scheme(adw::ColorScheme::ForceDark);
    uitest::pump(200);
    save_png(*Glib::wrap(GTK_WINDOW(dialog)), std::string(dir) + "/dark-credit_card_dialog.png");
    adw::set_color_scheme(adw::ColorScheme::System);
    uitest::pump(50);
  }
  set_text(dialog, "Current Balance", "-5");
  ASSERT_TRUE(answer("Save"));
  uitest::pump(20);
  EXPECT_EQ(toasts_, std::vector<std::string>{"Invalid balance"});
  // Compares the pointer, so the alert must be the same one and not a new copy with the same text.
  ASSERT_EQ(open_alert(), dialog);
  EXPECT_DOUBLE_EQ(db_->get_credit_card(id).current_balance, 1900);
  set_text(dialog, "Current Balance", "250.5");
  ASSERT_TRUE(answer("Save"));
  uitest::pump(20);
  EXPECT_DOUBLE_EQ(db_->get_credit_card(id).current_balance, 250.5);
  EXPECT_EQ(view_->total_balance_label().get_text(), "250.50");

  // Saved as shown, a balance of more decimals than the field shows is kept as stored.
  auto c = db_->get_credit_card(id);
  // Written straight to the database without telling the page. The dialog showing 12.35 therefore
  // proves that Edit reads the card again, and saving that untouched text must not turn 12.345
  // into 12.35.
  c.current_balance = 12.345;
  db_->update_credit_card(c);
  click_in_row("Visa", "Edit");
  EXPECT_EQ(text_in(open_alert(), "Current Balance"), "12.35");
  ASSERT_TRUE(answer("Save"));
  uitest::pump(20);
  EXPECT_DOUBLE_EQ(db_->get_credit_card(id).current_balance, 12.345);
}

TEST_F(CreditCardsPage, PaymentByExpressionLowersBalanceAndBooksExpense) {
  const Id id = seed_card("Visa", 800, 1000.0);
  show();
  const auto before = count_rows("transactions");

  click_in_row("Visa", "Record Payment");
  AdwMessageDialog* dialog = open_alert();
  ASSERT_NE(dialog, nullptr);
  EXPECT_STREQ(adw_message_dialog_get_body(dialog), "Enter payment amount for Visa");
  set_text(dialog, "Amount", "50 + 25");
  ASSERT_TRUE(answer("Record"));
  uitest::pump(20);

  EXPECT_EQ(toasts_, std::vector<std::string>{"Payment of 75.00 recorded"});
  // 50 + 25 is evaluated to 75, and 800 - 75 = 725.
  EXPECT_DOUBLE_EQ(db_->get_credit_card(id).current_balance, 725);
  EXPECT_EQ(count_rows("transactions"), before + 1);
  EXPECT_EQ(view_->total_balance_label().get_text(), "725.00");
  EXPECT_EQ(subtitle_of(card_row("Visa")), "725.00 USD - Due in 5 days");

  // Amounts that do not evaluate, or are not above zero, do nothing.
  for (const char* bad : {"abc", "0", "-10", "5/0"}) {
    toasts_.clear();
    click_in_row("Visa", "Record Payment");
    set_text(open_alert(), "Amount", bad);
    ASSERT_TRUE(answer("Record"));
    uitest::pump(20);
    // Unlike the card form, the payment alert gives no message for an amount it cannot use.
    EXPECT_TRUE(toasts_.empty()) << bad;
  }
  // One check after the loop covers every bad amount: any booking among them would have moved the
  // balance or the count.
  EXPECT_DOUBLE_EQ(db_->get_credit_card(id).current_balance, 725);
  EXPECT_EQ(count_rows("transactions"), before + 1);
}

TEST_F(CreditCardsPage, DeleteOnlyOnConfirm) {
  const Id id = seed_card("Visa", 100, std::nullopt);
  show();
  click_in_row("Visa", "Delete");
  AdwMessageDialog* dialog = open_alert();
  ASSERT_NE(dialog, nullptr);
  EXPECT_STREQ(adw_message_dialog_get_heading(dialog), "Delete this card?");
  // With Cancel as the default response, pressing Enter does not delete the card.
  EXPECT_STREQ(adw_message_dialog_get_default_response(dialog), "cancel");
  ASSERT_TRUE(answer("Cancel"));
  uitest::pump(20);
  // Reading the card without an exception stands for it still being stored.
  EXPECT_NO_THROW(db_->get_credit_card(id));
  EXPECT_TRUE(toasts_.empty());

  click_in_row("Visa", "Delete");
  ASSERT_TRUE(answer("Delete"));
  uitest::pump(20);
  EXPECT_EQ(toasts_, std::vector<std::string>{"Card deleted"});
  EXPECT_TRUE(db_->list_credit_cards().empty());
  ASSERT_EQ(view_->card_rows().size(), 1u);
  EXPECT_EQ(title_of(view_->card_rows()[0]), "No credit cards");
}

TEST_F(CreditCardsPage, EditOfVanishedCardOpensNothing) {
  const Id id = seed_card("Visa", 100, std::nullopt);
  show();
  // Deleted beneath the page, so the row is still there to click while its card is gone.
  db_->delete_credit_card(id);
  click_in_row("Visa", "Edit");
  EXPECT_EQ(open_alert(), nullptr);
  ASSERT_EQ(toasts_.size(), 1u);
  // rfind with position 0 tests for a prefix; the rest of the message is left open.
  EXPECT_EQ(toasts_[0].rfind("Error: ", 0), 0u);
  EXPECT_TRUE(db_->list_credit_cards().empty());
}

TEST_F(CreditCardsPage, SeededLook) {
  seed_card("Everyday Visa", 1240.5, 5000.0, 15, 2.0);
  seed_card("Travel Amex", 3890, 4000.0, 5, 3.0, "EUR");
  seed_card("Store Card", 85.2, std::nullopt, 11, 5.0);
  show(900, 600);
  window_->set_default_size(900, 600);
  // Opened so that the picture also shows a card's details. The cast relies on card rows being
  // expander rows.
  dynamic_cast<adw::ExpanderRow*>(card_row("Everyday Visa"))->set_expanded(true);
  uitest::pump(300);
  if (const char* dir = std::getenv("PURSLY_SCREENSHOT_DIR")) {
    save_png(*window_, std::string(dir) + "/credit_cards.png");
  }
  // 1240.50 + 3890 + 85.20 = 5215.70. The two limits add up to 9000, and 5215.70 / 9000 is 57.95%,
  // shown as 58%.
  EXPECT_EQ(view_->total_balance_label().get_text(), "5215.70");
  EXPECT_EQ(view_->utilisation_label().get_text(), "58%");
}

}  // namespace
}  // namespace pursly
