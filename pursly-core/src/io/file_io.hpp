#pragma once
// File reading, UTF-8 checks and buffered writing shared by the readers and writers.
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <string_view>

#include "io/io_error.hpp"

namespace pursly {

// The whole file; IoError::io with the system's text when it cannot be opened or read.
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

// A file written under a unique temporary name beside its destination and renamed over it by
// commit(), so a failed write never leaves a partial file where one was asked for and an existing
// file stays as it was until then. Without commit() the temporary file is removed.
class AtomicFileWriter {
 public:
  // IoError::io with the system's text when the temporary file cannot be created.
  explicit AtomicFileWriter(std::filesystem::path dest);
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  std::ostream& stream() { return out_; }
  const std::filesystem::path& temp_path() const { return temp_; }
  // Flushes, syncs and renames into place; IoError::io with the system's text on failure.
  void commit();

 private:
  std::filesystem::path dest_;
  std::filesystem::path temp_;
  std::ofstream out_;
  bool committed_ = false;
};

// A text value written on one line of a line-based format: line breaks become spaces.
std::string one_line(std::string_view text);

}  // namespace pursly
