#pragma once
// Text in the 8-bit character sets bank files use, turned into UTF-8.
#include <optional>
#include <string>
#include <string_view>

namespace pursly {

// The bytes read in the named character set (any name ICU knows: "windows-1252", "ISO-8859-1",
// "UTF-8"...) as UTF-8; a byte the set does not define becomes U+FFFD. None when the name is
// unknown.
std::optional<std::string> decode_to_utf8(std::string_view bytes, std::string_view charset);

// Windows-1252, the set bank files without a declaration mostly use.
inline constexpr std::string_view kWindows1252 = "windows-1252";

}  // namespace pursly
