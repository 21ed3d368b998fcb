/*
 * Fills four kinds of lists in a settings sub-page from the store and runs the dialogs that add,
 * edit, reorder and delete their entries. Data goes one way round: a click reads its form, writes
 * to the database, and then the affected list is emptied and read again, so the widgets never
 * serve as the record of what is stored. The helpers in the unnamed namespace build widgets and
 * translate between row positions, colours and stored values. Signal handlers hold the page weakly
 * and do nothing once it is gone. The page has to be made through create, because those weak
 * pointers exist only after a shared pointer owns the object, and build has to run before any list
 * is filled.
 */
#include "pages/settings/settings_categories.hpp"

#include <fmt/format.h>

#include <functional>
#include <string>
#include <vector>

#include "compat/dialogs.hpp"
#include "compat/toast.hpp"
#include "pages/log/log_logic.hpp"
#include "pages/settings/icon_picker.hpp"
#include "pages/settings/settings_categories_logic.hpp"
#include "pages/settings/settings_logic.hpp"
#include "store/database.hpp"
#include "theme/icon_theme.hpp"
#include "util/text.hpp"
#include "widgets/category_combo.hpp"
#include "widgets/numpad.hpp"

namespace pursly {

namespace {

// Row names are one of these tags followed by the id, such as "cat-row-12". remove_tagged_rows
// matches on the start of the name, so neither tag may be a prefix of the other: "subcat-row-12"
// does not start with "cat-row-", and the two kinds stay apart.
constexpr std::string_view kCategoryRowTag = "cat-row-";
constexpr std::string_view kSubscriptionRowTag = "subcat-row-";

// Passed as a callable to settings::shown_icon, which gives no name when there is no icon to show.
std::string tint(const std::string& icon, const std::string& color) {
  return get_tinted_icon_name(icon, color);
}

// The image is managed, so the container it is put in owns it. The reference is good for as long
// as that container keeps the image.
Gtk::Image& icon_image(const std::string& icon_name, int size) {
  auto* image = Gtk::make_managed<Gtk::Image>();
  image->set_from_icon_name(icon_name);
  image->set_pixel_size(size);
  return *image;
}

// The caller still has to connect the click and add the button to a row. Centring it vertically
// keeps it from stretching to the row's full height.
Gtk::Button& flat_icon_button(const char* icon_name, const char* tooltip) {
  auto* button = Gtk::make_managed<Gtk::Button>();
  button->set_icon_name(icon_name);
  button->add_css_class("flat");
  button->set_valign(Gtk::Align::CENTER);
  button->set_tooltip_text(tooltip);
  return *button;
}

// The buttons under the sub-page's groups.
Gtk::Button& page_button(const char* label) {
  auto* button = Gtk::make_managed<Gtk::Button>(label);
  button->add_css_class("pill");
  button->set_halign(Gtk::Align::CENTER);
  button->set_margin_top(8);
  return *button;
}

// The Save button of a form dialog.
Gtk::Button& save_button(Gtk::Box& box) {
  auto* button = Gtk::make_managed<Gtk::Button>("Save");
  button->add_css_class("suggested-action");
  button->add_css_class("pill");
  button->set_halign(Gtk::Align::CENTER);
  box.append(*button);
  return *button;
}

// Starts on the first item, so the form always has a choice. Callers read the answer back by
// position, which makes the order of `items` part of their logic: chosen_type and the rule dialog
// both test for position 0.
adw::ComboRow& combo_row(const char* title, const std::vector<Glib::ustring>& items) {
  auto* row = Gtk::make_managed<adw::ComboRow>(title);
  row->set_model(Gtk::StringList::create(items));
  row->set_selected(0);
  return *row;
}

// Relies on the item order {"Expense", "Income"} used by the dialogs: position 0 gives Expense and
// position 1 gives Income. Reordering those items without changing this test would store the wrong
// type.
TransactionType chosen_type(const adw::ComboRow& row) {
  return row.get_selected() == 0 ? TransactionType::Expense : TransactionType::Income;
}

// Adds the whole row to the group but gives back only the button, since the colour is all a Save
// handler needs to read later. Alpha is switched off because color_text_of keeps just red, green
// and blue, so a chosen transparency would be lost.
Gtk::ColorButton& color_row(adw::PreferencesGroup& group, const Gdk::RGBA& initial) {
  auto* row = Gtk::make_managed<adw::ActionRow>("Color");
  auto* button = Gtk::make_managed<Gtk::ColorButton>(initial);
  button->set_use_alpha(false);
  button->set_valign(Gtk::Align::CENTER);
  row->add_suffix(*button);
  group.add(*row);
  return *button;
}

Gdk::RGBA to_rgba(const settings::Rgb& c) {
  return Gdk::RGBA(c.red, c.green, c.blue, 1.0);
}

// Reads the button at the time of the call, so Save handlers call it on the click and not when the
// dialog is built.
std::string color_text_of(const Gtk::ColorButton& button) {
  const Gdk::RGBA c = button.get_rgba();
  return settings::color_text({c.get_red(), c.get_green(), c.get_blue()});
}

// The rows an earlier fill added to an expander, found by their name tag; the expander's own
// header row carries none and stays.
void remove_tagged_rows(adw::ExpanderRow& expander, std::string_view tag) {
  // Rows are gathered first and removed after the walk. Removing one during the walk would unlink
  // it from its siblings, and get_next_sibling could no longer lead to the rest.
  std::vector<Gtk::Widget*> rows;
  // The walk recurses because the expander keeps added rows in nested inner widgets, not as direct
  // children. It is a std::function so that the lambda can call itself by name.
  std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& widget) {
    for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling()) {
      if (ADW_IS_ACTION_ROW(child->gobj()) && child->get_name().raw().starts_with(tag)) {
        rows.push_back(child);
        // A matching row goes as a whole, so there is no need to look inside it.
        continue;
      }
      walk(*child);
    }
  };
  walk(expander);
  for (auto* row : rows) expander.remove(*row);
}

// Empties a group of rows and adds one row for each item `list` gives; no items give one dimmed
// `empty_text` row, an unreadable list none at all.
template <class List, class MakeRow>
void refill_group(adw::PreferencesGroup& group, const char* empty_text, List list, MakeRow make_row) {
  // The group is emptied before the list is read, which is why a failed read leaves it blank
  // instead of showing rows that may be out of date.
  adw::remove_action_rows(group);
  // Declared outside the try so that the items outlive it. Only the read is guarded; an exception
  // from make_row would pass through to the caller, so the row makers look up names with
  // category_name_or_unknown, which does not throw for a failed lookup.
  decltype(list()) items;
  try {
    items = list();
  } catch (const std::exception&) {
    return;
  }
  if (items.empty()) {
    auto* none = Gtk::make_managed<adw::ActionRow>(empty_text);
    none->add_css_class("dim-label");
    group.add(*none);
    return;
  }
  for (const auto& item : items) group.add(make_row(item));
}

// Lets a rule or template whose category cannot be read still get a row, and with it a delete
// button, instead of stopping the fill of the whole list.
std::string category_name_or_unknown(const Database& db, Id id) {
  try {
    return db.get_category(id).name;
  } catch (const std::exception&) {
    return "Unknown";
  }
}

// The category choice of the rule and template dialogs: item strings shown with their icons and,
// at the same positions, the category ids.
struct CategoryChoices {
  // Both members are shared handles, so copying the struct copies no data. The combo row, the type
  // handler and the Save handler each hold a copy and all see the same strings and ids after a
  // refill.
  Glib::RefPtr<Gtk::StringList> model = Gtk::StringList::create({});
  std::shared_ptr<std::vector<Id>> ids = std::make_shared<std::vector<Id>>();
};

// Replaces the contents of the shared model and id vector in place, so rows already showing the
// model update themselves. If the read fails, both end up empty, chosen_category then finds
// nothing, and Save asks for a category.
void fill_choices(const Database& db, CategoryChoices& choices, TransactionType kind) {
  std::vector<Category> categories;
  try {
    categories = db.list_categories(kind);
  } catch (const std::exception&) {
  }
  const auto items = category_item_strings(categories);
  // Swaps the full range in one call: with 3 items shown and 5 read, it removes 3 from position 0
  // and inserts 5. The ids are rebuilt from the same vector in the same order, which keeps
  // position n in the list matched to ids[n].
  choices.model->splice(0, choices.model->get_n_items(),
                        std::vector<Glib::ustring>(items.begin(), items.end()));
  choices.ids->clear();
  for (const auto& c : categories) choices.ids->push_back(c.id);
}

// The category list follows the Type row.
void refill_on_type_change(std::shared_ptr<Database> db, adw::ComboRow& type,
                           const CategoryChoices& choices) {
  // `type` can be captured by reference because the handler is connected to that very row and
  // cannot fire after it is gone. The handler owns a share of the database, so it does not depend
  // on the page.
  type.connect_selected_changed([db = std::move(db), choices, &type] {
    // Captured values are const inside the lambda, while fill_choices takes a non-const reference.
    // The copy satisfies that and still points at the shared model and ids.
    CategoryChoices refill = choices;
    fill_choices(*db, refill, chosen_type(type));
  });
}

adw::ComboRow& category_choice_row(const char* title, const CategoryChoices& choices) {
  auto* row = Gtk::make_managed<adw::ComboRow>(title);
  row->set_model(choices.model);
  // One factory draws the selected item in the closed row, the other draws the items in the popup
  // list. Both are set so that icons show in both places.
  row->set_factory(make_category_item_factory());
  row->set_list_factory(make_category_item_factory());
  return *row;
}

// Turns the selected position into an id: with ids {4, 9, 15}, position 1 gives 9. An empty list
// has no selected position and gives nothing, and the size test keeps the index inside the vector
// in any case.
std::optional<Id> chosen_category(const adw::ComboRow& row, const CategoryChoices& choices) {
  const guint position = row.get_selected();
  if (position == GTK_INVALID_LIST_POSITION || position >= choices.ids->size()) return std::nullopt;
  return (*choices.ids)[position];
}

// Lets an optional field left blank reach the store as no value instead of as an empty string.
std::optional<std::string> unless_empty(std::string text) {
  if (text.empty()) return std::nullopt;
  return text;
}

// The "Icon" row of a form dialog, opening the picker; `preview` is its prefix or suffix image.
adw::ActionRow& icon_row(const SelectedIcon& selected, Gtk::Image& preview, std::string_view subtitle,
                         Gtk::Window& dialog) {
  auto* row = Gtk::make_managed<adw::ActionRow>("Icon", subtitle);
  row->set_activatable(true);
  // The handler keeps its own share of `selected`, the same object the Save handler reads, so a
  // pick made in the picker is there on Save. The row, preview and dialog are plain pointers and
  // references, which hold because the row and preview live inside that dialog.
  row->signal_activated().connect(
      [selected, &preview, row, &dialog] { show_icon_picker_dialog(dialog, selected, preview, *row); });
  return *row;
}

}  // namespace

std::shared_ptr<SettingsCategories> SettingsCategories::create(std::shared_ptr<Database> db,
                                                               Gtk::Widget& overlay, Gtk::Box& box,
                                                               bool fill_now) {
  // The constructor is private, so std::make_shared could not reach it. Building is a second step
  // because weak_from_this gives an empty pointer until a shared pointer owns the page; handlers
  // connected from the constructor would never find it.
  std::shared_ptr<SettingsCategories> page(new SettingsCategories(std::move(db), overlay));
  page->build(box, fill_now);
  return page;
}

SettingsCategories::SettingsCategories(std::shared_ptr<Database> db, Gtk::Widget& overlay)
    : db_(std::move(db)), overlay_(overlay) {}

void SettingsCategories::toast(std::string_view text) {
  adw::toast(overlay_, text);
}

// Gives the trimmed text, so "  Food " is stored as "Food" and a field of blanks counts as
// missing. Callers return at once on nothing, which leaves the dialog open with the user's other
// input intact.
std::optional<std::string> SettingsCategories::required(const adw::EntryRow& row, const char* missing) {
  std::string text(trim_ws(row.get_text()));
  if (text.empty()) {
    toast(missing);
    return std::nullopt;
  }
  return text;
}

// Callers go on to close the dialog and refill only when this gives true. It catches what derives
// from std::exception, so a failed write does not escape into the signal handler that started it.
bool SettingsCategories::write(const std::function<void()>& action) {
  try {
    action();
    return true;
  } catch (const std::exception& e) {
    toast(fmt::format("Error: {}", e.what()));
    return false;
  }
}

// Shared by the subscription category, rule and template lists. The click deletes at once, without
// the use count and confirmation that delete_category has. `refill` is a member pointer, so each
// list rebuilds only itself.
Gtk::Button& SettingsCategories::delete_button(const char* tooltip,
                                               std::function<void(const Database&)> remove,
                                               void (SettingsCategories::*refill)(), const char* done) {
  auto& button = flat_icon_button("pursly-delete", tooltip);
  button.signal_clicked().connect([weak = weak_from_this(), remove = std::move(remove), refill, done] {
    // This local share keeps the page alive through the refill, and it remains valid when the
    // button and its handler's captures are gone.
    auto self = weak.lock();
    if (!self || !self->write([&] { remove(*self->db_); })) return;
    // The refill replaces this button's row; nothing captured is read after it.
    const std::string said = done;
    ((*self).*refill)();
    self->toast(said);
  });
  return button;
}

void SettingsCategories::build(Gtk::Box& box, bool fill_now) {
  auto weak = weak_from_this();
  // Connects an add button to the dialog method it opens, and passes the button as the widget the
  // dialog is presented over. A strong pointer here would keep the page and its database alive for
  // as long as the button exists.
  auto on_click = [weak](Gtk::Button& button, void (SettingsCategories::*open)(Gtk::Widget&)) {
    button.signal_clicked().connect([weak, &button, open] {
      if (auto self = weak.lock()) ((*self).*open)(button);
    });
  };

  auto* categories = Gtk::make_managed<adw::PreferencesGroup>("CATEGORIES");
  expense_expander_ = Gtk::make_managed<adw::ExpanderRow>("Expense Categories");
  income_expander_ = Gtk::make_managed<adw::ExpanderRow>("Income Categories");
  categories->add(*expense_expander_);
  categories->add(*income_expander_);
  box.append(*categories);
  auto& add_category = page_button("Add Category");
  on_click(add_category, &SettingsCategories::show_add_category_dialog);
  box.append(add_category);

  auto* subscriptions = Gtk::make_managed<adw::PreferencesGroup>("SUBSCRIPTION CATEGORIES");
  subscription_expander_ = Gtk::make_managed<adw::ExpanderRow>("Subscription Categories");
  subscriptions->add(*subscription_expander_);
  box.append(*subscriptions);
  auto& add_subscription = page_button("Add Subscription Category");
  on_click(add_subscription, &SettingsCategories::show_add_subscription_category_dialog);
  box.append(add_subscription);

  rules_group_ = Gtk::make_managed<adw::PreferencesGroup>(
      "AUTO-CATEGORIZATION RULES", "Automatically assign categories based on note or payee text");
  box.append(*rules_group_);
  auto& add_rule = page_button("Add Rule");
  on_click(add_rule, &SettingsCategories::show_add_rule_dialog);
  box.append(add_rule);

  templates_group_ = Gtk::make_managed<adw::PreferencesGroup>("TRANSACTION TEMPLATES",
                                                              "Save frequent transactions for quick entry");
  box.append(*templates_group_);
  auto& add_template = page_button("Add Template");
  on_click(add_template, &SettingsCategories::show_add_template_dialog);
  box.append(add_template);

  // With `fill_now` false, the first fill is left to the map handler below. With it true, the
  // lists are filled here and read again when the box is mapped.
  if (fill_now) reload();
  // An import, a reset or another page may have changed the lists while they were out of view.
  box.signal_map().connect([weak] {
    if (auto self = weak.lock()) self->reload();
  });
}

// Needs the pointers that build sets, since each fill dereferences its expander or group without a
// test.
void SettingsCategories::reload() {
  populate_category_expander(TransactionType::Expense);
  populate_category_expander(TransactionType::Income);
  populate_subscription_categories();
  populate_rules();
  populate_templates();
}

// --- expense and income categories ---

void SettingsCategories::populate_category_expander(TransactionType kind) {
  // Old rows go before the read, so a failed read ends with an empty expander, while calling this
  // repeatedly never leaves duplicates.
  auto& expander = category_expander(kind);
  remove_tagged_rows(expander, kCategoryRowTag);
  std::vector<Category> categories;
  try {
    categories = db_->list_categories(kind);
  } catch (const std::exception&) {
  }
  for (const auto& c : categories) expander.add_row(category_row(c, kind));
}

Gtk::Widget& SettingsCategories::category_row(const Category& category, TransactionType kind) {
  auto weak = weak_from_this();
  auto* row = Gtk::make_managed<adw::ActionRow>(category.name);
  // The name is what remove_tagged_rows looks for on the next fill. A row without it would stay,
  // and show up twice.
  row->set_name(fmt::format("{}{}", kCategoryRowTag, category.id));
  row->set_activatable(true);

  // Each prefix goes before the earlier ones: the icon first, so the handle leads.
  if (auto icon = settings::shown_icon(category.icon, category.color, tint))
    row->add_prefix(icon_image(*icon, 24));
  auto& handle = icon_image("list-drag-handle-symbolic", 16);
  handle.set_opacity(0.75);
  row->add_prefix(handle);
  // Default categories get no delete button, but they can still be edited and dragged like the
  // others.
  if (!category.is_default) {
    auto& remove = flat_icon_button("pursly-delete", "Delete category");
    const Id id = category.id;
    remove.signal_clicked().connect([weak, &remove, id, kind] {
      if (auto self = weak.lock()) self->delete_category(remove, id, kind);
    });
    row->add_suffix(remove);
  }
  row->add_suffix(icon_image("go-next-symbolic", 16));
  // The category is copied into the handler because the vector it came from ends with the fill.
  // Clicking therefore opens the dialog with the values as they were when the list was drawn.
  row->signal_activated().connect([weak, row, category] {
    if (auto self = weak.lock()) self->show_edit_category_dialog(*row, category);
  });

  // Only the handle starts a drag; the whole row takes a drop.
  auto source = Gtk::DragSource::create();
  source->set_actions(Gdk::DragAction::MOVE);
  const Id id = category.id;
  // The drag carries just the category's id, as a 64-bit integer. The content provider takes its
  // own copy of the value, so the local one is unset straight after.
  source->signal_prepare().connect(
      [id](double, double) {
        GValue value = G_VALUE_INIT;
        g_value_init(&value, G_TYPE_INT64);
        g_value_set_int64(&value, id);
        auto provider = Glib::wrap(gdk_content_provider_new_for_value(&value));
        g_value_unset(&value);
        return provider;
      },
      false);
  // A plain pointer on purpose: a RefPtr captured in the source's own handler would make the
  // source hold a reference to itself and never be freed.
  Gtk::DragSource* raw_source = source.get();
  source->signal_drag_begin().connect([raw_source, row](const Glib::RefPtr<Gdk::Drag>&) {
    raw_source->set_icon(Gtk::WidgetPaintable::create(*row), 0, 0);
  });
  handle.add_controller(source);

  // Accepts the same value type that the drag source offers. Rows of both expanders offer it, so
  // the type alone does not tell which list a row came from; drop_category works that out from the
  // ids. `kind` and `id` are those of the row dropped on.
  auto target = Gtk::DropTarget::create(G_TYPE_INT64, Gdk::DragAction::MOVE);
  target->signal_drop().connect(
      [weak, kind, id](const Glib::ValueBase& value, double, double) {
        if (!G_VALUE_HOLDS_INT64(value.gobj())) return false;
        if (auto self = weak.lock()) self->drop_category(kind, g_value_get_int64(value.gobj()), id);
        return true;
      },
      false);
  row->add_controller(target);
  return *row;
}

// Reads the order afresh from the store, not from the rows, so the move applies to the current
// list.
void SettingsCategories::drop_category(TransactionType kind, Id dropped, Id target) {
  if (dropped == target) return;
  std::vector<Id> ids;
  try {
    for (const auto& c : db_->list_categories(kind)) ids.push_back(c.id);
  } catch (const std::exception&) {
    return;
  }
  // No order means there is nothing to move, and the method stops before writing.
  const auto order = settings::reordered_ids(ids, dropped, target);
  if (!order) return;
  // The result of the write is not tested because the refill is wanted either way: after a failure
  // it shows the order still stored, with the error toast over it.
  write([&] { db_->reorder_categories(*order); });
  populate_category_expander(kind);
}

void SettingsCategories::delete_category(Gtk::Widget& button, Id id, TransactionType kind) {
  // A category that rows still refer to is never offered for deletion: the engine would refuse it.
  std::optional<std::string> in_use;
  // Counting uses comes first, so the user is told what holds the category before being asked to
  // confirm. A failed count ends the attempt, since the confirmation text states that nothing uses
  // the category.
  try {
    in_use = settings::category_in_use_text(db_->count_category_uses(id));
  } catch (const std::exception& e) {
    toast(fmt::format("Error: {}", e.what()));
    return;
  }
  if (in_use) {
    adw::alert(button, "Category in use", *in_use, {{"close", "OK"}}, "close", "close",
               [](const std::string&) {});
    return;
  }
  auto weak = weak_from_this();
  adw::alert(button, "Delete this category?", "No transactions, budgets or other records use this category.",
             {{"cancel", "Cancel"}, {"delete", "Delete", adw::Response::Look::Destructive}}, "cancel",
             "cancel", [weak, id, kind](const std::string& response) {
               auto self = weak.lock();
               if (!self || response != "delete") return;
               try {
                 self->db_->delete_category(id);
               } catch (const std::exception& e) {
                 // Taken into use while the dialog was open: say by what, not the engine's words.
                 std::optional<std::string> why;
                 // A second count that fails is ignored on purpose: `why` stays empty and the
                 // toast falls back to the message of the failed delete.
                 try {
                   why = settings::category_in_use_text(self->db_->count_category_uses(id));
                 } catch (const std::exception&) {
                 }
                 self->toast(why ? *why : fmt::format("Error: {}", e.what()));
                 return;
               }
               self->toast("Category deleted");
               self->populate_category_expander(kind);
             });
}

void SettingsCategories::show_add_category_dialog(Gtk::Widget& parent) {
  auto weak = weak_from_this();
  adw::DialogFrame f = adw::make_dialog_frame(parent, "Add Category", 400, 420);
  auto* name = Gtk::make_managed<adw::EntryRow>("Name");
  f.group->add(*name);
  // Starts out empty. The list icon in the preview is only a placeholder, so saving without a pick
  // stores no icon.
  auto selected = std::make_shared<std::optional<std::string>>();
  auto& preview = icon_image("pursly-list", 24);
  auto& icon = icon_row(selected, preview, "None selected", *f.dialog);
  icon.add_prefix(preview);
  icon.add_suffix(icon_image("go-next-symbolic", 16));
  f.group->add(icon);
  auto& color = color_row(*f.group, to_rgba(settings::kDefaultCategoryColor));
  auto& type = combo_row("Type", {"Expense", "Income"});
  f.group->add(type);

  auto* dialog = f.dialog;
  // The form's widgets are captured by pointer and reference, which holds because the Save button
  // sits in the same dialog as they do. Each failed check or write returns before the close, so
  // the user can correct the input and try again.
  save_button(*f.box).signal_clicked().connect([weak, dialog, name, selected, &color, &type] {
    auto self = weak.lock();
    if (!self) return;
    const auto trimmed = self->required(*name, "Please enter a category name");
    if (!trimmed) return;
    // New categories sort after the seeded ones until the first reorder renumbers the list.
    NewCategory category;
    category.name = *trimmed;
    category.icon = *selected;
    category.color = color_text_of(color);
    category.transaction_type = chosen_type(type);
    category.sort_order = 100;
    if (!self->write([&] { self->db_->insert_category(category); })) return;
    dialog->close();
    self->toast("Category added");
    // Refilling both lists avoids reading the type again after the dialog has been closed.
    self->populate_category_expander(TransactionType::Expense);
    self->populate_category_expander(TransactionType::Income);
  });
  f.dialog->present();
}

void SettingsCategories::show_edit_category_dialog(Gtk::Widget& parent, const Category& category) {
  auto weak = weak_from_this();
  adw::DialogFrame f = adw::make_dialog_frame(parent, "Edit Category", 400, 350);
  auto* name = Gtk::make_managed<adw::EntryRow>("Name");
  name->set_text(category.name);
  f.group->add(*name);
  // Starts from the stored icon, so saving without opening the picker keeps it. The preview may
  // fall back to the list icon, but that name is never written to `selected`.
  auto selected = std::make_shared<std::optional<std::string>>(category.icon);
  auto& preview =
      icon_image(settings::shown_icon(category.icon, category.color, tint).value_or("pursly-list"), 24);
  auto& icon = icon_row(selected, preview, category.icon.value_or("None selected"), *f.dialog);
  icon.add_prefix(preview);
  icon.add_suffix(icon_image("go-next-symbolic", 16));
  f.group->add(icon);
  auto& color = color_row(*f.group, to_rgba(settings::stored_color(category.color)));

  auto* dialog = f.dialog;
  // The dialog has no Type row, so the category stays in its list and only that one needs a
  // refill.
  const TransactionType kind = category.transaction_type;
  save_button(*f.box).signal_clicked().connect([weak, dialog, name, selected, &color, category, kind] {
    auto self = weak.lock();
    if (!self) return;
    const auto trimmed = self->required(*name, "Please enter a category name");
    if (!trimmed) return;
    // Starts from a full copy so that fields the form does not show, such as the sort order, keep
    // the values they had when the list was drawn.
    Category edited = category;
    edited.name = *trimmed;
    edited.icon = *selected;
    edited.color = color_text_of(color);
    // Handled here instead of through write, which would reduce each failure to the same toast.
    // Handlers are tried in order, so the one for DatabaseError has to stand before the general
    // one.
    try {
      self->db_->update_category(edited);
    } catch (const DatabaseError& e) {
      if (e.kind() != DatabaseError::Kind::NoRow) {
        self->toast(fmt::format("Error: {}", e.what()));
        return;
      }
      // Deleted since the list was drawn (an import, a reset): show what is there now.
      dialog->close();
      self->toast("This category no longer exists");
      self->populate_category_expander(kind);
      return;
    } catch (const std::exception& e) {
      self->toast(fmt::format("Error: {}", e.what()));
      return;
    }
    dialog->close();
    self->toast("Category updated");
    self->populate_category_expander(kind);
  });
  f.dialog->present();
}

// --- subscription categories ---

void SettingsCategories::populate_subscription_categories() {
  auto& expander = *subscription_expander_;
  remove_tagged_rows(expander, kSubscriptionRowTag);
  std::vector<SubscriptionCategory> categories;
  try {
    categories = db_->list_subscription_categories();
  } catch (const std::exception&) {
  }
  // These rows have no activation handler or drag support: an entry can be added or deleted here,
  // but not edited or reordered.
  for (const auto& c : categories) {
    auto* row = Gtk::make_managed<adw::ActionRow>(c.name);
    row->set_name(fmt::format("{}{}", kSubscriptionRowTag, c.id));
    if (auto icon = settings::shown_icon(c.icon, c.color, tint)) row->add_prefix(icon_image(*icon, 24));
    const Id id = c.id;
    row->add_suffix(delete_button(
        "Delete", [id](const Database& db) { db.delete_subscription_category(id); },
        &SettingsCategories::populate_subscription_categories, "Category deleted"));
    expander.add_row(*row);
  }
}

void SettingsCategories::show_add_subscription_category_dialog(Gtk::Widget& parent) {
  auto weak = weak_from_this();
  adw::DialogFrame f = adw::make_dialog_frame(parent, "Add Subscription Category", 400, 350);
  auto* name = Gtk::make_managed<adw::EntryRow>("Name");
  f.group->add(*name);
  auto selected = std::make_shared<std::optional<std::string>>();
  // No icon name is set, so the suffix stays blank until one is picked. The size is fixed
  // beforehand so that a picked icon appears at 24 pixels.
  auto* preview = Gtk::make_managed<Gtk::Image>();
  preview->set_pixel_size(24);
  auto& icon = icon_row(selected, *preview, "None", *f.dialog);
  icon.add_suffix(*preview);
  f.group->add(icon);
  auto& color = color_row(*f.group, Gdk::RGBA(std::string(settings::kDefaultSubscriptionColor)));

  auto* dialog = f.dialog;
  save_button(*f.box).signal_clicked().connect([weak, dialog, name, selected, &color] {
    auto self = weak.lock();
    if (!self) return;
    const auto trimmed = self->required(*name, "Please enter a name");
    if (!trimmed) return;
    if (!self->write(
            [&] { self->db_->insert_subscription_category(*trimmed, *selected, color_text_of(color)); }))
      return;
    dialog->close();
    self->populate_subscription_categories();
    self->toast("Category added");
  });
  f.dialog->present();
}

// --- rules ---

void SettingsCategories::populate_rules() {
  // Capturing `this` is fine in these two lambdas because refill_group calls them before it
  // returns and keeps neither. The delete button's handler does outlive the call, and so uses a
  // weak pointer instead.
  refill_group(
      *rules_group_, "No rules yet", [this] { return db_->list_rules(); },
      [this](const CategorizeRule& rule) -> Gtk::Widget& {
        const std::string category = category_name_or_unknown(*db_, rule.category_id);
        auto* row = Gtk::make_managed<adw::ActionRow>(
            settings::rule_title(rule.field, rule.pattern, category), settings::rule_subtitle(rule.id));
        const Id id = rule.id;
        row->add_suffix(delete_button(
            "Delete rule", [id](const Database& db) { db.delete_rule(id); },
            &SettingsCategories::populate_rules, "Rule deleted"));
        return *row;
      });
}

void SettingsCategories::show_add_rule_dialog(Gtk::Widget& parent) {
  auto weak = weak_from_this();
  adw::DialogFrame f = adw::make_dialog_frame(parent, "Add Rule", 400, 420);
  // The type only decides which categories are offered. It is not passed to insert_rule, so the
  // rule itself holds the field, the text and the category.
  auto& type = combo_row("Type", {"Expense", "Income"});
  auto& field = combo_row("Match field", {"Note", "Payee"});
  auto* pattern = Gtk::make_managed<adw::EntryRow>("Contains text");
  CategoryChoices choices;
  // Filled for Expense because the Type row starts at position 0. The change handler takes over
  // from there.
  fill_choices(*db_, choices, TransactionType::Expense);
  auto& category = category_choice_row("Assign category", choices);
  f.group->add(type);
  f.group->add(field);
  f.group->add(*pattern);
  f.group->add(category);

  refill_on_type_change(db_, type, choices);
  auto* dialog = f.dialog;
  save_button(*f.box).signal_clicked().connect([weak, dialog, pattern, choices, &field, &category] {
    auto self = weak.lock();
    if (!self) return;
    const auto text = self->required(*pattern, "Please enter a pattern");
    if (!text) return;
    // The position is turned into the stored field name, so this test depends on the order
    // {"Note", "Payee"} given above.
    const char* match_field = field.get_selected() == 0 ? "note" : "payee";
    const auto category_id = chosen_category(category, choices);
    if (!category_id) {
      self->toast("Please select a category");
      return;
    }
    if (!self->write([&] { self->db_->insert_rule(match_field, *text, *category_id, 0); })) return;
    dialog->close();
    self->populate_rules();
    self->toast("Rule added");
  });
  f.dialog->present();
}

// --- templates ---

void SettingsCategories::populate_templates() {
  refill_group(
      *templates_group_, "No templates yet", [this] { return db_->list_templates(); },
      [this](const TransactionTemplate& t) -> Gtk::Widget& {
        const std::string category = category_name_or_unknown(*db_, t.category_id);
        auto* row = Gtk::make_managed<adw::ActionRow>(
            t.name, settings::template_subtitle(t.transaction_type, t.amount, category));
        const Id id = t.id;
        row->add_suffix(delete_button(
            "Delete template", [id](const Database& db) { db.delete_template(id); },
            &SettingsCategories::populate_templates, "Template deleted"));
        return *row;
      });
}

void SettingsCategories::show_add_template_dialog(Gtk::Widget& parent) {
  auto weak = weak_from_this();
  // Read once when the dialog opens. The same value is used to read the typed amount and is stored
  // with the template, so the two agree even if the setting changes in the meantime.
  const std::string currency = settings::read_setting(*db_, "base_currency").value_or("USD");
  // Room for every row and the Save button below the header bar.
  auto* dialog = adw::DialogWindow::create(parent, "Add Template", 400, 500);
  auto* scrolled = Gtk::make_managed<Gtk::ScrolledWindow>();
  // Scrolls vertically only, so the rows have to fit the window's width while extra height stays
  // reachable.
  scrolled->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  scrolled->set_vexpand(true);
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 16);
  box->set_margin(16);
  auto* group = Gtk::make_managed<adw::PreferencesGroup>();
  box->append(*group);
  scrolled->set_child(*box);
  dialog->set_content(*scrolled);

  auto* name = Gtk::make_managed<adw::EntryRow>("Template name");
  auto& type = combo_row("Type", {"Expense", "Income"});
  auto* amount = Gtk::make_managed<adw::EntryRow>("Amount (optional)");
  amount->set_input_purpose(Gtk::InputPurpose::NUMBER);
  attach_numpad(*amount);
  CategoryChoices choices;
  fill_choices(*db_, choices, TransactionType::Expense);
  auto& category = category_choice_row("Category", choices);
  auto* payee = Gtk::make_managed<adw::EntryRow>("Payee (optional)");
  auto* note = Gtk::make_managed<adw::EntryRow>("Note (optional)");
  // The order here is the order on screen. The element type is spelled out because the pointers
  // have different types, from which no common list type could be deduced.
  for (Gtk::Widget* row : std::initializer_list<Gtk::Widget*>{name, &type, amount, &category, payee, note})
    group->add(*row);

  refill_on_type_change(db_, type, choices);
  save_button(*box).signal_clicked().connect(
      [weak, dialog, name, amount, payee, note, choices, currency, &type, &category] {
        auto self = weak.lock();
        if (!self) return;
        const auto trimmed = self->required(*name, "Please enter a template name");
        if (!trimmed) return;
        // Every check comes before the write, so a refused form leaves nothing behind in the
        // store.
        const auto category_id = chosen_category(category, choices);
        if (!category_id) {
          self->toast("Please select a category");
          return;
        }
        // A typed amount that does not read is refused, never dropped.
        const auto typed_amount = log_logic::template_amount(amount->get_text(), currency);
        if (typed_amount.refusal) {
          self->toast(*typed_amount.refusal);
          return;
        }
        if (!self->write([&] {
              self->db_->insert_template(*trimmed, typed_amount.amount, chosen_type(type), *category_id,
                                         currency, unless_empty(payee->get_text()),
                                         unless_empty(note->get_text()), std::nullopt);
            }))
          return;
        dialog->close();
        self->populate_templates();
        self->toast("Template added");
      });
  dialog->present();
}

}  // namespace pursly
