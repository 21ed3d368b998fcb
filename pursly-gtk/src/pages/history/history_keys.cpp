// The history list's keys: arrows walk the transaction rows, Page_Up and Page_Down a viewport of
// them, Enter and space open or tick the focused row.
#include <algorithm>

#include "pages/history/history_list_item.hpp"
#include "pages/history/history_view.hpp"

namespace pursly {

bool HistoryView::on_list_key(guint keyval, Gdk::ModifierType state) {
  const auto kModifiers =
      Gdk::ModifierType::CONTROL_MASK | Gdk::ModifierType::ALT_MASK | Gdk::ModifierType::SHIFT_MASK;
  if ((state & kModifiers) != Gdk::ModifierType{}) return false;
  switch (keyval) {
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down:
      return move_row_focus(1);
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up:
      return move_row_focus(-1);
    // The list's own paging gives the focus to the line a page further; when that is a day's
    // header, which takes none, the focus stays and every later Page_Down finds the same header.
    case GDK_KEY_Page_Down:
    case GDK_KEY_KP_Page_Down:
      return move_row_focus_page(1);
    case GDK_KEY_Page_Up:
    case GDK_KEY_KP_Page_Up:
      return move_row_focus_page(-1);
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_space: {
      // Only a focused row itself: its buttons and the page's top handle their own keys.
      auto* root = root_.get_root();
      auto* focus = root ? root->get_focus() : nullptr;
      auto* line = dynamic_cast<HistoryListItem*>(focus);
      if (!line || !line->row_id()) return false;
      if (const auto position = line_position(*line->row_id())) on_line_activated(*position);
      return true;
    }
    default:
      return false;
  }
}

std::optional<std::size_t> HistoryView::focused_item(bool& in_page_top) const {
  in_page_top = false;
  auto* root = const_cast<Gtk::Box&>(root_).get_root();
  for (Gtk::Widget* w = root ? root->get_focus() : nullptr; w; w = w->get_parent()) {
    if (w == &page_top_) {
      in_page_top = true;
      return std::nullopt;
    }
    if (auto* line = dynamic_cast<HistoryListItem*>(w)) {
      if (line->is_today_header()) return today_header_item();
      if (!line->row_id()) return std::nullopt;
      const auto position = line_position(*line->row_id());
      return position ? std::optional<std::size_t>(*position - 1) : std::nullopt;
    }
    if (w == &list_view_) break;
  }
  return std::nullopt;
}

bool HistoryView::move_row_focus(int step) {
  bool in_page_top = false;
  const auto current = focused_item(in_page_top);
  if (!current && !in_page_top) return false;
  if (in_page_top && step < 0) return false;
  const auto& items = state_.items();
  // The search entry and the chips keep Up and Down for themselves only at the page's top.
  std::ptrdiff_t index = current ? static_cast<std::ptrdiff_t>(*current) + step : 0;
  for (; index >= 0 && index < static_cast<std::ptrdiff_t>(items.size()); index += step) {
    if (items[static_cast<std::size_t>(index)].kind != history::Item::Kind::Row) continue;
    focus_item(static_cast<std::size_t>(index));
    return true;
  }
  if (current && step < 0) search_entry_.grab_focus();
  return true;
}

bool HistoryView::move_row_focus_page(int direction) {
  bool in_page_top = false;
  const auto current = focused_item(in_page_top);
  if (!current) return false;
  const auto& items = state_.items();
  if (direction < 0 && std::none_of(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(*current),
                                    [](const history::Item& i) { return i.kind == history::Item::Kind::Row; })) {
    // Above the first row there is only the page's top (cards, month, search, chips).
    hold_scroll_at(0);
    return true;
  }
  // Lines per page from a row's height: day headers are lower, so a page never passes a row the
  // user has not seen.
  int line_height = 0;
  for (auto* row : bound_rows_) line_height = std::max(line_height, row->get_height());
  const double page = list_scroller_.get_vadjustment()->get_page_size();
  const auto lines =
      line_height > 0 ? std::max<std::ptrdiff_t>(1, static_cast<std::ptrdiff_t>(page / line_height) - 1) : 1;
  const auto last = static_cast<std::ptrdiff_t>(items.size()) - 1;
  const auto target =
      std::clamp(static_cast<std::ptrdiff_t>(*current) + direction * lines, std::ptrdiff_t{0}, last);
  auto is_row = [&](std::ptrdiff_t i) {
    return items[static_cast<std::size_t>(i)].kind == history::Item::Kind::Row;
  };
  // The nearest row at or past the target, else the nearest one before it.
  for (std::ptrdiff_t i = target; i >= 0 && i <= last; i += direction)
    if (is_row(i)) {
      focus_item(static_cast<std::size_t>(i));
      return true;
    }
  for (std::ptrdiff_t i = target; i >= 0 && i <= last; i -= direction)
    if (is_row(i)) {
      focus_item(static_cast<std::size_t>(i));
      return true;
    }
  return true;
}

void HistoryView::focus_item(std::size_t index) {
  const auto& items = state_.items();
  if (index >= items.size()) return;
  const Id id = state_.data().rows[items[index].row].id;
  gtk_widget_activate_action(GTK_WIDGET(list_view_.gobj()), "list.scroll-to-item", "u",
                             static_cast<guint>(index + 1));
  for (auto* row : bound_rows_)
    if (row->row_id() == id) {
      row->grab_focus();
      return;
    }
}

std::optional<guint> HistoryView::line_position(Id transaction_id) const {
  const auto& items = state_.items();
  const auto& rows = state_.data().rows;
  for (std::size_t i = 0; i < items.size(); ++i)
    if (items[i].kind == history::Item::Kind::Row && rows[items[i].row].id == transaction_id)
      return static_cast<guint>(i + 1);
  return std::nullopt;
}

}  // namespace pursly
