#include "io/import_ofx.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "io/bank_amount.hpp"
#include "io/charset.hpp"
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

// The text between "<TAG>" and its "</TAG>" (or the block's end): an aggregate such as CURRENCY.
std::optional<std::string_view> aggregate(std::string_view block, std::string_view tag) {
  const std::string name = ascii_lowered(tag);
  auto at = find_ci(block, "<" + name + ">");
  if (at == std::string_view::npos) return std::nullopt;
  const std::size_t from = at + name.size() + 2;
  auto end = find_ci(block, "</" + name + ">", from);
  return block.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from);
}

std::optional<double> positive_rate(const std::optional<std::string>& text) {
  auto rate = text ? parse_bank_amount(*text) : std::nullopt;
  if (!rate || !(*rate > 0)) return std::nullopt;
  return rate;
}

// The stored rates into the base currency, read before a replace-mode reset empties them.
class Rates {
 public:
  explicit Rates(const Database& db) : base_(to_upper(db.base_currency())) {
    auto st = db.prepare("SELECT base, target, rate, fetched_at FROM exchange_rates");
    while (st.step()) {
      const double rate = st.get_double(2);
      if (!(rate > 0) || !std::isfinite(rate)) continue;
      const std::string from = to_upper(st.get_text(0)), to = to_upper(st.get_text(1));
      const std::string fetched = st.get_text(3);
      // Either direction of a pair counts; the newer fetch wins (UTC stamps sort as text).
      auto keep = [&](const std::string& code, double value) {
        auto& slot = rates_[code];
        if (!slot.second.empty() && slot.second > fetched) return;
        slot = {value, fetched};
      };
      if (to == base_ && from != base_) keep(from, rate);
      if (from == base_ && to != base_) keep(to, 1.0 / rate);
    }
  }
  const std::string& base() const { return base_; }
  // The newest stored rate from `code` into the base currency.
  std::optional<double> stored(const std::string& code) const {
    if (code == base_) return 1.0;
    if (auto it = rates_.find(code); it != rates_.end()) return it->second.first;
    return std::nullopt;
  }

 private:
  std::string base_;
  std::map<std::string, std::pair<double, std::string>> rates_;  // rate and when it was fetched
};

void take_block(ImportSession& session, const Rates& rates, std::string_view block,
                const std::string& statement_currency, std::size_t& without_rate) {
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
  // The statement's currency (CURDEF), unless the row names its own: CURRENCY when its amount is
  // in that currency, ORIGCURRENCY when it was converted into the statement's. CURRATE turns the
  // row's currency into the statement's.
  std::string currency = statement_currency;
  std::optional<double> file_rate;
  double value = std::fabs(*amount);
  if (auto own = aggregate(block, "CURRENCY")) {
    if (auto code = extract_tag_value(*own, "CURSYM")) {
      currency = to_upper(*code);
      file_rate = positive_rate(extract_tag_value(*own, "CURRATE"));
    }
  } else if (auto orig = aggregate(block, "ORIGCURRENCY")) {
    auto code = extract_tag_value(*orig, "CURSYM");
    auto rate = positive_rate(extract_tag_value(*orig, "CURRATE"));
    if (code && rate) {
      currency = to_upper(*code);
      file_rate = rate;
      value = std::round(value / *rate * 100.0) / 100.0;
    }
  }
  std::optional<double> rate;
  if (currency == rates.base())
    rate = 1.0;
  else if (file_rate && statement_currency == rates.base())
    rate = file_rate;
  else if (auto stored = rates.stored(currency))
    rate = stored;
  else if (auto via = rates.stored(statement_currency); file_rate && via)
    rate = *file_rate * *via;

  NewTransaction t;
  t.amount = value;
  t.transaction_type = type;
  t.category_id = *category;
  t.currency = currency;
  t.exchange_rate = rate.value_or(1.0);
  t.date = *date;
  t.payee = extract_tag_text(block, "NAME");
  t.note = extract_tag_text(block, "MEMO");
  // OFX carries no category: the first category of the type is only a place to put it.
  if (session.add(t, {}, false) && !rate) ++without_rate;
}

// The character set the header declares: the XML prolog's encoding, or the SGML header's CHARSET
// (a code page number, "ISO-8859-1"...); 8-bit text under ENCODING:USASCII without one is taken
// as Windows-1252. Empty for UTF-8 or when nothing is declared.
std::string declared_charset(std::string_view content) {
  std::string_view head = content.substr(0, find_ci(content, "<ofx>"));
  if (auto xml = find_ci(head, "<?xml"); xml != std::string_view::npos) {
    auto end = head.find("?>", xml);
    std::string_view prolog =
        head.substr(xml, end == std::string_view::npos ? std::string_view::npos : end - xml);
    if (auto at = find_ci(prolog, "encoding="); at != std::string_view::npos && at + 10 < prolog.size()) {
      const char quote = prolog[at + 9];
      auto close = prolog.find(quote, at + 10);
      if (close != std::string_view::npos) {
        std::string name(prolog.substr(at + 10, close - at - 10));
        if (to_upper(name) != "UTF-8" && to_upper(name) != "UTF8") return name;
      }
    }
  }
  auto header_value = [&](std::string_view key) -> std::string {
    auto at = find_ci(head, key);
    if (at == std::string_view::npos) return {};
    auto end = head.find_first_of("\r\n", at);
    return to_upper(
        trim_ws(head.substr(at + key.size(), end == std::string_view::npos ? end : end - at - key.size())));
  };
  const std::string encoding = header_value("encoding:");
  const std::string charset = header_value("charset:");
  if (encoding == "UTF-8" || encoding == "UNICODE") return {};
  if (!charset.empty() && charset != "NONE") {
    if (std::all_of(charset.begin(), charset.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return "windows-" + charset;
    return charset;
  }
  if (encoding == "USASCII") return std::string(kWindows1252);
  return {};
}

// The file as UTF-8: UTF-16 with its byte-order mark converted, UTF-8 as it stands (also under a header that says otherwise, as some banks
// and this app's older exports write it), else decoded from what the header declares.
std::string ofx_text(std::string content, std::string& decoded_from) {
  if (decode_utf16_bom(content, decoded_from) || is_valid_utf8(content)) return content;
  const std::string charset = declared_charset(content);
  auto text = charset.empty() ? std::nullopt : decode_to_utf8(content, charset);
  if (!text) require_utf8(content);
  decoded_from = to_lower(charset) == kWindows1252 ? "Windows-1252" : charset;
  return std::move(*text);
}

// A statement whose closing tags are missing was cut short (a download that stopped part way):
// none of it is taken, whatever the mode.
void require_whole_statement(std::string_view content) {
  const auto npos = std::string_view::npos;
  auto cut_short = [](std::string_view tag) {
    return IoError::io(fmt::format(
        "the file ends before its closing {} tag: it looks cut short, so nothing was imported", tag));
  };
  if (auto open = find_ci(content, "<ofx>"); open != npos && find_ci(content, "</ofx>", open) == npos)
    throw cut_short("</OFX>");
  constexpr std::string_view kList = "<banktranlist>";
  for (auto at = find_ci(content, kList); at != npos;) {
    const auto close = find_ci(content, "</banktranlist>", at);
    const auto next = find_ci(content, kList, at + kList.size());
    if (close == npos || (next != npos && next < close)) throw cut_short("</BANKTRANLIST>");
    at = next;
  }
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

ImportResult import_ofx_content(const Database& db, std::string_view raw, bool merge) {
  std::string decoded_from;
  const std::string content = ofx_text(std::string(raw), decoded_from);
  require_whole_statement(content);
  // Where each statement's CURDEF stands, so every row takes the one of its own statement.
  std::vector<std::pair<std::size_t, std::string>> statement_currencies;
  for (auto at = find_ci(content, "<curdef>"); at != std::string_view::npos;
       at = find_ci(content, "<curdef>", at + 1)) {
    if (auto code = extract_tag_value(std::string_view(content).substr(at), "CURDEF"))
      statement_currencies.emplace_back(at, to_upper(*code));
  }
  return with_store_errors([&] {
    const Rates rates(db);
    ImportSession session(db, merge);
    std::size_t without_rate = 0;
    constexpr std::string_view kOpen = "<stmttrn>";
    constexpr std::string_view kClose = "</stmttrn>";
    std::size_t blocks = 0;
    for (auto at = find_ci(content, kOpen); at != std::string_view::npos;
         at = find_ci(content, kOpen, at + 1))
      ++blocks;
    session.expect(blocks);
    std::size_t pos = 0;
    std::size_t next_statement = 0;
    std::string statement_currency = rates.base();
    // The first closing tag after the last search point; reused while it still lies ahead, so
    // a file without closing tags is not searched to its end once per block.
    std::size_t close = 0;
    bool close_known = false;
    for (;;) {
      auto start = find_ci(content, kOpen, pos);
      if (start == std::string_view::npos) break;
      while (next_statement < statement_currencies.size() &&
             statement_currencies[next_statement].first < start)
        statement_currency = statement_currencies[next_statement++].second;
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
      take_block(session, rates, std::string_view(content).substr(start, end - start), statement_currency,
                 without_rate);
      pos = end;
    }
    ImportResult result = session.commit();
    result.without_rate = without_rate;
    result.decoded_from = decoded_from;
    return result;
  });
}

ImportResult import_ofx(const Database& db, const std::filesystem::path& path, bool merge) {
  return import_ofx_content(db, read_file(path), merge);
}

}  // namespace pursly
