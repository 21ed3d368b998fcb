#pragma once
// The general preferences without widgets: which item a stored value selects, which value an item
// stores, and the labels the rows show.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/dates.hpp"

namespace pursly {
class Database;
}

namespace pursly::settings {

// A stored setting; a failed read counts as an absent key.
std::optional<std::string> read_setting(const Database& db, std::string_view key);

// Supported currency codes, in the order of the currency rows.
std::vector<std::string> currency_codes();

// Base currency row: the stored code (USD when absent) compared ignoring ASCII case; the first
// item when nothing matches.
unsigned base_currency_index(const std::optional<std::string>& stored);
// The code item `position` stands for; nothing outside the list.
std::optional<std::string> base_currency_for(unsigned position);

// Secondary currency row: item 0 is "None", item i is currency i-1.
std::vector<std::string> secondary_currency_labels();
unsigned secondary_currency_index(const std::optional<std::string>& stored);
// The empty text for "None" or a position outside the list.
std::string secondary_currency_for(unsigned position);
std::string secondary_currency_toast(std::string_view code);

inline const std::vector<std::string> kThemeItems{"System", "Light", "Dark"};
unsigned theme_index(const std::optional<std::string>& stored);
std::string theme_for(unsigned position);

// The three date-format choices, each showing `today` in its format.
std::vector<std::string> date_format_labels(Date today);
unsigned date_format_index(const std::optional<std::string>& stored);
std::string date_format_for(unsigned position);

inline const std::vector<std::string> kBudgetPeriodItems{"Monthly", "Weekly", "Biweekly"};
unsigned budget_period_index(const std::optional<std::string>& stored);
std::string budget_period_for(unsigned position);
// The week-start row is shown for weekly and biweekly periods only.
bool period_uses_week_start(std::string_view period);

inline const std::vector<std::string> kWeekDayItems{"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                    "Friday", "Saturday", "Sunday"};
unsigned week_start_index(const std::optional<std::string>& stored);
std::string week_start_for(unsigned position);

// Off unless exactly "1".
bool budget_notifications_on(const std::optional<std::string>& stored);
// On when absent or exactly "1".
bool notify_recurring_on(const std::optional<std::string>& stored);
inline std::string_view flag_value(bool on) { return on ? "1" : "0"; }

}  // namespace pursly::settings
