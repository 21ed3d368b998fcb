/*
 * Builds the subscriptions page and writes its changes to the database. load_subscriptions fills
 * the cost card and the two row groups from fresh reads, and each row's buttons, like the dialogs'
 * Save, write to the database and then go through changed, which reloads the page and runs the
 * registered callback. The dialogs gather their rows into a Form, have check_form validate it and
 * stay open when it is refused. Handlers that can run later than the page's own code hold alive_
 * weakly and give up once it is gone.
 */
#include "pages/subscriptions/subscriptions_view.hpp"

#include <adwaita.h>
#include <fmt/format.h>

#include "compat/dialogs.hpp"
#include "pages/recurring/recurring_logic.hpp"
#include "pages/subscriptions/subscriptions_logic.hpp"
#include "theme/icon_theme.hpp"
#include "util/clock.hpp"
#include "widgets/category_combo.hpp"
#include "widgets/date_picker.hpp"
#include "widgets/numpad.hpp"

namespace pursly {

namespace {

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

Gtk::Button* icon_button(const char* icon, const char* tooltip) {
  auto* b = Gtk::make_managed<Gtk::Button>();
  b->set_icon_name(icon);
  b->set_tooltip_text(tooltip);
  b->add_css_class("flat");
  return b;
}

// Without an icon the result is empty, which the caller takes as no image. An icon with a colour
// gets a tinted icon name, and an icon without one is used under its plain name.
std::string prefix_icon_of(const SubscriptionCategory& c) {
  if (!c.icon || c.icon->empty()) return {};
  if (c.color && !c.color->empty()) return get_tinted_icon_name(*c.icon, *c.color);
  return *c.icon;
}

// The subscription-category chooser's items and ids, read once; empty on a failed read.
struct CategoryChoices {
  // The two lists run in parallel: the row selected at index 2 stands for ids[2]. Anything that
  // adds, drops or reorders items must do the same to ids.
  Glib::RefPtr<Gtk::StringList> items = Gtk::StringList::create({});
  std::vector<Id> ids;
};
// Copies each subscription category into a plain Category, because category_item_strings takes
// those. Only id, name, icon and colour are filled in; the other fields keep their defaults.
CategoryChoices subscription_categories(const Database& db) {
  CategoryChoices out;
  try {
    std::vector<Category> as_categories;
    std::vector<Id> ids;
    for (const auto& sc : db.list_subscription_categories()) {
      Category c;
      c.id = sc.id;
      c.name = sc.name;
      c.icon = sc.icon;
      c.color = sc.color;
      as_categories.push_back(std::move(c));
      ids.push_back(sc.id);
    }
    for (const auto& s : category_item_strings(as_categories)) out.items->append(s);
    out.ids = std::move(ids);
  } catch (const std::exception&) {
    // The failure may come after some items were appended, so both lists are emptied together. An
    // empty ids list then makes check_step1 and check_form refuse the form with the category
    // message.
    out.items = Gtk::StringList::create({});
    out.ids.clear();
  }
  return out;
}

// The items are strings made by category_item_strings, so the closed row and the drop-down list
// both need the category factory to draw them.
adw::ComboRow* category_row(const CategoryChoices& choices) {
  auto* row = Gtk::make_managed<adw::ComboRow>("Category");
  row->set_factory(make_category_item_factory());
  row->set_list_factory(make_category_item_factory());
  row->set_model(choices.items);
  return row;
}

// The labels must stay in the order that index_of_frequency assumes, since the selection set here
// is an index. On Save, check_form turns the selected index back into a frequency with
// frequency_of_index.
adw::ComboRow* frequency_row(Frequency selected) {
  auto list = Gtk::StringList::create({});
  for (const char* label : recurring::kFrequencyLabels) list->append(label);
  auto* row = Gtk::make_managed<adw::ComboRow>("Frequency");
  row->set_model(list);
  row->set_selected(recurring::index_of_frequency(selected));
  return row;
}

// Shows labels, while Save looks up the code at the same index, so labels and codes must keep the
// same order. The first entry is selected to begin with; the edit dialog then moves the selection
// to the listed currency.
adw::ComboRow* currency_row(const recurring::CurrencyChoices& currencies) {
  auto list = Gtk::StringList::create({});
  for (const auto& label : currencies.labels) list->append(label);
  auto* row = Gtk::make_managed<adw::ComboRow>("Currency");
  row->set_model(list);
  row->set_selected(0);
  return row;
}

// A failed read gives "USD" rather than an exception, so the page and its dialogs can still be
// built.
std::string base_currency_of(const Database& db) {
  try {
    return db.base_currency();
  } catch (const std::exception&) {
    return "USD";
  }
}

}  // namespace

// The initialisers depend on declaration order: currency_ reads through db_, so db_ must be
// declared first, just as overlay_ and content_ must follow root_. alive_ is declared last and
// therefore destroyed first, so weak holders see it expire before the widgets and db_ go away.
SubscriptionsView::SubscriptionsView(std::shared_ptr<Database> db, PageLoad load)
    : db_(std::move(db)), currency_(base_currency_of(*db_)), alive_(std::make_shared<SubscriptionsView*>(this)) {
  card_.add_css_class("card");
  card_.set_margin_start(4);
  card_.set_margin_end(4);
  caption_.add_css_class("caption");
  caption_.add_css_class("dim-label");
  caption_.set_halign(Gtk::Align::START);
  caption_.set_margin_top(12);
  caption_.set_margin_start(12);
  monthly_.add_css_class("title-1");
  monthly_.set_halign(Gtk::Align::START);
  monthly_.set_margin_start(12);
  yearly_.add_css_class("caption");
  yearly_.add_css_class("dim-label");
  yearly_.set_halign(Gtk::Align::START);
  yearly_.set_margin_start(12);
  yearly_.set_margin_bottom(12);
  card_.append(caption_);
  card_.append(monthly_);
  card_.append(yearly_);
  content_.append(card_);
  content_.append(active_);
  content_.append(paused_);
  add_button_.add_css_class("suggested-action");
  add_button_.add_css_class("pill");
  add_button_.set_halign(Gtk::Align::CENTER);
  content_.append(add_button_);

  // With any other load value the totals and rows stay unfilled until load_subscriptions is called
  // from outside.
  if (load == PageLoad::Now) load_subscriptions();
  add_button_.signal_clicked().connect([this] { show_add_dialog(); });
}

// Replaces any earlier callback; an empty one turns notification off.
void SubscriptionsView::set_on_change(std::function<void()> callback) { *on_change_ = std::move(callback); }

void SubscriptionsView::changed() {
  // The reload comes first, so the callback runs when the page already shows the new state.
  load_subscriptions();
  // The callback is copied before the call, so it may itself call set_on_change without destroying
  // the function that is running.
  if (auto callback = *on_change_) callback();
}

// Old rows are removed first, so repeated calls do not pile up duplicates. The monthly total, the
// yearly total and the list are read under separate handlers, so one failed read does not keep the
// others from being shown.
void SubscriptionsView::load_subscriptions() {
  adw::remove_action_rows(active_);
  adw::remove_action_rows(paused_);
  double monthly = 0.0;
  double yearly = 0.0;
  try {
    monthly = db_->get_subscription_monthly_total();
  } catch (const std::exception&) {
    // A failed total shows as zero, for example "0.00 USD/month", with no error message.
    monthly = 0.0;
  }
  try {
    yearly = db_->get_subscription_yearly_total();
  } catch (const std::exception&) {
    yearly = 0.0;
  }
  monthly_.set_text(subscriptions::monthly_total_text(monthly, currency_));
  yearly_.set_text(subscriptions::yearly_total_text(yearly, currency_));

  std::vector<Subscription> all;
  try {
    all = db_->list_subscriptions_v2();
  } catch (const std::exception&) {
    // A failed list read looks the same as having no subscriptions: the placeholder appears and
    // the paused group is hidden.
    all.clear();
  }
  bool any_active = false;
  bool any_paused = false;
  // Two passes over the same list keep the database's order within each group.
  for (const auto& s : all) {
    if (!s.active) continue;
    active_.add(*make_subscription_row(s));
    any_active = true;
  }
  for (const auto& s : all) {
    if (s.active) continue;
    paused_.add(*make_subscription_row(s));
    any_paused = true;
  }
  // The active group stays visible when empty and shows this hint instead, whereas the paused
  // group is hidden altogether. The hint is an action row like the others, so the next load clears
  // it too.
  if (!any_active) {
    auto* row = Gtk::make_managed<adw::ActionRow>("No active subscriptions", "Add your first subscription");
    row->add_css_class("dim-label");
    active_.add(*row);
  }
  paused_.set_visible(any_paused);
}

// Returns a managed row that the caller must add to a container, which then owns it. The category
// is looked up for each row, and a failed lookup costs only the icon.
Gtk::Widget* SubscriptionsView::make_subscription_row(const Subscription& s) {
  auto* row = Gtk::make_managed<adw::ActionRow>(s.name, recurring::frequency_label(s.frequency));
  row->set_activatable(false);
  std::string icon;
  try {
    icon = prefix_icon_of(db_->get_subscription_category(s.category_id));
  } catch (const std::exception&) {
    icon.clear();
  }
  if (!icon.empty()) {
    auto* image = Gtk::make_managed<Gtk::Image>();
    image->set_from_icon_name(icon);
    image->set_pixel_size(24);
    row->add_prefix(*image);
  }

  auto* suffix = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
  suffix->set_valign(Gtk::Align::CENTER);
  auto* cost = Gtk::make_managed<Gtk::Label>(subscriptions::row_cost_text(s));
  cost->add_css_class("caption");
  cost->add_css_class("dim-label");
  // Both looks share one click handler below; the reload after a toggle builds a new row with the
  // other icon.
  auto* toggle = s.active ? icon_button("tabler-player-pause", "Pause") : icon_button("tabler-player-play", "Resume");
  auto* edit = icon_button("tabler-edit", "Edit");
  auto* remove = icon_button("tabler-trash", "Delete");
  suffix->append(*cost);
  suffix->append(*toggle);
  suffix->append(*edit);
  suffix->append(*remove);
  row->add_suffix(*suffix);

  // The handlers outlive this call, and s refers to an element of a list local to
  // load_subscriptions, so they keep copies of the id or of the whole subscription, not the
  // reference.
  const Id id = s.id;
  // Row buttons run from the rows that load_subscriptions removes, so the work goes to an idle.
  std::weak_ptr<SubscriptionsView*> alive = alive_;
  // The weak pointer is locked inside the idle, not at the click, because the page may be
  // destroyed between the two. Locking keeps only the small cell holding the page's address alive,
  // not the page itself.
  toggle->signal_clicked().connect([alive, id] {
    Glib::signal_idle().connect_once([alive, id] {
      auto view = alive.lock();
      if (!view) return;
      try {
        (*view)->db_->toggle_subscription_active(id);
      } catch (const std::exception&) {
        // Not reported: the reloaded row shows the unchanged state.
      }
      (*view)->changed();
    });
  });
  // Opening the dialog removes no rows, so this runs directly in the click. It captures a full
  // copy of the subscription, which becomes the base of the edit.
  edit->signal_clicked().connect([this, s] { show_edit_dialog(s); });
  remove->signal_clicked().connect([alive, id] {
    Glib::signal_idle().connect_once([alive, id] {
      auto view = alive.lock();
      if (!view) return;
      SubscriptionsView& self = **view;
      std::string message = "Subscription deleted";
      try {
        // On failure only the message changes: the page is still reloaded and the change callback
        // still runs.
        self.db_->delete_subscription_with_cascade(id);
      } catch (const std::exception& e) {
        message = fmt::format("Error: {}", e.what());
      }
      self.changed();
      adw::toast(self.overlay_, message);
    });
  });
  return row;
}

// Both steps are built up front as pages of one stack, so moving between Next and Back keeps what
// was typed and Save can read all the rows at once.
void SubscriptionsView::show_add_dialog() {
  auto* dialog = adw::DialogWindow::create(root_, "Add Subscription", 400, 500);
  auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroller->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  scroller->set_vexpand(true);
  auto* stack = Gtk::make_managed<Gtk::Stack>();
  stack->set_transition_type(Gtk::StackTransitionType::SLIDE_LEFT_RIGHT);
  scroller->set_child(*stack);

  // These choices are a snapshot taken when the dialog opens. Save uses the captured ids and
  // codes, so a selected index still means the entry the user saw even if the database has changed
  // since.
  const auto categories = subscription_categories(*db_);
  // The base currency is read again here instead of using currency_, which dates from when the
  // page was built.
  const auto currencies = recurring::currency_choices(base_currency_of(*db_));

  auto* step1 = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 16);
  step1->set_margin(16);
  auto* group1 = Gtk::make_managed<adw::PreferencesGroup>();
  auto* name = Gtk::make_managed<adw::EntryRow>("Name");
  auto* amount = Gtk::make_managed<adw::EntryRow>("Amount");
  amount->set_input_purpose(Gtk::InputPurpose::NUMBER);
  attach_numpad(*amount);
  auto* category = category_row(categories);
  auto* frequency = frequency_row(Frequency::Monthly);
  group1->add(*name);
  group1->add(*amount);
  group1->add(*category);
  group1->add(*frequency);
  step1->append(*group1);
  step1->append(*step_label("Step 1 of 2"));
  auto* next = pill_button("Next", true);
  next->set_halign(Gtk::Align::CENTER);
  step1->append(*next);

  auto* step2 = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 16);
  step2->set_margin(16);
  auto* group2 = Gtk::make_managed<adw::PreferencesGroup>();
  auto* currency = currency_row(currencies);
  // The picked date lives in the row's label as text. Save reads that text back, so format_date
  // must write a form that parse_date accepts.
  auto start = make_date_row("Start date", format_date(clock().today()));
  auto* note = Gtk::make_managed<adw::EntryRow>("Note (optional)");
  auto* url = Gtk::make_managed<adw::EntryRow>("URL (optional)");
  group2->add(*currency);
  group2->add(*start.row);
  group2->add(*note);
  group2->add(*url);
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

  std::weak_ptr<SubscriptionsView*> alive = alive_;
  // Only the count is needed for Next, as it just checks that the selected index falls inside the
  // list. With 0 categories step 2 cannot be reached.
  const std::size_t category_count = categories.ids.size();
  next->signal_clicked().connect([alive, name, amount, category, category_count, stack] {
    auto view = alive.lock();
    if (!view) return;
    // A returned value is the refusal message, and an empty result means the stack may move on to
    // step 2.
    if (auto error =
            subscriptions::check_step1(name->get_text(), amount->get_text(), category->get_selected(), category_count)) {
      adw::toast((*view)->overlay_, *error);
      return;
    }
    stack->set_visible_child("step2");
  });
  // Touches only the stack, so it needs no check that the page still exists.
  back->signal_clicked().connect([stack] { stack->set_visible_child("step1"); });
  // The codes, ids and start label are captured by value because the locals holding them are gone
  // by the time Save is clicked. The other captures are pointers to widgets that the dialog's
  // content holds.
  save->signal_clicked().connect([alive, dialog, name, amount, currency, codes = currencies.codes, frequency,
                                  category, ids = categories.ids, start_label = start.label, note, url] {
    auto view = alive.lock();
    if (!view) return;
    SubscriptionsView& self = **view;
    subscriptions::Form form;
    form.name = name->get_text();
    form.amount = amount->get_text();
    form.currency_index = currency->get_selected();
    form.currency_codes = codes;
    form.frequency_index = frequency->get_selected();
    form.category_index = category->get_selected();
    form.category_ids = ids;
    form.start_date = start_label->get_text();
    form.note = note->get_text();
    form.url = url->get_text();
    // Validates the whole form, including the values Next already checked, since this call also
    // builds the record to insert. Today's date is taken at Save, so a dialog left open past
    // midnight falls back to the new day.
    const auto checked = subscriptions::check_form(form, clock().today());
    if (!checked.subscription) {
      adw::toast(self.overlay_, checked.error);
      return;
    }
    try {
      // The linked rule books the payments, so it needs a real expense category.
      const auto expense_category = self.db_->find_subscriptions_category_id();
      // Stops before anything is written and leaves the dialog open with its entries.
      if (!expense_category) {
        adw::toast(self.overlay_, "Error: no expense category named \"Subscriptions\"");
        return;
      }
      // The subscription and its linked rule are created through this single call, so there is no
      // separate linking step here.
      self.db_->insert_linked_subscription_and_recurring(*checked.subscription, *expense_category);
    } catch (const std::exception& e) {
      // Returning before the close keeps the typed values on screen, so the user can try Save
      // again.
      adw::toast(self.overlay_, fmt::format("Error: {}", e.what()));
      return;
    }
    // Reached only after a successful insert. The reload comes before the toast, so the new row is
    // already listed when the message appears.
    dialog->close();
    self.changed();
    adw::toast(self.overlay_, "Subscription added");
  });
  dialog->present();
}

// Edits everything on one page, with no step check before Save. The rows are filled from the
// listed copy, not from a fresh read, and the Save handler keeps its own copy of it.
void SubscriptionsView::show_edit_dialog(const Subscription& listed) {
  auto* dialog = adw::DialogWindow::create(root_, "Edit Subscription", 400, 500);
  auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroller->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  scroller->set_vexpand(true);
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 16);
  box->set_margin(16);
  scroller->set_child(*box);

  const auto categories = subscription_categories(*db_);
  const auto currencies = recurring::currency_choices(base_currency_of(*db_));

  auto* group = Gtk::make_managed<adw::PreferencesGroup>();
  auto* name = Gtk::make_managed<adw::EntryRow>("Name");
  name->set_text(listed.name);
  auto* amount = Gtk::make_managed<adw::EntryRow>("Amount");
  amount->set_text(fmt::format("{:.2f}", listed.amount));
  amount->set_input_purpose(Gtk::InputPurpose::NUMBER);
  attach_numpad(*amount);
  auto* currency = currency_row(currencies);
  // Replaces the first-entry selection made by currency_row.
  currency->set_selected(subscriptions::currency_index(currencies.codes, listed.currency));
  auto* frequency = frequency_row(listed.frequency);
  auto* category = category_row(categories);
  // If the category list could not be read this selects 0, and check_form later refuses it because
  // there are no ids.
  category->set_selected(subscriptions::category_index(categories.ids, listed.category_id));
  auto start = make_date_row("Start date", format_date(listed.start_date));
  auto* note = Gtk::make_managed<adw::EntryRow>("Note (optional)");
  // A missing note or URL shows as an empty entry, and check_form turns an empty entry back into
  // no value. An optional field left blank therefore stays unset, and clearing one removes it.
  note->set_text(listed.note.value_or(""));
  auto* url = Gtk::make_managed<adw::EntryRow>("URL (optional)");
  url->set_text(listed.url.value_or(""));
  group->add(*name);
  group->add(*amount);
  group->add(*currency);
  group->add(*frequency);
  group->add(*category);
  group->add(*start.row);
  group->add(*note);
  group->add(*url);
  box->append(*group);
  auto* save = pill_button("Save", true);
  save->set_halign(Gtk::Align::CENTER);
  box->append(*save);
  dialog->set_content(*scroller);

  std::weak_ptr<SubscriptionsView*> alive = alive_;
  save->signal_clicked().connect([alive, dialog, listed, name, amount, currency, codes = currencies.codes, frequency,
                                  category, ids = categories.ids, start_label = start.label, note, url] {
    auto view = alive.lock();
    if (!view) return;
    SubscriptionsView& self = **view;
    subscriptions::Form form;
    form.name = name->get_text();
    form.amount = amount->get_text();
    form.currency_index = currency->get_selected();
    form.currency_codes = codes;
    form.frequency_index = frequency->get_selected();
    form.category_index = category->get_selected();
    form.category_ids = ids;
    form.start_date = start_label->get_text();
    form.note = note->get_text();
    form.url = url->get_text();
    // The same check as for adding. A start date that cannot be parsed becomes today's date, not
    // the listed one.
    const auto checked = subscriptions::check_form(form, clock().today());
    if (!checked.subscription) {
      adw::toast(self.overlay_, checked.error);
      return;
    }
    // Save must go through edited: the checked form carries no id, active flag or rule link, and
    // both the update and the rule lookup below need them.
    const Subscription updated = subscriptions::edited(listed, *checked.subscription);
    try {
      self.db_->update_subscription(updated);
    } catch (const std::exception& e) {
      adw::toast(self.overlay_, fmt::format("Error: {}", e.what()));
      return;
    }
    // Runs only for a subscription with a linked rule, and only after its own update succeeded.
    // The rule is read afresh first, so the fields the edit does not cover are written back as
    // stored. The two updates are separate calls, and a failure here does not undo the first.
    if (updated.recurring_id) {
      try {
        const auto rule = self.db_->get_recurring(*updated.recurring_id);
        self.db_->update_recurring(subscriptions::linked_rule_after_edit(rule, updated));
      } catch (const std::exception&) {
        // The subscription is saved; a missing or unwritable linked rule is not reported.
      }
    }
    // Also reached when the linked rule could not be updated, since the subscription itself has
    // been saved by then.
    dialog->close();
    self.changed();
    adw::toast(self.overlay_, "Subscription updated");
  });
  dialog->present();
}

}  // namespace pursly
