#pragma once
// File reading, UTF-8 checks and buffered writing shared by the readers and writers.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <string_view>

#include "io/io_error.hpp"

namespace pursly {

// Files read whole (imports, restores) stay below this size.
inline constexpr std::uint64_t kMaxReadBytes = std::uint64_t{1} << 30;
inline constexpr std::string_view kTooLargeText = "the file is larger than 1 GiB";
inline constexpr std::string_view kNotRegularText = "not a regular file";

// Opens an existing file for reading. A FIFO, device or folder is refused at once, never waited
// on (the open does not block and the type is checked on the open file), and so is a file above
// `max_bytes`. Gives the descriptor (close-on-exec, blocking again) and its size; IoError::io
// with the system's text or one of the texts above.
struct OpenedFile {
  int fd = -1;
  std::uint64_t size = 0;
};
OpenedFile open_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes = kMaxReadBytes);

// The whole of a regular file of at most kMaxReadBytes; IoError::io with the system's text when it
// cannot be opened or read, or the texts of open_regular_file.
std::string read_file(const std::filesystem::path& path);

// Offset of the first byte that is not part of well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF), or npos when the whole text is well formed.
std::size_t invalid_utf8_offset(std::string_view text);
inline bool is_valid_utf8(std::string_view text) { return invalid_utf8_offset(text) == std::string_view::npos; }

// The text of a file that must be UTF-8: IoError::io "stream did not contain valid UTF-8" otherwise.
std::string read_utf8_file(const std::filesystem::path& path);
void require_utf8(std::string_view text);

// Collects output in a buffer of about 8 KiB and hands it to the stream when full, so exports
// stream whatever their size. A failing stream throws an IoError of the given kind.
class OutputSink {
 public:
  OutputSink(std::ostream& out, IoError::Kind failure_kind) : out_(out), kind_(failure_kind) {
    buffer_.reserve(kCapacity + 512);
  }
  OutputSink(const OutputSink&) = delete;
  OutputSink& operator=(const OutputSink&) = delete;

  std::string& buffer() { return buffer_; }
  void write(std::string_view text) {
    buffer_.append(text);
    spill();
  }
  // Writes a line and its line feed.
  void line(std::string_view text) { line(text, {}); }
  // Writes a line of two parts (a field code and its value) and its line feed.
  void line(std::string_view head, std::string_view tail) {
    buffer_.append(head);
    buffer_.append(tail);
    buffer_.push_back('\n');
    spill();
  }
  // Hands the buffer over once it is full.
  void spill() {
    if (buffer_.size() >= kCapacity) drain();
  }
  // Everything written so far reaches the stream and the stream is flushed.
  void flush();

  static constexpr std::size_t kCapacity = 8192;

 private:
  void drain();
  [[noreturn]] void fail() const;

  std::ostream& out_;
  IoError::Kind kind_;
  std::string buffer_;
};

// A file written beside its destination and put in its place by commit(), so a failed write
// never leaves a partial file where one was asked for and an existing file stays as it was until
// then. Where the file system allows, the file has no name until commit() (O_TMPFILE, then
// linked under a unique name and renamed over the destination), so a process killed half-way
// leaves nothing behind; elsewhere it is written under a unique hidden name beside the
// destination. Without commit() the file is dropped. The file is the user's alone (0600), whatever
// the umask.
class AtomicFileWriter {
 public:
  // IoError::io with the system's text when the temporary file cannot be created.
  explicit AtomicFileWriter(std::filesystem::path dest);
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  std::ostream& stream() { return out_; }
  // The named temporary file; empty while the file has no name.
  const std::filesystem::path& temp_path() const { return temp_; }
  // Flushes, syncs and puts the file into place; IoError::io with the system's text on failure.
  void commit();

 private:
  std::filesystem::path dest_;
  std::filesystem::path temp_;
  int anon_fd_ = -1;  // the unnamed file, when O_TMPFILE worked
  std::ofstream out_;
  bool committed_ = false;
};

// Puts the unnamed file `fd` (made with O_TMPFILE in dest's folder, complete and synced) in place
// of `dest`: linked under a unique name beside it, then renamed over it. Gives errno on failure
// (nothing named is left then).
int link_unnamed_file(int fd, const std::filesystem::path& dest);
// An unnamed file in `folder` for reading and writing (O_TMPFILE, mode 0600 whatever the umask), or
// -1 with errno set when the file system cannot make one.
int open_unnamed_file(const std::filesystem::path& folder);

// `n` random letters and digits, for a fresh file name.
std::string random_letters(std::size_t n);

// A text value written on one line of a line-based format: line breaks become spaces.
std::string one_line(std::string_view text);

}  // namespace pursly
