#pragma once
// What the history page shows and what it has chosen: the loaded month, the filters, the list
// layout they give, and the selection with its bulk actions. No widgets.
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "pages/history/history_logic.hpp"
#include "store/database.hpp"

namespace pursly::history {

// One month of the ledger, read with a fixed number of queries whatever its size.
struct MonthData {
  int year = 1970;
  unsigned month = 1;
  bool read_failed = false;       // the transactions could not be read: nothing to show at all
  std::vector<Row> rows;          // newest date first, then highest id first
  std::vector<DayGroup> groups;
  std::vector<std::string> tags;  // the month's distinct tag names, by name
};

// Reads the month: its transactions, every category once and every tag link once. A failed
// category read shows "Unknown"; a failed tag read shows no tags.
MonthData load_month_data(const Database& db, int year, unsigned month);

// What a bulk action took out of the page at once, to put back should its write fail.
struct BulkChange {
  std::vector<Id> ids;  // the transactions to write
  MonthData data;       // the month as it was
  Filter filter;
  std::set<Id> selected;
  bool selection_mode = false;
};

class HistoryState {
 public:
  struct Outcome {
    std::size_t count = 0;             // transactions changed
    std::optional<std::string> error;  // set when nothing was changed
  };

  const MonthData& data() const { return data_; }
  const Filter& filter() const { return filter_; }
  const std::vector<Item>& items() const { return items_; }
  const std::vector<Chip>& chips() const { return chips_; }
  bool selection_mode() const { return selection_mode_; }
  const std::set<Id>& selected() const { return selected_; }
  bool loaded() const { return loaded_; }
  bool is_loaded_month(int year, unsigned month) const {
    return loaded_ && data_.year == year && data_.month == month;
  }

  // Loads a month. Another month than the one shown empties the category and tag choices (the
  // search stays) and the selection; the same month again keeps them, and the selection keeps
  // only rows still shown.
  void load(const Database& db, int year, unsigned month);
  // Takes already-read data (the same rules as load).
  void set_data(MonthData data);

  // Every filter change empties the selection, so nothing hidden can be acted on.
  void set_search(std::string_view text);  // lower-cased, not trimmed
  void set_category_chosen(Id category_id, bool chosen);
  void set_tag_chosen(const std::string& tag, bool chosen);
  void clear_chip_filters();
  // Exactly this category; the tag choices and the search stay.
  void show_only_category(Id category_id);

  // Entering or leaving selection mode starts with nothing selected.
  void set_selection_mode(bool on);
  // Only rows shown can be selected.
  void set_selected(Id id, bool selected);
  // Selects every row shown (not the ones the filters hide).
  void select_all_shown();
  std::vector<Id> shown_ids() const;
  bool is_shown(Id id) const;
  // The type the selected rows share; none when they mix types.
  std::optional<TransactionType> selected_type() const { return common_type(data_.rows, selected_); }
  const Row* row_by_id(Id id) const;

  // The selection leaves the month shown at once, before it is written elsewhere: selection
  // emptied, selection mode left, and a chosen category or tag no row has any more leaves the
  // filter (no chosen chip left: all rows show). Returns what to put back on failure.
  BulkChange remove_selected();
  // The selection moves to `category` at once, as remove_selected.
  BulkChange move_selected(const Category& category);
  // Puts back the month, filter and selection a bulk action changed.
  void undo(BulkChange change);

  // Deletes the selection in one SQL transaction: all of it, or on failure none of it. On
  // success the selection is emptied and selection mode left.
  Outcome delete_selected(const Database& db);
  // Moves the selection to the category in one SQL transaction, as delete_selected.
  Outcome recategorize_selected(const Database& db, Id category_id);

 private:
  void relayout();
  void filters_changed();
  // Takes the selection; `keep_rows`: the month's rows stay (copied for undo), else only the
  // unselected ones do.
  BulkChange begin_bulk_change(bool keep_rows);
  // After rows left or moved: days and tags again, chips, and chosen chips that are gone.
  void rows_changed();

  MonthData data_;
  bool loaded_ = false;
  Filter filter_;
  std::vector<Item> items_;
  std::vector<Chip> chips_;
  bool selection_mode_ = false;
  std::set<Id> selected_;
};

}  // namespace pursly::history
