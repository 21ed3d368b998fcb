#include "io/import_qif.hpp"

#include <cmath>

#include "io/bank_amount.hpp"
#include "io/charset.hpp"
#include "io/file_io.hpp"
#include "io/import_categories.hpp"
#include "model/value_rules.hpp"
#include "util/text.hpp"

namespace pursly {
namespace {

// The three numbers of a D value in the order written, and how many digits the year has.
struct DateFields {
  unsigned first = 0, second = 0, year = 0;
  std::size_t year_digits = 0;
};

class DateCursor {
 public:
  explicit DateCursor(std::string_view text) : text_(text) {}
  void skip_blanks() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
  }
  // The whole run of digits (after blanks and an optional "+"); none when it is empty or longer
  // than `max_digits`.
  std::optional<unsigned> number(std::size_t max_digits, std::size_t& digits) {
    skip_blanks();
    if (pos_ < text_.size() && text_[pos_] == '+') ++pos_;
    unsigned value = 0;
    digits = 0;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
      if (++digits > max_digits) return std::nullopt;
      value = value * 10 + static_cast<unsigned>(text_[pos_++] - '0');
    }
    if (digits == 0) return std::nullopt;
    return value;
  }
  std::optional<char> separator() {
    skip_blanks();
    if (pos_ >= text_.size()) return std::nullopt;
    char c = text_[pos_];
    if (c != '/' && c != '-' && c != '\'') return std::nullopt;
    ++pos_;
    return c;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// "1/5/2024", "01-05-24", "1/ 5'24", with blanks between the parts; whatever follows the year
// is not part of the date.
std::optional<DateFields> read_date_fields(std::string_view value) {
  DateCursor cur(value);
  DateFields f;
  std::size_t digits = 0;
  auto first = cur.number(2, digits);
  if (!first) return std::nullopt;
  auto sep1 = cur.separator();
  if (!sep1 || *sep1 == '\'') return std::nullopt;
  auto second = cur.number(2, digits);
  if (!second) return std::nullopt;
  auto sep2 = cur.separator();
  // The same mark twice, or month/day'year.
  if (!sep2 || (*sep2 != *sep1 && !(*sep1 == '/' && *sep2 == '\''))) return std::nullopt;
  auto year = cur.number(4, f.year_digits);
  if (!year) return std::nullopt;
  f.first = *first;
  f.second = *second;
  f.year = *year;
  return f;
}

std::optional<Date> date_from_fields(const DateFields& f, bool day_first) {
  int year = static_cast<int>(f.year);
  if (f.year_digits <= 2)
    year += 2000;
  else if (f.year_digits == 3)
    year += 1900;  // "098" is 1998, "101" is 2001
  Date d = day_first ? make_date(year, f.second, f.first) : make_date(year, f.first, f.second);
  if (!d.ok()) return std::nullopt;
  return d;
}

// A date that reads only with the day first.
bool only_day_first(std::string_view value) {
  auto f = read_date_fields(value);
  return f && f->first > 12 && date_from_fields(*f, true);
}

enum class SectionKind { Transactions, Account, Other };

SectionKind section_of_type(std::string_view type) {
  static constexpr std::string_view kNotTransactions[] = {"invst", "prices", "memorized", "memorised",
                                                          "cat",   "class",  "tag"};
  std::string name = to_lower(trim_ws(type));
  for (auto other : kNotTransactions)
    if (name == other) return SectionKind::Other;
  return SectionKind::Transactions;
}

// Which records of the file hold account transactions: "!Type:" headers name the section,
// "!Account" starts account descriptions, and records after "!Option:" up to "!Clear:" (or the
// next type header) are not transactions.
class Sections {
 public:
  void header(std::string_view line) {
    std::string lower = to_lower(line);
    if (lower.rfind("!type:", 0) == 0) {
      kind_ = section_of_type(line.substr(6));
      in_option_ = false;  // a type header names what follows, whatever came before
    } else if (lower.rfind("!account", 0) == 0) {
      kind_ = SectionKind::Account;
    } else if (lower.rfind("!option:", 0) == 0) {
      in_option_ = true;
    } else if (lower.rfind("!clear:", 0) == 0) {
      in_option_ = false;
    }
  }
  SectionKind current() const {
    return in_option_ && kind_ == SectionKind::Transactions ? SectionKind::Other : kind_;
  }

 private:
  SectionKind kind_ = SectionKind::Transactions;
  bool in_option_ = false;
};

// A split line as written: S, $ and E.
struct SplitText {
  std::optional<std::string> category, note;
  std::optional<std::string_view> amount;
};

// One block as written, its values still text.
struct Block {
  SectionKind section = SectionKind::Transactions;
  bool empty = true;
  std::optional<std::string_view> date, amount;
  std::optional<std::string> payee, memo, category;
  std::vector<SplitText> splits;
};

// A header that starts another part of the file, so it also ends a block that lacks its "^".
bool ends_block(std::string_view header) {
  std::string lower = to_lower(header);
  return lower.rfind("!type:", 0) == 0 || lower.rfind("!option", 0) == 0 || lower.rfind("!account", 0) == 0;
}

std::vector<Block> read_blocks(std::string_view content) {
  std::vector<Block> blocks;
  Sections sections;
  Block block;
  std::size_t pos = content.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;  // a byte-order mark is no line
  while (pos < content.size()) {
    auto end = content.find('\n', pos);
    if (end == std::string_view::npos) end = content.size();
    std::string_view line = content.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trim_ws(line);
    if (line.empty()) continue;
    if (line.front() == '!') {
      if (!block.empty && ends_block(line)) {
        blocks.push_back(std::move(block));
        block = Block{};
      }
      sections.header(line);
      continue;
    }
    if (block.empty) block.section = sections.current();
    std::string_view value = line.substr(1);
    switch (line.front()) {
      case '^':
        if (!block.empty) blocks.push_back(std::move(block));
        block = Block{};
        continue;
      case 'D':
        // A split's own date line leaves the transaction's date alone.
        if (block.splits.empty()) block.date = value;
        break;
      case 'T':
        block.amount = value;
        break;
      case 'P':
        if (!value.empty()) block.payee = std::string(value);
        break;
      case 'M':
        if (!value.empty()) block.memo = std::string(value);
        break;
      case 'L':
        if (!value.empty()) block.category = std::string(value);
        break;
      case 'S':
        block.splits.emplace_back();
        if (!value.empty()) block.splits.back().category = std::string(value);
        break;
      case '$':
        // An amount before any S line belongs to a split whose category was left out.
        if (block.splits.empty() || block.splits.back().amount) block.splits.emplace_back();
        block.splits.back().amount = value;
        break;
      case 'E':
        if (block.splits.empty()) block.splits.emplace_back();
        if (!value.empty()) block.splits.back().note = std::string(value);
        break;
      default:
        break;  // N, C, U and anything else
    }
    block.empty = false;
  }
  // A last block without its "^" (files from banks and other programs end so) counts as well.
  if (!block.empty) blocks.push_back(std::move(block));
  return blocks;
}

// Merge mode files a block under the categories the store has (resolve_category); replace mode
// takes the file's own, created as the file names them. "[Account]" names the account of a
// transfer, not a category.
Id block_category(ImportSession& session, const std::optional<std::string>& text, TransactionType type,
                  Id def_expense, Id def_income) {
  const bool transfer = text && text->size() >= 2 && text->front() == '[' && text->back() == ']';
  if (session.merge() || !text || transfer)
    return resolve_category(text, type, session.categories(TransactionType::Expense),
                            session.categories(TransactionType::Income), def_expense, def_income);
  return file_category_path(session, type, *text);
}

// The split lines as stored (signed in the transaction's direction), none when one of them has no
// readable amount or they do not add up to the transaction's amount.
std::optional<std::vector<NewSplit>> read_splits(ImportSession& session, const Block& b, double amount,
                                                 TransactionType type, Id def_expense, Id def_income,
                                                 std::optional<char> decimal_mark) {
  std::vector<NewSplit> out;
  double total = 0.0;
  for (const auto& s : b.splits) {
    auto value = s.amount ? parse_bank_amount(*s.amount, decimal_mark) : std::nullopt;
    if (!value) return std::nullopt;
    total += *value;
    NewSplit line;
    line.category_id = block_category(session, s.category, type, def_expense, def_income);
    line.amount = type == TransactionType::Expense ? -*value : *value;
    line.note = s.note;
    out.push_back(std::move(line));
  }
  if (!splits_add_up(total, amount)) return std::nullopt;
  return out;
}

struct FileReading {
  bool day_first = false;
  std::optional<char> decimal_mark;
};

void take_block(ImportSession& session, const Block& b, const FileReading& reading,
                std::size_t& splits_dropped) {
  if (b.section == SectionKind::Account) return;  // describes the account the records belong to
  if (b.section == SectionKind::Other) {
    session.skip_not_transaction();
    return;
  }
  auto date = b.date ? parse_qif_date(*b.date, reading.day_first) : std::nullopt;
  if (!date) {
    session.skip_unreadable_date();
    return;
  }
  auto amount = b.amount ? parse_bank_amount(*b.amount, reading.decimal_mark) : std::nullopt;
  if (!amount) {
    session.skip_unreadable_amount();
    return;
  }
  // The sign decides, also for zero: the writer puts an expense of 0 as "T-0.00".
  TransactionType type = std::signbit(*amount) ? TransactionType::Expense : TransactionType::Income;
  auto def_expense = session.default_category(TransactionType::Expense);
  auto def_income = session.default_category(TransactionType::Income);
  if (!(type == TransactionType::Income ? def_income : def_expense)) {
    // A type without any category has nowhere to go.
    session.skip_unknown_category();
    return;
  }
  NewTransaction t;
  t.transaction_type = type;
  t.category_id = block_category(session, b.category, type, def_expense.value_or(1), def_income.value_or(1));
  t.amount = std::fabs(*amount);
  t.currency = session.base_currency();
  t.exchange_rate = 1.0;
  t.note = b.memo;
  t.date = *date;
  t.payee = b.payee;
  std::optional<std::vector<NewSplit>> splits;
  if (!b.splits.empty()) {
    splits = read_splits(session, b, *amount, type, def_expense.value_or(1), def_income.value_or(1),
                         reading.decimal_mark);
  }
  // Without an L line the file gave no category: any stored category may hold its copy.
  Database::TransactionExtras extras;
  if (splits) extras.splits = std::move(*splits);
  const bool inserted = session.add(t, std::move(extras), b.category.has_value());
  if (inserted && !b.splits.empty() && !splits) ++splits_dropped;
}

}  // namespace

std::optional<Date> parse_qif_date(std::string_view value, bool day_first) {
  auto f = read_date_fields(value);
  if (!f) return std::nullopt;
  return date_from_fields(*f, day_first);
}

bool qif_dates_day_first(const std::vector<std::string_view>& values) {
  for (auto v : values)
    if (only_day_first(v)) return true;
  return false;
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
    const std::string_view parent = std::string_view(*text).substr(0, colon);
    const std::string_view child = std::string_view(*text).substr(colon + 1);
    // "Parent:Child" as the writer puts it: the child under that parent first, so two
    // sub-categories of one name under different parents stay apart.
    for (const auto& c : list) {
      if (c.name != child || !c.parent_id) continue;
      for (const auto& p : list)
        if (p.id == *c.parent_id && p.name == parent) return c.id;
    }
    for (const auto& c : list)
      if (c.name == child) return c.id;
  }
  std::string lower = to_lower(*text);
  for (const auto& c : list)
    if (to_lower(c.name) == lower) return c.id;
  return fallback;
}

ImportResult import_qif_content(const Database& db, std::string_view content, bool merge) {
  std::string decoded, decoded_from;
  content = decode_line_file(content, decoded, decoded_from);
  if (decoded_from.empty() && !is_valid_utf8(content)) require_utf8(content);
  const std::vector<Block> blocks = read_blocks(content);
  // One order for the whole file, day first only when some date cannot be anything else; one
  // decimal mark, the one most amounts can only have been written with.
  std::vector<std::string_view> dates, amounts;
  for (const auto& b : blocks) {
    if (b.section != SectionKind::Transactions) continue;
    if (b.date) dates.push_back(*b.date);
    if (b.amount) amounts.push_back(*b.amount);
    for (const auto& s : b.splits)
      if (s.amount) amounts.push_back(*s.amount);
  }
  FileReading reading;
  reading.day_first = qif_dates_day_first(dates);
  reading.decimal_mark = bank_amounts_decimal_mark(amounts);
  return with_store_errors([&] {
    ImportSession session(db, merge);
    session.expect(blocks.size());
    std::size_t splits_dropped = 0;
    for (const auto& b : blocks) take_block(session, b, reading, splits_dropped);
    ImportResult result = session.commit();
    result.splits_dropped = splits_dropped;
    result.decoded_from = decoded_from;
    // QIF carries no currency: every amount was taken as one of the base currency.
    result.stored_currency = session.base_currency();
    return result;
  });
}

ImportResult import_qif(const Database& db, const std::filesystem::path& path, bool merge) {
  return import_qif_content(db, read_file(path), merge);
}

}  // namespace pursly
