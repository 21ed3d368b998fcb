#pragma once
// Reads the statement transactions of an OFX file, SGML or XML form alike, in the character set
// its header declares. Categories do not travel: each transaction goes into the first category of
// its type. Rows keep the statement's currency (CURDEF) or their own (CURRENCY, ORIGCURRENCY),
// at the file's rate, else the newest stored rate, else 1.0 (counted in ImportResult::without_rate).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "io/import_session.hpp"

namespace pursly {

// Throws IoError: the file's IO error ("stream did not contain valid UTF-8" for text that is
// neither UTF-8, nor UTF-16 with a byte-order mark, nor in a declared character set), a statement
// cut short (an <OFX> or <BANKTRANLIST> that is never closed), a store failure. Nothing is
// changed when it throws.
ImportResult import_ofx(const Database& db, const std::filesystem::path& path, bool merge);
ImportResult import_ofx_content(const Database& db, std::string_view content, bool merge);

// "&amp;", "&lt;", "&gt;", "&quot;" and "&apos;" become the characters they stand for, each
// read once ("&amp;lt;" gives "&lt;"); any other "&" stays.
std::string ofx_unescape(std::string_view text);

// The value after the first "<TAG>" of the block (tag names ignore ASCII case), trimmed; none
// when the tag is missing or the value empty. The value ends at its closing tag, or where the
// SGML form ends it: a line break or the start of the next tag ("<" then a letter, "/", "!" or
// "?"). "<![CDATA[...]]>" sections are text.
std::optional<std::string> extract_tag_value(std::string_view block, std::string_view tag);
// The same with the text outside CDATA sections unescaped (ofx_unescape): NAME and MEMO.
std::optional<std::string> extract_tag_text(std::string_view block, std::string_view tag);

}  // namespace pursly
