#pragma once
// The main window's page table and keyboard shortcuts, as data: the sidebar, the key handler and
// the shortcuts window are all built from these tables, so they cannot disagree.
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pursly {

struct SidebarRow {
  std::string_view page;   // stack child name
  std::string_view label;  // row text and content title
  std::string_view icon;
  std::string_view color;  // "#rrggbb"
};

struct SidebarSection {
  std::string_view title;
  std::span<const SidebarRow> rows;
};

inline constexpr std::array<SidebarRow, 3> kTrackingRows{{
    {"log", "Log", "pursly-log", "#4dabf7"},
    {"history", "History", "pursly-history", "#9775fa"},
    {"charts", "Charts", "pursly-charts", "#ff8787"},
}};
inline constexpr std::array<SidebarRow, 3> kPlanningRows{{
    {"budgets", "Budgets", "pursly-budgets", "#69db7c"},
    {"goals", "Goals", "pursly-goals", "#ffd43b"},
    {"forecast", "Forecast", "pursly-forecast", "#74c0fc"},
}};
inline constexpr std::array<SidebarRow, 5> kManagementRows{{
    {"recurring", "Recurring", "pursly-recurring", "#38d9a9"},
    {"subscriptions", "Subscriptions", "pursly-subscriptions", "#e599f7"},
    {"wishlist", "Wishlist", "pursly-wishlist", "#ffa94d"},
    {"creditcards", "Credit Cards", "pursly-creditcards", "#a9e34b"},
    {"insights", "Insights", "pursly-insights", "#f783ac"},
}};
inline constexpr std::array<SidebarSection, 3> kSidebarSections{{
    {"TRACKING", kTrackingRows},
    {"PLANNING", kPlanningRows},
    {"MANAGEMENT", kManagementRows},
}};
inline constexpr SidebarRow kSettingsRow{"settings", "Settings", "pursly-settings", "#adb5bd"};

// Rows of the main list, numbered from 0 over all sections.
inline constexpr std::size_t kSidebarRowCount = kTrackingRows.size() + kPlanningRows.size() + kManagementRows.size();
std::optional<SidebarRow> sidebar_row(std::size_t number);
std::optional<std::size_t> sidebar_row_number(std::string_view page);
// The section title shown above a row, for the first row of each section.
std::optional<std::string_view> sidebar_section_title(std::size_t number);

// What a key pressed with Control does.
struct ShortcutAction {
  enum class Kind { SelectRow, Settings, ShortcutsWindow, NewExpense, NewIncome, Quit };
  Kind kind;
  std::size_t row = 0;  // for SelectRow
};

struct Shortcut {
  std::string_view key;  // the toolkit's key name, compared case-sensitively
  ShortcutAction action;
};

// "1" to "9" pick rows 0 to 8, "0" row 9; Insights (row 10) has no key.
inline constexpr std::array<Shortcut, 15> kShortcuts{{
    {"1", {ShortcutAction::Kind::SelectRow, 0}},
    {"2", {ShortcutAction::Kind::SelectRow, 1}},
    {"3", {ShortcutAction::Kind::SelectRow, 2}},
    {"4", {ShortcutAction::Kind::SelectRow, 3}},
    {"5", {ShortcutAction::Kind::SelectRow, 4}},
    {"6", {ShortcutAction::Kind::SelectRow, 5}},
    {"7", {ShortcutAction::Kind::SelectRow, 6}},
    {"8", {ShortcutAction::Kind::SelectRow, 7}},
    {"9", {ShortcutAction::Kind::SelectRow, 8}},
    {"0", {ShortcutAction::Kind::SelectRow, 9}},
    {"comma", {ShortcutAction::Kind::Settings}},
    {"question", {ShortcutAction::Kind::ShortcutsWindow}},
    {"e", {ShortcutAction::Kind::NewExpense}},
    {"i", {ShortcutAction::Kind::NewIncome}},
    {"q", {ShortcutAction::Kind::Quit}},
}};

// The action of a key name pressed with Control, or nothing.
std::optional<ShortcutAction> shortcut_for_key(std::string_view key);

// The shortcuts window as a builder description (one GtkShortcutsWindow, id "shortcuts_window").
std::string shortcuts_window_ui();

}  // namespace pursly
