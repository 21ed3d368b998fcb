// Start-up: the real sequence in this process, a second activation, the font folder, and the
// fatal failures of the real program.
#include <gtest/gtest.h>
#include <gtkmm.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "shell/startup.hpp"
#include "shell/window.hpp"
#include "support/temp_db.hpp"
#include "ui_env.hpp"

namespace pursly {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file_bytes;

using test::private_home;
using test::pump;

TEST(Startup, ActivationBuildsTheWindowOnceAndPresentsItAgain) {
  auto app = Application::create("com.pursly.app.starttest");
  ASSERT_TRUE(app->register_application());
  app->activate();
  pump(100);
  const auto window = app->main_window();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->window().get_visible());
  EXPECT_EQ(window->stack().get_visible_child_name(), "log");
  EXPECT_TRUE(fs::exists(private_home() / "data/pursly/pursly.db"));

  // A second launch brings back the hidden window instead of building another.
  window->set_tray_available(true);
  window->window().close();
  pump(50);
  ASSERT_FALSE(window->window().get_visible());
  app->activate();
  pump(50);
  EXPECT_EQ(app->main_window(), window);
  EXPECT_TRUE(window->window().get_visible());
  EXPECT_EQ(g_list_length(gtk_application_get_windows(app->gobj())), 1u);
  window->window().destroy();
  pump();
}

TEST(Startup, RegistersOnlyLowerCaseTtfFilesDirectlyInTheFontFolder) {
  TempDir dir;
  const fs::path font = "/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Regular.ttf";
  if (!fs::exists(font)) GTEST_SKIP() << "fonts-jetbrains-mono is not installed";
  fs::copy_file(font, dir / "a.ttf");
  fs::copy_file(font, dir / "B.TTF");
  fs::copy_file(font, dir / "c.otf");
  fs::copy_file(font, dir / ".ttf");
  fs::create_directories(dir / "sub");
  fs::copy_file(font, dir / "sub" / "d.ttf");
  EXPECT_EQ(register_fonts(dir.path()), std::vector<fs::path>{dir / "a.ttf"});
  EXPECT_TRUE(register_fonts(dir / "missing").empty());
}

struct RunResult {
  int status = -1;
  std::string err;
};

// Runs the real program with private folders (and `data_home` as its data folder).
RunResult run_app(const fs::path& data_home, const fs::path& scratch) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string_view kv(*e);
    if (kv.starts_with("XDG_DATA_HOME=") || kv.starts_with("XDG_CACHE_HOME=") || kv.starts_with("XDG_CONFIG_HOME="))
      continue;
    env.emplace_back(kv);
  }
  env.push_back("XDG_DATA_HOME=" + data_home.string());
  env.push_back("XDG_CACHE_HOME=" + (scratch / "cache").string());
  env.push_back("XDG_CONFIG_HOME=" + (scratch / "config").string());
  env.push_back("ASAN_OPTIONS=detect_leaks=0");
  RunResult r;
  std::string out;
  int wait_status = 0;
  // The program stops by itself on these failures; the timeout only guards against a hang.
  Glib::spawn_sync("", std::vector<std::string>{"timeout", "30", PURSLY_APP_BINARY}, env, Glib::SpawnFlags::SEARCH_PATH,
                   {}, &out, &r.err, &wait_status);
  r.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  return r;
}

TEST(StartupFailure, UnwritableDataFolderStopsWithItsMessage) {
  TempDir dir;
  // A file where a folder should be: creation fails even for root.
  write_file_bytes(dir / "data", "not a folder");
  const auto r = run_app(dir / "data", dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("Failed to create data directory")) << r.err;
}

TEST(StartupFailure, FileThatIsNotSqliteStopsWithItsMessage) {
  TempDir dir;
  fs::create_directories(dir / "data/pursly");
  std::string junk;
  for (int i = 0; i < 200; ++i) junk += "this is not a database file ";
  write_file_bytes(dir / "data/pursly/pursly.db", junk);
  const auto r = run_app(dir / "data", dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Failed to open database"), std::string::npos) << r.err;
  EXPECT_EQ(test::read_file_bytes(dir / "data/pursly/pursly.db"), junk) << "the file is left as it was";
}

}  // namespace
}  // namespace pursly
