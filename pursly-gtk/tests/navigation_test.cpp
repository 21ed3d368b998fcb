// The page table, the key table and the shortcuts window built from them.
#include "shell/navigation.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace pursly {
namespace {

TEST(SidebarTable, ElevenRowsInThreeSectionsThenSettings) {
  // Stops the test on a mismatch, because the loop below indexes an eleven-entry array by this
  // count and a larger one would read past its end.
  ASSERT_EQ(kSidebarRowCount, 11u);
  const char* pages[] = {"log", "history", "charts", "budgets", "goals", "forecast",
                         "recurring", "subscriptions", "wishlist", "creditcards", "insights"};
  for (std::size_t i = 0; i < kSidebarRowCount; ++i) EXPECT_EQ(sidebar_row(i)->page, pages[i]) << i;
  EXPECT_FALSE(sidebar_row(11));
  // Row numbers count from zero, so the eleventh page gives 10. Settings has a row of its own
  // outside the numbered table, so looking it up gives nothing.
  EXPECT_EQ(sidebar_row_number("insights"), 10u);
  EXPECT_FALSE(sidebar_row_number("settings"));

  // A title belongs to the row that opens its section: rows 0 to 2 come under the first, 3 to 5
  // under the second and 6 to 10 under the third.
  EXPECT_EQ(sidebar_section_title(0), "TRACKING");
  EXPECT_EQ(sidebar_section_title(3), "PLANNING");
  EXPECT_EQ(sidebar_section_title(6), "MANAGEMENT");
  for (std::size_t i : {1u, 2u, 4u, 5u, 7u, 10u, 11u}) EXPECT_FALSE(sidebar_section_title(i)) << i;
}

TEST(SidebarTable, ColoursAndIconsAreWellFormed) {
  const std::regex colour("^#[0-9a-f]{6}$"), icon("^pursly-[a-z]+$");
  // Runs one step past the table so that the last pass, i == 11, checks the separate settings row
  // by the same patterns.
  for (std::size_t i = 0; i <= kSidebarRowCount; ++i) {
    const SidebarRow row = i < kSidebarRowCount ? *sidebar_row(i) : kSettingsRow;
    EXPECT_TRUE(std::regex_match(std::string(row.color), colour)) << row.page;
    EXPECT_TRUE(std::regex_match(std::string(row.icon), icon)) << row.page;
  }
}

TEST(Shortcuts, KeysMapToTheirRows) {
  // Keyboard order, not numeric: "1" selects row 0 and "0" selects row 9. The eleventh row has no
  // digit left.
  const char* keys = "1234567890";
  for (std::size_t i = 0; i < 10; ++i) {
    const auto a = shortcut_for_key(std::string(1, keys[i]));
    ASSERT_TRUE(a) << keys[i];
    EXPECT_EQ(a->kind, ShortcutAction::Kind::SelectRow);
    EXPECT_EQ(a->row, i);
  }
  EXPECT_EQ(shortcut_for_key("comma")->kind, ShortcutAction::Kind::Settings);
  EXPECT_EQ(shortcut_for_key("question")->kind, ShortcutAction::Kind::ShortcutsWindow);
  EXPECT_EQ(shortcut_for_key("e")->kind, ShortcutAction::Kind::NewExpense);
  EXPECT_EQ(shortcut_for_key("i")->kind, ShortcutAction::Kind::NewIncome);
  EXPECT_EQ(shortcut_for_key("q")->kind, ShortcutAction::Kind::Quit);
  // Case matters (Shift+Control+E gives "E"); unknown keys do nothing.
  for (const char* key : {"E", "I", "Q", "slash", "minus", ""}) EXPECT_FALSE(shortcut_for_key(key)) << key;
}

TEST(ShortcutsWindow, EveryAcceleratorIsTitledWithThePageItSelects) {
  const std::string ui = shortcuts_window_ui();
  std::vector<std::pair<std::string, std::string>> entries;
  // Pairs an accelerator with a title only when the title property comes next, with nothing but
  // whitespace between, so section and window titles are not collected.
  const std::regex entry(R"(<property name="accelerator">([^<]*)</property>\s*<property name="title">([^<]*)</property>)");
  for (auto it = std::sregex_iterator(ui.begin(), ui.end(), entry); it != std::sregex_iterator(); ++it)
    entries.emplace_back((*it)[1], (*it)[2]);
  // The markup is searched as raw text, so the angle brackets stay escaped here. Comparing whole
  // lists makes a missing, extra or reordered shortcut fail.
  const std::vector<std::pair<std::string, std::string>> want = {
      {"&lt;Ctrl&gt;1", "Log"},          {"&lt;Ctrl&gt;2", "History"},       {"&lt;Ctrl&gt;3", "Charts"},
      {"&lt;Ctrl&gt;4", "Budgets"},      {"&lt;Ctrl&gt;5", "Goals"},         {"&lt;Ctrl&gt;6", "Forecast"},
      {"&lt;Ctrl&gt;7", "Recurring"},    {"&lt;Ctrl&gt;8", "Subscriptions"}, {"&lt;Ctrl&gt;9", "Wishlist"},
      {"&lt;Ctrl&gt;0", "Credit Cards"}, {"&lt;Ctrl&gt;comma", "Settings"},  {"&lt;Ctrl&gt;e", "New expense"},
      {"&lt;Ctrl&gt;i", "New income"},   {"&lt;Ctrl&gt;question", "Keyboard shortcuts"},
      {"&lt;Ctrl&gt;q", "Quit"},
  };
  EXPECT_EQ(entries, want);
  // These pieces lie outside the accelerator pairs; only their presence is checked, not their
  // order or nesting.
  for (const char* part : {R"(id="shortcuts_window")", R"(<property name="modal">1</property>)",
                           R"(<property name="title">Pursly</property>)", R"(<property name="max-height">12</property>)",
                           R"(<property name="title">Navigation</property>)",
                           R"(<property name="title">Transaction Entry</property>)",
                           R"(<property name="title">General</property>)"})
    EXPECT_NE(ui.find(part), std::string::npos) << part;
}

}  // namespace
}  // namespace pursly
