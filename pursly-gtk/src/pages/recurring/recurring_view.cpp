/*
 * Shows the recurring rules in an active and a paused group and opens the dialogs that add, edit,
 * pause, resume and delete them. The dialogs collect their widgets' contents into plain forms, let
 * the recurring logic check them, write the outcome to the database and then call changed(), which
 * rebuilds both groups and notifies the owner. Dialog handlers may run after the page is gone, so
 * they hold a weak reference to alive_ and give up when it has expired. Lists shown in choosers
 * have parallel id or code vectors, shared with or copied into the handlers, so the selected
 * position can be turned back into a stored value.
 */
#include "pages/recurring/recurring_view.hpp"

#include <adwaita.h>
#include <fmt/format.h>

#include "compat/dialogs.hpp"
#include "pages/recurring/recurring_logic.hpp"
#include "theme/icon_theme.hpp"
#include "util/clock.hpp"
#include "widgets/category_combo.hpp"
#include "widgets/date_picker.hpp"
#include "widgets/numpad.hpp"

namespace pursly {

namespace {

// The placeholder is an ActionRow like the rule rows, so the next load_recurring clears it along
// with them.
void add_empty_row(adw::PreferencesGroup& group, std::string_view title) {
  auto* row = Gtk::make_managed<adw::ActionRow>(title);
  row->add_css_class("dim-label");
  group.add(*row);
}

// Built from the shared label array, so a position in the chooser is the index that
// frequency_of_index expects.
Glib::RefPtr<Gtk::StringList> frequency_model() {
  auto list = Gtk::StringList::create({});
  for (const char* label : recurring::kFrequencyLabels) list->append(label);
  return list;
}

Gtk::Button* pill_button(const std::string& label, bool suggested) {
  auto* b = Gtk::make_managed<Gtk::Button>(label);
  if (suggested) b->add_css_class("suggested-action");
  b->add_css_class("pill");
  return b;
}

Gtk::Label* step_label(const std::string& text) {
  auto* l = Gtk::make_managed<Gtk::Label>(text);
  l->add_css_class("caption");
  l->add_css_class("dim-label");
  return l;
}

// A failed read must not keep the add dialog from opening, so the currency list is then ordered
// around USD.
std::string base_currency_of(const Database& db) {
  try {
    return db.base_currency();
  } catch (const std::exception&) {
    return "USD";
  }
}

// The bill switch and the reminder spin row under it, shown exactly while the switch is on.
struct BillRows {
  adw::SwitchRow* bill;
  adw::SpinRow* remind;
};
BillRows make_bill_rows(bool is_bill, int reminder_days) {
  auto* bill = Gtk::make_managed<adw::SwitchRow>("This is a bill", "Enable reminders before due date");
  auto* remind = Gtk::make_managed<adw::SpinRow>("Remind days before", 1, 14, 1);
  remind->set_value(reminder_days);
  bill->set_active(is_bill);
  // Set by hand because the toggle handler is connected afterwards and does not run for the
  // initial state. Hiding the spin row keeps its value, and both dialogs read it on saving even
  // when the bill switch is off.
  remind->set_visible(is_bill);
  bill->connect_toggled([bill, remind] { remind->set_visible(bill->get_active()); });
  return {bill, remind};
}

}  // namespace

// alive_ holds the page's address for dialog handlers; when the page is destroyed it goes too, and
// their weak references stop locking. With a load other than Now nothing is read here, and both
// groups stay without rows until load_recurring runs.
RecurringView::RecurringView(std::shared_ptr<Database> db, PageLoad load)
    : db_(std::move(db)), alive_(std::make_shared<RecurringView*>(this)) {
  content_.append(active_);
  content_.append(paused_);
  add_button_.add_css_class("suggested-action");
  add_button_.add_css_class("pill");
  add_button_.set_halign(Gtk::Align::CENTER);
  add_button_.set_margin_top(8);
  content_.append(add_button_);

  if (load == PageLoad::Now) load_recurring();
  add_button_.signal_clicked().connect([this] { show_add_dialog(); });
}

void RecurringView::set_on_change(std::function<void()> callback) { *on_change_ = std::move(callback); }

// Runs after each successful write from a dialog. The page's own rows are refreshed before the
// owner hears of the change. The callback is copied out first, so it stays alive while running
// even if it installs another one.
void RecurringView::changed() {
  load_recurring();
  if (auto callback = *on_change_) callback();
}

// Can be called repeatedly, since it empties both groups before filling them. The two passes over
// one result keep the database's order within each group. If the read fails, both groups show
// their placeholder.
void RecurringView::load_recurring() {
  adw::remove_action_rows(active_);
  adw::remove_action_rows(paused_);
  std::vector<RecurringTransaction> rules;
  try {
    rules = db_->list_recurring(false);
  } catch (const std::exception&) {
    rules.clear();
  }
  bool any_active = false;
  bool any_paused = false;
  for (const auto& rule : rules) {
    if (!rule.active) continue;
    active_.add(*make_row(rule));
    any_active = true;
  }
  for (const auto& rule : rules) {
    if (rule.active) continue;
    paused_.add(*make_row(rule));
    any_paused = true;
  }
  if (!any_active) add_empty_row(active_, "No active recurring transactions");
  if (!any_paused) add_empty_row(paused_, "No paused recurring transactions");
}

Gtk::Widget* RecurringView::make_row(const RecurringTransaction& rule) {
  std::optional<Category> category;
  try {
    // A category that cannot be read does not cost the user the row: it appears as "Unknown"
    // without an icon and can still be opened.
    category = db_->get_category(rule.category_id);
  } catch (const std::exception&) {
    category.reset();
  }
  const auto texts = recurring::row_texts(rule, category ? std::string_view(category->name) : "Unknown");
  auto* row = Gtk::make_managed<adw::ActionRow>(texts.title, texts.subtitle);
  row->set_activatable(true);

  // The icon is tinted when the category has a colour and used as it is otherwise; a category
  // without an icon gets no prefix at all.
  if (category && category->icon && !category->icon->empty()) {
    const std::string icon = category->color && !category->color->empty()
                                 ? get_tinted_icon_name(*category->icon, *category->color)
                                 : *category->icon;
    auto* image = Gtk::make_managed<Gtk::Image>();
    image->set_from_icon_name(icon);
    image->set_pixel_size(24);
    row->add_prefix(*image);
  }

  auto* amount = Gtk::make_managed<Gtk::Label>(recurring::amount_text(rule));
  amount->add_css_class("amount-display");
  amount->add_css_class(rule.transaction_type == TransactionType::Income ? "amount-income" : "amount-expense");
  row->add_suffix(*amount);

  if (rule.is_bill) {
    auto* badge = Gtk::make_managed<Gtk::Image>();
    badge->set_from_icon_name("pursly-recurring");
    badge->set_pixel_size(16);
    badge->set_tooltip_text("Bill");
    badge->add_css_class("dim-label");
    row->add_suffix(*badge);
  }

  // Worked out when the row is built, so a status that depends on today's date changes with the
  // next reload.
  auto* status = Gtk::make_managed<Gtk::Label>(recurring::status_text(rule, clock().today()));
  status->add_css_class("dim-label");
  status->add_css_class("caption");
  row->add_suffix(*status);
  if (!rule.active) row->add_css_class("dim-label");

  // Just the id is captured, because `rule` refers to an element of load_recurring's local vector.
  // show_edit_dialog reads the rule again by that id.
  const Id id = rule.id;
  row->signal_activated().connect([this, id] { show_edit_dialog(id); });
  return row;
}

// Fills the chooser's texts and the ids behind them from one query, so position i means the same
// category in both. The ids are written before the splice, because changing the model can move the
// chooser's selection. On failure both end up empty, and check_step1 then refuses with the message
// to select a category.
void RecurringView::populate_categories(const Glib::RefPtr<Gtk::StringList>& items,
                                        const std::shared_ptr<std::vector<Id>>& ids, TransactionType type) const {
  ids->clear();
  std::vector<Glib::ustring> texts;
  try {
    const auto categories = db_->list_categories(type);
    for (const auto& s : category_item_strings(categories)) texts.emplace_back(s);
    for (const auto& c : categories) ids->push_back(c.id);
  } catch (const std::exception&) {
    texts.clear();
    ids->clear();
  }
  items->splice(0, items->get_n_items(), texts);
}

// Both steps live in one stack for the dialog's whole life, so going back and forth loses no
// input; the rule is put together from the widgets when Save is pressed.
void RecurringView::show_add_dialog() {
  auto* dialog = adw::DialogWindow::create(root_, "Add Recurring Transaction", 400, 500);
  auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroller->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  scroller->set_vexpand(true);
  auto* stack = Gtk::make_managed<Gtk::Stack>();
  stack->set_transition_type(Gtk::StackTransitionType::SLIDE_LEFT_RIGHT);
  scroller->set_child(*stack);

  // Step 1: type, amount, category, frequency.
  auto* step1 = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 16);
  step1->set_margin(16);
  auto* types = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
  types->add_css_class("linked");
  types->set_halign(Gtk::Align::CENTER);
  auto* expense = Gtk::make_managed<Gtk::ToggleButton>("Expense");
  auto* income = Gtk::make_managed<Gtk::ToggleButton>("Income");
  // Grouping makes the two buttons exclusive, which lets the Save handler derive the type from the
  // Expense button alone.
  income->set_group(*expense);
  expense->set_active(true);
  expense->set_hexpand(true);
  income->set_hexpand(true);
  types->append(*expense);
  types->append(*income);
  step1->append(*types);

  auto* group1 = Gtk::make_managed<adw::PreferencesGroup>();
  auto* amount = Gtk::make_managed<adw::EntryRow>("Amount");
  amount->set_input_purpose(Gtk::InputPurpose::NUMBER);
  attach_numpad(*amount);
  auto category_items = Gtk::StringList::create({});
  // Shared ownership, because the handlers that refill and read the ids run after this function
  // has returned.
  auto category_ids = std::make_shared<std::vector<Id>>();
  // Loaded explicitly for Expense, since the toggle handlers are connected further down and do not
  // see the initial activation.
  populate_categories(category_items, category_ids, TransactionType::Expense);
  auto* category = Gtk::make_managed<adw::ComboRow>("Category");
  category->set_factory(make_category_item_factory());
  category->set_list_factory(make_category_item_factory());
  category->set_model(category_items);
  auto* frequency = Gtk::make_managed<adw::ComboRow>("Frequency");
  frequency->set_model(frequency_model());
  frequency->set_selected(recurring::index_of_frequency(Frequency::Monthly));
  group1->add(*amount);
  group1->add(*category);
  group1->add(*frequency);
  step1->append(*group1);
  step1->append(*step_label("Step 1 of 2"));
  auto* next = pill_button("Next", true);
  next->set_halign(Gtk::Align::CENTER);
  step1->append(*next);

  // Step 2: currency, dates, note, service, bill.
  auto* step2 = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 16);
  step2->set_margin(16);
  auto* group2 = Gtk::make_managed<adw::PreferencesGroup>();
  const auto currencies = recurring::currency_choices(base_currency_of(*db_));
  auto currency_model = Gtk::StringList::create({});
  for (const auto& label : currencies.labels) currency_model->append(label);
  auto* currency = Gtk::make_managed<adw::ComboRow>("Currency");
  currency->set_model(currency_model);
  // Position 0 is the base currency when it is a supported one, because currency_choices moved it
  // to the top.
  currency->set_selected(0);
  auto start = make_date_row("Start Date", format_date(clock().today()));
  auto end = make_date_row("End Date (optional)", "");
  auto* note = Gtk::make_managed<adw::EntryRow>("Note (optional)");

  auto service_items = Gtk::StringList::create({});
  auto service_ids = std::make_shared<std::vector<Id>>();
  try {
    // Services are copied into Category values so that the item strings and list factory made for
    // categories can show them too; service_ids records the matching ids in the same order.
    std::vector<Category> as_categories;
    for (const auto& sc : db_->list_subscription_categories()) {
      Category c;
      c.id = sc.id;
      c.name = sc.name;
      c.icon = sc.icon;
      c.color = sc.color;
      as_categories.push_back(std::move(c));
      service_ids->push_back(sc.id);
    }
    for (const auto& s : category_item_strings(as_categories)) service_items->append(s);
  } catch (const std::exception&) {
    // The failure may come after some ids were added, so both lists are emptied to keep positions
    // and ids matched. Save then finds no valid service and inserts a plain rule.
    service_ids->clear();
    service_items->splice(0, service_items->get_n_items(), {});
  }
  auto* service = Gtk::make_managed<adw::ComboRow>("Service");
  service->set_factory(make_category_item_factory());
  service->set_list_factory(make_category_item_factory());
  service->set_model(service_items);
  // Stays hidden until Next finds that the chosen category is the subscriptions one; Save takes
  // this visibility as the sign that a service applies.
  service->set_visible(false);
  const auto bill = make_bill_rows(false, 3);

  group2->add(*currency);
  group2->add(*start.row);
  group2->add(*end.row);
  group2->add(*note);
  group2->add(*service);
  group2->add(*bill.bill);
  group2->add(*bill.remind);
  step2->append(*group2);
  step2->append(*step_label("Step 2 of 2"));
  auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
  buttons->set_halign(Gtk::Align::CENTER);
  auto* back = pill_button("Back", false);
  auto* save = pill_button("Save", true);
  buttons->append(*back);
  buttons->append(*save);
  step2->append(*buttons);

  stack->add(*step1, "step1");
  stack->add(*step2, "step2");
  stack->set_visible_child("step1");
  dialog->set_content(*scroller);

  std::weak_ptr<RecurringView*> alive = alive_;
  expense->signal_toggled().connect([alive, expense, category_items, category_ids] {
    auto view = alive.lock();
    // Switching the type toggles both buttons of the group, so the check lets just the one that
    // became active refill the list.
    if (view && expense->get_active())
      (*view)->populate_categories(category_items, category_ids, TransactionType::Expense);
  });
  income->signal_toggled().connect([alive, income, category_items, category_ids] {
    auto view = alive.lock();
    if (view && income->get_active())
      (*view)->populate_categories(category_items, category_ids, TransactionType::Income);
  });
  next->signal_clicked().connect([alive, amount, category, category_items, category_ids, service, stack] {
    auto view = alive.lock();
    if (!view) return;
    // A refusal keeps the user on step 1 with the message shown over the page. Once this passes,
    // the selected position is below the number of ids, which the item lookup below depends on.
    if (auto error = recurring::check_step1(amount->get_text(), category->get_selected(), category_ids->size())) {
      adw::toast((*view)->overlay_, *error);
      return;
    }
    const std::string item = category_items->get_string(category->get_selected()).raw();
    // Decided anew on each Next, so going back and choosing a different category hides the service
    // row again.
    service->set_visible(recurring::item_names_subscriptions(item));
    stack->set_visible_child("step2");
  });
  back->signal_clicked().connect([stack] { stack->set_visible_child("step1"); });
  // The currency codes are copied into the handler because `currencies` is local to this function;
  // the ids are shared, so the handler sees the list of the type chosen last.
  save->signal_clicked().connect([alive, dialog, amount, expense, category, category_ids, currency,
                                  codes = currencies.codes, frequency, start_label = start.label,
                                  end_label = end.label, note, service, service_ids, bill] {
    auto view = alive.lock();
    if (!view) return;
    RecurringView& self = **view;
    recurring::AddForm form;
    form.amount = amount->get_text();
    form.type = expense->get_active() ? TransactionType::Expense : TransactionType::Income;
    form.category_index = category->get_selected();
    form.category_ids = *category_ids;
    form.currency_index = currency->get_selected();
    form.currency_codes = codes;
    form.frequency_index = frequency->get_selected();
    form.start_date = start_label->get_text();
    form.end_date = end_label->get_text();
    form.note = note->get_text();
    form.is_bill = bill.bill->get_active();
    form.reminder_days = bill.remind->get_value();
    // The step 1 fields are checked again here along with the start date, and nothing reaches the
    // database until a complete rule comes back.
    const auto checked = recurring::check_add_form(form);
    if (!checked.rule) {
      adw::toast(self.overlay_, checked.error);
      return;
    }
    const auto& rule = *checked.rule;
    try {
      const unsigned service_index = service->get_selected();
      // A visible service row with a valid selection stores the rule together with a subscription,
      // passing the note as its text or "Subscription" when there is none. In the other cases the
      // rule is stored alone.
      if (service->get_visible() && service_index < service_ids->size()) {
        self.db_->insert_linked_recurring_and_subscription(rule, (*service_ids)[service_index],
                                                           rule.note.value_or("Subscription"));
      } else {
        self.db_->insert_recurring(rule);
      }
    } catch (const std::exception& e) {
      // Returning here leaves the dialog open with its input, so the user can try again.
      adw::toast(self.overlay_, fmt::format("Error: {}", e.what()));
      return;
    }
    dialog->close();
    // Shown on the page's overlay, which outlasts the dialog just closed.
    adw::toast(self.overlay_, "Recurring transaction added");
    self.changed();
  });
  dialog->present();
}

// Works from a fresh read of the rule, not from what the list row showed; if it cannot be read, no
// dialog opens. Category, type and currency are not offered for editing and come back unchanged
// from the stored copy when saving.
void RecurringView::show_edit_dialog(Id rule_id) {
  RecurringTransaction stored;
  try {
    stored = db_->get_recurring(rule_id);
  } catch (const std::exception&) {
    return;
  }
  auto* dialog = adw::DialogWindow::create(root_, "Edit Recurring Transaction", 400, 500);
  // The answer to a question opened from this dialog can arrive after the dialog is destroyed,
  // when the captured pointer no longer points to anything. This shared flag outlives the dialog
  // and tells the handlers whether the pointer may still be used.
  auto dialog_open = std::make_shared<bool>(true);
  dialog->signal_destroy().connect([dialog_open] { *dialog_open = false; });
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 16);
  box->set_margin(16);
  auto* group = Gtk::make_managed<adw::PreferencesGroup>();
  auto* amount = Gtk::make_managed<adw::EntryRow>("Amount");
  amount->set_text(fmt::format("{:.2f}", stored.amount));
  amount->set_input_purpose(Gtk::InputPurpose::NUMBER);
  attach_numpad(*amount);
  auto* frequency = Gtk::make_managed<adw::ComboRow>("Frequency");
  frequency->set_model(frequency_model());
  frequency->set_selected(recurring::index_of_frequency(stored.frequency));
  auto start = make_date_row("Start Date", format_date(stored.start_date));
  auto end = make_date_row("End Date (optional)", stored.end_date ? format_date(*stored.end_date) : "");
  auto* note = Gtk::make_managed<adw::EntryRow>("Note (optional)");
  note->set_text(stored.note.value_or(""));
  const auto bill = make_bill_rows(stored.is_bill, stored.reminder_days);
  group->add(*amount);
  group->add(*frequency);
  group->add(*start.row);
  group->add(*end.row);
  group->add(*note);
  group->add(*bill.bill);
  group->add(*bill.remind);
  box->append(*group);

  auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
  buttons->set_halign(Gtk::Align::CENTER);
  auto* remove = Gtk::make_managed<Gtk::Button>("Delete");
  remove->add_css_class("destructive-action");
  remove->add_css_class("pill");
  auto* pause = pill_button(stored.active ? "Pause" : "Resume", false);
  auto* save = pill_button("Save", true);
  buttons->append(*remove);
  buttons->append(*pause);
  buttons->append(*save);
  box->append(*buttons);
  dialog->set_content(*box);

  std::weak_ptr<RecurringView*> alive = alive_;
  // `stored` is captured by value, because apply_edit needs the whole original rule after this
  // function has returned.
  save->signal_clicked().connect([alive, dialog, stored, amount, frequency, start_label = start.label,
                                  end_label = end.label, note, bill] {
    auto view = alive.lock();
    if (!view) return;
    RecurringView& self = **view;
    recurring::EditForm form;
    form.amount = amount->get_text();
    form.frequency_index = frequency->get_selected();
    form.start_date = start_label->get_text();
    form.end_date = end_label->get_text();
    form.note = note->get_text();
    form.is_bill = bill.bill->get_active();
    form.reminder_days = bill.remind->get_value();
    // A refused amount or start date ends here with the dialog still open and the stored rule
    // untouched.
    const auto checked = recurring::apply_edit(stored, form);
    if (!checked.rule) {
      adw::toast(self.overlay_, checked.error);
      return;
    }
    try {
      self.db_->update_recurring(*checked.rule);
    } catch (const std::exception& e) {
      adw::toast(self.overlay_, fmt::format("Error: {}", e.what()));
      return;
    }
    dialog->close();
    adw::toast(self.overlay_, "Recurring transaction updated");
    self.changed();
  });

  // Runs a state change of the rule; on success closes the dialog(s) and reports `done`.
  auto act = [alive, dialog, dialog_open](const std::function<void(const Database&)>& change,
                                          const std::string& done, Gtk::Window* extra) {
    // Shared by resume, both kinds of pause, and delete. If the change throws, no window is
    // closed, so the user can choose again. On success `extra`, the date picker where there is
    // one, closes before the dialog that is its parent, and the dialog is touched just when the
    // flag says it still exists.
    auto view = alive.lock();
    if (!view) return;
    RecurringView& self = **view;
    try {
      change(*self.db_);
    } catch (const std::exception& e) {
      adw::toast(self.overlay_, fmt::format("Error: {}", e.what()));
      return;
    }
    if (extra) extra->close();
    if (*dialog_open) dialog->close();
    adw::toast(self.overlay_, done);
    self.changed();
  };

  const Id id = stored.id;
  // The button's action is fixed when the dialog is built: resuming happens at once, pausing first
  // asks for how long. A successful change closes the dialog, so the label never has to switch.
  if (!stored.active) {
    pause->signal_clicked().connect([act, id] {
      act([id](const Database& db) { db.toggle_recurring_active(id, true); }, "Recurring transaction resumed",
          nullptr);
    });
  } else {
    pause->signal_clicked().connect([act, id, dialog, dialog_open] {
      adw::alert(*dialog, "Pause recurring transaction",
                 "Choose when to automatically resume, or pause until you manually resume.",
                 {{"cancel", "Cancel"}, {"indefinite", "Pause indefinitely"}, {"until", "Pause until date..."}},
                 "indefinite", "cancel", [act, id, dialog, dialog_open](const std::string& response) {
                   // "cancel" matches neither branch and leaves the rule as it is. Without a
                   // resume date the pause lasts until the user ends it.
                   if (response == "indefinite") {
                     act([id](const Database& db) { db.pause_recurring_with_resume(id, std::nullopt); },
                         "Recurring transaction paused", nullptr);
                   } else if (response == "until" && *dialog_open) {
                     auto* picker = adw::DialogWindow::create(*dialog, "Resume Date", 320, 380);
                     auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 16);
                     content->set_margin(16);
                     auto* hint = Gtk::make_managed<Gtk::Label>("Select a date to automatically resume:");
                     hint->add_css_class("dim-label");
                     hint->set_halign(Gtk::Align::START);
                     auto* calendar = Gtk::make_managed<Gtk::Calendar>();
                     const Date tomorrow = add_days(clock().today(), 1);
                     // Tomorrow is preselected as the earliest date that lies ahead. Noon is used
                     // because some time zones skip midnight when the clocks change, while the day
                     // is all that matters here.
                     calendar->select_day(Glib::DateTime::create_local(year_of(tomorrow),
                                                                       static_cast<int>(month_of(tomorrow)),
                                                                       static_cast<int>(day_of(tomorrow)), 12, 0, 0));
                     auto* confirm = pill_button("Pause until this date", true);
                     confirm->set_halign(Gtk::Align::CENTER);
                     content->append(*hint);
                     content->append(*calendar);
                     content->append(*confirm);
                     picker->set_content(*content);
                     confirm->signal_clicked().connect([act, id, picker, calendar] {
                       const auto picked = calendar->get_date();
                       // Glib counts months from 1, as the calendar's preselection above does, so
                       // the picked month needs no shift: Mar 5 arrives as 3 and 5.
                       const Date date = make_date(picked.get_year(), static_cast<unsigned>(picked.get_month()),
                                                   static_cast<unsigned>(picked.get_day_of_month()));
                       // The date is captured by value and also goes into the message. Passing the
                       // picker as `extra` closes it together with the dialog on success and keeps
                       // it open for another choice on failure.
                       act([id, date](const Database& db) { db.pause_recurring_with_resume(id, date); },
                           "Paused until " + recurring::display_date(date), picker);
                     });
                     picker->present();
                   }
                 });
    });
  }

  remove->signal_clicked().connect([act, id, dialog] {
    adw::alert(*dialog, "Delete this recurring transaction?", "This will not remove previously generated transactions.",
               {{"cancel", "Cancel"}, {"delete", "Delete", adw::Response::Look::Destructive}}, "cancel", "cancel",
               [act, id](const std::string& response) {
                 // Any answer other than "delete" leaves the rule alone, so dismissing the
                 // question has no effect.
                 if (response != "delete") return;
                 act([id](const Database& db) { db.delete_recurring_with_cascade(id); },
                     "Recurring transaction deleted", nullptr);
               });
  });
  dialog->present();
}

}  // namespace pursly
