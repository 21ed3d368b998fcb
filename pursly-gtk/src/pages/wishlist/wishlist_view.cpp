/*
 * Builds the wishlist page and keeps it in step with the database. load_items() draws the lists
 * and the total from fresh reads; the add dialog and the item actions write to the database first
 * and then call it, so rows are not edited in place. Results and errors appear as toasts on the
 * page's overlay. Dialog handlers reach the page through a weak copy of alive_ and do nothing once
 * it is gone.
 */
#include "pages/wishlist/wishlist_view.hpp"

#include <adwaita.h>
#include <fmt/format.h>

#include "compat/dialogs.hpp"
#include "pages/wishlist/wishlist_logic.hpp"
#include "theme/icon_theme.hpp"
#include "util/text.hpp"
#include "widgets/numpad.hpp"

namespace pursly {

// alive_ stores the address of this object, so it is right only for the page that was built here
// and not for a copy.
WishlistView::WishlistView(std::shared_ptr<Database> db, PageLoad load)
    : db_(std::move(db)), alive_(std::make_shared<WishlistView*>(this)) {
  // The currency is read once here; reload() does not read it again. An unset or unreadable
  // setting gives USD.
  try {
    currency_ = db_->get_setting("base_currency").value_or("USD");
  } catch (const std::exception&) {
    currency_ = "USD";
  }

  card_.add_css_class("card");
  card_.set_margin_start(4);
  card_.set_margin_end(4);
  caption_.add_css_class("caption");
  caption_.add_css_class("dim-label");
  caption_.set_halign(Gtk::Align::START);
  caption_.set_margin_top(12);
  caption_.set_margin_start(12);
  total_.add_css_class("title-1");
  total_.set_halign(Gtk::Align::START);
  total_.set_margin_start(12);
  total_.set_margin_bottom(12);
  card_.append(caption_);
  card_.append(total_);
  content_.append(card_);
  content_.append(wanted_);
  add_button_.add_css_class("suggested-action");
  add_button_.add_css_class("pill");
  add_button_.set_halign(Gtk::Align::CENTER);
  add_button_.set_margin_top(8);
  content_.append(add_button_);
  content_.append(purchased_);

  // Without PageLoad::Now the lists and the total stay empty until reload() or load_items() is
  // called.
  if (load == PageLoad::Now) load_items();
  add_button_.signal_clicked().connect([this] { show_add_dialog(add_button_); });
}

void WishlistView::load_items() {
  // The old rows, placeholders included, go first; otherwise each reload would add a second set.
  adw::remove_action_rows(wanted_);
  adw::remove_action_rows(purchased_);
  total_.set_text(wishlist::total_text(*db_, currency_));

  const auto wanted = wishlist::load_items(*db_, false);
  for (const auto& item : wanted) {
    auto* row = Gtk::make_managed<adw::ActionRow>(item.name);
    if (item.note && !item.note->empty()) row->set_subtitle(preview_line(*item.note));
    row->set_activatable(true);
    if (auto color = wishlist::priority_color(item.priority)) {
      auto* icon = Gtk::make_managed<Gtk::Image>();
      icon->set_from_icon_name(get_tinted_icon_name("tabler-alert-circle", *color));
      icon->set_pixel_size(18);
      row->add_prefix(*icon);
    }
    auto* amount = Gtk::make_managed<Gtk::Label>(fmt::format("{:.2f}", item.amount));
    amount->add_css_class("amount-display");
    row->add_suffix(*amount);
    // The handler runs after the local item list is gone, so it captures a copy of the id and not
    // the item.
    const Id id = item.id;
    row->signal_activated().connect([this, row, id] { show_item_actions(*row, id); });
    wanted_.add(*row);
  }
  // A failing read also gives an empty list, so it shows this same placeholder.
  if (wanted.empty()) {
    auto* empty = Gtk::make_managed<adw::ActionRow>("No items on your wishlist");
    empty->add_css_class("dim-label");
    wanted_.add(*empty);
  }

  const auto purchased = wishlist::load_items(*db_, true);
  for (const auto& item : purchased) {
    auto* row = Gtk::make_managed<adw::ActionRow>(item.name, fmt::format("{:.2f}", item.amount));
    row->add_css_class("dim-label");
    row->set_activatable(false);
    purchased_.add(*row);
  }
  if (purchased.empty()) {
    auto* empty = Gtk::make_managed<adw::ActionRow>("No purchased items");
    empty->add_css_class("dim-label");
    purchased_.add(*empty);
  }
}

// Form for one new item. The widgets are managed and belong to the dialog's tree, so the save
// handler can hold plain pointers to them.
void WishlistView::show_add_dialog(Gtk::Widget& opener) {
  auto* dialog = adw::DialogWindow::create(opener, "Add Wishlist Item", 400, 350);
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 16);
  box->set_margin(16);
  auto* group = Gtk::make_managed<adw::PreferencesGroup>();
  auto* name = Gtk::make_managed<adw::EntryRow>("Item name");
  auto* cost = Gtk::make_managed<adw::EntryRow>("Estimated cost");
  cost->set_input_purpose(Gtk::InputPurpose::NUMBER);
  attach_numpad(*cost);
  auto* priority = Gtk::make_managed<adw::ComboRow>("Priority");
  auto choices = Gtk::StringList::create({});
  // The choices keep the array's order because the selected position goes to priority_of_choice:
  // picking the third entry, High, sends 2 and stores 3.
  for (const char* c : wishlist::kPriorityChoices) choices->append(c);
  priority->set_model(choices);
  priority->set_selected(0);
  auto* note = Gtk::make_managed<adw::EntryRow>("Note (optional)");
  auto* url = Gtk::make_managed<adw::EntryRow>("URL (optional)");
  group->add(*name);
  group->add(*cost);
  group->add(*priority);
  group->add(*note);
  group->add(*url);
  box->append(*group);
  auto* save = Gtk::make_managed<Gtk::Button>("Save");
  save->add_css_class("suggested-action");
  save->add_css_class("pill");
  save->set_halign(Gtk::Align::CENTER);
  box->append(*save);
  dialog->set_content(*box);

  std::weak_ptr<WishlistView*> alive = alive_;
  save->signal_clicked().connect([alive, dialog, name, cost, priority, note, url] {
    auto view = alive.lock();
    if (!view) return;
    WishlistView& self = **view;
    const auto checked =
        wishlist::check_item_form(name->get_text(), cost->get_text(), priority->get_selected(), note->get_text(),
                                  url->get_text());
    // A refused form or a failed insert leaves the dialog open with the typed text, so the user
    // can correct it and press Save again.
    if (!checked.form) {
      adw::toast(self.overlay_, checked.error);
      return;
    }
    const auto& f = *checked.form;
    try {
      self.db_->insert_wishlist_item(f.name, f.amount, std::nullopt, f.url, f.note, f.priority);
    } catch (const std::exception& e) {
      adw::toast(self.overlay_, fmt::format("Error: {}", e.what()));
      return;
    }
    dialog->close();
    adw::toast(self.overlay_, "Item added to wishlist");
    self.load_items();
  });
  dialog->present();
}

// The row only anchors the alert. The handler carries the item id, because a reload may remove the
// row before an answer arrives.
void WishlistView::show_item_actions(Gtk::Widget& row, Id item_id) {
  std::weak_ptr<WishlistView*> alive = alive_;
  adw::alert(row, "Wishlist Item", "What would you like to do with this item?",
             {{"cancel", "Cancel"},
              {"purchased", "Mark as purchased"},
              {"delete", "Delete", adw::Response::Look::Destructive}},
             "cancel", "cancel", [alive, item_id](const std::string& response) {
               auto view = alive.lock();
               if (!view) return;
               WishlistView& self = **view;
               try {
                 if (response == "purchased") {
                   self.db_->mark_wishlist_purchased(item_id);
                   adw::toast(self.overlay_, "Item marked as purchased");
                 } else if (response == "delete") {
                   self.db_->delete_wishlist_item(item_id);
                   adw::toast(self.overlay_, "Item deleted");
                 } else {
                   // Cancel changes nothing, so the lists are not rebuilt.
                   return;
                 }
               } catch (const std::exception& e) {
                 adw::toast(self.overlay_, fmt::format("Error: {}", e.what()));
                 return;
               }
               // Reached only after a write that did not throw; both lists and the total may have
               // changed, so all are read again.
               self.load_items();
             });
}

}  // namespace pursly
