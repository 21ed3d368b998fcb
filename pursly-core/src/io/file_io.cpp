/*
 * Reads whole files, checks UTF-8 and writes output so that its destination is replaced in one
 * step. A read passes from open_regular_file, which gives its caller an open descriptor to close,
 * through read_file to require_utf8. Output collects in OutputSink's buffer until drain() hands it
 * to the stream. AtomicFileWriter writes to an unnamed file or, failing that, a named temporary
 * one, and commit() must be called to keep the result. The two unnamed-file helpers report errors
 * by return value instead of throwing, which lets the constructor fall back and commit() convert
 * the error.
 */
#include "io/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

namespace pursly {

OpenedFile open_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
  // O_NONBLOCK: opening a FIFO without a writer would otherwise wait for good.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) throw IoError::from_errno(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // close() may overwrite errno, so the cause is saved first.
    const int err = errno;
    ::close(fd);
    throw IoError::from_errno(err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    // Opening a folder read-only succeeds, so its usual error has to be supplied here.
    if (S_ISDIR(st.st_mode)) throw IoError::from_errno(EISDIR);
    throw IoError::io(kNotRegularText);
  }
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) {
    ::close(fd);
    throw IoError::io(kTooLargeText);
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return {fd, static_cast<std::uint64_t>(st.st_size)};
}

std::string read_file(const std::filesystem::path& path) {
  const OpenedFile file = open_regular_file(path);
  const int fd = file.fd;
  std::string data;
  // The size is only a hint for the allocation; the loop reads until read() returns 0, so a file
  // that shrinks or grows meanwhile is still read to its actual end.
  data.reserve(static_cast<std::size_t>(file.size));
  char chunk[65536];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      throw IoError::from_errno(err);
    }
    if (n == 0) break;
    data.append(chunk, static_cast<std::size_t>(n));
    // A file that grows while it is read is held to the same limit.
    if (data.size() > kMaxReadBytes) {
      ::close(fd);
      throw IoError::io(kTooLargeText);
    }
  }
  ::close(fd);
  return data;
}

std::size_t invalid_utf8_offset(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t n = text.size(), i = 0;
  while (i < n) {
    unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    // C0 and C1 could only start overlong forms, and 80 to BF are continuation bytes, so none of
    // them may lead a sequence. E2 82 AC takes the three-byte branch and moves i by 3.
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;  // overlong
      if (c == 0xED) hi = 0x9F;  // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;  // overlong
      if (c == 0xF4) hi = 0x8F;  // above U+10FFFF
    } else {
      return i;
    }
    // This must come before the look at s[i + 1]: a text ending in E2 82 stops here, and the
    // offset of E2 is returned.
    if (i + len > n) return i;
    if (s[i + 1] < lo || s[i + 1] > hi) return i;
    for (std::size_t k = 2; k < len; ++k)
      if (s[i + k] < 0x80 || s[i + k] > 0xBF) return i;
    i += len;
  }
  return std::string_view::npos;
}

void require_utf8(std::string_view text) {
  if (!is_valid_utf8(text)) throw IoError::io("stream did not contain valid UTF-8");
}

std::string read_utf8_file(const std::filesystem::path& path) {
  std::string text = read_file(path);
  require_utf8(text);
  return text;
}

void OutputSink::drain() {
  if (buffer_.empty()) return;
  // Stream writes need not set errno, so it is cleared to keep fail() from reporting an older,
  // unrelated error.
  errno = 0;
  out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
  if (!out_) fail();
  buffer_.clear();
}

void OutputSink::flush() {
  drain();
  errno = 0;
  out_.flush();
  if (!out_) fail();
}

void OutputSink::fail() const {
  std::string why = errno != 0 ? std::strerror(errno) : "failed to write whole buffer";
  switch (kind_) {
    case IoError::Kind::Csv: throw IoError::csv(why);
    case IoError::Kind::Json: throw IoError::json(why);
    default: throw IoError::io(why);
  }
}

// Each break character is replaced singly, so the length stays the same and "a\r\nb" gets two
// spaces between its letters.
std::string one_line(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '\n' || c == '\r') c = ' ';
  return out;
}

std::string random_letters(std::size_t n) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device random;
  std::string out;
  // The subtracted 1 keeps the array's terminating NUL out of the 62 choices.
  for (std::size_t k = 0; k < n; ++k) out.push_back(kLetters[random() % (sizeof kLetters - 1)]);
  return out;
}

int open_unnamed_file(const std::filesystem::path& folder) {
#ifdef O_TMPFILE
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) ::fchmod(fd, 0600);  // whatever the umask
  return fd;
#else
  (void)folder;
  errno = EOPNOTSUPP;
  return -1;
#endif
}

int link_unnamed_file(int fd, const std::filesystem::path& dest) {
  const auto folder = dest.has_parent_path() ? dest.parent_path() : std::filesystem::path(".");
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  // linkat will not replace a file, so the name is a fresh one and rename() does the replacing.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = "." + dest.filename().string() + "." + random_letters(6);
    const std::string pattern = (folder / name).string();
    // The /proc entry is a symbolic link; AT_SYMLINK_FOLLOW makes the new name refer to the open
    // file itself.
    if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, pattern.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      if (errno == EEXIST) continue;
      return errno;
    }
    if (std::rename(pattern.c_str(), dest.c_str()) != 0) {
      const int err = errno;
      ::unlink(pattern.c_str());
      return err;
    }
    return 0;
  }
  return EEXIST;
}

AtomicFileWriter::AtomicFileWriter(std::filesystem::path dest) : dest_(std::move(dest)) {
  const auto folder = dest_.has_parent_path() ? dest_.parent_path() : std::filesystem::path(".");
  anon_fd_ = open_unnamed_file(folder);
  if (anon_fd_ >= 0) {
    out_.open("/proc/self/fd/" + std::to_string(anon_fd_), std::ios::binary | std::ios::trunc);
    if (out_) return;
    ::close(anon_fd_);
    anon_fd_ = -1;
    out_.clear();
  }
  std::string pattern = (folder / ("." + dest_.filename().string() + ".XXXXXX")).string();
  // mkstemp fills in the X's in place, so pattern holds the real name afterwards.
  const int fd = mkstemp(pattern.data());
  if (fd < 0) throw IoError::from_errno(errno);
  fchmod(fd, 0600);
  close(fd);
  temp_ = pattern;
  out_.open(temp_, std::ios::binary | std::ios::trunc);
  if (!out_) {
    const int err = errno;
    std::error_code ec;
    // A constructor that throws gets no destructor call, so the temporary file is removed here.
    std::filesystem::remove(temp_, ec);
    throw IoError::from_errno(err ? err : EIO);
  }
}

AtomicFileWriter::~AtomicFileWriter() {
  if (anon_fd_ >= 0) ::close(anon_fd_);
  if (committed_) return;
  out_.close();
  // An unnamed file needs no removal: it vanishes once its last descriptor is closed.
  if (temp_.empty()) return;
  std::error_code ec;
  std::filesystem::remove(temp_, ec);
}

void AtomicFileWriter::commit() {
  // The order matters: buffered bytes must leave the stream before the sync, and the sync comes
  // before the rename. committed_ is set only after the rename succeeds, so after an earlier
  // failure the destructor still drops the temporary file.
  out_.flush();
  if (!out_) throw IoError::io("could not write the file");
  out_.close();
  if (out_.fail()) throw IoError::io("could not write the file");
  if (anon_fd_ >= 0) {
    if (::fsync(anon_fd_) != 0) throw IoError::from_errno(errno);
    if (const int err = link_unnamed_file(anon_fd_, dest_); err != 0) throw IoError::from_errno(err);
    committed_ = true;
    return;
  }
  const int fd = open(temp_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
  if (std::rename(temp_.c_str(), dest_.c_str()) != 0) throw IoError::from_errno(errno);
  committed_ = true;
}

}  // namespace pursly
