#pragma once
// Unicode-aware text helpers (ICU), independent of the process locale.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pursly {

// Unicode White_Space property.
bool is_white_space(char32_t c);
// Removes White_Space at both ends.
std::string_view trim_ws(std::string_view text);
// Splits at runs of White_Space; no empty pieces.
std::vector<std::string> split_ws(std::string_view text);
// Full Unicode lower-case mapping (root locale).
std::string to_lower(std::string_view text);
// Full Unicode upper-case mapping (root locale).
std::string to_upper(std::string_view text);
// Case-insensitive containment by full lower-case mapping of both sides.
bool contains_ci(std::string_view haystack, std::string_view needle);

// Decodes one UTF-8 code point at `pos`, advancing it; invalid bytes give U+FFFD.
char32_t next_code_point(std::string_view text, std::size_t& pos);
// Encodes a code point as UTF-8.
void append_utf8(std::string& out, char32_t c);
// The text with every invalid UTF-8 sequence replaced by U+FFFD (and NUL too, when asked).
std::string sanitize_utf8(std::string_view text, bool replace_nul = false);
// Number of code points.
std::size_t utf8_length(std::string_view text);
// Removes the last code point (not the last byte).
std::string drop_last_code_point(std::string_view text);

std::string join(const std::vector<std::string>& parts, std::string_view sep);

// What a list row shows of a note or payee: its first line, cut after `max_chars` code points,
// with "…" when anything was left out. Lists call it so a huge imported note costs no layout.
inline constexpr std::size_t kPreviewChars = 200;
std::string preview_line(std::string_view text, std::size_t max_chars = kPreviewChars);

// Order for names as people read them: case-insensitive, digit runs by their value
// ("tag2" before "tag10"); equal by that, the plain byte order decides.
bool natural_less(std::string_view a, std::string_view b);

}  // namespace pursly
