#pragma once
// Texts of the forecast page; no widgets.
#include <string>
#include <string_view>

#include "model/analytics_records.hpp"

namespace pursly::forecast {

// Months the page projects, the current one included.
inline constexpr int kForecastMonths = 6;

// "January".."December" for 1..12, "Unknown" otherwise.
std::string month_name_or_unknown(long long month);
// "2025-03" -> "March 2025"; a label that is not two parts joined by "-" stays as it is.
std::string month_title(std::string_view label);
// "March 2025 (current)" for the first row, "... (projected)" for the rest.
std::string row_title(std::string_view label, std::size_t position);
// The row's own month: "Income: 1200 - Expenses: 800 = Net: 400".
std::string row_subtitle(const ForecastRow& row);
// Running balance with its sign: "+400 USD", "-250 USD".
std::string balance_text(double balance, std::string_view currency);
// "amount-income" for a balance of 0 or more, "amount-expense" below.
std::string balance_class(double balance);
std::string footer_text(double balance, std::string_view currency);

}  // namespace pursly::forecast
