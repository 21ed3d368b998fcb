/*
 * Maps between stored setting texts and positions in the settings page's drop-downs, with no
 * widgets involved. For a choice, the *_index function turns the stored text into the item to
 * select and the matching *_for function turns a selected item back into the text to store. The
 * two must agree with each other and with the order of the labels, or a saved choice would come
 * back as a different one. Absent or unknown texts fall back to a default item instead of failing.
 */
#include "pages/settings/settings_logic.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "services/exchange.hpp"
#include "store/database.hpp"
#include "widgets/category_combo_logic.hpp"

namespace pursly::settings {

namespace {

// The size test comes first because this form of std::equal reads as many characters from b as a
// has. The casts matter since std::tolower is undefined for negative char values.
bool equal_ascii_ci(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Gives the position in supported_currencies(), so "usd" finds the entry "USD". Both currency rows
// build on this position.
std::optional<unsigned> find_code(std::string_view code) {
  const auto currencies = ExchangeRateService::supported_currencies();
  for (std::size_t i = 0; i < currencies.size(); ++i)
    if (equal_ascii_ci(currencies[i].code, code)) return static_cast<unsigned>(i);
  return std::nullopt;
}

// Position of the exact `value` among `values`, else `fallback`.
unsigned index_of(const std::optional<std::string>& stored, std::initializer_list<std::string_view> values,
                  unsigned fallback = 0) {
  if (!stored) return fallback;
  unsigned i = 0;
  for (auto v : values) {
    if (*stored == v) return i;
    ++i;
  }
  return fallback;
}

// The order must match kWeekDayItems, because the row's position indexes both lists.
constexpr std::string_view kWeekDays[] = {"monday", "tuesday", "wednesday", "thursday",
                                          "friday", "saturday", "sunday"};

}  // namespace

std::optional<std::string> read_setting(const Database& db, std::string_view key) {
  try {
    return db.get_setting(key);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::vector<std::string> currency_codes() {
  std::vector<std::string> out;
  for (const auto& c : ExchangeRateService::supported_currencies()) out.emplace_back(c.code);
  return out;
}

unsigned base_currency_index(const std::optional<std::string>& stored) {
  // USD stands in for an absent setting only. A stored text that matches no code, the empty one
  // included, selects item 0, whichever currency is listed first.
  return find_code(stored.value_or("USD")).value_or(0);
}

std::optional<std::string> base_currency_for(unsigned position) {
  const auto currencies = ExchangeRateService::supported_currencies();
  if (position >= currencies.size()) return std::nullopt;
  return std::string(currencies[position].code);
}

// Relies on currency_labels() following the order of supported_currencies(), as positions are
// computed from the codes.
std::vector<std::string> secondary_currency_labels() {
  std::vector<std::string> out{"None"};
  for (auto& label : currency_labels()) out.push_back(std::move(label));
  return out;
}

unsigned secondary_currency_index(const std::optional<std::string>& stored) {
  if (!stored || stored->empty()) return 0;
  const auto found = find_code(*stored);
  // The added 1 makes room for "None": a currency at index 3 is item 4, and
  // secondary_currency_for(4) goes back to index 3.
  return found ? *found + 1 : 0;
}

std::string secondary_currency_for(unsigned position) {
  if (position == 0) return {};
  return base_currency_for(position - 1).value_or("");
}

std::string secondary_currency_toast(std::string_view code) {
  return code.empty() ? std::string("Secondary currency cleared") : fmt::format("Secondary currency set to {}", code);
}

// The comparison is exact, so "dark" gives 2 while "Dark" gives the fallback 0, the system theme.
unsigned theme_index(const std::optional<std::string>& stored) { return index_of(stored, {"system", "light", "dark"}); }

std::string theme_for(unsigned position) {
  if (position == 2) return "dark";
  if (position == 1) return "light";
  return "system";
}

// For 5 March 2024 the labels start with 2024-03-05, 05/03/2024 and 03/05/2024. Their order has to
// stay that of date_format_index.
std::vector<std::string> date_format_labels(Date today) {
  return {fmt::format("{} (YYYY-MM-DD)", format_date_pattern(today, "%Y-%m-%d")),
          fmt::format("{} (DD/MM/YYYY)", format_date_pattern(today, "%d/%m/%Y")),
          fmt::format("{} (MM/DD/YYYY)", format_date_pattern(today, "%m/%d/%Y"))};
}

unsigned date_format_index(const std::optional<std::string>& stored) { return index_of(stored, {"ymd", "dmy", "mdy"}); }

std::string date_format_for(unsigned position) {
  if (position == 1) return "dmy";
  if (position == 2) return "mdy";
  return "ymd";
}

unsigned budget_period_index(const std::optional<std::string>& stored) {
  return index_of(stored, {"monthly", "weekly", "biweekly"});
}

std::string budget_period_for(unsigned position) {
  if (position == 2) return "biweekly";
  if (position == 1) return "weekly";
  return "monthly";
}

bool period_uses_week_start(std::string_view period) { return period == "weekly" || period == "biweekly"; }

unsigned week_start_index(const std::optional<std::string>& stored) {
  return index_of(stored, {kWeekDays[0], kWeekDays[1], kWeekDays[2], kWeekDays[3], kWeekDays[4], kWeekDays[5],
                           kWeekDays[6]});
}

std::string week_start_for(unsigned position) {
  // A position past the end, such as 7, gives "monday", the same day that week_start_index falls
  // back to.
  return std::string(position < std::size(kWeekDays) ? kWeekDays[position] : kWeekDays[0]);
}

bool budget_notifications_on(const std::optional<std::string>& stored) { return stored && *stored == "1"; }

bool notify_recurring_on(const std::optional<std::string>& stored) { return !stored || *stored == "1"; }

}  // namespace pursly::settings
