// The charts page on a virtual display: data for the shown month, month navigation, the donut
// toggles, the comparison toggle, slice clicks and the images the PNG buttons save.
//
// PURSLY_CHARTS_SHOT=<file.png> also writes a picture of the page at 900x600.
#include <adwaita.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "pages/charts/chart_export.hpp"
#include "pages/charts/charts_view.hpp"
#include "pages/charts/donut_chart.hpp"
#include "pages/charts/sankey_chart.hpp"
#include "theme/icon_theme.hpp"
#include "theme/stylesheet.hpp"
#include "support/temp_db.hpp"
#include "ui_env.hpp"
#include "util/clock.hpp"
#include "widgets_ui_support.hpp"

namespace pursly {
namespace {

constexpr auto kExpense = TransactionType::Expense;
constexpr auto kIncome = TransactionType::Income;

// Each test gets its own database, filled before any widget exists, and calls show() to build the
// page in a window. Changes made after that reach the page only through its own reload paths.
class ChartsPageUi : public test::TempDb {
 protected:
  void SetUp() override {
    TempDb::SetUp();
    // A static local runs its initializer once per process, so later tests reuse the same
    // application, stylesheet and icons. The application call comes first because the next line
    // needs the default display.
    static const bool ready = [] {
      uitest::app();
      install_stylesheet(gdk_display_get_default());
      setup_themed_icons();
      return true;
    }();
    (void)ready;
    const Id food = category_id("Food and Dining");
    const Id transport = category_id("Transport");
    const Id salary = category_id("Salary", kIncome);
    // March 2025 adds up to 3200 in and 450 + 120 + 1300 + 60 = 1930 out, and February to 2900 in
    // and 1200 out. January 2025 and March 2023 stay empty on purpose, since tests rely on a month
    // with nothing before or beside it.
    add_transaction(3200, kIncome, salary, "2025-03-01");
    add_transaction(450, kExpense, food, "2025-03-03");
    add_transaction(120, kExpense, transport, "2025-03-10");
    add_transaction(1300, kExpense, category_id("Housing/Rent"), "2025-03-05");
    add_transaction(60, kExpense, food, "2025-03-21");
    add_transaction(1200, kExpense, food, "2025-02-12");
    add_transaction(2900, kIncome, salary, "2025-02-01");
    add_transaction(2500, kIncome, salary, "2024-03-01");
    add_transaction(1800, kExpense, food, "2024-03-08");
    add_transaction(900, kExpense, transport, "2024-11-08");
    add_transaction(2600, kIncome, salary, "2024-11-01");
  }
  void TearDown() override {
    // A test that never called show() has no window. Otherwise the window is closed first, then
    // the view and the window object go, and the main loop runs once more so that pending work
    // finishes before the database is torn down.
    if (window_) window_->destroy();
    view_.reset();
    window_.reset();
    test::pump();
    TempDb::TearDown();
  }
  ChartsView& show() {
    view_ = std::make_unique<ChartsView>(db_);
    window_ = std::make_unique<Gtk::Window>();
    window_->set_default_size(900, 600);
    window_->set_child(view_->root());
    window_->present();
    // An ASSERT macro returns without a value, which does not compile in a function that returns a
    // reference, so this is an EXPECT.
    EXPECT_TRUE(uitest::pump_reads());
    uitest::pump(900);  // map and run the reveal animations out
    return *view_;
  }

  // Fixes today at 15 March 2025, so the page opens on that month whenever the tests run. As a
  // member it is in place before SetUp and outlives the view and the window, which are declared
  // after it.
  ScopedClock clock_{make_date(2025, 3, 15)};
  std::unique_ptr<ChartsView> view_;
  std::unique_ptr<Gtk::Window> window_;
};

TEST_F(ChartsPageUi, ShowsTheMonthFromTheStore) {
  auto& v = show();
  EXPECT_EQ(v.month_label().get_text(), "March 2025");
  EXPECT_EQ(*v.shown(), (YearMonth{2025, 3}));
  // 1930 against 1200 in February.
  EXPECT_TRUE(v.caption().get_visible());
  // (1930 - 1200) / 1200 is 0.608, rounded to 61%.
  EXPECT_EQ(v.caption().get_text(), "61% more than last month");
  // Spending more than last month takes the expense colour, and the income class must not be left
  // on beside it.
  EXPECT_TRUE(v.caption().has_css_class("amount-expense"));
  EXPECT_FALSE(v.caption().has_css_class("amount-income"));

  ASSERT_EQ(v.donut_segments().size(), 3u);
  // The largest slice comes first: 1300 for rent, then 450 + 60 = 510 for food and 120 for
  // transport.
  EXPECT_EQ(v.donut_segments()[0].name, "Housing/Rent");
  ASSERT_EQ(v.bar_months().size(), 6u);
  EXPECT_EQ(v.bar_months().front().label, "Oct");
  EXPECT_DOUBLE_EQ(v.bar_months().back().income, 3200);
  // The last comparison month is March 2024.
  EXPECT_DOUBLE_EQ(v.bar_months_prev_year().back().expense, 1800);
  ASSERT_EQ(v.daily_net_points().size(), 5u);  // days 1, 3, 5, 10, 21
  // The line accumulates over the month, so its last point is the net of the whole month, 1270.
  EXPECT_DOUBLE_EQ(v.daily_net_points().back().value, 3200 - 1930);
  ASSERT_EQ(v.net_trend_months().size(), 12u);
  EXPECT_EQ(v.net_trend_months().front().label, "Apr 24");
  EXPECT_EQ(v.currency_sym(), "$");

  // The reveal animations ran out.
  EXPECT_DOUBLE_EQ(v.donut_progress(), 1.0);
  EXPECT_DOUBLE_EQ(v.bars_progress(), 1.0);
  EXPECT_DOUBLE_EQ(v.line_progress(), 1.0);
  EXPECT_DOUBLE_EQ(v.net_trend_progress(), 1.0);

  // Year-over-year rows: March 2024 and March 2025 (2023 has nothing).
  std::vector<GtkWidget*> found;
  uitest::collect(v.year_over_year_group().gobj(), [](GtkWidget* w) { return ADW_IS_ACTION_ROW(w); }, found);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_STREQ(adw_preferences_row_get_title(ADW_PREFERENCES_ROW(found[0])), "Mar 2024");
  EXPECT_STREQ(adw_action_row_get_subtitle(ADW_ACTION_ROW(found[1])), "Income: 3200 - Expenses: 1930");
}

TEST_F(ChartsPageUi, MonthNavigationReloadsTheCharts) {
  auto& v = show();
  // Emitting the signal on the button runs the navigator's own handlers, as a real click would.
  g_signal_emit_by_name(v.nav().prev_button->gobj(), "clicked");
  // The month's data is read outside the click handler, so the loop has to run until the reads are
  // done before anything on the page is checked.
  ASSERT_TRUE(uitest::pump_reads());
  EXPECT_EQ(v.month_label().get_text(), "February 2025");
  EXPECT_EQ(*v.shown(), (YearMonth{2025, 2}));
  EXPECT_EQ(v.bar_months().back().label, "Feb");
  EXPECT_FALSE(v.caption().get_visible());  // nothing spent in January
  EXPECT_LT(v.donut_progress(), 1.0);       // reveal restarted
  uitest::pump(900);
  EXPECT_DOUBLE_EQ(v.donut_progress(), 1.0);

  // The main window moves the month, then the navigator steps from there.
  *v.shown() = YearMonth{2024, 12};
  ChartsView::update_month_label(v.month_label(), 2024, 12);
  // refresh_charts() returns a callable, and the second pair of parentheses runs it.
  v.refresh_charts()();
  ASSERT_TRUE(uitest::pump_reads());
  EXPECT_EQ(v.bar_months().back().label, "Dec");
  g_signal_emit_by_name(v.nav().next_button->gobj(), "clicked");
  ASSERT_TRUE(uitest::pump_reads());
  // One step on from December 2024 has to carry into the next year.
  EXPECT_EQ(*v.shown(), (YearMonth{2025, 1}));
  EXPECT_EQ(v.month_label().get_text(), "January 2025");
  EXPECT_EQ(v.net_trend_months().back().label, "Jan 25");
}

// Reads the rows back from the widgets, not from the view's data, so a test sees what the page
// really displays. The order is that of the widget tree.
std::vector<std::string> yoy_subtitles(ChartsView& v) {
  std::vector<GtkWidget*> found;
  uitest::collect(v.year_over_year_group().gobj(), [](GtkWidget* w) { return ADW_IS_ACTION_ROW(w); }, found);
  std::vector<std::string> out;
  for (auto* w : found) out.emplace_back(adw_action_row_get_subtitle(ADW_ACTION_ROW(w)));
  return out;
}

// Returns the tooltips of the drawing areas in the heatmap. GTK returns null for a widget without
// a tooltip, and such areas are skipped.
std::vector<std::string> heatmap_tooltips(ChartsView& v) {
  std::vector<GtkWidget*> found;
  uitest::collect(GTK_WIDGET(v.heatmap_slot().gobj()), [](GtkWidget* w) { return GTK_IS_DRAWING_AREA(w); }, found);
  std::vector<std::string> out;
  for (auto* w : found)
    if (const char* t = gtk_widget_get_tooltip_text(w)) out.emplace_back(t);
  return out;
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

TEST_F(ChartsPageUi, EverySectionFollowsTheMonthAndReloadsAfterChanges) {
  auto& v = show();
  EXPECT_TRUE(contains(yoy_subtitles(v), "Income: 3200 - Expenses: 1930"));
  EXPECT_TRUE(contains(heatmap_tooltips(v), "Day 5: 1300.00"));
  ASSERT_EQ(v.money_flow().expense.size(), 3u);

  g_signal_emit_by_name(v.nav().prev_button->gobj(), "clicked");
  ASSERT_TRUE(uitest::pump_reads());
  ASSERT_EQ(*v.shown(), (YearMonth{2025, 2}));
  // Comparing the whole list also proves that no March row is left over, and that February 2024,
  // which has no transactions, adds no row.
  EXPECT_EQ(yoy_subtitles(v), std::vector<std::string>{"Income: 2900 - Expenses: 1200"});
  const auto february = heatmap_tooltips(v);
  // One tooltip for each day of February 2025, including days without spending.
  EXPECT_EQ(february.size(), 28u);
  EXPECT_TRUE(contains(february, "Day 12: 1200.00"));
  EXPECT_FALSE(contains(february, "Day 5: 1300.00"));
  ASSERT_EQ(v.money_flow().expense.size(), 1u);
  EXPECT_EQ(v.money_flow().expense[0].label, "Food and Dining");
  ASSERT_EQ(v.money_flow().income.size(), 1u);

  // Another page adds spending to the shown month; showing the page again reloads every section.
  for (int i = 0; i < 16; ++i) {
    NewCategory extra;
    extra.name = fmt::format("Extra {}", i);
    const Id c = db_->insert_category(extra);
    // The amounts run from 10 to 25 and add up to 280, all on one day. With the 1200 already there
    // the month's expenses become 1480, and the sixteen new categories plus food make 17.
    add_transaction(10 + i, kExpense, c, "2025-02-20");
  }
  v.refresh_charts()();
  ASSERT_TRUE(uitest::pump_reads());
  EXPECT_TRUE(contains(heatmap_tooltips(v), "Day 20: 280.00"));
  EXPECT_EQ(v.money_flow().expense.size(), 17u);
  EXPECT_EQ(yoy_subtitles(v), std::vector<std::string>{"Income: 2900 - Expenses: 1480"});
  // The drawings grow with their categories so the ring and the labels keep their room.
  EXPECT_EQ(v.sankey_area().get_content_height(), sankey_area_height(1, 17));
  EXPECT_EQ(v.donut_area().get_content_height(), donut_area_height(17));
  EXPECT_GT(v.donut_area().get_content_height(), 400);
}

TEST_F(ChartsPageUi, AYearOverYearListWithNothingSaysSo) {
  auto& v = show();
  // No year has anything in June.
  *v.shown() = YearMonth{2025, 6};
  v.refresh_charts()();
  uitest::pump(50);
  std::vector<GtkWidget*> found;
  uitest::collect(
      v.year_over_year_group().gobj(), [](GtkWidget* w) { return ADW_IS_ACTION_ROW(w); }, found);
  // The placeholder is an action row too, so the same search finds it, and a count of one means no
  // data row stands beside it.
  ASSERT_EQ(found.size(), 1u);
  EXPECT_STREQ(adw_preferences_row_get_title(ADW_PREFERENCES_ROW(found[0])),
               "No transactions to compare yet");
  EXPECT_TRUE(gtk_widget_has_css_class(found[0], "dim-label"));
  // A month with figures replaces the line with its rows.
  *v.shown() = YearMonth{2025, 3};
  v.refresh_charts()();
  uitest::pump(50);
  // March 2024 and March 2025. A placeholder that was not removed would make it three.
  EXPECT_EQ(yoy_subtitles(v).size(), 2u);
}

TEST_F(ChartsPageUi, TogglesReloadOnceOrOnlyRedraw) {
  auto& v = show();
  // Building the page already loads data, so reloads are counted from here and not from zero.
  const int before = v.reload_count();
  v.income_toggle().set_active(true);
  ASSERT_TRUE(uitest::pump_reads());
  // Turning income on also turns expenses off, so both toggles change state. That must still cost
  // a single reload.
  EXPECT_EQ(v.reload_count(), before + 1);
  EXPECT_EQ(v.donut_kind(), kIncome);
  EXPECT_FALSE(v.expenses_toggle().get_active());
  ASSERT_EQ(v.donut_segments().size(), 1u);
  EXPECT_EQ(v.donut_segments()[0].name, "Salary");
  // The reload restarts the reveal of the other charts as well, not just the donut.
  EXPECT_LT(v.net_trend_progress(), 1.0);

  // The reveal has to finish first. Otherwise the progress check below could not tell a plain
  // redraw from a restarted animation.
  uitest::pump(900);
  v.compare_toggle().set_active(true);
  uitest::pump(20);
  EXPECT_EQ(v.reload_count(), before + 1);
  EXPECT_TRUE(v.compare_prev_year());
  EXPECT_DOUBLE_EQ(v.bars_progress(), 1.0);
}

TEST_F(ChartsPageUi, SliceClickNavigatesToItsCategory) {
  auto& v = show();
  std::vector<Id> opened;
  auto& area = v.donut_area();
  const double w = area.get_width(), h = area.get_height();
  ASSERT_GT(w, 0);
  // Find a point on the first slice by scanning the ring.
  const DonutGeometry g = donut_geometry(w, h, v.donut_segments().size());
  // Halfway between the two radii is the middle of the ring, well clear of both edges.
  const double r = (g.inner_radius + g.outer_radius) / 2;
  double px = -1, py = -1;
  for (int i = 0; i < 360 && px < 0; ++i) {
    const double a = i * M_PI / 180.0;
    const double x = g.centre_x + r * std::cos(a), y = g.centre_y + r * std::sin(a);
    // Steps round the ring one degree at a time until a point hits slice 0. While px is negative
    // nothing has been found, and that also ends the loop after the first hit.
    if (auto hit = donut_hit_test(w, h, v.donut_segments(), x, y); hit && *hit == 0) px = x, py = y;
  }
  ASSERT_GE(px, 0);

  auto controllers = area.observe_controllers();
  GtkGesture* click = nullptr;
  for (guint i = 0; i < controllers->get_n_items(); ++i) {
    // g_list_model_get_item hands over a new reference, which is dropped at the end of each round.
    // The gesture kept in click stays valid because the widget still owns its controllers.
    auto* c = static_cast<GObject*>(g_list_model_get_item(controllers->gobj(), i));
    if (GTK_IS_GESTURE_CLICK(c)) click = GTK_GESTURE(c);
    g_object_unref(c);
  }
  ASSERT_TRUE(click);
  g_signal_emit_by_name(click, "released", 1, px, py);  // no callback yet: nothing happens
  v.set_on_navigate_category([&](Id id) { opened.push_back(id); });
  g_signal_emit_by_name(click, "released", 1, px, py);
  // The centre belongs to no slice, so this click must not call the callback, and the list keeps
  // its single entry.
  g_signal_emit_by_name(click, "released", 1, g.centre_x, g.centre_y);  // the hole
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], category_id("Housing/Rent"));
}

// Count of pixels that differ between two images of one size.
int differing_pixels(cairo_surface_t* a, cairo_surface_t* b) {
  // Both images must have the same size, since the height and stride of the first are used to walk
  // through both.
  const int h = cairo_image_surface_get_height(a), stride = cairo_image_surface_get_stride(a);
  const unsigned char* pa = cairo_image_surface_get_data(a);
  const unsigned char* pb = cairo_image_surface_get_data(b);
  int n = 0;
  // Compares four bytes at a time, one ARGB32 pixel, so a pixel counts once however many of its
  // channels differ.
  for (int i = 0; i < h * stride; i += 4) n += std::memcmp(pa + i, pb + i, 4) != 0;
  return n;
}

TEST_F(ChartsPageUi, ExportedImagesAreFullAndFollowTheComparison) {
  auto& v = show();
  // The export is drawn at the size the chart has on screen.
  const int w = v.bars_area().get_width(), h = v.bars_area().get_height();
  auto draw_bars = [&] {
    return render_chart_image(w, h, [&](cairo_t* cr, double ww, double hh) { v.draw_bars_export(cr, ww, hh); });
  };
  auto plain = draw_bars();
  v.compare_toggle().set_active(true);
  // No main loop runs between the toggle and the drawing, so the export has to read the new state
  // directly and not wait for a redraw.
  auto compared = draw_bars();
  v.compare_toggle().set_active(false);
  auto plain_again = draw_bars();
  ASSERT_TRUE(plain && compared && plain_again);
  EXPECT_GT(differing_pixels(plain->surface, compared->surface), 100);
  // Switching back must give the very same image, which also shows that drawing has no side
  // effects on the next one.
  EXPECT_EQ(differing_pixels(plain->surface, plain_again->surface), 0);

  // Right after a month change the reveal is still running; the export draws the full donut.
  const int dw = v.donut_area().get_width(), dh = v.donut_area().get_height();
  auto donut = [&] {
    return render_chart_image(dw, dh, [&](cairo_t* cr, double ww, double hh) { v.draw_donut_export(cr, ww, hh); });
  };
  auto settled = donut();
  // Back and forward again ends on March, so both images show the same data and only the state of
  // the reveal differs.
  g_signal_emit_by_name(v.nav().prev_button->gobj(), "clicked");
  g_signal_emit_by_name(v.nav().next_button->gobj(), "clicked");
  ASSERT_TRUE(uitest::pump_reads());  // the charts reveal the month once it is read
  // Makes sure the reveal really is under way. With a finished animation the comparison below
  // would prove nothing.
  ASSERT_LT(v.donut_progress(), 1.0);
  auto during = donut();
  EXPECT_EQ(differing_pixels(settled->surface, during->surface), 0);
}

TEST_F(ChartsPageUi, PageLooksRight) {
  auto& v = show();
  (void)v;
  const char* shot = std::getenv("PURSLY_CHARTS_SHOT");
  if (!shot) GTEST_SKIP() << "set PURSLY_CHARTS_SHOT to write a picture";
  auto paintable = Gtk::WidgetPaintable::create(*window_);
  uitest::pump(100);
  auto snapshot = Gtk::Snapshot::create();
  paintable->snapshot(snapshot, window_->get_width(), window_->get_height());
  // gtk_snapshot_free_to_node consumes the reference it is given. The extra reference keeps the
  // smart pointer's own one valid.
  GskRenderNode* node = gtk_snapshot_free_to_node(GTK_SNAPSHOT(g_object_ref(snapshot->gobj())));
  ASSERT_TRUE(node);
  GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(window_->gobj()));
  GdkTexture* texture = gsk_renderer_render_texture(renderer, node, nullptr);
  // The texture already holds the rendered result, so the node can go before the file is saved.
  gsk_render_node_unref(node);
  ASSERT_TRUE(gdk_texture_save_to_png(texture, shot));
  g_object_unref(texture);
}

}  // namespace
}  // namespace pursly
