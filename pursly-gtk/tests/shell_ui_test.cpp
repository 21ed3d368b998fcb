// The main window, navigation, shortcuts, window state, stylesheet and themed icons, driven in
// this process on a virtual display.
#include <adwaita.h>
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include <fmt/format.h>

#include "compat/adw.hpp"
#include "page_ui_support.hpp"
#include "pages/budgets/budgets_view.hpp"
#include "pages/charts/charts_view.hpp"
#include "pages/history/history_view.hpp"
#include "pages/log/log_view.hpp"
#include "theme/icon_theme.hpp"
#include "shell/startup.hpp"
#include "theme/stylesheet.hpp"
#include "shell/tray.hpp"
#include "shell/window.hpp"
#include "shell_ui_support.hpp"
#include "support/temp_db.hpp"
#include "ui_env.hpp"
#include "util/clock.hpp"

namespace pursly {
namespace {

namespace fs = std::filesystem;
using test::read_file_bytes;
using test::TempDir;

using shelltest::app;
using test::private_home;
using test::pump;

// Runs once around the whole program, not around each test, so the application, stylesheet and
// icon set-up are shared state. A test that changes the colour scheme therefore changes it for
// those that follow, and each fixture here forces the scheme it needs.
class ShellEnvironment : public ::testing::Environment {
 public:
  // The order matters: registering the application initialises GTK, and until then there is no
  // default display to install the stylesheet on. A failed assertion returns at once, so the two
  // later steps do not run without an application.
  void SetUp() override {
    ASSERT_TRUE(shelltest::start_app("com.pursly.app.shelltest"));
    install_stylesheet(gdk_display_get_default());
    setup_themed_icons();
  }
  void TearDown() override {
    adw::set_color_scheme(adw::ColorScheme::System);
    pump();
  }
};
// The initialiser runs before main, early enough for the environment to be known when the tests
// start. googletest takes ownership and deletes the object itself, so nothing here may delete it;
// the constant exists to give the call a place at namespace scope.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ShellEnvironment);

std::string visible_page(MainWindow& w) { return w.stack().get_visible_child_name(); }
std::string title(MainWindow& w) { return w.content_page().get_title(); }

// Looks through the direct children of the row's child and returns the first label's text, passing
// over other widgets such as an icon. A row without a label gives an empty string; a row without a
// child is not handled, so the caller must pass a filled one.
std::string row_label(Gtk::ListBoxRow& row) {
  auto* box = row.get_child();
  for (auto* child = box->get_first_child(); child; child = child->get_next_sibling())
    if (auto* label = dynamic_cast<Gtk::Label*>(child)) return label->get_text();
  return "";
}

// A fresh database for each test, on a fixed day.
class FreshDatabase : public ::testing::Test {
 protected:
  // Light is forced before each test because the previous one may have left another scheme behind,
  // and the system's own preference would make results depend on the machine.
  void SetUp() override {
    adw::set_color_scheme(adw::ColorScheme::ForceLight);
    db_ = Database::open(dir_ / "pursly.db");
  }

  // The month assertions below rest on this day: the window's shared month starts as May 2026, and
  // the budget and transactions of the ledger test are dated to match.
  ScopedClock clock_{make_date(2026, 5, 17)};
  // Declared before the database so that it outlives the fixture's reference to it: members are
  // destroyed in reverse order, so `db_` is released first and the folder goes afterwards.
  TempDir dir_;
  std::shared_ptr<Database> db_;
};

// A fresh database and main window for each test.
class MainWindowTest : public shelltest::WithMainWindow<FreshDatabase> {
 protected:
  // Hands the key straight to the window's handler instead of sending a key event, so the result
  // does not depend on which widget has the focus. Returns whether the handler took the key.
  // `open_window` must have been called first, since `window_` is null until then.
  bool press(guint keyval, Gdk::ModifierType mods = Gdk::ModifierType::CONTROL_MASK) {
    const bool handled = window_->handle_shortcut_key(keyval, mods);
    pump();
    return handled;
  }
  // Changes the selection from code, which emits the list's selection signal but not its
  // activation signal; the narrow window test needs both and has its own helper. The number is
  // zero-based and must exist, because the row is dereferenced unchecked.
  void select_row(int number) {
    window_->sidebar().select_row(*window_->sidebar().get_row_at_index(number));
    pump();
  }
  void save_pages(MainWindow& w, const std::string& stage);
  void select_settings() {
    window_->bottom_list().select_row(*window_->bottom_list().get_row_at_index(0));
    pump();
  }
};

TEST_F(MainWindowTest, EverySidebarEntryIsInViewAt900By600) {
  // The size is stored before the window is opened because it is read when the window is created;
  // a later change to the settings would leave this window as it is.
  db_->set_setting("window_width", "900");
  db_->set_setting("window_height", "600");
  auto& w = open_window();
  pump(200);
  // A premise rather than the result: in a window taller than 600 the rows could fit without
  // proving anything about the small size.
  ASSERT_LE(w.window().get_height(), 600);  // less the window's frame
  auto* scroller = dynamic_cast<Gtk::ScrolledWindow*>(w.sidebar().get_ancestor(GTK_TYPE_SCROLLED_WINDOW));
  ASSERT_NE(scroller, nullptr);
  // Nothing to scroll: the last row (Insights) ends inside the list's view, MANAGEMENT above it.
  auto adjustment = scroller->get_vadjustment();
  // The upper value is the height of the whole list and the page size the part in view, so the
  // list fits when the first does not exceed the second. The half pixel allows for fractional
  // layout.
  EXPECT_LE(adjustment->get_upper(), adjustment->get_page_size() + 0.5);
  auto* last = w.sidebar().get_row_at_index(static_cast<int>(kSidebarRowCount) - 1);
  graphene_rect_t bounds;
  // The bounds are expressed in the scroller's coordinates, so the row's bottom edge, its y plus
  // its height, can be compared directly with the scroller's height.
  ASSERT_TRUE(gtk_widget_compute_bounds(GTK_WIDGET(last->gobj()), GTK_WIDGET(scroller->gobj()), &bounds));
  EXPECT_LE(bounds.origin.y + bounds.size.height, scroller->get_height()) << row_label(*last);
  // Where it must scroll (a lower window), its scrollbar is drawn rather than overlaid.
  EXPECT_FALSE(scroller->get_overlay_scrolling());
}

TEST_F(MainWindowTest, OpensOnTheLogPage) {
  auto& w = open_window();
  EXPECT_TRUE(w.window().get_visible());
  EXPECT_EQ(w.window().get_title(), "Pursly");
  EXPECT_EQ(visible_page(w), "log");
  EXPECT_EQ(title(w), "Log");
  ASSERT_NE(w.sidebar().get_selected_row(), nullptr);
  EXPECT_EQ(w.sidebar().get_selected_row()->get_index(), 0);
  // The main list and the bottom list act as one selection: while a page of one is shown, the
  // other must have no selected row.
  EXPECT_EQ(w.bottom_list().get_selected_row(), nullptr);
  EXPECT_TRUE(w.log_view()->expense_toggle().get_active());
  // Entering the log page loaded its expense categories (the seeded fourteen).
  EXPECT_EQ(w.log_view()->category_ids()->size(), 14u);
  EXPECT_EQ(w.log_view()->category_model()->get_n_items(), 14u);
  // Each string of the model carries two values separated by a tab, the tinted icon's name and the
  // category's name.
  EXPECT_EQ(w.log_view()->category_model()->get_string(0), "tabler-burger-e74c3c\tFood and Dining");
  EXPECT_EQ(*w.shared_month(), (YearMonth{2026, 5}));
}

// Settings is built when first opened; the appearance it stores holds from the window's first frame.
TEST_F(MainWindowTest, TheStoredAppearanceHoldsBeforeSettingsIsOpened) {
  // `before` is the opposite of the stored appearance, so a window that ignored the setting would
  // keep the wrong scheme and fail. With "dark" stored, for example, the round starts from forced
  // light and must end dark.
  struct Case {
    const char* stored;
    adw::ColorScheme before;
    bool dark;
  };
  const Case cases[] = {
      {"dark", adw::ColorScheme::ForceLight, true},
      {"light", adw::ColorScheme::ForceDark, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    adw::set_color_scheme(c.before);
    db_->set_setting("theme", c.stored);
    MainWindow::set_idle_builds(false);  // which would build Settings soon after the first frame
    auto& w = open_window();
    // The switch is static and would otherwise stay off for later windows. Turning it on here
    // cannot spoil the next check, because no main loop turn happens in between in which Settings
    // could be built.
    MainWindow::set_idle_builds(true);
    EXPECT_FALSE(w.is_page_built("settings"));
    EXPECT_EQ(adw::is_dark(), c.dark);
    // Called by hand to destroy this round's window before the next one opens. The framework calls
    // it once more after the test, which is harmless because `window_` is null by then.
    TearDown();
  }
  adw::set_color_scheme(adw::ColorScheme::ForceLight);
}

TEST_F(MainWindowTest, SidebarShowsThreeSectionsElevenRowsAndSettings) {
  auto& w = open_window();
  std::vector<std::string> labels;
  std::vector<std::string> headers;
  // The lookup returns null past the last row, which ends the loop without a count known
  // beforehand, so an extra or missing row shows up in the comparison.
  for (int i = 0; auto* row = w.sidebar().get_row_at_index(i); ++i) {
    labels.push_back(row_label(*row));
    if (auto* header = row->get_header()) {
      std::string text;
      for (auto* c = header->get_first_child(); c; c = c->get_next_sibling())
        if (auto* label = dynamic_cast<Gtk::Label*>(c)) text = label->get_text();
      // The row index is kept with the text to pin down where a section starts: "3:PLANNING" means
      // that the header sits above row 3, Budgets. Rows without a header add nothing.
      headers.push_back(std::to_string(i) + ":" + text);
    }
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"Log", "History", "Charts", "Budgets", "Goals", "Forecast", "Recurring",
                                              "Subscriptions", "Wishlist", "Credit Cards", "Insights"}));
  EXPECT_EQ(headers, (std::vector<std::string>{"0:TRACKING", "3:PLANNING", "6:MANAGEMENT"}));
  ASSERT_NE(w.bottom_list().get_row_at_index(0), nullptr);
  EXPECT_EQ(w.bottom_list().get_row_at_index(1), nullptr);
  EXPECT_EQ(row_label(*w.bottom_list().get_row_at_index(0)), "Settings");
  EXPECT_TRUE(w.sidebar().has_css_class("navigation-sidebar"));
  EXPECT_TRUE(w.bottom_list().has_css_class("navigation-sidebar"));
}

TEST_F(MainWindowTest, EveryShortcutSelectsItsPage) {
  auto& w = open_window();
  struct Case {
    guint key;
    const char* page;
    const char* title;
  };
  // Log comes last because the window already opens on it; pressing its key first would pass even
  // if the key did nothing. In this order each key has to change the page.
  const Case cases[] = {
      {GDK_KEY_2, "history", "History"},         {GDK_KEY_3, "charts", "Charts"},
      {GDK_KEY_4, "budgets", "Budgets"},         {GDK_KEY_5, "goals", "Goals"},
      {GDK_KEY_6, "forecast", "Forecast"},       {GDK_KEY_7, "recurring", "Recurring"},
      {GDK_KEY_8, "subscriptions", "Subscriptions"}, {GDK_KEY_9, "wishlist", "Wishlist"},
      {GDK_KEY_0, "creditcards", "Credit Cards"}, {GDK_KEY_comma, "settings", "Settings"},
      {GDK_KEY_1, "log", "Log"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(press(c.key)) << c.page;
    EXPECT_EQ(visible_page(w), c.page);
    EXPECT_EQ(title(w), c.title);
    const bool settings = std::string_view(c.page) == "settings";
    // Together with the next check this requires exactly one of the two lists to hold the
    // selection: the bottom one for Settings, the sidebar for the other pages.
    EXPECT_EQ(w.bottom_list().get_selected_row() != nullptr, settings) << c.page;
    EXPECT_EQ(w.sidebar().get_selected_row() != nullptr, !settings) << c.page;
  }

  // Other modifiers make no difference; Shift changes the key value, so Shift+Control+E does nothing.
  EXPECT_TRUE(press(GDK_KEY_2, Gdk::ModifierType::CONTROL_MASK | Gdk::ModifierType::ALT_MASK));
  EXPECT_EQ(visible_page(w), "history");
  EXPECT_FALSE(press(GDK_KEY_E, Gdk::ModifierType::CONTROL_MASK | Gdk::ModifierType::SHIFT_MASK));
  EXPECT_EQ(visible_page(w), "history");
  EXPECT_FALSE(press(GDK_KEY_1, Gdk::ModifierType::ALT_MASK)) << "without Control";
  EXPECT_EQ(visible_page(w), "history");

  // Insights has no key; it is reached through its row.
  select_row(10);
  EXPECT_EQ(visible_page(w), "insights");
  EXPECT_EQ(title(w), "Insights");
}

TEST_F(MainWindowTest, NewExpenseAndNewIncomeOpenTheLogWithTheirType) {
  auto& w = open_window();
  // Starting from Settings makes the shortcut change the page and also move the selection from the
  // bottom list to the sidebar, neither of which would show if the log page were already open.
  press(GDK_KEY_comma);
  EXPECT_TRUE(press(GDK_KEY_i));
  EXPECT_EQ(visible_page(w), "log");
  EXPECT_EQ(w.sidebar().get_selected_row()->get_index(), 0);
  EXPECT_EQ(w.bottom_list().get_selected_row(), nullptr);
  EXPECT_TRUE(w.log_view()->income_toggle().get_active());
  EXPECT_FALSE(w.log_view()->expense_toggle().get_active());

  press(GDK_KEY_4);
  EXPECT_TRUE(press(GDK_KEY_e));
  EXPECT_EQ(visible_page(w), "log");
  EXPECT_TRUE(w.log_view()->expense_toggle().get_active());
  EXPECT_FALSE(w.log_view()->income_toggle().get_active());

  // The tray's "Log Income" does the same through switch_to_log.
  w.switch_to_log(true);
  pump();
  EXPECT_TRUE(w.log_view()->income_toggle().get_active());
  w.switch_to_log(false);
  pump();
  EXPECT_TRUE(w.log_view()->expense_toggle().get_active());
}

TEST_F(MainWindowTest, ShortcutsWindowOpensOverTheMainWindow) {
  auto& w = open_window();
  EXPECT_TRUE(press(GDK_KEY_question));
  pump(50);
  // The shortcuts window is found among the toolkit's top-level windows by its type. The
  // visibility check passes over one that exists but is hidden.
  Gtk::ShortcutsWindow* found = nullptr;
  for (auto* top : Gtk::Window::list_toplevels())
    if (auto* s = dynamic_cast<Gtk::ShortcutsWindow*>(top); s && s->get_visible()) found = s;
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->get_transient_for(), &w.window());
  EXPECT_TRUE(found->get_modal());
  found->close();
  pump(50);
}

TEST_F(MainWindowTest, NarrowWindowGoesBackToTheSidebarAndForwardOnARowClick) {
  auto& w = open_window();
  // Too narrow for the sidebar and a page side by side, so the leaflet folds and shows one of its
  // two sides at a time. The long pump gives the resize time to take effect.
  w.window().set_default_size(420, 600);
  pump(300);
  auto* leaflet = ADW_LEAFLET(w.content_page().get_parent()->gobj());
  ASSERT_TRUE(adw_leaflet_get_folded(leaflet));
  GtkWidget* content = GTK_WIDGET(w.content_page().gobj());
  ASSERT_EQ(adw_leaflet_get_visible_child(leaflet), content);

  GtkWidget* back = nullptr;
  // A depth-first search that identifies the button by its icon. It is a std::function because a
  // lambda held in `auto` cannot call itself by name, and the `!back` condition ends the loops at
  // each level once the button is found.
  std::function<void(GtkWidget*)> find_back = [&](GtkWidget* node) {
    for (GtkWidget* c = gtk_widget_get_first_child(node); c && !back; c = gtk_widget_get_next_sibling(c)) {
      if (GTK_IS_BUTTON(c) && g_strcmp0(gtk_button_get_icon_name(GTK_BUTTON(c)), "go-previous-symbolic") == 0)
        back = c;
      else
        find_back(c);
    }
  };
  find_back(content);
  ASSERT_NE(back, nullptr);
  auto content_shown = [&] { return adw_leaflet_get_visible_child(leaflet) == content; };
  // Imitates a click, which both selects and activates a row. The second part is essential for the
  // repeated History case: selecting a row that is already selected changes nothing, so the
  // activation has to bring the content back.
  auto click_row = [&](Gtk::ListBox& list, int number) {
    auto* row = list.get_row_at_index(number);
    list.select_row(*row);
    g_signal_emit_by_name(list.gobj(), "row-activated", row->gobj());
    pump();
  };

  struct Case {
    bool settings;
    int row;
    const char* page;
  };
  // History, History again (the row already selected), then Settings at the bottom.
  const Case cases[] = {{false, 1, "history"}, {false, 1, "history"}, {true, 0, "settings"}};
  for (const auto& c : cases) {
    g_signal_emit_by_name(back, "clicked");
    pump();
    // Each round must begin on the sidebar; if the content were still shown, the check after the
    // click would pass without the click having done anything.
    ASSERT_FALSE(content_shown()) << "back stays on the sidebar, before " << c.page;
    click_row(c.settings ? w.bottom_list() : w.sidebar(), c.row);
    EXPECT_TRUE(content_shown()) << c.page;
    EXPECT_EQ(visible_page(w), c.page);
  }
}

// Every label inside a card of `root` (any widget with the "card" class) gets `text`.
int fill_cards(GtkWidget* root, const char* text, bool in_card = false) {
  // The flag is passed down the recursion, so a label counts however deeply it is nested in the
  // card. Labels outside a card keep their text, and the result is the number of labels changed.
  in_card = in_card || gtk_widget_has_css_class(root, "card");
  int filled = 0;
  if (in_card && GTK_IS_LABEL(root)) {
    gtk_label_set_text(GTK_LABEL(root), text);
    ++filled;
  }
  for (GtkWidget* c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c))
    filled += fill_cards(c, text, in_card);
  return filled;
}

int min_width(GtkWidget* widget) {
  // Measured with -1, meaning no fixed height, and with null for the results not needed. The
  // minimum is what counts here, because a leaflet can stay unfolded only while the minimum widths
  // of its sides fit.
  int minimum = 0;
  gtk_widget_measure(widget, GTK_ORIENTATION_HORIZONTAL, -1, &minimum, nullptr, nullptr, nullptr);
  return minimum;
}

// PURSLY_SCREENSHOT_DIR=<folder>: a picture of every page, light and dark, named after `stage`.
void MainWindowTest::save_pages(MainWindow& w, const std::string& stage) {
  const char* dir = std::getenv("PURSLY_SCREENSHOT_DIR");
  if (!dir) return;
  // The transition type is not put back, so the stack stays without a fade for the rest of the
  // test once pictures have been taken.
  w.stack().set_transition_type(Gtk::StackTransitionType::NONE);  // no page caught mid-fade
  for (auto scheme : {adw::ColorScheme::ForceLight, adw::ColorScheme::ForceDark}) {
    adw::set_color_scheme(scheme);
    for (int i = 0; i < 11; ++i) {
      select_row(i);
      pump(100);
      const bool dark = scheme == adw::ColorScheme::ForceDark;
      // With stage "ledger", row 3 and the light scheme the name becomes
      // "ledger-03-budgets-light.png"; the two-digit row number keeps the files in sidebar order.
      pagetest::save_png(w.window(), fmt::format("{}/{}-{:02}-{}-{}.png", dir, stage, i, visible_page(w), dark ? "dark" : "light"));
    }
  }
  adw::set_color_scheme(adw::ColorScheme::ForceLight);
  pump(50);
}

TEST_F(MainWindowTest, FiveDigitTotalsLeaveTheSidebarBesideEveryPageAtTheDefaultSize) {
  // A ledger with five-digit figures this month: income, spending, a budget, a goal and a card.
  Id income = 0, expense = 0;
  // Takes the first category of each type. Zero stands for "not found yet", and the assertion
  // after the loop stops the test if either type has none.
  for (const auto& c : db_->list_categories(std::nullopt)) {
    if (!income && c.transaction_type == TransactionType::Income) income = c.id;
    if (!expense && c.transaction_type == TransactionType::Expense) expense = c.id;
  }
  ASSERT_TRUE(income && expense);
  for (auto [amount, type, category] : {std::tuple{96395.13, TransactionType::Income, income},
                                        std::tuple{88214.56, TransactionType::Expense, expense}}) {
    NewTransaction t;
    t.amount = amount;
    t.transaction_type = type;
    t.category_id = category;
    t.date = make_date(2026, 5, 17);
    db_->insert_transaction(t);
  }
  db_->set_budget(expense, "2026-05", 96395.13, false);
  db_->insert_goal("House", 96395.13, "USD", std::nullopt, std::nullopt, std::nullopt);
  NewCreditCard card;
  card.name = "Visa";
  card.credit_limit = 96395.13;
  card.statement_close_day = 25;
  card.due_day = 15;
  card.currency = "USD";
  db_->insert_credit_card(card);

  // Opened after the ledger is complete, so the pages are built over these figures rather than
  // over an empty database.
  auto& w = open_window();
  auto* leaflet = ADW_LEAFLET(w.content_page().get_parent()->gobj());
  save_pages(w, "ledger");
  int width = 0, height = 0;
  w.window().get_default_size(width, height);
  // The widths below mean something only at the default size, and a page too wide for its place
  // could have enlarged the window instead of folding it.
  ASSERT_EQ(width, 900);
  EXPECT_FALSE(adw_leaflet_get_folded(leaflet)) << "with the ledger's own figures";

  // The worst case: the longest figure in every card of every page.
  int filled = 0;
  for (int i = 0; i < 11; ++i) {
    // Selecting comes before filling because a page may not be built until it is first shown. The
    // longest text is put in after that, so that loading the page does not write over it.
    select_row(i);
    filled += fill_cards(GTK_WIDGET(w.stack().get_visible_child()->gobj()), "+96395.13 USD");
  }
  pump(50);
  // Guards against an empty check: if the "card" class were renamed, nothing would be filled and
  // the width checks below would pass on ordinary text.
  ASSERT_GE(filled, 12) << "the summary cards of the log and history pages at least";
  // The sidebar column: the leaflet's child that holds the sidebar list.
  GtkWidget* sidebar = GTK_WIDGET(w.sidebar().gobj());
  while (gtk_widget_get_parent(sidebar) != GTK_WIDGET(leaflet)) sidebar = gtk_widget_get_parent(sidebar);
  // What the window leaves beside the sidebar and its separator.
  const int room = gtk_widget_get_width(GTK_WIDGET(leaflet)) - min_width(sidebar) - 1;
  w.ensure_page("settings");  // the one page no row above has built
  for (auto* page = w.stack().get_first_child(); page; page = page->get_next_sibling())
    EXPECT_LE(min_width(GTK_WIDGET(page->gobj())), room) << w.stack().get_page(*page)->get_name();
  // The loop above compares computed minimum widths; this one asks the leaflet itself, with each
  // page in turn on show.
  for (int i = 0; i < 11; ++i) {
    select_row(i);
    pump(20);
    EXPECT_FALSE(adw_leaflet_get_folded(leaflet)) << visible_page(w);
  }
  save_pages(w, "filled");
}

TEST_F(MainWindowTest, TheLongestAmountLeavesTheSidebarBesideTheLogPage) {
  auto& w = open_window();
  auto* leaflet = ADW_LEAFLET(w.content_page().get_parent()->gobj());
  // Checked before typing, so that a fold found afterwards can be put down to the amount and not
  // to the empty page.
  ASSERT_FALSE(adw_leaflet_get_folded(leaflet));
  // Just under the amount cap, with cents: the longest amount the page accepts.
  w.log_view()->amount_entry().set_text("999999999999.99");
  pump(50);
  EXPECT_FALSE(adw_leaflet_get_folded(leaflet));
  // The text must still be complete, or the width would have been tested with a shorter amount
  // than intended.
  EXPECT_EQ(w.log_view()->amount_entry().get_text(), "999999999999.99");
}

TEST_F(MainWindowTest, TrayCommandsBringAHiddenWindowBackIntoTheApplication) {
  auto& w = open_window();
  // With a tray available, closing hides the window instead of quitting, which is the state the
  // tray commands have to recover from.
  w.set_tray_available(true);
  for (auto command : {TrayCommand::Show, TrayCommand::LogExpense, TrayCommand::LogIncome}) {
    w.window().close();
    pump(50);
    ASSERT_FALSE(w.window().get_visible());
    carry_out_tray_command(command, w, db_, *app());
    pump(50);
    EXPECT_TRUE(w.window().get_visible()) << static_cast<int>(command);
    // Being visible is not enough: the window must also belong to the application again, because
    // GTK keeps an application running for the windows registered with it.
    EXPECT_EQ(gtk_window_get_application(GTK_WINDOW(w.window().gobj())), app()->gobj())
        << static_cast<int>(command);
  }
}

TEST_F(MainWindowTest, MonthTravelsBetweenMonthPagesOnlyThroughTheSidebar) {
  auto& w = open_window();
  select_row(2);  // Charts
  ASSERT_EQ(visible_page(w), "charts");
  *w.charts_view()->shown() = {2026, 3};
  // The month is written straight into the page's state above and is picked up when the page is
  // left: March 2026 goes from Charts into the shared month and from there to History.
  select_row(1);  // History, left through the main list: March goes along
  EXPECT_EQ(*w.history_view()->shown(), (YearMonth{2026, 3}));
  EXPECT_EQ(*w.shared_month(), (YearMonth{2026, 3}));

  select_row(2);
  EXPECT_EQ(*w.charts_view()->shown(), (YearMonth{2026, 3}));
  EXPECT_EQ(w.charts_view()->month_label().get_text(), "March 2026");
  *w.charts_view()->shown() = {2025, 11};
  // Charts holds November 2025 at this point, but leaving through the bottom list does not store
  // it, so History still receives March 2026 from the shared month.
  select_settings();  // leaving for Settings carries nothing
  select_row(1);
  EXPECT_EQ(*w.history_view()->shown(), (YearMonth{2026, 3}));

  select_row(3);  // Budgets gets the month through set_month
  EXPECT_EQ(*w.budgets_view()->shown(), (YearMonth{2026, 3}));
  EXPECT_EQ(w.budgets_view()->month_label().get_text(), "March 2026");
  *w.budgets_view()->shown() = {2024, 2};
  // Budgets was set to February 2024, so that month must reach Charts, and its label must follow
  // as well as its state.
  press(GDK_KEY_3);  // a shortcut changes the selection too, so it carries
  EXPECT_EQ(*w.charts_view()->shown(), (YearMonth{2024, 2}));
  EXPECT_EQ(w.charts_view()->month_label().get_text(), "February 2024");

  // Non-month pages carry nothing.
  select_row(4);
  // Goals has no month of its own, so passing through it must leave the shared February 2024
  // untouched for History.
  select_row(1);
  EXPECT_EQ(*w.history_view()->shown(), (YearMonth{2024, 2}));
}

TEST_F(MainWindowTest, SwitchOperationsShowTheirPages) {
  auto& w = open_window();
  w.switch_to_insights();
  pump();
  EXPECT_EQ(visible_page(w), "insights");
  EXPECT_EQ(w.sidebar().get_selected_row()->get_index(), 10);
  w.switch_to_history_filtered(3);
  pump();
  EXPECT_EQ(visible_page(w), "history");
  EXPECT_EQ(title(w), "History");
  EXPECT_EQ(w.sidebar().get_selected_row()->get_index(), 1);
}

TEST_F(MainWindowTest, CloseSavesTheWindowStateAndHides) {
  auto& w = open_window();
  // Without this, the close below would quit the application rather than hide the window, and the
  // second half of the test could not show it again.
  w.set_tray_available(true);
  w.window().set_default_size(1000, 700);
  pump(50);
  w.window().close();
  pump(50);
  EXPECT_FALSE(w.window().get_visible());
  EXPECT_EQ(db_->get_setting("window_width"), "1000");
  EXPECT_EQ(db_->get_setting("window_height"), "700");
  EXPECT_EQ(db_->get_setting("window_maximized"), "false");

  // Shown again, the same window and pages come back, still one of the application's windows.
  w.present();
  pump(50);
  EXPECT_TRUE(w.window().get_visible());
  EXPECT_EQ(visible_page(w), "log");
  EXPECT_EQ(gtk_window_get_application(GTK_WINDOW(w.window().gobj())), app()->gobj());
}

TEST_F(MainWindowTest, RestartRestoresTheSavedSize) {
  struct Case {
    const char* width;
    const char* height;
    int want_width, want_height;
  };
  // Width and height are judged separately: "1200" with "no number" keeps 1200 and falls back to a
  // height of 600. A leading plus is accepted, so "+1100" gives 1100, while a leading space is
  // not, so " 640" gives 600. Missing, zero and negative values give the default of 900 by 600.
  const Case cases[] = {
      {"1000", "700", 1000, 700},   {"1200", "no number", 1200, 600}, {"+1100", " 640", 1100, 600},
      {nullptr, nullptr, 900, 600}, {"-5", "0", 900, 600},
  };
  for (const auto& c : cases) {
    // Clears what an earlier round stored, so that a null in the table really means an absent key.
    db_->execute_raw("DELETE FROM settings WHERE key LIKE 'window_%'");
    if (c.width) db_->set_setting("window_width", c.width);
    if (c.height) db_->set_setting("window_height", c.height);
    // Held locally instead of in `window_`, so the fixture's clean-up does not reach it and each
    // round destroys its own window.
    auto w = MainWindow::create(app(), db_);
    int width = 0, height = 0;
    w->window().get_default_size(width, height);
    EXPECT_EQ(width, c.want_width) << (c.width ? c.width : "(none)");
    EXPECT_EQ(height, c.want_height) << (c.height ? c.height : "(none)");
    w->window().destroy();
    pump();
  }
}

// Closing quits the application when there is no tray to bring the window back.
TEST(MainWindowWithoutTray, CloseQuitsAfterSavingTheState) {
  TempDir dir;
  auto db = Database::open(dir / "pursly.db");
  // A separate application, because the test ends by quitting it and the shared one must stay
  // usable for the other tests.
  auto quitting = Gtk::Application::create("com.pursly.app.quittest");
  std::shared_ptr<MainWindow> window;
  bool quit_by_itself = true;
  quitting->signal_activate().connect([&] {
    window = MainWindow::create(quitting, db);
    window->window().present();
    // The hold keeps the application running even with no window left, so `run` returns on an
    // explicit quit and not merely because the window has gone.
    quitting->hold();
    Glib::signal_timeout().connect_once([&] { window->window().close(); }, 100);
    // A time limit for the failing case: if closing does not quit, this ends the loop after five
    // seconds and records that the application did not stop by itself, instead of leaving the
    // program hanging.
    Glib::signal_timeout().connect_once([&] {
      quit_by_itself = false;
      quitting->quit();
    }, 5000);
  });
  quitting->run(0, nullptr);
  EXPECT_TRUE(quit_by_itself);
  EXPECT_EQ(db->get_setting("window_width"), "900");
  EXPECT_EQ(db->get_setting("window_maximized"), "false");
  if (window) window->window().destroy();
  window.reset();
  pump();
}

class StyleTest : public ::testing::Test {
 protected:
  void TearDown() override {
    adw::set_color_scheme(adw::ColorScheme::ForceLight);
    pump();
  }
  // The colour GTK computes for a label carrying `css_class` inside a window.
  static std::string colour_of(const char* css_class) {
    // The window gives the label a root in the widget tree, from which its style is computed; it
    // need not be shown for that.
    Gtk::Window window;
    Gtk::Label label("12.00 USD");
    label.add_css_class(css_class);
    window.set_child(label);
    GdkRGBA rgba;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_style_context_get_color(gtk_widget_get_style_context(GTK_WIDGET(label.gobj())), &rgba);
    G_GNUC_END_IGNORE_DEPRECATIONS
    char buf[8];
    // Each channel runs from 0 to 1 and is scaled to 255, with 0.5 added so that the cast rounds
    // instead of cutting off: 0.0902 gives 23.5 and so 23, written "17". The buffer holds the
    // hash, six digits and the closing zero.
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", static_cast<int>(rgba.red * 255 + 0.5),
                  static_cast<int>(rgba.green * 255 + 0.5), static_cast<int>(rgba.blue * 255 + 0.5));
    // Both widgets are local and the label, declared last, is destroyed first, so it is taken out
    // of the window beforehand.
    window.unset_child();
    return buf;
  }
};

TEST_F(StyleTest, SheetsParseWithoutErrors) {
  EXPECT_EQ(css_parsing_errors(stylesheet_css()), std::vector<std::string>{});
  EXPECT_EQ(css_parsing_errors(stylesheet_dark_css()), std::vector<std::string>{});
  EXPECT_EQ(css_parsing_errors(stylesheet_high_contrast_css()), std::vector<std::string>{});
  // The checker does see errors.
  EXPECT_EQ(css_parsing_errors(":root { --x: 1px; }").size(), 1u);
}

TEST_F(StyleTest, AmountColoursFollowTheAppearance) {
  adw::set_color_scheme(adw::ColorScheme::ForceLight);
  pump();
  EXPECT_EQ(colour_of("amount-income"), "#177a48");
  EXPECT_EQ(colour_of("amount-expense"), "#c7313c");
  adw::set_color_scheme(adw::ColorScheme::ForceDark);
  pump();
  EXPECT_EQ(colour_of("amount-income"), "#57e389");
  EXPECT_EQ(colour_of("amount-expense"), "#ff8585");
  // The return to light shows that the dark colours are withdrawn again and do not stay in force
  // over the light ones.
  adw::set_color_scheme(adw::ColorScheme::ForceLight);
  pump();
  EXPECT_EQ(colour_of("amount-income"), "#177a48");
}

TEST_F(StyleTest, ThemedIconsFollowDarkAndBack) {
  const fs::path charts = themed_output_dir() / "pursly-charts.svg";
  adw::set_color_scheme(adw::ColorScheme::ForceDark);
  pump();
  std::string svg = read_file_bytes(charts);
  EXPECT_NE(svg.find(R"(stroke="#f7f7f7")"), std::string::npos);
  // The light colour must be gone altogether; a file with both colours would mean that part of the
  // drawing had not been recoloured.
  EXPECT_EQ(svg.find("#222222"), std::string::npos);
  EXPECT_NE(read_file_bytes(themed_output_dir() / "tabler-burger.svg").find(R"(stroke="#f7f7f7")"), std::string::npos);

  // The icon theme finds the app's icons in the cache, not in the source folder.
  GtkIconPaintable* icon = gtk_icon_theme_lookup_icon(gtk_icon_theme_get_for_display(gdk_display_get_default()),
                                                      "pursly-charts", nullptr, 24, 1, GTK_TEXT_DIR_NONE,
                                                      GtkIconLookupFlags(0));
  GFile* file = gtk_icon_paintable_get_file(icon);
  ASSERT_NE(file, nullptr);
  char* path = g_file_get_path(file);
  // The path is compared because a lookup that finds nothing still returns an icon, GTK's
  // placeholder for a missing image, so a non-null result proves nothing.
  EXPECT_EQ(fs::path(path), charts);
  // The path, the file and the icon were each handed over to the caller, so each is released here;
  // the path is plain memory, the other two are references.
  g_free(path);
  g_object_unref(file);
  g_object_unref(icon);

  adw::set_color_scheme(adw::ColorScheme::ForceLight);
  pump();
  // Read again because `svg` is a copy of the earlier contents and does not follow the file when
  // the scheme changes.
  svg = read_file_bytes(charts);
  EXPECT_NE(svg.find(R"(stroke="#222222")"), std::string::npos);
  EXPECT_EQ(svg.find("#f7f7f7"), std::string::npos);
}

TEST_F(StyleTest, TintedIconsResolveAndBadRequestsAreRefused) {
  // Leading hashes are dropped, even two of them, and the six digits become the suffix of the new
  // icon's name and of its file.
  const std::string name = get_tinted_icon_name("tabler-wallet", "##7f8c8d");
  EXPECT_EQ(name, "tabler-wallet-7f8c8d");
  EXPECT_NE(read_file_bytes(themed_output_dir() / "tabler-wallet-7f8c8d.svg").find(R"(stroke="#7f8c8d")"),
            std::string::npos);
  EXPECT_TRUE(gtk_icon_theme_has_icon(gtk_icon_theme_get_for_display(gdk_display_get_default()), name.c_str()));

  // A refused request returns the name exactly as given, so the caller still has a name to use.
  // The three cases are a colour of five digits, a name containing a path, and an icon that does
  // not exist; the last must not leave a file behind either.
  EXPECT_EQ(get_tinted_icon_name("tabler-wallet", "#7f8c8"), "tabler-wallet");
  EXPECT_EQ(get_tinted_icon_name("../../../tmp/evil", "#7f8c8d"), "../../../tmp/evil");
  EXPECT_EQ(get_tinted_icon_name("tabler-no-such-icon", "#7f8c8d"), "tabler-no-such-icon");
  EXPECT_FALSE(fs::exists(themed_output_dir() / "tabler-no-such-icon-7f8c8d.svg"));

  const auto icons = list_tabler_icons();
  EXPECT_TRUE(std::is_sorted(icons.begin(), icons.end()));
  EXPECT_NE(std::find(icons.begin(), icons.end(), "tabler-burger"), icons.end());
  // The list is limited to the general icons: the app's own, such as this one, are left out.
  EXPECT_EQ(std::find(icons.begin(), icons.end(), "pursly-log"), icons.end());
}

}  // namespace
}  // namespace pursly
