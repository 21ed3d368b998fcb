#pragma once
// The quick-entry sentence ("12.50 coffee with friends at Corner Cafe") read into a transaction.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/models.hpp"

namespace pursly {

struct ParsedTransaction {
  double amount = 0.0;  // always above zero and finite
  TransactionType transaction_type = TransactionType::Expense;
  std::optional<Id> category_id;           // set together with category_name
  std::optional<std::string> category_name;  // as stored
  std::optional<std::string> note;
  std::optional<std::string> payee;
  bool operator==(const ParsedTransaction&) const = default;
};

// Nothing when the text holds no amount. Only the categories' ids and names are read; among
// equally good matches the earlier category wins.
std::optional<ParsedTransaction> parse_transaction(std::string_view text, const std::vector<Category>& categories);

}  // namespace pursly
