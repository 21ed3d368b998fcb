// Wishlist texts, form checks and the lists read from a real database.
#include <gtest/gtest.h>

#include "pages/wishlist/wishlist_logic.hpp"
#include "support/temp_db.hpp"

namespace pursly::wishlist {
namespace {

// Checks how the wishlist form turns raw text and a drop-down position into either a filled form
// or an error text, and how priorities map to colours. The last test then works on a temporary
// database: it inserts and purchases items first, then compares the total and the two lists with
// what was stored.
TEST(WishlistForm, RefusesBadInput) {
  struct Case {
    const char *name, *cost, *error;
  };
  const Case refused[] = {
      {"", "10", "Please enter an item name"},       {"  \t ", "10", "Please enter an item name"},
      {"Lamp", "", "Please enter a valid amount"},   {"Lamp", "0", "Please enter a valid amount"},
      {"Lamp", "-3", "Please enter a valid amount"}, {"Lamp", "ten", "Please enter a valid amount"},
      {"Lamp", "inf", "Please enter a valid amount"},
  };
  for (const auto& c : refused) {
    auto r = check_item_form(c.name, c.cost, 0, "", "");
    EXPECT_FALSE(r.form) << c.name << "/" << c.cost;
    EXPECT_EQ(r.error, c.error) << c.name << "/" << c.cost;
  }
}

TEST(WishlistForm, TrimsNameAndMapsPriority) {
  // Drop-down positions count from 0 and priorities from 1, so position 2 becomes priority 3.
  auto r = check_item_form("  Lamp ", " 49.90 ", 2, "", "https://example.org/lamp");
  ASSERT_TRUE(r.form);
  EXPECT_EQ(r.form->name, "Lamp");
  EXPECT_DOUBLE_EQ(r.form->amount, 49.90);
  EXPECT_EQ(r.form->priority, 3);
  EXPECT_EQ(r.form->note, std::nullopt);
  EXPECT_EQ(r.form->url, "https://example.org/lamp");
  // Unlike the name, a note keeps its outer spaces; only an empty one becomes no note.
  EXPECT_EQ(check_item_form("a", "1", 1, " note ", "").form->note, " note ");
  EXPECT_EQ(priority_of_choice(0), 1);
  EXPECT_EQ(priority_of_choice(1), 2);
  // Adding one to the largest 32-bit position would wrap to 0, so it falls back to priority 1.
  EXPECT_EQ(priority_of_choice(4294967295u), 1);
}

TEST(WishlistPriority, IconColours) {
  EXPECT_EQ(priority_color(3), "#e74c3c");
  EXPECT_EQ(priority_color(2), "#f39c12");
  EXPECT_EQ(priority_color(1), std::nullopt);
  EXPECT_EQ(priority_color(7), std::nullopt);
}

class WishlistStore : public test::TempDb {};

TEST_F(WishlistStore, TotalCountsWantedAndPurchasedListIsCut) {
  EXPECT_EQ(total_text(*db_, "EUR"), "0.00 EUR");
  for (int i = 0; i < 12; ++i) {
    // Twelve items of 10 each would add 120 to the total if purchased items counted; the
    // priorities run through 1, 2 and 3.
    const Id id = db_->insert_wishlist_item("Bought " + std::to_string(i), 10, std::nullopt, std::nullopt,
                                            std::nullopt, 1 + i % 3);
    db_->mark_wishlist_purchased(id);
  }
  db_->insert_wishlist_item("Low", 5.25, std::nullopt, std::nullopt, std::nullopt, 1);
  db_->insert_wishlist_item("High", 100, std::nullopt, std::nullopt, std::nullopt, 3);
  EXPECT_EQ(total_text(*db_, "EUR"), "105.25 EUR");
  const auto wanted = load_items(*db_, false);
  ASSERT_EQ(wanted.size(), 2u);
  // Inserted after "Low" but listed before it: the higher priority comes first.
  EXPECT_EQ(wanted[0].name, "High");
  const auto purchased = load_items(*db_, true);
  // Holds only while kPurchasedShown is at most 12, the number purchased above; raising the limit
  // needs more items here.
  ASSERT_EQ(purchased.size(), kPurchasedShown);
  const auto all = db_->list_wishlist(true);
  // The cut keeps the head of the full list, in the same order.
  for (std::size_t i = 0; i < purchased.size(); ++i) EXPECT_EQ(purchased[i].id, all[i].id);
}

}  // namespace
}  // namespace pursly::wishlist
