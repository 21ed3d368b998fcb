/*
 * Holds the application's look as three CSS texts and attaches them to a display as GTK style
 * providers. install_stylesheet parses all three once, adds the base for good, then lets
 * follow_style_manager add or remove the dark and more-contrast supplements as libadwaita's style
 * manager reports changes. The providers, the display and the on/off flags sit in one shared
 * Sheets object, which the signal handler reaches without being passed anything.
 * css_parsing_errors stands apart from this: it parses a text with a throwaway provider and
 * touches no display.
 */
#include "theme/stylesheet.hpp"

#include <adwaita.h>

namespace pursly {

namespace {

// GTK 4.8 CSS: no custom properties, @media or ::before/::after. Colours are named with
// @define-color, and the dark and more-contrast variants are supplements switched by code.
constexpr std::string_view kBase = R"css(
@define-color accent_bg_color #3a944a;
@define-color accent_color #3a944a;
/* Amount text keeps 4.5:1 on the white card (4.5:1 under a row's hover shade too). */
@define-color income_color #177a48;
@define-color expense_color #c7313c;
/* Level bars: each fill keeps 3:1 against the track. */
@define-color bar_track_color #e6e6e6;
@define-color bar_fill_color #3a944a;
@define-color bar_warning_color #9c6e03;
@define-color bar_error_color #c01c28;

/* Accent, typography of headings and the sidebar */
headerbar .title {
  font-family: "Space Grotesk", system-ui, sans-serif;
  font-weight: 600;
}
.sidebar-label {
  font-family: "Space Grotesk", system-ui, sans-serif;
  font-weight: 500;
  font-size: 14px;
}
.section-overline,
preferencesgroup > box > box.header > box.labels > label.heading {
  font-family: "Space Grotesk", system-ui, sans-serif;
  font-size: 11px;
  font-weight: 600;
  letter-spacing: 3px;
  opacity: 0.75;
}
.month-nav {
  font-size: 24px;
}
.month-nav-label {
  font-family: "Space Grotesk", system-ui, sans-serif;
  font-size: 18px;
  font-weight: 600;
}
.chart-title {
  font-family: "Space Grotesk", system-ui, sans-serif;
  font-size: 16px;
  font-weight: 600;
}

/* Amounts and the amount field */
.amount-display {
  font-family: "JetBrains Mono", monospace;
  font-feature-settings: "tnum" 1;
  letter-spacing: -0.3px;
}
.amount-hero {
  font-family: "JetBrains Mono", monospace;
  font-size: 76px;
  font-weight: 800;
  font-feature-settings: "tnum" 1;
  letter-spacing: -1px;
  border: none;
  box-shadow: none;
  background: transparent;
}
/* Long amounts step down so they show whole in the entry. */
.amount-hero.amount-hero-medium {
  font-size: 56px;
}
.amount-hero.amount-hero-small {
  font-size: 40px;
}
.amount-hero:focus {
  border: none;
  box-shadow: none;
  outline: none;
}
.currency-symbol {
  font-family: "Space Grotesk", system-ui, sans-serif;
  font-size: 44px;
  font-weight: 300;
  opacity: 0.60;
}

/* Keypad and amount colours */
.numpad-grid button {
  min-width: 72px;
  min-height: 56px;
  font-family: "JetBrains Mono", monospace;
  font-size: 22px;
  font-weight: 600;
  border-radius: 12px;
  transition: background-color 100ms ease;
}
.numpad-grid button.destructive-action {
  font-size: 18px;
}
.numpad-grid button.numpad-op {
  font-size: 20px;
  opacity: 0.85;
}
.numpad-grid button.suggested-action {
  font-size: 18px;
}
.amount-income {
  color: @income_color;
}
.amount-expense {
  color: @expense_color;
}

/* Summary cards */
.summary-card {
  padding: 12px 14px;
  border-radius: 12px;
  background-color: @card_bg_color;
  box-shadow: 0 1px 3px alpha(black, 0.06);
}
.summary-card-label {
  font-family: "Space Grotesk", system-ui, sans-serif;
  font-size: 11px;
  font-weight: 600;
  letter-spacing: 2px;
  opacity: 0.75;
}
.summary-card-amount {
  font-family: "JetBrains Mono", monospace;
  font-size: 22px;
  font-weight: 600;
  font-feature-settings: "tnum" 1;
}

/* Lists and history */
list.navigation-sidebar > row {
  margin: 1px 8px;
  border-radius: 10px;
  padding: 2px 0;
  min-height: 0;
  transition: background-color 150ms ease;
}
.transaction-card {
  border-radius: 12px;
  margin: 4px 0;
  padding: 4px 0;
  transition: background-color 150ms ease;
}
.date-header {
  font-family: "Space Grotesk", system-ui, sans-serif;
  font-weight: 600;
  font-size: 12px;
  letter-spacing: 2px;
  opacity: 0.75;
  padding: 24px 4px 2px 4px;
}
.date-header-detail {
  font-family: "Space Grotesk", system-ui, sans-serif;
  font-weight: 600;
  font-size: 16px;
  letter-spacing: 0.2px;
  padding: 0 4px 10px 4px;
}
.day-net {
  font-family: "JetBrains Mono", monospace;
  font-size: 12px;
  font-weight: 500;
  letter-spacing: -0.2px;
  opacity: 0.75;
}

/* Budget bars, buttons and rows */
levelbar > trough {
  border-radius: 6px;
  min-height: 10px;
}
levelbar > trough > block.empty {
  background-color: @bar_track_color;
}
levelbar > trough > block.filled {
  border-radius: 6px;
  background-color: @bar_fill_color;
}
levelbar.warning > trough > block.filled {
  background-color: @bar_warning_color;
}
levelbar.error > trough > block.filled {
  background-color: @bar_error_color;
}
button.suggested-action,
button.destructive-action {
  font-family: "Space Grotesk", system-ui, sans-serif;
  font-weight: 600;
  letter-spacing: 0.3px;
  transition: background-color 150ms ease, box-shadow 150ms ease;
}
button.pill {
  padding: 8px 24px;
}
list > row.activatable {
  transition: background-color 100ms ease;
}
.card {
  transition: box-shadow 150ms ease;
}
.icon-picker-grid > flowboxchild {
  padding: 2px;
}
.icon-picker-btn {
  min-width: 44px;
  min-height: 44px;
  padding: 6px;
  border-radius: 8px;
}
.save-button {
  padding: 12px 36px;
  font-weight: 600;
  font-size: 16px;
}
.budget-spent {
  font-family: "JetBrains Mono", monospace;
  font-size: 16px;
  font-weight: 700;
  font-feature-settings: "tnum" 1;
}
.budget-remaining {
  font-family: "JetBrains Mono", monospace;
  font-size: 13px;
  font-weight: 500;
  font-feature-settings: "tnum" 1;
  opacity: 0.75;
}
.budget-total {
  font-family: "JetBrains Mono", monospace;
  font-size: 13px;
  font-weight: 400;
  font-feature-settings: "tnum" 1;
  opacity: 0.75;
}
.sidebar-section-label {
  font-family: "Space Grotesk", system-ui, sans-serif;
  font-size: 11px;
  font-weight: 600;
  letter-spacing: 2.5px;
  opacity: 0.75;
  padding: 6px 16px 2px 16px;
}
.spacious-group {
  margin-top: 8px;
  margin-bottom: 8px;
}
.view-heading {
  font-family: "Space Grotesk", system-ui, sans-serif;
  font-size: 18px;
  font-weight: 600;
}

/* Receipts and the type toggle */
.attach-drop-zone {
  min-height: 80px;
  border: 1px dashed alpha(currentColor, 0.15);
  border-radius: 12px;
}
.attach-drop-zone:hover {
  border-color: alpha(currentColor, 0.3);
  background-color: alpha(currentColor, 0.03);
}
.attach-thumbnail {
  border-radius: 12px;
  background-color: alpha(currentColor, 0.05);
}
.type-toggle button {
  padding: 8px 24px;
  font-family: "Space Grotesk", system-ui, sans-serif;
  font-weight: 600;
  letter-spacing: 0.5px;
  transition: background-color 150ms ease;
}

/* Dimmed rows (projected months, empty-state hints) and empty-state lines: a muted colour
   instead of stacked opacities, 5.7:1 on the white card (5.3:1 under the hover shade). */
row.dim-label {
  opacity: 1;
}
row.dim-label .title,
row.dim-label .subtitle,
.card label.dim-label,
.empty-hint {
  color: #666666;
  opacity: 1;
}
/* A warning row's subtitle in the error colour at full strength: 6.1:1 on white. */
row.error .subtitle {
  opacity: 1;
}

/* Keyboard focus */
button:focus-visible,
row:focus-visible,
flowboxchild:focus-visible {
  outline: 2px solid @accent_color;
  outline-offset: -2px;
}
)css";

// Laid over kBase at a higher priority, so it lists only what differs. The bar colours are
// redefined by name alone: GTK looks a named colour up across all attached providers, highest
// priority first, so the levelbar rules in kBase pick up the new values without being repeated.
// Names not redefined here, such as accent_color, keep their kBase value in the dark appearance
// too.
constexpr std::string_view kDark = R"css(
@define-color income_color #57e389;
/* 5.1:1 on the dark card (#363636), 4.7:1 under the hover shade. */
@define-color expense_color #ff8585;
@define-color bar_track_color #4a4a4a;
@define-color bar_fill_color #5fc26d;
@define-color bar_warning_color #f6c342;
@define-color bar_error_color #ff938c;

.amount-income {
  color: @income_color;
}
.amount-expense {
  color: @expense_color;
}
.summary-card {
  box-shadow: none;
}
/* 5.9:1 on the dark card (#363636), 5.2:1 under the hover shade. */
row.dim-label .title,
row.dim-label .subtitle,
.card label.dim-label,
.empty-hint {
  color: #b4b4b4;
}
)css";

// Changes opacity and nothing else, so it works over the light and the dark colours alike. The
// selectors are spelled as in kBase, where these labels are faded to 0.75, or 0.60 for the
// currency symbol; a label given a new class with a faded rule there needs its selector here as
// well to reach full strength.
constexpr std::string_view kHighContrast = R"css(
.date-header,
.summary-card-label,
.day-net,
.section-overline,
preferencesgroup > box > box.header > box.labels > label.heading,
.sidebar-section-label,
.budget-remaining,
.budget-total,
.currency-symbol {
  opacity: 1.0;
}
)css";

// The providers live for the process; the style manager switches the supplements.
struct Sheets {
  // Null until install_stylesheet has run; that is also how a second call is recognised.
  GdkDisplay* display = nullptr;
  // Parsed once and kept even while detached, so switching the appearance back and forth never
  // parses CSS again.
  Glib::RefPtr<Gtk::CssProvider> base, dark, high_contrast;
  // Whether each supplement is attached to the display right now. toggle relies on these matching
  // the real state, so the supplements should be added and removed through it alone.
  bool dark_on = false, high_contrast_on = false;
};

// Created on the first call rather than at program start, so no provider pointer exists before
// something asks for it.
Sheets& sheets() {
  static Sheets s;
  return s;
}

// Brings one provider to the wanted state. `on` is a reference to the matching flag in Sheets, so
// the new state is remembered for the next call. The display comes from sheets() and must be set
// before the first call that attaches anything.
void toggle(const Glib::RefPtr<Gtk::CssProvider>& provider, bool& on, bool want, guint priority) {
  // Each change signal re-checks both supplements, so one of them is usually unchanged. If more
  // contrast is switched on while dark is already on, the dark call has on == want == true and
  // stops here.
  if (on == want) return;
  auto* provider_obj = GTK_STYLE_PROVIDER(provider->gobj());
  if (want)
    gtk_style_context_add_provider_for_display(sheets().display, provider_obj, priority);
  else
    gtk_style_context_remove_provider_for_display(sheets().display, provider_obj);
  on = want;
}

// Reads both settings afresh and applies them independently, so neither, either or both
// supplements can be attached. The priorities fix the order whatever was switched on first: base,
// then dark at +1, then more contrast at +2, and where two set the same property the higher one
// wins.
void follow_style_manager(AdwStyleManager* manager) {
  auto& s = sheets();
  toggle(s.dark, s.dark_on, adw_style_manager_get_dark(manager), kStylesheetPriority + 1);
  toggle(s.high_contrast, s.high_contrast_on, adw_style_manager_get_high_contrast(manager), kStylesheetPriority + 2);
}

// Has the signature of a GObject notify handler and serves both properties; which one changed does
// not matter, since both are read again.
void on_style_changed(AdwStyleManager* manager, GParamSpec*, gpointer) { follow_style_manager(manager); }

// Parse errors are not reported to the caller: GTK skips what it cannot parse and keeps the rest.
// css_parsing_errors is the way to see them.
Glib::RefPtr<Gtk::CssProvider> load(std::string_view css) {
  auto provider = Gtk::CssProvider::create();
  provider->load_from_data(std::string(css));
  return provider;
}

}  // namespace

std::string_view stylesheet_css() { return kBase; }
std::string_view stylesheet_dark_css() { return kDark; }
std::string_view stylesheet_high_contrast_css() { return kHighContrast; }

// Gives one "line: message" entry for each error, in the order the parser meets them; an empty
// list means the text parsed without complaint.
std::vector<std::string> css_parsing_errors(std::string_view css) {
  std::vector<std::string> errors;
  auto provider = Gtk::CssProvider::create();
  // Connected before loading because the signal is emitted while load_from_data runs. Capturing
  // `errors` by reference works for the same reason: the handler is only called during that load,
  // while the vector is still alive.
  provider->signal_parsing_error().connect(
      [&errors](const Glib::RefPtr<const Gtk::CssSection>& section, const Glib::Error& error) {
        errors.push_back(std::to_string(section ? section->get_start_location().get_lines() + 1 : 0) + ": " +
                         error.what());
      });
  provider->load_from_data(std::string(css));
  return errors;
}

// Only the first call has an effect; a later one returns at once, even with a different display.
// It calls GTK and libadwaita directly, so it belongs on the UI thread once libadwaita is
// initialised.
void install_stylesheet(GdkDisplay* display) {
  auto& s = sheets();
  if (s.display) return;
  // Set before follow_style_manager runs below, since toggle takes the display from here.
  s.display = display;
  s.base = load(kBase);
  s.dark = load(kDark);
  s.high_contrast = load(kHighContrast);
  // Added directly instead of through toggle because the base sheet is never removed and so has no
  // flag.
  gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(s.base->gobj()), kStylesheetPriority);
  AdwStyleManager* manager = adw_style_manager_get_default();
  // The notify signals report only later changes, so the appearance already in force at start-up
  // has to be applied by hand once.
  follow_style_manager(manager);
  g_signal_connect(manager, "notify::dark", G_CALLBACK(on_style_changed), nullptr);
  g_signal_connect(manager, "notify::high-contrast", G_CALLBACK(on_style_changed), nullptr);
}

}  // namespace pursly
