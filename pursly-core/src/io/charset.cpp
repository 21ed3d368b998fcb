#include "io/charset.hpp"

#include <unicode/ucnv.h>

#include <memory>

#include "io/file_io.hpp"

namespace pursly {

std::optional<std::string> decode_to_utf8(std::string_view bytes, std::string_view charset) {
  const std::string name(charset);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, decltype(&ucnv_close)> from(ucnv_open(name.c_str(), &status), &ucnv_close);
  if (U_FAILURE(status) || !from) return std::nullopt;
  status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, decltype(&ucnv_close)> to(ucnv_open("UTF-8", &status), &ucnv_close);
  if (U_FAILURE(status) || !to) return std::nullopt;
  // Undefined bytes become U+FFFD rather than the set's own substitution byte.
  status = U_ZERO_ERROR;
  ucnv_setToUCallBack(from.get(), UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &status);
  // A code point takes at least one byte of the set and at most four bytes of UTF-8; the 8-bit
  // sets and UTF-16 give at most three bytes per input byte, and others are tried again with room
  // for four.
  const bool wide = ucnv_getMinCharSize(from.get()) >= 2;
  std::string out;
  for (std::size_t per_byte : {wide ? std::size_t{2} : std::size_t{3}, std::size_t{4}}) {
    out.assign(bytes.size() * per_byte + 8, '\0');
    char* target = out.data();
    const char* source = bytes.data();
    ucnv_resetToUnicode(from.get());
    ucnv_resetFromUnicode(to.get());
    status = U_ZERO_ERROR;
    ucnv_convertEx(to.get(), from.get(), &target, out.data() + out.size(), &source,
                   bytes.data() + bytes.size(), nullptr, nullptr, nullptr, nullptr, true, true, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) continue;
    if (U_FAILURE(status)) return std::nullopt;
    out.resize(static_cast<std::size_t>(target - out.data()));
    out.shrink_to_fit();
    return out;
  }
  return std::nullopt;
}

std::string_view utf16_bom_charset(std::string_view bytes) {
  if (bytes.size() >= 2) {
    const auto b0 = static_cast<unsigned char>(bytes[0]), b1 = static_cast<unsigned char>(bytes[1]);
    if (b0 == 0xFF && b1 == 0xFE) return "UTF-16LE";
    if (b0 == 0xFE && b1 == 0xFF) return "UTF-16BE";
  }
  return {};
}

bool decode_utf16_bom(std::string& text, std::string& decoded_from) {
  const std::string_view charset = utf16_bom_charset(text);
  if (charset.empty()) return false;
  auto utf8 = decode_to_utf8(std::string_view(text).substr(2), charset);
  if (!utf8) return false;  // ICU always knows both names
  text = std::move(*utf8);
  decoded_from = std::string(charset);
  return true;
}

std::string_view decode_line_file(std::string_view content, std::string& decoded, std::string& decoded_from) {
  if (!utf16_bom_charset(content).empty()) {
    decoded = std::string(content);
    decode_utf16_bom(decoded, decoded_from);
    return decoded;
  }
  if (is_valid_utf8(content)) return content;
  auto text = decode_to_utf8(content, kWindows1252);
  if (!text) return content;
  decoded = std::move(*text);
  decoded_from = "Windows-1252";
  return decoded;
}

}  // namespace pursly
