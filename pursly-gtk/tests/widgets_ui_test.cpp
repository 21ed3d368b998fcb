// The shared widgets on a display: number pad, month navigator, date row, category items.
#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>
#include <vector>

#include "compat/widgets.hpp"
#include "util/clock.hpp"
#include "widgets/category_combo.hpp"
#include "widgets/date_picker.hpp"
#include "widgets/month_nav.hpp"
#include "widgets/numpad.hpp"
#include "theme/stylesheet.hpp"
#include "widgets_ui_support.hpp"

namespace pursly {
namespace {

using namespace uitest;

// --- number pad ---

class NumpadUi : public ::testing::Test {
 protected:
  // Runs before each pad test and puts one field of each supported kind in the same window, an
  // Entry and an EntryRow, the row inside a ListBox. The pads are attached while the fields are
  // still outside any window.
  void SetUp() override {
    app();
    box_ = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 6);
    entry_ = Gtk::make_managed<Gtk::Entry>();
    row_ = Gtk::make_managed<adw::EntryRow>("Amount");
    attach_numpad(*entry_);
    attach_numpad(*row_);
    box_->append(*entry_);
    auto* list = Gtk::make_managed<Gtk::ListBox>();
    list->append(*row_);
    box_->append(*list);
    window_ = show_in_window(*box_);
  }
  // The box, the list and both fields are managed, so they belong to the widget tree and go with
  // the window. Deleting one of them here as well would free it twice.
  void TearDown() override { delete window_; }

  GtkWidget* pad(Gtk::Widget& field) { return find_popover(field.gobj()); }
  // The click that opens the pad: the field's primary-button gesture in the capture phase.
  void release_click(Gtk::Widget& field) {
    // The controller list and each item taken from it come with a reference of their own, hence
    // the unref for every item and one for the list. The gesture pointer stays usable after its
    // unref because the field still holds the controller. If several gestures matched, the last
    // would be used.
    GListModel* controllers = gtk_widget_observe_controllers(field.gobj());
    GtkGesture* gesture = nullptr;
    for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
      auto* c = static_cast<GtkEventController*>(g_list_model_get_item(controllers, i));
      if (GTK_IS_GESTURE_CLICK(c) && gtk_event_controller_get_propagation_phase(c) == GTK_PHASE_CAPTURE &&
          gtk_gesture_single_get_button(GTK_GESTURE_SINGLE(c)) == GDK_BUTTON_PRIMARY)
        gesture = GTK_GESTURE(c);
      g_object_unref(c);
    }
    g_object_unref(controllers);
    // A fatal assertion in a helper leaves only the helper: the failure is recorded and the
    // calling test goes on with its next line.
    ASSERT_NE(gesture, nullptr);
    // Emitting the signal directly runs the handlers for a single click at (5, 5) without moving a
    // real pointer. Handlers of the gesture's other signals, such as "pressed", are not run by
    // this.
    g_signal_emit_by_name(gesture, "released", 1, 5.0, 5.0);
    pump();
  }
  void press(Gtk::Widget& field, const char* key) {
    click(find_button(pad(field), key));
    pump(10);
  }

  Gtk::Box* box_ = nullptr;
  Gtk::Entry* entry_ = nullptr;
  adw::EntryRow* row_ = nullptr;
  Gtk::Window* window_ = nullptr;
};

TEST_F(NumpadUi, OpensOnClickAndTypesIntoEntryAndEntryRow) {
  for (Gtk::Widget* field : {static_cast<Gtk::Widget*>(entry_), static_cast<Gtk::Widget*>(row_)}) {
    GtkWidget* popover = pad(*field);
    ASSERT_NE(popover, nullptr);
    EXPECT_FALSE(gtk_widget_get_visible(popover));
    release_click(*field);
    EXPECT_TRUE(gtk_widget_get_visible(popover));
    release_click(*field);  // a second click leaves it open
    EXPECT_TRUE(gtk_widget_get_visible(popover));

    // The "-" pressed straight after "+" replaces it, so ten key presses leave the nine characters
    // "12.50-3*2", and the cursor at 9 is the end of the text. Multiplication binds first: 12.50 -
    // 3*2 = 6.5, where working left to right would give 19. The result also drops the trailing
    // zero of 12.50.
    for (const char* key : {"1", "2", ".", "5", "0", "+", "-", "3", "*", "2"}) press(*field, key);
    EXPECT_EQ(text_of(field->gobj()), "12.50-3*2");
    EXPECT_EQ(gtk_editable_get_position(GTK_EDITABLE(field->gobj())), 9);
    press(*field, "=");
    EXPECT_EQ(text_of(field->gobj()), "6.5");
    EXPECT_TRUE(gtk_widget_get_visible(popover)) << "\"=\" keeps the pad open";
    press(*field, "Done");
    EXPECT_FALSE(gtk_widget_get_visible(popover));
    EXPECT_EQ(text_of(field->gobj()), "6.5");
  }
}

TEST_F(NumpadUi, WorksOnWhateverTheKeyboardTyped) {
  gtk_editable_set_text(GTK_EDITABLE(entry_->gobj()), "12\u20AC");
  release_click(*entry_);
  // The euro sign is one character but three bytes in UTF-8. The erase key has to remove the whole
  // character, since cutting a single byte would leave broken text behind "12". The sign also
  // shows that the pad copes with text that its own keys did not type.
  press(*entry_, "\u232B");
  EXPECT_EQ(text_of(GTK_WIDGET(entry_->gobj())), "12");
  // A key that does nothing leaves the cursor where the user put it.
  gtk_editable_set_text(GTK_EDITABLE(entry_->gobj()), "1.25");
  gtk_editable_set_position(GTK_EDITABLE(entry_->gobj()), 1);
  // With the cursor at 1, an insertion there would give "17.25" and an append would give "1.257".
  // The test expects neither: the amount already has two decimals, and the refused key must not
  // move the cursor as a side effect.
  press(*entry_, "7");
  EXPECT_EQ(text_of(GTK_WIDGET(entry_->gobj())), "1.25");
  EXPECT_EQ(gtk_editable_get_position(GTK_EDITABLE(entry_->gobj())), 1);
  // Cancel empties the field and closes the pad.
  press(*entry_, "Cancel");
  EXPECT_EQ(text_of(GTK_WIDGET(entry_->gobj())), "");
  EXPECT_FALSE(gtk_widget_get_visible(pad(*entry_)));
}

TEST_F(NumpadUi, ClosingThePadLeavesTheCursorAtTheEndWithNothingSelected) {
  GtkEditable* field = GTK_EDITABLE(entry_->gobj());
  gtk_editable_set_text(field, "12.5");
  // The field needs the focus before the pad opens, so that there is a place for it to return to
  // when "Done" closes the pad.
  entry_->grab_focus();
  release_click(*entry_);
  ASSERT_TRUE(gtk_widget_get_visible(pad(*entry_)));
  press(*entry_, "Done");
  // Focus comes back to the field (when the window is active again), and with it the cursor.
  GtkWidget* text = GTK_WIDGET(gtk_editable_get_delegate(field));
  // An Entry passes its editing to an inner text widget, its delegate, and that widget holds the
  // keyboard focus. Asking the Entry itself would give false even while the user can type in it.
  ASSERT_TRUE(pump_until([&] { return gtk_widget_has_focus(text); }));
  // A text widget can select all its content when it takes the focus, and the next typed key would
  // then wipe the amount. The extra wait gives such a late selection time to appear before the
  // checks below.
  pump(100);
  int start = -1, end = -1;
  EXPECT_FALSE(gtk_editable_get_selection_bounds(field, &start, &end)) << start << ".." << end;
  EXPECT_EQ(gtk_editable_get_position(field), 4);
}

TEST_F(NumpadUi, KeyboardStillTypesIntoTheFieldWhileThePadIsOpen) {
  // These keys come from a separate process through the display server, so they take the real
  // focus route, which a signal emitted by hand would bypass. Without the tool the test is
  // skipped, not failed.
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs xdotool";
  GtkEditable* field = GTK_EDITABLE(row_->gobj());
  gtk_editable_set_text(field, "12");
  row_->grab_focus();
  release_click(*row_);
  ASSERT_TRUE(gtk_widget_get_visible(pad(*row_)));
  // Position -1 means the end of the text. It also clears any selection, so the keys 5, period and
  // 2 extend "12" to "125.2" and do not replace it. The key events arrive on their own time, which
  // is why the result is polled for.
  gtk_editable_set_position(field, -1);
  ASSERT_EQ(std::system("xdotool key 5 key period key 2"), 0);
  EXPECT_TRUE(pump_until([&] { return text_of(GTK_WIDGET(field)) == "125.2"; }, 2000))
      << text_of(GTK_WIDGET(field));
  EXPECT_TRUE(gtk_widget_get_visible(pad(*row_)));
  // Escape is the pad's own: it closes it.
  ASSERT_EQ(std::system("xdotool key Escape"), 0);
  EXPECT_TRUE(pump_until([&] { return !gtk_widget_get_visible(pad(*row_)); }, 2000));
  EXPECT_EQ(text_of(GTK_WIDGET(field)), "125.2");
}

TEST_F(NumpadUi, KeyGridHasTheEqualsKeyAcrossTheBottom) {
  GtkWidget* grid = find(pad(*entry_), [](GtkWidget* w) { return GTK_IS_GRID(w); });
  ASSERT_NE(grid, nullptr);
  EXPECT_TRUE(gtk_widget_has_css_class(grid, "numpad-grid"));
  // Positions and widths are in grid cells counted from 0, not pixels. "=" starts at column 0 of
  // row 4 and spans 4 cells, so it lies under all the columns from "7" (0) to "/" (3).
  struct Place {
    const char* key;
    int column, row, width;
  };
  for (const Place& p : {Place{"7", 0, 0, 1}, Place{"/", 3, 0, 1}, Place{".", 0, 3, 1},
                         Place{"\u232B", 2, 3, 1}, Place{"+", 3, 3, 1}, Place{"=", 0, 4, 4}}) {
    SCOPED_TRACE(p.key);
    GtkWidget* key = find_button(grid, p.key);
    ASSERT_NE(key, nullptr);
    int column = -1, row = -1, width = -1, height = -1;
    gtk_grid_query_child(GTK_GRID(grid), key, &column, &row, &width, &height);
    EXPECT_EQ(column, p.column);
    EXPECT_EQ(row, p.row);
    EXPECT_EQ(width, p.width);
  }
}

TEST(NumpadLifetime, PadGoesWithItsField) {
  app();
  auto* entry = Gtk::make_managed<Gtk::Entry>();
  attach_numpad(*entry);
  GtkWidget* popover = find_popover(GTK_WIDGET(entry->gobj()));
  ASSERT_NE(popover, nullptr);
  // Both watchers must be set up before the window is deleted, because the raw pointers are no
  // longer valid afterwards. Watching the field as well as the pad also catches a reference from
  // one to the other that would keep both alive.
  Finalized pad_gone(popover), entry_gone(entry->gobj());
  auto* window = show_in_window(*entry);
  delete window;
  pump();
  EXPECT_TRUE(pad_gone.done);
  EXPECT_TRUE(entry_gone.done);
}

// --- month navigator ---

class MonthNavUi : public ::testing::Test {
 protected:
  // Each test calls this with its own date, and the fixed clock must be in place before the
  // navigator is built, as that is when the starting month is chosen. The callback reads nav_,
  // which is still null until the constructor has returned, so the navigator must not call back
  // while it is being constructed.
  void build(Date today) {
    app();
    clock_ = std::make_unique<ScopedClock>(today);
    nav_ = std::make_unique<MonthNav>([this](std::int32_t y, std::uint32_t m) {
      calls_.emplace_back(y, m);
      // The label is written before the callback runs.
      labels_at_call_.push_back(nav_->label->get_text());
    });
    window_ = show_in_window(*nav_->container);
  }
  void TearDown() override {
    // The window goes first and pending events are run while nav_ still exists, so that late
    // handlers of the closing widgets find the navigator alive. If build() was never reached,
    // window_ is null and the delete does nothing.
    delete window_;
    pump();
  }
  std::string label() const { return nav_->label->get_text(); }
  std::string year_row() const { return nav_->picker.year_label->get_text(); }
  bool picker_open() const { return nav_->picker.popover->get_visible(); }
  void press(Gtk::Button* b) {
    click(GTK_WIDGET(b->gobj()));
    pump(20);
  }

  // Members are destroyed in reverse order of declaration, so the clock, declared before nav_,
  // outlives the navigator that depends on it.
  std::unique_ptr<ScopedClock> clock_;
  std::unique_ptr<MonthNav> nav_;
  Gtk::Window* window_ = nullptr;
  std::vector<std::pair<std::int32_t, std::uint32_t>> calls_;
  std::vector<std::string> labels_at_call_;
};

using Calls = std::vector<std::pair<std::int32_t, std::uint32_t>>;

TEST_F(MonthNavUi, StartsAtTodaysMonthWithoutCallingBack) {
  build(make_date(2026, 3, 14));
  EXPECT_EQ(label(), "March 2026");
  EXPECT_EQ(*nav_->year, 2026);
  EXPECT_EQ(*nav_->month, 3u);
  EXPECT_TRUE(calls_.empty());
}

TEST_F(MonthNavUi, ArrowsWrapTheYearBothWays) {
  // The 31st is a deliberate start: February 2026 has no such day, so stepping by carrying the day
  // along could spill into March. Only year and month may count.
  build(make_date(2026, 1, 31));
  press(nav_->prev_button);
  EXPECT_EQ(label(), "December 2025");
  press(nav_->next_button);
  EXPECT_EQ(label(), "January 2026");
  press(nav_->next_button);
  EXPECT_EQ(label(), "February 2026");
  EXPECT_EQ(calls_, (Calls{{2025, 12}, {2026, 1}, {2026, 2}}));
  EXPECT_EQ(labels_at_call_, (std::vector<std::string>{"December 2025", "January 2026", "February 2026"}));
  EXPECT_EQ(*nav_->year, 2026);
  EXPECT_EQ(*nav_->month, 2u);
}

TEST_F(MonthNavUi, PickerYearStepperChangesNothingUntilAMonthIsChosen) {
  build(make_date(2026, 3, 14));
  press(nav_->month_button);
  ASSERT_TRUE(picker_open());
  EXPECT_EQ(year_row(), "2026");
  // The picker keeps a year of its own while open: 2026 goes to 2025, 2024, back to 2025 and again
  // to 2024. Neither the navigator's label nor the callback may notice.
  press(nav_->picker.prev_year);
  press(nav_->picker.prev_year);
  EXPECT_EQ(year_row(), "2024");
  press(nav_->picker.next_year);
  press(nav_->picker.prev_year);
  EXPECT_EQ(year_row(), "2024");
  EXPECT_EQ(label(), "March 2026");
  EXPECT_TRUE(calls_.empty());

  // Closed without a choice (a click outside): nothing changed, and the next opening starts over.
  nav_->picker.popover->popdown();
  pump();
  EXPECT_EQ(label(), "March 2026");
  press(nav_->month_button);
  EXPECT_EQ(year_row(), "2026");

  press(nav_->picker.prev_year);
  press(nav_->picker.prev_year);
  // The month buttons are indexed from 0 but the callback counts months from 1, so index 6 is
  // reported as 7. The year comes from the stepped row, 2024.
  press(nav_->picker.months[6]);  // "Jul"
  EXPECT_EQ(nav_->picker.months[6]->get_label(), "Jul");
  EXPECT_EQ(label(), "July 2024");
  EXPECT_EQ(calls_, (Calls{{2024, 7}}));
  EXPECT_FALSE(picker_open());
}

TEST_F(MonthNavUi, TodayAlwaysCallsBack) {
  build(make_date(2026, 3, 14));
  press(nav_->month_button);
  press(nav_->picker.today);
  EXPECT_EQ(calls_, (Calls{{2026, 3}}));
  EXPECT_FALSE(picker_open());

  press(nav_->prev_button);
  press(nav_->prev_button);
  press(nav_->month_button);
  // From January 2026 this steps the picker's row to 2027, to show that "today" ignores the row
  // and goes to the clock's month.
  press(nav_->picker.next_year);
  press(nav_->picker.today);
  EXPECT_EQ(label(), "March 2026");
  EXPECT_EQ(calls_.back(), (std::pair<std::int32_t, std::uint32_t>{2026, 3}));
  // The four calls are the first "today", which reports even though the month did not change, the
  // two arrow presses and the second "today".
  EXPECT_EQ(calls_.size(), 4u);
}

// Left edges of the two arrows in the window, after the layout has settled.
std::pair<float, float> arrow_xs(Gtk::Widget& prev, Gtk::Widget& next, Gtk::Window& window) {
  pump(30);
  graphene_rect_t a, b;
  EXPECT_TRUE(gtk_widget_compute_bounds(prev.gobj(), GTK_WIDGET(window.gobj()), &a));
  EXPECT_TRUE(gtk_widget_compute_bounds(next.gobj(), GTK_WIDGET(window.gobj()), &b));
  return {a.origin.x, b.origin.x};
}

TEST_F(MonthNavUi, ArrowsStayPutForTheLongestAndShortestMonthLabels) {
  // The label's font and spacing affect its width, so the stylesheet is loaded before the widgets
  // are built and measured.
  install_stylesheet(gdk_display_get_default());
  build(make_date(2026, 9, 14));
  ASSERT_EQ(label(), "September 2026");
  const auto longest = arrow_xs(*nav_->prev_button, *nav_->next_button, *window_);
  // May is the shortest name; every month of the year in between.
  for (int i = 0; i < 12; ++i) {
    press(nav_->prev_button);
    SCOPED_TRACE(label());
    const auto here = arrow_xs(*nav_->prev_button, *nav_->next_button, *window_);
    EXPECT_FLOAT_EQ(here.first, longest.first);
    EXPECT_FLOAT_EQ(here.second, longest.second);
  }
  EXPECT_EQ(label(), "September 2025");
  // Guards against an empty success: arrows lying on top of each other, or never laid out, would
  // also have stayed put in the loop above.
  EXPECT_GT(longest.second - longest.first, 100.0f);
}

TEST_F(MonthNavUi, AHeldLabelKeepsItsArrowsForEverySample) {
  // A page's own navigator with a richer title: the held width is the widest sample's.
  install_stylesheet(gdk_display_get_default());
  app();
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
  // In a centred row any change in the title's width would shift both arrows, in opposite
  // directions, so either edge gives it away.
  row->set_halign(Gtk::Align::CENTER);
  auto* prev = Gtk::make_managed<Gtk::Button>("<");
  auto* next = Gtk::make_managed<Gtk::Button>(">");
  auto* title = Gtk::make_managed<Gtk::Label>();
  title->add_css_class("month-nav-label");
  const std::vector<std::string> samples = {
      "<b>May</b> 2026", "<b>September</b> 2026 <span size='small'>(1,234,567 transactions)</span>",
      "<b>June</b> 2026 <span size='small'>(1 transaction)</span>"};
  // The widest sample stands in the middle of the list, so holding only the first or last one's
  // width would let the arrows move when the second title is shown.
  hold_label_width(*title, samples);
  row->append(*prev);
  row->append(*title);
  row->append(*next);
  Gtk::Window* window = show_in_window(*row);
  std::vector<std::pair<float, float>> xs;
  for (const auto& markup : samples) {
    title->set_markup(markup);
    xs.push_back(arrow_xs(*prev, *next, *window));
  }
  for (std::size_t i = 1; i < xs.size(); ++i) {
    EXPECT_FLOAT_EQ(xs[i].first, xs[0].first) << samples[i];
    EXPECT_FLOAT_EQ(xs[i].second, xs[0].second) << samples[i];
  }
  delete window;
  pump();
}

// --- date row ---

TEST(DateRowUi, ShowsTheTextAsGivenAndOpensAtItsDayWhenItIsOne) {
  app();
  auto* list = Gtk::make_managed<Gtk::ListBox>();
  const DateRow valid = make_date_row("Start date", "2026-03-15");
  // 2026 is not a leap year, so this text has the right form but names no day. The row must still
  // show it unchanged, while its calendar falls back to the current day, just as for the empty
  // text.
  const DateRow impossible = make_date_row("Date", "2026-02-29");
  const DateRow empty = make_date_row("Deadline (optional)", "");
  for (const auto* r : {&valid, &impossible, &empty}) list->append(*r->row);
  auto* window = show_in_window(*list);

  auto calendar_of = [](const DateRow& r) {
    return dynamic_cast<Gtk::Calendar*>(
        Glib::wrap(find(GTK_WIDGET(r.row->gobj()), [](GtkWidget* w) { return GTK_IS_CALENDAR(w); })));
  };
  EXPECT_EQ(valid.label->get_text(), "2026-03-15");
  EXPECT_EQ(impossible.label->get_text(), "2026-02-29");
  EXPECT_EQ(empty.label->get_text(), "");

  // No fixed clock is set in this test, so the fallback day is compared with the real local date.
  const auto now = Glib::DateTime::create_now_local();
  const auto opened = calendar_of(valid)->get_date();
  EXPECT_EQ(opened.get_year(), 2026);
  EXPECT_EQ(opened.get_month(), 3);
  EXPECT_EQ(opened.get_day_of_month(), 15);
  for (const auto* r : {&impossible, &empty}) {
    const auto d = calendar_of(*r)->get_date();
    EXPECT_EQ(d.get_year(), now.get_year());
    EXPECT_EQ(d.get_month(), now.get_month());
    EXPECT_EQ(d.get_day_of_month(), now.get_day_of_month());
  }

  // Picking a day writes it, zero-padded, and closes the calendar.
  auto* button = dynamic_cast<Gtk::MenuButton*>(
      Glib::wrap(find(GTK_WIDGET(empty.row->gobj()), [](GtkWidget* w) { return GTK_IS_MENU_BUTTON(w); })));
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->get_tooltip_text(), "Pick date");
  button->popup();
  pump();
  Gtk::Calendar* calendar = calendar_of(empty);
  // The day is set before the signal is emitted, so the handler finds 5 January 2027 in the
  // calendar. The single-digit month and day are what make the zero padding in "2027-01-05"
  // visible.
  calendar->select_day(Glib::DateTime::create_local(2027, 1, 5, 0, 0, 0));
  g_signal_emit_by_name(calendar->gobj(), "day-selected");
  pump();
  EXPECT_EQ(empty.label->get_text(), "2027-01-05");
  EXPECT_FALSE(button->get_popover()->get_visible());
  delete window;
}

// --- category items ---

TEST(CategoryItemsUi, ShowIconAndLabelOrLabelAlone) {
  app();
  auto model = Gtk::StringList::create({"tabler-home\tRent", "Misc", "tabler-gift\tA\tB"});
  auto* view =
      Gtk::make_managed<Gtk::ListView>(Gtk::SingleSelection::create(model), make_category_item_factory());
  auto* window = show_in_window(*view);
  // A list view builds its rows from the factory as it is laid out, so there are no images to
  // collect until the window has had time to settle.
  pump(100);

  std::vector<GtkWidget*> images;
  collect(
      GTK_WIDGET(view->gobj()), [](GtkWidget* w) { return GTK_IS_IMAGE(w); }, images);
  // "Misc" has no icon, yet its row still holds an image, only hidden. All three are therefore
  // found, and the loop below can pair images with expected items by index.
  ASSERT_EQ(images.size(), 3u);
  struct Want {
    bool visible;
    const char* icon;
    const char* label;
  };
  // Only the first tab separates icon from label: "tabler-gift\tA\tB" gives the icon "tabler-gift"
  // and the label "A\tB", with its second tab kept. Without a tab the whole string is the label,
  // and the icon name is not checked.
  const Want want[] = {
      {true, "tabler-home", "Rent"}, {false, nullptr, "Misc"}, {true, "tabler-gift", "A\tB"}};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    GtkWidget* image = images[i];
    EXPECT_EQ(gtk_image_get_pixel_size(GTK_IMAGE(image)), 20);
    EXPECT_EQ(gtk_widget_get_visible(image), want[i].visible);
    if (want[i].icon) {
      EXPECT_STREQ(gtk_image_get_icon_name(GTK_IMAGE(image)), want[i].icon);
    }
    GtkWidget* label = gtk_widget_get_next_sibling(image);
    ASSERT_TRUE(GTK_IS_LABEL(label));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label)), want[i].label);
  }
  delete window;
}

}  // namespace
}  // namespace pursly
