// Colour texts, the drag-and-drop reorder, row texts and the icon search of the categories sub-page.
#include "pages/settings/settings_categories_logic.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "pages/log/log_logic.hpp"
#include "util/text.hpp"

namespace pursly::settings {
namespace {

// Runs the functions behind the categories settings on tables of inputs, with no window and no
// database file. The colour functions are checked against each other: stored_color() reads a text
// and color_text() writes it back. Where a function can decline, as with a drop that moves nothing
// or a category that nothing uses, the answer is an empty optional, and the tables hold those
// cases beside the ordinary ones.
TEST(ColorText, ChannelsRoundHalfAwayFromZeroAndClamp) {
  struct Case {
    Rgb color;
    const char* want;
  };
  // A channel is scaled by 255 and written as two lower-case hex digits, so 10/255 has to keep its
  // leading zero as "0a". Values outside 0 to 1 are clamped: -0.2 gives 00 and 1.7 gives ff.
  const Case cases[] = {
      {kDefaultCategoryColor, "#3498db"},  // an untouched colour button
      {{0.0, 0.0, 0.0}, "#000000"},
      {{1.0, 1.0, 1.0}, "#ffffff"},
      {{0.5, 0.5, 0.5}, "#808080"},  // 127.5 goes up
      {{10 / 255.0, 11 / 255.0, 12 / 255.0}, "#0a0b0c"},
      {{-0.2, 1.7, 0.0}, "#00ff00"},
  };
  for (const auto& c : cases) EXPECT_EQ(color_text(c.color), c.want) << c.want;
}

TEST(StoredColor, ReadsThreeHexPairsAndFallsBackToTheDefault) {
  struct Case {
    std::optional<std::string> stored;
    std::optional<std::string> saved_back;  // nothing: the default colour
  };
  // Leading # signs may be absent or repeated, but exactly six hex digits must follow. Five
  // digits, seven digits, a "g" or a colour name all give the default.
  const Case cases[] = {
      {"#0a0B0c", "#0a0b0c"},    {"##e74c3c", "#e74c3c"},  {"FFFFFF", "#ffffff"},
      {"blue", std::nullopt},    {"#12345", std::nullopt}, {"#1234567", std::nullopt},
      {"#12345g", std::nullopt}, {"", std::nullopt},       {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored.value_or("(none)"));
    const Rgb read = stored_color(c.stored);
    if (c.saved_back) {
      EXPECT_EQ(color_text(read), *c.saved_back);
    } else {
      // Compares the channels themselves, since two slightly different colours could still round
      // to the same text.
      EXPECT_EQ(read, kDefaultCategoryColor);
      EXPECT_EQ(color_text(read), "#3498db");
    }
  }
}

TEST(ReorderedIds, MovesTheDroppedIdToTheTargetsPlace) {
  const std::vector<Id> four{1, 2, 3, 4};
  struct Case {
    const char* what;
    Id dropped, target;
    std::optional<std::vector<Id>> want;
  };
  // The id is taken out and put back at the index the target had. For 1 onto 3, removal leaves 2,
  // 3, 4 and index 2 gives 2, 3, 1, 4. An id dragged down therefore lands after the target, one
  // dragged up before it. An unknown id or a drop onto itself gives no new order.
  const Case cases[] = {
      {"first onto third", 1, 3, std::vector<Id>{2, 3, 1, 4}},
      {"fourth onto second", 4, 2, std::vector<Id>{1, 4, 2, 3}},
      {"second onto first", 2, 1, std::vector<Id>{2, 1, 3, 4}},
      {"third onto fourth", 3, 4, std::vector<Id>{1, 2, 4, 3}},
      {"onto itself", 2, 2, std::nullopt},
      {"from another list", 9, 2, std::nullopt},
      {"onto a row of another list", 1, 9, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(reordered_ids(four, c.dropped, c.target), c.want) << c.what;
}

TEST(ShownIcon, TintsOnlyAnIconWithAColour) {
  // Joins its two arguments, so the result shows whether the tint was applied and with which
  // values.
  const category_combo::TintIcon tint = [](const std::string& icon, const std::string& color) {
    return icon + "@" + color;
  };
  struct Case {
    std::optional<std::string> icon, color;
    std::optional<std::string> want;
  };
  // An empty colour counts as none and leaves the icon name as it is; a colour without an icon
  // shows nothing.
  const Case cases[] = {
      {"tabler-car", "#e74c3c", "tabler-car@#e74c3c"},
      {"tabler-car", "", "tabler-car"},
      {"tabler-car", std::nullopt, "tabler-car"},
      {std::nullopt, "#e74c3c", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(shown_icon(c.icon, c.color, tint), c.want);
}

TEST(RowTexts, RuleTitleAndSubtitle) {
  EXPECT_EQ(rule_title("note", "Shell", "Transport"), "If note contains \"Shell\" -> Transport");
  // Angle brackets and ampersands come back unescaped: the title is plain text, not markup.
  EXPECT_EQ(rule_title("payee", "<b>", "Food & Drink"), "If payee contains \"<b>\" -> Food & Drink");
  EXPECT_EQ(rule_subtitle(42), "Rule #42");
}

TEST(RowTexts, TemplateSubtitleFromTheTypedAmount) {
  struct Case {
    TransactionType type;
    const char* typed;
    const char* category;
    const char* want;
  };
  // The typed text first goes through template_amount(). An empty field is valid and means no
  // fixed amount, shown as "any", while "10+5" is worked out to 15.00.
  const Case cases[] = {
      {TransactionType::Expense, "12.5", "Coffee", "expense 12.50 - Coffee"},
      {TransactionType::Expense, "4.5", "Coffee", "expense 4.50 - Coffee"},
      {TransactionType::Expense, "", "Unknown", "expense any - Unknown"},
      {TransactionType::Expense, "10+5", "Coffee", "expense 15.00 - Coffee"},  // the amount field's own rule
      {TransactionType::Expense, " 12.5", "Coffee", "expense 12.50 - Coffee"},
      {TransactionType::Expense, "1e2", "Coffee", "expense 100.00 - Coffee"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(template_subtitle(c.type, log_logic::template_amount(c.typed, "USD").amount, c.category),
              c.want)
        << '"' << c.typed << '"';
  // Text that does not read is refused with the amount field's message, never saved without an amount.
  for (const char* bad : {"abc2", "12,50", "inf", "abc"}) {
    // A comma is refused outright, so "12,50" becomes neither 12 nor 1250.
    const auto got = log_logic::template_amount(bad, "USD");
    EXPECT_FALSE(got.amount) << bad;
    EXPECT_EQ(got.refusal, std::optional<std::string>("Please enter a valid amount")) << bad;
  }
}

TEST(CategoryInUse, SaysWhatUsesItBeforeAnyDeleteIsTried) {
  using Uses = Database::CategoryUses;
  // No uses gives no text, which is how the function says that nothing stands in the way of a
  // delete.
  EXPECT_EQ(category_in_use_text(Uses{}), std::nullopt);
  Uses one;
  one.budgets = 1;
  // One single use takes "it is moved"; the longer lists below take "they are moved".
  EXPECT_EQ(category_in_use_text(one),
            "This category is used by 1 budget and cannot be deleted until it is moved to another category.");
  Uses many;
  many.transactions = 12;
  many.split_lines = 1;
  many.rules = 2;
  many.subcategories = 3;
  // Kinds with a count of zero are left out, each noun follows its own count, and "and" joins the
  // last one.
  EXPECT_EQ(
      category_in_use_text(many),
      "This category is used by 12 transactions, 1 split line, 2 rules and 3 subcategories and cannot be "
      "deleted until they are moved to another category.");
  // Filled by position, one for each kind, so the expected text also fixes the order in which the
  // kinds are named.
  Uses all{1, 1, 1, 1, 1, 1, 1, 1};
  EXPECT_EQ(
      category_in_use_text(all),
      "This category is used by 1 transaction, 1 split line, 1 budget, 1 recurring transaction, 1 template, "
      "1 rule, 1 wishlist item and 1 subcategory and cannot be deleted until they are moved to another "
      "category.");
}

TEST(IconSearch, MatchesTheLowerCasedTextAnywhereInTheFullName) {
  struct Case {
    const char* name;
    const char* typed;
    bool want;
  };
  // The search covers the whole name, prefix and hyphens included, so "tabler" and "r-w" both
  // match. An empty text matches. Only the typed side is lower-cased, by the caller.
  const Case cases[] = {
      {"tabler-car", "CAR", true},         {"tabler-baby-carriage", "car", true},
      {"tabler-wallet", "car", false},     {"tabler-wallet", "", true},
      {"tabler-wallet", "tabler", true},   {"tabler-wallet", "r-w", true},
      {"tabler-wallet", "wallets", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(icon_matches(c.name, to_lower(c.typed)), c.want) << c.name << " / " << c.typed;
  // Only the "tabler-" prefix is dropped; a name from another set is shown whole.
  EXPECT_EQ(icon_tooltip("tabler-car"), "car");
  EXPECT_EQ(icon_tooltip("pursly-list"), "pursly-list");
}

}  // namespace
}  // namespace pursly::settings
