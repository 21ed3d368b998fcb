#pragma once
// The log page: where expenses and income are entered. Summary cards with a month navigator, the
// entry form (amount with currency conversion, type, category, date, payee, note, tags, split
// lines, receipts read by OCR, templates), quick entry, and the latest transactions.
#include <gtkmm.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compat/toast.hpp"
#include "compat/widgets.hpp"
#include "model/models.hpp"
#include "pages/log/form_date_row.hpp"
#include "pages/log/log_save.hpp"
#include "pages/log/rate_lookup.hpp"
#include "pages/log/receipt_logic.hpp"
#include "pages/log/receipts.hpp"
#include "pages/log/split_editor.hpp"
#include "services/nlp.hpp"
#include "services/notifications.hpp"
#include "services/ocr.hpp"
#include "widgets/year_month.hpp"
#include "store/database.hpp"
#include "widgets/month_nav.hpp"

namespace pursly {

class LogView : public sigc::trackable {
 public:
  LogView(std::shared_ptr<Database> db, Glib::RefPtr<Gtk::Application> app);
  ~LogView();
  LogView(const LogView&) = delete;
  LogView& operator=(const LogView&) = delete;

  // The page content; the main window puts it in a scrolled window inside toast_overlay.
  Gtk::Widget& root() { return root_; }
  adw::ToastOverlay& toast_overlay() { return toast_overlay_; }
  const std::shared_ptr<Database>& db() const { return db_; }
  const Glib::RefPtr<Gtk::StringList>& category_model() const { return category_model_; }
  const std::shared_ptr<std::vector<Id>>& category_ids() const { return category_ids_; }
  // Exactly one of the two is active (they form one group).
  Gtk::ToggleButton& expense_toggle() { return expense_toggle_; }
  Gtk::ToggleButton& income_toggle() { return income_toggle_; }
  Gtk::Entry& amount_entry() { return amount_entry_; }
  adw::ComboRow& category_row() { return category_row_; }
  adw::ComboRow& currency_row() { return currency_row_; }
  const std::vector<std::string>& currency_codes() const { return currency_codes_; }
  const MonthCell& month() const { return month_; }

  // The type the expense toggle shows: Expense when it is active, else Income.
  TransactionType shown_type() { return expense_toggle_.get_active() ? TransactionType::Expense : TransactionType::Income; }

  // Refills the model and the id list from the categories of `type`, in stored order: one
  // "{icon}\t{name}" item per category (the icon tinted when the category has a colour), the name
  // alone for a category without an icon. Both stay empty when the read fails.
  static void populate_categories_from_db(const Database& db, Gtk::StringList& model, std::vector<Id>& ids,
                                          TransactionType type);
  // Focuses the amount entry after 300 ms.
  void focus_amount();
  // The month's income, expense and net in the three labels, coloured by their classes.
  static void refresh_summary(const Database& db, Gtk::Label& income, Gtk::Label& expense, Gtk::Label& net,
                              std::string_view currency, int year, unsigned month);
  // A summary card (title, then an amount label reading "0.00"); gives the card and that label.
  static std::pair<Gtk::Box*, Gtk::Label*> make_summary_card(std::string_view title);
  // A card's amount text ("+12.50 USD"), its currency code set smaller than the figure.
  static void set_summary_amount(Gtk::Label& label, std::string_view text);
  // Every action row under `widget` (not looking inside one), depth first.
  static void collect_action_rows(Gtk::Widget& widget, std::vector<Gtk::Widget*>& out);

  // Rebuilds the list of the five latest transactions.
  void refresh_recent();
  // Cards, recent list and templates from the store again (the form is left as typed). Runs each
  // time the page comes into view, so changes made on other pages show here.
  void reload();
  // The page's cards for the month the navigator shows.
  void refresh_cards();
  // A receipt file chosen for the form (the file dialog's answer).
  void attach_receipt_file(const std::filesystem::path& path);

  // --- seams: tests stand in for the network, the OCR program and the notification command ---
  void set_rate_fetcher_factory(RateLookup::FetcherFactory factory);
  void set_receipt_reader(std::shared_ptr<const ocr::ReceiptReader> reader) { receipt_reader_ = std::move(reader); }
  void set_notifier(std::shared_ptr<const Notifier> notifier) { notifier_ = std::move(notifier); }

  // Widgets and state the tests look at.
  struct Parts {
    Gtk::Label* income_label;
    Gtk::Label* expense_label;
    Gtk::Label* net_label;
    Gtk::Label* expression_label;
    Gtk::Label* prefix_label;
    Gtk::Label* suffix_label;
    Gtk::Label* rate_label;
    Gtk::Label* date_label;
    adw::EntryRow* quick_entry_row;
    Gtk::Box* quick_preview_box;
    Gtk::Label* quick_category_label;
    Gtk::Label* quick_amount_label;
    Gtk::Label* quick_detail_label;
    Gtk::Button* quick_add_button;
    adw::EntryRow* payee_row;
    adw::EntryRow* note_row;
    adw::EntryRow* tags_row;
    adw::SwitchRow* split_switch;
    SplitEditor* split_editor;
    Gtk::Button* save_button;
    Gtk::Button* save_next_button;
    Gtk::Button* save_template_button;
    Gtk::ListBox* template_list;
    adw::PreferencesGroup* recent_group;
    const receipts::Section* receipts;
    const std::vector<PendingReceipt>* pending_receipts;
    const log_save::RateState* rate;
  };
  Parts parts();

 private:
  void build();
  void build_summary(Gtk::Box& content);
  void build_amount_row(Gtk::Box& content);
  void build_quick_entry();
  void build_form();
  void build_buttons();
  void connect_handlers();

  // amount and currency
  void on_amount_changed();
  void on_amount_focus_left();
  void on_currency_selected();
  void show_currency_symbol(const std::string& code);
  void on_rate_state(const log_save::RateState& state);
  std::string selected_currency() const;
  // type, date
  void on_type_toggled(TransactionType type);
  void set_selected_date(Date date);
  // quick entry
  void on_quick_entry_changed();
  void update_quick_preview(const std::string& text, std::uint32_t generation);
  void on_quick_add();
  std::vector<Category> quick_categories() const;
  // templates and rules
  void fill_template_list();
  void apply_template(const TransactionTemplate& t);
  void on_save_template_clicked();
  void match_rule_on_change();
  // save
  void on_save_clicked();
  void on_save_next_clicked();
  void store_and_finish(const log_save::SaveRequest& request, bool focus_after);
  void undo_saved_transaction(Id id);
  void send_budget_notification(const log_save::BudgetAlert& alert);
  void clear_form_after_save();
  // receipts
  void rebuild_attach_flow();
  void run_receipt_ocr(const PendingReceipt& receipt);
  void on_ocr_result(std::uint64_t token, std::optional<std::vector<ocr::OcrAmount>> result);
  // recent list
  Gtk::Widget* make_recent_row(const Transaction& t);
  void repeat_transaction(const Transaction& t);
  void select_category_id(Id id);
  void select_currency_code(std::string_view code);

  // Handles for work that comes back later: the page may be gone by then.
  std::weak_ptr<LogView*> weak_self() const { return self_; }

  std::shared_ptr<Database> db_;
  Glib::RefPtr<Gtk::Application> app_;
  std::string base_currency_;
  std::string date_format_;
  std::vector<std::string> currency_codes_;
  std::shared_ptr<LogView*> self_ = std::make_shared<LogView*>(this);

  // --- state ---
  MonthCell month_ = make_month_cell();
  Date selected_date_{};
  guint expense_category_index_ = 0;
  guint income_category_index_ = 0;
  bool save_and_next_ = false;
  std::vector<PendingReceipt> pending_receipts_;
  std::uint64_t next_receipt_token_ = 1;
  // The latest preview's plan and the text it was made from; Add stores exactly this.
  std::optional<log_logic::QuickPlan> quick_entry_plan_;
  std::string quick_entry_text_;
  std::uint32_t quick_entry_generation_ = 0;
  std::unique_ptr<RateLookup> rate_lookup_;
  RateLookup::FetcherFactory fetcher_factory_;
  std::shared_ptr<const ocr::ReceiptReader> receipt_reader_ = std::make_shared<ocr::TesseractReader>();
  std::shared_ptr<const Notifier> notifier_ = std::make_shared<CommandNotifier>();

  // --- widgets ---
  adw::ToastOverlay toast_overlay_;
  Gtk::Box root_{Gtk::Orientation::VERTICAL, 0};
  adw::Clamp clamp_{600};
  Gtk::Box content_{Gtk::Orientation::VERTICAL, 32};

  Gtk::Box summary_row_{Gtk::Orientation::HORIZONTAL, 12};
  Gtk::Label* income_label_ = nullptr;
  Gtk::Label* expense_label_ = nullptr;
  Gtk::Label* net_label_ = nullptr;
  std::unique_ptr<MonthNav> month_nav_;

  Gtk::Box amount_row_{Gtk::Orientation::HORIZONTAL, 4};
  Gtk::Label currency_prefix_label_;
  Gtk::Entry amount_entry_;
  Gtk::Label currency_suffix_label_;
  Gtk::Label expression_label_;

  Gtk::Box type_box_{Gtk::Orientation::HORIZONTAL, 0};
  Gtk::ToggleButton expense_toggle_{"Expense"};
  Gtk::ToggleButton income_toggle_{"Income"};

  adw::PreferencesGroup quick_group_{"QUICK ENTRY"};
  adw::EntryRow quick_entry_row_{"Quick entry"};
  Gtk::Box quick_preview_box_{Gtk::Orientation::HORIZONTAL, 8};
  Gtk::Image quick_category_icon_;
  Gtk::Label quick_category_label_;
  Gtk::Label quick_amount_label_;
  Gtk::Label quick_detail_label_;
  Gtk::Button quick_add_button_{"Add"};

  adw::PreferencesGroup form_group_{"NEW TRANSACTION"};
  Glib::RefPtr<Gtk::StringList> category_model_ = Gtk::StringList::create({});
  std::shared_ptr<std::vector<Id>> category_ids_ = std::make_shared<std::vector<Id>>();
  adw::ComboRow category_row_{"Category"};
  adw::ComboRow currency_row_{"Currency"};
  Gtk::Label rate_label_;
  FormDateRow date_row_;
  Gtk::Button today_button_{"Today"};
  Gtk::Button yesterday_button_{"Yesterday"};
  adw::EntryRow payee_row_{"Payee (optional)"};
  adw::EntryRow note_row_{"Note (optional)"};
  adw::EntryRow tags_row_{"Tags (comma-separated)"};
  adw::SwitchRow split_switch_{"Split across categories"};
  std::unique_ptr<SplitEditor> split_editor_;
  receipts::Section receipts_;

  Gtk::Box button_row_{Gtk::Orientation::HORIZONTAL, 12};
  Gtk::Button save_button_{"Save"};
  Gtk::Button save_next_button_{"Save + Next"};
  Gtk::MenuButton template_button_;
  Gtk::Popover template_popover_;
  Gtk::ScrolledWindow template_scroller_;
  Gtk::ListBox template_list_;
  Gtk::Button save_template_button_{"Save as Template"};

  adw::PreferencesGroup recent_group_{"RECENT"};
};

}  // namespace pursly
