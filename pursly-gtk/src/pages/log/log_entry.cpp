// The log page's shortcuts to a filled form: quick entry, templates and categorisation rules.
#include <fmt/format.h>

#include <algorithm>

#include "compat/adw.hpp"
#include "compat/dialogs.hpp"
#include "pages/log/log_logic.hpp"
#include "pages/log/log_save.hpp"
#include "pages/log/log_view.hpp"
#include "theme/icon_theme.hpp"
#include "util/clock.hpp"
#include "util/text.hpp"

namespace pursly {

namespace {

// The icon a category shows: tinted in its colour when it has one, none without an icon.
std::optional<std::string> category_icon(const Category& c) {
  // An absent icon and an empty icon name count as the same thing, and so do an absent and an
  // empty colour below.
  if (!c.icon || c.icon->empty()) return std::nullopt;
  if (c.color && !c.color->empty()) return get_tinted_icon_name(*c.icon, *c.color);
  return *c.icon;
}

// Builds toast options that differ from the defaults in the timeout alone.
adw::ToastOptions timed(unsigned seconds) {
  adw::ToastOptions options;
  options.timeout_seconds = seconds;
  return options;
}

using ResponseFn = std::function<void(const std::string&)>;

// An alert with an entry row under its body (the template name dialog).
void ask_for_name(Gtk::Widget& parent, std::function<void(const std::string& response, const std::string& name)> done) {
  // The widget may not sit in a window yet; the dialog is then created without a parent.
  Gtk::Window* window = adw::window_of(parent);
  GtkWidget* dialog = adw_message_dialog_new(window ? window->gobj() : nullptr, "Save as Template",
                                             "Enter a name for this template:");
  auto* msg = ADW_MESSAGE_DIALOG(dialog);
  auto* group = Gtk::make_managed<adw::PreferencesGroup>();
  auto* name_row = Gtk::make_managed<adw::EntryRow>("Template name");
  group->add(*name_row);
  // The dialog takes over the managed group and the entry row inside it, so the row lives as long
  // as the dialog does.
  adw_message_dialog_set_extra_child(msg, GTK_WIDGET(group->gobj()));
  adw_message_dialog_add_response(msg, "cancel", "Cancel");
  adw_message_dialog_add_response(msg, "save", "Save");
  adw_message_dialog_set_response_appearance(msg, "save", ADW_RESPONSE_SUGGESTED);
  adw_message_dialog_set_default_response(msg, "save");
  // Dismissing the dialog without a button reports "cancel", so the callback gets a response in
  // that case too.
  adw_message_dialog_set_close_response(msg, "cancel");
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  // The handler lives on the heap because the dialog outlasts this function, which returns right
  // after presenting it. The name is read when the response arrives, while the row still exists.
  auto* handler = new ResponseFn([name_row, done = std::move(done)](const std::string& response) {
    done(response, name_row->get_text());
  });
  g_signal_connect_data(
      dialog, "response",
      G_CALLBACK(+[](AdwMessageDialog*, const char* response, gpointer data) {
        (*static_cast<ResponseFn*>(data))(response ? response : "");
      }),
      handler, [](gpointer data, GClosure*) { delete static_cast<ResponseFn*>(data); }, GConnectFlags(0));
  gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace

// --- quick entry ---

std::vector<Category> LogView::quick_categories() const {
  // Quick entry records expenses: only expense categories may be matched.
  try {
    return db_->list_categories(TransactionType::Expense);
  } catch (const std::exception&) {
    // Without categories the text can still be handed to the parser, so a failed read does not
    // stop the preview.
    return {};
  }
}

void LogView::on_quick_entry_changed() {
  const std::string text = quick_entry_row_.get_text();
  // Each change gets a new number and its own 300 ms timer. Three quick keystrokes take, say, 1, 2
  // and 3; when the timers fire, the first two no longer match the counter and return, so the text
  // is parsed once. track_obj drops a waiting timer if the view is destroyed first.
  const std::uint32_t generation = ++quick_entry_generation_;
  Glib::signal_timeout().connect_once(
      sigc::track_obj([this, text, generation] { update_quick_preview(text, generation); }, *this), 300);
}

void LogView::update_quick_preview(const std::string& text, std::uint32_t generation) {
  if (generation != quick_entry_generation_) return;
  const auto categories = quick_categories();
  const auto parsed = parse_transaction(text, categories);
  std::optional<log_logic::QuickPlan> plan;
  if (!parsed) {
    quick_preview_box_.set_visible(false);
  } else {
    // The plan is built from the same category list the text was parsed with, so both steps agree
    // on the ids.
    plan = log_logic::quick_plan(*parsed, categories, base_currency_, clock().today());
    quick_category_label_.set_text(plan->preview.category);
    quick_amount_label_.set_text(plan->preview.amount);
    quick_detail_label_.set_text(plan->preview.detail);
    // An id of 0 or below stands for no stored category, so there is no icon to look up.
    if (plan->transaction.category_id > 0) {
      try {
        if (auto icon = category_icon(db_->get_category(plan->transaction.category_id)))
          quick_category_icon_.set_from_icon_name(*icon);
      } catch (const std::exception&) {
      }
    }
    quick_preview_box_.set_visible(true);
  }
  // The plan and its text are stored together, also when nothing was parsed. An empty plan then
  // makes on_quick_add() do nothing, and the text tells it whether the plan is still current.
  quick_entry_plan_ = std::move(plan);
  quick_entry_text_ = text;
}

void LogView::on_quick_add() {
  // A text the preview has not caught up with is previewed first, so what is stored is what shows.
  const std::string text = quick_entry_row_.get_text();
  // Passing the current generation gets past the staleness check, so the preview runs at once.
  // Pressing add 100 ms after the last keystroke thus plans the full text instead of the one
  // before it.
  if (text != quick_entry_text_) update_quick_preview(text, quick_entry_generation_);
  if (!quick_entry_plan_) return;
  // A refused plan was still previewed; the reason is shown here and the text stays for
  // correction.
  if (quick_entry_plan_->refusal) {
    adw::toast(toast_overlay_, *quick_entry_plan_->refusal);
    return;
  }
  std::string message;
  try {
    message = log_save::quick_add(*db_, *quick_entry_plan_);
  } catch (const std::exception& e) {
    // Returning before the entry is cleared keeps the typed text, so the user can try again after
    // a failed save.
    adw::toast(toast_overlay_, fmt::format("Error saving: {}", e.what()));
    return;
  }
  adw::toast(toast_overlay_, message);
  // Once cleared, the entry no longer equals the stored text, so another press of add plans the
  // empty text and does not reuse the plan just saved.
  quick_entry_row_.set_text("");
  quick_preview_box_.set_visible(false);
  refresh_recent();
  refresh_cards();
}

// --- templates ---

void LogView::fill_template_list() {
  while (auto* child = template_list_.get_first_child()) template_list_.remove(*child);
  std::vector<TransactionTemplate> templates;
  try {
    templates = db_->list_templates();
  } catch (const std::exception&) {
    // The old rows are already gone, so a failed read leaves the popover list empty, without the
    // "No templates yet" label.
    return;
  }
  if (templates.empty()) {
    auto* none = Gtk::make_managed<Gtk::Label>("No templates yet");
    none->add_css_class("dim-label");
    none->set_margin_top(16);
    none->set_margin_bottom(16);
    template_list_.append(*none);
    return;
  }
  for (const auto& t : templates) {
    // Stays as the category name when the lookup fails, so the template is still listed and can be
    // applied.
    std::string category = "Unknown";
    try {
      category = db_->get_category(t.category_id).name;
    } catch (const std::exception&) {
    }
    auto* row = Gtk::make_managed<adw::ActionRow>(t.name, log_logic::template_subtitle(t, category));
    row->set_activatable(true);
    // The template is captured by value because the vector it comes from ends with this function,
    // while the row can be clicked much later.
    row->signal_activated().connect([this, t] { apply_template(t); });
    template_list_.append(*row);
  }
}

// Fills the form from a template without saving anything. The type has to be set and its
// categories loaded before the category is selected, because select_category_id() searches the ids
// that are listed at that moment.
void LogView::apply_template(const TransactionTemplate& t) {
  (t.transaction_type == TransactionType::Expense ? expense_toggle_ : income_toggle_).set_active(true);
  populate_categories_from_db(*db_, *category_model_, *category_ids_, t.transaction_type);
  // A template without an amount leaves the typed amount alone, whereas a missing note, payee or
  // tags value clears its field below.
  if (t.amount) amount_entry_.set_text(fmt::format("{:.2f}", *t.amount));
  select_category_id(t.category_id);
  select_currency_code(t.currency);
  note_row_.set_text(t.note.value_or(""));
  payee_row_.set_text(t.payee.value_or(""));
  tags_row_.set_text(t.tags.value_or(""));
  template_popover_.popdown();
  adw::toast(toast_overlay_, fmt::format("Loaded: {}", t.name), timed(5));
}

// Checks the form and takes copies of its values before asking for a name. What gets stored is the
// form as it was at the click, even if it changes while the dialog is open.
void LogView::on_save_template_clicked() {
  const auto typed_amount = log_logic::template_amount(amount_entry_.get_text().raw(), selected_currency());
  if (typed_amount.refusal) {
    adw::toast(toast_overlay_, *typed_amount.refusal);
    return;
  }
  const auto amount = typed_amount.amount;
  const TransactionType type = shown_type();
  const guint position = category_row_.get_selected();
  // With nothing selected GTK reports the largest guint, so this one comparison covers both no
  // selection and a position past the list.
  if (position >= category_ids_->size()) {
    adw::toast(toast_overlay_, "Select a category first");
    return;
  }
  const Id category_id = (*category_ids_)[position];
  const std::string currency = selected_currency();
  const auto note = log_logic::optional_text(note_row_.get_text());
  const auto payee = log_logic::optional_text(payee_row_.get_text());
  const auto tags = log_logic::optional_text(tags_row_.get_text());

  ask_for_name(save_template_button_, [weak = weak_self(), amount, type, category_id, currency, note, payee, tags](
                                          const std::string& response, const std::string& typed) {
    // The page may be closed before the dialog is answered. The weak reference does not keep it
    // alive, and locking it holds the page for the rest of the callback.
    auto self = weak.lock();
    if (!self || response != "save") return;
    LogView& page = **self;
    // Trimming first means a name made of blanks is refused like an empty one. The dialog has
    // already been answered by then, so the user has to start the save again.
    const std::string name(trim_ws(typed));
    if (name.empty()) {
      adw::toast(page.toast_overlay_, "Template name cannot be empty");
      return;
    }
    try {
      page.db_->insert_template(name, amount, type, category_id, currency, payee, note, tags);
    } catch (const std::exception& e) {
      adw::toast(page.toast_overlay_, fmt::format("Error: {}", e.what()));
      return;
    }
    adw::toast(page.toast_overlay_, "Template saved");
    // The new template is offered at once, not only after a restart.
    page.fill_template_list();
  });
}

// --- categorisation rules ---

void LogView::match_rule_on_change() {
  // Looks up a category by the note and payee and selects it in the form. A failed read or no
  // match leaves the user's choice as it is, with no message.
  const auto note = log_logic::optional_text(note_row_.get_text());
  const auto payee = log_logic::optional_text(payee_row_.get_text());
  std::optional<Id> matched;
  try {
    matched = db_->match_category(note, payee);
  } catch (const std::exception&) {
    return;
  }
  if (!matched) return;
  const auto it = std::find(category_ids_->begin(), category_ids_->end(), *matched);
  // The matched category may not be among those the form lists, for instance when it belongs to
  // the other transaction type; the selection then stays.
  if (it == category_ids_->end()) return;
  const auto position = static_cast<guint>(it - category_ids_->begin());
  // Stops here when the category is already selected, so further typing in the note or payee does
  // not repeat the toast.
  if (category_row_.get_selected() == position) return;
  category_row_.set_selected(position);
  adw::toast(toast_overlay_, "Category matched by rule", timed(5));
}

// --- selection helpers (repeat and templates) ---

void LogView::select_category_id(Id id) {
  const auto it = std::find(category_ids_->begin(), category_ids_->end(), id);
  // An id that is not listed, such as that of a category deleted since the template was saved,
  // leaves the selection unchanged.
  if (it != category_ids_->end()) category_row_.set_selected(static_cast<guint>(it - category_ids_->begin()));
}

void LogView::select_currency_code(std::string_view code) {
  // Positions in currency_codes_ must match the rows of the currency selector, as the index is
  // used directly. The first matching code wins, and an unknown code keeps the present selection.
  for (std::size_t i = 0; i < currency_codes_.size(); ++i) {
    if (log_logic::same_code(currency_codes_[i], code)) {
      currency_row_.set_selected(static_cast<guint>(i));
      return;
    }
  }
}

}  // namespace pursly
