/*
 * Presents one stored transaction as editable rows, then turns those rows back into a form that
 * edit_dialog_logic checks and stores. show_edit_dialog creates one shared EditState, which the
 * builder functions fill with widget pointers and starting values and the button handlers read
 * later. Field, tag and split changes reach the database only through Save, whereas attaching or
 * removing a receipt writes at once. Save and Delete close the dialog only after the database work
 * has succeeded; otherwise a toast gives the reason and the entries stay as typed.
 */
#include "pages/edit_dialog/edit_dialog.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <variant>

#include "compat/dialogs.hpp"
#include "compat/toast.hpp"
#include "compat/widgets.hpp"
#include "pages/edit_dialog/edit_dialog_logic.hpp"
#include "pages/log/form_date_row.hpp"
#include "pages/log/receipt_logic.hpp"
#include "pages/log/receipts.hpp"
#include "pages/log/split_editor.hpp"
#include "widgets/category_combo.hpp"
#include "widgets/numpad.hpp"

namespace pursly {

namespace {

namespace logic = edit_dialog_logic;

// The dialog's state; its handlers share it, and it goes when the dialog's widgets go.
struct EditState {
  std::shared_ptr<Database> db;
  // The transaction as read when the dialog opened. Save falls back to it for values left alone,
  // and Delete snapshots it, so unsaved typing never enters an undo.
  Transaction loaded;
  // Owned by the caller and used after the dialog has closed, even by the Undo button, so it must
  // outlive both.
  Gtk::Widget* overlay = nullptr;
  std::function<void()> on_change;
  adw::DialogWindow* dialog = nullptr;

  adw::EntryRow* amount_row = nullptr;
  // The text the amount row started with. Save compares against it to tell an untouched amount
  // from a retyped one, since 12.3456 is shown as 12.35.
  std::string shown_amount;
  adw::ComboRow* category_row = nullptr;
  // Runs parallel to the combo's items: the selected position is an index into this list, so both
  // must be filled in the same order.
  std::vector<Id> category_ids;
  adw::EntryRow* payee_row = nullptr;
  adw::EntryRow* note_row = nullptr;
  adw::EntryRow* tags_row = nullptr;
  bool tags_loaded = true;
  Date date{};
  FormDateRow date_row;

  bool splits_loaded = true;
  Gtk::ListBox* split_list = nullptr;
  // Mirrors the rows in split_list. Save reads this vector and not the list box, so a removal has
  // to change both.
  std::vector<SplitRow> split_rows;

  receipts::Section receipts;
};

// A failed read gives no value, and the category picker then offers just the list for the type.
std::optional<Category> read_category(const Database& db, Id id) {
  try {
    return db.get_category(id);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// A failed read gives an empty list, so the dialog still opens, offering at most the category
// already in use.
std::vector<Category> categories_of(const Database& db, TransactionType type) {
  try {
    return db.list_categories(type);
  } catch (const std::exception&) {
    return {};
  }
}

// Redraws the thumbnails from the database instead of patching them, so it serves the first
// showing and the refresh after each attach or removal. If the read fails, no thumbnails are
// shown.
void load_attachments(const std::shared_ptr<EditState>& state) {
  std::vector<Attachment> stored;
  try {
    stored = state->db->list_attachments(state->loaded.id);
  } catch (const std::exception&) {
  }
  std::vector<receipts::Thumbnail> thumbnails;
  // The callbacks go to the receipts section, which the state itself holds; a strong pointer in
  // them could form a cycle that keeps the state alive.
  std::weak_ptr<EditState> weak = state;
  for (auto& a : stored) {
    // Only the bytes are moved out of the attachment; its filename and id are still intact for the
    // lines below.
    auto data = std::make_shared<const std::vector<std::uint8_t>>(std::move(a.data));
    thumbnails.push_back({a.filename, data, [weak, id = a.id] {
                            auto s = weak.lock();
                            if (!s) return;
                            try {
                              s->db->delete_attachment(id);
                            } catch (const std::exception&) {
                            }
                            // Runs after a failed delete too, so the thumbnails again match what
                            // is stored.
                            load_attachments(s);
                          }});
  }
  receipts::show_thumbnails(state->receipts, thumbnails);
}

// Stores the chosen file straight away under the existing transaction id. Closing the dialog
// without Save therefore keeps the receipt, and on_change is not called for it.
void attach_to_stored(const std::shared_ptr<EditState>& state, const std::filesystem::path& path) {
  auto read = receipt_logic::read_receipt_file(path);
  if (auto* error = std::get_if<std::string>(&read)) {
    adw::toast(*state->overlay, *error);
    return;
  }
  const auto& receipt = std::get<PendingReceipt>(read);
  try {
    // The check comes before the insert and its result is not looked at, so a refusal can only
    // arrive as an exception, which the catch turns into a toast.
    Database::check_attachment(receipt.mime_type, receipt.data.size());
    state->db->insert_attachment(state->loaded.id, receipt.filename, receipt.mime_type, receipt.data);
  } catch (const std::exception& e) {
    adw::toast(*state->overlay, fmt::format("Error: {}", e.what()));
    return;
  }
  load_attachments(state);
}

Gtk::Widget* build_details(const std::shared_ptr<EditState>& s) {
  auto* group = Gtk::make_managed<adw::PreferencesGroup>();
  const Transaction& t = s->loaded;

  group->add(*Gtk::make_managed<adw::ActionRow>("Type", t.transaction_type == TransactionType::Income ? "Income" : "Expense"));

  s->amount_row = Gtk::make_managed<adw::EntryRow>("Amount");
  s->shown_amount = fmt::format("{:.2f}", t.amount);
  s->amount_row->set_text(s->shown_amount);
  s->amount_row->set_input_purpose(Gtk::InputPurpose::NUMBER);
  attach_numpad(*s->amount_row);
  group->add(*s->amount_row);

  // The list for the type may lack the transaction's own category, so that one is read separately
  // and added when missing.
  const auto offered =
      logic::offered_categories(categories_of(*s->db, t.transaction_type), read_category(*s->db, t.category_id));
  std::vector<Glib::ustring> items;
  for (const auto& text : category_item_strings(offered)) items.emplace_back(text);
  for (const auto& c : offered) s->category_ids.push_back(c.id);
  s->category_row = Gtk::make_managed<adw::ComboRow>("Category");
  s->category_row->set_factory(make_category_item_factory());
  s->category_row->set_list_factory(make_category_item_factory());
  s->category_row->set_model(Gtk::StringList::create(items));
  // The position found among the ids is also the position in the combo, because both were built
  // from the same list.
  const auto own = std::find(s->category_ids.begin(), s->category_ids.end(), t.category_id);
  if (own != s->category_ids.end()) s->category_row->set_selected(static_cast<guint>(own - s->category_ids.begin()));
  group->add(*s->category_row);

  s->payee_row = Gtk::make_managed<adw::EntryRow>("Payee (optional)");
  s->payee_row->set_text(t.payee.value_or(""));
  group->add(*s->payee_row);

  // Starts at the stored date, so Save has a valid value even if the date row is never touched;
  // the callback below then keeps it current.
  s->date = t.date;
  std::weak_ptr<EditState> weak = s;
  s->date_row = make_form_date_row(t.date, s->db->get_date_format_string(), 8, [weak](Date d) {
    if (auto state = weak.lock()) state->date = d;
  });
  group->add(*s->date_row.row);

  s->note_row = Gtk::make_managed<adw::EntryRow>("Note (optional)");
  s->note_row->set_text(t.note.value_or(""));
  group->add(*s->note_row);

  s->tags_row = Gtk::make_managed<adw::EntryRow>("Tags (comma-separated)");
  try {
    s->tags_row->set_text(logic::tags_text(s->db->get_transaction_tags(t.id)));
  } catch (const std::exception&) {
    // Unknown tags are left alone by Save; the row cannot be edited then.
    s->tags_loaded = false;
    s->tags_row->set_sensitive(false);
  }
  group->add(*s->tags_row);
  return group;
}

// Builds one row for each stored line. A transaction without lines gets an empty, hidden group, so
// split_rows stays empty and Save has no lines to check.
Gtk::Widget* build_splits(const std::shared_ptr<EditState>& s) {
  auto* group = Gtk::make_managed<adw::PreferencesGroup>("SPLITS");
  s->split_list = Gtk::make_managed<Gtk::ListBox>();
  s->split_list->add_css_class("boxed-list");
  s->split_list->set_selection_mode(Gtk::SelectionMode::NONE);
  group->add(*s->split_list);

  bool has = false;
  std::vector<Split> lines;
  try {
    has = s->db->has_splits(s->loaded.id);
    if (has) lines = s->db->get_splits(s->loaded.id);
  } catch (const std::exception&) {
    // Lines that could not be read are kept as stored: Save does not touch them.
    s->splits_loaded = false;
    has = false;
  }
  group->set_visible(has);
  if (!has) return group;

  // Read once and reused; each line then adds its own category if the list lacks it.
  const auto of_type = categories_of(*s->db, s->loaded.transaction_type);
  std::weak_ptr<EditState> weak = s;
  for (const auto& line : lines) {
    auto offered = logic::offered_categories(of_type, read_category(*s->db, line.category_id));
    SplitRow row = make_split_row(offered, line.category_id, fmt::format("{:.2f}", line.amount));
    // The note has no widget here and is carried through so that Save does not lose it. The stored
    // amount and its first text let Save keep the decimals of an untouched line.
    row.note = line.note;
    row.stored_amount = line.amount;
    row.shown_amount = row.split_amount_entry->get_text();
    // The widget pointer identifies the row later. An index would not do, since removing an
    // earlier row shifts the ones after it.
    Gtk::ListBoxRow* list_row = row.list_row;
    row.remove_button->signal_clicked().connect([weak, list_row] {
      // After the click has finished: removing the row destroys the button.
      Glib::signal_idle().connect_once([weak, list_row] {
        auto state = weak.lock();
        if (!state) return;
        auto& rows = state->split_rows;
        const auto it = std::find_if(rows.begin(), rows.end(), [&](const SplitRow& r) { return r.list_row == list_row; });
        // Two quick clicks can queue this twice; the second run finds no match and must not remove
        // the widget again.
        if (it == rows.end()) return;
        // The record goes before the widget, so the vector never points at a destroyed row. The
        // stored line stays in the database until Save.
        rows.erase(it);
        state->split_list->remove(*list_row);
      });
    });
    s->split_list->append(*row.list_row);
    s->split_rows.push_back(std::move(row));
  }
  return group;
}

// Copies the widgets into a plain form, has prepare_edit_save judge it, and stores the result. A
// refusal or a database error leaves the dialog open for correction.
void on_edit_save_clicked(const std::shared_ptr<EditState>& s) {
  logic::EditForm form;
  form.loaded = s->loaded;
  form.amount_text = s->amount_row->get_text();
  form.shown_amount_text = s->shown_amount;
  const guint position = s->category_row->get_selected();
  // With nothing selected the form keeps its default position, as the invalid marker is not a
  // usable index.
  if (position != GTK_INVALID_LIST_POSITION) form.category_position = position;
  form.category_ids = s->category_ids;
  form.payee = s->payee_row->get_text();
  form.note = s->note_row->get_text();
  form.date = s->date;
  form.tags_text = s->tags_row->get_text();
  form.tags_loaded = s->tags_loaded;
  form.splits_loaded = s->splits_loaded;
  for (const auto& row : s->split_rows)
    form.splits.push_back({selected_split_category(row), row.split_amount_entry->get_text(), row.note,
                           row.stored_amount, row.shown_amount});

  auto prepared = logic::prepare_edit_save(form);
  if (auto* refusal = std::get_if<std::string>(&prepared)) {
    adw::toast(*s->overlay, *refusal);
    return;
  }
  try {
    logic::store_edit(*s->db, std::get<logic::EditSave>(prepared));
  } catch (const std::exception& e) {
    adw::toast(*s->overlay, fmt::format("Error: {}", e.what()));
    return;
  }
  // The data is already stored here, so on_change can reload and see the new values.
  s->dialog->close();
  adw::toast(*s->overlay, "Transaction updated");
  if (s->on_change) s->on_change();
}

// Takes its own values instead of an EditState because it runs from a toast after the dialog has
// closed. on_change is skipped when the restore fails, as nothing was brought back.
void undo_edit_delete(const std::shared_ptr<Database>& db, Gtk::Widget* overlay, const std::function<void()>& on_change,
                      const logic::DeletedTransaction& deleted) {
  try {
    logic::restore_deleted(*db, deleted);
  } catch (const std::exception& e) {
    adw::toast(*overlay, fmt::format("Restore failed: {}", e.what()));
    return;
  }
  adw::toast(*overlay, "Transaction restored");
  if (on_change) on_change();
}

void on_edit_delete_clicked(const std::shared_ptr<EditState>& s) {
  logic::DeletedTransaction deleted;
  try {
    deleted = logic::delete_for_undo(*s->db, s->loaded);
  } catch (const std::exception& e) {
    adw::toast(*s->overlay, fmt::format("Error: {}", e.what()));
    return;
  }
  s->dialog->close();
  if (s->on_change) s->on_change();
  // Shared so that copying the callback copies a pointer and not the receipt bytes.
  auto snapshot = std::make_shared<const logic::DeletedTransaction>(std::move(deleted));
  adw::ToastOptions undo;
  undo.timeout_seconds = 5;
  undo.button_label = "Undo";
  // Captures just what the undo needs; capturing the state would keep it, with its pointers to
  // closed widgets, alive as long as the toast.
  undo.on_button = [db = s->db, overlay = s->overlay, on_change = s->on_change, snapshot] {
    undo_edit_delete(db, overlay, on_change, *snapshot);
  };
  adw::toast(*s->overlay, "Transaction deleted", std::move(undo));
}

}  // namespace

void show_edit_dialog(Gtk::Widget& parent, Id transaction_id, std::shared_ptr<Database> db,
                      Gtk::Widget& toast_overlay, std::function<void()> on_change) {
  Transaction loaded;
  try {
    loaded = db->get_transaction(transaction_id);
  } catch (const std::exception&) {
    // Nothing has been built yet, so a transaction that is already gone leaves the page as it was,
    // without a toast.
    return;
  }
  auto s = std::make_shared<EditState>();
  s->db = std::move(db);
  s->loaded = std::move(loaded);
  s->overlay = &toast_overlay;
  s->on_change = std::move(on_change);
  s->dialog = adw::DialogWindow::create(parent, "Edit Transaction", 400, 500);

  auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroller->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  scroller->set_vexpand(true);
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 16);
  box->set_margin(16);
  scroller->set_child(*box);

  box->append(*build_details(s));
  box->append(*build_splits(s));

  // The section must exist before load_attachments, which draws into it.
  s->receipts = receipts::make_section();
  box->append(*s->receipts.box);
  load_attachments(s);
  // One attach action behind both buttons.
  std::weak_ptr<EditState> weak = s;
  // The state is locked twice: once at the click, and again when a file is chosen, by which time
  // the dialog may be gone.
  auto attach = std::make_shared<std::function<void()>>([weak] {
    auto state = weak.lock();
    if (!state) return;
    receipts::choose_receipt_file(*state->dialog, [weak](const std::filesystem::path& path) {
      if (auto st = weak.lock()) attach_to_stored(st, path);
    });
  });
  s->receipts.attach_button->signal_clicked().connect([attach] { (*attach)(); });
  s->receipts.more_button->signal_clicked().connect([attach] { (*attach)(); });

  auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
  buttons->set_halign(Gtk::Align::CENTER);
  buttons->set_margin_top(8);
  auto* remove = Gtk::make_managed<Gtk::Button>("Delete");
  remove->add_css_class("destructive-action");
  remove->add_css_class("pill");
  auto* save = Gtk::make_managed<Gtk::Button>("Save");
  save->add_css_class("suggested-action");
  save->add_css_class("pill");
  buttons->append(*remove);
  buttons->append(*save);
  box->append(*buttons);
  // The handlers hold the state; the dialog's widgets hold the handlers.
  remove->signal_clicked().connect([s] { on_edit_delete_clicked(s); });
  save->signal_clicked().connect([s] { on_edit_save_clicked(s); });

  s->dialog->set_content(*scroller);
  s->dialog->present();
}

}  // namespace pursly
