#pragma once
// Text in the character sets files come in (the 8-bit sets of bank files, UTF-16 with a
// byte-order mark), turned into UTF-8.
#include <optional>
#include <string>
#include <string_view>

namespace pursly {

// The bytes read in the named character set (any name ICU knows: "windows-1252", "ISO-8859-1",
// "UTF-16LE"...) as UTF-8; a byte the set does not define, and a sequence cut off at the end,
// become U+FFFD. None when the name is unknown.
std::optional<std::string> decode_to_utf8(std::string_view bytes, std::string_view charset);

// Windows-1252, the set bank files without a declaration mostly use.
inline constexpr std::string_view kWindows1252 = "windows-1252";

// "UTF-16LE" or "UTF-16BE" when the bytes begin with that byte-order mark, else empty.
std::string_view utf16_bom_charset(std::string_view bytes);

// When `text` begins with a UTF-16 byte-order mark: replaces it by its UTF-8 form (without the
// mark), sets `decoded_from` to the set's name and gives true. Other text is left as it is.
bool decode_utf16_bom(std::string& text, std::string& decoded_from);

// A line file (CSV, QIF) as UTF-8: UTF-16 with its byte-order mark is converted, other text that
// is not UTF-8 is read as Windows-1252 (what spreadsheets and banks mostly write). Gives `content`
// itself when it is UTF-8 already, else a view of `decoded`; `decoded_from` names the set read.
std::string_view decode_line_file(std::string_view content, std::string& decoded, std::string& decoded_from);

}  // namespace pursly
