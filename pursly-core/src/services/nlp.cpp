/*
 * Turns one typed sentence into an amount, a payee, a category and a note. The first word that
 * reads as a positive number gives the amount; the rest goes to the description or, after a
 * preposition, to the payee. Leading description words are then matched against the category
 * names, and what the match leaves over becomes the note.
 */
#include "services/nlp.hpp"

#include "util/numbers.hpp"
#include "util/text.hpp"

namespace pursly {
namespace {

// "$1,234.50" reads as 1234.5; signs, exponents and the infinity/NaN words keep their meaning,
// and only a finite value above zero is an amount.
std::optional<double> amount_of(std::string_view word) {
  while (!word.empty() && word.front() == '$') word.remove_prefix(1);
  std::string digits;
  digits.reserve(word.size());
  for (char c : word)
    if (c != ',') digits += c;
  auto v = parse_finite_f64(digits);
  // Zero and negative numbers are passed over, so the search goes on: "0 5 tea" gives 5.
  if (!v || !(*v > 0.0)) return std::nullopt;
  return v;
}

bool is_preposition(const std::string& word) {
  const std::string lower = to_lower(word);
  return lower == "at" || lower == "to" || lower == "from";
}

std::optional<std::string> joined_or_none(const std::vector<std::string>& words, std::size_t from) {
  if (from >= words.size()) return std::nullopt;
  return join(std::vector<std::string>(words.begin() + static_cast<std::ptrdiff_t>(from), words.end()), " ");
}

}  // namespace

std::optional<ParsedTransaction> parse_transaction(std::string_view text, const std::vector<Category>& categories) {
  const auto words = split_ws(trim_ws(text));
  if (words.empty()) return std::nullopt;

  std::optional<double> amount;
  std::size_t amount_pos = 0;
  for (std::size_t i = 0; i < words.size() && !amount; ++i) {
    amount = amount_of(words[i]);
    amount_pos = i;
  }
  if (!amount) return std::nullopt;

  std::vector<std::string> description, payee;
  bool after_preposition = false;
  // The first preposition is dropped and later ones stay in the payee: "8 lunch at Bar to Go"
  // gives "Bar to Go".
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i == amount_pos) continue;
    if (after_preposition) {
      payee.push_back(words[i]);
    } else if (is_preposition(words[i])) {
      after_preposition = true;
    } else {
      description.push_back(words[i]);
    }
  }

  ParsedTransaction result;
  result.amount = *amount;
  result.payee = joined_or_none(payee, 0);

  std::vector<std::string> names;
  names.reserve(categories.size());
  for (const auto& c : categories) names.push_back(to_lower(c.name));

  // Longest leading phrase first; per phrase an exact name beats a prefix beats containment.
  for (std::size_t k = description.size(); k >= 1; --k) {
    // With a category "Coffee Shops", "4 coffee beans" first tries "coffee beans" without a hit,
    // then "coffee", a prefix of the name, which leaves "beans" as the note.
    const std::string phrase =
        to_lower(join(std::vector<std::string>(description.begin(), description.begin() + static_cast<std::ptrdiff_t>(k)), " "));
    const Category* found = nullptr;
    // Each test covers all categories before the weaker one starts, so a later exact name beats an
    // earlier prefix match.
    for (int test = 0; test < 3 && !found; ++test) {
      for (std::size_t c = 0; c < categories.size() && !found; ++c) {
        const std::string& name = names[c];
        bool hit = test == 0   ? name == phrase
                   : test == 1 ? name.starts_with(phrase)
                               : name.find(phrase) != std::string::npos;
        if (hit) found = &categories[c];
      }
    }
    if (found) {
      result.category_id = found->id;
      result.category_name = found->name;
      result.note = joined_or_none(description, k);
      return result;
    }
  }
  result.note = joined_or_none(description, 0);
  return result;
}

}  // namespace pursly
