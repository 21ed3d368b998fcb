/*
 * Turns what is typed into a small entry window into one dated transaction. The decision is kept
 * apart from the widgets: plan_save judges a plain form and returns a plan, while save fills that
 * form from the rows, carries the plan out and reports the result. A shared Popup ties the
 * handlers together, above all through its income flag, which must agree with the category choices
 * on show because it picks the id list that the selected position is looked up in. The popup reads
 * both category lists and the base currency once, when it opens.
 */
#include "shell/quick_add.hpp"

#include <adwaita.h>
#include <fmt/format.h>
#include <gtkmm/application.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/stringlist.h>
#include <gtkmm/togglebutton.h>

#include <cmath>
#include <cstdio>
#include <exception>

#include "compat/widgets.hpp"
#include "services/expr.hpp"
#include "services/notifications.hpp"
#include "store/database.hpp"
#include "util/clock.hpp"
#include "util/numbers.hpp"
#include "widgets/category_combo.hpp"
#include "widgets/numpad.hpp"

namespace pursly {
namespace quick_add {

// The checks run from amount to category, so with both wrong only the amount's outcome is
// reported. A missing, zero or negative amount returns the plan with its default kind and no
// message; an amount over the cap or an unusable category gives a refusal with text. The
// transaction is filled in only after every check has passed.
SavePlan plan_save(const Form& form, const std::vector<Id>& category_ids, std::string_view currency,
                   Date today) {
  SavePlan plan;
  // Text that yields no value counts as 0.0 and so ends the same way as a typed zero.
  const double amount = eval_expr(form.amount_text).value_or(0.0);
  // The finite test has to be separate: NaN compares false with everything, so `amount <= 0.0`
  // alone would let it through.
  if (!std::isfinite(amount) || amount <= 0.0) return plan;
  if (!within_amount_cap(amount)) {
    plan.kind = SavePlan::Kind::Refuse;
    plan.message = std::string(kAmountTooLargeMessage);
    return plan;
  }

  // The position must fall inside category_ids before it is used as an index. With three ids,
  // position 2 gives the last one, while 3 or no selection is refused. An empty list gets its own
  // message, since there is nothing to choose.
  if (!form.selected || *form.selected >= category_ids.size()) {
    plan.kind = SavePlan::Kind::Refuse;
    plan.message = category_ids.empty()
                       ? fmt::format("No {} categories yet: add one in Settings",
                                     form.type == TransactionType::Income ? "income" : "expense")
                       : "Choose a category first";
    return plan;
  }

  plan.kind = SavePlan::Kind::Save;
  auto& t = plan.transaction;
  t.amount = amount;
  t.transaction_type = form.type;
  t.category_id = category_ids[*form.selected];
  t.currency = std::string(currency);
  // The popup passes the base currency, so the amount needs no conversion.
  t.exchange_rate = 1.0;
  if (!form.note.empty()) t.note = form.note;
  t.date = today;
  return plan;
}

std::string saved_body(TransactionType type, double amount, std::string_view currency) {
  return fmt::format("{}: {}", type == TransactionType::Income ? "Income" : "Expense",
                     format_money(amount, currency));
}

}  // namespace quick_add

namespace {

// One popup's state, shared by its handlers and freed with its widgets.
struct Popup {
  std::shared_ptr<Database> db;
  std::function<void()> on_saved;
  std::string currency;
  bool income = false;
  // A selected position in the items list is used directly as an index into the ids list of the
  // same type, so the two must keep the same order and length.
  std::vector<Id> expense_ids, income_ids;
  std::vector<std::string> expense_items, income_items;

  // Plain pointers into the window's widget tree, usable only while the window exists.
  GtkWidget* window = nullptr;
  Gtk::Label* message = nullptr;
  adw::EntryRow* amount = nullptr;
  adw::ComboRow* category = nullptr;
  adw::EntryRow* note = nullptr;
};

// Ids are appended but items are replaced, so `ids` must come in empty for the two to match.
void read_categories(const Database& db, TransactionType type, std::vector<Id>& ids,
                     std::vector<std::string>& items) {
  std::vector<Category> categories;
  try {
    categories = db.list_categories(type);
  } catch (const std::exception&) {
    // An unreadable list offers no choices; a save of that type is then refused.
  }
  for (const auto& c : categories) ids.push_back(c.id);
  items = category_item_strings(categories);
}

// Replacing the model discards the earlier choice, so the first entry is selected again. An empty
// list leaves nothing selected.
void set_category_choices(adw::ComboRow& combo, const std::vector<std::string>& items) {
  combo.set_model(Gtk::StringList::create(std::vector<Glib::ustring>(items.begin(), items.end())));
  if (!items.empty()) combo.set_selected(0);
}

Gtk::Widget& in_group(Gtk::Widget& row) {
  auto* group = Gtk::make_managed<adw::PreferencesGroup>();
  group->add(row);
  return *group;
}

// The window is narrow, so what went wrong is shown under the button, wrapped, rather than in a
// one-line toast that would cut it off.
void show_message(Gtk::Label& label, const std::string& text) {
  label.set_text(text);
  label.set_visible(true);
}

void save(const std::shared_ptr<Popup>& p) {
  quick_add::Form form;
  form.amount_text = p->amount->get_text();
  form.type = p->income ? TransactionType::Income : TransactionType::Expense;
  const guint selected = p->category->get_selected();
  // GTK marks "nothing selected" with the largest guint; it is turned into an unset optional here
  // so that it is never taken for a position.
  if (selected != GTK_INVALID_LIST_POSITION) form.selected = selected;
  form.note = p->note->get_text();

  const auto plan =
      quick_add::plan_save(form, p->income ? p->income_ids : p->expense_ids, p->currency, clock().today());
  switch (plan.kind) {
    case quick_add::SavePlan::Kind::Ignore:
      return;
    case quick_add::SavePlan::Kind::Refuse:
      show_message(*p->message, plan.message);
      return;
    case quick_add::SavePlan::Kind::Save:
      break;
  }
  // A failed insert returns before the notification, the callback and the close, so the window
  // stays open with the typed values and Save can be pressed again.
  try {
    p->db->insert_transaction(plan.transaction);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Quick-add save error: %s\n", e.what());
    show_message(*p->message, fmt::format("Error: {}", e.what()));
    return;
  }
  send_notification(
      "Transaction Saved",
      quick_add::saved_body(plan.transaction.transaction_type, plan.transaction.amount, p->currency),
      "normal");
  // Runs only once the transaction is stored, so a callback that reads the database finds it
  // there.
  if (p->on_saved) p->on_saved();
  // Closing comes last because it can destroy the widgets that `p` points to.
  gtk_window_close(GTK_WINDOW(p->window));
}

// Returning G_SOURCE_REMOVE makes this idle callback run once.
gboolean focus_amount(gpointer row) {
  gtk_widget_grab_focus(GTK_WIDGET(row));
  return G_SOURCE_REMOVE;
}

}  // namespace

// `db` must not be null, as it is read at once for the currency and categories. `on_saved` may be
// empty.
void show_quick_add_popup(std::shared_ptr<Database> db, Gtk::Application& app, std::function<void()> on_saved) {
  auto p = std::make_shared<Popup>();
  p->db = std::move(db);
  p->on_saved = std::move(on_saved);
  p->currency = p->db->base_currency();
  read_categories(*p->db, TransactionType::Expense, p->expense_ids, p->expense_items);
  read_categories(*p->db, TransactionType::Income, p->income_ids, p->income_items);

  // No parent window and not modal: the popup works while the main window is hidden.
  p->window = adw_window_new();
  GtkWindow* window = GTK_WINDOW(p->window);
  gtk_window_set_title(window, "Quick Add");
  gtk_window_set_default_size(window, 380, 460);
  gtk_window_set_resizable(window, FALSE);
  // Belonging to the application also keeps it running while this window is open.
  gtk_window_set_application(window, app.gobj());

  auto* body = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
  body->set_margin_start(16);
  body->set_margin_end(16);
  body->set_margin_top(12);
  body->set_margin_bottom(16);

  auto* type_switch = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
  type_switch->set_halign(Gtk::Align::CENTER);
  type_switch->add_css_class("linked");
  auto* expense = Gtk::make_managed<Gtk::ToggleButton>("Expense");
  auto* income = Gtk::make_managed<Gtk::ToggleButton>("Income");
  // Grouping makes the two buttons exclusive. Expense is then activated before any handler is
  // connected, matching the popup's initial `income = false` and the expense choices loaded below.
  income->set_group(*expense);
  expense->set_active(true);
  type_switch->append(*expense);
  type_switch->append(*income);
  body->append(*type_switch);

  p->amount = Gtk::make_managed<adw::EntryRow>("Amount");
  attach_numpad(*p->amount);
  body->append(in_group(*p->amount));

  p->category = Gtk::make_managed<adw::ComboRow>("Category");
  p->category->set_factory(make_category_item_factory());
  p->category->set_list_factory(make_category_item_factory());
  set_category_choices(*p->category, p->expense_items);
  body->append(in_group(*p->category));

  p->note = Gtk::make_managed<adw::EntryRow>("Note (optional)");
  body->append(in_group(*p->note));

  auto* save_button = Gtk::make_managed<Gtk::Button>("Save");
  save_button->add_css_class("suggested-action");
  save_button->add_css_class("pill");
  save_button->set_halign(Gtk::Align::CENTER);
  save_button->set_margin_top(8);
  body->append(*save_button);

  p->message = Gtk::make_managed<Gtk::Label>();
  p->message->add_css_class("error");
  p->message->set_wrap(true);
  p->message->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
  p->message->set_justify(Gtk::Justification::CENTER);
  p->message->set_visible(false);
  body->append(*p->message);

  auto* view = Gtk::make_managed<adw::ToolbarView>();
  view->add_top_bar(*Gtk::make_managed<adw::HeaderBar>());
  view->set_content(*body);
  adw_window_set_content(ADW_WINDOW(p->window), GTK_WIDGET(view->gobj()));

  // Both run on every change of the choice, as pressing "Expense" untoggles "Income".
  income->signal_toggled().connect([p, income] { p->income = income->get_active(); });
  // Expense and income positions are unrelated, so a switch swaps the whole list instead of
  // keeping the selected position.
  income->signal_toggled().connect([p, income] {
    set_category_choices(*p->category, income->get_active() ? p->income_items : p->expense_items);
  });
  // A message about the other type's categories no longer applies.
  income->signal_toggled().connect([p] { p->message->set_visible(false); });
  save_button->signal_clicked().connect([p] {
    auto keep = p;  // the window, and with it this handler, may go away inside save()
    save(keep);
  });

  // Escape closes the window as a dialog's does; an open list or number pad takes its own first.
  auto* keys = gtk_shortcut_controller_new();
  gtk_shortcut_controller_add_shortcut(GTK_SHORTCUT_CONTROLLER(keys),
                                       gtk_shortcut_new(gtk_keyval_trigger_new(GDK_KEY_Escape, GdkModifierType(0)),
                                                        gtk_named_action_new("window.close")));
  gtk_widget_add_controller(p->window, keys);

  // Focus is requested from an idle callback, after the window has been presented below. The extra
  // reference keeps the row alive until then, even if the window closes first, and g_object_unref
  // drops it when the source is removed.
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, focus_amount, g_object_ref(p->amount->gobj()), g_object_unref);
  gtk_window_present(window);
}

}  // namespace pursly
