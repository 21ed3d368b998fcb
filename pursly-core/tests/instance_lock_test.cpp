// The data-folder lock between processes: a second process is told the folder is taken until
// the first one ends; the holder itself may ask again.
#include "store/instance_lock.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "support/temp_db.hpp"

namespace pursly {
namespace {

using Status = InstanceLockResult::Status;
using test::TempDir;

// Another process that takes the lock on a folder and keeps it until told to end.
class Holder {
 public:
  explicit Holder(const std::filesystem::path& folder) {
    int up[2], down[2];
    if (pipe(up) != 0 || pipe(down) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(up[0]);
      close(down[1]);
      const char got = lock_data_folder(folder).status == Status::Held ? 'y' : 'n';
      (void)!write(up[1], &got, 1);
      char c;
      (void)!read(down[0], &c, 1);  // until the parent closes its end
      _exit(0);
    }
    close(up[1]);
    close(down[0]);
    tell_ = down[1];
    char c = 0;
    if (read(up[0], &c, 1) == 1) held_ = c == 'y';
    close(up[0]);
  }
  ~Holder() { end(); }
  bool held() const { return held_; }
  void end() {
    if (tell_ >= 0) close(tell_);
    tell_ = -1;
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int tell_ = -1;
  bool held_ = false;
};

TEST(InstanceLock, ASecondProcessIsRefusedUntilTheFirstEnds) {
  TempDir dir;
  Holder other(dir.path());
  ASSERT_TRUE(other.held());
  EXPECT_EQ(lock_data_folder(dir.path()).status, Status::HeldElsewhere);
  EXPECT_TRUE(std::filesystem::exists(dir / kInstanceLockName));

  other.end();  // the lock goes with the process, however it ends
  EXPECT_EQ(lock_data_folder(dir.path()).status, Status::Held);
  EXPECT_EQ(lock_data_folder(dir.path()).status, Status::Held) << "the holder may ask again";
}

TEST(InstanceLock, AFolderWithoutRoomForTheLockFileHoldsNothing) {
  TempDir dir;
  const auto r = lock_data_folder(dir / "missing");
  EXPECT_EQ(r.status, Status::Unavailable);
  EXPECT_FALSE(r.error.empty());
}

TEST(InstanceLock, ALockNameHoldingAFolderOrALinkIsRefused) {
  struct Case {
    const char* label;
    std::function<void(const std::filesystem::path&)> plant;
    const char* what;
  };
  const Case cases[] = {
      {"folder", [](const auto& lock) { std::filesystem::create_directory(lock); }, "a folder"},
      {"link to a file",
       [](const auto& lock) {
         test::write_file_bytes(lock.parent_path() / "elsewhere", "");
         std::filesystem::create_symlink("elsewhere", lock);
       },
       "a symbolic link"},
      {"dangling link",
       [](const auto& lock) { std::filesystem::create_symlink(lock.parent_path() / "nowhere", lock); },
       "a symbolic link"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    c.plant(dir / kInstanceLockName);
    const auto r = lock_data_folder(dir.path());
    EXPECT_EQ(r.status, Status::NotAFile);
    EXPECT_EQ(r.error, c.what);
    EXPECT_FALSE(std::filesystem::exists(dir / "nowhere")) << "the link is not followed";
    // Nothing is held, so the same folder is refused again rather than taken.
    EXPECT_EQ(lock_data_folder(dir.path()).status, Status::NotAFile);
  }
}

}  // namespace
}  // namespace pursly
