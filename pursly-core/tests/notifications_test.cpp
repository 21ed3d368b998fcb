// The notify-send command line, checked with a fake command first on PATH.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "services/notifications.hpp"
#include "support/temp_db.hpp"

namespace pursly {
namespace {

namespace fs = std::filesystem;

// Replaces PATH with a temporary folder, so that a notify-send looked up there is the script
// written by install(). The script saves its arguments as arg1, arg2 and so on in a second folder
// and creates "done" last; wait_for_args() polls for that marker before it reads them back.
// TearDown restores the PATH that SetUp saved.
class FakeNotifySend : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("PATH")) old_path_ = old;
    setenv("PATH", bin_.path().c_str(), 1);
  }
  void TearDown() override { setenv("PATH", old_path_.c_str(), 1); }

  // The fake writes each argument to its own file, then a marker.
  void install() {
    const fs::path script = bin_.path() / "notify-send";
    test::write_file_bytes(script,
                           "#!/bin/sh\ni=0\nfor a in \"$@\"; do i=$((i+1)); printf '%s' \"$a\" > '" +
                               out_.path().string() + "/arg'$i; done\n: > '" + out_.path().string() + "/done'\n");
    // Without the execute bit the script could not be started as a command.
    chmod(script.c_str(), 0755);
  }

  std::vector<std::string> wait_for_args() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Ends at the marker or after ten seconds, so a command that never runs gives a failed
    // comparison and not a hang.
    while (!fs::exists(out_.path() / "done") && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::vector<std::string> args;
    for (int i = 1; fs::exists(out_.path() / ("arg" + std::to_string(i))); ++i)
      args.push_back(test::read_file_bytes(out_.path() / ("arg" + std::to_string(i))));
    return args;
  }

  test::TempDir bin_, out_;
  std::string old_path_;
};

TEST_F(FakeNotifySend, EachTextReachesTheCommandAsOneArgumentUnchanged) {
  install();
  const std::string title = "Budget \"Food\" -- 100%";
  // Starts like an option and holds shell syntax: the "--" before the title keeps it from being
  // parsed as an option, and a shell expanding it would change the text.
  const std::string body = "-n $HOME `id` 'quoted'\nsecond line";
  CommandNotifier notifier;
  const Notifier& seam = notifier;
  seam.send(title, body, "critical");
  const std::vector<std::string> want = {"--urgency", "critical", "--app-name=Pursly", "--", title, body};
  EXPECT_EQ(wait_for_args(), want);
}

TEST_F(FakeNotifySend, MissingCommandIsIgnored) {
  // PATH holds only an empty folder.
  send_notification("Title", "Body", "normal");
  // Gives a started process time to leave a file before the folder is checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(fs::is_empty(out_.path()));
}

}  // namespace
}  // namespace pursly
