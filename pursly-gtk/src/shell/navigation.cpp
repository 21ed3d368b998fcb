/*
 * Answers lookups in the navigation tables and writes the shortcuts window from them as GtkBuilder
 * XML. Row numbers run across the sections as if they were one list, and sidebar_row() turns such
 * a number back into a table entry. shortcuts_window_ui() goes through kShortcuts, takes each
 * title from action_title() and its place from group_of(), and escapes the text it inserts.
 */
#include "shell/navigation.hpp"

#include <fmt/format.h>

namespace pursly {

namespace {

// One pass over the characters, so an ampersand it writes is never escaped again.
std::string xml_escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// The accelerator text of a key pressed with Control: "<Ctrl>1", "<Ctrl>comma".
std::string accelerator(std::string_view key) { return fmt::format("<Ctrl>{}", key); }

// A SelectRow action must hold a row below kSidebarRowCount, since the lookup result is
// dereferenced directly.
std::string_view action_title(const ShortcutAction& a) {
  switch (a.kind) {
    case ShortcutAction::Kind::SelectRow: return sidebar_row(a.row)->label;
    case ShortcutAction::Kind::Settings: return kSettingsRow.label;
    case ShortcutAction::Kind::ShortcutsWindow: return "Keyboard shortcuts";
    case ShortcutAction::Kind::NewExpense: return "New expense";
    case ShortcutAction::Kind::NewIncome: return "New income";
    case ShortcutAction::Kind::Quit: return "Quit";
  }
  return "";
}

// The names must match the group list in shortcuts_window_ui() letter for letter; a shortcut whose
// group is not listed there would be left out of the window.
std::string_view group_of(const ShortcutAction& a) {
  switch (a.kind) {
    case ShortcutAction::Kind::SelectRow:
    case ShortcutAction::Kind::Settings: return "Navigation";
    case ShortcutAction::Kind::NewExpense:
    case ShortcutAction::Kind::NewIncome: return "Transaction Entry";
    default: return "General";
  }
}

}  // namespace

// Each section that is passed takes its size off the number, leaving a position within the next
// one: 7 becomes 4, then 1, which is Subscriptions.
std::optional<SidebarRow> sidebar_row(std::size_t number) {
  for (const auto& section : kSidebarSections) {
    if (number < section.rows.size()) return section.rows[number];
    number -= section.rows.size();
  }
  return std::nullopt;
}

// Settings is not a numbered row, so its page name gives nothing here.
std::optional<std::size_t> sidebar_row_number(std::string_view page) {
  for (std::size_t i = 0; i < kSidebarRowCount; ++i)
    if (sidebar_row(i)->page == page) return i;
  return std::nullopt;
}

// With sections of 3, 3 and 5 rows, the numbers 0, 3 and 6 give a title and others give nothing.
std::optional<std::string_view> sidebar_section_title(std::size_t number) {
  std::size_t first = 0;
  for (const auto& section : kSidebarSections) {
    if (number == first) return section.title;
    first += section.rows.size();
  }
  return std::nullopt;
}

std::optional<ShortcutAction> shortcut_for_key(std::string_view key) {
  for (const auto& s : kShortcuts)
    if (s.key == key) return s.action;
  return std::nullopt;
}

std::string shortcuts_window_ui() {
  std::string groups;
  for (std::string_view group : {"Navigation", "Transaction Entry", "General"}) {
    std::string shortcuts;
    for (const auto& s : kShortcuts) {
      if (group_of(s.action) != group) continue;
      // The accelerator contains angle brackets, which would break the XML if written unescaped.
      shortcuts += fmt::format(
          "            <child>\n"
          "              <object class=\"GtkShortcutsShortcut\">\n"
          "                <property name=\"accelerator\">{}</property>\n"
          "                <property name=\"title\">{}</property>\n"
          "              </object>\n"
          "            </child>\n",
          xml_escape(accelerator(s.key)), xml_escape(action_title(s.action)));
    }
    groups += fmt::format(
        "        <child>\n"
        "          <object class=\"GtkShortcutsGroup\">\n"
        "            <property name=\"title\">{}</property>\n"
        "{}"
        "          </object>\n"
        "        </child>\n",
        xml_escape(group), shortcuts);
  }
  return fmt::format(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<interface>\n"
      "  <object class=\"GtkShortcutsWindow\" id=\"shortcuts_window\">\n"
      "    <property name=\"modal\">1</property>\n"
      "    <child>\n"
      "      <object class=\"GtkShortcutsSection\">\n"
      "        <property name=\"section-name\">main</property>\n"
      "        <property name=\"title\">Pursly</property>\n"
      "        <property name=\"max-height\">12</property>\n"
      "{}"
      "      </object>\n"
      "    </child>\n"
      "  </object>\n"
      "</interface>\n",
      groups);
}

}  // namespace pursly
