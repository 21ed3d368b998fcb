/*
 * Shows the goals in an active and a completed group, and edits them through dialogs. load_goals
 * empties both groups and rebuilds them from goals::load_goal_rows, wiring each row to the edit
 * dialog and each active row to the deposit dialog. A dialog's handler checks its input, writes to
 * the database, closes the dialog, shows a toast and calls load_goals again, so the page follows
 * what was stored. Refused input or a failed write shows a toast and leaves the dialog open.
 */
#include "pages/goals/goals_view.hpp"

#include <adwaita.h>
#include <fmt/format.h>

#include <functional>
#include <vector>

#include "compat/dialogs.hpp"
#include "pages/goals/goals_logic.hpp"
#include "services/expr.hpp"
#include "util/clock.hpp"
#include "widgets/date_picker.hpp"
#include "widgets/numpad.hpp"

namespace pursly {

namespace {

// The group's rows sit four levels down in this libadwaita (box, list box holder, list box).
void collect_rows(GtkWidget* widget, int depth, std::vector<GtkWidget*>& out) {
  // An action row is collected and not searched further, so widgets nested in it are never taken
  // for rows. The depth stops the walk: called with 4, it looks at children down to the fourth
  // level.
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c)) {
    if (ADW_IS_ACTION_ROW(c))
      out.push_back(c);
    else if (depth > 1)
      collect_rows(c, depth - 1, out);
  }
}

Gtk::Button* pill_button(const char* label, const char* style) {
  auto* b = Gtk::make_managed<Gtk::Button>(label);
  b->add_css_class(style);
  b->add_css_class("pill");
  return b;
}

using adw::DialogFrame;
using adw::make_dialog_frame;

// Shared by the target and deposit fields. The number purpose is a hint for input methods and does
// not restrict the text, so callers still have to parse what was typed.
adw::EntryRow* amount_row(const std::string& title) {
  auto* row = Gtk::make_managed<adw::EntryRow>(title);
  row->set_input_purpose(Gtk::InputPurpose::NUMBER);
  attach_numpad(*row);
  return row;
}

}  // namespace

// alive_ holds a pointer to this view. It is the last member declared and so the first destroyed:
// the weak copies in dialog handlers expire before the page's widgets and database handle go.
GoalsView::GoalsView(std::shared_ptr<Database> db, PageLoad load) : db_(std::move(db)), alive_(std::make_shared<GoalsView*>(this)) {
  content_.append(active_);
  add_button_.add_css_class("suggested-action");
  add_button_.add_css_class("pill");
  add_button_.set_halign(Gtk::Align::CENTER);
  add_button_.set_margin_top(8);
  content_.append(add_button_);
  // The completed group starts hidden and load_goals decides when it shows, so a page built
  // without loading has no empty section.
  completed_.set_visible(false);
  content_.append(completed_);

  if (load == PageLoad::Now) load_goals();
  add_button_.signal_clicked().connect([this] { show_add_dialog(add_button_); });
}

void GoalsView::clear_group(adw::PreferencesGroup& group) {
  // The rows are gathered first and removed afterwards, because removing one during the walk would
  // cut the sibling chain that collect_rows follows.
  std::vector<GtkWidget*> rows;
  collect_rows(GTK_WIDGET(group.gobj()), 4, rows);
  for (GtkWidget* row : rows) adw_preferences_group_remove(ADW_PREFERENCES_GROUP(group.gobj()), row);
}

// Rebuilds both groups from scratch, so row widgets from before this call must not be used after
// it. Both are cleared first, since a goal may have moved from one group to the other.
void GoalsView::load_goals() {
  clear_group(active_);
  clear_group(completed_);
  const auto rows = goals::load_goal_rows(*db_, clock().today());
  bool any_completed = false;
  for (const auto& r : rows) {
    auto* row = Gtk::make_managed<adw::ActionRow>(r.title, r.subtitle);
    row->set_activatable(true);
    if (r.completed) {
      auto* check = Gtk::make_managed<Gtk::Image>();
      check->set_from_icon_name("object-select-symbolic");
      check->add_css_class("success");
      row->add_prefix(*check);
    } else if (r.icon) {
      auto* icon = Gtk::make_managed<Gtk::Image>();
      icon->set_from_icon_name(*r.icon);
      icon->set_pixel_size(24);
      row->add_prefix(*icon);
    }
    auto* suffix = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    suffix->set_valign(Gtk::Align::CENTER);
    if (!r.completed) {
      auto* add = Gtk::make_managed<Gtk::Button>();
      add->set_icon_name("list-add-symbolic");
      add->add_css_class("flat");
      add->set_tooltip_text("Add funds");
      add->set_valign(Gtk::Align::CENTER);
      // The handlers run long after the local rows vector is gone, so they capture copies of the
      // id and the currency and not a reference to r.
      const Id id = r.id;
      const std::string currency = r.currency;
      add->signal_clicked().connect([this, add, id, currency] { show_contribute_dialog(*add, id, currency); });
      suffix->append(*add);
    }
    auto* bar = Gtk::make_managed<Gtk::LevelBar>();
    bar->set_min_value(0.0);
    bar->set_max_value(1.0);
    bar->set_value(r.fraction);
    bar->set_hexpand(true);
    bar->set_valign(Gtk::Align::CENTER);
    // The minimum width of 120 keeps the bar readable beside a long title; -1 leaves the height to
    // the widget.
    bar->set_size_request(120, -1);
    suffix->append(*bar);
    row->add_suffix(*suffix);
    const Id id = r.id;
    // Completed rows open the edit dialog too, so raising a target above the saved amount makes
    // the goal active again at the next load.
    row->signal_activated().connect([this, row, id] { show_edit_dialog(*row, id); });
    if (r.completed) {
      completed_.add(*row);
      any_completed = true;
    } else {
      active_.add(*row);
    }
  }
  completed_.set_visible(any_completed);
  // The test is on all rows, so with completed goals alone the active group stays empty and shows
  // no placeholder.
  if (rows.empty()) {
    auto* empty = Gtk::make_managed<adw::ActionRow>("No savings goals yet", "Set a goal and track your progress");
    empty->set_activatable(false);
    empty->add_css_class("dim-label");
    active_.add(*empty);
  }
}

void GoalsView::show_add_dialog(Gtk::Widget& opener) {
  // Read once when the dialog opens and captured by the save handler: the goal gets this currency
  // even if the setting changes while the dialog is open. A missing setting and a failed read both
  // give USD.
  const std::string currency = [&] {
    try {
      return db_->get_setting("base_currency").value_or("USD");
    } catch (const std::exception&) {
      return std::string("USD");
    }
  }();
  DialogFrame f = make_dialog_frame(opener, "Add Savings Goal", 360, 350);
  auto* name = Gtk::make_managed<adw::EntryRow>("Goal Name");
  auto* target = amount_row("Target Amount");
  DateRow deadline = make_date_row("Deadline (optional)", "");
  f.group->add(*name);
  f.group->add(*target);
  f.group->add(*deadline.row);
  auto* save = pill_button("Save", "suggested-action");
  save->set_halign(Gtk::Align::CENTER);
  f.box->append(*save);

  std::weak_ptr<GoalsView*> alive = alive_;
  // f and deadline are locals that end with this function, while the handler runs later. It
  // therefore captures the widget pointers they hold.
  auto* dialog = f.dialog;
  Gtk::Label* label = deadline.label;
  save->signal_clicked().connect([alive, dialog, name, target, label, currency] {
    auto view = alive.lock();
    // The lock fails once the page is gone, and a late click then does nothing.
    if (!view) return;
    GoalsView& self = **view;
    const auto checked = goals::check_goal_form(name->get_text(), target->get_text(), label->get_text().raw());
    // Returning before close() keeps what was typed, so the user can correct it and save again.
    if (!checked.form) {
      adw::toast(self.overlay_, checked.error);
      return;
    }
    try {
      self.db_->insert_goal(checked.form->name, checked.form->target, currency, checked.form->deadline,
                            std::nullopt, std::nullopt);
    } catch (const std::exception& e) {
      adw::toast(self.overlay_, fmt::format("Error: {}", e.what()));
      return;
    }
    // Reached only after the insert succeeded, so the success toast and the reload never follow a
    // failed write.
    dialog->close();
    adw::toast(self.overlay_, "Goal created");
    self.load_goals();
  });
  f.dialog->present();
}

// Reads the goal again by id, since the row carries only display text. If the read fails, for
// instance, no dialog opens.
void GoalsView::show_edit_dialog(Gtk::Widget& opener, Id goal_id) {
  SavingsGoal goal;
  try {
    goal = db_->get_goal(goal_id);
  } catch (const std::exception&) {
    return;
  }
  DialogFrame f = make_dialog_frame(opener, "Edit Goal", 360, 350);
  auto* name = Gtk::make_managed<adw::EntryRow>("Goal Name");
  name->set_text(goal.name);
  auto* target = amount_row("Target Amount");
  target->set_text(fmt::format("{:.2f}", goal.target));
  // The picker row works on text: the date is formatted here, and check_goal_form parses the label
  // back on save. An empty label stands for no deadline.
  DateRow deadline = make_date_row("Deadline (optional)", goal.deadline ? format_date(*goal.deadline) : "");
  f.group->add(*name);
  f.group->add(*target);
  f.group->add(*deadline.row);
  auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
  buttons->set_halign(Gtk::Align::CENTER);
  auto* remove = pill_button("Delete", "destructive-action");
  auto* save = pill_button("Save", "suggested-action");
  buttons->append(*remove);
  buttons->append(*save);
  f.box->append(*buttons);

  std::weak_ptr<GoalsView*> alive = alive_;
  auto* dialog = f.dialog;
  Gtk::Label* label = deadline.label;
  // The form has no currency field, so the goal's own currency is passed back unchanged on save,
  // not the base currency used for new goals.
  const std::string currency = goal.currency;
  save->signal_clicked().connect([alive, dialog, name, target, label, goal_id, currency] {
    auto view = alive.lock();
    if (!view) return;
    GoalsView& self = **view;
    const auto checked = goals::check_goal_form(name->get_text(), target->get_text(), label->get_text().raw());
    if (!checked.form) {
      adw::toast(self.overlay_, checked.error);
      return;
    }
    try {
      self.db_->update_goal(goal_id, checked.form->name, checked.form->target, currency, checked.form->deadline,
                            std::nullopt, std::nullopt);
    } catch (const std::exception& e) {
      adw::toast(self.overlay_, fmt::format("Error: {}", e.what()));
      return;
    }
    dialog->close();
    adw::toast(self.overlay_, "Goal updated");
    self.load_goals();
  });
  // Deletion takes two steps: this click only raises the question, and the inner handler does the
  // work when the answer arrives. The page may be closed in between, which is why the weak pointer
  // is passed on and locked there.
  remove->signal_clicked().connect([alive, dialog, remove, goal_id] {
    adw::alert(*remove, "Delete this goal?", "This will permanently remove this savings goal.",
               {{"cancel", "Cancel"}, {"delete", "Delete", adw::Response::Look::Destructive}}, "cancel", "cancel",
               [alive, dialog, goal_id](const std::string& response) {
                 // Anything but the delete response leaves the goal and the edit dialog as they
                 // are. "cancel" is named for both of the alert's response arguments.
                 if (response != "delete") return;
                 auto view = alive.lock();
                 if (!view) return;
                 GoalsView& self = **view;
                 try {
                   self.db_->delete_goal(goal_id);
                 } catch (const std::exception& e) {
                   adw::toast(self.overlay_, fmt::format("Error: {}", e.what()));
                   return;
                 }
                 // The edit dialog closes first, as its goal no longer exists; load_goals then
                 // removes the row it was opened from.
                 dialog->close();
                 adw::toast(self.overlay_, "Goal deleted");
                 self.load_goals();
               });
  });
  f.dialog->present();
}

// The currency only labels the field. The deposit is a bare number passed to contribute_to_goal,
// so it is entered in the goal's own currency.
void GoalsView::show_contribute_dialog(Gtk::Widget& opener, Id goal_id, const std::string& currency) {
  DialogFrame f = make_dialog_frame(opener, "Add Funds", 320, 180);
  auto* amount = amount_row(fmt::format("Amount ({})", currency));
  f.group->add(*amount);
  auto* add = pill_button("Add", "suggested-action");
  add->set_halign(Gtk::Align::CENTER);
  f.box->append(*add);

  std::weak_ptr<GoalsView*> alive = alive_;
  auto* dialog = f.dialog;
  add->signal_clicked().connect([alive, dialog, amount, goal_id] {
    auto view = alive.lock();
    if (!view) return;
    GoalsView& self = **view;
    const auto value = goals::parse_positive_amount(amount->get_text());
    // The same parser as for targets, so zero, negative and over-cap deposits are refused here and
    // cannot reduce what was saved.
    if (!value) {
      adw::toast(self.overlay_, amount_refusal(amount->get_text(), "Please enter a valid amount"));
      return;
    }
    try {
      self.db_->contribute_to_goal(goal_id, *value);
    } catch (const std::exception& e) {
      adw::toast(self.overlay_, fmt::format("Error: {}", e.what()));
      return;
    }
    dialog->close();
    adw::toast(self.overlay_, fmt::format("Added {:.2f}", *value));
    // The reload recomputes progress and pace, and moves the goal to the completed group when this
    // deposit reaches the target.
    self.load_goals();
  });
  f.dialog->present();
}

}  // namespace pursly
