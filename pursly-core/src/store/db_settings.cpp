/*
 * Reads and writes text settings by key, and turns two of them into values the program works with.
 * Those two getters go through get_setting_or, so a missing row and a failed read both end in the
 * default.
 */
#include "store/database.hpp"

namespace pursly {

std::optional<std::string> Database::get_setting(std::string_view key) const {
  auto st = prepare("SELECT value FROM settings WHERE key = ?1");
  st.bind_all(key);
  if (!st.step()) return std::nullopt;
  return st.get_text(0);
}

void Database::set_setting(std::string_view key, std::string_view value) const {
  prepare("INSERT OR REPLACE INTO settings (key, value) VALUES (?1, ?2)").bind_all(key, value).run();
}

std::string Database::get_setting_or(std::string_view key, std::string_view fallback) const {
  try {
    if (auto v = get_setting(key)) return *v;
  } catch (const DatabaseError&) {
    // a failed read counts as absent
  }
  return std::string(fallback);
}

std::string Database::get_date_format_string() const {
  auto v = get_setting_or("date_format", "ymd");
  // Other stored text, such as "iso", falls through to year-month-day, so an unknown value is not
  // an error.
  if (v == "dmy") return "%d/%m/%Y";
  if (v == "mdy") return "%m/%d/%Y";
  return "%Y-%m-%d";
}

BudgetCycleMode Database::get_budget_cycle_mode() const {
  auto v = get_setting_or("budget_cycle_mode", "calendar");
  if (v == "payday") return BudgetCycleMode::Payday;
  if (v == "rolling") return BudgetCycleMode::Rolling;
  return BudgetCycleMode::Calendar;
}

}  // namespace pursly
