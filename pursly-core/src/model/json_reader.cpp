/*
 * Reads JSON text into a tree of JsonValue nodes that keep their source positions, so that syntax
 * faults and later type faults can both name a line and column. A recursive descent parser fills
 * the tree, or hands the elements of top-level lists to a callback one at a time so that a long
 * list is not held whole. The typed reads then turn nodes into numbers, strings, dates and
 * records, throwing JsonError at the first mismatch. A node's accessors demand the right kind, so
 * the typed reads check the kind before they call one.
 */
#include "model/json_reader.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <fmt/format.h>

#include "util/numbers.hpp"
#include "util/text.hpp"

namespace pursly {

// The base class is initialised before the members, so the message is formatted into the what()
// text before message_ takes it over by move.
JsonError::JsonError(std::string message, JsonPos pos)
    : std::runtime_error(fmt::format("{} at line {} column {}", message, pos.line, pos.column)),
      message_(std::move(message)),
      pos_(pos) {}

// Defined here, where JsonMember is complete.
JsonValue::JsonValue() = default;
JsonValue::~JsonValue() = default;
JsonValue::JsonValue(const JsonValue&) = default;
JsonValue::JsonValue(JsonValue&&) noexcept = default;
JsonValue& JsonValue::operator=(const JsonValue&) = default;
JsonValue& JsonValue::operator=(JsonValue&&) noexcept = default;

namespace {
// A wrong kind here is a mistake in the calling code and not in the input, hence a logic_error
// without a position instead of a JsonError.
void require_kind(JsonKind have, JsonKind want) {
  if (have != want) throw std::logic_error("JsonValue accessed as the wrong kind");
}
}  // namespace

bool JsonValue::as_bool() const {
  require_kind(kind_, JsonKind::Bool);
  return bool_;
}
JsonNumberKind JsonValue::number_kind() const {
  require_kind(kind_, JsonKind::Number);
  return number_kind_;
}
std::uint64_t JsonValue::as_unsigned() const {
  require_kind(kind_, JsonKind::Number);
  if (number_kind_ != JsonNumberKind::Unsigned) throw std::logic_error("JsonValue is not an unsigned integer");
  return unsigned_;
}
std::int64_t JsonValue::as_negative() const {
  require_kind(kind_, JsonKind::Number);
  if (number_kind_ != JsonNumberKind::Negative) throw std::logic_error("JsonValue is not a negative integer");
  return negative_;
}
// Integers convert too, but a double holds 53 significant bits: 9007199254740993 comes back as
// 9007199254740992.
double JsonValue::as_double() const {
  require_kind(kind_, JsonKind::Number);
  switch (number_kind_) {
    case JsonNumberKind::Unsigned: return static_cast<double>(unsigned_);
    case JsonNumberKind::Negative: return static_cast<double>(negative_);
    case JsonNumberKind::Float: return double_;
  }
  return double_;
}
const std::string& JsonValue::as_string() const {
  require_kind(kind_, JsonKind::String);
  return string_;
}
const std::vector<JsonValue>& JsonValue::items() const {
  require_kind(kind_, JsonKind::Array);
  return items_;
}
const std::vector<JsonMember>& JsonValue::members() const {
  require_kind(kind_, JsonKind::Object);
  return members_;
}
// Gives null both for a missing key and for a value that is not an object, so callers need no kind
// check first. Of repeated keys the first is found. The pointer leads into this value and must not
// outlive it.
const JsonValue* JsonValue::find(std::string_view key) const {
  if (kind_ != JsonKind::Object) return nullptr;
  for (const auto& m : members_)
    if (m.key == key) return &m.value;
  return nullptr;
}

// Recursive descent over the bytes. Positions follow one rule: `pos()` is the position with
// the next unread byte next; `peek_pos()` the one after it. Faults found while looking at a
// byte are reported after it, faults found after consuming one at the current position.
class JsonParser {
 public:
  explicit JsonParser(std::string_view text) : text_(text) {}

  // Only whitespace may follow the root value: `{} x` is refused at the x.
  JsonValue parse_root() {
    JsonValue v = parse_value();
    skip_ws();
    if (!eof()) peek_fail("trailing characters");
    return v;
  }

 private:
  // Nesting deeper than this is refused rather than risking the stack.
  static constexpr int kMaxDepth = 128;

  // Only a view, so the caller's text has to outlive the parser.
  std::string_view text_;
  std::size_t i_ = 0;
  std::size_t line_ = 1;
  // Offset of the current line's first byte. A column is i_ minus this, so it counts bytes: a
  // letter of two UTF-8 bytes moves it by two.
  std::size_t line_start_ = 0;
  int remaining_depth_ = kMaxDepth;

  bool eof() const { return i_ >= text_.size(); }
  unsigned char peek() const { return static_cast<unsigned char>(text_[i_]); }
  // A step over a byte that may be a line break has to go through here, or line_ and line_start_
  // fall behind and later positions are wrong.
  void bump() {
    if (text_[i_] == '\n') {
      ++line_;
      line_start_ = i_ + 1;
    }
    ++i_;
  }
  JsonPos pos() const { return {line_, i_ - line_start_}; }
  // In `[1 2]` the 2 is at offset 3: pos() gives column 3 and peek_pos() column 4, which is where
  // the missing comma is reported. A line break as the next byte counts as column 0 of the
  // following line.
  JsonPos peek_pos() const {
    if (eof()) return pos();
    if (text_[i_] == '\n') return {line_ + 1, 0};
    return {line_, i_ + 1 - line_start_};
  }
  [[noreturn]] void fail(std::string message) const { throw JsonError(std::move(message), pos()); }
  [[noreturn]] void peek_fail(std::string message) const { throw JsonError(std::move(message), peek_pos()); }

  void skip_ws() {
    while (!eof()) {
      char c = text_[i_];
      if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return;
      bump();
    }
  }

  JsonValue parse_value() {
    skip_ws();
    if (eof()) peek_fail("EOF while parsing a value");
    JsonValue v;
    // Taken after the whitespace, so `  12` begins at column 2 and ends at column 4.
    v.begin_ = pos();
    switch (peek()) {
      case 'n':
        parse_ident("null");
        v.kind_ = JsonKind::Null;
        break;
      case 't':
        parse_ident("true");
        v.kind_ = JsonKind::Bool;
        v.bool_ = true;
        break;
      case 'f':
        parse_ident("false");
        v.kind_ = JsonKind::Bool;
        v.bool_ = false;
        break;
      case '"':
        // The opening quote is consumed here because parse_string_body starts after it; read_key
        // does the same for keys.
        bump();
        v.kind_ = JsonKind::String;
        v.string_ = parse_string_body();
        break;
      case '[':
        parse_array(v);
        break;
      case '{':
        parse_object(v);
        break;
      default:
        // A minus sign or a digit starts a number. A leading plus sign or point does not, and ends
        // in "expected value".
        if (peek() == '-' || (peek() >= '0' && peek() <= '9')) {
          parse_number(v);
          break;
        }
        peek_fail("expected value");
    }
    v.end_ = pos();
    return v;
  }

 public:
  // Walks the top-level object and calls on_item with the index in `fields` and one parsed
  // element, holding only that element at a time. on_item runs before the rest of the text has
  // been checked: a later syntax fault, duplicate field or missing field still throws, so the
  // caller must be able to drop what it took until then.
  void stream_array_fields(std::string_view struct_name, std::span<const JsonField> fields,
                           const std::function<void(std::size_t, const JsonValue&)>& on_item) {
    skip_ws();
    // The argument parse_root() runs first, so empty or broken text is reported as a syntax fault,
    // and only a well-formed value of another kind as a wrong type.
    if (eof() || peek() != '{') json_invalid_type(parse_root(), fmt::format("struct {}", struct_name));
    std::vector<bool> seen(fields.size(), false);
    JsonPos close;
    each_element('}', close, [&] {
      const auto [key, key_end] = read_key();
      auto it = std::find_if(fields.begin(), fields.end(), [&](const JsonField& f) { return f.name == key; });
      if (it == fields.end()) {
        // The value of an unknown key is parsed and dropped: it still has to be well-formed and
        // within the nesting limit.
        parse_value();  // skipped
        return;
      }
      const auto k = static_cast<std::size_t>(it - fields.begin());
      // Refused before the value is read, so no element of the second list reaches on_item.
      if (seen[k]) json_fail(key_end, fmt::format("duplicate field `{}`", key));
      seen[k] = true;
      skip_ws();
      if (!eof() && peek() == '[') {
        stream_array(k, on_item);
      } else {
        JsonValue v = parse_value();
        // For an optional field null counts as an absent list. A null in a required field, or
        // another kind in either, is a type fault.
        if (!v.is_null() || it->required) json_invalid_type(v, "a sequence");
      }
    });
    skip_ws();
    if (!eof()) peek_fail("trailing characters");
    // Comes after the check for trailing text, so that fault wins when both apply. The position is
    // the object's closing brace.
    for (std::size_t k = 0; k < fields.size(); ++k)
      if (fields[k].required && !seen[k]) json_fail(close, fmt::format("missing field `{}`", fields[k].name));
  }

 private:
  void stream_array(std::size_t k, const std::function<void(std::size_t, const JsonValue&)>& on_item) {
    JsonPos close;
    each_element(']', close, [&] { on_item(k, parse_value()); });
  }

  // The elements of the list or object whose bracket is next, each read by `element` from its
  // first character; `close` gets the closing bracket's position.
  template <class F>
  void each_element(char closing, JsonPos& close, F&& element) {
    const bool list = closing == ']';
    // Counts the level while the bracket is still unread, so a bracket that goes too deep is
    // reported just after itself.
    enter();
    bump();  // the opening bracket
    bool first = true;
    for (;;) {
      skip_ws();
      if (eof()) peek_fail(list ? "EOF while parsing a list" : "EOF while parsing an object");
      if (peek() == closing) {
        close = pos();
        bump();
        break;
      }
      // Elements after the first need a comma before them. `[1,]` fails here as a trailing comma,
      // while `[,1]` passes on to element(), where parse_value refuses the comma with "expected
      // value".
      if (!first) {
        if (peek() != ',') peek_fail(list ? "expected `,` or `]`" : "expected `,` or `}`");
        bump();
        skip_ws();
        if (eof()) peek_fail("EOF while parsing a value");
        if (peek() == closing) peek_fail("trailing comma");
      }
      first = false;
      element();
    }
    // Gives the level back so that neighbours do not add up: `[[],[]]` needs two levels, not
    // three. A throw skips this, which does no harm as it ends the whole parse.
    ++remaining_depth_;
  }

  // An object's `"key":` from its opening quote on: the key and where it ends.
  std::pair<std::string, JsonPos> read_key() {
    if (peek() != '"') peek_fail("key must be a string");
    bump();
    std::string key = parse_string_body();
    // Taken before the colon is looked for, so a duplicate field is reported right after the key's
    // closing quote.
    const JsonPos end = pos();
    skip_ws();
    if (eof()) peek_fail("EOF while parsing an object");
    if (peek() != ':') peek_fail("expected `:`");
    bump();
    return {std::move(key), end};
  }

  // Each byte is consumed before it is compared, so the position includes the wrong letter: `nulx`
  // fails at column 4. Bytes after the word are left to the caller, so a root value `nullx` fails
  // as trailing characters.
  void parse_ident(std::string_view word) {
    bump();  // first letter, already seen
    for (char expected : word.substr(1)) {
      if (eof()) fail("EOF while parsing a value");
      char c = text_[i_];
      bump();
      if (c != expected) fail("expected ident");
    }
  }

  bool at_digit() const { return !eof() && peek() >= '0' && peek() <= '9'; }

  // Checks the JSON grammar byte by byte and converts only afterwards, so the conversion never
  // gets a form such as `01`, `-` or `1.`. The text decides the number kind: `5` is Unsigned, `-5`
  // is Negative and `5.0` is Float, even though its value is whole.
  void parse_number(JsonValue& v) {
    const std::size_t start = i_;
    const bool negative = peek() == '-';
    if (negative) bump();
    if (eof()) fail("EOF while parsing a value");
    const char first = text_[i_];
    bump();
    if (first == '0') {
      // A leading zero has to be the whole integer part: `0.5` is read, `05` fails at the 5.
      if (at_digit()) peek_fail("invalid number");
    } else if (first >= '1' && first <= '9') {
      while (at_digit()) bump();
    } else {
      fail("invalid number");
    }
    const std::size_t int_end = i_;
    bool is_float = false;
    if (!eof() && peek() == '.') {
      is_float = true;
      bump();
      if (!at_digit()) {
        if (eof()) peek_fail("EOF while parsing a value");
        peek_fail("invalid number");
      }
      while (at_digit()) bump();
    }
    if (!eof() && (peek() == 'e' || peek() == 'E')) {
      is_float = true;
      bump();
      if (!eof() && (peek() == '+' || peek() == '-')) bump();
      if (eof()) fail("EOF while parsing a value");
      const char c = text_[i_];
      bump();
      if (c < '0' || c > '9') fail("invalid number");
      while (at_digit()) bump();
    }

    v.kind_ = JsonKind::Number;
    // The integer digits without the sign, because the magnitude is parsed as unsigned: `-42`
    // gives `42`.
    const std::string_view digits = text_.substr(negative ? start + 1 : start, int_end - (negative ? start + 1 : start));
    if (!is_float) {
      if (auto magnitude = parse_int<std::uint64_t>(digits)) {
        if (!negative) {
          v.number_kind_ = JsonNumberKind::Unsigned;
          v.unsigned_ = *magnitude;
          return;
        }
        constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
        // The negative range reaches one further than the positive one. For `-9223372036854775808`
        // the magnitude 2^63 does not fit an int64_t, so it cannot be cast and negated and the
        // minimum is taken directly. One further down, `-9223372036854775809` falls through to the
        // float case.
        if (*magnitude <= kMinMagnitude) {
          v.number_kind_ = JsonNumberKind::Negative;
          v.negative_ = *magnitude == kMinMagnitude ? std::numeric_limits<std::int64_t>::min()
                                                     : -static_cast<std::int64_t>(*magnitude);
          return;
        }
      }
    }
    // Fractions, exponents and integers beyond 64 bits are floats; values beyond the double
    // range are refused rather than read as infinity.
    auto d = parse_f64(text_.substr(start, i_ - start));
    // An empty result and an infinite one are refused alike, at the position just after the
    // number.
    if (!d || !std::isfinite(*d)) fail("number out of range");
    v.number_kind_ = JsonNumberKind::Float;
    v.double_ = *d;
  }

  static int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  unsigned decode_hex4() {
    // With fewer than four bytes left, the rest is stepped over so that the fault is reported at
    // the end of the text.
    if (text_.size() - i_ < 4) {
      while (!eof()) bump();
      fail("EOF while parsing a string");
    }
    unsigned n = 0;
    bool ok = true;
    // All four bytes are consumed before a bad digit is reported, so for the digits 12G4 the
    // position is after the 4.
    for (int k = 0; k < 4; ++k) {
      int h = hex_digit(text_[i_]);
      bump();
      if (h < 0) ok = false;
      n = n * 16 + static_cast<unsigned>(h < 0 ? 0 : h);
    }
    if (!ok) fail("invalid escape");
    return n;
  }

  void parse_escape(std::string& out) {
    if (eof()) fail("EOF while parsing a string");
    const char c = text_[i_];
    bump();
    switch (c) {
      case '"': out += '"'; return;
      case '\\': out += '\\'; return;
      case '/': out += '/'; return;
      case 'b': out += '\b'; return;
      case 'f': out += '\f'; return;
      case 'n': out += '\n'; return;
      case 'r': out += '\r'; return;
      case 't': out += '\t'; return;
      case 'u': break;
      default: fail("invalid escape");
    }
    unsigned n = decode_hex4();
    if (n >= 0xDC00 && n <= 0xDFFF) fail("lone leading surrogate in hex escape");
    // Code points above U+FFFF come as two escapes, a high half and a low half, and the second
    // must follow at once.
    if (n >= 0xD800 && n <= 0xDBFF) {
      for (char want : {'\\', 'u'}) {
        if (eof()) fail("EOF while parsing a string");
        const char got = text_[i_];
        bump();
        if (got != want) fail("unexpected end of hex escape");
      }
      unsigned low = decode_hex4();
      if (low < 0xDC00 || low > 0xDFFF) fail("lone leading surrogate in hex escape");
      // Each half carries ten bits. D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
      // 0x1F600.
      n = 0x10000 + ((n - 0xD800) << 10) + (low - 0xDC00);
    }
    append_utf8(out, static_cast<char32_t>(n));
  }

  // One well-formed UTF-8 sequence (no overlongs, no surrogates, at most U+10FFFF).
  void copy_utf8_sequence(std::string& out) {
    const unsigned char b0 = peek();
    std::size_t len = 0;
    // Bounds of the second byte, narrowed below for four first bytes: E0 and F0 need a higher
    // minimum to shut out overlong forms, ED a lower maximum to shut out surrogates, and F4 one to
    // stay within U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) len = 2;
    else if (b0 >= 0xE0 && b0 <= 0xEF) {
      len = 3;
      if (b0 == 0xE0) lo = 0xA0;
      if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      len = 4;
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;
    }
    if (len == 0) {
      bump();
      fail("invalid unicode code point");
    }
    const std::size_t start = i_;
    bump();
    for (std::size_t k = 1; k < len; ++k) {
      if (eof()) fail("EOF while parsing a string");
      const unsigned char b = peek();
      const unsigned char min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
      // The bad byte is not consumed, so the position is the one before it.
      if (b < min || b > max) fail("invalid unicode code point");
      bump();
    }
    // Appended only once the whole sequence has passed, unchanged from the input.
    out.append(text_.substr(start, len));
  }

  // After the opening quote; consumes the closing one.
  std::string parse_string_body() {
    std::string out;
    for (;;) {
      // Copy a run of plain ASCII at once.
      std::size_t run = i_;
      while (run < text_.size()) {
        const auto b = static_cast<unsigned char>(text_[run]);
        // The run ends at a byte that needs a decision: the closing quote, an escape, a control
        // character or the start of a longer UTF-8 sequence.
        if (b == '"' || b == '\\' || b < 0x20 || b >= 0x80) break;
        ++run;
      }
      out.append(text_.substr(i_, run - i_));
      i_ = run;  // no line breaks in the run
      if (eof()) fail("EOF while parsing a string");
      const unsigned char b = peek();
      if (b == '"') {
        bump();
        return out;
      }
      if (b == '\\') {
        bump();
        parse_escape(out);
      } else if (b < 0x20) {
        // A raw line break or tab inside a string is refused as well; it has to be written as an
        // escape.
        bump();
        fail("control character (\\u0000-\\u001F) found while parsing a string");
      } else {
        copy_utf8_sequence(out);
      }
    }
  }

  // The count starts at 128 and fails on reaching 0, so 127 nested lists and objects are accepted
  // and the 128th is refused. each_element calls this for both kinds.
  void enter() {
    if (--remaining_depth_ == 0) peek_fail("recursion limit exceeded");
  }

  void parse_array(JsonValue& v) {
    v.kind_ = JsonKind::Array;
    each_element(']', v.close_, [&] { v.items_.push_back(parse_value()); });
  }

  // Members keep the order of the text and repeated keys stay in the list. Refusing duplicates is
  // left to json_read_fields, which knows the wanted names.
  void parse_object(JsonValue& v) {
    v.kind_ = JsonKind::Object;
    each_element('}', v.close_, [&] {
      JsonMember m;
      std::tie(m.key, m.key_end) = read_key();
      m.value = parse_value();
      v.members_.push_back(std::move(m));
    });
  }
};

JsonValue parse_json_document(std::string_view text) { return JsonParser(text).parse_root(); }

void json_stream_array_fields(std::string_view text, std::string_view struct_name,
                              std::span<const JsonField> fields,
                              const std::function<void(std::size_t, const JsonValue&)>& on_item) {
  JsonParser(text).stream_array_fields(struct_name, fields, on_item);
}

// Copies a value into the library's type, without the positions. It recurses once per nesting
// level, which the parser has already limited.
nlohmann::ordered_json to_nlohmann(const JsonValue& v) {
  using J = nlohmann::ordered_json;
  switch (v.kind()) {
    case JsonKind::Null: return nullptr;
    case JsonKind::Bool: return v.as_bool();
    case JsonKind::Number:
      switch (v.number_kind()) {
        case JsonNumberKind::Unsigned: return v.as_unsigned();
        case JsonNumberKind::Negative: return v.as_negative();
        case JsonNumberKind::Float: return v.as_double();
      }
      return v.as_double();
    case JsonKind::String: return v.as_string();
    case JsonKind::Array: {
      J out = J::array();
      for (const auto& item : v.items()) out.push_back(to_nlohmann(item));
      return out;
    }
    case JsonKind::Object: {
      J out = J::object();
      // A repeated key keeps its first place and takes the last value.
      for (const auto& m : v.members()) out[m.key] = to_nlohmann(m.value);
      return out;
    }
  }
  return nullptr;
}

// ---- Typed reads ----

namespace {
// A text in double quotes with quotes, backslashes and control characters escaped.
std::string debug_quoted(std::string_view s) {
  std::string out = "\"";
  std::size_t pos = 0;
  while (pos < s.size()) {
    char32_t c = next_code_point(s, pos);
    switch (c) {
      case U'"': out += "\\\""; break;
      case U'\\': out += "\\\\"; break;
      case U'\n': out += "\\n"; break;
      case U'\r': out += "\\r"; break;
      case U'\t': out += "\\t"; break;
      case U'\0': out += "\\0"; break;
      default:
        if (c < 0x20 || (c >= 0x7F && c < 0xA0)) out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(c));
        else append_utf8(out, c);
    }
  }
  out += '"';
  return out;
}

// Shortest round-trip text of a float, whole values with ".0" added.
std::string float_text(double d) {
  std::string s = format_float(d);
  // The added ".0" tells a whole float from an integer in messages such as "floating point `2.0`,
  // expected i64".
  if (std::isfinite(d) && s.find('.') == std::string::npos) s += ".0";
  return s;
}

// For integer kinds only: a Float would make as_negative() throw a logic_error.
std::string integer_text(const JsonValue& v) {
  return v.number_kind() == JsonNumberKind::Unsigned ? std::to_string(v.as_unsigned())
                                                     : std::to_string(v.as_negative());
}

template <class T>
T read_integer(const JsonValue& v, std::string_view type_name) {
  // A float is a type fault even when whole, so `1.0` is not read as an integer.
  if (v.kind() != JsonKind::Number || v.number_kind() == JsonNumberKind::Float) json_invalid_type(v, type_name);
  if (v.number_kind() == JsonNumberKind::Unsigned) {
    // The range is compared in 64 bits before the cast, so nothing is cut off: 3000000000 read as
    // i32 is above 2147483647 and goes on to the fault below.
    if (v.as_unsigned() <= static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
      return static_cast<T>(v.as_unsigned());
  } else if (v.as_negative() >= static_cast<std::int64_t>(std::numeric_limits<T>::min())) {
    return static_cast<T>(v.as_negative());
  }
  json_fail(v.end(), fmt::format("invalid value: integer `{}`, expected {}", integer_text(v), type_name));
}

// Why a date text was refused, in the words of a "%Y-%m-%d" parser.
std::string date_fault(std::string_view s) {
  std::size_t i = 0;
  auto digits = [&](std::size_t max) {
    std::size_t n = 0;
    while (i < s.size() && n < max && s[i] >= '0' && s[i] <= '9') ++i, ++n;
    return n;
  };
  auto literal_dash = [&]() -> const char* {
    if (i == s.size()) return "premature end of input";
    if (s[i] != '-') return "input contains invalid characters";
    ++i;
    return nullptr;
  };
  auto field = [&](std::size_t min, std::size_t max) -> const char* {
    if (i == s.size()) return "premature end of input";
    std::size_t n = digits(max);
    // Too few digits mean a premature end only if some were read and the text stopped there: "202"
    // is premature, "20x" has an invalid character.
    if (n < min) return n == 0 || i < s.size() ? "input contains invalid characters" : "premature end of input";
    return nullptr;
  };
  if (auto e = field(4, 4)) return e;
  if (auto e = literal_dash()) return e;
  if (auto e = field(1, 2)) return e;
  if (auto e = literal_dash()) return e;
  if (auto e = field(1, 2)) return e;
  if (i != s.size()) return "trailing input";
  return "input is out of range";
}
}  // namespace

void json_fail(JsonPos pos, std::string message) { throw JsonError(std::move(message), pos); }

std::string json_unexpected(const JsonValue& v) {
  switch (v.kind()) {
    case JsonKind::Null: return "null";
    case JsonKind::Bool: return v.as_bool() ? "boolean `true`" : "boolean `false`";
    case JsonKind::Number:
      if (v.number_kind() == JsonNumberKind::Float) return fmt::format("floating point `{}`", float_text(v.as_double()));
      return fmt::format("integer `{}`", integer_text(v));
    case JsonKind::String: return "string " + debug_quoted(v.as_string());
    case JsonKind::Array: return "sequence";
    case JsonKind::Object: return "map";
  }
  return "value";
}

// Lists and objects are reported at their opening bracket, so a long one is named where it starts;
// other values just after their last byte.
JsonPos json_fault_pos(const JsonValue& v) {
  return v.kind() == JsonKind::Array || v.kind() == JsonKind::Object ? v.begin() : v.end();
}

void json_invalid_type(const JsonValue& v, std::string_view expected) {
  json_fail(json_fault_pos(v), fmt::format("invalid type: {}, expected {}", json_unexpected(v), expected));
}

std::int64_t json_i64(const JsonValue& v) { return read_integer<std::int64_t>(v, "i64"); }
std::int32_t json_i32(const JsonValue& v) { return read_integer<std::int32_t>(v, "i32"); }

// Integers are accepted as well, so `5` reads as 5.0; null and quoted numbers are refused.
double json_f64(const JsonValue& v) {
  if (v.kind() != JsonKind::Number) json_invalid_type(v, "f64");
  return v.as_double();
}

bool json_bool(const JsonValue& v) {
  if (v.kind() != JsonKind::Bool) json_invalid_type(v, "a boolean");
  return v.as_bool();
}

std::string json_string(const JsonValue& v) {
  if (v.kind() != JsonKind::String) json_invalid_type(v, "a string");
  return v.as_string();
}

Date json_date(const JsonValue& v) {
  if (v.kind() != JsonKind::String) json_invalid_type(v, "a formatted date string");
  if (auto d = parse_date(v.as_string())) return *d;
  // The position is after the closing quote, not at the faulty character within the date.
  json_fail(v.end(), date_fault(v.as_string()));
}

// Returns the index in `names`, so the order of that table has to match what the caller makes of
// the index. The comparison is exact, including case.
std::size_t json_variant(const JsonValue& v, std::string_view enum_name, std::span<const std::string_view> names) {
  if (v.kind() != JsonKind::String) json_invalid_type(v, fmt::format("enum {}", enum_name));
  for (std::size_t k = 0; k < names.size(); ++k)
    if (v.as_string() == names[k]) return k;
  std::string expected;
  if (names.size() == 1) {
    expected = fmt::format("`{}`", names[0]);
  } else if (names.size() == 2) {
    expected = fmt::format("`{}` or `{}`", names[0], names[1]);
  } else {
    expected = "one of ";
    // Three or more names are listed as "one of `a`, `b`, `c`".
    for (std::size_t k = 0; k < names.size(); ++k) expected += fmt::format("{}`{}`", k ? ", " : "", names[k]);
  }
  json_fail(v.end(), fmt::format("unknown variant `{}`, expected {}", v.as_string(), expected));
}

// Calls on_field with the index in `fields` for each known member, in the order of the text and
// not of the table, so on_field must not count on one field coming before another. A null value is
// passed on like others. Missing fields are checked only after the last call.
void json_read_fields(const JsonValue& v, std::string_view struct_name, std::span<const JsonField> fields,
                      const std::function<void(std::size_t, const JsonValue&)>& on_field) {
  if (!v.is_object()) json_invalid_type(v, fmt::format("struct {}", struct_name));
  std::vector<bool> seen(fields.size(), false);
  for (const auto& m : v.members()) {
    auto it = std::find_if(fields.begin(), fields.end(), [&](const JsonField& f) { return f.name == m.key; });
    // Unknown keys are ignored, repeated ones among them.
    if (it == fields.end()) continue;
    const auto k = static_cast<std::size_t>(it - fields.begin());
    if (seen[k]) json_fail(m.key_end, fmt::format("duplicate field `{}`", m.key));
    seen[k] = true;
    on_field(k, m.value);
  }
  // A field set to null counts as seen. The first missing required field in table order is named,
  // at the object's closing brace.
  for (std::size_t k = 0; k < fields.size(); ++k)
    if (fields[k].required && !seen[k]) json_fail(v.close(), fmt::format("missing field `{}`", fields[k].name));
}

}  // namespace pursly
