#pragma once
// Position-aware JSON reading. nlohmann's DOM forgets where a value stood and folds repeated
// keys, so imports parse into this small tree instead: every value knows its line and column,
// and objects keep all their members in order. The typed reads below fail with
// "<message> at line L column C", columns counted in bytes from the start of the line.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/dates.hpp"

namespace pursly {

// Line counts from 1; column is the number of bytes before the position on its line
// (0 at the start of a line).
struct JsonPos {
  std::size_t line = 1;
  std::size_t column = 0;
  bool operator==(const JsonPos&) const = default;
};

class JsonError : public std::runtime_error {
 public:
  JsonError(std::string message, JsonPos pos);
  // The message without its position.
  const std::string& message() const { return message_; }
  JsonPos pos() const { return pos_; }

 private:
  std::string message_;
  JsonPos pos_;
};

enum class JsonKind { Null, Bool, Number, String, Array, Object };

// Integers without fraction or exponent that fit 64 bits stay integers; every other number
// (fraction, exponent, or too large) is a float.
enum class JsonNumberKind { Unsigned, Negative, Float };

struct JsonMember;

class JsonValue {
 public:
  JsonValue();
  ~JsonValue();
  JsonValue(const JsonValue&);
  JsonValue(JsonValue&&) noexcept;
  JsonValue& operator=(const JsonValue&);
  JsonValue& operator=(JsonValue&&) noexcept;

  JsonKind kind() const { return kind_; }
  bool is_null() const { return kind_ == JsonKind::Null; }
  bool is_object() const { return kind_ == JsonKind::Object; }
  bool is_array() const { return kind_ == JsonKind::Array; }

  // Accessors for the matching kind; calling one on another kind throws std::logic_error.
  bool as_bool() const;
  JsonNumberKind number_kind() const;
  std::uint64_t as_unsigned() const;  // Unsigned numbers
  std::int64_t as_negative() const;   // Negative numbers ("-0" is 0)
  double as_double() const;           // any number
  const std::string& as_string() const;
  const std::vector<JsonValue>& items() const;
  const std::vector<JsonMember>& members() const;
  // First member with this key, or nullptr (also for non-objects).
  const JsonValue* find(std::string_view key) const;

  // Position with the value's first byte next, and after its last byte.
  JsonPos begin() const { return begin_; }
  JsonPos end() const { return end_; }
  // Arrays and objects: position with the closing bracket next.
  JsonPos close() const { return close_; }

 private:
  friend class JsonParser;
  JsonKind kind_ = JsonKind::Null;
  bool bool_ = false;
  JsonNumberKind number_kind_ = JsonNumberKind::Unsigned;
  std::uint64_t unsigned_ = 0;
  std::int64_t negative_ = 0;
  double double_ = 0.0;
  std::string string_;
  std::vector<JsonValue> items_;
  std::vector<JsonMember> members_;
  JsonPos begin_, end_, close_;
};

struct JsonMember {
  std::string key;
  JsonPos key_end;  // just after the key's closing quote
  JsonValue value;
};

// Parses one JSON document (RFC 8259, UTF-8, nesting limited to 127 levels); white space may
// surround it, nothing else. Throws JsonError at the first fault.
JsonValue parse_json_document(std::string_view text);

// The same value as nlohmann JSON, member order kept; of a repeated key the last value wins.
nlohmann::ordered_json to_nlohmann(const JsonValue& value);

// ---- Typed reads; each fault names what was found and what was expected ----

[[noreturn]] void json_fail(JsonPos pos, std::string message);
// What a value is, for "invalid type" messages: null, boolean `true`, integer `5`,
// floating point `3.0`, string "x", sequence, map.
std::string json_unexpected(const JsonValue& v);
// Where a value's type fault is reported: after a scalar, before an array or object.
JsonPos json_fault_pos(const JsonValue& v);
// "invalid type: <json_unexpected>, expected <expected>".
[[noreturn]] void json_invalid_type(const JsonValue& v, std::string_view expected);

std::int64_t json_i64(const JsonValue& v);  // expected i64
std::int32_t json_i32(const JsonValue& v);  // expected i32
double json_f64(const JsonValue& v);        // any number
bool json_bool(const JsonValue& v);         // expected a boolean
std::string json_string(const JsonValue& v);  // expected a string
// "%Y-%m-%d" naming a real day; month and day may have one digit.
Date json_date(const JsonValue& v);

// Null reads as nothing; anything else goes through `read`.
template <class Read>
auto json_optional(const JsonValue& v, Read read) -> std::optional<std::decay_t<decltype(read(v))>> {
  if (v.is_null()) return std::nullopt;
  return read(v);
}

// The index of the text among `names` (exact match); non-strings fail with
// "invalid type: ..., expected enum <enum_name>", other texts with
// "unknown variant `x`, expected `A` or `B`" / "expected one of `A`, `B`, `C`".
std::size_t json_variant(const JsonValue& v, std::string_view enum_name,
                         std::span<const std::string_view> names);

struct JsonField {
  std::string_view name;
  bool required;
};

// Reads an object as a record: members in order, unknown keys skipped with their values,
// a known key given twice fails with "duplicate field `k`" (at the repeated key), and after
// the last member the first missing required field in declared order fails with
// "missing field `k`" (before the closing brace). A non-object fails with
// "invalid type: ..., expected struct <struct_name>". `on_field` gets each known field's
// index in `fields` and its value.
void json_read_fields(const JsonValue& v, std::string_view struct_name, std::span<const JsonField> fields,
                      const std::function<void(std::size_t, const JsonValue&)>& on_field);

// Reads a document whose root object holds arrays of records, without building the tree of the
// whole document: each element of a known field's array is parsed, handed to `on_item` with the
// field's index, and dropped, so memory stays near one record however long the file. The rules
// are those of parse_json_document followed by json_read_fields and json_list: unknown keys are
// skipped with their values, a known key given twice fails with "duplicate field `k`", a missing
// required one with "missing field `k`", a root that is not an object with "invalid type: ...,
// expected struct <struct_name>", and a field value that is not an array (nor null for an
// optional field) with "invalid type: ..., expected a sequence". A fault that `on_item` throws
// ends the read at once, so it can come before a syntax fault further on.
void json_stream_array_fields(std::string_view text, std::string_view struct_name,
                              std::span<const JsonField> fields,
                              const std::function<void(std::size_t, const JsonValue&)>& on_item);

// An array read element by element; the first failing element ends the read.
// A non-array fails with "invalid type: ..., expected a sequence".
template <class T, class Read>
std::vector<T> json_list(const JsonValue& v, Read read_one) {
  if (!v.is_array()) json_invalid_type(v, "a sequence");
  std::vector<T> out;
  out.reserve(v.items().size());
  for (const auto& item : v.items()) out.push_back(read_one(item));
  return out;
}

}  // namespace pursly
