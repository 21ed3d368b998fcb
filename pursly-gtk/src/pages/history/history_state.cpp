/*
 * Turns a month of database records into display rows and keeps what the page derives from them:
 * list lines, chips, filter and selection. List lines refer to rows by index, so every change to
 * the rows has to be followed by a new layout before the lines are read again. Bulk actions come
 * in two forms: one changes the rows in memory first and hands back a snapshot for undo, the other
 * writes to the database first and leaves the rows as they are until the next load. Exceptions
 * from the database calls end here as a flag, missing names or an error text.
 */
#include "pages/history/history_state.hpp"

#include <algorithm>
#include <unordered_map>

#include "util/text.hpp"

namespace pursly::history {

MonthData load_month_data(const Database& db, int year, unsigned month) {
  MonthData data;
  data.year = year;
  data.month = month;
  std::vector<Transaction> transactions;
  try {
    transactions = db.list_transactions_by_month(year, month);
  } catch (const std::exception&) {
    // Year and month are already set, so even a failed read counts as the loaded month once it is
    // stored.
    data.read_failed = true;
    return data;
  }

  std::unordered_map<Id, Category> categories;
  try {
    for (auto& c : db.list_categories()) categories.emplace(c.id, std::move(c));
  } catch (const std::exception&) {
  }

  std::unordered_map<Id, std::vector<std::string>> tags_of;
  std::set<std::string> month_tags;
  try {
    for (auto& link : db.list_transaction_tags_for_month(year, month)) {
      // Copied into the set before the next line moves the name away.
      month_tags.insert(link.tag.name);
      tags_of[link.transaction_id].push_back(std::move(link.tag.name));
    }
  } catch (const std::exception&) {
    // Drops whatever was gathered before the failure, so rows and chips agree on having no tags.
    tags_of.clear();
    month_tags.clear();
  }

  data.rows.reserve(transactions.size());
  for (const auto& t : transactions) {
    const auto c = categories.find(t.category_id);
    auto tags = tags_of.find(t.id);
    data.rows.push_back(make_row(t, c == categories.end() ? nullptr : &c->second,
                                 tags == tags_of.end() ? std::vector<std::string>{} : std::move(tags->second)));
  }
  // Grouping starts a new day wherever the date changes, so it relies on the rows keeping the
  // query's date order.
  data.groups = group_by_day(data.rows);
  data.tags.assign(month_tags.begin(), month_tags.end());
  return data;
}

void HistoryState::load(const Database& db, int year, unsigned month) { set_data(load_month_data(db, year, month)); }

void HistoryState::set_data(MonthData data) {
  // Compared before data_ is overwritten, because the check reads the old year and month.
  const bool same_month = is_loaded_month(data.year, data.month);
  data_ = std::move(data);
  loaded_ = true;
  if (!same_month) {
    filter_.categories.clear();
    filter_.tags.clear();
    selected_.clear();
  }
  // Must come before the pruning below, which reads the shown ids from the new lines.
  relayout();
  if (same_month) {
    // Rows deleted or filtered away since are no longer selectable.
    const auto ids = shown_ids();
    const std::set<Id> shown(ids.begin(), ids.end());
    std::erase_if(selected_, [&shown](Id id) { return !shown.contains(id); });
  }
}

void HistoryState::relayout() {
  items_ = visible_items(data_.rows, data_.groups, filter_);
  chips_ = build_chips(data_.rows, data_.tags);
}

// Chips depend on the rows and tags alone, so a filter change lays out only the lines again.
void HistoryState::filters_changed() {
  selected_.clear();
  items_ = visible_items(data_.rows, data_.groups, filter_);
}

void HistoryState::set_search(std::string_view text) {
  const std::string lower = to_lower(text);
  if (lower == filter_.search) return;
  filter_.search = lower;
  filters_changed();
}

void HistoryState::set_category_chosen(Id category_id, bool chosen) {
  // A choice that changes nothing returns early and so keeps the selection: choosing category 7
  // twice makes the second insert report false.
  if (chosen ? !filter_.categories.insert(category_id).second : filter_.categories.erase(category_id) == 0) return;
  filters_changed();
}

void HistoryState::set_tag_chosen(const std::string& tag, bool chosen) {
  if (chosen ? !filter_.tags.insert(tag).second : filter_.tags.erase(tag) == 0) return;
  filters_changed();
}

void HistoryState::clear_chip_filters() {
  if (filter_.categories.empty() && filter_.tags.empty()) return;
  filter_.categories.clear();
  filter_.tags.clear();
  filters_changed();
}

void HistoryState::show_only_category(Id category_id) {
  filter_.categories = {category_id};
  filters_changed();
}

void HistoryState::set_selection_mode(bool on) {
  selection_mode_ = on;
  selected_.clear();
}

// Deselecting works in any mode; an id that is hidden or unknown is ignored when selecting.
void HistoryState::set_selected(Id id, bool selected) {
  if (!selected) {
    selected_.erase(id);
  } else if (selection_mode_ && is_shown(id)) {
    selected_.insert(id);
  }
}

void HistoryState::select_all_shown() {
  if (!selection_mode_) return;
  for (Id id : shown_ids()) selected_.insert(id);
}

std::vector<Id> HistoryState::shown_ids() const {
  std::vector<Id> ids;
  for (const auto& item : items_)
    if (item.kind == Item::Kind::Row) ids.push_back(data_.rows[item.row].id);
  return ids;
}

bool HistoryState::is_shown(Id id) const {
  return std::any_of(items_.begin(), items_.end(), [&](const Item& item) {
    return item.kind == Item::Kind::Row && data_.rows[item.row].id == id;
  });
}

// Searches hidden rows too. The pointer goes into the row vector and is good only until the rows
// are next replaced.
const Row* HistoryState::row_by_id(Id id) const {
  const auto it = std::find_if(data_.rows.begin(), data_.rows.end(), [id](const Row& r) { return r.id == id; });
  return it == data_.rows.end() ? nullptr : &*it;
}

// Leaves groups, tags and lines out of step with the rows; both callers finish with
// rows_changed().
BulkChange HistoryState::begin_bulk_change(bool keep_rows) {
  BulkChange change;
  change.ids.assign(selected_.begin(), selected_.end());  // in order: binary_search finds them
  if (keep_rows) {
    change.data = data_;
  } else {
    // Only the rows that stay are copied back: a whole month deleted copies nothing.
    change.data = std::move(data_);
    // Keeps the year and month, so the page still counts as showing this month.
    data_ = MonthData{change.data.year, change.data.month, change.data.read_failed, {}, {}, {}};
    // The min keeps the unsigned subtraction from wrapping: 200 rows and 3 ids reserve 197, 5 rows
    // and 7 ids reserve 0.
    data_.rows.reserve(change.data.rows.size() - std::min(change.data.rows.size(), change.ids.size()));
    for (const auto& row : change.data.rows)
      if (!std::binary_search(change.ids.begin(), change.ids.end(), row.id)) data_.rows.push_back(row);
  }
  // Taken before rows_changed() can drop chosen chips, so undo restores the filter as the user had
  // it.
  change.filter = filter_;
  change.selected = selected_;
  change.selection_mode = selection_mode_;
  selected_.clear();
  selection_mode_ = false;
  return change;
}

void HistoryState::rows_changed() {
  data_.groups = group_by_day(data_.rows);
  std::set<std::string> tags;
  // The set gives distinct names in sorted order, as a load does.
  for (const auto& row : data_.rows) tags.insert(row.tags.begin(), row.tags.end());
  data_.tags.assign(tags.begin(), tags.end());
  std::set<Id> categories;
  for (const auto& row : data_.rows) categories.insert(row.category_id);
  // A chip whose rows are all gone is gone too; were it still chosen, no chip would show lit
  // while the list showed nothing.
  std::erase_if(filter_.categories, [&categories](Id id) { return !categories.contains(id); });
  std::erase_if(filter_.tags, [&tags](const std::string& tag) { return !tags.contains(tag); });
  relayout();
}

BulkChange HistoryState::remove_selected() {
  auto change = begin_bulk_change(false);
  rows_changed();
  return change;
}

// Moved rows can drop out of the list when the filter still holds their old category.
BulkChange HistoryState::move_selected(const Category& category) {
  auto change = begin_bulk_change(true);
  const std::string title = to_lower(category.name);
  for (auto& row : data_.rows) {
    if (!std::binary_search(change.ids.begin(), change.ids.end(), row.id)) continue;
    // The searchable text starts with the lower-cased title.
    const std::string old_title = to_lower(row.title);
    // Swaps only the title prefix: from Food to Travel, "food|lunch" loses 4 characters and
    // becomes "travel|lunch".
    if (row.search_text.starts_with(old_title)) row.search_text = title + row.search_text.substr(old_title.size());
    row.category_id = category.id;
    row.title = category.name;
    row.icon = category.icon;
    row.color = category.color;
  }
  rows_changed();
  return change;
}

// Assigns the snapshot directly, since set_data() would keep the current filter instead of the
// saved one.
void HistoryState::undo(BulkChange change) {
  data_ = std::move(change.data);
  filter_ = std::move(change.filter);
  relayout();
  selection_mode_ = change.selection_mode;
  selected_ = std::move(change.selected);
}

// On failure the selection and mode stay, so the user can try again. On success the rows still
// hold the deleted transactions until the month is loaded again.
HistoryState::Outcome HistoryState::delete_selected(const Database& db) {
  const std::vector<Id> ids(selected_.begin(), selected_.end());
  try {
    db.delete_transactions(ids);
  } catch (const std::exception& e) {
    return {0, std::string(e.what())};
  }
  selected_.clear();
  selection_mode_ = false;
  // Counts the ids handed over, not a figure reported by the database.
  return {ids.size(), std::nullopt};
}

HistoryState::Outcome HistoryState::recategorize_selected(const Database& db, Id category_id) {
  const std::vector<Id> ids(selected_.begin(), selected_.end());
  try {
    db.update_transactions_category(ids, category_id);
  } catch (const std::exception& e) {
    return {0, std::string(e.what())};
  }
  selected_.clear();
  selection_mode_ = false;
  return {ids.size(), std::nullopt};
}

}  // namespace pursly::history
