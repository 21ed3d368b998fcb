#pragma once
// The credit-cards page: a summary of balances and limits, one expander row per card with its
// billing days and minimum payment, and the add, edit, payment and delete dialogs.
#include <gtkmm.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "compat/toast.hpp"
#include "compat/widgets.hpp"
#include "pages/page_load.hpp"
#include "store/database.hpp"
#include "widgets/page_frame.hpp"

namespace pursly {

class CreditCardsView {
 public:
  explicit CreditCardsView(std::shared_ptr<Database> db, PageLoad load = PageLoad::Now);
  CreditCardsView(const CreditCardsView&) = delete;
  CreditCardsView& operator=(const CreditCardsView&) = delete;

  Gtk::Widget& root() { return root_; }
  // Rebuilds the page from the database (the shell calls it when the page is shown and after a reset).
  void reload() { populate_cards(); }

  // Rebuilds the card rows and the summary.
  void populate_cards();
  // Add (no id) or edit a card, presented over `opener`.
  void show_card_dialog(Gtk::Widget& opener, std::optional<Id> card_id);
  void show_payment_dialog(Gtk::Widget& opener, Id card_id, const std::string& card_name);
  void show_delete_dialog(Gtk::Widget& opener, Id card_id);

  // For tests.
  Gtk::Label& total_balance_label() { return total_balance_label_; }
  Gtk::Label& total_limit_label() { return total_limit_label_; }
  Gtk::LevelBar& utilisation_bar() { return utilisation_bar_; }
  Gtk::Label& utilisation_label() { return utilisation_label_; }
  Gtk::Button& add_button() { return add_button_; }
  const std::vector<Gtk::Widget*>& card_rows() const { return card_rows_; }
  Gtk::Widget& toast_overlay() { return toast_overlay_; }

 private:
  void add_card_row(const CreditCard& card, Date today);

  std::shared_ptr<Database> db_;
  // Dialog handlers hold a weak copy: a response after the page is gone does nothing.
  std::shared_ptr<CreditCardsView*> self_ = std::make_shared<CreditCardsView*>(this);

  PageFrame root_;
  adw::ToastOverlay& toast_overlay_ = root_.overlay();
  Gtk::Box& content_ = root_.content();

  adw::PreferencesGroup summary_group_{"SUMMARY"};
  adw::ActionRow balance_row_{"Total Balance"};
  adw::ActionRow limit_row_{"Total Credit Limit"};
  adw::ActionRow utilisation_row_{"Overall Utilization"};
  Gtk::Label total_balance_label_{"0.00"};
  Gtk::Label total_limit_label_{"0.00"};
  Gtk::Box utilisation_box_{Gtk::Orientation::HORIZONTAL, 4};
  Gtk::LevelBar utilisation_bar_;
  Gtk::Label utilisation_label_{"0%"};

  adw::PreferencesGroup cards_group_{"CARDS"};
  std::vector<Gtk::Widget*> card_rows_;
  Gtk::Button add_button_{"Add Card"};
};

}  // namespace pursly
