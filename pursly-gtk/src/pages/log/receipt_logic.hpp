#pragma once
// Receipt files as the two transaction forms take them in. No widgets here.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "model/models.hpp"
#include "services/ocr.hpp"

namespace pursly {

// A receipt chosen on the log page and not stored yet.
struct PendingReceipt {
  std::string filename;
  std::string mime_type;
  std::vector<std::uint8_t> data;
  // Tells this receipt apart from every other one chosen while the page lives, so a late OCR
  // result can find out whether its receipt is still waiting.
  std::uint64_t token = 0;
};

namespace receipt_logic {

inline constexpr std::size_t kMaxBytes = 5'242'880;

// "image/png" for a name ending in ".png", "image/webp" for ".webp", else "image/jpeg"; case matters.
std::string mime_type_for(std::string_view filename);

// The path's last component when it is valid UTF-8 and not empty, else "receipt".
std::string display_name(const std::filesystem::path& path);

// The whole file as a receipt, or the toast to show: "Read error: ..." or "File too large (max 5MB)".
// Never holds more than one byte over the limit.
std::variant<PendingReceipt, std::string> read_receipt_file(const std::filesystem::path& path);

// The receipt as the store takes it.
Attachment to_attachment(const PendingReceipt& receipt);

// "12.50" of an OCR candidate, as the amount entry gets it.
std::string candidate_text(const ocr::OcrAmount& candidate);

}  // namespace receipt_logic
}  // namespace pursly
