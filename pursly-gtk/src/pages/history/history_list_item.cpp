/*
 * One reusable line of the history list that can appear as a day header, a transaction row or a
 * day footer. Each form is a separate part, built on first use and then kept; a show_ call fills
 * its part and hides the others through show_only. row_id_ is set only while a row is shown, and
 * the hover, check and delete handlers test it before acting. Since a line may be filled again
 * with other data, every show_ call must undo what the previous one left. Selection is applied by
 * set_selection, after show_row has set the id.
 */
#include "pages/history/history_list_item.hpp"

#include <adwaita.h>

#include "theme/stylesheet.hpp"

namespace pursly {

namespace {

// The rows of one day read as one card, like a boxed list: each row draws its share of the
// outline, the first and last ones the rounded ends.
constexpr const char* kHistoryCss = R"css(
listview.history-list {
  background: none;
  color: inherit;
}
listview.history-list > row {
  padding: 0;
  background: none;
  border-radius: 0;
}
/* The keyboard focus shows on a row's card, never around the page's top. */
listview.history-list > row:focus-visible {
  outline: none;
}
listview.history-list > row:focus-visible > .history-line > .history-card,
.history-line:focus-visible > .history-card {
  outline: 2px solid @accent_color;
  outline-offset: -2px;
}
.history-card {
  min-height: 52px;
  padding: 0 10px 0 12px;
  background-color: @card_bg_color;
  color: @card_fg_color;
  border-style: solid;
  border-color: alpha(currentColor, 0.09);
  border-width: 0 1px 1px 1px;
}
.history-card.first {
  margin-top: 4px;
  border-top-width: 1px;
  border-top-left-radius: 12px;
  border-top-right-radius: 12px;
}
.history-card.last {
  margin-bottom: 4px;
  border-bottom-left-radius: 12px;
  border-bottom-right-radius: 12px;
}
listview.history-list > row:hover .history-card {
  background-image: image(alpha(currentColor, 0.03));
}
listview.history-list > row:active .history-card {
  background-image: image(alpha(currentColor, 0.08));
}
/* Filter chips: pills sized for a row of many. */
button.pill.history-chip {
  padding: 3px 14px;
  min-height: 24px;
  font-weight: normal;
}
button.pill.history-chip.outlined {
  background: none;
  box-shadow: inset 0 0 0 1px alpha(currentColor, 0.25);
}
button.pill.history-chip.outlined:checked {
  background-color: alpha(currentColor, 0.15);
}
.history-row-title {
  font-weight: 500;
}
)css";

}  // namespace

std::string_view history_css() { return kHistoryCss; }

void install_history_css() {
  static bool installed = false;
  GdkDisplay* display = gdk_display_get_default();
  // Without a display nothing is marked as installed, so a later call can still add the styles.
  // Once they are in, further calls return here and do not add a second provider.
  if (installed || !display) return;
  installed = true;
  auto provider = Gtk::CssProvider::create();
  provider->load_from_data(kHistoryCss);
  // The display keeps its own reference for the life of the process.
  gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(provider->gobj()), kStylesheetPriority);
}

// Header: the weekday (or TODAY / YESTERDAY) and the date below it.
struct HistoryListItem::HeaderPart {
  Gtk::Box box{Gtk::Orientation::VERTICAL, 0};
  Gtk::Label title;
  Gtk::Label detail;
  HeaderPart() {
    title.set_halign(Gtk::Align::START);
    title.add_css_class("date-header");
    detail.set_halign(Gtk::Align::START);
    detail.add_css_class("date-header-detail");
    box.append(title);
    box.append(detail);
  }
};

// Row: [check] [icon] title/subtitle, amount, [delete], ">". The check button comes with the
// first selection mode and the delete button with the first hover.
struct HistoryListItem::RowPart {
  // The box is declared first and so destroyed last, after the widgets it contains. The two
  // unique_ptr buttons stay null until needed, so code that only wants to hide or read them has to
  // test them first.
  Gtk::Box box{Gtk::Orientation::HORIZONTAL, 12};
  std::unique_ptr<Gtk::CheckButton> check;
  Gtk::Image icon;
  Gtk::Box texts{Gtk::Orientation::VERTICAL, 2};
  Gtk::Label title;
  Gtk::Label subtitle;
  Gtk::Label amount;
  std::unique_ptr<Gtk::Button> remove;
  Gtk::Image next;
  RowPart() {
    box.add_css_class("history-card");
    icon.set_pixel_size(24);
    title.set_halign(Gtk::Align::START);
    // Halign places the label in its box, while xalign places the text inside the label; both are
    // needed to keep a shortened text at the left edge.
    title.set_xalign(0);
    title.set_ellipsize(Pango::EllipsizeMode::END);
    title.add_css_class("history-row-title");
    subtitle.set_halign(Gtk::Align::START);
    subtitle.set_xalign(0);
    subtitle.set_ellipsize(Pango::EllipsizeMode::END);
    subtitle.add_css_class("caption");
    subtitle.add_css_class("dim-label");
    texts.set_valign(Gtk::Align::CENTER);
    // The texts take the spare width, which pushes the amount and the arrow to the right end.
    texts.set_hexpand(true);
    texts.set_margin_top(8);
    texts.set_margin_bottom(8);
    texts.append(title);
    texts.append(subtitle);
    amount.add_css_class("amount-display");
    amount.set_valign(Gtk::Align::CENTER);
    next.set_from_icon_name("pursly-next");
    next.add_css_class("dim-label");
    box.append(icon);
    box.append(texts);
    box.append(amount);
    box.append(next);
  }
  ~RowPart() {
    // Takes the optional buttons out while the box still exists. Otherwise they would be destroyed
    // as members while still being its children.
    if (check) box.remove(*check);
    if (remove) box.remove(*remove);
  }
};

// Footer: the day's net and the running balance, at the end.
struct HistoryListItem::FooterPart {
  Gtk::Box box{Gtk::Orientation::VERTICAL, 0};
  Gtk::Label net;
  Gtk::Label balance;
  FooterPart() {
    net.set_halign(Gtk::Align::END);
    net.set_margin_top(4);
    net.set_margin_bottom(12);
    net.set_margin_end(8);
    net.add_css_class("day-net");
    balance.set_halign(Gtk::Align::END);
    balance.set_margin_end(8);
    balance.set_margin_bottom(12);
    balance.add_css_class("day-net");
    balance.set_opacity(0.75);
    box.append(net);
    box.append(balance);
  }
};

// Lines are built for the viewport only, but a few hundred at a time: each builds just the parts
// it shows.
HistoryListItem::HistoryListItem() : Gtk::Box(Gtk::Orientation::VERTICAL, 0) { add_css_class("history-line"); }

HistoryListItem::~HistoryListItem() {
  // The parts' boxes are children of this box: let go of them before the parts themselves go.
  for (Gtk::Widget* part : {header_ ? static_cast<Gtk::Widget*>(&header_->box) : nullptr,
                            row_ ? static_cast<Gtk::Widget*>(&row_->box) : nullptr,
                            footer_ ? static_cast<Gtk::Widget*>(&footer_->box) : nullptr})
    if (part && part->get_parent() == this) remove(*part);
}

// Builds the part on the first call and returns the same one afterwards, so references to its
// labels stay valid for the life of the line.
HistoryListItem::HeaderPart& HistoryListItem::header() {
  if (!header_) {
    header_ = std::make_unique<HeaderPart>();
    append(header_->box);
  }
  return *header_;
}

// Builds the row once, along with its hover controller. The controller belongs to the row's box,
// so the handlers are connected once however often the line is refilled.
HistoryListItem::RowPart& HistoryListItem::row() {
  if (!row_) {
    row_ = std::make_unique<RowPart>();
    append(row_->box);
    // The delete button shows while the pointer is over the row (outside selection mode).
    auto motion = Gtk::EventControllerMotion::create();
    motion->signal_enter().connect([this](double, double) {
      // delete_button() may build the button here. Selection mode is tested at the moment of
      // entry, so switching it takes effect without reconnecting.
      if (row_id_ && !selection_mode_) delete_button().set_visible(true);
    });
    motion->signal_leave().connect([this] {
      // Tests the pointers and does not call delete_button(), which would build a button just to
      // hide it.
      if (row_ && row_->remove) row_->remove->set_visible(false);
    });
    row_->box.add_controller(motion);
  }
  return *row_;
}

// Creates the check button hidden and puts it ahead of the icon. Showing it is left to
// set_selection.
Gtk::CheckButton& HistoryListItem::check_button() {
  auto& r = row();
  if (!r.check) {
    r.check = std::make_unique<Gtk::CheckButton>();
    r.check->set_valign(Gtk::Align::CENTER);
    r.check->set_name("selection-check");
    r.check->set_visible(false);
    r.box.prepend(*r.check);
    r.check->signal_toggled().connect([this] {
      // The signal also fires when the code sets the state. syncing_ filters those out, so
      // on_check hears only of changes made outside set_selection. The id is read at the time of
      // the click, as the line may show another transaction by then.
      if (!syncing_ && row_id_ && on_check) on_check(*row_id_, row_->check->get_active());
    });
  }
  return *r.check;
}

Gtk::Button& HistoryListItem::delete_button() {
  auto& r = row();
  if (!r.remove) {
    r.remove = std::make_unique<Gtk::Button>();
    r.remove->set_icon_name("pursly-delete");
    r.remove->add_css_class("flat");
    r.remove->add_css_class("circular");
    r.remove->set_valign(Gtk::Align::CENTER);
    r.remove->set_tooltip_text("Delete transaction");
    r.remove->set_visible(false);
    // Placed right after the amount, which puts it before the arrow although it is built later
    // than both.
    r.remove->insert_after(r.box, r.amount);
    r.remove->signal_clicked().connect([this] {
      // Passes the button along with the id, giving the callback a widget to work from.
      if (row_id_ && on_delete) on_delete(*row_id_, *row_->remove);
    });
  }
  return *r.remove;
}

HistoryListItem::FooterPart& HistoryListItem::footer() {
  if (!footer_) {
    footer_ = std::make_unique<FooterPart>();
    append(footer_->box);
  }
  return *footer_;
}

// Visits only the parts already built and creates none. The part to show must therefore exist
// before the call, which is why callers fetch it first.
void HistoryListItem::show_only(Gtk::Widget* part) {
  if (header_) header_->box.set_visible(part == &header_->box);
  if (row_) row_->box.set_visible(part == &row_->box);
  if (footer_) footer_->box.set_visible(part == &footer_->box);
}

// These two queries answer false for a part not yet built, while the accessors below build the
// part they return a label or icon from.
bool HistoryListItem::is_checked() const { return row_ && row_->check && row_->check->get_active(); }
bool HistoryListItem::check_visible() const { return row_ && row_->check && row_->check->get_visible(); }
Gtk::Label& HistoryListItem::title_label() { return row().title; }
Gtk::Label& HistoryListItem::subtitle_label() { return row().subtitle; }
Gtk::Label& HistoryListItem::amount_label() { return row().amount; }
Gtk::Image& HistoryListItem::icon() { return row().icon; }
Gtk::Label& HistoryListItem::header_label() { return header().title; }
Gtk::Label& HistoryListItem::header_detail_label() { return header().detail; }
Gtk::Label& HistoryListItem::net_label() { return footer().net; }
Gtk::Label& HistoryListItem::balance_label() { return footer().balance; }

void HistoryListItem::show_header(const history::DayHeader& header_text) {
  // Clearing the id disarms the row's handlers, as the row part may still exist, hidden, from an
  // earlier use of this line.
  row_id_.reset();
  // TODAY takes the focus when the current month is shown; other headers are passed over.
  set_focusable(header_text.today);
  today_ = header_text.today;
  kind_ = history::Item::Kind::Header;
  auto& h = header();
  show_only(&h.box);
  h.title.set_text(header_text.title);
  // The name is reset to empty for other days, so a line that once showed today does not keep it.
  h.title.set_name(header_text.today ? "today-header" : "");
  // A header without detail only hides the label. Its old text stays but is not seen, and the next
  // detail overwrites it before use.
  h.detail.set_visible(header_text.detail.has_value());
  if (header_text.detail) h.detail.set_text(*header_text.detail);
}

void HistoryListItem::show_footer(const history::SignedText& net, const std::string& balance) {
  row_id_.reset();
  set_focusable(false);
  kind_ = history::Item::Kind::Footer;
  auto& f = footer();
  show_only(&f.box);
  f.net.set_text(net.text);
  // The opposite class is removed before the right one is added: a reused line may carry the
  // colour of the previous day, and both classes together would conflict.
  f.net.remove_css_class(net.income ? "amount-expense" : "amount-income");
  f.net.add_css_class(net.income ? "amount-income" : "amount-expense");
  f.balance.set_text(balance);
}

// Fills the line with a transaction. first and last tell where it sits in its day and choose the
// rounded ends of the card; a day with a single row gets both.
void HistoryListItem::show_row(const history::Row& data, const std::string& icon_name, bool first, bool last) {
  row_id_ = data.id;
  kind_ = history::Item::Kind::Row;
  set_focusable(true);
  auto& r = row();
  show_only(&r.box);
  // Plain text setters: names, payees and notes show exactly as typed.
  r.title.set_text(data.title);
  r.subtitle.set_text(data.description);
  // Hiding an empty subtitle lets the title sit centred in the row without a gap below it.
  r.subtitle.set_visible(!data.description.empty());
  r.amount.set_text(data.amount_text);
  const bool income = data.type == TransactionType::Income;
  r.amount.remove_css_class(income ? "amount-expense" : "amount-income");
  r.amount.add_css_class(income ? "amount-income" : "amount-expense");
  r.icon.set_visible(!icon_name.empty());
  // Skips setting an icon the image already has, which is common when a line is refilled during
  // scrolling.
  if (!icon_name.empty() && r.icon.get_icon_name().raw() != icon_name) r.icon.set_from_icon_name(icon_name);
  // Both branches are needed, here and for "last": a reused line would otherwise keep a rounded
  // end in the middle of a day.
  if (first)
    r.box.add_css_class("first");
  else
    r.box.remove_css_class("first");
  if (last)
    r.box.add_css_class("last");
  else
    r.box.remove_css_class("last");
  // A delete button left visible by the pointer must not carry over to the new transaction; the
  // next hover brings it back.
  if (r.remove) r.remove->set_visible(false);
}

// Call it after show_row, because the check's visibility depends on the row id being set at that
// moment.
void HistoryListItem::set_selection(bool selection_mode, bool selected) {
  selection_mode_ = selection_mode;
  // Nothing to do without a row part, or when selection is off and no check button was ever built.
  // This keeps ordinary browsing from creating check buttons.
  if (!row_ || (!selection_mode && !row_->check)) return;
  auto& check = check_button();
  // Raised around the programmatic change, so that set_active does not report back through
  // on_check as if the user had clicked.
  syncing_ = true;
  check.set_visible(selection_mode && row_id_.has_value());
  // Leaving selection mode also unticks the button, so is_checked() does not report an old choice.
  check.set_active(selection_mode && selected);
  syncing_ = false;
  // The pointer may be over the row when selection starts, and no leave event has hidden the
  // button yet.
  if (selection_mode && row_->remove) row_->remove->set_visible(false);
}

}  // namespace pursly
