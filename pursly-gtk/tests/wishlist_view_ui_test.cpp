// The wishlist page on a virtual display: empty page, add, purchase and delete flows.
//
// PURSLY_SCREENSHOT_DIR=<folder> writes a picture of the seeded page there.
#include <adwaita.h>
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "compat/dialogs.hpp"
#include "compat/toast.hpp"
#include "page_ui_support.hpp"
#include "pages/wishlist/wishlist_view.hpp"
#include "theme/icon_theme.hpp"
#include "theme/stylesheet.hpp"
#include "support/temp_db.hpp"
#include "ui_env.hpp"

namespace pursly {
namespace {

using pagetest::open_dialog;
using pagetest::rows_of;
using pagetest::set_row_text;
using pagetest::subtitle_of;
using pagetest::title_of;

// Tests that need stored items or a currency write them to db_ before calling show(), so the view
// is constructed over data that is already there.
class WishlistViewTest : public pagetest::PageTest<WishlistView> {
 protected:
  // Kept apart from fixture setup so that each test decides when the page is built. It fills both
  // view and window, so neither may be used before this call.
  void show() {
    view = std::make_unique<WishlistView>(db_);
    window = uitest::show_in_window(view->root());
    window->set_default_size(900, 600);
    uitest::pump(50);
  }
  // Writes straight to the database, so the dialog's input checks play no part. The returned id
  // lets a test mark the item purchased or recognise it later.
  Id add_item(const std::string& name, double amount, int priority, std::optional<std::string> note = {}) {
    return db_->insert_wishlist_item(name, amount, std::nullopt, std::nullopt, note, priority);
  }
  // Gives "" both when the row has no image and when its image has no icon name. The null check
  // matters because a std::string cannot be built from a null pointer.
  std::string prefix_icon(AdwActionRow* row) {
    GtkWidget* img = uitest::find(GTK_WIDGET(row), [](GtkWidget* w) { return GTK_IS_IMAGE(w); });
    if (!img || !gtk_image_get_icon_name(GTK_IMAGE(img))) return "";
    return gtk_image_get_icon_name(GTK_IMAGE(img));
  }

};

TEST_F(WishlistViewTest, EmptyPageShowsZeroAndBothEmptyRows) {
  db_->set_setting("base_currency", "CHF");
  show();
  EXPECT_EQ(view->total_label().get_text(), "0.00 CHF");
  auto wanted = rows_of(view->wanted_group());
  auto bought = rows_of(view->purchased_group());
  // An empty group still holds one placeholder row, so a size of 1 does not by itself mean one
  // item. ASSERT stops the test before the [0] lookups below could run past the end.
  ASSERT_EQ(wanted.size(), 1u);
  ASSERT_EQ(bought.size(), 1u);
  EXPECT_EQ(title_of(wanted[0]), "No items on your wishlist");
  EXPECT_EQ(title_of(bought[0]), "No purchased items");
}

TEST_F(WishlistViewTest, AddItemChecksInputThenSaves) {
  show();
  uitest::click(GTK_WIDGET(view->add_button().gobj()));
  uitest::pump(30);
  auto* d = open_dialog();
  ASSERT_NE(d, nullptr);
  GtkWidget* root = GTK_WIDGET(d->gobj());
  // The amount is valid here, so only the blank name can cause the rejection. The next attempt
  // turns this around with a good name and a zero amount.
  set_row_text(root, "Item name", "   ");
  set_row_text(root, "Estimated cost", "12");
  uitest::click(uitest::find_button(root, "Save"));
  uitest::pump(20);
  set_row_text(root, "Item name", " Headphones ");
  set_row_text(root, "Estimated cost", "0");
  uitest::click(uitest::find_button(root, "Save"));
  uitest::pump(20);
  // One toast per rejected save. The dialog stays open after both, which is why root is still used
  // below.
  ASSERT_EQ(toasts.size(), 2u);
  EXPECT_EQ(toasts[0], "Please enter an item name");
  EXPECT_EQ(toasts[1], "Please enter a valid amount");
  EXPECT_EQ(db_->list_wishlist(false).size(), 0u);

  set_row_text(root, "Estimated cost", "199.99");
  // The combo index counts from zero while the stored priority counts from one, so index 2 is
  // saved as priority 3.
  adw_combo_row_set_selected(ADW_COMBO_ROW(uitest::find_row(root, "Priority")), 2);
  set_row_text(root, "URL (optional)", "https://example.org/h");
  uitest::click(uitest::find_button(root, "Save"));
  uitest::pump(30);
  EXPECT_EQ(toasts.back(), "Item added to wishlist");
  EXPECT_EQ(open_dialog(), nullptr);
  const auto items = db_->list_wishlist(false);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].name, "Headphones");
  EXPECT_EQ(items[0].priority, 3);
  EXPECT_EQ(items[0].note, std::nullopt);
  EXPECT_EQ(items[0].url, "https://example.org/h");
  EXPECT_EQ(view->total_label().get_text(), "199.99 USD");
  auto wanted = rows_of(view->wanted_group());
  ASSERT_EQ(wanted.size(), 1u);
  EXPECT_EQ(title_of(wanted[0]), "Headphones");
  EXPECT_EQ(subtitle_of(wanted[0]), "");
  // rfind with position 0 matches only at the start, so this is a prefix test and any ending of
  // the icon name passes.
  EXPECT_EQ(prefix_icon(wanted[0]).rfind("tabler-alert-circle", 0), 0u);
}

TEST_F(WishlistViewTest, RowsByPriorityWithIconsAndNotes) {
  // Inserted from lowest to highest priority, the reverse of the expected order, so rows left in
  // insertion order would fail. The empty note must look the same as no note.
  add_item("Low thing", 5, 1, std::string(""));
  add_item("Medium thing", 10, 2, std::string("for the desk"));
  add_item("High thing", 20, 3);
  show();
  auto wanted = rows_of(view->wanted_group());
  ASSERT_EQ(wanted.size(), 3u);
  EXPECT_EQ(title_of(wanted[0]), "High thing");
  EXPECT_EQ(title_of(wanted[1]), "Medium thing");
  EXPECT_EQ(subtitle_of(wanted[1]), "for the desk");
  EXPECT_EQ(subtitle_of(wanted[2]), "");
  EXPECT_NE(prefix_icon(wanted[0]), prefix_icon(wanted[1])) << "red and orange";
  EXPECT_NE(prefix_icon(wanted[1]), "");
  EXPECT_EQ(prefix_icon(wanted[2]), "");
}

TEST_F(WishlistViewTest, PurchaseMovesItemAndDeleteRemovesIt) {
  // Lamp outranks Rug, so it is the first wanted row and the one activated below.
  const Id lamp = add_item("Lamp", 40, 2);
  add_item("Rug", 60, 1);
  show();
  EXPECT_EQ(view->total_label().get_text(), "100.00 USD");
  auto wanted = rows_of(view->wanted_group());
  g_signal_emit_by_name(wanted[0], "activated");
  uitest::pump(30);
  ASSERT_TRUE(adw::respond_to_open_alert("cancel"));
  uitest::pump(30);
  EXPECT_EQ(db_->list_wishlist(false).size(), 2u);

  // Rows are fetched again because the raw pointers in the earlier vector would dangle if the page
  // had rebuilt its list.
  g_signal_emit_by_name(rows_of(view->wanted_group())[0], "activated");
  uitest::pump(30);
  ASSERT_TRUE(adw::respond_to_open_alert("purchased"));
  uitest::pump(30);
  EXPECT_EQ(toasts.back(), "Item marked as purchased");
  // The total counts wanted items only: 100.00 less the purchased 40.00 leaves 60.00.
  EXPECT_EQ(view->total_label().get_text(), "60.00 USD");
  auto bought = rows_of(view->purchased_group());
  ASSERT_EQ(bought.size(), 1u);
  EXPECT_EQ(title_of(bought[0]), "Lamp");
  EXPECT_EQ(subtitle_of(bought[0]), "40.00");
  EXPECT_FALSE(gtk_list_box_row_get_activatable(GTK_LIST_BOX_ROW(bought[0])));
  EXPECT_EQ(db_->list_wishlist(true).at(0).id, lamp);

  // With Lamp moved to the purchased group, the first wanted row is now Rug.
  g_signal_emit_by_name(rows_of(view->wanted_group())[0], "activated");
  uitest::pump(30);
  ASSERT_TRUE(adw::respond_to_open_alert("delete"));
  uitest::pump(30);
  EXPECT_EQ(toasts.back(), "Item deleted");
  EXPECT_TRUE(db_->list_wishlist(false).empty());
  EXPECT_EQ(title_of(rows_of(view->wanted_group()).at(0)), "No items on your wishlist");
  EXPECT_EQ(view->total_label().get_text(), "0.00 USD");
}

TEST_F(WishlistViewTest, TwelvePurchasedShowTen) {
  // Two more than the page shows. All twelve are purchased, so the total stays at zero.
  for (int i = 0; i < 12; ++i) db_->mark_wishlist_purchased(add_item("Old " + std::to_string(i), 1, 1));
  show();
  EXPECT_EQ(rows_of(view->purchased_group()).size(), 10u);
  EXPECT_EQ(view->total_label().get_text(), "0.00 USD");
}

TEST_F(WishlistViewTest, SeededPageLooksRight) {
  db_->set_setting("base_currency", "EUR");
  add_item("Noise-cancelling headphones", 249.00, 3, std::string("Before the long flight"));
  add_item("Standing desk", 420.50, 2);
  add_item("Plant pot", 18.90, 1, std::string("Terracotta, 20 cm"));
  db_->mark_wishlist_purchased(add_item("Coffee grinder", 89.00, 2));
  show();
  // 249.00 + 420.50 + 18.90 = 688.40; the purchased grinder's 89.00 is left out.
  EXPECT_EQ(view->total_label().get_text(), "688.40 EUR");
  // The picture is optional and the total is checked either way. The longer pump gives the page
  // more time to finish drawing before it is saved.
  if (const char* dir = std::getenv("PURSLY_SCREENSHOT_DIR")) {
    uitest::pump(200);
    pagetest::save_png(*window, std::string(dir) + "/wishlist.png");
  }
}

}  // namespace
}  // namespace pursly
