#pragma once
// One line of the history list, reused by the list view for whichever line it shows next: a day
// header, a transaction row or a day's Net/Balance footer. Also the page's own stylesheet.
#include <gtkmm.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "model/models.hpp"
#include "pages/history/history_logic.hpp"

namespace pursly {

// The history list's own stylesheet, and its installation for the default display (once).
std::string_view history_css();
void install_history_css();

class HistoryListItem : public Gtk::Box {
 public:
  HistoryListItem();
  ~HistoryListItem() override;

  // Handlers of the row's check button (user toggles only) and delete button.
  std::function<void(Id id, bool active)> on_check;
  std::function<void(Id id, Gtk::Widget& button)> on_delete;

  void show_header(const history::DayHeader& header);
  void show_footer(const history::SignedText& net, const std::string& balance);
  // A transaction row; `icon_name` empty: no icon.
  void show_row(const history::Row& row, const std::string& icon_name, bool first, bool last);
  // Check button in selection mode (ticked when selected), else the hover delete button.
  void set_selection(bool selection_mode, bool selected);

  // The transaction of the row shown, none for a header or footer.
  std::optional<Id> row_id() const { return row_id_; }
  history::Item::Kind kind() const { return kind_; }
  bool is_today_header() const { return kind_ == history::Item::Kind::Header && today_; }
  bool is_checked() const;
  bool check_visible() const;
  // Parts of the line; each is built the first time this widget shows that kind of line.
  Gtk::CheckButton& check_button();
  Gtk::Button& delete_button();
  Gtk::Label& title_label();
  Gtk::Label& subtitle_label();
  Gtk::Label& amount_label();
  Gtk::Image& icon();
  Gtk::Label& header_label();
  Gtk::Label& header_detail_label();
  Gtk::Label& net_label();
  Gtk::Label& balance_label();

 private:
  struct HeaderPart;
  struct RowPart;
  struct FooterPart;
  HeaderPart& header();
  RowPart& row();
  FooterPart& footer();
  void show_only(Gtk::Widget* part);

  std::optional<Id> row_id_;
  history::Item::Kind kind_ = history::Item::Kind::Row;
  bool today_ = false;
  bool selection_mode_ = false;
  bool syncing_ = false;
  std::unique_ptr<HeaderPart> header_;
  std::unique_ptr<RowPart> row_;
  std::unique_ptr<FooterPart> footer_;
};

}  // namespace pursly
