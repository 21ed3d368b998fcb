// A restore from the Backup sub-page in the running application (its own start-up, instance
// lock and shutdown), then the real program started again on what the restore left.
#include <adwaita.h>
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "compat/dialogs.hpp"
#include "io/backup.hpp"
#include "pages/settings/data_page_support.hpp"
#include "pages/settings/settings_view.hpp"
#include "program_support.hpp"
#include "shell/startup.hpp"
#include "shell/window.hpp"
#include "store/statement.hpp"
#include "support/temp_db.hpp"
#include "theme/data_paths.hpp"
#include "ui_env.hpp"
#include "widgets_ui_support.hpp"

namespace pursly {
namespace {

namespace fs = std::filesystem;
using test::private_home;

const auto* const kBus = ::testing::AddGlobalTestEnvironment(new test::PrivateBus);

void add_expense(const Database& db, double amount, const std::string& note) {
  const Id food = db.list_categories(TransactionType::Expense).front().id;
  db.prepare(
        "INSERT INTO transactions (amount, type, category_id, date, note, created_at) VALUES (?1, 'expense', "
        "?2, '2026-01-05', ?3, '2026-01-05T10:00:00+00:00')")
      .bind_all(amount, food, note)
      .run();
}

// The notes of every transaction in the file, in id order.
std::vector<std::string> notes_in(const fs::path& path) {
  auto db = Database::open(path);
  std::vector<std::string> notes;
  auto st = db->prepare("SELECT note FROM transactions ORDER BY id");
  while (st.step()) notes.push_back(st.get_text(0));
  return notes;
}

bool has_restore_leftovers(const fs::path& folder) {
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().starts_with("pursly.db.restore-")) return true;
  return false;
}

// Set in the process that drives the restore: the data home it works on.
constexpr const char* kDriverVariable = "PURSLY_RESTORE_DRIVER_HOME";

// The running application restores `archive` from its Backup sub-page and quits by itself.
void drive_restore(const fs::path& archive) {
  const fs::path db_path = database_path();
  auto app = Application::create("com.pursly.app.restoreprogram");
  data_page::set_file_chooser_hook([&](const data_flows::FileRequest&) { return std::optional(archive); });

  // Settings, Backup, a row written just before (still in the log when the restore runs),
  // Restore, confirm; then the app's own quit.
  enum class Step { Window, Row, Confirm, Quit } step = Step::Window;
  bool timed_out = false;
  const auto started = std::chrono::steady_clock::now();
  Glib::signal_timeout().connect(
      [&] {
        if (std::chrono::steady_clock::now() - started > std::chrono::seconds(40)) {
          timed_out = true;
          app->quit();
          return false;
        }
        const auto& window = app->main_window();
        switch (step) {
          case Step::Window:
            if (!window) return true;
            window->stack().set_visible_child("settings");
            window->settings_view()->stack().set_visible_child("backup");
            step = Step::Row;
            return true;
          case Step::Row: {
            GtkWidget* row =
                uitest::find_row(GTK_WIDGET(window->settings_view()->root().gobj()), "Restore from Backup");
            if (!row) return true;
            {
              // Another connection of this process: not the last one, so its row stays in the log.
              auto other = Database::open(db_path);
              add_expense(*other, 40, "just before the restore");
            }
            adw_action_row_activate(ADW_ACTION_ROW(row));
            step = Step::Confirm;
            return true;
          }
          case Step::Confirm:
            if (adw::respond_to_open_alert("restore")) step = Step::Quit;
            return true;
          case Step::Quit:
            return true;
        }
        return true;
      },
      50);
  const int status = app->run(0, nullptr);
  data_page::set_file_chooser_hook(nullptr);
  ASSERT_FALSE(timed_out) << "the application did not quit after the restore";
  EXPECT_EQ(status, 0);
  EXPECT_EQ(step, Step::Quit);
  EXPECT_EQ(app->main_window(), nullptr) << "shutdown let go of the window and the store";
}

// A program started for this test, on the given private folders.
std::map<std::string, std::string> program_env(const fs::path& home) {
  return {{"XDG_DATA_HOME", (home / "data").string()},
          {"XDG_CACHE_HOME", (home / "cache").string()},
          {"XDG_CONFIG_HOME", (home / "config").string()},
          {"DBUS_SESSION_BUS_ADDRESS", test::PrivateBus::address()},
          {"ASAN_OPTIONS", "detect_leaks=0"}};
}

TEST(RestoreProgram, QuitAfterRestoreLeavesTheArchiveAloneInTheFileForTheNextStart) {
  // The restore runs in a process of its own, which ends like the program does: the instance
  // lock is held until the process ends.
  if (const char* home = std::getenv(kDriverVariable)) {
    setenv("XDG_DATA_HOME", (fs::path(home) / "data").c_str(), 1);
    return drive_restore(fs::path(home) / "before.pursly");
  }
  const fs::path home = private_home().path();
  const fs::path db_path = home / "data/pursly/pursly.db";
  const fs::path archive = home / "before.pursly";
  fs::create_directories(db_path.parent_path());
  {
    auto db = Database::open(db_path);
    add_expense(*db, 10, "kept one");
    add_expense(*db, 20, "kept two");
    create_backup(*db, archive);
    add_expense(*db, 30, "after the backup");
  }
  test::TempDir run;
  {
    auto env = program_env(home);
    env[kDriverVariable] = home.string();
    test::Child driver(
        {fs::read_symlink("/proc/self/exe").string(),
         "--gtest_filter=" +
             std::string(::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name()) + "." +
             ::testing::UnitTest::GetInstance()->current_test_info()->name()},
        env, run / "driver.out", run / "driver.err");
    ASSERT_EQ(driver.wait_exit(60000), std::optional<int>(0)) << test::read_file_bytes(run / "driver.out");
  }

  // What the next open reads is the archive alone: nothing of the old database beside it.
  const std::vector<std::string> archived = {"kept one", "kept two"};
  EXPECT_TRUE(test::no_pending_log(db_path));
  EXPECT_FALSE(fs::exists(db_path.string() + "-shm"));
  EXPECT_EQ(test::scalar_in_file_alone(db_path, "SELECT COUNT(*) FROM transactions"), 2);
  EXPECT_FALSE(has_restore_leftovers(db_path.parent_path()));

  // The real program starts on it, holds it and quits cleanly; the data is still the archive's.
  test::Child program({PURSLY_APP_BINARY}, program_env(home), run / "app.out", run / "app.err");
  ASSERT_TRUE(
      test::wait_for([] { return test::activate_app_action(kApplicationId, "quit") == "()\n"; }, 30000))
      << test::read_file_bytes(run / "app.err");
  ASSERT_EQ(program.wait_exit(15000), std::optional<int>(0)) << test::read_file_bytes(run / "app.err");
  EXPECT_TRUE(test::no_pending_log(db_path));
  EXPECT_EQ(notes_in(db_path), archived);
  auto db = Database::open(db_path);
  auto check = db->prepare("PRAGMA integrity_check");
  ASSERT_TRUE(check.step());
  EXPECT_EQ(check.get_text(0), "ok");
}

}  // namespace
}  // namespace pursly
