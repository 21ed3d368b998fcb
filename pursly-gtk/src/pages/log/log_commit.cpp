// The log page's Save and its undo, the budget alerts a save sets off, the receipts waiting for
// Save with their OCR, and the recent list with repeat.
#include <fmt/format.h>

#include <algorithm>

#include "compat/adw.hpp"
#include "compat/dialogs.hpp"
#include "pages/edit_dialog/edit_dialog.hpp"
#include "pages/log/background.hpp"
#include "pages/log/log_logic.hpp"
#include "pages/log/log_view.hpp"
#include "theme/icon_theme.hpp"

namespace pursly {

// --- save ---

void LogView::on_save_next_clicked() {
  // A one-shot flag: on_save_clicked takes it and resets it.
  save_and_next_ = true;
  // Clicked now, not after the pressed-look delay of activate(): Save must see the flag at once.
  g_signal_emit_by_name(save_button_.gobj(), "clicked");
}

void LogView::on_save_clicked() {
  // Taken and cleared before the early returns below, so a refused or cancelled "save and next"
  // does not move the focus after a later plain Save.
  const bool focus_after = save_and_next_;
  save_and_next_ = false;

  log_save::SaveForm form;
  form.amount_text = amount_entry_.get_text();
  form.type = shown_type();
  const guint position = category_row_.get_selected();
  // GTK reports "nothing selected" as a special position; it is translated here so that log_save
  // needs no GTK constant.
  form.category_position = position == GTK_INVALID_LIST_POSITION ? log_save::kNoPosition : position;
  form.category_ids = *category_ids_;
  form.currency = selected_currency();
  form.base_currency = base_currency_;
  form.rate = rate_lookup_->state();
  form.date = selected_date_;
  form.note = note_row_.get_text();
  form.payee = payee_row_.get_text();
  form.tags_text = tags_row_.get_text();
  form.split_on = split_switch_.get_active();
  if (form.split_on) form.split_rows = split_editor_->inputs();

  // The result holds either a refusal to show the user or a request ready to store. On a refusal
  // the form stays as typed, so the user can correct it.
  auto prepared = log_save::prepare_save(form);
  if (auto* refusal = std::get_if<std::string>(&prepared)) {
    adw::toast(toast_overlay_, *refusal);
    return;
  }
  auto request = std::get<log_save::SaveRequest>(std::move(prepared));

  // The dialog answers long after this method has returned. The callback therefore owns copies of
  // the request and the focus choice, and holds the page weakly: if the page is gone by then,
  // nothing is saved. Fields edited in the meantime do not change what is stored.
  if (log_save::has_duplicate(*db_, request.transaction)) {
    adw::alert(save_button_, "Possible duplicate", "A similar transaction already exists for this date. Save anyway?",
               {{"cancel", "Cancel", adw::Response::Look::Default},
                {"save", "Save anyway", adw::Response::Look::Suggested}},
               "cancel", "cancel", [weak = weak_self(), request, focus_after](const std::string& response) {
                 if (response != "save") return;
                 if (auto self = weak.lock()) (*self)->store_and_finish(request, focus_after);
               });
    return;
  }
  store_and_finish(request, focus_after);
}

void LogView::store_and_finish(const log_save::SaveRequest& request, bool focus_after) {
  Id id = 0;
  try {
    // Receipts, tags and split lines go in with the transaction or not at all.
    id = log_save::commit_save(*db_, request, pending_receipts_);
  } catch (const std::exception& e) {
    adw::toast(toast_overlay_, fmt::format("Error saving: {}", e.what()));
    return;
  }
  // Reached only once the commit has succeeded; after a failure the receipts and the fields remain
  // for another try. Emptying the list also makes on_ocr_result drop readings that are still
  // running, since their tokens are no longer found.
  pending_receipts_.clear();
  rebuild_attach_flow();

  adw::ToastOptions undo;
  undo.button_label = "Undo";
  // The toast can outlive the page, hence the weak reference. The id alone is enough, because undo
  // deletes the stored transaction and does not refill the form.
  undo.on_button = [weak = weak_self(), id] {
    if (auto self = weak.lock()) (*self)->undo_saved_transaction(id);
  };
  adw::toast(toast_overlay_, log_save::saved_toast(*db_, request.transaction), std::move(undo));

  log_save::announce_budget_alerts(*db_, request.transaction,
                                   [this](const log_save::BudgetAlert& alert) { send_budget_notification(alert); });

  clear_form_after_save();
  // The category just used is remembered separately for expenses and income, under whichever
  // toggle is active now.
  const guint position = category_row_.get_selected();
  if (expense_toggle_.get_active())
    expense_category_index_ = position;
  else
    income_category_index_ = position;
  if (focus_after) amount_entry_.grab_focus();
  refresh_recent();
  refresh_cards();
}

// Date, category and currency are not reset here, which suits entering several similar
// transactions in a row.
void LogView::clear_form_after_save() {
  amount_entry_.set_text("");
  note_row_.set_text("");
  payee_row_.set_text("");
  tags_row_.set_text("");
  if (split_switch_.get_active()) split_switch_.set_active(false);
  split_editor_->clear();
}

// Both refreshes run even when the delete throws, so the page shows what the database really holds
// after the error toast.
void LogView::undo_saved_transaction(Id id) {
  try {
    db_->delete_transaction(id);
  } catch (const std::exception& e) {
    adw::toast(toast_overlay_, fmt::format("Error: {}", e.what()));
  }
  refresh_recent();
  refresh_cards();
}

// The two channels are independent, and an alert goes out on each one that is present. A
// GApplication has to be registered before it can send, and a notification sent under an id
// already in use replaces the earlier one instead of piling up.
void LogView::send_budget_notification(const log_save::BudgetAlert& alert) {
  if (app_ && app_->is_registered()) {
    auto note = Gio::Notification::create(alert.title);
    note->set_body(alert.body);
    app_->send_notification(alert.id, note);
  }
  if (notifier_) notifier_->send(alert.title, alert.body, alert.urgency);
}

// --- receipts ---

void LogView::attach_receipt_file(const std::filesystem::path& path) {
  auto read = receipt_logic::read_receipt_file(path);
  if (auto* error = std::get_if<std::string>(&read)) {
    adw::toast(toast_overlay_, *error);
    return;
  }
  PendingReceipt receipt = std::get<PendingReceipt>(std::move(read));
  // Removal buttons and OCR results find their receipt by this token. A position would shift when
  // an earlier receipt is removed, and a filename can occur twice when the same file is attached
  // again.
  receipt.token = next_receipt_token_++;
  pending_receipts_.push_back(receipt);
  rebuild_attach_flow();
  // Passing a reference into the vector is fine here: run_receipt_ocr copies the bytes and the
  // token before it returns, so later changes to the list do not affect the worker.
  if (receipt_reader_ && receipt_reader_->is_available()) run_receipt_ocr(pending_receipts_.back());
}

// Builds the whole strip anew from pending_receipts_, so it has to be called after each change to
// that list. Every thumbnail gets its own shared copy of the bytes and a callback that looks its
// receipt up by token; a token that is no longer in the list is ignored.
void LogView::rebuild_attach_flow() {
  std::vector<receipts::Thumbnail> thumbnails;
  thumbnails.reserve(pending_receipts_.size());
  for (const auto& r : pending_receipts_) {
    auto data = std::make_shared<const std::vector<std::uint8_t>>(r.data);
    thumbnails.push_back({r.filename, std::move(data), [weak = weak_self(), token = r.token] {
                            auto self = weak.lock();
                            if (!self) return;
                            auto& list = (*self)->pending_receipts_;
                            const auto it = std::find_if(list.begin(), list.end(),
                                                         [token](const PendingReceipt& p) { return p.token == token; });
                            if (it == list.end()) return;
                            list.erase(it);
                            (*self)->rebuild_attach_flow();
                          }});
  }
  receipts::show_thumbnails(receipts_, thumbnails);
}

void LogView::run_receipt_ocr(const PendingReceipt& receipt) {
  using Result = std::optional<std::vector<ocr::OcrAmount>>;
  // The worker gets the reader and a copy of the image bytes, and does not touch the page. The
  // page is reached again only in the second callback, on the UI thread and through a weak
  // reference.
  run_in_background<Result>(
      [reader = receipt_reader_, bytes = receipt.data]() -> Result {
        // An exception leaving a thread's function would end the process, so every failure becomes
        // an empty result, which on_ocr_result passes over silently.
        try {
          return reader->extract_amounts(bytes);
        } catch (...) {
          return std::nullopt;
        }
      },
      [weak = weak_self(), token = receipt.token](Result result) {
        if (auto self = weak.lock()) (*self)->on_ocr_result(token, std::move(result));
      });
}

void LogView::on_ocr_result(std::uint64_t token, std::optional<std::vector<ocr::OcrAmount>> result) {
  // Only while its receipt still waits in the form: after a save or a removal the amount belongs
  // to another transaction.
  const bool waiting = std::any_of(pending_receipts_.begin(), pending_receipts_.end(),
                                   [token](const PendingReceipt& p) { return p.token == token; });
  if (!waiting || !result || result->empty()) return;
  // A single reading goes straight into the amount entry and replaces what was typed; with two or
  // more the user picks one.
  if (result->size() == 1) {
    amount_entry_.set_text(receipt_logic::candidate_text(result->front()));
    adw::toast(toast_overlay_, "Amount detected from receipt");
    return;
  }
  receipts::show_ocr_amount_picker(toast_overlay_, *result, [weak = weak_self()](const ocr::OcrAmount& pick) {
    auto self = weak.lock();
    if (!self) return;
    (*self)->amount_entry_.set_text(receipt_logic::candidate_text(pick));
    adw::toast((*self)->toast_overlay_, "Amount applied from receipt");
  });
}

// --- recent list ---

void LogView::refresh_recent() {
  // The rows are collected first and removed afterwards, so the group is not changed while it is
  // being walked.
  std::vector<Gtk::Widget*> old;
  collect_action_rows(recent_group_, old);
  for (Gtk::Widget* row : old) recent_group_.remove(*row);

  std::vector<Transaction> recent;
  try {
    // A failed read leaves the vector empty, so the placeholder row appears in that case too.
    recent = db_->list_recent_transactions(5);
  } catch (const std::exception&) {
  }
  if (recent.empty()) {
    auto* none = Gtk::make_managed<adw::ActionRow>("No transactions yet");
    none->add_css_class("dim-label");
    none->set_activatable(false);
    recent_group_.add(*none);
    return;
  }
  for (const auto& t : recent) recent_group_.add(*make_recent_row(t));
}

Gtk::Widget* LogView::make_recent_row(const Transaction& t) {
  std::optional<Category> category;
  try {
    // When the lookup throws, the row is still built, titled "Unknown" and without an icon.
    category = db_->get_category(t.category_id);
  } catch (const std::exception&) {
  }
  auto* row = Gtk::make_managed<adw::ActionRow>(category ? category->name : std::string("Unknown"),
                                               log_logic::recent_subtitle(t.date, t.note));
  row->set_activatable(true);
  if (category && category->icon && !category->icon->empty()) {
    auto* image = Gtk::make_managed<Gtk::Image>();
    const bool tinted = category->color && !category->color->empty();
    image->set_from_icon_name(tinted ? get_tinted_icon_name(*category->icon, *category->color) : *category->icon);
    image->set_pixel_size(24);
    row->add_prefix(*image);
  }
  const auto money = log_logic::signed_amount(t.amount, t.transaction_type, t.currency);
  auto* amount = Gtk::make_managed<Gtk::Label>(money.text);
  amount->add_css_class("amount-display");
  amount->add_css_class(std::string(money.css));
  row->add_suffix(*amount);

  auto* repeat = Gtk::make_managed<Gtk::Button>();
  repeat->set_icon_name("tabler-repeat");
  repeat->add_css_class("flat");
  repeat->set_valign(Gtk::Align::CENTER);
  repeat->set_tooltip_text("Repeat this transaction");
  // The handler keeps its own copy of the transaction, because the list it came from ends with
  // refresh_recent.
  repeat->signal_clicked().connect([this, t] { repeat_transaction(t); });
  row->add_suffix(*repeat);

  auto* next = Gtk::make_managed<Gtk::Image>();
  next->set_from_icon_name("pursly-next");
  next->add_css_class("dim-label");
  row->add_suffix(*next);

  // Only the id is kept, and the dialog is opened with that. Its callback holds the page weakly
  // and rebuilds the list, which also replaces this row.
  row->signal_activated().connect([this, row, id = t.id] {
    show_edit_dialog(*row, id, db_, toast_overlay_, [weak = weak_self()] {
      if (auto self = weak.lock()) {
        (*self)->refresh_recent();
        (*self)->refresh_cards();  // an edited or deleted amount changes the month's totals too
      }
    });
  });
  return row;
}

// Fills the form and stores nothing; the user still has to save. Type, amount, category and
// currency are taken over, while the date, note, payee and tags in the form are left alone. An
// amount of 12.5 is entered as "12.50".
void LogView::repeat_transaction(const Transaction& t) {
  (t.transaction_type == TransactionType::Expense ? expense_toggle_ : income_toggle_).set_active(true);
  amount_entry_.set_text(fmt::format("{:.2f}", t.amount));
  select_category_id(t.category_id);
  select_currency_code(t.currency);
}

}  // namespace pursly
