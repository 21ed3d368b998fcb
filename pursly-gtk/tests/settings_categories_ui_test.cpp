// The settings page's categories sub-page on a virtual display, against a database file in a temp
// folder: categories with their dialogs, reorder and delete, the icon picker, subscription
// categories, rules and templates, and what other pages show afterwards.
//
// PURSLY_SCREENSHOT_DIR=<folder> writes pictures of the sub-page and its dialogs there.
#include <adwaita.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "compat/dialogs.hpp"
#include "compat/toast.hpp"
#include "page_ui_support.hpp"
#include "settings_ui_support.hpp"
#include "pages/log/log_view.hpp"
#include "pages/settings/settings_categories.hpp"
#include "pages/settings/settings_view.hpp"
#include "shell/window.hpp"
#include "store/statement.hpp"
#include "support/temp_db.hpp"
#include "theme/icon_theme.hpp"
#include "ui_env.hpp"

namespace pursly {
namespace {

using pagetest::subtitle_of;
using pagetest::title_of;

// Works the categories sub-page through its widgets and checks three things against each other:
// the rows shown, the rows stored in the database and the toasts. Rows are found by the widget
// name their list gave them, and dialogs by the title in their header. A test seeds data, shows
// the page, acts, pumps the event loop and then looks the rows up again, since a list is rebuilt
// after a change. The last fixture opens the whole main window instead, to see that edits made in
// settings reach the log page.
bool has_prefix(GtkWidget* w, const char* prefix) {
  const char* name = gtk_widget_get_name(w);
  return name && std::string_view(name).starts_with(prefix);
}

// The visible dialog window whose header carries `title`, or nullptr.
adw::DialogWindow* dialog_titled(const std::string& title) {
  // Windows of other classes and hidden dialogs are passed over, so a dialog that was just closed
  // counts as gone.
  for (auto* w : Gtk::Window::list_toplevels()) {
    auto* d = dynamic_cast<adw::DialogWindow*>(w);
    if (!d || !d->get_visible()) continue;
    GtkWidget* t = uitest::find(GTK_WIDGET(d->gobj()), [](GtkWidget* x) { return ADW_IS_WINDOW_TITLE(x); });
    // The std::string on the left makes this a comparison of the text and not of two pointers.
    if (t && title == adw_window_title_get_title(ADW_WINDOW_TITLE(t))) return d;
  }
  return nullptr;
}

// Rows are addressed by names such as "cat-row-12", which hold the stored id and so stay unique
// when two titles are equal or a title changes. A row pointer is good only until its list is
// filled again; look it up anew after an action.
class CategoriesPageTest : public pagetest::SettingsPageTest {
 protected:
  // Needed between steps as well as at the end: a refused save leaves its dialog open, and the
  // next lookup by title could find that one.
  static void close_windows() { pagetest::close_all_dialogs(); }
  void show() { SettingsPageTest::show("categories"); }
  SettingsCategories& page() { return view->categories(); }
  GtkWidget* page_widget() { return GTK_WIDGET(view->root().gobj()); }

  // Rows an expander lists, by the tag their fill gave them.
  std::vector<AdwActionRow*> tagged_rows(Gtk::Widget& expander, const char* tag) {
    std::vector<GtkWidget*> found;
    // The expander's own header is an action row too, so the name prefix is what keeps it out of
    // the result.
    uitest::collect(
        GTK_WIDGET(expander.gobj()), [&](GtkWidget* w) { return ADW_IS_ACTION_ROW(w) && has_prefix(w, tag); },
        found);
    std::vector<AdwActionRow*> out;
    for (auto* w : found) out.push_back(ADW_ACTION_ROW(w));
    return out;
  }
  std::vector<std::string> titles(const std::vector<AdwActionRow*>& rows) {
    std::vector<std::string> out;
    for (auto* r : rows) out.push_back(title_of(r));
    return out;
  }
  std::vector<AdwActionRow*> category_rows(TransactionType kind) {
    return tagged_rows(page().category_expander(kind), "cat-row-");
  }
  std::vector<std::string> category_titles(TransactionType kind) { return titles(category_rows(kind)); }
  // Returns null when the id is not in the list of that kind. An income category needs its kind
  // passed, as the default looks through the expenses.
  AdwActionRow* category_row(Id id, TransactionType kind = TransactionType::Expense) {
    const std::string name = "cat-row-" + std::to_string(id);
    // The full name is compared, so id 1 does not match the row of id 12.
    for (auto* r : category_rows(kind))
      if (name == gtk_widget_get_name(GTK_WIDGET(r))) return r;
    return nullptr;
  }
  // The database order is the expected order: tests compare this with the titles read from the
  // rows.
  std::vector<std::string> stored_names(TransactionType kind) {
    std::vector<std::string> out;
    for (const auto& c : db_->list_categories(kind)) out.push_back(c.name);
    return out;
  }
  // Stores the category straight in the database, so a page already shown needs its list filled
  // again. The sort order of 100 is the one the add dialog stores too, and it puts the entry after
  // the seeded ones.
  Id add_category(const std::string& name, std::optional<std::string> color = std::nullopt,
                  std::optional<std::string> icon = std::nullopt,
                  TransactionType kind = TransactionType::Expense) {
    return db_->insert_category({name, std::move(icon), std::move(color), kind, 100, std::nullopt});
  }
  // Icon buttons have no label to search for, so the tooltip identifies them. A widget without a
  // tooltip yields null, which is tested before the comparison.
  static GtkWidget* button_with_tooltip(GtkWidget* root, const char* tooltip) {
    return uitest::find(root, [&](GtkWidget* w) {
      const char* t = gtk_widget_get_tooltip_text(w);
      return GTK_IS_BUTTON(w) && t && std::string(t) == tooltip;
    });
  }
  void click_page_button(const std::string& label) {
    uitest::click(uitest::find_button(page_widget(), label));
    uitest::pump(30);
  }
  // EXPECT is used because a fatal assertion cannot appear in a function that returns a value. A
  // missing dialog is recorded as a failure and null is returned, so callers check before using
  // it.
  GtkWidget* dialog_widget(const std::string& title) {
    auto* d = dialog_titled(title);
    EXPECT_NE(d, nullptr) << title;
    return d ? GTK_WIDGET(d->gobj()) : nullptr;
  }
  // Presses Save in the dialog with this title. Whether the dialog closes depends on the input, so
  // a test that expects a refusal finds it still open.
  void save(const std::string& dialog_title) {
    uitest::click(uitest::find_button(dialog_widget(dialog_title), "Save"));
    uitest::pump(30);
  }
  // The colour button implements the GtkColorChooser interface, through which a test sets a colour
  // without opening the chooser window.
  static GtkColorChooser* color_button(GtkWidget* dialog) {
    return GTK_COLOR_CHOOSER(uitest::find(dialog, [](GtkWidget* w) { return GTK_IS_COLOR_BUTTON(w); }));
  }
  // Setting the position notifies the dialog's handlers as a user's choice would, for instance
  // refilling the categories when the type changes. The pump lets that settle.
  static void select(GtkWidget* root, const std::string& title, unsigned position) {
    adw_combo_row_set_selected(ADW_COMBO_ROW(uitest::find_row(root, title)), position);
    uitest::pump(10);
  }
  static std::vector<std::string> combo_items(GtkWidget* root, const std::string& title) {
    // The row keeps ownership of this model, so there is nothing to release. It has to be a
    // GtkStringList for the read below.
    GListModel* model = adw_combo_row_get_model(ADW_COMBO_ROW(uitest::find_row(root, title)));
    std::vector<std::string> out;
    for (guint i = 0; i < g_list_model_get_n_items(model); ++i)
      out.emplace_back(gtk_string_list_get_string(GTK_STRING_LIST(model), i));
    return out;
  }
  // The picker opens as a second dialog while the first stays open underneath, so both can be
  // found by title.
  void open_icon_picker(const std::string& dialog_title) {
    adw_action_row_activate(ADW_ACTION_ROW(uitest::find_row(dialog_widget(dialog_title), "Icon")));
    uitest::pump(30);
  }
  // Null once the picker is closed. The helpers that read the grid need it open.
  static GtkGridView* picker_grid() {
    auto* d = dialog_titled("Choose Icon");
    if (!d) return nullptr;
    return GTK_GRID_VIEW(
        uitest::find(GTK_WIDGET(d->gobj()), [](GtkWidget* w) { return GTK_IS_GRID_VIEW(w); }));
  }
  // Counts the items of the grid's model after the search filter, not the cells drawn, of which
  // there are far fewer.
  static guint shown_icons() {
    return g_list_model_get_n_items(G_LIST_MODEL(gtk_grid_view_get_model(picker_grid())));
  }
  static std::string shown_icon(guint position) {
    // The item comes with a reference of its own; the name is copied before that is released.
    GObject* item = static_cast<GObject*>(
        g_list_model_get_item(G_LIST_MODEL(gtk_grid_view_get_model(picker_grid())), position));
    std::string name = gtk_string_object_get_string(GTK_STRING_OBJECT(item));
    g_object_unref(item);
    return name;
  }
  static void search_icons(const std::string& text) {
    auto* d = dialog_titled("Choose Icon");
    ASSERT_NE(d, nullptr);
    GtkWidget* entry =
        uitest::find(GTK_WIDGET(d->gobj()), [](GtkWidget* w) { return GTK_IS_SEARCH_ENTRY(w); });
    ASSERT_NE(entry, nullptr);
    gtk_editable_set_text(GTK_EDITABLE(entry), text.c_str());
    // The search entry sends this signal by itself only after a short delay, so emitting it here
    // applies the filter at once.
    g_signal_emit_by_name(entry, "search-changed");
    uitest::pump(10);
  }
  // What the drop target of the row with id `target` does with a dropped value.
  bool drop_on(Id target, Id dropped, TransactionType kind = TransactionType::Expense) {
    AdwActionRow* row = category_row(target, kind);
    EXPECT_NE(row, nullptr);
    if (!row) return false;
    // Both the list of controllers and the items read from it come with references to release. The
    // row keeps its drop target alive, so the pointer stays usable after the item's release.
    GListModel* controllers = gtk_widget_observe_controllers(GTK_WIDGET(row));
    GtkDropTarget* drop = nullptr;
    for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
      auto* c = static_cast<GObject*>(g_list_model_get_item(controllers, i));
      if (GTK_IS_DROP_TARGET(c)) drop = GTK_DROP_TARGET(c);
      g_object_unref(c);
    }
    g_object_unref(controllers);
    EXPECT_NE(drop, nullptr);
    if (!drop) return false;
    GValue value = G_VALUE_INIT;
    // The drop target takes the category id as a 64-bit integer, so the value is given that type.
    g_value_init(&value, G_TYPE_INT64);
    g_value_set_int64(&value, dropped);
    gboolean accepted = FALSE;
    // The arguments are the value, the x and y position and the place for the handler's answer.
    // The handler may rebuild the list, so neither the row nor the drop target is used after this.
    g_signal_emit_by_name(drop, "drop", &value, 0.0, 0.0, &accepted);
    g_value_unset(&value);
    uitest::pump(20);
    // True means the handler took the drop, not that the order changed: a drop of a row onto
    // itself also returns true.
    return accepted;
  }
  // Pairs the id with the stored sort order, so a comparison notices a renumbering even where the
  // sequence of ids is the same.
  std::vector<std::pair<Id, int>> stored_order(TransactionType kind) {
    std::vector<std::pair<Id, int>> out;
    for (const auto& c : db_->list_categories(kind)) out.emplace_back(c.id, c.sort_order);
    return out;
  }
  // Does nothing unless the folder variable is set, so tests can call it along the way at no cost
  // to a normal run.
  void screenshot(Gtk::Widget& what, const std::string& name) {
    const char* dir = std::getenv("PURSLY_SCREENSHOT_DIR");
    if (!dir) return;
    uitest::pump(150);
    pagetest::save_png(what, std::string(dir) + "/" + name);
  }
};

TEST_F(CategoriesPageTest, ListsAreFilledInStoredOrderWithPlainText) {
  // The name holds characters that mean something in markup, to show that the row displays them as
  // typed.
  const Id drink = add_category("Food & <b>Drink</b>", "#e74c3c", "tabler-glass");
  show();
  // The sub-page holds its lists, no placeholder.
  GtkWidget* sub_page = GTK_WIDGET(view->stack().get_child_by_name("categories")->gobj());
  EXPECT_EQ(uitest::find(sub_page, [](GtkWidget* w) { return ADW_IS_STATUS_PAGE(w); }), nullptr);

  // Titles are compared as whole lists, so a missing, doubled or misplaced row fails as well as a
  // wrong name.
  EXPECT_EQ(category_titles(TransactionType::Expense), stored_names(TransactionType::Expense));
  EXPECT_EQ(category_titles(TransactionType::Income), stored_names(TransactionType::Income));
  // Both kinds come back in one list, so the row is looked up under the category's own kind.
  for (const auto& c : db_->list_categories()) {
    SCOPED_TRACE(c.name);
    AdwActionRow* row = category_row(c.id, c.transaction_type);
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(gtk_list_box_row_get_activatable(GTK_LIST_BOX_ROW(row)));
    // Seeded categories cannot be deleted here.
    EXPECT_EQ(button_with_tooltip(GTK_WIDGET(row), "Delete category") != nullptr, !c.is_default);
  }
  AdwActionRow* row = category_row(drink);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(title_of(row), "Food & <b>Drink</b>");
  EXPECT_FALSE(adw_preferences_row_get_use_markup(ADW_PREFERENCES_ROW(row)));
  // Handle first, then the icon tinted in the category's colour.
  std::vector<GtkWidget*> images;
  uitest::collect(
      GTK_WIDGET(row), [](GtkWidget* w) { return GTK_IS_IMAGE(w); }, images);
  ASSERT_GE(images.size(), 3u);
  EXPECT_STREQ(gtk_image_get_icon_name(GTK_IMAGE(images[0])), "list-drag-handle-symbolic");
  // The tinted icon's name is the plain name followed by the colour without its #: "tabler-glass"
  // with "#e74c3c" gives "tabler-glass-e74c3c".
  EXPECT_STREQ(gtk_image_get_icon_name(GTK_IMAGE(images[1])), "tabler-glass-e74c3c");

  EXPECT_EQ(titles(tagged_rows(page().subscription_expander(), "subcat-row-")).size(),
            db_->list_subscription_categories().size());
  EXPECT_EQ(titles(pagetest::rows_of(page().rules_group())), std::vector<std::string>{"No rules yet"});
  EXPECT_EQ(titles(pagetest::rows_of(page().templates_group())),
            std::vector<std::string>{"No templates yet"});
  EXPECT_TRUE(gtk_widget_has_css_class(GTK_WIDGET(pagetest::rows_of(page().rules_group())[0]), "dim-label"));
  // Filling the lists is silent; toasts are kept for the results of actions.
  EXPECT_TRUE(toasts.empty());
}

TEST_F(CategoriesPageTest, ListsChangedElsewhereShowWhenTheSubPageIsShownAgain) {
  show();
  // The sub-page has to be left first, since it is being shown again that makes it read the lists
  // anew.
  view->stack().set_visible_child("root");
  uitest::pump(20);
  // As an import or "Reset All Data" would leave them.
  const Id moved = add_category("Imported");
  db_->insert_rule("payee", "Acme", moved, 0);
  db_->insert_template("Lunch", std::nullopt, TransactionType::Expense, moved, "USD", {}, {}, {});
  db_->insert_subscription_category("News", std::nullopt, std::nullopt);
  view->stack().set_visible_child("categories");
  uitest::pump(20);
  EXPECT_EQ(category_titles(TransactionType::Expense), stored_names(TransactionType::Expense));
  EXPECT_EQ(titles(pagetest::rows_of(page().rules_group())),
            std::vector<std::string>{"If payee contains \"Acme\" -> Imported"});
  EXPECT_EQ(titles(pagetest::rows_of(page().templates_group())), std::vector<std::string>{"Lunch"});
  // The new subscription category comes last, after the seeded ones.
  EXPECT_EQ(titles(tagged_rows(page().subscription_expander(), "subcat-row-")).back(), "News");
}

TEST_F(CategoriesPageTest, AddCategoryStoresTheTrimmedNameAfterTheSeededOnes) {
  show();
  // Kept to show that adding an expense category leaves the income list as it was.
  const auto income_before = category_titles(TransactionType::Income);
  click_page_button("Add Category");
  GtkWidget* d = dialog_widget("Add Category");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(subtitle_of(ADW_ACTION_ROW(uitest::find_row(d, "Icon"))), "None selected");
  EXPECT_EQ(combo_items(d, "Type"), (std::vector<std::string>{"Expense", "Income"}));

  // A name of blanks is empty after trimming and is refused. The dialog stays open, so the next
  // name is typed into the same widgets.
  pagetest::set_row_text(d, "Name", "   ");
  save("Add Category");
  EXPECT_EQ(toasts.back(), "Please enter a category name");
  EXPECT_NE(dialog_titled("Add Category"), nullptr);

  pagetest::set_row_text(d, "Name", "  Food  ");
  save("Add Category");
  EXPECT_EQ(toasts.back(), "Category added");
  EXPECT_EQ(dialog_titled("Add Category"), nullptr);
  const auto stored = db_->list_categories(TransactionType::Expense).back();
  EXPECT_EQ(stored.name, "Food");
  // The untouched dialog stores a sort order of 100, the default colour and no icon.
  EXPECT_EQ(stored.sort_order, 100);
  EXPECT_EQ(stored.color, "#3498db");
  EXPECT_EQ(stored.icon, std::nullopt);
  EXPECT_FALSE(stored.is_default);
  EXPECT_EQ(stored.parent_id, std::nullopt);
  // Both lists were filled again; nothing shows twice.
  EXPECT_EQ(category_titles(TransactionType::Expense), stored_names(TransactionType::Expense));
  EXPECT_EQ(category_titles(TransactionType::Income), income_before);

  click_page_button("Add Category");
  d = dialog_widget("Add Category");
  pagetest::set_row_text(d, "Name", "Bonus");
  // Position 1 is Income, as the order of the items checked above shows.
  select(d, "Type", 1);
  // Channels run from 0 to 1, so full red is stored as "#ff0000".
  const GdkRGBA red{1.0f, 0.0f, 0.0f, 1.0f};
  gtk_color_chooser_set_rgba(color_button(d), &red);
  save("Add Category");
  const auto bonus = db_->list_categories(TransactionType::Income).back();
  EXPECT_EQ(bonus.name, "Bonus");
  EXPECT_EQ(bonus.color, "#ff0000");
  EXPECT_EQ(category_titles(TransactionType::Income), stored_names(TransactionType::Income));
  EXPECT_EQ(category_titles(TransactionType::Expense), stored_names(TransactionType::Expense));
}

TEST_F(CategoriesPageTest, EditCategoryWritesNameIconAndColourAndKeepsTheRest) {
  struct Case {
    const char* what;
    std::optional<std::string> stored_color;
    const char* saved_color;
  };
  // The dialog loads the stored colour into its button and saves what the button holds. A valid
  // colour therefore comes back in lower case, while a missing or unreadable one is replaced by
  // the default even though only the name was edited.
  const Case cases[] = {
      {"mixed case", "#0a0B0c", "#0a0b0c"},
      {"none", std::nullopt, "#3498db"},
      {"a colour name", "blue", "#3498db"},
      {"five digits", "#12345", "#3498db"},
  };
  show();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Id id = add_category("Edit me", c.stored_color, "tabler-car");
    // The category was stored after the page was shown, so its row does not exist until this list
    // is filled again.
    page().populate_category_expander(TransactionType::Expense);
    // A copy from before the edit, to check that fields the dialog does not offer come through
    // unchanged.
    const Category before = db_->get_category(id);
    adw_action_row_activate(category_row(id));
    uitest::pump(30);
    GtkWidget* d = dialog_widget("Edit Category");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(uitest::text_of(uitest::find_row(d, "Name")), "Edit me");
    EXPECT_EQ(subtitle_of(ADW_ACTION_ROW(uitest::find_row(d, "Icon"))), "tabler-car");
    // The kind is chosen when a category is added; the edit dialog has no row for it.
    EXPECT_EQ(uitest::find_row(d, "Type"), nullptr);
    pagetest::set_row_text(d, "Name", " Edited ");
    save("Edit Category");
    EXPECT_EQ(toasts.back(), "Category updated");
    const Category after = db_->get_category(id);
    EXPECT_EQ(after.name, "Edited");
    EXPECT_EQ(after.color, c.saved_color);
    EXPECT_EQ(after.icon, "tabler-car");
    EXPECT_EQ(after.sort_order, before.sort_order);
    EXPECT_EQ(after.transaction_type, before.transaction_type);
    // The row is looked up by id, which still works after its title has changed.
    EXPECT_EQ(title_of(category_row(id)), "Edited");
    // Removes this case's category so the next pass starts without it.
    db_->delete_category(id);
  }
}

TEST_F(CategoriesPageTest, AnIconChosenButNotSavedLeavesTheCategoryAlone) {
  const Id id = add_category("Keep", "#123456", "tabler-car");
  show();
  adw_action_row_activate(category_row(id));
  uitest::pump(30);
  open_icon_picker("Edit Category");
  ASSERT_NE(picker_grid(), nullptr);
  // Activating position 0 picks the first icon. This closes the picker and hands the icon to the
  // edit dialog, but nothing is stored until Save.
  g_signal_emit_by_name(picker_grid(), "activate", 0u);
  uitest::pump(20);
  EXPECT_EQ(dialog_titled("Choose Icon"), nullptr);
  // Closing without Save drops the chosen icon, so the stored one has to be unchanged.
  dialog_titled("Edit Category")->close();
  uitest::pump(20);
  EXPECT_EQ(db_->get_category(id).icon, "tabler-car");
}

TEST_F(CategoriesPageTest, EditingACategoryDeletedMeanwhileReloadsAndSaysSo) {
  const Id id = add_category("Soon gone");
  show();
  adw_action_row_activate(category_row(id));
  uitest::pump(30);
  // Gone behind the page's back, as an import or a reset would do.
  db_->delete_category(id);
  // Counted after the delete, so an equal number later shows that saving did not insert the
  // category again.
  const auto count = count_rows("categories");
  pagetest::set_row_text(dialog_widget("Edit Category"), "Name", "Renamed");
  save("Edit Category");
  EXPECT_EQ(toasts.back(), "This category no longer exists");
  EXPECT_EQ(dialog_titled("Edit Category"), nullptr);
  // The list was filled again as part of the refused save, so the stale row is gone too.
  EXPECT_EQ(category_row(id), nullptr);
  EXPECT_EQ(count_rows("categories"), count);
  EXPECT_EQ(category_titles(TransactionType::Expense), stored_names(TransactionType::Expense));
}

TEST_F(CategoriesPageTest, DeleteAsksFirstAndRefusesACategoryInUse) {
  const Id unused = add_category("Unused");
  const Id used = add_category("Used");
  // One transaction is enough to make the category count as used.
  add_transaction(5, TransactionType::Expense, used, "2026-03-05");
  show();

  uitest::click(button_with_tooltip(GTK_WIDGET(category_row(unused)), "Delete category"));
  uitest::pump(20);
  EXPECT_TRUE(adw::respond_to_open_alert("cancel"));
  uitest::pump(20);
  // The lookup throws for an unknown id, so not throwing means that the category is still stored.
  EXPECT_NO_THROW(db_->get_category(unused));
  EXPECT_NE(category_row(unused), nullptr);

  uitest::click(button_with_tooltip(GTK_WIDGET(category_row(unused)), "Delete category"));
  uitest::pump(20);
  EXPECT_TRUE(adw::respond_to_open_alert("delete"));
  uitest::pump(20);
  EXPECT_EQ(toasts.back(), "Category deleted");
  // The same lookup, now expected to throw: the category is gone from the database as well as from
  // the list.
  EXPECT_THROW(db_->get_category(unused), DatabaseError);
  EXPECT_EQ(category_row(unused), nullptr);

  // A category in use says by what before anything is tried, and offers no delete.
  close_windows();
  const std::size_t toasts_before = toasts.size();
  uitest::click(button_with_tooltip(GTK_WIDGET(category_row(used)), "Delete category"));
  uitest::pump(20);
  std::string heading, body;
  // Starts as true so that the check below fails if no alert is found, instead of passing by
  // default.
  bool offers_delete = true;
  // The alert is an AdwMessageDialog and not one of the dialog windows that dialog_titled() finds,
  // so GTK's own list of toplevels is searched. GTK owns that list; only the items read from it
  // are released.
  GListModel* toplevels = gtk_window_get_toplevels();
  for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
    auto* w = static_cast<GObject*>(g_list_model_get_item(toplevels, i));
    if (ADW_IS_MESSAGE_DIALOG(w) && gtk_widget_get_visible(GTK_WIDGET(w))) {
      heading = adw_message_dialog_get_heading(ADW_MESSAGE_DIALOG(w));
      body = adw_message_dialog_get_body(ADW_MESSAGE_DIALOG(w));
      offers_delete = adw_message_dialog_has_response(ADW_MESSAGE_DIALOG(w), "delete");
    }
    g_object_unref(w);
  }
  EXPECT_EQ(heading, "Category in use");
  EXPECT_EQ(
      body,
      "This category is used by 1 transaction and cannot be deleted until it is moved to another category.");
  EXPECT_FALSE(offers_delete);
  // The message closes with its own response id, "close", and the category is left as it was.
  EXPECT_TRUE(adw::respond_to_open_alert("close"));
  uitest::pump(20);
  EXPECT_EQ(toasts.size(), toasts_before);  // no engine error shown
  EXPECT_EQ(db_->get_category(used).name, "Used");
  EXPECT_NE(category_row(used), nullptr);
}

TEST_F(CategoriesPageTest, DropsRenumberTheListInTheNewOrder) {
  show();
  // Reads the order from the database at each call, so it can be used before and after a drop.
  auto ids = [this](TransactionType kind) {
    std::vector<Id> out;
    for (const auto& c : db_->list_categories(kind)) out.push_back(c.id);
    return out;
  };
  const auto original = ids(TransactionType::Income);
  ASSERT_GE(original.size(), 4u);

  // First onto third: it lands after the target.
  EXPECT_TRUE(drop_on(original[2], original[0], TransactionType::Income));
  std::vector<Id> want = original;
  // Builds the wanted order by hand: {a, b, c, d} without a is {b, c, d}, and a put back at index
  // 2 gives {b, c, a, d}.
  want.erase(want.begin());
  want.insert(want.begin() + 2, original[0]);
  EXPECT_EQ(ids(TransactionType::Income), want);
  const auto order = stored_order(TransactionType::Income);
  // A drop renumbers the whole list from 0 upwards, so the sort orders have neither gaps nor
  // duplicates afterwards.
  for (std::size_t k = 0; k < order.size(); ++k) EXPECT_EQ(order[k].second, static_cast<int>(k));
  EXPECT_EQ(category_titles(TransactionType::Income), stored_names(TransactionType::Income));

  // Fourth onto second: it lands before the target.
  const auto now = ids(TransactionType::Income);
  // The target had index 1, so the dropped id takes index 1 and the two ids that stood before its
  // old place move down by one.
  EXPECT_TRUE(drop_on(now[1], now[3], TransactionType::Income));
  EXPECT_EQ(ids(TransactionType::Income), (std::vector<Id>{now[0], now[3], now[1], now[2], now[4], now[5]}));

  // Onto itself, or from the other list: nothing changes, nothing is said.
  const auto settled = stored_order(TransactionType::Income);
  EXPECT_TRUE(drop_on(settled[1].first, settled[1].first, TransactionType::Income));
  // "Food and Dining" is an expense category, so the income list does not contain it and there is
  // no place to move it from.
  EXPECT_TRUE(drop_on(settled[1].first, category_id("Food and Dining"), TransactionType::Income));
  // Compares the sort orders along with the ids, which also rules out a needless renumbering.
  EXPECT_EQ(stored_order(TransactionType::Income), settled);
  EXPECT_TRUE(toasts.empty());
}

TEST_F(CategoriesPageTest, AFailedReorderChangesNothingAndSaysSo) {
  show();
  const auto before = stored_order(TransactionType::Expense);
  ASSERT_GE(before.size(), 4u);
  // Makes the database refuse one particular update, the one that gives a row sort order 2. Rows
  // written before that one must be undone as well, so the order stays equal to the earlier copy
  // only if the renumbering succeeds or fails as a whole.
  db_->execute_raw(
      "CREATE TRIGGER refuse BEFORE UPDATE OF sort_order ON categories WHEN NEW.sort_order = 2 "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  // The drop is still reported as taken; the failure shows in the toast and in the unchanged
  // order.
  EXPECT_TRUE(drop_on(before[3].first, before[0].first));
  EXPECT_EQ(stored_order(TransactionType::Expense), before);
  ASSERT_FALSE(toasts.empty());
  // The text after "Error: " is the message the trigger raised.
  EXPECT_EQ(toasts.back(), "Error: refused");
  EXPECT_EQ(category_titles(TransactionType::Expense), stored_names(TransactionType::Expense));
}

TEST_F(CategoriesPageTest, EscapeInTheIconSearchClosesOnlyThePicker) {
  // The key press goes through the display server, which takes an outside tool; without it the
  // test is skipped, not failed.
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs xdotool";
  const Id id = add_category("Keep", "#123456", "tabler-car");
  show();
  adw_action_row_activate(category_row(id));
  uitest::pump(30);
  open_icon_picker("Edit Category");
  auto* picker = dialog_titled("Choose Icon");
  ASSERT_NE(picker, nullptr);
  GtkWidget* entry =
      uitest::find(GTK_WIDGET(picker->gobj()), [](GtkWidget* w) { return GTK_IS_SEARCH_ENTRY(w); });
  ASSERT_NE(entry, nullptr);
  // A real key press: the search entry, which has the focus, sees Escape before the window.
  ASSERT_TRUE(uitest::pump_until(
      [&] { return gtk_widget_has_focus(GTK_WIDGET(gtk_editable_get_delegate(GTK_EDITABLE(entry)))); }));
  ASSERT_EQ(std::system("xdotool key Escape"), 0);
  // The key travels through the display server and arrives later, so the test waits up to two
  // seconds for the picker to close.
  EXPECT_TRUE(uitest::pump_until([] { return dialog_titled("Choose Icon") == nullptr; }, 2000));
  // Escape must end at the picker: the edit dialog beneath it has to be open still.
  ASSERT_NE(dialog_titled("Edit Category"), nullptr);
  dialog_titled("Edit Category")->close();
  uitest::pump(20);
  EXPECT_EQ(db_->get_category(id).icon, "tabler-car");
  db_->delete_category(id);
}

TEST_F(CategoriesPageTest, IconPickerShowsTheWholeSetAndFiltersIt) {
  const auto all = list_tabler_icons();
  // The expected counts come from the installed icon set, so with none there is nothing to
  // compare.
  if (all.empty()) GTEST_SKIP() << "no shipped icon set beside the test program";
  show();
  click_page_button("Add Category");
  open_icon_picker("Add Category");
  ASSERT_NE(picker_grid(), nullptr);
  // With no search text the grid's model holds the full set.
  EXPECT_EQ(shown_icons(), all.size());
  uitest::pump(50);
  // Cells are made for what is in view only, not one per icon.
  std::vector<GtkWidget*> drawn;
  uitest::collect(
      GTK_WIDGET(picker_grid()), [](GtkWidget* w) { return GTK_IS_IMAGE(w); }, drawn);
  EXPECT_GT(drawn.size(), 0u);
  EXPECT_LT(drawn.size(), all.size());

  // The expected number is counted from the names directly, not through the page's filter.
  // Searching for "CAR" must give the same number, which shows that case is ignored.
  const auto with_car =
      std::count_if(all.begin(), all.end(), [](const std::string& n) { return n.find("car") != n.npos; });
  ASSERT_GT(with_car, 0);
  search_icons("CAR");
  EXPECT_EQ(shown_icons(), static_cast<guint>(with_car));
  for (guint i = 0; i < shown_icons(); ++i)
    EXPECT_NE(shown_icon(i).find("car"), std::string::npos) << shown_icon(i);
  screenshot(*dialog_titled("Choose Icon"), "settings-icon-picker.png");
  // The prefix is part of the searched name, so this text matches the whole set, as empty text
  // does.
  search_icons("tabler");
  EXPECT_EQ(shown_icons(), all.size());
  search_icons("");
  EXPECT_EQ(shown_icons(), all.size());

  search_icons("car");
  // Read before the activation, because the grid is gone once the picker closes.
  const std::string chosen = shown_icon(0);
  g_signal_emit_by_name(picker_grid(), "activate", 0u);
  uitest::pump(20);
  EXPECT_EQ(dialog_titled("Choose Icon"), nullptr);
  GtkWidget* d = dialog_widget("Add Category");
  GtkWidget* icon = uitest::find_row(d, "Icon");
  EXPECT_EQ(subtitle_of(ADW_ACTION_ROW(icon)), chosen);
  GtkWidget* preview = uitest::find(icon, [](GtkWidget* w) { return GTK_IS_IMAGE(w); });
  // The preview shows the icon under its plain name, without the colour suffix used in the
  // category list.
  EXPECT_EQ(gtk_image_get_icon_name(GTK_IMAGE(preview)), chosen);
  pagetest::set_row_text(d, "Name", "Car");
  save("Add Category");
  EXPECT_EQ(db_->list_categories(TransactionType::Expense).back().icon, chosen);
}

TEST_F(CategoriesPageTest, SubscriptionCategoriesAddAndDelete) {
  // The seeded entries are removed so that the numbering of the new ones starts at 0.
  db_->execute_raw("DELETE FROM subscription_categories");
  show();
  auto& expander = page().subscription_expander();
  // Reads the titles again at each call, since the rows are rebuilt after an add or a delete.
  auto rows = [&] { return titles(tagged_rows(expander, "subcat-row-")); };
  EXPECT_TRUE(rows().empty());

  auto add = [&](const std::string& name) {
    click_page_button("Add Subscription Category");
    GtkWidget* d = dialog_widget("Add Subscription Category");
    // A failed assertion leaves only this lambda; the test goes on with the checks after the call.
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(subtitle_of(ADW_ACTION_ROW(uitest::find_row(d, "Icon"))), "None");
    pagetest::set_row_text(d, "Name", name);
    save("Add Subscription Category");
  };
  add(" ");
  EXPECT_EQ(toasts.back(), "Please enter a name");
  // The refused name left its dialog open, and the next add() opens another with the same title.
  close_windows();
  add("  Streaming ");
  EXPECT_EQ(toasts.back(), "Category added");
  add("Cloud");
  add("Games");
  const auto stored = db_->list_subscription_categories();
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[0].name, "Streaming");
  // These take the next free position, giving 0, 1 and 2 for the three entries, unlike the fixed
  // 100 of a transaction category.
  EXPECT_EQ(stored[0].sort_order, 0);
  // The default colour here is not the "#3498db" that a transaction category gets.
  EXPECT_EQ(stored[0].color, "#95a5a6");
  EXPECT_EQ(stored[0].icon, std::nullopt);
  EXPECT_EQ(stored[2].sort_order, 2);
  EXPECT_EQ(rows(), (std::vector<std::string>{"Streaming", "Cloud", "Games"}));

  // One in use by a subscription stays.
  NewSubscription sub;
  sub.name = "Video";
  sub.amount = 9.99;
  // This reference is what makes the database refuse to delete "Streaming".
  sub.category_id = stored[0].id;
  sub.start_date = make_date(2026, 1, 1);
  db_->insert_subscription(sub);
  auto delete_row = [&](const std::string& title) {
    for (auto* r : tagged_rows(expander, "subcat-row-"))
      if (title_of(r) == title) {
        uitest::click(button_with_tooltip(GTK_WIDGET(r), "Delete"));
        break;  // the rows were built anew
      }
    uitest::pump(20);
  };
  delete_row("Streaming");
  // The delete goes straight to the database, and the message of its foreign key check is shown.
  // "Cloud" has no subscription and can be removed.
  EXPECT_EQ(toasts.back(), "Error: FOREIGN KEY constraint failed");
  delete_row("Cloud");
  EXPECT_EQ(toasts.back(), "Category deleted");
  EXPECT_EQ(rows(), (std::vector<std::string>{"Streaming", "Games"}));
  EXPECT_EQ(db_->list_subscription_categories().size(), 2u);
  // The expander's own header row is still there and still works.
  EXPECT_EQ(std::string(adw_preferences_row_get_title(ADW_PREFERENCES_ROW(expander.gobj()))),
            "Subscription Categories");
  // Opening it shows that removing rows took the listed entries only and left the expander usable.
  expander.set_expanded(true);
  EXPECT_TRUE(expander.get_expanded());
}

TEST_F(CategoriesPageTest, RulesAddWithTrimmedPatternAndDelete) {
  const Id transport = category_id("Transport");
  show();
  click_page_button("Add Rule");
  GtkWidget* d = dialog_widget("Add Rule");
  ASSERT_NE(d, nullptr);
  std::vector<std::string> expense_items;
  for (const auto& c : db_->list_categories(TransactionType::Expense)) expense_items.push_back(c.name);
  auto names = [](std::vector<std::string> items) {
    // Strips a prefix up to and including the tab. Without a tab, find() returns npos, and npos +
    // 1 wraps to 0, so the whole text is kept.
    for (auto& i : items) i = i.substr(i.find('\t') + 1);
    return items;
  };
  EXPECT_EQ(names(combo_items(d, "Assign category")), expense_items);
  // Changing the type refills the category list with the other kind; changing it back must restore
  // the first list in the same order.
  select(d, "Type", 1);
  EXPECT_EQ(names(combo_items(d, "Assign category")), stored_names(TransactionType::Income));
  select(d, "Type", 0);
  EXPECT_EQ(names(combo_items(d, "Assign category")), expense_items);

  // No pattern has been typed yet, so the rule is refused and the dialog stays open for the steps
  // below.
  save("Add Rule");
  EXPECT_EQ(toasts.back(), "Please enter a pattern");
  pagetest::set_row_text(d, "Contains text", "  Shell  ");
  // The index in the stored list can serve as the combo position because both were just shown to
  // have the same order.
  const auto position =
      std::find(expense_items.begin(), expense_items.end(), "Transport") - expense_items.begin();
  select(d, "Assign category", static_cast<unsigned>(position));
  save("Add Rule");
  EXPECT_EQ(toasts.back(), "Rule added");
  const auto rules = db_->list_rules();
  ASSERT_EQ(rules.size(), 1u);
  // The field was left untouched, so "note" is the dialog's preset.
  EXPECT_EQ(rules[0].field, "note");
  EXPECT_EQ(rules[0].pattern, "Shell");
  EXPECT_EQ(rules[0].category_id, transport);
  EXPECT_EQ(rules[0].priority, 0);
  auto rows = pagetest::rows_of(page().rules_group());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(title_of(rows[0]), "If note contains \"Shell\" -> Transport");
  EXPECT_EQ(subtitle_of(rows[0]), "Rule #" + std::to_string(rules[0].id));

  // A rule is deleted at once, with no question asked, unlike a category. The row pointers read
  // above should not be used after this.
  uitest::click(button_with_tooltip(GTK_WIDGET(rows[0]), "Delete rule"));
  uitest::pump(20);
  EXPECT_EQ(toasts.back(), "Rule deleted");
  EXPECT_TRUE(db_->list_rules().empty());
  EXPECT_EQ(titles(pagetest::rows_of(page().rules_group())), std::vector<std::string>{"No rules yet"});
}

TEST_F(CategoriesPageTest, ARuleWhoseCategoryIsGoneShowsUnknown) {
  const Id gone = add_category("Gone");
  db_->insert_rule("payee", "Acme", gone, 0);
  // SQLite would refuse to delete a category that a rule refers to, so the check is off for this
  // one delete and on again before the page is shown.
  db_->execute_raw("PRAGMA foreign_keys = OFF");
  db_->delete_category(gone);
  db_->execute_raw("PRAGMA foreign_keys = ON");
  show();
  auto rows = pagetest::rows_of(page().rules_group());
  ASSERT_EQ(rows.size(), 1u);
  // The rule stays listed with "Unknown" in place of the missing name, so it can still be seen.
  EXPECT_EQ(title_of(rows[0]), "If payee contains \"Acme\" -> Unknown");
}

TEST_F(CategoriesPageTest, TemplatesAddWithOptionalAmountAndDelete) {
  // Set before a template is added, because a new template takes its currency from this setting.
  db_->set_setting("base_currency", "EUR");
  const Id coffee = add_category("Coffee");
  show();
  struct Case {
    const char* name;
    const char* amount;
    const char* payee;
    std::optional<double> stored_amount;
    const char* subtitle;
  };
  const Case cases[] = {
      {" Morning ", "12.5", " Bean Bar ", 12.5, "expense 12.50 - Coffee"},
      {"Comma", "", "", std::nullopt, "expense any - Coffee"},
  };
  // A category added with sort order 100 comes last in the list, so its position is the size minus
  // one.
  const auto coffee_position = db_->list_categories(TransactionType::Expense).size() - 1;
  // The first case fills in all the fields, the second the name alone. The empty amount and payee
  // have to be stored as absent, not as zero or empty text.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    click_page_button("Add Template");
    GtkWidget* d = dialog_widget("Add Template");
    ASSERT_NE(d, nullptr);
    pagetest::set_row_text(d, "Template name", c.name);
    pagetest::set_row_text(d, "Amount (optional)", c.amount);
    pagetest::set_row_text(d, "Payee (optional)", c.payee);
    select(d, "Category", static_cast<unsigned>(coffee_position));
    save("Add Template");
    EXPECT_EQ(toasts.back(), "Template added");
  }
  const auto stored = db_->list_templates();
  ASSERT_EQ(stored.size(), 2u);
  // By name: "Comma" before "Morning".
  EXPECT_EQ(stored[0].name, "Comma");
  EXPECT_EQ(stored[0].amount, std::nullopt);
  EXPECT_EQ(stored[0].payee, std::nullopt);
  EXPECT_EQ(stored[0].note, std::nullopt);
  EXPECT_EQ(stored[1].name, "Morning");
  EXPECT_EQ(stored[1].amount, 12.5);
  // The template name is trimmed, but the payee keeps its blanks as typed.
  EXPECT_EQ(stored[1].payee, " Bean Bar ");
  for (const auto& t : stored) {
    EXPECT_EQ(t.category_id, coffee);
    EXPECT_EQ(t.currency, "EUR");
    EXPECT_EQ(t.transaction_type, TransactionType::Expense);
    EXPECT_EQ(t.sort_order, 0);
    EXPECT_EQ(t.tags, std::nullopt);
  }
  auto rows = pagetest::rows_of(page().templates_group());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(subtitle_of(rows[0]), "expense any - Coffee");
  EXPECT_EQ(subtitle_of(rows[1]), "expense 12.50 - Coffee");

  click_page_button("Add Template");
  // The dialog is saved untouched, so the missing name is what gets refused.
  save("Add Template");
  EXPECT_EQ(toasts.back(), "Please enter a template name");
  close_windows();

  // An amount that does not read is refused with the amount field's message, never dropped.
  for (const char* bad : {"12,50", "abc2", "99999999999999999999"}) {
    SCOPED_TRACE(bad);
    click_page_button("Add Template");
    GtkWidget* d = dialog_widget("Add Template");
    ASSERT_NE(d, nullptr);
    pagetest::set_row_text(d, "Template name", "Bad");
    pagetest::set_row_text(d, "Amount (optional)", bad);
    select(d, "Category", static_cast<unsigned>(coffee_position));
    save("Add Template");
    // The leading 9 marks the oversized case and selects the message expected for it.
    EXPECT_EQ(toasts.back(), std::string(bad[0] == '9' ? "Amounts above 1,000,000,000,000 are not accepted"
                                                       : "Please enter a valid amount"));
    // A refusal leaves the dialog open, so it is closed before the next pass opens one with the
    // same title.
    close_windows();
  }
  // The two templates from before are still the only ones: no refused text was stored, with or
  // without an amount.
  EXPECT_EQ(db_->list_templates().size(), 2u);

  // The refused saves left the list alone, so these rows still stand. The first is "Comma", which
  // leaves "Morning" after the delete.
  uitest::click(button_with_tooltip(GTK_WIDGET(rows[0]), "Delete template"));
  uitest::pump(20);
  EXPECT_EQ(toasts.back(), "Template deleted");
  EXPECT_EQ(titles(pagetest::rows_of(page().templates_group())), std::vector<std::string>{"Morning"});
}

TEST_F(CategoriesPageTest, Screenshots) {
  if (!std::getenv("PURSLY_SCREENSHOT_DIR")) GTEST_SKIP() << "PURSLY_SCREENSHOT_DIR not set";
  db_->insert_rule("note", "Shell", category_id("Transport"), 0);
  db_->insert_template("Coffee", 4.5, TransactionType::Expense, category_id("Food and Dining"), "USD", {}, {},
                       {});
  add_category("Food & <b>Drink</b>", "#9b59b6", "tabler-glass");
  for (const char* theme : {"light", "dark"}) {
    db_->set_setting("theme", theme);  // the page applies the stored theme when it is built
    show();
    page().category_expander(TransactionType::Expense).set_expanded(true);
    page().category_expander(TransactionType::Income).set_expanded(true);
    window->set_default_size(900, 780);
    // The sub-page is itself the scrolled window, which gives access to the scroll position.
    auto* scrolled = dynamic_cast<Gtk::ScrolledWindow*>(view->stack().get_visible_child());
    ASSERT_NE(scrolled, nullptr);
    auto adj = scrolled->get_vadjustment();
    for (int part = 0; part < 3; ++part) {
      uitest::pump(50);
      // Parts 0, 1 and 2 give the top, the middle and the bottom. With a height of 1500 and 780 in
      // view, the positions are 0, 360 and 720.
      adj->set_value((adj->get_upper() - adj->get_page_size()) * part / 2);
      screenshot(*window, fmt::format("settings-categories-{}-{}.png", theme, part));
    }
    click_page_button("Add Category");
    screenshot(*dialog_titled("Add Category"), std::string("settings-add-category-") + theme + ".png");
    open_icon_picker("Add Category");
    search_icons("car");
    screenshot(*dialog_titled("Choose Icon"), std::string("settings-icon-picker-") + theme + ".png");
    close_windows();
    click_page_button("Add Template");
    screenshot(*dialog_titled("Add Template"), std::string("settings-add-template-") + theme + ".png");
    close_windows();
    // The window goes before the view it shows, and both pointers are cleared so that the next
    // pass builds the page anew with the other theme.
    window->destroy();
    window = nullptr;
    view.reset();
    uitest::pump(20);
  }
}

// --- what the other pages show afterwards ---

class CategoriesElsewhereTest : public test::TempDb {
 protected:
  // The order matters: the base provides the database, and the application and its styles must
  // exist before the main window is built on them. Presenting and pumping let the window come up
  // before a test uses it.
  void SetUp() override {
    TempDb::SetUp();
    uitest::app();
    uitest::style_once();
    main = MainWindow::create(uitest::app(), db_);
    main->window().present();
    uitest::pump(50);
  }
  // Undoes the setup in reverse: open dialogs first, then the window, then the object that owns
  // it, and the database last, since the window works on it.
  void TearDown() override {
    for (auto* w : Gtk::Window::list_toplevels())
      if (dynamic_cast<adw::DialogWindow*>(w)) w->close();
    main->window().destroy();
    main.reset();
    uitest::pump(20);
    TempDb::TearDown();
  }
  // Selecting the first row of the bottom list switches the main window to settings, as a click
  // would. The pump lets that happen before the sub-page is chosen.
  void go_to_settings() {
    main->bottom_list().select_row(*main->bottom_list().get_row_at_index(0));
    uitest::pump(20);
    main->settings_view()->stack().set_visible_child("categories");
    uitest::pump(20);
  }
  // Selecting the row brings the log page to the front, and what it shows is read after the pump.
  void go_to_log() {
    main->sidebar().select_row(*main->sidebar().get_row_at_index(0));
    uitest::pump(30);
  }
  // Returns the entries as the log page lists them, which may include a prefix and a tab before
  // the name.
  std::vector<std::string> log_categories() {
    std::vector<std::string> out;
    auto model = main->log_view()->category_model();
    for (guint i = 0; i < model->get_n_items(); ++i) out.push_back(model->get_string(i));
    return out;
  }
  std::shared_ptr<MainWindow> main;
};

TEST_F(CategoriesElsewhereTest, ARenamedCategoryAndANewTemplateShowOnTheLogPage) {
  const Id food = category_id("Food and Dining");
  go_to_settings();
  auto& page = main->settings_view()->categories();
  // The page's own method opens the dialog, so no row has to be found first. The category is read
  // fresh from the database for it.
  page.show_edit_category_dialog(main->window(), db_->get_category(food));
  uitest::pump(30);
  GtkWidget* d = GTK_WIDGET(dialog_titled("Edit Category")->gobj());
  pagetest::set_row_text(d, "Name", "Groceries & <i>Eating out</i>");
  uitest::click(uitest::find_button(d, "Save"));
  uitest::pump(30);
  // Confirms that the change was stored, so a failure further down points at the log page and not
  // at the dialog.
  ASSERT_EQ(db_->get_category(food).name, "Groceries & <i>Eating out</i>");

  page.show_add_template_dialog(main->window());
  uitest::pump(30);
  d = GTK_WIDGET(dialog_titled("Add Template")->gobj());
  pagetest::set_row_text(d, "Template name", "Lunch");
  // The name is enough for a template; amount and payee stay empty and the preset category is
  // used.
  uitest::click(uitest::find_button(d, "Save"));
  uitest::pump(30);
  ASSERT_EQ(db_->list_templates().size(), 1u);

  go_to_log();
  ASSERT_EQ(main->stack().get_visible_child_name(), "log");
  const auto shown = log_categories();
  // The tab in front makes this match the whole name and not the end of a longer one.
  EXPECT_NE(std::find_if(shown.begin(), shown.end(),
                         [](const std::string& s) { return s.ends_with("\tGroceries & <i>Eating out</i>"); }),
            shown.end());
  // The old name has to be gone as well, or the rename would show as an extra entry.
  EXPECT_EQ(std::count_if(shown.begin(), shown.end(),
                          [](const std::string& s) { return s.ends_with("\tFood and Dining"); }),
            0);
  std::vector<GtkWidget*> labels;
  // The template is looked for by its label's text, so the test does not depend on how the list
  // builds its rows.
  uitest::collect(
      GTK_WIDGET(main->log_view()->parts().template_list->gobj()),
      [](GtkWidget* w) {
        return GTK_IS_LABEL(w) && std::string(gtk_label_get_text(GTK_LABEL(w))) == "Lunch";
      },
      labels);
  EXPECT_FALSE(labels.empty());
}

}  // namespace
}  // namespace pursly
