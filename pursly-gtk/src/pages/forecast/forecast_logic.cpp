/*
 * Builds the strings of one projected month from plain values. A row title goes through
 * month_title, which splits the label and takes the name from month_name_or_unknown; the footer
 * wraps the figure of balance_text. Nothing is kept between calls, so their order does not matter.
 */
#include "pages/forecast/forecast_logic.hpp"

#include <fmt/format.h>

#include <vector>

#include "util/dates.hpp"
#include "util/numbers.hpp"

namespace pursly::forecast {

std::string month_name_or_unknown(long long month) {
  if (month < 1 || month > 12) return "Unknown";
  return std::string(month_name(static_cast<unsigned>(month)));
}

std::string month_title(std::string_view label) {
  const auto dash = label.find('-');
  // Exactly one dash is needed: "2025-03-01" has a second one and comes back unchanged, while
  // "2025-13" passes and reads "Unknown 2025".
  if (dash == std::string_view::npos || label.find('-', dash + 1) != std::string_view::npos)
    return std::string(label);
  const std::string_view year = label.substr(0, dash);
  const auto month = parse_int<long long>(label.substr(dash + 1));
  return fmt::format("{} {}", month ? month_name_or_unknown(*month) : "Unknown", year);
}

std::string row_title(std::string_view label, std::size_t position) {
  return fmt::format("{} ({})", month_title(label), position == 0 ? "current" : "projected");
}

std::string row_subtitle(const ForecastRow& row) {
  return fmt::format("Income: {:.0f} - Expenses: {:.0f} = Net: {:.0f}", row.income, row.expense,
                     row.income - row.expense);
}

std::string balance_text(double balance, std::string_view currency) {
  const std::string figure = fmt::format("{:.0f}", balance);
  // A balance that rounds to zero is written without a sign.
  if (figure == "0" || figure == "-0") return fmt::format("0 {}", currency);
  // fmt already writes the minus of -250, so only the plus has to be added here.
  return balance >= 0.0 ? fmt::format("+{} {}", figure, currency) : fmt::format("{} {}", figure, currency);
}

std::string balance_class(double balance) { return balance >= 0.0 ? "amount-income" : "amount-expense"; }

std::string footer_text(double balance, std::string_view currency) {
  return fmt::format("Projected cumulative balance in 6 months: {}", balance_text(balance, currency));
}

}  // namespace pursly::forecast
