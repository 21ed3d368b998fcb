/*
 * Maps the two model enumerations to and from their stored lower-case texts, gives their
 * capitalised names, and scales amounts to a month. The strict parsers return nothing for unknown
 * text, and the row readers substitute a default instead.
 */
#include "model/models.hpp"

namespace pursly {

std::optional<TransactionType> transaction_type_from_str(std::string_view text) {
  if (text == "expense") return TransactionType::Expense;
  if (text == "income") return TransactionType::Income;
  return std::nullopt;
}

std::optional<Frequency> frequency_from_str(std::string_view text) {
  if (text == "daily") return Frequency::Daily;
  if (text == "weekly") return Frequency::Weekly;
  if (text == "biweekly") return Frequency::Biweekly;
  if (text == "monthly") return Frequency::Monthly;
  if (text == "yearly") return Frequency::Yearly;
  return std::nullopt;
}

TransactionType transaction_type_from_db(std::string_view text) {
  return text == "income" ? TransactionType::Income : TransactionType::Expense;
}

Frequency frequency_from_db(std::string_view text) {
  // Leans on the strict parser, so a frequency added there is understood here as well.
  return frequency_from_str(text).value_or(Frequency::Monthly);
}

std::string_view to_db_str(TransactionType t) { return t == TransactionType::Income ? "income" : "expense"; }
std::string_view to_name(TransactionType t) { return t == TransactionType::Income ? "Income" : "Expense"; }

std::string_view to_db_str(Frequency f) {
  switch (f) {
    case Frequency::Daily: return "daily";
    case Frequency::Weekly: return "weekly";
    case Frequency::Biweekly: return "biweekly";
    case Frequency::Monthly: return "monthly";
    case Frequency::Yearly: return "yearly";
  }
  // Reached only by a value outside the enumerators, for example one made by a cast; the answer
  // agrees with the fallback in frequency_from_db.
  return "monthly";
}

std::string_view to_name(Frequency f) {
  switch (f) {
    case Frequency::Daily: return "Daily";
    case Frequency::Weekly: return "Weekly";
    case Frequency::Biweekly: return "Biweekly";
    case Frequency::Monthly: return "Monthly";
    case Frequency::Yearly: return "Yearly";
  }
  return "Monthly";
}

// For example, 10 weekly gives 43.3, 10 biweekly gives 21.7 and 120 yearly gives 10.
double monthly_equivalent(double amount, Frequency f) {
  switch (f) {
    case Frequency::Daily: return amount * 30.0;
    case Frequency::Weekly: return amount * 4.33;
    case Frequency::Biweekly: return amount * 2.17;
    case Frequency::Monthly: return amount;
    case Frequency::Yearly: return amount / 12.0;
  }
  return amount;
}

}  // namespace pursly
