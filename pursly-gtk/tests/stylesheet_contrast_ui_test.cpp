// Contrast of the stylesheet's amount colours and level bars on the cards they sit on, light and
// dark, with the colours as GTK resolves them.
#include <gtest/gtest.h>

#include <string>

#include "compat/adw.hpp"
#include "pages/charts/chart_colors.hpp"
#include "theme/stylesheet.hpp"
#include "widgets_ui_support.hpp"

namespace pursly {
namespace {

using namespace uitest;

// Source-over blending of a colour that is not premultiplied. The result carries no alpha, so
// `below` has to stand for an opaque colour: white at alpha 0.8 over black gives 0.8 in each
// channel.
Rgb over(const GdkRGBA& top, const Rgb& below) {
  const double a = top.alpha;
  return {top.red * a + below.r * (1 - a), top.green * a + below.g * (1 - a), top.blue * a + below.b * (1 - a)};
}

// Runs each test once per colour scheme against a real label inside a `boxed-list` row, so colours
// are read from a live widget's style context and not parsed out of the stylesheet.
class Contrast : public ::testing::TestWithParam<adw::ColorScheme> {
 protected:
  void SetUp() override {
    // Has to come first: registering the application initialises GTK, and the next line needs the
    // default display.
    app();
    install_stylesheet(gdk_display_get_default());
    adw::set_color_scheme(GetParam());
    pump();
    // Built after GTK is up: the fixture's members are made before SetUp runs.
    window_ = new Gtk::Window();
    auto* list = Gtk::make_managed<Gtk::ListBox>();
    auto* row = Gtk::make_managed<Gtk::ListBoxRow>();
    label_ = Gtk::make_managed<Gtk::Label>("-12.50 USD");
    list->add_css_class("boxed-list");
    list->append(*row);
    row->set_child(*label_);
    window_->set_child(*list);
    app()->add_window(*window_);
    window_->present();
    pump();
  }
  void TearDown() override {
    // The window is a plain `new`, so the fixture frees it; the managed list, row and label go
    // with it. The scheme is process-wide, hence the reset afterwards.
    delete window_;
    adw::set_color_scheme(adw::ColorScheme::ForceLight);
    pump();
  }
  GtkStyleContext* context() { return gtk_widget_get_style_context(GTK_WIDGET(label_->gobj())); }
  // An unknown name is recorded as a failure, but the test carries on with whatever `c` holds.
  GdkRGBA named(const char* name) {
    GdkRGBA c{};
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    EXPECT_TRUE(gtk_style_context_lookup_color(context(), name, &c)) << name;
    G_GNUC_END_IGNORE_DEPRECATIONS
    return c;
  }
  Rgb text_colour(const char* css_class) {
    label_->add_css_class(css_class);
    // The new class reaches the computed style only once the main loop has run. The class is
    // removed after reading so that the next one is measured alone.
    pump(10);
    GdkRGBA c{};
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_style_context_get_color(context(), &c);
    G_GNUC_END_IGNORE_DEPRECATIONS
    label_->remove_css_class(css_class);
    return {c.red, c.green, c.blue};
  }
  // A list row's background: the card colour over the window, and the same under the hover shade.
  Rgb card() { return over(named("card_bg_color"), over(named("window_bg_color"), {0, 0, 0})); }
  Rgb hovered_card() {
    GdkRGBA shade = named("window_fg_color");
    // Scales the colour's own alpha instead of replacing it: a foreground at 0.8 becomes a shade
    // at 0.024.
    shade.alpha *= 0.03;
    return over(shade, card());
  }

  Gtk::Window* window_ = nullptr;
  Gtk::Label* label_ = nullptr;
};

TEST_P(Contrast, AmountTextKeepsFourAndAHalfToOneOnCards) {
  for (const char* css_class : {"amount-income", "amount-expense"}) {
    SCOPED_TRACE(css_class);
    const Rgb text = text_colour(css_class);
    EXPECT_GE(contrast_ratio(text, card()), 4.5);
    EXPECT_GE(contrast_ratio(text, hovered_card()), 4.5);
  }
}

TEST_P(Contrast, LevelBarFillsKeepThreeToOneAgainstTheirTrack) {
  const GdkRGBA track = named("bar_track_color");
  // The track's channels are used below without blending, which is only right for an opaque
  // colour, so any other alpha ends the test here.
  ASSERT_EQ(track.alpha, 1.0f);
  const Rgb t{track.red, track.green, track.blue};
  for (const char* fill : {"bar_fill_color", "bar_warning_color", "bar_error_color"}) {
    SCOPED_TRACE(fill);
    const GdkRGBA f = named(fill);
    EXPECT_GE(contrast_ratio({f.red, f.green, f.blue}, t), 3.0);
  }
  // The three levels differ from one another.
  const GdkRGBA fill = named("bar_fill_color"), warning = named("bar_warning_color"), error = named("bar_error_color");
  EXPECT_FALSE(gdk_rgba_equal(&fill, &warning));
  EXPECT_FALSE(gdk_rgba_equal(&warning, &error));
}

INSTANTIATE_TEST_SUITE_P(Appearances, Contrast,
                         ::testing::Values(adw::ColorScheme::ForceLight, adw::ColorScheme::ForceDark),
                         [](const auto& info) {
                           // Becomes the suffix of the test name, which must be unique within the
                           // suite.
                           return info.param == adw::ColorScheme::ForceLight ? std::string("Light")
                                                                             : std::string("Dark");
                         });

}  // namespace
}  // namespace pursly
