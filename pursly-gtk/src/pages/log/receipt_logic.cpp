/*
 * Turns a file on disk into a receipt held in memory, and that into the attachment the store
 * takes. Reading checks the size but not the content: the MIME type follows from the name alone.
 * The token keeps its default of 0 here.
 */
#include "pages/log/receipt_logic.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pursly::receipt_logic {

namespace {

bool ends_with(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// Closes the descriptor on every way out.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::string mime_type_for(std::string_view filename) {
  if (ends_with(filename, ".png")) return "image/png";
  if (ends_with(filename, ".webp")) return "image/webp";
  return "image/jpeg";
}

std::string display_name(const std::filesystem::path& path) {
  const std::string name = path.filename().native();
  // File names can hold arbitrary bytes, but this one ends up in GTK labels, which need UTF-8.
  if (name.empty() || !g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr)) return "receipt";
  return name;
}

std::variant<PendingReceipt, std::string> read_receipt_file(const std::filesystem::path& path) {
  Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) return fmt::format("Read error: {}", std::strerror(errno));

  PendingReceipt receipt;
  // The extra byte tells a file of exactly 5,242,880 bytes, which is accepted, from a longer one,
  // which fills the buffer and is refused.
  receipt.data.resize(kMaxBytes + 1);
  std::size_t filled = 0;
  // Reads until the end or one byte past the limit, whichever comes first.
  while (filled < receipt.data.size()) {
    const ssize_t n = ::read(file.fd, receipt.data.data() + filled, receipt.data.size() - filled);
    if (n < 0) {
      // A signal interrupted the call before it read anything, so trying again loses nothing.
      if (errno == EINTR) continue;
      return fmt::format("Read error: {}", std::strerror(errno));
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  if (filled > kMaxBytes) return std::string("File too large (max 5MB)");
  receipt.data.resize(filled);
  // Without this even a small receipt would keep the full buffer of over 5 MB allocated.
  receipt.data.shrink_to_fit();
  receipt.filename = display_name(path);
  receipt.mime_type = mime_type_for(receipt.filename);
  return receipt;
}

Attachment to_attachment(const PendingReceipt& receipt) {
  return {0, receipt.filename, receipt.mime_type, receipt.data};
}

std::string candidate_text(const ocr::OcrAmount& candidate) { return fmt::format("{:.2f}", candidate.amount); }

}  // namespace pursly::receipt_logic
