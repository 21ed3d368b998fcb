// The quick-entry sentence parser.
#include <gtest/gtest.h>

#include "services/nlp.hpp"

namespace pursly {
namespace {

// Feeds short sentences to parse_transaction with a small category list and checks the amount,
// category, note and payee that come back. The shared list numbers its categories 1 to 5 in list
// order, and the table test depends on that when it turns an expected id back into a name. Input
// that must give no result and ties between similar category names have tests of their own.
Category cat(Id id, std::string name) {
  Category c;
  c.id = id;
  c.name = std::move(name);
  return c;
}

const std::vector<Category> kCategories = {cat(1, "Food"), cat(2, "Fast Food"), cat(3, "Groceries"),
                                           cat(4, "Business"), cat(5, "Coffee")};

using Opt = std::optional<std::string>;

TEST(QuickEntry, ReadsAmountCategoryNoteAndPayee) {
  struct Case {
    const char* text;
    double amount;
    std::optional<Id> category;
    Opt note, payee;
  };
  // "bus" finds Business by its start and "ood" finds Food by its middle. In "-5 coffee 3" the
  // first word is no valid amount, so the last one is taken and "-5 coffee" becomes the note.
  // "lunch 10 food" gets no category, as "food" is not the first word left.
  const Case cases[] = {
      {"12.50 coffee", 12.5, 5, {}, {}},
      {"coffee 12.50", 12.5, 5, {}, {}},
      {"12.50 coffee with friends at Corner Cafe", 12.5, 5, "with friends", "Corner Cafe"},
      {"20 fast food lunch", 20, 2, "lunch", {}},
      {"20 fast lunch", 20, 2, "lunch", {}},
      {"8 bus ticket", 8, 4, "ticket", {}},
      {"9 ood", 9, 1, {}, {}},
      {"7 lunch with team", 7, {}, "lunch with team", {}},
      {"$1,200 rent to Landlord at home", 1200, {}, "rent", "Landlord at home"},
      {"50 groceries at", 50, 3, {}, {}},
      {"-5 coffee 3", 3, {}, "-5 coffee", {}},
      // Beyond the basic examples: letter case, odd blanks, the word "from", a later category word.
      {"  4.20\u00A0COFFEE\tFROM  Joe's  ", 4.2, 5, {}, "Joe's"},
      {"$$3 taxi to the airport", 3, {}, "taxi", "the airport"},
      {"lunch 10 food", 10, {}, "lunch food", {}},
      {"1e2 groceries", 100, 3, {}, {}},
      {"15 To Mom", 15, {}, {}, "Mom"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto p = parse_transaction(c.text, kCategories);
    ASSERT_TRUE(p);
    EXPECT_DOUBLE_EQ(p->amount, c.amount);
    EXPECT_EQ(p->transaction_type, TransactionType::Expense);
    EXPECT_EQ(p->category_id, c.category);
    if (c.category) {
      // Ids start at 1 and indexes at 0, so category 5 is read from kCategories[4].
      EXPECT_EQ(p->category_name, kCategories[static_cast<std::size_t>(*c.category - 1)].name);
    } else {
      EXPECT_FALSE(p->category_name);
    }
    EXPECT_EQ(p->note, c.note);
    EXPECT_EQ(p->payee, c.payee);
  }
}

TEST(QuickEntry, TextWithoutAFiniteAmountAboveZeroGivesNothing) {
  // "inf" and "nan" can be read as numbers but are not finite, and 1e400 is too large for a
  // double.
  for (const char* text : {"", "   ", "coffee", "0 coffee", "-5 coffee", "5$ coffee", "$ coffee", "inf coffee",
                           "nan coffee", "infinity", "1e400 coffee", "1,2,3x"}) {
    EXPECT_FALSE(parse_transaction(text, kCategories)) << text;
  }
}

TEST(QuickEntry, EarlierCategoryWinsAmongEqualMatchesAndNamesKeepTheirCase) {
  const std::vector<Category> cats = {cat(7, "Café Crème"), cat(8, "café")};
  auto exact = parse_transaction("3 CAFÉ", cats);
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->category_id, 8);  // exact beats the earlier prefix match
  EXPECT_EQ(exact->category_name, "café");

  // Both names equal "rent" once case is ignored, so list order decides, even though the second
  // has the same letters as the input.
  const std::vector<Category> twins = {cat(1, "Rent"), cat(2, "rent")};
  auto first = parse_transaction("3 rent", twins);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->category_id, 1);
  EXPECT_EQ(first->category_name, "Rent");

  auto none = parse_transaction("3 rent", {});
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->category_id);
  EXPECT_EQ(none->note, "rent");
}

}  // namespace
}  // namespace pursly
