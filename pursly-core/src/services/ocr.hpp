#pragma once
// Money amounts read from receipt images by the external `tesseract` program.
// Everything here blocks until the program ends: never call it on the UI thread.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pursly::ocr {

struct OcrAmount {
  double amount = 0.0;  // above zero
  std::string line;     // the trimmed text line it was read from
  bool operator==(const OcrAmount&) const = default;
};

// The program to run: "tesseract" beside the running executable, then "../lib/tesseract" beside it
// (resolved), then the bare name when `tesseract --version` succeeds on PATH. Searched afresh each call.
std::optional<std::filesystem::path> find_tesseract();
bool is_available();

// Recognised text of an image (any format the program reads), or nothing when the program is
// missing, cannot be started or fails. The image goes through a unique temporary file that is
// always removed.
std::optional<std::string> recognise_text(std::span<const std::uint8_t> image);

// Amounts in recognised text, lines mentioning "total" first, then largest first; nothing when
// the text holds no amount.
std::optional<std::vector<OcrAmount>> amounts_from_text(std::string_view text);

// recognise_text followed by amounts_from_text.
std::optional<std::vector<OcrAmount>> extract_amounts_from_image(std::span<const std::uint8_t> image);

// The seam pages hold, so tests can stand in for the real program.
class ReceiptReader {
 public:
  virtual ~ReceiptReader() = default;
  virtual bool is_available() const = 0;
  virtual std::optional<std::vector<OcrAmount>> extract_amounts(std::span<const std::uint8_t> image) const = 0;
};

class TesseractReader final : public ReceiptReader {
 public:
  bool is_available() const override { return ocr::is_available(); }
  std::optional<std::vector<OcrAmount>> extract_amounts(std::span<const std::uint8_t> image) const override {
    return extract_amounts_from_image(image);
  }
};

}  // namespace pursly::ocr
