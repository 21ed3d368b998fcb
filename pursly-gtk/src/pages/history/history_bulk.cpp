// The history page's deletes and moves: a row's own delete, and the bulk actions of selection
// mode, whose writes run on a worker with a connection of its own while the list already shows
// their outcome.
#include <fmt/format.h>

#include "compat/dialogs.hpp"
#include "pages/history/history_view.hpp"
#include "pages/log/background.hpp"

namespace pursly {

namespace {

constexpr const char* kCannotBeUndone = "This action cannot be undone.";
// A write that takes longer than this shows its progress line.
constexpr unsigned kProgressAfterMs = 300;

std::vector<adw::Response> delete_responses() {
  return {{"cancel", "Cancel", adw::Response::Look::Default}, {"delete", "Delete", adw::Response::Look::Destructive}};
}

// A file a second connection can open (not ":memory:" nor a URI).
bool has_own_file(const Database& db) {
  const auto& path = db.path();
  return !path.empty() && path != ":memory:" && path.string().rfind("file:", 0) != 0;
}

}  // namespace

void HistoryView::confirm_bulk_delete() {
  const std::size_t count = state_.selected().size();
  if (count == 0 || bulk_writing_) return;
  std::weak_ptr<bool> alive = alive_;
  adw::alert(bulk_delete_button_, history::bulk_delete_heading(count), kCannotBeUndone, delete_responses(), "cancel",
             "cancel", [this, alive](const std::string& response) {
               if (alive.expired() || response != "delete" || bulk_writing_) return;
               auto change = state_.remove_selected();
               const std::size_t n = change.ids.size();
               run_bulk_write(std::move(change), history::bulk_progress_text(false, n),
                              [](const Database& db, const std::vector<Id>& ids) { db.delete_transactions(ids); },
                              history::bulk_deleted_toast(n));
             });
}

void HistoryView::recategorize_to(const Category& category) {
  if (bulk_writing_) return;
  auto change = state_.move_selected(category);
  const std::size_t n = change.ids.size();
  const Id id = category.id;
  run_bulk_write(
      std::move(change), history::bulk_progress_text(true, n),
      [id](const Database& db, const std::vector<Id>& ids) { db.update_transactions_category(ids, id); },
      history::moved_toast(n, category.name));
}

void HistoryView::run_bulk_write(history::BulkChange change, const std::string& progress, BulkWrite write,
                                 const std::string& done_toast) {
  // The list shows the outcome now; the cards, title and caption follow once it is stored.
  rebuild_chips();
  show_lines(false);
  update_selection_widgets();
  // Averages of rows no longer shown would stand over an empty list until the write is in.
  if (state_.data().rows.empty()) caption_label_.set_visible(false);

  const std::uint64_t loads_at = loads_;
  auto taken = std::make_shared<history::BulkChange>(std::move(change));
  std::weak_ptr<bool> alive = alive_;
  auto finish = [this, alive, taken, loads_at, done_toast](const std::string& error) {
    if (alive.expired()) return;
    bulk_writing_ = false;
    progress_timer_.disconnect();
    progress_row_.set_visible(false);
    progress_spinner_.stop();
    select_button_.set_sensitive(true);
    // A reload since read the month as it stood then, maybe before this write ended.
    const bool list_current = loads_ == loads_at;
    if (!error.empty()) {
      if (list_current) {
        state_.undo(std::move(*taken));
        rebuild_chips();
        show_lines(false);
        update_selection_widgets();
      } else {
        reload_all();
      }
      adw::toast(toast_overlay_, fmt::format("Error: {}", error));
      return;
    }
    if (list_current) {
      update_title();
      update_caption();
      update_anomaly_banner();
      refresh_summary();
    } else {
      reload_all();
    }
    adw::toast(toast_overlay_, done_toast);
  };

  if (!has_own_file(*db_)) {
    std::string error;
    try {
      write(*db_, taken->ids);
    } catch (const std::exception& e) {
      error = e.what();
    }
    finish(error);
    return;
  }
  bulk_writing_ = true;
  select_button_.set_sensitive(false);
  progress_label_.set_text(progress);
  progress_timer_ = Glib::signal_timeout().connect(
      [this] {
        progress_row_.set_visible(true);
        progress_spinner_.start();
        return false;
      },
      kProgressAfterMs);
  run_in_background<std::string>(
      [path = db_->path(), ids = taken->ids, write = std::move(write)]() -> std::string {
        try {
          // Its own connection: the window's stays free for reads meanwhile. One SQL transaction,
          // so a failure leaves every row as it was.
          auto own = Database::open(path);
          write(*own, ids);
          return {};
        } catch (const std::exception& e) {
          return e.what();
        }
      },
      std::move(finish));
}

void HistoryView::confirm_row_delete(Id id, Gtk::Widget& button) {
  std::weak_ptr<bool> alive = alive_;
  adw::alert(button, "Delete this transaction?", kCannotBeUndone, delete_responses(), "cancel", "cancel",
             [this, alive, id](const std::string& response) {
               if (alive.expired() || response != "delete") return;
               try {
                 db_->delete_transaction(id);
               } catch (const std::exception& e) {
                 adw::toast(toast_overlay_, fmt::format("Error: {}", e.what()));
                 return;
               }
               adw::toast(toast_overlay_, "Transaction deleted");
               reload_all();
             });
}

}  // namespace pursly
