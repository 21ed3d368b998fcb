// The forecast page on a virtual display: six month rows, the running balance with its style,
// the footer, and a reload after the ledger changed.
//
// PURSLY_SCREENSHOT_DIR=<folder> writes a PNG of the seeded page there.
#include <adwaita.h>
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <fmt/format.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "compat/adw.hpp"
#include "pages/forecast/forecast_view.hpp"
#include "theme/icon_theme.hpp"
#include "theme/stylesheet.hpp"
#include "support/temp_db.hpp"
#include "ui_env.hpp"
#include "util/clock.hpp"
#include "util/dates.hpp"

namespace pursly {
namespace {

using test::pump;

// Checks the forecast page by building the real widgets on a display and reading their titles,
// subtitles, labels and CSS classes back. A global environment registers the application and loads
// styles and icons once, before the fixture's tests run. Each test pins the date, writes
// transactions to the temporary database and then calls show(), which builds the view inside a
// window. Data must be in place before show(), because later changes reach the page through
// reload().
Glib::RefPtr<Gtk::Application>& app() {
  static Glib::RefPtr<Gtk::Application> a;
  return a;
}

class ForecastEnvironment : public ::testing::Environment {
 public:
  // NON_UNIQUE keeps registration from handing over to another process that holds the same
  // application id. Libadwaita is initialised before the stylesheet and icons go in, and a failed
  // registration stops the setup at once.
  void SetUp() override {
    app() = Gtk::Application::create("com.pursly.forecast.test", Gio::Application::Flags::NON_UNIQUE);
    ASSERT_TRUE(app()->register_application());
    adw_init();
    install_stylesheet(gdk_display_get_default());
    setup_themed_icons();
  }
  void TearDown() override { pump(); }
};
// Running this initialiser at namespace scope registers the environment before the tests start.
// GoogleTest takes ownership of the object, so nothing here deletes it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ForecastEnvironment);

std::vector<Gtk::Label*> labels_with_class(Gtk::Widget& root, const char* css) {
  std::vector<Gtk::Label*> out;
  // The lambda calls itself by name, which is why it is held in a std::function captured by
  // reference. It visits a widget before its children, so labels come out in tree order.
  std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& w) {
    if (auto* l = dynamic_cast<Gtk::Label*>(&w); l && w.has_css_class(css)) out.push_back(l);
    for (auto* c = w.get_first_child(); c; c = c->get_next_sibling()) walk(*c);
  };
  walk(root);
  return out;
}

void save_png(Gtk::Widget& widget, const std::string& name) {
  const char* dir = std::getenv("PURSLY_SCREENSHOT_DIR");
  // Without the variable the function does nothing, so ordinary test runs write no files.
  if (!dir) return;
  const int w = widget.get_width(), h = widget.get_height();
  GdkPaintable* paintable = gtk_widget_paintable_new(widget.gobj());
  GtkSnapshot* snapshot = gtk_snapshot_new();
  gdk_paintable_snapshot(paintable, snapshot, w, h);
  // This call consumes the snapshot, so there is no unref for it below. It returns null when the
  // widget drew nothing, hence the check before rendering.
  GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
  // The renderer belongs to the widget's native surface and is borrowed here. The widget must
  // therefore sit in a realised window.
  GskRenderer* renderer = gtk_native_get_renderer(gtk_widget_get_native(widget.gobj()));
  graphene_rect_t area = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(w), static_cast<float>(h));
  if (node) {
    GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &area);
    gdk_texture_save_to_png(texture, (std::string(dir) + "/" + name).c_str());
    g_object_unref(texture);
    gsk_render_node_unref(node);
  }
  g_object_unref(paintable);
}

class ForecastViewTest : public test::TempDb {
 protected:
  void SetUp() override {
    TempDb::SetUp();
    adw::set_color_scheme(adw::ColorScheme::ForceLight);
    food = category_id("Food and Dining");
    salary = category_id("Salary", TransactionType::Income);
  }
  void TearDown() override {
    // The window goes first, then the view, then the database the view was built on. The null
    // check covers a test that ends before show().
    if (window) window->destroy();
    delete window;
    view.reset();
    pump();
    TempDb::TearDown();
  }
  void show() {
    view = std::make_unique<ForecastView>(db_);
    window = new Gtk::Window();
    window->set_default_size(900, 600);
    window->set_child(view->root());
    window->present();
    // Presenting only queues the work; running the main loop lets the window get its size and the
    // labels settle before a test reads or draws them.
    pump(100);
  }
  Gtk::Label& suffix(std::size_t row) {
    // A count other than one is reported, and at() throws on an empty result instead of reading
    // past the end.
    auto found = labels_with_class(*view->rows().at(row), "amount-display");
    EXPECT_EQ(found.size(), 1u);
    return *found.at(0);
  }

  Id food = 0, salary = 0;
  std::unique_ptr<ForecastView> view;
  Gtk::Window* window = nullptr;
};

TEST_F(ForecastViewTest, SixMonthsWithRunningBalanceAndFooter) {
  ScopedClock today(make_date(2025, 11, 10));
  db_->set_setting("base_currency", "EUR");
  // Three equal full months give an average of 2000 in and 1400 out, so each projected month
  // should add 600.
  for (const char* m : {"2025-08", "2025-09", "2025-10"}) {
    add_transaction(2000.0, TransactionType::Income, salary, fmt::format("{}-01", m));
    add_transaction(1400.0, TransactionType::Expense, food, fmt::format("{}-03", m));
  }
  add_transaction(1000.0, TransactionType::Income, salary, "2025-11-01");
  add_transaction(250.0, TransactionType::Expense, food, "2025-11-02");
  show();

  const auto& rows = view->rows();
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0]->get_title(), "November 2025 (current)");
  EXPECT_EQ(rows[0]->get_subtitle(), "Income: 1000 - Expenses: 250 = Net: 750");
  EXPECT_FALSE(rows[0]->has_css_class("dim-label"));
  EXPECT_EQ(rows[1]->get_title(), "December 2025 (projected)");
  EXPECT_EQ(rows[2]->get_title(), "January 2026 (projected)");
  EXPECT_EQ(rows[5]->get_title(), "April 2026 (projected)");
  for (std::size_t i = 1; i < rows.size(); ++i) {
    EXPECT_TRUE(rows[i]->has_css_class("dim-label")) << i;
    EXPECT_EQ(rows[i]->get_subtitle(), "Income: 2000 - Expenses: 1400 = Net: 600") << i;
  }
  EXPECT_EQ(suffix(0).get_text().raw(), "+750 EUR");
  EXPECT_TRUE(suffix(0).has_css_class("amount-income"));
  // The balance starts from the current month's real net and adds five projections: 750 + 5 * 600
  // = 3750.
  EXPECT_EQ(suffix(5).get_text().raw(), "+3750 EUR");
  ASSERT_NE(view->footer(), nullptr);
  EXPECT_EQ(view->footer()->get_text().raw(), "Projected cumulative balance in 6 months: +3750 EUR");
  EXPECT_TRUE(view->footer()->has_css_class("heading"));

  save_png(*window, "forecast.png");
}

TEST_F(ForecastViewTest, NegativeBalanceAndReloadAfterChanges) {
  ScopedClock today(make_date(2025, 3, 10));
  // February nets to zero, so the projected months add nothing and the footer ends at the current
  // month's -250.
  add_transaction(100.0, TransactionType::Expense, food, "2025-02-10");
  add_transaction(100.0, TransactionType::Income, salary, "2025-02-01");
  add_transaction(250.0, TransactionType::Expense, food, "2025-03-02");
  show();
  ASSERT_EQ(view->rows().size(), 6u);
  EXPECT_EQ(view->rows()[0]->get_subtitle(), "Income: 0 - Expenses: 250 = Net: -250");
  EXPECT_EQ(suffix(0).get_text().raw(), "-250 USD");  // no setting: USD
  EXPECT_TRUE(suffix(0).has_css_class("amount-expense"));
  EXPECT_FALSE(suffix(0).has_css_class("amount-income"));
  ASSERT_NE(view->footer(), nullptr);
  EXPECT_EQ(view->footer()->get_text().raw(), "Projected cumulative balance in 6 months: -250 USD");

  // Income that brings the month to exactly zero: an unsigned 0 in the income style.
  add_transaction(250.0, TransactionType::Income, salary, "2025-03-05");
  view->reload();
  ASSERT_EQ(view->rows().size(), 6u);
  // 250 in against 250 out leaves zero, which carries neither plus nor minus.
  EXPECT_EQ(suffix(0).get_text().raw(), "0 USD");
  EXPECT_TRUE(suffix(0).has_css_class("amount-income"));
  EXPECT_EQ(view->footer()->get_text().raw(), "Projected cumulative balance in 6 months: 0 USD");
  // The rebuilt page holds one group and one footer, not two.
  int footers = 0;
  // The style class may be shared by other labels, so the text decides which ones count as
  // footers.
  for (auto* l : labels_with_class(view->root(), "heading"))
    footers += l->get_text().raw().starts_with("Projected cumulative");
  EXPECT_EQ(footers, 1);
  int groups = 0;
  // This walk uses the C API because the type check works on raw instances; its result is 0 or 1
  // and can be added up directly.
  std::function<void(GtkWidget*)> walk = [&](GtkWidget* w) {
    groups += ADW_IS_PREFERENCES_GROUP(w);
    for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) walk(c);
  };
  walk(view->root().gobj());
  EXPECT_EQ(groups, 1);
}

}  // namespace
}  // namespace pursly
