#pragma once
// The charts page: change caption, category donut, six-month bars, daily line, twelve-month net
// trend, year-over-year list, spending heatmap and money flow for the shown month.
#include <adwaita.h>
#include <gtkmm.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "compat/toast.hpp"
#include "compat/widgets.hpp"
#include "model/models.hpp"
#include "pages/charts/chart_data.hpp"
#include "pages/charts/chart_export.hpp"
#include "pages/charts/charts_page_data.hpp"
#include "pages/charts/charts_page_heatmap.hpp"
#include "pages/background_read.hpp"
#include "pages/page_load.hpp"
#include "widgets/year_month.hpp"
#include "store/database.hpp"
#include "widgets/month_nav.hpp"

namespace pursly {

// Holds one libadwaita animation; replacing or dropping it stops the old one.
class AnimationSlot {
 public:
  AnimationSlot() = default;
  ~AnimationSlot() { reset(); }
  AnimationSlot(const AnimationSlot&) = delete;
  AnimationSlot& operator=(const AnimationSlot&) = delete;
  void reset(AdwAnimation* next = nullptr);
  AdwAnimation* get() const { return animation_; }

 private:
  AdwAnimation* animation_ = nullptr;
};

class ChartsView {
 public:
  explicit ChartsView(std::shared_ptr<Database> db, PageLoad load = PageLoad::Now);
  ChartsView(const ChartsView&) = delete;
  ChartsView& operator=(const ChartsView&) = delete;
  ~ChartsView();

  Gtk::Widget& root() { return toast_overlay_; }
  const MonthCell& shown() const { return shown_; }
  Gtk::Label& month_label() { return month_label_; }
  // Loads the chart data for the shown month and restarts the reveal animations.
  const std::function<void()>& refresh_charts() const { return refresh_; }

  // "%B %Y" of the month's first day.
  static void update_month_label(Gtk::Label& label, int year, unsigned month);
  // Run with the category of a clicked donut slice.
  void set_on_navigate_category(std::function<void(Id)> callback);

  // Reached by the page and by tests.
  void refresh_charts(int year, unsigned month);
  const std::string& currency_sym() const { return currency_sym_; }
  const std::vector<DonutSegment>& donut_segments() const { return donut_segments_; }
  const std::vector<BarMonth>& bar_months() const { return bar_months_; }
  const std::vector<BarMonth>& bar_months_prev_year() const { return bar_months_prev_year_; }
  const std::vector<NetTrendPoint>& daily_net_points() const { return daily_net_points_; }
  const std::vector<NetTrendMonth>& net_trend_months() const { return net_trend_months_; }
  TransactionType donut_kind() const { return donut_kind_; }
  bool compare_prev_year() const { return compare_prev_year_; }
  double donut_progress() const { return donut_progress_; }
  double bars_progress() const { return bars_progress_; }
  double line_progress() const { return line_progress_; }
  double net_trend_progress() const { return net_trend_progress_; }
  Gtk::Label& caption() { return caption_; }
  Gtk::ToggleButton& expenses_toggle() { return expenses_toggle_; }
  Gtk::ToggleButton& income_toggle() { return income_toggle_; }
  Gtk::ToggleButton& compare_toggle() { return compare_toggle_; }
  MonthNav& nav() { return nav_; }
  Gtk::DrawingArea& donut_area() { return *donut_area_; }
  Gtk::DrawingArea& bars_area() { return *bars_area_; }
  Gtk::DrawingArea& line_area() { return *line_area_; }
  Gtk::DrawingArea& net_trend_area() { return *net_trend_area_; }
  adw::PreferencesGroup& year_over_year_group() { return *yoy_group_; }
  Gtk::Box& heatmap_slot() { return heatmap_slot_; }
  const SankeyChartData& money_flow() const { return money_flow_; }
  Gtk::DrawingArea& sankey_area() { return *sankey_area_; }
  int reload_count() const { return reload_count_; }
  // Loads whose data has come in and been drawn; behind reload_count() while a read is out.
  int loads_shown() const { return loads_shown_; }

  // The chart images the PNG buttons save: progress 1, pointer outside, cells as they are now.
  void draw_donut_export(cairo_t* cr, double w, double h) const;
  void draw_bars_export(cairo_t* cr, double w, double h) const;
  void draw_line_export(cairo_t* cr, double w, double h) const;
  void draw_net_trend_export(cairo_t* cr, double w, double h) const;

 private:
  Gtk::DrawingArea* make_area(const char* accessible_label, int height);
  Gtk::Box* make_chart_section(const std::string& title, Gtk::DrawingArea& area,
                               void (ChartsView::*draw)(cairo_t*, double, double) const);
  void restart_reveal(Gtk::DrawingArea& area, double& progress, AnimationSlot& slot, unsigned duration_ms);
  void start_animation(Gtk::DrawingArea& area, double& target, AnimationSlot& slot, double from, double to,
                       unsigned duration_ms);
  void wire_pointer(Gtk::DrawingArea& area, ChartPointer& pointer);
  void wire_donut();
  void set_shown(int year, unsigned month);
  void show_charts(ChartsMonthData data);
  // Year-over-year rows, heatmap and money flow of that month.
  void show_month_sections(int year, unsigned month, const std::vector<YearOverYearRow>& year_over_year,
                           const std::vector<HeatmapDayTotal>& heatmap, SankeyChartData money_flow);

  std::shared_ptr<Database> db_;
  MonthCell shown_ = make_month_cell();
  BackgroundRead month_read_{db_};
  std::function<void()> refresh_;
  std::function<void(Id)> on_navigate_category_;

  std::string currency_sym_ = "$";
  TransactionType donut_kind_ = TransactionType::Expense;
  bool compare_prev_year_ = false;
  std::vector<DonutSegment> donut_segments_;
  std::vector<BarMonth> bar_months_;
  std::vector<BarMonth> bar_months_prev_year_;
  std::vector<NetTrendPoint> daily_net_points_;
  std::vector<NetTrendMonth> net_trend_months_;
  SankeyChartData money_flow_;
  double donut_progress_ = 0.0, bars_progress_ = 0.0, line_progress_ = 0.0, net_trend_progress_ = 0.0;
  ChartPointer donut_pointer_, bars_pointer_, line_pointer_, net_trend_pointer_;
  int donut_hover_index_ = -1;
  double donut_hover_progress_ = 0.0;
  int reload_count_ = 0;
  int loads_shown_ = 0;
  // Seen by handlers that outlive the page (the appearance listener).
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  adw::ToastOverlay toast_overlay_;
  Gtk::Box root_{Gtk::Orientation::VERTICAL, 0};
  Gtk::ScrolledWindow scroller_;
  adw::Clamp clamp_{750};
  Gtk::Box content_{Gtk::Orientation::VERTICAL, 20};
  MonthNav nav_;
  Gtk::Label& month_label_;
  Gtk::Label caption_;
  Gtk::Box donut_switch_{Gtk::Orientation::HORIZONTAL, 0};
  Gtk::ToggleButton expenses_toggle_{"Expenses"};
  Gtk::ToggleButton income_toggle_{"Income"};
  Gtk::ToggleButton compare_toggle_{"Compare Previous Year"};
  Gtk::DrawingArea* donut_area_ = nullptr;
  Gtk::DrawingArea* bars_area_ = nullptr;
  Gtk::DrawingArea* line_area_ = nullptr;
  Gtk::DrawingArea* net_trend_area_ = nullptr;
  Gtk::DrawingArea* sankey_area_ = nullptr;
  adw::PreferencesGroup* yoy_group_ = nullptr;
  Gtk::Box heatmap_slot_{Gtk::Orientation::VERTICAL, 0};

  // After the widgets, so they stop before the areas they drive go away.
  AnimationSlot donut_animation_, bars_animation_, line_animation_, net_trend_animation_, donut_hover_animation_;
};

}  // namespace pursly
