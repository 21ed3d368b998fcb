#pragma once
// Split lines: the row widgets both transaction forms use, and the log page's editor that divides
// the amount among several categories and shows how much is left.
#include <gtkmm.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/models.hpp"
#include "pages/log/log_logic.hpp"
#include "store/database.hpp"

namespace pursly {

// One split line: its category choice (position i stands for row_category_ids[i]), its amount
// and the list row that holds them.
struct SplitRow {
  std::vector<Id> row_category_ids;
  Glib::RefPtr<Gtk::StringList> model;
  Gtk::ListBoxRow* list_row = nullptr;
  Gtk::DropDown* category_dropdown = nullptr;
  Gtk::Entry* split_amount_entry = nullptr;
  Gtk::Button* remove_button = nullptr;
  std::optional<std::string> note;  // a stored line's note, kept through an edit
  std::optional<double> stored_amount{};  // a stored line's amount, kept while its text is unchanged
  std::string shown_amount{};
};

// A line over `categories`, showing `selected` (the first category when it is not among them)
// and the amount text. Managed widgets; the list row is not activatable.
SplitRow make_split_row(const std::vector<Category>& categories, std::optional<Id> selected,
                        const std::string& amount_text);
// Offers other categories in an existing line, showing `selected` or else the first.
void set_split_row_categories(SplitRow& row, const std::vector<Category>& categories, std::optional<Id> selected);
// The id of the chosen category, 0 when nothing valid is chosen.
Id selected_split_category(const SplitRow& row);
std::vector<log_logic::SplitInput> split_inputs(const std::vector<SplitRow>& rows);

class SplitEditor : public sigc::trackable {
 public:
  // `amount_text` gives the form's amount as typed.
  SplitEditor(std::shared_ptr<Database> db, std::function<std::string()> amount_text);
  SplitEditor(const SplitEditor&) = delete;
  SplitEditor& operator=(const SplitEditor&) = delete;

  Gtk::Box& box() { return box_; }
  Gtk::ListBox& list() { return list_; }
  Gtk::Label& remaining_label() { return remaining_; }
  Gtk::Button& add_button() { return add_; }
  const std::vector<SplitRow>& rows() const { return rows_; }

  // The switch turned on (two empty lines when there are none) or off (every line removed).
  void set_open(bool open, TransactionType type);
  // Appends an empty line over the categories of `type`.
  void add_row(TransactionType type);
  // The form's type changed: every line now offers the categories of `type`.
  void retype(TransactionType type);
  // Removes every line.
  void clear();
  // Rewrites the remaining-amount label from the form's amount and the lines.
  void update_remaining();
  std::vector<log_logic::SplitInput> inputs() const { return split_inputs(rows_); }

 private:
  std::vector<Category> categories(TransactionType type) const;
  void remove_row(Gtk::ListBoxRow* row);

  std::shared_ptr<Database> db_;
  std::function<std::string()> amount_text_;
  std::vector<SplitRow> rows_;
  Gtk::Box box_{Gtk::Orientation::VERTICAL, 8};
  Gtk::ListBox list_;
  Gtk::Label remaining_{"Remaining: 0.00"};
  Gtk::Button add_{"Add Split"};
};

}  // namespace pursly
