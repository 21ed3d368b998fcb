/*
 * Shows the credit cards with their totals and runs the dialogs that add, edit, pay and delete
 * them. populate_cards reads all cards from the database and rebuilds the rows and the summary;
 * the row buttons open dialogs through present_alert, whose handlers write to the database and
 * then call populate_cards again. Handlers hold a weak pointer to the view, since a dialog may
 * still answer after the view is gone. Figures, texts and input checks come from the credit_cards
 * functions, so this code mostly moves values between widgets and those.
 */
#include "pages/credit_cards/credit_cards_view.hpp"

#include <fmt/format.h>

#include <functional>

#include "compat/adw.hpp"
#include "compat/dialogs.hpp"
#include "pages/budgets/budgets_logic.hpp"
#include "pages/credit_cards/credit_cards_logic.hpp"
#include "services/expr.hpp"
#include "util/clock.hpp"
#include "widgets/category_combo_logic.hpp"
#include "widgets/numpad.hpp"

namespace pursly {

namespace {

// Gets the chosen response; returns a message to keep the alert open with (its body shows it and
// the typed values stay), or nothing to let it close.
using ResponseFn = std::function<std::optional<std::string>(const std::string&)>;

// An alert over the window of `opener`, with an optional widget under its body.
void present_alert(Gtk::Widget& opener, const std::string& heading, const std::string& body,
                   const std::vector<adw::Response>& responses, const char* default_id, Gtk::Widget* extra,
                   ResponseFn on_response) {
  // The opener is needed only to find the window. Without one the alert is shown with no parent.
  Gtk::Window* window = adw::window_of(opener);
  GtkWidget* dialog = adw_message_dialog_new(window ? window->gobj() : nullptr, heading.c_str(),
                                             body.empty() ? nullptr : body.c_str());
  auto* msg = ADW_MESSAGE_DIALOG(dialog);
  for (const auto& r : responses) {
    adw_message_dialog_add_response(msg, r.id.c_str(), r.label.c_str());
    if (r.look == adw::Response::Look::Suggested)
      adw_message_dialog_set_response_appearance(msg, r.id.c_str(), ADW_RESPONSE_SUGGESTED);
    else if (r.look == adw::Response::Look::Destructive)
      adw_message_dialog_set_response_appearance(msg, r.id.c_str(), ADW_RESPONSE_DESTRUCTIVE);
  }
  adw_message_dialog_set_default_response(msg, default_id);
  // Closing the alert by Escape or the window manager answers "cancel" as well, so a handler that
  // acts only on its own confirming id ignores every way of backing out.
  adw_message_dialog_set_close_response(msg, "cancel");
  // The alert holds the extra widget from here on. Handlers read the rows inside it through plain
  // pointers, which works because they run while the alert still exists.
  if (extra) adw_message_dialog_set_extra_child(msg, extra->gobj());
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  // A response only hides the alert; once the handler has run, an idle callback shows it again
  // (refused input) or destroys it, whichever order the toolkit closes and responds in.
  gtk_window_set_hide_on_close(GTK_WINDOW(dialog), TRUE);
  g_signal_connect_data(
      dialog, "response",
      G_CALLBACK(+[](AdwMessageDialog* alert, const char* response, gpointer data) {
        // The handler runs before anything is shown again or destroyed, so it can still read the
        // typed values.
        const auto refused = (*static_cast<ResponseFn*>(data))(response ? response : "");
        if (refused) adw_message_dialog_set_body(alert, refused->c_str());
        // Keeps the alert alive until the idle callback has run; the matching unref is the
        // callback's last step. Without this reference the pointer captured there could dangle.
        g_object_ref(alert);
        Glib::signal_idle().connect_once([alert, keep = refused.has_value()] {
          if (keep)
            gtk_window_present(GTK_WINDOW(alert));
          else
            gtk_window_destroy(GTK_WINDOW(alert));
          g_object_unref(alert);
        });
      }),
      new ResponseFn(std::move(on_response)), [](gpointer data, GClosure*) { delete static_cast<ResponseFn*>(data); },
      GConnectFlags(0));
  gtk_window_present(GTK_WINDOW(dialog));
}

// Level bars carry no theme offsets here: their colour comes from the app's own classes.
void plain_level_bar(Gtk::LevelBar& bar) {
  // The range matches what credit_cards::bar_value returns, so a value can be set without scaling.
  bar.set_min_value(0.0);
  bar.set_max_value(1.0);
  bar.remove_offset_value(GTK_LEVEL_BAR_OFFSET_LOW);
  bar.remove_offset_value(GTK_LEVEL_BAR_OFFSET_HIGH);
  bar.remove_offset_value(GTK_LEVEL_BAR_OFFSET_FULL);
}

// Coloured by level as the budget bars are: warning from 75 %, error from 100 %.
void set_utilisation_level(Gtk::LevelBar& bar, double utilisation) {
  // Both classes are dropped first because the summary bar is reused on every refresh and would
  // otherwise keep the colour of an earlier level.
  bar.remove_css_class("warning");
  bar.remove_css_class("error");
  // level_class takes a percentage while the argument is a ratio, hence the factor of 100. An
  // empty answer means the normal colour.
  const std::string_view level = budgets::level_class(utilisation * 100.0);
  if (!level.empty()) bar.add_css_class(std::string(level));
}

}  // namespace

CreditCardsView::CreditCardsView(std::shared_ptr<Database> db, PageLoad load) : db_(std::move(db)) {
  total_balance_label_.add_css_class("amount-display");
  balance_row_.add_suffix(total_balance_label_);
  total_limit_label_.add_css_class("dim-label");
  limit_row_.add_suffix(total_limit_label_);
  plain_level_bar(utilisation_bar_);
  utilisation_bar_.set_hexpand(true);
  utilisation_bar_.set_valign(Gtk::Align::CENTER);
  utilisation_label_.add_css_class("caption");
  utilisation_label_.set_margin_start(8);
  utilisation_box_.append(utilisation_bar_);
  utilisation_box_.append(utilisation_label_);
  utilisation_box_.set_hexpand(true);
  utilisation_row_.add_suffix(utilisation_box_);
  summary_group_.add(balance_row_);
  summary_group_.add(limit_row_);
  summary_group_.add(utilisation_row_);
  content_.append(summary_group_);

  content_.append(cards_group_);

  add_button_.add_css_class("pill");
  add_button_.set_halign(Gtk::Align::CENTER);
  add_button_.set_margin_top(8);
  // No id means a new card; the Edit button of a row passes one through the same dialog.
  add_button_.signal_clicked().connect([this] { show_card_dialog(add_button_, std::nullopt); });
  content_.append(add_button_);

  // With any other load mode the widgets are built but hold no cards or totals until
  // populate_cards is called.
  if (load == PageLoad::Now) populate_cards();
}

void CreditCardsView::populate_cards() {
  // Takes out every row added by the last run, the "No credit cards" row included. The pointers
  // are dropped straight after, as removal may destroy a managed row.
  for (auto* row : card_rows_) cards_group_.remove(*row);
  card_rows_.clear();

  std::vector<CreditCard> cards;
  try {
    cards = db_->list_credit_cards();
  } catch (const std::exception&) {
    cards.clear();  // shown as no cards
  }
  // Read once so that all rows count their due days from the same date, even if midnight passes
  // during the loop.
  const Date today = clock().today();
  for (const auto& card : cards) add_card_row(card, today);

  const auto summary = credit_cards::summarise(cards);
  total_balance_label_.set_text(credit_cards::amount_text(summary.total_balance));
  total_limit_label_.set_text(credit_cards::amount_text(summary.total_limit));
  // The bar stops at full while the label keeps the real figure: a ratio of 1.2 gives a full bar
  // beside "120%". After a failed read the list is empty and the totals show zero.
  utilisation_bar_.set_value(credit_cards::bar_value(summary.utilisation));
  set_utilisation_level(utilisation_bar_, summary.utilisation);
  utilisation_label_.set_text(credit_cards::utilisation_text(summary.utilisation));

  if (cards.empty()) {
    auto* empty = Gtk::make_managed<adw::ActionRow>("No credit cards", "Add a card to track billing cycles and payments");
    cards_group_.add(*empty);
    // Recorded like a card row so that the next refresh removes it.
    card_rows_.push_back(empty);
  }
}

void CreditCardsView::add_card_row(const CreditCard& card, Date today) {
  auto* row = Gtk::make_managed<adw::ExpanderRow>(card.name, credit_cards::card_subtitle(card, today));

  auto* bar = Gtk::make_managed<Gtk::LevelBar>();
  plain_level_bar(*bar);
  bar->set_value(credit_cards::bar_value(credit_cards::utilisation(card)));
  set_utilisation_level(*bar, credit_cards::utilisation(card));
  bar->set_size_request(60, -1);
  bar->set_valign(Gtk::Align::CENTER);
  row->add_action(*bar);

  auto add_info = [row](const std::string& title, const std::string& subtitle) {
    row->add_row(*Gtk::make_managed<adw::ActionRow>(title, subtitle));
  };
  add_info("Statement Close Day", credit_cards::day_of_month_text(card.statement_close_day));
  add_info("Payment Due Day", credit_cards::day_of_month_text(card.due_day));
  // Left out for a card without a limit, where limit_text would print 0.00 as if it were one.
  if (card.credit_limit) add_info("Credit Limit", credit_cards::limit_text(card));
  add_info("Minimum Payment", credit_cards::minimum_payment_text(card));

  auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  buttons->set_halign(Gtk::Align::CENTER);
  buttons->set_margin_top(8);
  buttons->set_margin_bottom(8);
  auto* pay = Gtk::make_managed<Gtk::Button>("Record Payment");
  pay->add_css_class("suggested-action");
  pay->add_css_class("pill");
  auto* edit = Gtk::make_managed<Gtk::Button>("Edit");
  edit->add_css_class("pill");
  auto* del = Gtk::make_managed<Gtk::Button>("Delete");
  del->add_css_class("destructive-action");
  del->add_css_class("pill");
  buttons->append(*pay);
  buttons->append(*edit);
  buttons->append(*del);
  auto* button_row = Gtk::make_managed<Gtk::ListBoxRow>();
  // The row is only a holder for the buttons; it should not react to clicks or take a selection
  // itself.
  button_row->set_activatable(false);
  button_row->set_selectable(false);
  button_row->set_child(*buttons);
  row->add_row(*button_row);

  // Copied because `card` refers to an element of the local list in populate_cards, which is gone
  // by the time a button is clicked.
  const Id id = card.id;
  const std::string name = card.name;
  pay->signal_clicked().connect([this, pay, id, name] { show_payment_dialog(*pay, id, name); });
  // Only the id is passed on, so the dialog reads the card afresh instead of using figures from
  // when the row was built.
  edit->signal_clicked().connect([this, edit, id] { show_card_dialog(*edit, id); });
  del->signal_clicked().connect([this, del, id] { show_delete_dialog(*del, id); });

  cards_group_.add(*row);
  card_rows_.push_back(row);
}

void CreditCardsView::show_card_dialog(Gtk::Widget& opener, std::optional<Id> card_id) {
  std::optional<CreditCard> stored;
  if (card_id) {
    try {
      stored = db_->get_credit_card(*card_id);
    } catch (const std::exception& e) {
      // Without the stored card an edit could only overwrite it with defaults.
      adw::toast(toast_overlay_, fmt::format("Error: {}", e.what()));
      return;
    }
  }
  // From here on `stored` decides between adding and editing; a failed read has already returned,
  // so an empty one can only mean a new card.
  const bool is_new = !stored;
  const std::string code = stored ? stored->currency : "USD";
  const auto labels = currency_labels();

  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
  auto* list = Gtk::make_managed<Gtk::ListBox>();
  list->add_css_class("boxed-list");
  list->set_selection_mode(Gtk::SelectionMode::NONE);
  box->append(*list);

  auto* name_row = Gtk::make_managed<adw::EntryRow>("Card Name");
  if (stored) name_row->set_text(stored->name);
  auto* limit_row = Gtk::make_managed<adw::EntryRow>(fmt::format("Credit Limit ({})", code));
  // A card without a limit leaves the field empty, which check_card reads back as no limit.
  if (stored && stored->credit_limit) limit_row->set_text(credit_cards::amount_text(*stored->credit_limit));
  limit_row->set_input_purpose(Gtk::InputPurpose::NUMBER);
  attach_numpad(*limit_row);
  // What the card owes now: payments lower it, and here it is set to the statement's figure.
  auto* balance_row = Gtk::make_managed<adw::EntryRow>("Current Balance");
  // Kept aside and handed to the form on save, where check_card compares it with the field to tell
  // whether the balance was edited.
  const std::string shown_balance = stored ? credit_cards::amount_text(stored->current_balance) : "";
  balance_row->set_text(shown_balance);
  balance_row->set_input_purpose(Gtk::InputPurpose::NUMBER);
  attach_numpad(*balance_row);
  auto* close_row = Gtk::make_managed<adw::SpinRow>("Statement Close Day", 1, 31, 1);
  close_row->set_value(stored ? stored->statement_close_day : 25);
  auto* due_row = Gtk::make_managed<adw::SpinRow>("Payment Due Day", 1, 31, 1);
  due_row->set_value(stored ? stored->due_day : 15);
  auto* pct_row = Gtk::make_managed<adw::SpinRow>("Minimum Payment %", 0, 100, 0.5, 1);
  pct_row->set_value(stored ? stored->min_payment_pct : 2.0);
  auto* currency_row = Gtk::make_managed<adw::ComboRow>("Currency");
  std::vector<Glib::ustring> items(labels.begin(), labels.end());
  currency_row->set_model(Gtk::StringList::create(items));
  currency_row->set_selected(static_cast<guint>(credit_cards::currency_index(code)));
  // Only the title follows the chosen currency; the figure typed as the limit is not converted.
  currency_row->connect_selected_changed([currency_row, limit_row] {
    limit_row->set_title(fmt::format("Credit Limit ({})", credit_cards::currency_at(currency_row->get_selected())));
  });
  for (Gtk::Widget* r : std::initializer_list<Gtk::Widget*>{name_row, limit_row, balance_row, close_row, due_row,
                                                            pct_row, currency_row})
    list->append(*r);

  // Locking this in the handler tells whether the view still exists. A captured `this` would give
  // no such sign.
  std::weak_ptr<CreditCardsView*> self = self_;
  present_alert(
      opener, is_new ? "Add Card" : "Edit Card", "",
      {{"cancel", "Cancel"}, {"save", is_new ? "Add" : "Save", adw::Response::Look::Suggested}}, "save", box,
      [self, stored, shown_balance, name_row, limit_row, balance_row, close_row, due_row, pct_row, currency_row](
          const std::string& response) -> std::optional<std::string> {
        auto alive = self.lock();
        // Covers cancelling and a vanished view alike: nothing is saved and the alert closes.
        if (!alive || response != "save") return std::nullopt;
        CreditCardsView& view = **alive;
        credit_cards::CardForm form;
        form.name = name_row->get_text();
        form.limit = limit_row->get_text();
        form.balance = balance_row->get_text();
        form.shown_balance = shown_balance;
        form.statement_close_day = close_row->get_value();
        form.due_day = due_row->get_value();
        form.min_payment_pct = pct_row->get_value();
        const guint selected = currency_row->get_selected();
        // With nothing selected the list reports a special position; it becomes the largest index,
        // for which currency_at gives "USD".
        form.currency_index = selected == GTK_INVALID_LIST_POSITION ? std::size_t(-1) : selected;
        const auto checked = credit_cards::check_card(form);
        if (!checked.input) {
          adw::toast(view.toast_overlay_, checked.error);
          // Returning the text keeps the alert open with the message in its body, so the user can
          // correct the entry without typing everything again.
          return checked.error;
        }
        bool saved = false;
        try {
          // An edit is applied to the card as it was read when the dialog opened, so fields
          // outside the form are written back with the values they had then.
          if (stored)
            view.db_->update_credit_card(credit_cards::apply_to(*stored, *checked.input));
          else
            view.db_->insert_credit_card(credit_cards::to_new_card(*checked.input));
          saved = true;
        } catch (const std::exception&) {
        }
        // The list is reread whether or not the write succeeded, so it shows what the database
        // holds. The toast depends on `saved` and appears only after a successful write.
        view.populate_cards();
        if (saved) adw::toast(view.toast_overlay_, stored ? "Card updated" : "Card added");
        return std::nullopt;
      });
}

void CreditCardsView::show_payment_dialog(Gtk::Widget& opener, Id card_id, const std::string& card_name) {
  auto* amount_row = Gtk::make_managed<adw::EntryRow>("Amount");
  amount_row->set_input_purpose(Gtk::InputPurpose::NUMBER);
  auto* list = Gtk::make_managed<Gtk::ListBox>();
  list->add_css_class("boxed-list");
  list->set_selection_mode(Gtk::SelectionMode::NONE);
  list->append(*amount_row);

  std::weak_ptr<CreditCardsView*> self = self_;
  present_alert(opener, "Record Payment", fmt::format("Enter payment amount for {}", card_name),
                {{"cancel", "Cancel"}, {"pay", "Record", adw::Response::Look::Suggested}}, "pay", list,
                [self, card_id, card_name, amount_row](const std::string& response) -> std::optional<std::string> {
                  auto alive = self.lock();
                  if (!alive || response != "pay") return std::nullopt;
                  CreditCardsView& view = **alive;
                  // The field takes arithmetic as well as plain numbers, so 12+3.50 records 15.50.
                  const auto amount = credit_cards::payment_amount(amount_row->get_text());
                  if (!amount) {
                    const std::string typed = amount_row->get_text();
                    // payment_amount gives no reason for a refusal, so the text is checked again
                    // here. The empty fallback cannot match the constant, which leaves the toast
                    // to amounts over the cap; other refusals just close the alert.
                    if (amount_refusal(typed, "") == kAmountTooLargeMessage)
                      adw::toast(view.toast_overlay_, std::string(kAmountTooLargeMessage));
                    return std::nullopt;
                  }
                  try {
                    // Booking the expense and lowering the balance happen together in this call.
                    // If it throws, the handler leaves before the refresh and the toast, so the
                    // toast appears only for a recorded payment.
                    credit_cards::record_payment(*view.db_, card_id, card_name, *amount, clock().today());
                  } catch (const std::exception&) {
                    return std::nullopt;
                  }
                  view.populate_cards();
                  adw::toast(view.toast_overlay_, credit_cards::payment_toast(*amount));
                  return std::nullopt;
                });
}

void CreditCardsView::show_delete_dialog(Gtk::Widget& opener, Id card_id) {
  std::weak_ptr<CreditCardsView*> self = self_;
  // "cancel" is the default response here, unlike in the other two dialogs, so pressing Enter does
  // not delete the card.
  present_alert(opener, "Delete this card?", "This cannot be undone.",
                {{"cancel", "Cancel"}, {"delete", "Delete", adw::Response::Look::Destructive}}, "cancel", nullptr,
                [self, card_id](const std::string& response) -> std::optional<std::string> {
                  auto alive = self.lock();
                  if (!alive || response != "delete") return std::nullopt;
                  CreditCardsView& view = **alive;
                  try {
                    view.db_->delete_credit_card(card_id);
                  } catch (const std::exception&) {
                    return std::nullopt;
                  }
                  // Reached only when the delete went through. The refresh also updates the totals
                  // and brings back the placeholder row if this was the last card.
                  view.populate_cards();
                  adw::toast(view.toast_overlay_, "Card deleted");
                  return std::nullopt;
                });
}

}  // namespace pursly
