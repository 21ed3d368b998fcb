/*
 * Lays out a fixed scrolling page once and then fills it from the database on each reload. The
 * constructor builds the frame and the header card; reload() drops the previous group and footer,
 * reads the currency and the projection, and appends new widgets below the header. The texts and
 * style classes come from the forecast functions, and rows_ keeps the pointers to the rows now on
 * the page.
 */
#include "pages/forecast/forecast_view.hpp"

#include <exception>

#include "pages/forecast/forecast_logic.hpp"

namespace pursly {

ForecastView::ForecastView(std::shared_ptr<Database> db, PageLoad load) : db_(std::move(db)) {
  scroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  scroller_.set_vexpand(true);
  clamp_.set_margin_start(16);
  clamp_.set_margin_end(16);
  content_.set_margin_top(20);
  content_.set_margin_bottom(20);
  clamp_.set_child(content_);
  scroller_.set_child(clamp_);
  overlay_.set_child(scroller_);
  overlay_.set_vexpand(true);
  root_.append(overlay_);

  header_.add_css_class("card");
  header_.set_margin_start(4);
  header_.set_margin_end(4);
  for (Gtk::Label* label : {&header_title_, &header_caption_}) {
    label->add_css_class("caption");
    label->add_css_class("dim-label");
    label->set_halign(Gtk::Align::START);
    label->set_margin_start(12);
  }
  header_title_.set_margin_top(12);
  header_caption_.set_margin_bottom(12);
  header_.append(header_title_);
  header_.append(header_caption_);
  content_.append(header_);

  if (load == PageLoad::Now) reload();
}

void ForecastView::reload() {
  // The box owns these managed widgets, so removing them may destroy them. The pointers and rows_
  // are cleared at once, before anything can follow them to a widget that is gone.
  if (group_) content_.remove(*group_);
  if (footer_) content_.remove(*footer_);
  group_ = nullptr;
  footer_ = nullptr;
  rows_.clear();

  std::string currency = "USD";
  try {
    currency = db_->base_currency();
  } catch (const std::exception&) {
  }
  // A failed read leaves the vector empty, and the page then shows the same placeholder row as a
  // database without data.
  std::vector<ForecastRow> forecast;
  try {
    forecast = db_->forecast_cash_flow(forecast::kForecastMonths);
  } catch (const std::exception&) {
  }

  group_ = Gtk::make_managed<adw::PreferencesGroup>("MONTHLY PROJECTION");
  for (std::size_t i = 0; i < forecast.size(); ++i) {
    const ForecastRow& f = forecast[i];
    auto* row = Gtk::make_managed<adw::ActionRow>(forecast::row_title(f.month, i), forecast::row_subtitle(f));
    auto* balance = Gtk::make_managed<Gtk::Label>(forecast::balance_text(f.balance, currency));
    balance->add_css_class("amount-display");
    balance->add_css_class(forecast::balance_class(f.balance));
    row->add_suffix(*balance);
    // Index 0 is the current month and keeps full contrast; the projected months after it are
    // dimmed.
    if (i > 0) row->add_css_class("dim-label");
    group_->add(*row);
    rows_.push_back(row);
  }
  if (forecast.empty()) {
    auto* row = Gtk::make_managed<adw::ActionRow>("No data available for forecast",
                                                  "Add some transactions to see projections");
    row->add_css_class("dim-label");
    group_->add(*row);
    rows_.push_back(row);
  }
  content_.append(*group_);

  // With a single month the footer would only repeat that row's balance. The last row holds the
  // running total, so back() is the closing figure.
  if (forecast.size() >= 2) {
    footer_ = Gtk::make_managed<Gtk::Label>(forecast::footer_text(forecast.back().balance, currency));
    footer_->add_css_class("heading");
    footer_->set_halign(Gtk::Align::START);
    footer_->set_margin_start(4);
    footer_->set_margin_top(8);
    content_.append(*footer_);
  }
}

}  // namespace pursly
