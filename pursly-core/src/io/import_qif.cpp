#include "io/import_qif.hpp"

#include <cmath>

#include "io/date_pattern.hpp"
#include "io/file_io.hpp"
#include "util/numbers.hpp"
#include "util/text.hpp"

namespace pursly {
namespace {

// month/day'year, as older registers write dates of the 2000s.
std::optional<Date> parse_apostrophe_date(std::string_view s) {
  auto quote = s.find('\'');
  if (quote == std::string_view::npos) return std::nullopt;
  auto slash = s.substr(0, quote).find('/');
  if (slash == std::string_view::npos || slash == 0) return std::nullopt;
  auto month = parse_int<unsigned>(s.substr(0, slash));
  auto day = parse_int<unsigned>(s.substr(slash + 1, quote - slash - 1));
  auto year = parse_int<int>(s.substr(quote + 1));
  if (!month || !day || !year) return std::nullopt;
  int y = *year < 100 ? *year + 2000 : *year;
  if (*month > 12 || *day > 31 || y < 0 || y > 9999) return std::nullopt;  // years the store can write
  Date d = make_date(y, *month, *day);
  if (!d.ok()) return std::nullopt;
  return d;
}

struct Block {
  std::optional<Date> date;
  std::optional<double> amount;
  std::optional<std::string> payee, memo, category;
};

void take_block(ImportSession& session, const Block& b) {
  if (!b.amount || !b.date) return;
  TransactionType type = *b.amount >= 0 ? TransactionType::Income : TransactionType::Expense;
  auto def_expense = session.default_category(TransactionType::Expense);
  auto def_income = session.default_category(TransactionType::Income);
  if (!(type == TransactionType::Income ? def_income : def_expense)) {
    // A type without any category has nowhere to go.
    session.skip_unknown_category();
    return;
  }
  NewTransaction t;
  t.transaction_type = type;
  t.category_id = resolve_category(b.category, type, session.categories(TransactionType::Expense),
                                   session.categories(TransactionType::Income), def_expense.value_or(1),
                                   def_income.value_or(1));
  t.amount = std::fabs(*b.amount);
  t.currency = session.base_currency();
  t.exchange_rate = 1.0;
  t.note = b.memo;
  t.date = *b.date;
  t.payee = b.payee;
  session.add(t);
}

}  // namespace

std::optional<Date> parse_qif_date(std::string_view value) {
  std::string s;
  for (char c : trim_ws(value))
    if (c != ' ') s.push_back(c);
  for (char sep : {'/', '-'}) {
    auto r = parse_date_pattern(s, {DateOrder::MonthDayYear, sep, /*short_year_in_2000s=*/true});
    if (r.date) return r.date;
  }
  return parse_apostrophe_date(s);
}

Id resolve_category(const std::optional<std::string>& text, TransactionType type,
                    const std::vector<Category>& expense_categories, const std::vector<Category>& income_categories,
                    Id default_expense, Id default_income) {
  const bool income = type == TransactionType::Income;
  const auto& list = income ? income_categories : expense_categories;
  const Id fallback = income ? default_income : default_expense;
  if (!text) return fallback;
  for (const auto& c : list)
    if (c.name == *text) return c.id;
  if (auto colon = text->find(':'); colon != std::string::npos) {
    std::string_view child = std::string_view(*text).substr(colon + 1);
    for (const auto& c : list)
      if (c.name == child) return c.id;
  }
  std::string lower = to_lower(*text);
  for (const auto& c : list)
    if (to_lower(c.name) == lower) return c.id;
  return fallback;
}

ImportResult import_qif_content(const Database& db, std::string_view content, bool merge) {
  require_utf8(content);
  return with_store_errors([&] {
    ImportSession session(db, merge);
    Block block;
    std::size_t pos = 0;
    while (pos < content.size()) {
      auto end = content.find('\n', pos);
      if (end == std::string_view::npos) end = content.size();
      std::string_view line = content.substr(pos, end - pos);
      pos = end + 1;
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      line = trim_ws(line);
      if (line.empty() || line.front() == '!') continue;
      std::string_view value = line.substr(1);
      switch (line.front()) {
        case 'D':
          block.date = parse_qif_date(value);
          break;
        case 'T': {
          std::string digits;
          for (char c : value)
            if (c != ',') digits.push_back(c);
          block.amount = parse_finite_f64(digits);
          break;
        }
        case 'P':
          if (!value.empty()) block.payee = std::string(value);
          break;
        case 'M':
          if (!value.empty()) block.memo = std::string(value);
          break;
        case 'L':
          if (!value.empty()) block.category = std::string(value);
          break;
        case '^':
          take_block(session, block);
          block = Block{};
          break;
        default:
          break;  // S, $, E, N, C, U and anything else
      }
    }
    return session.commit();
  });
}

ImportResult import_qif(const Database& db, const std::filesystem::path& path, bool merge) {
  return import_qif_content(db, read_utf8_file(path), merge);
}

}  // namespace pursly
