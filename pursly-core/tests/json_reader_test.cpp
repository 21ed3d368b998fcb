/*
 * Pins down what the JSON reader accepts, which tree it builds and the exact text and position of
 * its errors. The tests run from the bottom up: syntax and nesting first, then the tree and its
 * numbers, then typed reads, dates, fields and variants, which take a parsed value and raise the
 * same JsonError. Two helpers turn that error into its message, so tables can pair an input with
 * the full wording expected. Positions count lines from 1 and columns in bytes consumed on the
 * line, which is why column 0 occurs.
 */
#include "model/json_reader.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace pursly {
namespace {

// Gives the error message, or a marker that matches no expected message, so a text accepted by
// mistake fails the comparison. Exceptions other than JsonError pass through and fail the test by
// themselves.
std::string parse_error(std::string_view text) {
  try {
    parse_json_document(text);
  } catch (const JsonError& e) {
    return e.what();
  }
  return "(no error)";
}

// Parsing happens inside the try as well, so a syntax fault in the sample text would come back in
// place of the read fault. What the read returns is dropped.
template <class Read>
std::string read_error(std::string_view text, Read read) {
  try {
    read(parse_json_document(text));
  } catch (const JsonError& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(JsonReader, SyntaxErrorsCarryTheirPosition) {
  struct Case {
    std::string text;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"@", "expected value at line 1 column 1"},
      {"[1,2", "EOF while parsing a list at line 1 column 4"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"trux", "expected ident at line 1 column 4"},
      {"01", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-x", "invalid number at line 1 column 2"},
      {"1e+x", "invalid number at line 1 column 4"},
      {"1e400", "number out of range at line 1 column 5"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"a\\x\"", "invalid escape at line 1 column 4"},
      {"\"\\u12G4\"", "invalid escape at line 1 column 7"},
      {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xc3\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xc3", "EOF while parsing a string at line 1 column 2"},
      {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 2"},  // encoded surrogate
      {"1 2", "trailing characters at line 1 column 3"},
      {"[1]\n\n  x", "trailing characters at line 3 column 3"},
      {"\xef\xbb\xbf{}", "expected value at line 1 column 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_error(c.text), c.want) << "text: " << c.text;
}

TEST(JsonReader, NestingIsLimited) {
  // Both sides of the limit: 127 open brackets parse, and the 128th is refused at its own column.
  EXPECT_NO_THROW(parse_json_document(std::string(127, '[') + std::string(127, ']')));
  EXPECT_EQ(parse_error(std::string(128, '[') + std::string(128, ']')),
            "recursion limit exceeded at line 1 column 128");
  // Deep input is refused before it can exhaust the stack.
  EXPECT_EQ(parse_error(std::string(1'000'000, '[')), "recursion limit exceeded at line 1 column 128");
}

TEST(JsonReader, BuildsTheTreeWithPositions) {
  const std::string text =
      "{\n"
      "  \"a\": [1, -2, 3.5, true, null],\n"
      "  \"b\": \"x\\u00e9\\ud83d\\ude00\\n\",\n"
      "  \"a\": {}\n"
      "}";
  JsonValue root = parse_json_document(text);
  ASSERT_TRUE(root.is_object());
  // A value begins at the count of bytes before it, so the first byte of the text has column 0.
  // The close position lies before the closing bracket and the end position after it, one column
  // apart here.
  EXPECT_EQ(root.begin(), (JsonPos{1, 0}));
  EXPECT_EQ(root.close(), (JsonPos{5, 0}));
  EXPECT_EQ(root.end(), (JsonPos{5, 1}));

  const auto& members = root.members();
  ASSERT_EQ(members.size(), 3u);  // the repeated key is kept
  EXPECT_EQ(members[0].key, "a");
  EXPECT_EQ(members[0].key_end, (JsonPos{2, 5}));
  EXPECT_EQ(members[2].key, "a");
  EXPECT_EQ(members[2].key_end, (JsonPos{4, 5}));
  // Lookup by key gives the first of repeated members, while the list above still holds both.
  EXPECT_EQ(root.find("a"), &members[0].value);
  EXPECT_EQ(root.find("zz"), nullptr);

  const auto& items = members[0].value.items();
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[0].number_kind(), JsonNumberKind::Unsigned);
  EXPECT_EQ(items[0].as_unsigned(), 1u);
  // Two spaces, the quoted key, the colon, a space and the bracket make 8 bytes before the 1,
  // which itself ends at 9.
  EXPECT_EQ(items[0].begin(), (JsonPos{2, 8}));
  EXPECT_EQ(items[0].end(), (JsonPos{2, 9}));
  EXPECT_EQ(items[1].as_negative(), -2);
  EXPECT_EQ(items[2].number_kind(), JsonNumberKind::Float);
  EXPECT_EQ(items[2].as_double(), 3.5);
  EXPECT_TRUE(items[3].as_bool());
  EXPECT_TRUE(items[4].is_null());
  EXPECT_EQ(members[1].value.as_string(), "x\u00e9\U0001F600\n");
  EXPECT_TRUE(members[2].value.members().empty());

  // Asking a value for the wrong type directly is a caller's mistake and raises logic_error, not
  // the JsonError that the typed reads give for bad input.
  EXPECT_THROW(items[0].as_string(), std::logic_error);
}

TEST(JsonReader, ClassifiesNumbersLikeTheRecordsNeed) {
  struct Case {
    std::string text;
    JsonNumberKind kind;
    double value;
  };
  // The kind follows the spelling first: 1.0 and 1e2 are Float although they are whole. Integers
  // stay exact up to the limits of 64 bits, and one step beyond either limit they become Float. At
  // those limits the neighbouring rows round to the same double, so only the kind tells them
  // apart. Too small a number such as 1e-400 becomes zero, whereas 1e400 is an error.
  const std::vector<Case> cases = {
      {"18446744073709551615", JsonNumberKind::Unsigned, 18446744073709551615.0},
      {"18446744073709551616", JsonNumberKind::Float, 18446744073709551616.0},
      {"-9223372036854775808", JsonNumberKind::Negative, -9223372036854775808.0},
      {"-9223372036854775809", JsonNumberKind::Float, -9223372036854775809.0},
      {"-0", JsonNumberKind::Negative, 0.0},
      {"1.0", JsonNumberKind::Float, 1.0},
      {"1e2", JsonNumberKind::Float, 100.0},
      {"0.1", JsonNumberKind::Float, 0.1},
      {"1e-400", JsonNumberKind::Float, 0.0},
  };
  for (const auto& c : cases) {
    JsonValue v = parse_json_document(c.text);
    EXPECT_EQ(v.number_kind(), c.kind) << c.text;
    EXPECT_EQ(v.as_double(), c.value) << c.text;
  }
  EXPECT_EQ(parse_json_document("-9223372036854775808").as_negative(), INT64_MIN);
}

TEST(JsonReader, ConvertsToNlohmannKeepingOrder) {
  JsonValue v = parse_json_document(R"({"z":1,"a":[-1,2.5,"s",null,false],"z":2})");
  nlohmann::ordered_json j = to_nlohmann(v);
  // The repeated "z" keeps its first place but takes its last value, unlike find, which returns
  // the first.
  EXPECT_EQ(j.dump(), R"({"z":2,"a":[-1,2.5,"s",null,false]})");
}

TEST(JsonReader, TypedReadsNameWhatTheyFoundAndExpected) {
  struct Case {
    std::string text;
    std::string want;
  };
  auto i64 = [](const JsonValue& v) { return json_i64(v); };
  // Scalars are reported where they end, lists and maps where they begin, so "  [1]" gives column
  // 2. An integer that does not fit is an invalid value, while a Float is an invalid type even
  // when whole. The message prints the parsed number, not its spelling: 1e2 shows as 100.0, and
  // -9223372036854775809 shows the double it was rounded to.
  const std::vector<Case> i64_cases = {
      {"\"x\"", "invalid type: string \"x\", expected i64 at line 1 column 3"},
      {"3.0", "invalid type: floating point `3.0`, expected i64 at line 1 column 3"},
      {"1e2", "invalid type: floating point `100.0`, expected i64 at line 1 column 3"},
      {"0.5", "invalid type: floating point `0.5`, expected i64 at line 1 column 3"},
      {"9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 19"},
      {"-9223372036854775809",
       "invalid type: floating point `-9223372036854775808.0`, expected i64 at line 1 column 20"},
      {"null", "invalid type: null, expected i64 at line 1 column 4"},
      {"true", "invalid type: boolean `true`, expected i64 at line 1 column 4"},
      {"  [1]", "invalid type: sequence, expected i64 at line 1 column 2"},
      {"{}", "invalid type: map, expected i64 at line 1 column 0"},
  };
  for (const auto& c : i64_cases) EXPECT_EQ(read_error(c.text, i64), c.want);
  EXPECT_EQ(json_i64(parse_json_document("-9223372036854775808")), INT64_MIN);
  // Minus zero is of the Negative integer kind, so it passes as an integer and loses its sign.
  EXPECT_EQ(json_i64(parse_json_document("-0")), 0);

  auto i32 = [](const JsonValue& v) { return json_i32(v); };
  EXPECT_EQ(read_error("2147483648", i32), "invalid value: integer `2147483648`, expected i32 at line 1 column 10");
  EXPECT_EQ(read_error("-2147483649", i32), "invalid value: integer `-2147483649`, expected i32 at line 1 column 11");
  EXPECT_EQ(json_i32(parse_json_document("-2147483648")), INT32_MIN);

  auto f64 = [](const JsonValue& v) { return json_f64(v); };
  // Reading a double takes integers too, but not a number inside quotes.
  EXPECT_EQ(json_f64(parse_json_document("100")), 100.0);
  EXPECT_EQ(json_f64(parse_json_document("-7")), -7.0);
  EXPECT_EQ(read_error("\"1\"", f64), "invalid type: string \"1\", expected f64 at line 1 column 3");

  auto boolean = [](const JsonValue& v) { return json_bool(v); };
  EXPECT_EQ(read_error("1", boolean), "invalid type: integer `1`, expected a boolean at line 1 column 1");
  auto text = [](const JsonValue& v) { return json_string(v); };
  EXPECT_EQ(read_error("-5", text), "invalid type: integer `-5`, expected a string at line 1 column 2");
  // The message escapes the string again, so quotes and newlines in it cannot break up the line.
  EXPECT_EQ(read_error(R"("a\"b\\\n\t")", boolean),
            R"(invalid type: string "a\"b\\\n\t", expected a boolean at line 1 column 12)");
}

TEST(JsonReader, DatesMustNameARealDay) {
  EXPECT_EQ(json_date(parse_json_document("\"2024-02-29\"")), make_date(2024, 2, 29));
  // Month and day may have one digit, but the table below shows that a two-digit year is refused.
  EXPECT_EQ(json_date(parse_json_document("\"2024-2-5\"")), make_date(2024, 2, 5));

  struct Case {
    std::string text;
    std::string want;
  };
  auto date = [](const JsonValue& v) { return json_date(v); };
  // Date faults are reported after the closing quote, whichever part is wrong: ten characters and
  // two quotes give column 12. A well-formed date that does not exist, such as 29 February 2023,
  // is out of range rather than invalid.
  const std::vector<Case> cases = {
      {"\"2023-02-29\"", "input is out of range at line 1 column 12"},
      {"\"2024-13-01\"", "input is out of range at line 1 column 12"},
      {"\"2024-00-10\"", "input is out of range at line 1 column 12"},
      {"\"2024/01/01\"", "input contains invalid characters at line 1 column 12"},
      {"\"24-01-01\"", "input contains invalid characters at line 1 column 10"},
      {"\"2024-01\"", "premature end of input at line 1 column 9"},
      {"\"\"", "premature end of input at line 1 column 2"},
      {"\"2024-01-01T00:00\"", "trailing input at line 1 column 18"},
      {"20240101", "invalid type: integer `20240101`, expected a formatted date string at line 1 column 8"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error(c.text, date), c.want) << c.text;
}

TEST(JsonReader, FieldsAreReadInOrderWithDuplicatesAndMissingOnesRefused) {
  // The second value marks a field as required. Static storage lets the lambda below use the table
  // without capturing it.
  static constexpr JsonField kFields[] = {{"a", true}, {"b", false}, {"c", true}};
  auto read = [](const JsonValue& v) {
    std::vector<std::size_t> order;
    json_read_fields(v, "Thing", kFields, [&](std::size_t k, const JsonValue&) { order.push_back(k); });
    return order;
  };
  // The callback gets the index in the table, in document order: "c" gives 2, then "a" gives 0.
  // Unknown keys are skipped and may repeat, and the optional "b" may be absent.
  EXPECT_EQ(read(parse_json_document(R"({"c":1,"x":[1,{"y":2}],"a":2,"x":3})")), (std::vector<std::size_t>{2, 0}));
  EXPECT_EQ(read_error(R"({"a":1,"a":2,"c":3})", read), "duplicate field `a` at line 1 column 10");
  // A null still counts as a sighting of the field. The duplicate is reported at the end of its
  // second key, before the value.
  EXPECT_EQ(read_error(R"({"a":1,"b":null,"b":null,"c":3})", read), "duplicate field `b` at line 1 column 19");
  // Missing fields are reported just before the closing brace, since only there is it known that
  // they are absent.
  EXPECT_EQ(read_error(R"({"b":1})", read), "missing field `a` at line 1 column 6");
  EXPECT_EQ(read_error("{\"a\":1,\n  \"b\":1\n}", read), "missing field `c` at line 3 column 0");
  EXPECT_EQ(read_error("[]", read), "invalid type: sequence, expected struct Thing at line 1 column 0");
  EXPECT_EQ(read_error("7", read), "invalid type: integer `7`, expected struct Thing at line 1 column 1");
}

// The record-by-record read gives the same items and the same faults as reading the whole tree
// and then its fields and arrays.
TEST(JsonReader, StreamedFieldsReadLikeTheTree) {
  static constexpr JsonField kFields[] = {{"a", true}, {"b", true}, {"c", false}};
  using Items = std::vector<std::pair<std::size_t, std::int64_t>>;
  auto streamed = [](std::string_view text, Items& items) {
    try {
      json_stream_array_fields(text, "Doc", kFields, [&](std::size_t k, const JsonValue& v) {
        items.emplace_back(k, json_i64(v));
      });
    } catch (const JsonError& e) {
      return std::string(e.what());
    }
    return std::string("(no error)");
  };
  auto whole = [](std::string_view text, Items& items) {
    try {
      JsonValue root = parse_json_document(text);
      json_read_fields(root, "Doc", kFields, [&](std::size_t k, const JsonValue& v) {
        // Null for an optional field means no items. Without this return json_list would refuse
        // the null, and the two reads would differ on the text with "c": null.
        if (v.is_null() && !kFields[k].required) return;
        for (auto n : json_list<std::int64_t>(v, json_i64)) items.emplace_back(k, n);
      });
    } catch (const JsonError& e) {
      return std::string(e.what());
    }
    return std::string("(no error)");
  };
  // Each faulty text holds a single fault. The tree is parsed to its end before a field is read,
  // so with an early wrong value and a later syntax fault it would report the later one, and the
  // comparison would depend on the order of discovery.
  const std::string cases[] = {
      R"({"a": [1, 2], "x": {"deep": [[]]}, "b": [], "c": [3]})",
      R"({"b": [4], "a": [5], "c": null})",
      " \n{\n \"a\": [],\n \"b\": [1]\n}\n ",
      R"({"a": [1], "c": [2]})",
      R"({"a": [1], "a": [2], "b": []})",
      R"({"a": 7, "b": []})",
      R"({"a": [], "b": null})",
      R"({"a": [], "b": [1], "c": "x"})",
      R"({"a": [1, "two"], "b": []})",
      R"([1, 2])",
      R"("text")",
      R"({"a": [], "b": []} x)",
      R"({"a": [1,], "b": []})",
      R"({"a": [], "b": [])",
      R"({"a": [], "b": [], })",
      R"({"a" [], "b": []})",
      R"({a: []})",
  };
  for (const auto& text : cases) {
    Items from_stream, from_tree;
    const std::string stream_result = streamed(text, from_stream);
    EXPECT_EQ(stream_result, whole(text, from_tree)) << text;
    // Items are compared only on success. In [1, "two"] the stream can hand over the 1 before it
    // meets the fault, while json_list throws before the tree read stores anything.
    if (stream_result == "(no error)") {
      EXPECT_EQ(from_stream, from_tree) << text;
    }
  }
  Items items;
  // Checked against fixed items as well, so that two reads wrong in the same way do not pass. The
  // unknown "x" need not be an array.
  EXPECT_EQ(streamed(R"({"a": [1, 2], "x": 0, "b": [3]})", items), "(no error)");
  EXPECT_EQ(items, (Items{{0, 1}, {0, 2}, {1, 3}}));
}

TEST(JsonReader, VariantsMatchExactly) {
  static constexpr std::string_view two[] = {"Up", "Down"};
  static constexpr std::string_view three[] = {"A", "B", "C"};
  // The result is the index of the name in the given list.
  EXPECT_EQ(json_variant(parse_json_document("\"Down\""), "Dir", two), 1u);
  auto read2 = [](const JsonValue& v) { return json_variant(v, "Dir", two); };
  auto read3 = [](const JsonValue& v) { return json_variant(v, "Abc", three); };
  // Case matters in names. Two choices are joined with "or", while three are listed after "one
  // of".
  EXPECT_EQ(read_error("\"down\"", read2), "unknown variant `down`, expected `Up` or `Down` at line 1 column 6");
  EXPECT_EQ(read_error("\"\"", read3), "unknown variant ``, expected one of `A`, `B`, `C` at line 1 column 2");
  EXPECT_EQ(read_error("1", read2), "invalid type: integer `1`, expected enum Dir at line 1 column 1");
}

}  // namespace
}  // namespace pursly
