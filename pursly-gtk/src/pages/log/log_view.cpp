// The log page: construction, the summary cards, the amount and currency, the type toggles and
// the date row. Quick entry, templates and rules are in log_entry.cpp; saving, receipts and the
// recent list in log_commit.cpp.
#include "pages/log/log_view.hpp"

#include <fmt/format.h>

#include "pages/log/log_logic.hpp"
#include "services/exchange.hpp"
#include "theme/icon_theme.hpp"
#include "util/clock.hpp"
#include "widgets/category_combo.hpp"
#include "widgets/numpad.hpp"

namespace pursly {

namespace {

// The label keeps its classes between refreshes, so both are removed first; otherwise a net that
// turns negative would carry the income and the expense class together.
void set_money_label(Gtk::Label& label, const log_logic::MoneyText& money) {
  LogView::set_summary_amount(label, money.text);
  label.remove_css_class(std::string(log_logic::kIncomeClass));
  label.remove_css_class(std::string(log_logic::kExpenseClass));
  label.add_css_class(std::string(money.css));
}

}  // namespace

// build() reads settings and fills lists through db_ at once, so the database pointer must not be
// null.
LogView::LogView(std::shared_ptr<Database> db, Glib::RefPtr<Gtk::Application> app)
    : db_(std::move(db)), app_(std::move(app)) {
  build();
}

LogView::~LogView() = default;

// --- construction ---

void LogView::build() {
  root_.append(clamp_);
  clamp_.set_margin_top(32);
  clamp_.set_margin_bottom(32);
  clamp_.set_margin_start(16);
  clamp_.set_margin_end(16);
  clamp_.set_child(content_);

  // Read once while building; reload() does not read it again, and the summary cards and the rate
  // lookup use this copy.
  base_currency_ = db_->get_setting_or("base_currency", "USD");
  const auto all = ExchangeRateService::supported_currencies();
  const auto labels = currency_labels();
  std::vector<Glib::ustring> currency_items;
  // Codes and dropdown items are filled in the same pass, so a dropdown position is also the index
  // of its code in currency_codes_. `labels` is indexed like the supported currencies, hence the
  // shared i.
  for (std::size_t i : log_logic::currency_order(base_currency_)) {
    currency_codes_.emplace_back(all[i].code);
    currency_items.emplace_back(labels[i]);
  }
  *month_ = current_year_month();

  // Needs base_currency_ and the month set above, because it fills the cards straight away. The
  // amount row after it takes its first symbol from currency_codes_.
  build_summary(content_);
  build_amount_row(content_);
  content_.append(type_box_);
  type_box_.add_css_class("linked");
  type_box_.add_css_class("type-toggle");
  type_box_.set_halign(Gtk::Align::CENTER);
  expense_toggle_.set_hexpand(true);
  income_toggle_.set_hexpand(true);
  // Grouped toggles switch each other off, so choosing one type releases the other.
  income_toggle_.set_group(expense_toggle_);
  // No handler is connected yet, so this does not run on_type_toggled; the category list is filled
  // for expenses further down to match.
  expense_toggle_.set_active(true);
  type_box_.append(expense_toggle_);
  type_box_.append(income_toggle_);

  build_quick_entry();
  content_.append(quick_group_);

  category_row_.set_model(category_model_);
  category_row_.set_factory(make_category_item_factory());
  category_row_.set_list_factory(make_category_item_factory());
  populate_categories_from_db(*db_, *category_model_, *category_ids_, TransactionType::Expense);
  currency_row_.set_model(Gtk::StringList::create(currency_items));
  // Position 0 is the base currency when it is a supported one. Setting it before the handlers are
  // connected starts no rate lookup, which matters because rate_lookup_ is not made yet.
  currency_row_.set_selected(0);
  build_form();
  content_.append(form_group_);

  // The editor gets a way to read the amount and not a copy, so its remainder can follow what is
  // in the entry at that moment.
  split_editor_ = std::make_unique<SplitEditor>(db_, [this] { return std::string(amount_entry_.get_text()); });
  content_.append(split_editor_->box());

  receipts_ = receipts::make_section();
  content_.append(*receipts_.box);

  rate_label_.add_css_class("dim-label");
  rate_label_.add_css_class("caption");
  rate_label_.set_halign(Gtk::Align::START);
  rate_label_.set_margin_start(16);
  // Stays hidden until a rate state other than Base arrives in on_rate_state.
  rate_label_.set_visible(false);
  content_.append(rate_label_);

  build_buttons();
  content_.append(button_row_);

  content_.append(recent_group_);

  rate_lookup_ = std::make_unique<RateLookup>(
      db_, base_currency_,
      [this]() -> std::shared_ptr<const RateFetcher> {
        // The factory is looked up when this runs, not when the page is built, so one set after
        // construction is still used. Without one the service makes its own fetcher.
        if (fetcher_factory_) return fetcher_factory_();
        return ExchangeRateService(*db_).make_fetcher();
      },
      [this](const log_save::RateState& state) { on_rate_state(state); });

  // Comes after the widgets, the split editor, the receipts section and the rate lookup exist,
  // since the handlers use them without null checks. It also keeps the initial settings above from
  // setting off handlers.
  connect_handlers();
  refresh_recent();
  fill_template_list();
  // Connected after the first fill: the first showing needs no second one.
  root_.signal_map().connect(sigc::mem_fun(*this, &LogView::reload));
}

// Runs when the page is shown again, so changes made elsewhere appear in the cards, the recent
// list and the templates. The form's fields are not touched here.
void LogView::reload() {
  refresh_cards();
  refresh_recent();
  fill_template_list();
}

void LogView::set_summary_amount(Gtk::Label& label, std::string_view text) {
  // The currency code in a smaller size after the figure: the pair fits a narrow card on one line.
  const auto space = text.rfind(' ');
  // The last space separates figure and code, so spaces inside the figure stay with the figure. A
  // text without a space has no code to shrink and is set as plain text.
  if (space == std::string_view::npos) {
    label.set_text(Glib::ustring(std::string(text)));
    return;
  }
  // "+12.00 USD" becomes "+12.00" at full size and " USD" at 70%. Both pieces are escaped because
  // set_markup parses the whole string; a bare "&" or "<" would break it.
  label.set_markup(fmt::format("{}<span size=\"70%\"> {}</span>",
                               Glib::Markup::escape_text(std::string(text.substr(0, space))).raw(),
                               Glib::Markup::escape_text(std::string(text.substr(space + 1))).raw()));
}

// The widgets are managed, so the card belongs to the box it is appended to. The returned pointers
// are borrowed and last as long as the card does.
std::pair<Gtk::Box*, Gtk::Label*> LogView::make_summary_card(std::string_view title) {
  auto* card = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
  card->add_css_class("card");
  card->add_css_class("summary-card");
  card->set_hexpand(true);
  auto* heading = Gtk::make_managed<Gtk::Label>(std::string(title));
  heading->add_css_class("summary-card-label");
  heading->set_halign(Gtk::Align::START);
  auto* amount = Gtk::make_managed<Gtk::Label>("0.00");
  amount->add_css_class("summary-card-amount");
  amount->set_halign(Gtk::Align::START);
  // A long figure breaks before its currency rather than widening the page past the window.
  amount->set_wrap(true);
  amount->set_wrap_mode(Pango::WrapMode::WORD);
  // halign places the label in the card; this aligns the lines inside it, which shows once the
  // text wraps.
  amount->set_xalign(0.0f);
  card->append(*heading);
  card->append(*amount);
  return {card, amount};
}

void LogView::build_summary(Gtk::Box& content) {
  summary_row_.set_halign(Gtk::Align::CENTER);
  auto [income_card, income] = make_summary_card("INCOME");
  auto [expense_card, expense] = make_summary_card("EXPENSES");
  auto [net_card, net] = make_summary_card("NET");
  // These pointers must be set before refresh_cards, which dereferences them.
  income_label_ = income;
  expense_label_ = expense;
  net_label_ = net;
  summary_row_.append(*income_card);
  summary_row_.append(*expense_card);
  summary_row_.append(*net_card);
  refresh_cards();
  content.append(summary_row_);

  // Choosing a month redraws the cards for it; the recent list and the form's date are left as
  // they are.
  month_nav_ = std::make_unique<MonthNav>([this](std::int32_t year, std::uint32_t month) {
    *month_ = {year, month};
    refresh_cards();
  });
  content.append(*month_nav_->container);
}

void LogView::build_amount_row(Gtk::Box& content) {
  amount_row_.set_halign(Gtk::Align::CENTER);
  amount_row_.set_valign(Gtk::Align::CENTER);
  // Both labels sit in the row from the start, one on each side of the entry, and
  // show_currency_symbol decides which one is visible.
  for (Gtk::Label* symbol : {&currency_prefix_label_, &currency_suffix_label_}) {
    symbol->add_css_class("currency-symbol");
    symbol->add_css_class("amount-display");
  }
  amount_entry_.set_placeholder_text("0.00");
  amount_entry_.set_input_purpose(Gtk::InputPurpose::NUMBER);
  amount_entry_.set_alignment(0.5f);
  // The same width amount_entry_fit gives an empty text, so the entry does not jump on the first
  // character.
  amount_entry_.set_width_chars(4);
  amount_entry_.add_css_class("amount-hero");
  amount_row_.append(currency_prefix_label_);
  amount_row_.append(amount_entry_);
  amount_row_.append(currency_suffix_label_);
  // The front code matches dropdown position 0, which build() selects later.
  show_currency_symbol(currency_codes_.empty() ? std::string("USD") : currency_codes_.front());
  content.append(amount_row_);

  expression_label_.add_css_class("dim-label");
  expression_label_.add_css_class("caption");
  expression_label_.set_visible(false);
  content.append(expression_label_);
}

void LogView::build_quick_entry() {
  quick_entry_row_.set_show_apply_button(false);
  quick_group_.add(quick_entry_row_);

  quick_preview_box_.set_margin_start(12);
  quick_preview_box_.set_margin_end(12);
  quick_preview_box_.set_margin_top(4);
  quick_preview_box_.set_margin_bottom(4);
  // Hidden while there is nothing to preview.
  quick_preview_box_.set_visible(false);
  quick_category_icon_.set_from_icon_name("folder-symbolic");
  quick_category_icon_.set_pixel_size(20);
  quick_category_label_.add_css_class("caption");
  quick_amount_label_.add_css_class("heading");
  quick_detail_label_.add_css_class("dim-label");
  // Taking the spare width pushes the Add button to the end of the row; with the ellipsis a long
  // note is cut short and does not widen the page.
  quick_detail_label_.set_hexpand(true);
  quick_detail_label_.set_halign(Gtk::Align::START);
  quick_detail_label_.set_ellipsize(Pango::EllipsizeMode::END);
  quick_add_button_.add_css_class("suggested-action");
  quick_add_button_.add_css_class("pill");
  quick_add_button_.set_valign(Gtk::Align::CENTER);
  quick_preview_box_.append(quick_category_icon_);
  quick_preview_box_.append(quick_category_label_);
  quick_preview_box_.append(quick_amount_label_);
  quick_preview_box_.append(quick_detail_label_);
  quick_preview_box_.append(quick_add_button_);
  quick_group_.add(quick_preview_box_);
}

void LogView::build_form() {
  form_group_.add(category_row_);
  form_group_.add(currency_row_);

  // Kept for the whole page: the date row and the "Using the rate of" line show dates in the same
  // pattern.
  date_format_ = db_->get_date_format_string();
  selected_date_ = clock().today();
  // The callback records a date picked in the row itself. Changes from code go the other way,
  // through set_selected_date, which also updates the row.
  date_row_ = make_form_date_row(selected_date_, date_format_, 4, [this](Date d) { selected_date_ = d; });
  // Packed at the end with the date: an expanding label would strand the two buttons mid-row.
  date_row_.label->set_hexpand(false);
  // Each button is put in front of the one before, so the loop runs in reverse of what is seen:
  // Today, then Yesterday, then the date.
  for (Gtk::Button* b : {&yesterday_button_, &today_button_}) {
    b->add_css_class("flat");
    b->add_css_class("caption");
    b->set_valign(Gtk::Align::CENTER);
    date_row_.suffix->prepend(*b);
  }
  form_group_.add(*date_row_.row);

  form_group_.add(payee_row_);
  form_group_.add(note_row_);
  form_group_.add(tags_row_);
  form_group_.add(split_switch_);
}

void LogView::build_buttons() {
  button_row_.set_halign(Gtk::Align::CENTER);
  button_row_.set_margin_top(8);
  save_button_.add_css_class("suggested-action");
  save_button_.add_css_class("pill");
  save_button_.add_css_class("save-button");
  save_next_button_.add_css_class("flat");
  save_next_button_.add_css_class("pill");

  template_button_.set_icon_name("document-open-symbolic");
  template_button_.add_css_class("flat");
  template_button_.set_tooltip_text("Load template");
  template_button_.set_valign(Gtk::Align::CENTER);
  template_list_.add_css_class("boxed-list");
  template_list_.set_selection_mode(Gtk::SelectionMode::NONE);
  // No sideways scrolling; the list scrolls vertically once it is taller than allowed.
  template_scroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  template_scroller_.set_max_content_height(300);
  // Lets the popover take the list's own height up to the 300 px limit. Without it the scroller
  // would ask for little height even for a few templates.
  template_scroller_.set_propagate_natural_height(true);
  // At least 280 px wide; -1 leaves the height to the list.
  template_scroller_.set_size_request(280, -1);
  template_scroller_.set_child(template_list_);
  template_popover_.set_child(template_scroller_);
  template_button_.set_popover(template_popover_);

  save_template_button_.add_css_class("flat");
  save_template_button_.add_css_class("pill");

  button_row_.append(save_button_);
  button_row_.append(save_next_button_);
  button_row_.append(template_button_);
  button_row_.append(save_template_button_);
}

void LogView::connect_handlers() {
  // Amount: width, preview and error reset on every change; the check when the focus leaves.
  amount_entry_.signal_changed().connect(sigc::mem_fun(*this, &LogView::on_amount_changed));
  auto focus = Gtk::EventControllerFocus::create();
  focus->signal_leave().connect(sigc::mem_fun(*this, &LogView::on_amount_focus_left));
  // The widget takes over the controller, so the local reference may end with this function.
  amount_entry_.add_controller(focus);
  attach_numpad(amount_entry_);

  currency_row_.connect_selected_changed(sigc::mem_fun(*this, &LogView::on_currency_selected));
  // Switching type makes both toggles emit, one going off and one coming on. The test for active
  // lets the change through once, for the type just chosen.
  expense_toggle_.signal_toggled().connect([this] {
    if (expense_toggle_.get_active()) on_type_toggled(TransactionType::Expense);
  });
  income_toggle_.signal_toggled().connect([this] {
    if (income_toggle_.get_active()) on_type_toggled(TransactionType::Income);
  });

  // The clock is read at the click, so a page left open past midnight still gives the right day.
  today_button_.signal_clicked().connect([this] { set_selected_date(clock().today()); });
  yesterday_button_.signal_clicked().connect([this] { set_selected_date(add_days(clock().today(), -1)); });

  quick_entry_row_.connect_changed(sigc::mem_fun(*this, &LogView::on_quick_entry_changed));
  quick_add_button_.signal_clicked().connect(sigc::mem_fun(*this, &LogView::on_quick_add));
  // Emits the button's own signal, so applying, pressing Enter and clicking take the same path
  // through on_quick_add.
  quick_entry_row_.signal_apply().connect([this] { g_signal_emit_by_name(quick_add_button_.gobj(), "clicked"); });
  // Enter adds as well (the row shows no apply button of its own).
  quick_entry_row_.signal_entry_activated().connect(
      [this] { g_signal_emit_by_name(quick_add_button_.gobj(), "clicked"); });

  // Note and payee share one handler, so a rule is looked for again after a change in either
  // field.
  note_row_.connect_changed(sigc::mem_fun(*this, &LogView::match_rule_on_change));
  payee_row_.connect_changed(sigc::mem_fun(*this, &LogView::match_rule_on_change));

  // With split on, each line carries its own category, so the single category row is hidden. The
  // editor is told the current type because its lines offer that type's categories.
  split_switch_.connect_toggled([this] {
    const bool on = split_switch_.get_active();
    category_row_.set_visible(!on);
    split_editor_->set_open(on, shown_type());
  });
  split_editor_->add_button().signal_clicked().connect([this] { split_editor_->add_row(shown_type()); });

  receipts_.attach_button->signal_clicked().connect([this] {
    // The file is chosen later, when the page may already be gone. The callback therefore holds a
    // weak handle and does nothing if it cannot be locked.
    receipts::choose_receipt_file(*receipts_.attach_button,
                                  [weak = weak_self()](const std::filesystem::path& path) {
                                    if (auto self = weak.lock()) (*self)->attach_receipt_file(path);
                                  });
  });
  // Passes the click on to the attach button, so both buttons open the same chooser.
  receipts_.more_button->signal_clicked().connect([this] { g_signal_emit_by_name(receipts_.attach_button->gobj(), "clicked"); });

  save_button_.signal_clicked().connect(sigc::mem_fun(*this, &LogView::on_save_clicked));
  save_next_button_.signal_clicked().connect(sigc::mem_fun(*this, &LogView::on_save_next_clicked));
  save_template_button_.signal_clicked().connect(sigc::mem_fun(*this, &LogView::on_save_template_clicked));
}

// --- what the main window calls ---

void LogView::populate_categories_from_db(const Database& db, Gtk::StringList& model, std::vector<Id>& ids,
                                          TransactionType type) {
  // Empties the model and the ids first, so a failed query leaves both empty and no old category
  // can be picked under the new type.
  model.splice(0, model.get_n_items(), {});
  ids.clear();
  std::vector<Category> categories;
  try {
    categories = db.list_categories(type);
  } catch (const std::exception&) {
    return;
  }
  std::vector<Glib::ustring> items;
  items.reserve(categories.size());
  for (const auto& text : category_item_strings(categories)) items.emplace_back(text);
  // Ids and items come from the same list in the same order, so a dropdown position gives the
  // category's id. The ids are complete before the splice, which notifies whoever watches the
  // model.
  for (const auto& c : categories) ids.push_back(c.id);
  model.splice(0, 0, items);
}

void LogView::focus_amount() {
  // Bound to the entry (a trackable), so the timeout is dropped if the page goes first.
  Glib::signal_timeout().connect_once(sigc::hide_return(sigc::mem_fun(amount_entry_, &Gtk::Widget::grab_focus)), 300);
}

// Takes the database, labels, currency and month as arguments and reads nothing from a page, so
// the caller decides which cards are filled.
void LogView::refresh_summary(const Database& db, Gtk::Label& income, Gtk::Label& expense, Gtk::Label& net,
                              std::string_view currency, int year, unsigned month) {
  // Each total is read on its own and counts as 0 when its query fails; the other one still shows,
  // and the net is worked out from what was read.
  auto total = [&](TransactionType kind) {
    try {
      return db.get_monthly_total(year, month, kind);
    } catch (const std::exception&) {
      return 0.0;
    }
  };
  const auto texts =
      log_logic::summary_texts(total(TransactionType::Income), total(TransactionType::Expense), currency);
  set_money_label(income, texts.income);
  set_money_label(expense, texts.expense);
  set_money_label(net, texts.net);
}

void LogView::refresh_cards() {
  refresh_summary(*db_, *income_label_, *expense_label_, *net_label_, base_currency_, month_->year, month_->month);
}

// Walks the widget tree depth first and adds to `out` in child order without clearing it. It does
// not descend into a row it has found, so rows nested in another are not listed.
void LogView::collect_action_rows(Gtk::Widget& widget, std::vector<Gtk::Widget*>& out) {
  for (Gtk::Widget* child = widget.get_first_child(); child; child = child->get_next_sibling()) {
    if (ADW_IS_ACTION_ROW(child->gobj()))
      out.push_back(child);
    else
      collect_action_rows(*child, out);
  }
}

// --- amount and currency ---

void LogView::on_amount_changed() {
  const std::string text = amount_entry_.get_text();
  const auto fit = log_logic::amount_entry_fit(text);
  amount_entry_.set_width_chars(fit.width_chars);
  // Removes the size classes that do not fit, so at most one remains. At full size the fitting
  // class is empty, and both are taken off.
  for (std::string_view size : log_logic::kAmountSizeClasses)
    if (size != fit.size_class) amount_entry_.remove_css_class(std::string(size));
  if (!fit.size_class.empty()) amount_entry_.add_css_class(std::string(fit.size_class));
  if (const auto preview = log_logic::expression_preview(text)) {
    expression_label_.set_text(*preview);
    expression_label_.set_visible(true);
  } else {
    expression_label_.set_visible(false);
  }
  // The mark goes away while the user types and is decided again when the focus leaves.
  amount_entry_.remove_css_class("error");
  // The split editor's remainder follows the amount, so its label and Save agree.
  if (split_switch_.get_active()) split_editor_->update_remaining();
}

void LogView::on_amount_focus_left() {
  const auto mark = log_logic::amount_error_mark(amount_entry_.get_text().raw());
  // An empty text leaves the classes as they are; emptying the entry has already cleared the mark
  // through on_amount_changed.
  if (!mark) return;
  if (*mark)
    amount_entry_.add_css_class("error");
  else
    amount_entry_.remove_css_class("error");
}

std::string LogView::selected_currency() const {
  // The wrapper's getter is not const, hence the cast; reading the selection changes nothing.
  const guint position = const_cast<adw::ComboRow&>(currency_row_).get_selected();
  // With no selection GTK gives its invalid position, the largest guint, which fails this test and
  // falls through to "USD".
  if (position < currency_codes_.size()) return currency_codes_[position];
  return "USD";
}

// Changing from USD to EUR hides the "$" before the entry and shows "€" after it. The hidden label
// keeps its old text, which does no harm because a label's text is set whenever it is shown.
void LogView::show_currency_symbol(const std::string& code) {
  const auto info = log_logic::currency_info(code);
  Gtk::Label& shown = info.after ? currency_suffix_label_ : currency_prefix_label_;
  Gtk::Label& hidden = info.after ? currency_prefix_label_ : currency_suffix_label_;
  shown.set_text(info.symbol);
  shown.set_visible(true);
  hidden.set_visible(false);
}

void LogView::on_currency_selected() {
  const guint position = currency_row_.get_selected();
  // An emptied selection leaves the symbol and the rate of the last currency in place.
  if (position >= currency_codes_.size()) return;
  const std::string code = currency_codes_[position];
  show_currency_symbol(code);
  // The result does not come back from this call but through on_rate_state, which the lookup was
  // given in build().
  rate_lookup_->choose(code);
}

// Only the label is set here; the state itself stays with the lookup.
void LogView::on_rate_state(const log_save::RateState& state) {
  using Status = log_save::RateState::Status;
  switch (state.status) {
    case Status::Base:
      rate_label_.set_visible(false);
      break;
    case Status::Pending:
      rate_label_.set_text("Fetching exchange rate...");
      rate_label_.set_visible(true);
      break;
    case Status::Ready:
      // as_of is set when the rate is an older stored one, and then a second line names its day. A
      // fresh rate takes one line, such as "1 EUR = 1.0850 USD".
      rate_label_.set_text(state.as_of ? log_logic::rate_text(state.code, state.rate, base_currency_) + "\n" +
                                             log_logic::rate_as_of_text(*state.as_of, date_format_)
                                       : log_logic::rate_text(state.code, state.rate, base_currency_));
      rate_label_.set_visible(true);
      break;
    case Status::Failed:
      rate_label_.set_text("Could not fetch exchange rate");
      rate_label_.set_visible(true);
      break;
  }
}

// An empty factory brings back the service's own fetcher.
void LogView::set_rate_fetcher_factory(RateLookup::FetcherFactory factory) { fetcher_factory_ = std::move(factory); }

// --- type and date ---

void LogView::on_type_toggled(TransactionType type) {
  // The list is refilled before the selection is set, since the index below belongs to the new
  // type's list. Each type has its own remembered index.
  populate_categories_from_db(*db_, *category_model_, *category_ids_, type);
  category_row_.set_selected(type == TransactionType::Expense ? expense_category_index_ : income_category_index_);
  // Split lines offer the categories of the type the transaction now has.
  if (split_switch_.get_active()) split_editor_->retype(type);
}

// Keeps the stored date and the date shown in step; setting one alone would let the row show a
// different day from the one held.
void LogView::set_selected_date(Date date) {
  selected_date_ = date;
  date_row_.show(date);
}

// Borrowed pointers into the page, valid while it lives. The values are matched by position, so
// their order must follow the members of Parts; two labels swapped here would still compile.
LogView::Parts LogView::parts() {
  return Parts{income_label_,
               expense_label_,
               net_label_,
               &expression_label_,
               &currency_prefix_label_,
               &currency_suffix_label_,
               &rate_label_,
               date_row_.label,
               &quick_entry_row_,
               &quick_preview_box_,
               &quick_category_label_,
               &quick_amount_label_,
               &quick_detail_label_,
               &quick_add_button_,
               &payee_row_,
               &note_row_,
               &tags_row_,
               &split_switch_,
               split_editor_.get(),
               &save_button_,
               &save_next_button_,
               &save_template_button_,
               &template_list_,
               &recent_group_,
               &receipts_,
               &pending_receipts_,
               &rate_lookup_->state()};
}

}  // namespace pursly
