#include "io/import_ofx.hpp"

#include <cmath>

#include "io/bank_amount.hpp"
#include "io/date_pattern.hpp"
#include "io/file_io.hpp"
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

// DTPOSTED's date; none when it is missing or does not read.
std::optional<Date> posted_date(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  std::string_view text = trim_ws(*value);
  // The first eight characters hold the date; time and zone after them are left out.
  std::size_t pos = 0, chars = 0;
  while (chars < 8 && pos < text.size()) {
    next_code_point(text, pos);
    ++chars;
  }
  if (chars < 8) return std::nullopt;
  return parse_date_pattern(text.substr(0, pos), {DateOrder::YearMonthDay, '\0'}).date;
}

// "<" followed by what can begin a tag ("<NAME", "</", "<!", "<?"), not a lone "<" in text.
bool starts_tag(std::string_view text, std::size_t pos) {
  if (text[pos] != '<' || pos + 1 >= text.size()) return false;
  char c = text[pos + 1];
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '/' || c == '!' || c == '?';
}

constexpr std::string_view kCdataOpen = "<![CDATA[";
constexpr std::string_view kCdataClose = "]]>";

// The value after the first "<TAG>" of the block: CDATA sections are text as they stand, other
// text is unescaped when `unescape`; the value ends at its own closing tag, at a line break, or
// (the SGML form, where values are not closed) where the next tag begins. Trimmed; none when empty.
std::optional<std::string> tag_value(std::string_view block, std::string_view tag, bool unescape) {
  const std::string name = ascii_lowered(tag);
  const std::string open = "<" + name + ">";
  const std::string close_tag = "</" + name + ">";
  auto at = find_ci(block, open);
  if (at == std::string_view::npos) return std::nullopt;
  const auto npos = std::string_view::npos;
  std::size_t pos = at + open.size();
  // The closing tag and the line break ahead, found again only once passed, so that a long
  // value is not searched over and over.
  std::size_t close = find_ci(block, close_tag, pos);
  std::size_t line_end = block.find_first_of("\r\n", pos);
  std::string out, plain;
  auto flush_plain = [&] {
    out += unescape ? ofx_unescape(plain) : plain;
    plain.clear();
  };
  while (pos < block.size()) {
    if (block.compare(pos, kCdataOpen.size(), kCdataOpen) == 0) {
      flush_plain();
      std::size_t from = pos + kCdataOpen.size();
      std::size_t end = block.find(kCdataClose, from);
      out.append(block.substr(from, end == npos ? npos : end - from));
      pos = end == npos ? block.size() : end + kCdataClose.size();
      if (close != npos && close < pos) close = find_ci(block, close_tag, pos);
      if (line_end != npos && line_end < pos) line_end = block.find_first_of("\r\n", pos);
      continue;
    }
    if (pos == close || pos == line_end) break;
    // Without its closing tag on this line a value ends where the next tag begins.
    if (starts_tag(block, pos) && (close == npos || (line_end != npos && line_end < close))) break;
    plain.push_back(block[pos++]);
  }
  flush_plain();
  std::string_view trimmed = trim_ws(out);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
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
  auto amount = raw_amount ? parse_bank_amount(*raw_amount) : std::nullopt;
  if (!amount) {
    session.skip_unreadable_amount();
    return;
  }
  // Never booked under a made-up date.
  auto date = posted_date(extract_tag_value(block, "DTPOSTED"));
  if (!date) {
    session.skip_unreadable_date();
    return;
  }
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
  t.date = *date;
  t.payee = extract_tag_text(block, "NAME");
  t.note = extract_tag_text(block, "MEMO");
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
  return tag_value(block, tag, false);
}

std::optional<std::string> extract_tag_text(std::string_view block, std::string_view tag) {
  return tag_value(block, tag, true);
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
