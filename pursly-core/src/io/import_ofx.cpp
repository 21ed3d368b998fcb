#include "io/import_ofx.hpp"

#include <cmath>

#include "io/date_pattern.hpp"
#include "io/file_io.hpp"
#include "util/clock.hpp"
#include "util/numbers.hpp"
#include "util/text.hpp"

namespace pursly {
namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

// Position of `needle` (already lower case) in `hay` from `from`, ignoring ASCII case.
std::size_t find_ci(std::string_view hay, std::string_view needle, std::size_t from = 0) {
  if (needle.empty() || hay.size() < needle.size()) return std::string_view::npos;
  for (std::size_t i = from; i + needle.size() <= hay.size(); ++i) {
    std::size_t k = 0;
    while (k < needle.size() && ascii_lower(hay[i + k]) == needle[k]) ++k;
    if (k == needle.size()) return i;
  }
  return std::string_view::npos;
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t pos = 0;
  for (;;) {
    auto hit = text.find(from, pos);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos));
    out.append(to);
    pos = hit + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

Date posted_date(const std::optional<std::string>& value) {
  if (!value) return clock().today();
  std::string_view text = trim_ws(*value);
  // The first eight characters hold the date; time and zone after them are left out.
  std::size_t pos = 0, chars = 0;
  while (chars < 8 && pos < text.size()) {
    next_code_point(text, pos);
    ++chars;
  }
  if (chars < 8) return clock().today();
  auto r = parse_date_pattern(text.substr(0, pos), {DateOrder::YearMonthDay, '\0'});
  return r.date ? *r.date : clock().today();
}

TransactionType type_of(double amount, const std::optional<std::string>& trntype) {
  // The amount's sign says which way the money went; TRNTYPE decides only for 0.
  if (amount < 0) return TransactionType::Expense;
  if (amount > 0) return TransactionType::Income;
  if (trntype) return to_upper(*trntype) == "CREDIT" ? TransactionType::Income : TransactionType::Expense;
  return TransactionType::Income;
}

void take_block(ImportSession& session, std::string_view block) {
  auto raw_amount = extract_tag_value(block, "TRNAMT");
  if (!raw_amount) return;
  auto amount = parse_ofx_amount(*raw_amount);
  if (!amount) return;
  TransactionType type = type_of(*amount, extract_tag_value(block, "TRNTYPE"));
  auto category = session.default_category(type);
  if (!category) {
    session.skip_unknown_category();
    return;
  }
  NewTransaction t;
  t.amount = std::fabs(*amount);
  t.transaction_type = type;
  t.category_id = *category;
  t.currency = session.base_currency();
  t.exchange_rate = 1.0;
  t.date = posted_date(extract_tag_value(block, "DTPOSTED"));
  if (auto name = extract_tag_value(block, "NAME")) t.payee = ofx_unescape(*name);
  if (auto memo = extract_tag_value(block, "MEMO")) t.note = ofx_unescape(*memo);
  session.add(t);
}

}  // namespace

std::string ofx_unescape(std::string_view text) {
  // One pass from left to right: the text an entity stands for is never read again, so
  // "&amp;lt;" is the literal "&lt;" that ofx_escape wrote for it.
  static constexpr std::pair<std::string_view, char> kEntities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto amp = text.find('&', pos);
    if (amp == std::string_view::npos) break;
    out.append(text.substr(pos, amp - pos));
    pos = amp + 1;
    out.push_back('&');
    for (const auto& [entity, c] : kEntities) {
      if (text.substr(amp, entity.size()) == entity) {
        out.back() = c;
        pos = amp + entity.size();
        break;
      }
    }
  }
  out.append(text.substr(pos));
  return out;
}

std::optional<std::string> extract_tag_value(std::string_view block, std::string_view tag) {
  std::string open(1, '<');
  open += ascii_lowered(tag);
  open += '>';
  auto at = find_ci(block, open);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = block.substr(at + open.size());
  rest = rest.substr(0, std::min(rest.find_first_of("<\r\n"), rest.size()));
  rest = trim_ws(rest);
  if (rest.empty()) return std::nullopt;
  return std::string(rest);
}

std::optional<double> parse_ofx_amount(std::string_view value) {
  auto point = value.rfind('.');
  auto comma = value.rfind(',');
  std::string digits;
  if (comma == std::string_view::npos) {
    digits = value;
  } else if (point == std::string_view::npos) {
    digits = replace_all(value, ",", ".");  // "12,50" is 12.50; more than one comma does not read
  } else if (comma > point) {
    return std::nullopt;  // "1.234,56": which mark is the decimal one is a guess; not taken
  } else {
    digits = replace_all(value, ",", "");  // "1,234.56"
  }
  return parse_finite_f64(digits);
}

ImportResult import_ofx_content(const Database& db, std::string_view content, bool merge) {
  require_utf8(content);
  return with_store_errors([&] {
    ImportSession session(db, merge);
    constexpr std::string_view kOpen = "<stmttrn>";
    constexpr std::string_view kClose = "</stmttrn>";
    std::size_t pos = 0;
    // The first closing tag after the last search point; reused while it still lies ahead, so
    // a file without closing tags is not searched to its end once per block.
    std::size_t close = 0;
    bool close_known = false;
    for (;;) {
      auto start = find_ci(content, kOpen, pos);
      if (start == std::string_view::npos) break;
      std::size_t after_open = start + kOpen.size();
      if (!close_known || (close != std::string_view::npos && close < after_open)) {
        close = find_ci(content, kClose, after_open);
        close_known = true;
      }
      std::size_t end;
      if (close != std::string_view::npos) {
        end = close + kClose.size();
      } else {
        end = find_ci(content, kOpen, after_open);
        if (end == std::string_view::npos) end = content.size();
      }
      take_block(session, content.substr(start, end - start));
      pos = end;
    }
    return session.commit();
  });
}

ImportResult import_ofx(const Database& db, const std::filesystem::path& path, bool merge) {
  return import_ofx_content(db, read_utf8_file(path), merge);
}

}  // namespace pursly
