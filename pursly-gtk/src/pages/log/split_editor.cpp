/*
 * Builds split lines as GTK rows and keeps a running remainder in step with them. Each line pairs
 * the string list shown in its dropdown with a parallel vector of ids, so a position chosen on
 * screen becomes an id by index. Typing, choosing, adding rows through the switch, removing and
 * retyping all end in update_remaining, which reads the form's amount through a callback and the
 * lines through split_inputs. The widgets are managed and belong to the list once appended, while
 * rows_ keeps plain pointers to them, so list and vector have to change together.
 */
#include "pages/log/split_editor.hpp"

#include <algorithm>

#include "services/expr.hpp"
#include "widgets/category_combo.hpp"

namespace pursly {

namespace {

std::vector<Glib::ustring> item_texts(const std::vector<Category>& categories) {
  std::vector<Glib::ustring> out;
  for (const auto& s : category_item_strings(categories)) out.emplace_back(s);
  return out;
}

// Falls back to position 0 both when no id is given and when the id is not offered; callers must
// therefore check that the list is not empty before selecting the result.
guint position_of(const std::vector<Id>& ids, std::optional<Id> id) {
  if (id) {
    const auto it = std::find(ids.begin(), ids.end(), *id);
    if (it != ids.end()) return static_cast<guint>(it - ids.begin());
  }
  return 0;
}

}  // namespace

SplitRow make_split_row(const std::vector<Category>& categories, std::optional<Id> selected,
                        const std::string& amount_text) {
  SplitRow row;
  row.model = Gtk::StringList::create({});
  row.category_dropdown = Gtk::make_managed<Gtk::DropDown>(row.model);
  row.category_dropdown->set_factory(make_category_item_factory());
  row.category_dropdown->set_list_factory(make_category_item_factory());
  row.category_dropdown->set_hexpand(true);
  // Comes after the model and the dropdown exist, because it writes to both.
  set_split_row_categories(row, categories, selected);

  row.split_amount_entry = Gtk::make_managed<Gtk::Entry>();
  row.split_amount_entry->set_placeholder_text("0.00");
  row.split_amount_entry->set_input_purpose(Gtk::InputPurpose::NUMBER);
  row.split_amount_entry->set_width_chars(8);
  // No wider than that: the category takes the room, so the lines line up.
  row.split_amount_entry->set_max_width_chars(8);
  row.split_amount_entry->set_hexpand(false);
  row.split_amount_entry->set_text(amount_text);

  row.remove_button = Gtk::make_managed<Gtk::Button>();
  row.remove_button->set_icon_name("pursly-delete");
  row.remove_button->add_css_class("flat");
  row.remove_button->add_css_class("circular");
  row.remove_button->set_valign(Gtk::Align::CENTER);
  row.remove_button->set_tooltip_text("Remove split");

  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  box->set_margin_start(12);
  box->set_margin_end(8);
  box->set_margin_top(6);
  box->set_margin_bottom(6);
  box->append(*row.category_dropdown);
  box->append(*row.split_amount_entry);
  box->append(*row.remove_button);

  row.list_row = Gtk::make_managed<Gtk::ListBoxRow>();
  row.list_row->set_activatable(false);
  row.list_row->set_child(*box);
  return row;
}

void set_split_row_categories(SplitRow& row, const std::vector<Category>& categories, std::optional<Id> selected) {
  // The ids are replaced before the model, since the splice can move the dropdown's selection and
  // a handler that then reads the line must find ids matching the new items. With no categories
  // nothing is selected and selected_split_category gives 0.
  row.row_category_ids.clear();
  for (const auto& c : categories) row.row_category_ids.push_back(c.id);
  row.model->splice(0, row.model->get_n_items(), item_texts(categories));
  if (!row.row_category_ids.empty()) row.category_dropdown->set_selected(position_of(row.row_category_ids, selected));
}

Id selected_split_category(const SplitRow& row) {
  const guint position = row.category_dropdown->get_selected();
  // GTK reports an empty selection as the largest unsigned value, which would index far past the
  // ids.
  if (position == GTK_INVALID_LIST_POSITION || position >= row.row_category_ids.size()) return 0;
  return row.row_category_ids[position];
}

std::vector<log_logic::SplitInput> split_inputs(const std::vector<SplitRow>& rows) {
  std::vector<log_logic::SplitInput> out;
  out.reserve(rows.size());
  for (const auto& r : rows) out.push_back({selected_split_category(r), r.split_amount_entry->get_text()});
  return out;
}

SplitEditor::SplitEditor(std::shared_ptr<Database> db, std::function<std::string()> amount_text)
    : db_(std::move(db)), amount_text_(std::move(amount_text)) {
  box_.set_visible(false);
  list_.add_css_class("boxed-list");
  list_.set_selection_mode(Gtk::SelectionMode::NONE);
  remaining_.add_css_class("caption");
  remaining_.set_halign(Gtk::Align::END);
  remaining_.set_margin_end(8);
  add_.add_css_class("flat");
  add_.set_halign(Gtk::Align::START);
  box_.append(list_);
  box_.append(remaining_);
  box_.append(add_);
}

std::vector<Category> SplitEditor::categories(TransactionType type) const {
  try {
    return db_->list_categories(type);
  } catch (const std::exception&) {
    // A failed read gives lines with an empty chooser instead of an exception leaving a GTK signal
    // handler.
    return {};
  }
}

void SplitEditor::set_open(bool open, TransactionType type) {
  box_.set_visible(open);
  if (open) {
    // Lines already present are kept when the switch is reported on again; the two fresh ones
    // appear just for an empty editor.
    if (rows_.empty()) {
      add_row(type);
      add_row(type);
    }
  } else {
    clear();
  }
  update_remaining();
}

void SplitEditor::add_row(TransactionType type) {
  SplitRow row = make_split_row(categories(type), std::nullopt, "");
  // Both handlers are connected after make_split_row has filled the line, so its initial text and
  // selection trigger no recalculation.
  row.split_amount_entry->signal_changed().connect([this] { update_remaining(); });
  row.category_dropdown->property_selected().signal_changed().connect([this] { update_remaining(); });
  // The widget's address identifies the line in the delayed removal: an index would shift when an
  // earlier line goes, and a reference into rows_ would dangle when the vector grows. track_obj
  // drops the pending call if the editor is destroyed first.
  Gtk::ListBoxRow* list_row = row.list_row;
  // After the click has finished: removing the row destroys the button it came from.
  row.remove_button->signal_clicked().connect(
      [this, list_row] { Glib::signal_idle().connect_once(sigc::track_obj([this, list_row] { remove_row(list_row); }, *this)); });
  list_.append(*row.list_row);
  rows_.push_back(std::move(row));
}

void SplitEditor::remove_row(Gtk::ListBoxRow* row) {
  const auto it = std::find_if(rows_.begin(), rows_.end(), [row](const SplitRow& r) { return r.list_row == row; });
  if (it == rows_.end()) return;  // already gone (the editor was closed meanwhile)
  // Erased from rows_ before the widget leaves the list, so signals sent while it is taken down
  // cannot read a line that is going away.
  rows_.erase(it);
  list_.remove(*row);
  update_remaining();
}

void SplitEditor::retype(TransactionType type) {
  const auto offered = categories(type);
  for (auto& row : rows_) set_split_row_categories(row, offered, std::nullopt);
  update_remaining();
}

// The label is left as it was, so a caller has to follow with update_remaining, as set_open does.
void SplitEditor::clear() {
  for (auto& row : rows_) list_.remove(*row.list_row);
  rows_.clear();
}

void SplitEditor::update_remaining() {
  // The amount may be typed as an expression; text that does not evaluate counts as 0, and the
  // label then shows the balance against nothing.
  const double amount = eval_expr(amount_text_ ? amount_text_() : std::string()).value_or(0.0);
  const auto label = log_logic::split_label(log_logic::split_balance(amount, inputs()));
  remaining_.set_text(label.text);
  // Both classes go first, because a balance that changes side would otherwise leave the old
  // colour class beside the new one.
  remaining_.remove_css_class(std::string(log_logic::kIncomeClass));
  remaining_.remove_css_class(std::string(log_logic::kExpenseClass));
  if (label.css) remaining_.add_css_class(std::string(*label.css));
}

}  // namespace pursly
