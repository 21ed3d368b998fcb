#include "store/instance_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <system_error>

namespace pursly {

InstanceLockResult lock_data_folder(const std::filesystem::path& folder) {
  using Status = InstanceLockResult::Status;
  // flock treats every open of the file as its own holder, even in one process: remember what
  // this process holds instead of opening the file again.
  static std::mutex mutex;
  static std::set<std::filesystem::path> held;
  std::lock_guard guard(mutex);
  std::error_code ec;
  std::filesystem::path key = std::filesystem::weakly_canonical(std::filesystem::absolute(folder), ec);
  if (ec) key = folder;
  if (held.contains(key)) return {Status::Held, {}};

  const std::filesystem::path file = folder / kInstanceLockName;
  // Anything but a plain file under the name would leave nothing to lock: a second process
  // would run on the same database.
  struct stat st {};
  if (::lstat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return {Status::NotAFile, S_ISDIR(st.st_mode)   ? "a folder"
                              : S_ISLNK(st.st_mode) ? "a symbolic link"
                                                    : "not a plain file"};
  // Close-on-exec: helper programs must not keep the lock after the app ends.
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0 && (errno == EACCES || errno == EROFS))
    fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    const int err = errno;
    if (err == ELOOP || err == EISDIR) return {Status::NotAFile, "not a plain file"};
    return {Status::Unavailable, std::strerror(err)};
  }
  // Made between the look and the open: the descriptor says what was opened.
  if (struct stat opened{}; ::fstat(fd, &opened) == 0 && !S_ISREG(opened.st_mode)) {
    ::close(fd);
    return {Status::NotAFile, "not a plain file"};
  }
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return {Status::HeldElsewhere, {}};
    return {Status::Unavailable, std::strerror(err)};
  }
  // The descriptor stays open, and the lock with it, until the process ends.
  held.insert(key);
  return {Status::Held, {}};
}

}  // namespace pursly
