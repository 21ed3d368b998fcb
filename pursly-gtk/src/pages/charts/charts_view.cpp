/*
 * Builds the charts page and keeps it in step with the shown month. A month step, a donut switch,
 * a colour scheme change or a call of refresh_ leads to refresh_charts, which reads everything for
 * the month in the background and hands it to show_charts and show_month_sections on the UI
 * thread. Those two store the results in members, and the draw functions read these members at
 * each redraw. Animations and pointer handlers only change a progress value or a position and
 * queue a redraw. The comparison toggle needs no read, as both years are already loaded.
 */
#include "pages/charts/charts_view.hpp"

#include <fmt/format.h>

#include "compat/adw.hpp"
#include "pages/charts/bar_chart.hpp"
#include "pages/charts/charts_page_heatmap.hpp"
#include "pages/charts/donut_chart.hpp"
#include "pages/charts/line_chart.hpp"
#include "pages/charts/net_trend_chart.hpp"
#include "pages/charts/sankey_chart.hpp"
#include "util/dates.hpp"

namespace pursly {
namespace {

// Asked for at each draw and not stored, so a redraw is enough to pick up a changed scheme. The
// fonts keep the defaults of ChartStyle.
ChartStyle current_style() { return ChartStyle{adw::is_dark()}; }

// What one animation writes to and redraws. Both pointers are borrowed, so the cell and the area
// must outlive the animation or the animation must be stopped first.
struct AnimationTarget {
  double* cell;
  Gtk::DrawingArea* area;
};

// Runs for each step of an animation: the value is stored before the redraw is queued, and the
// area's draw function then reads it from the cell.
void set_progress_and_redraw(double value, gpointer data) {
  auto* t = static_cast<AnimationTarget*>(data);
  *t->cell = value;
  t->area->queue_draw();
}

void free_target(gpointer data) { delete static_cast<AnimationTarget*>(data); }

}  // namespace

// Takes over the reference to `next` and gives up the one held before. Without an animation the
// slot just ends empty, which is how the destructor uses it.
void AnimationSlot::reset(AdwAnimation* next) {
  if (animation_) {
    // A dropped animation that kept playing would still write into its cell.
    adw_animation_pause(animation_);
    g_object_unref(animation_);
  }
  animation_ = next;
}

ChartsView::ChartsView(std::shared_ptr<Database> db, PageLoad load)
    : db_(std::move(db)),
      nav_([this](std::int32_t year, std::uint32_t month) { set_shown(year, month); }),
      month_label_(*nav_.label) {
  // Root, scroller, clamp and content.
  toast_overlay_.set_child(root_);
  scroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  scroller_.set_vexpand(true);
  clamp_.set_margin_start(16);
  clamp_.set_margin_end(16);
  content_.set_margin_top(20);
  content_.set_margin_bottom(20);
  clamp_.set_child(content_);
  scroller_.set_child(clamp_);
  root_.append(scroller_);

  *shown_ = current_year_month();
  *nav_.year = shown_->year;
  *nav_.month = shown_->month;
  content_.append(*nav_.container);

  caption_.add_css_class("caption");
  caption_.set_margin_bottom(4);
  // Stays hidden until a read brings a caption; show_charts decides again on each load.
  caption_.set_visible(false);
  content_.append(caption_);

  donut_switch_.add_css_class("linked");
  donut_switch_.set_halign(Gtk::Align::CENTER);
  donut_switch_.set_margin_bottom(8);
  // Set before the toggled handlers are connected further down, so this first choice does not
  // start a read.
  expenses_toggle_.set_active(true);
  income_toggle_.set_group(expenses_toggle_);
  donut_switch_.append(expenses_toggle_);
  donut_switch_.append(income_toggle_);
  content_.append(donut_switch_);

  // The height for no categories is a placeholder; show_charts sets the real one once the segments
  // are known.
  donut_area_ = make_area("Spending breakdown by category", donut_area_height(0));
  donut_area_->set_draw_func([this](const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) {
    DonutData data{donut_segments_, donut_progress_, donut_pointer_, currency_sym_, donut_hover_index_,
                   donut_hover_progress_};
    draw_donut(cr->cobj(), w, h, data, current_style());
  });
  wire_donut();
  content_.append(*make_chart_section("By Category", *donut_area_, &ChartsView::draw_donut_export));

  compare_toggle_.add_css_class("pill");
  compare_toggle_.set_halign(Gtk::Align::CENTER);
  compare_toggle_.set_margin_top(8);
  content_.append(compare_toggle_);

  bars_area_ = make_area("Monthly income vs expenses bar chart", 360);
  bars_area_->set_draw_func([this](const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) {
    BarsData data{bar_months_, std::nullopt, bars_progress_, bars_pointer_, currency_sym_};
    // prev_year stays empty unless comparing, and draw_bars takes its presence as the sign to draw
    // the second set.
    if (compare_prev_year_) data.prev_year = bar_months_prev_year_;
    draw_bars(cr->cobj(), w, h, data, current_style());
  });
  wire_pointer(*bars_area_, bars_pointer_);
  content_.append(*make_chart_section("Monthly Income vs Expenses", *bars_area_, &ChartsView::draw_bars_export));

  line_area_ = make_area("Daily net spending trend line chart", 340);
  line_area_->set_draw_func([this](const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) {
    draw_daily_line(cr->cobj(), w, h, LineData{daily_net_points_, line_progress_, line_pointer_, currency_sym_},
                    current_style());
  });
  wire_pointer(*line_area_, line_pointer_);
  content_.append(*make_chart_section("Daily Net Trend", *line_area_, &ChartsView::draw_line_export));

  net_trend_area_ = make_area("Net worth trend over time", 340);
  net_trend_area_->set_draw_func([this](const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) {
    draw_net_trend(cr->cobj(), w, h,
                   NetTrendData{net_trend_months_, net_trend_progress_, net_trend_pointer_, currency_sym_},
                   current_style());
  });
  wire_pointer(*net_trend_area_, net_trend_pointer_);
  content_.append(
      *make_chart_section("Net Trend (12 Months)", *net_trend_area_, &ChartsView::draw_net_trend_export));

  refresh_ = [this] {
    // The main window moves the shown month; the navigator steps from it.
    *nav_.year = shown_->year;
    *nav_.month = shown_->month;
    refresh_charts(shown_->year, shown_->month);
  };
  update_month_label(month_label_, shown_->year, shown_->month);

  // The listener can outlive the page, so it holds alive_ only weakly: once the page is gone,
  // lock() gives nothing and `this` is not touched.
  adw::on_dark_changed([this, alive = std::weak_ptr<bool>(alive_)](bool) {
    // A page not loaded yet draws in the new colours when it first loads.
    if (alive.lock() && reload_count_ > 0) refresh_charts(shown_->year, shown_->month);
  });

  expenses_toggle_.signal_toggled().connect([this] {
    // Switching within the group toggles both buttons, one off and one on. Only the one turned on
    // acts, so a switch starts one read and not two.
    if (!expenses_toggle_.get_active()) return;
    donut_kind_ = TransactionType::Expense;
    refresh_charts(shown_->year, shown_->month);
  });
  income_toggle_.signal_toggled().connect([this] {
    if (!income_toggle_.get_active()) return;
    donut_kind_ = TransactionType::Income;
    refresh_charts(shown_->year, shown_->month);
  });
  compare_toggle_.signal_toggled().connect([this] {
    compare_prev_year_ = compare_toggle_.get_active();
    // Both lists of months came with the last load, so a redraw is enough here.
    bars_area_->queue_draw();
  });

  yoy_group_ = Gtk::make_managed<adw::PreferencesGroup>("YEAR-OVER-YEAR");
  content_.append(*yoy_group_);

  auto* heatmap_heading = Gtk::make_managed<Gtk::Label>("SPENDING HEATMAP");
  heatmap_heading->add_css_class("heading");
  heatmap_heading->set_halign(Gtk::Align::START);
  heatmap_heading->set_margin_start(4);
  content_.append(*heatmap_heading);
  content_.append(heatmap_slot_);

  auto* flow_heading = Gtk::make_managed<Gtk::Label>("MONEY FLOW");
  flow_heading->add_css_class("heading");
  flow_heading->set_halign(Gtk::Align::START);
  flow_heading->set_margin_start(4);
  flow_heading->set_margin_top(12);
  content_.append(*flow_heading);

  sankey_area_ = make_area("Money flow diagram showing income sources and expense categories",
                           sankey_area_height(0, 0));
  sankey_area_->set_content_width(600);
  sankey_area_->set_margin_top(8);
  sankey_area_->set_margin_bottom(12);
  sankey_area_->set_draw_func([this](const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) {
    draw_sankey(cr->cobj(), w, h, money_flow_, current_style());
  });
  content_.append(*sankey_area_);

  // With any other load mode nothing is read yet, and the page stays empty until refresh_, a month
  // step or a donut switch asks for data.
  if (load == PageLoad::Now) refresh_charts(shown_->year, shown_->month);
}

// Shows the parts that are not revealed by an animation. The year and month are those of the
// finished read, passed in and not taken from shown_, so the calendar matches the totals it is
// given.
void ChartsView::show_month_sections(int year, unsigned month,
                                     const std::vector<YearOverYearRow>& year_over_year,
                                     const std::vector<HeatmapDayTotal>& heatmap,
                                     SankeyChartData money_flow) {
  // The group is kept between loads, so the rows of the last month must go before new ones are
  // added.
  adw::remove_action_rows(*yoy_group_);
  if (year_over_year.empty()) {
    // The heading never stands over nothing.
    auto* none = Gtk::make_managed<adw::ActionRow>("No transactions to compare yet");
    none->add_css_class("dim-label");
    yoy_group_->add(*none);
  }
  for (const auto& row : year_over_year) {
    auto* action = Gtk::make_managed<adw::ActionRow>(row.title, row.subtitle);
    auto* delta = Gtk::make_managed<Gtk::Label>(row.delta);
    delta->add_css_class("amount-display");
    delta->add_css_class(row.positive ? "amount-income" : "amount-expense");
    action->add_suffix(*delta);
    yoy_group_->add(*action);
  }

  while (Gtk::Widget* old = heatmap_slot_.get_first_child()) heatmap_slot_.remove(*old);
  // The calendar is built anew for each load; the loop above has emptied the slot, so it holds one
  // at a time.
  heatmap_slot_.append(*calendar_heatmap(year, month, heatmap));

  money_flow_ = std::move(money_flow);
  // Counts the lists in the member, because the parameter has just been moved from. The height has
  // to follow the number of inputs on both sides.
  sankey_area_->set_content_height(sankey_area_height(money_flow_.income.size(), money_flow_.expense.size()));
  sankey_area_->queue_draw();
}

// The animations hold bare pointers to the progress members and the areas, so they are stopped
// here, before any member is destroyed.
ChartsView::~ChartsView() {
  donut_hover_animation_.reset();
  donut_animation_.reset();
  bars_animation_.reset();
  line_animation_.reset();
  net_trend_animation_.reset();
}

// Makes an area that assistive technology sees as an image with the given label, since a drawing
// has no text of its own to read out. Only the height is fixed; the width is left to the layout.
Gtk::DrawingArea* ChartsView::make_area(const char* accessible_label, int height) {
  // The accessible role can only be given at construction.
  auto* area = adw::wrap<Gtk::DrawingArea>(
      GTK_WIDGET(g_object_new(GTK_TYPE_DRAWING_AREA, "accessible-role", GTK_ACCESSIBLE_ROLE_IMG, nullptr)));
  gtk_accessible_update_property(GTK_ACCESSIBLE(area->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, accessible_label, -1);
  area->set_content_height(height);
  return area;
}

// Frames a chart under a title with a save button. `draw` is the member function that paints the
// same chart for export, so a new chart needs both a draw function on its area and an export
// function here.
Gtk::Box* ChartsView::make_chart_section(const std::string& title, Gtk::DrawingArea& area,
                                         void (ChartsView::*draw)(cairo_t*, double, double) const) {
  auto* section = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
  auto* header = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  header->set_margin_start(12);
  header->set_margin_end(12);
  header->set_margin_bottom(6);
  auto* label = Gtk::make_managed<Gtk::Label>(title);
  label->add_css_class("chart-title");
  label->set_hexpand(true);
  label->set_halign(Gtk::Align::START);
  auto* png = Gtk::make_managed<Gtk::Button>();
  png->set_icon_name("tabler-download");
  png->add_css_class("flat");
  png->add_css_class("circular");
  png->set_tooltip_text("Save chart as PNG");
  png->set_halign(Gtk::Align::END);
  png->set_name("save-png");
  header->append(*label);
  header->append(*png);
  auto* frame = Gtk::make_managed<Gtk::Frame>();
  frame->set_child(area);
  section->append(*header);
  section->append(*frame);

  png->signal_clicked().connect([this, png, &area, draw] {
    // The chart is painted again at the size the area has now, so the picture has the same layout
    // as the screen. The area is captured by reference and must live as long as the button.
    auto image = render_chart_image(area.get_width(), area.get_height(),
                                    [this, draw](cairo_t* cr, double w, double h) { (this->*draw)(cr, w, h); });
    // No image comes back for an empty size, such as an area that has not been laid out yet; the
    // click then does nothing.
    if (!image) return;
    // Only a failed write reaches this callback; a dismissed dialog and a successful save show no
    // message.
    save_surface_dialog(*png, image, [this](const std::string& reason) {
      adw::toast(toast_overlay_, fmt::format("Error: {}", reason));
    });
  });
  return section;
}

// The export functions pass a reveal of 1 and a pointer that is outside, so a picture saved during
// the reveal is still complete and has no tooltip. The donut's hover index and progress are passed
// on as they stand.
void ChartsView::draw_donut_export(cairo_t* cr, double w, double h) const {
  DonutData data{donut_segments_, 1.0, ChartPointer{}, currency_sym_, donut_hover_index_, donut_hover_progress_};
  draw_donut(cr, w, h, data, current_style());
}

void ChartsView::draw_bars_export(cairo_t* cr, double w, double h) const {
  BarsData data{bar_months_, std::nullopt, 1.0, ChartPointer{}, currency_sym_};
  // The picture follows the comparison toggle, as the screen does.
  if (compare_prev_year_) data.prev_year = bar_months_prev_year_;
  draw_bars(cr, w, h, data, current_style());
}

void ChartsView::draw_line_export(cairo_t* cr, double w, double h) const {
  draw_daily_line(cr, w, h, LineData{daily_net_points_, 1.0, ChartPointer{}, currency_sym_}, current_style());
}

void ChartsView::draw_net_trend_export(cairo_t* cr, double w, double h) const {
  draw_net_trend(cr, w, h, NetTrendData{net_trend_months_, 1.0, ChartPointer{}, currency_sym_}, current_style());
}

// Records where the pointer is and redraws; the chart works out what is hovered while drawing.
// Both references are kept by the handlers, so `pointer` must be a member that lives as long as
// the area.
void ChartsView::wire_pointer(Gtk::DrawingArea& area, ChartPointer& pointer) {
  auto motion = Gtk::EventControllerMotion::create();
  motion->signal_motion().connect([&area, &pointer](double x, double y) {
    pointer.move(x, y);
    area.queue_draw();
  });
  motion->signal_leave().connect([&area, &pointer] {
    pointer.leave();
    area.queue_draw();
  });
  area.add_controller(motion);
}

// The donut needs more than wire_pointer, because its hover is animated and its segments can be
// clicked. Motion and leave both let a helper decide on a copy of the hover state whether an
// animation is due.
void ChartsView::wire_donut() {
  auto motion = Gtk::EventControllerMotion::create();
  motion->signal_motion().connect([this](double x, double y) {
    donut_pointer_.move(x, y);
    const auto hit = donut_hit_test(donut_area_->get_width(), donut_area_->get_height(), donut_segments_, x, y);
    DonutHover hover{donut_hover_index_, donut_hover_progress_};
    // -1 stands for no segment under the pointer. Without a request the members stay as they were,
    // so moving about within one segment does not restart its animation.
    if (auto request = donut_hover_motion(hover, hit ? static_cast<int>(*hit) : -1)) {
      donut_hover_index_ = hover.index;
      // Only the index is copied back from `hover`; the progress member is written by the
      // animation itself, running from request->from to request->to.
      start_animation(*donut_area_, donut_hover_progress_, donut_hover_animation_, request->from, request->to,
                      request->duration_ms);
    }
    donut_area_->queue_draw();
  });
  motion->signal_leave().connect([this] {
    donut_pointer_.leave();
    DonutHover hover{donut_hover_index_, donut_hover_progress_};
    if (auto request = donut_hover_leave(hover)) {
      donut_hover_index_ = hover.index;
      start_animation(*donut_area_, donut_hover_progress_, donut_hover_animation_, request->from, request->to,
                      request->duration_ms);
    }
    donut_area_->queue_draw();
  });
  donut_area_->add_controller(motion);

  auto click = Gtk::GestureClick::create();
  click->signal_released().connect([this](int, double x, double y) {
    const auto hit = donut_hit_test(donut_area_->get_width(), donut_area_->get_height(), donut_segments_, x, y);
    // A click beside the segments, or one made before a callback is set, does nothing. The hit
    // test uses the point of release, not the point of the press.
    if (hit && *hit < donut_segments_.size() && on_navigate_category_)
      on_navigate_category_(donut_segments_[*hit].category_id);
  });
  donut_area_->add_controller(click);
}

// Animates `target` and redraws `area` at each step. The address of `target` is kept, so it must
// be a member and not a local. libadwaita skips straight to the end value when the area is not
// mapped or animations are turned off, so the final state is reached there too.
void ChartsView::start_animation(Gtk::DrawingArea& area, double& target, AnimationSlot& slot, double from, double to,
                                 unsigned duration_ms) {
  // The AnimationTarget on the heap belongs to the callback target, which calls free_target when
  // it is destroyed; nothing here may delete it.
  AdwAnimationTarget* t =
      adw_callback_animation_target_new(&set_progress_and_redraw, new AnimationTarget{&target, &area}, &free_target);
  AdwAnimation* animation = adw_timed_animation_new(GTK_WIDGET(area.gobj()), from, to, duration_ms, t);
  // Fast at first, then slowing: halfway through the value is 1 - 0.5³ = 0.875, so a 600 ms reveal
  // is 87.5% done after 300 ms.
  adw_timed_animation_set_easing(ADW_TIMED_ANIMATION(animation), ADW_EASE_OUT_CUBIC);
  // The old animation is paused and dropped before the new one plays, so two never write to the
  // same cell at once.
  slot.reset(animation);
  adw_animation_play(animation);
}

void ChartsView::restart_reveal(Gtk::DrawingArea& area, double& progress, AnimationSlot& slot, unsigned duration_ms) {
  // Set at once, so that a draw coming before the first step starts empty and does not flash the
  // finished chart.
  progress = 0.0;
  start_animation(area, progress, slot, 0.0, 1.0, duration_ms);
}

void ChartsView::refresh_charts(int year, unsigned month) {
  // The twelve and six months of totals, the year-over-year rows and the rest take a while on a
  // long ledger: they are read off the UI thread, and the charts show (and reveal) them when they
  // are in. A read for a month left since is dropped.
  ++reload_count_;
  // Gathers the results of one read, so that the charts and the sections below them change
  // together and belong to the same month.
  struct Loaded {
    ChartsMonthData data;
    std::vector<YearOverYearRow> year_over_year;
    std::vector<HeatmapDayTotal> heatmap;
    SankeyChartData money_flow;
  };
  // Copied here because the read runs on another thread, where donut_kind_ could change under it.
  // The reading function captures values only and uses the connection it is given.
  const TransactionType kind = donut_kind_;
  month_read_.run(
      [year, month, kind](const Database& db) {
        return Loaded{load_charts_month(db, year, month, kind), year_over_year_rows(db, year, month),
                      heatmap_day_totals(db, year, month), money_flow_inputs(db, year, month)};
      },
      [this, year, month](Loaded loaded) {
        show_charts(std::move(loaded.data));
        show_month_sections(year, month, loaded.year_over_year, loaded.heatmap, std::move(loaded.money_flow));
        // Counts reads that were shown, while reload_count_ counts reads asked for. Two quick
        // month steps add 2 there but may add only 1 here, when the first read is dropped.
        ++loads_shown_;
      });
}

// Puts a finished read into the members the draw functions use and starts the reveals. It runs on
// the UI thread, so no draw can fall between these assignments.
void ChartsView::show_charts(ChartsMonthData data) {
  currency_sym_ = std::move(data.currency_symbol);
  if (data.caption) {
    caption_.set_text(data.caption->text);
    // The opposite class is removed first, as the label is reused. After a month with less
    // spending than the one before, "amount-income" would otherwise stay on beside
    // "amount-expense".
    caption_.remove_css_class(data.caption->more ? "amount-income" : "amount-expense");
    caption_.add_css_class(data.caption->more ? "amount-expense" : "amount-income");
    caption_.set_visible(true);
  } else {
    caption_.set_visible(false);
  }
  donut_segments_ = std::move(data.donut);
  bar_months_ = std::move(data.bars);
  bar_months_prev_year_ = std::move(data.bars_prev_year);
  daily_net_points_ = std::move(data.daily);
  // The reveals start together but differ in length: the bars settle after 500 ms, the donut and
  // the net trend after 600 and the daily line after 700.
  restart_reveal(*donut_area_, donut_progress_, donut_animation_, kDonutRevealMs);
  restart_reveal(*bars_area_, bars_progress_, bars_animation_, kBarsRevealMs);
  restart_reveal(*line_area_, line_progress_, line_animation_, kLineRevealMs);
  net_trend_months_ = std::move(data.net_trend);
  restart_reveal(*net_trend_area_, net_trend_progress_, net_trend_animation_, kNetTrendRevealMs);
  // Depends on the number of categories just stored, so it has to come after donut_segments_ is
  // replaced.
  donut_area_->set_content_height(donut_area_height(donut_segments_.size()));
}

// Called by the navigator when the user steps to another month. shown_ and the label change at
// once, while the charts keep the old month until the read is in. The donut switch and the scheme
// listener read shown_, so it must be up to date before they fire.
void ChartsView::set_shown(int year, unsigned month) {
  shown_->year = year;
  shown_->month = month;
  update_month_label(month_label_, year, month);
  refresh_charts(year, month);
}

void ChartsView::update_month_label(Gtk::Label& label, int year, unsigned month) {
  // The first day serves only to make a full date, as each month has one; the pattern leaves it
  // out, so 2025 and 3 give "March 2025".
  label.set_text(format_date_pattern(make_date(year, month, 1), "%B %Y"));
}

// Replaces any earlier callback; an empty one makes clicks on the donut do nothing. It receives
// the category_id of the clicked segment.
void ChartsView::set_on_navigate_category(std::function<void(Id)> callback) {
  on_navigate_category_ = std::move(callback);
}

}  // namespace pursly
