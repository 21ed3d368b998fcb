/*
 * Decodes UTF-8 one code point at a time and builds trimming, splitting, counting, cutting and
 * cleaning on that single decoder, while case mapping is left to ICU. The loops end because
 * next_code_point moves its position forward by at least one byte, even on malformed input.
 * Positions are byte offsets, so trim_ws hands back a view into the caller's text, valid as long
 * as that text is. natural_less compares lower-cased copies, bytes by order and digit runs by
 * value.
 */
#include "util/text.hpp"

#include <unicode/uchar.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace pursly {

bool is_white_space(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }

// Needs pos < s.size(), as the first byte is read unchecked. A malformed sequence consumes one
// byte, so the truncated pair E2 82 yields two U+FFFD.
char32_t next_code_point(std::string_view s, std::size_t& pos) {
  auto b0 = static_cast<unsigned char>(s[pos]);
  auto in_range = [&](std::size_t i, unsigned lo, unsigned hi) {
    if (i >= s.size()) return false;
    auto b = static_cast<unsigned char>(s[i]);
    return b >= lo && b <= hi;
  };
  if (b0 < 0x80) { ++pos; return b0; }
  // Stray continuation bytes, C0, C1 and F5 to FF get length 0, since none of them can start a
  // well-formed sequence.
  int len = (b0 >= 0xF0 && b0 <= 0xF4) ? 4 : (b0 >= 0xE0 && b0 <= 0xEF) ? 3 : (b0 >= 0xC2 && b0 <= 0xDF) ? 2 : 0;
  if (len == 0) { ++pos; return 0xFFFD; }
  // The second byte's range also excludes overlong forms, surrogates and values past U+10FFFF,
  // so whatever decodes here encodes back to well-formed UTF-8.
  unsigned lo = 0x80, hi = 0xBF;
  if (b0 == 0xE0) lo = 0xA0;
  else if (b0 == 0xED) hi = 0x9F;
  else if (b0 == 0xF0) lo = 0x90;
  else if (b0 == 0xF4) hi = 0x8F;
  if (!in_range(pos + 1, lo, hi)) { ++pos; return 0xFFFD; }
  for (int i = 2; i < len; ++i)
    if (!in_range(pos + i, 0x80, 0xBF)) { ++pos; return 0xFFFD; }
  char32_t c = b0 & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
  // Six bits join per byte: E2 82 AC runs 0x2, 0x82, 0x20AC.
  for (int i = 1; i < len; ++i) c = (c << 6) | (static_cast<unsigned char>(s[pos + i]) & 0x3F);
  pos += len;
  return c;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string_view trim_ws(std::string_view s) {
  std::size_t start = 0, pos = 0;
  while (pos < s.size()) {
    std::size_t before = pos;
    if (!is_white_space(next_code_point(s, pos))) { start = before; break; }
    start = pos;
  }
  // Blank text has start at its end here; the view returned then does not point into s.
  if (start >= s.size()) return {};
  // The decoder runs forwards, so the end is found by remembering the position after the latest
  // non-blank code point.
  std::size_t end = start;
  pos = start;
  while (pos < s.size()) {
    char32_t c = next_code_point(s, pos);
    if (!is_white_space(c)) end = pos;
  }
  return s.substr(start, end - start);
}

std::vector<std::string> split_ws(std::string_view s) {
  std::vector<std::string> out;
  std::string cur;
  std::size_t pos = 0;
  while (pos < s.size()) {
    std::size_t before = pos;
    char32_t c = next_code_point(s, pos);
    if (is_white_space(c)) {
      // A moved-from string has unspecified content, so it is cleared before the next piece.
      if (!cur.empty()) out.push_back(std::move(cur)), cur.clear();
    } else {
      cur.append(s.substr(before, pos - before));
    }
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

std::string to_lower(std::string_view s) {
  auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string to_upper(std::string_view s) {
  auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  u.toUpper(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

bool contains_ci(std::string_view haystack, std::string_view needle) {
  return to_lower(haystack).find(to_lower(needle)) != std::string::npos;
}

std::string sanitize_utf8(std::string_view text, bool replace_nul) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t c = next_code_point(text, pos);
    append_utf8(out, (replace_nul && c == 0) ? U'\uFFFD' : c);
  }
  return out;
}

std::size_t utf8_length(std::string_view s) {
  std::size_t n = 0, pos = 0;
  while (pos < s.size()) next_code_point(s, pos), ++n;
  return n;
}

std::string drop_last_code_point(std::string_view s) {
  if (s.empty()) return {};
  std::size_t pos = 0, last = 0;
  while (pos < s.size()) {
    last = pos;
    next_code_point(s, pos);
  }
  return std::string(s.substr(0, last));
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

std::string preview_line(std::string_view text, std::size_t max_chars) {
  std::size_t end = text.find_first_of("\r\n");
  // A line break counts as a cut even when nothing follows it.
  bool cut = end != std::string_view::npos;
  std::string_view line = text.substr(0, end);
  std::size_t pos = 0;
  for (std::size_t count = 0; pos < line.size() && count < max_chars; ++count) next_code_point(line, pos);
  if (pos < line.size()) cut = true;
  std::string out = sanitize_utf8(line.substr(0, pos));
  if (cut) {
    // No dangling blank before the ellipsis.
    const std::string_view kept = trim_ws(out);
    // kept points into out, so its offset plus its size is the new length, and leading blanks
    // stay. The empty view is handled first because its pointer does not belong to out.
    out.resize(kept.empty() ? 0 : static_cast<std::size_t>(kept.data() - out.data()) + kept.size());
    out += "\u2026";
  }
  return out;
}

namespace {

// A run of digits compared by value: leading zeros dropped, then length, then the digits.
int compare_digit_runs(std::string_view a, std::string_view b) {
  // One digit stays, so "000" becomes "0". Comparing text instead of converting means a long run
  // cannot overflow.
  auto strip = [](std::string_view s) {
    while (s.size() > 1 && s.front() == '0') s.remove_prefix(1);
    return s;
  };
  const auto x = strip(a);
  const auto y = strip(b);
  if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
  const int c = x.compare(y);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

bool natural_less(std::string_view a, std::string_view b) {
  const std::string la = to_lower(a);
  const std::string lb = to_lower(b);
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < la.size() && j < lb.size()) {
    if (is_digit(la[i]) && is_digit(lb[j])) {
      std::size_t ei = i;
      std::size_t ej = j;
      while (ei < la.size() && is_digit(la[ei])) ++ei;
      while (ej < lb.size() && is_digit(lb[ej])) ++ej;
      if (const int c = compare_digit_runs(std::string_view(la).substr(i, ei - i),
                                           std::string_view(lb).substr(j, ej - j)))
        return c < 0;
      // Runs of equal value can differ in length, as in "a01" and "a1", so the two positions move
      // separately.
      i = ei;
      j = ej;
      continue;
    }
    // Unsigned bytes put non-ASCII after ASCII even where char is signed.
    if (la[i] != lb[j]) return static_cast<unsigned char>(la[i]) < static_cast<unsigned char>(lb[j]);
    ++i;
    ++j;
  }
  if ((i < la.size()) != (j < lb.size())) return j < lb.size();
  // The original text breaks the tie, so different strings never compare equal and a sort has one
  // fixed result.
  return a < b;
}

}  // namespace pursly
