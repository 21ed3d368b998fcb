// The whole start in this process on a ledger with work waiting: the catch-up, the automatic copy
// and its pruning, the notices in their order, and a page loaded later showing what start-up added.
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "compat/toast.hpp"
#include "io/auto_backup.hpp"
#include "pages/history/history_view.hpp"
#include "program_support.hpp"
#include "shell/startup.hpp"
#include "shell/startup_jobs_logic.hpp"
#include "shell/window.hpp"
#include "store/statement.hpp"
#include "support/temp_db.hpp"
#include "theme/data_paths.hpp"
#include "ui_env.hpp"
#include "util/clock.hpp"

namespace pursly {
namespace {

namespace fs = std::filesystem;
using test::pump;

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

std::int64_t scalar(const fs::path& file, const std::string& sql) {
  auto db = Database::open(file);
  auto st = db->prepare(sql);
  return st.step() ? st.get_int64(0) : -1;
}

TEST(StartupNotices, CatchUpThenAVerifiedCopyThenPruningAndTheNoticesInThatOrder) {
  const LocalDateTime now{make_date(2026, 3, 20), 9, 0, 0};
  ScopedClock at(now);
  const fs::path db_path = database_path();
  const fs::path backups = app_data_dir() / "backups";
  fs::create_directories(backups);
  test::seed_catch_up_ledger(db_path, make_date(2026, 3, 17));
  {
    auto db = Database::open(db_path);
    db->set_setting("auto_backup_enabled", "1");
    db->set_setting("auto_backup_retention", "2");
  }
  // Older copies (only their names count for pruning) and a file of the user's own.
  for (const char* name : {"pursly-auto-2026-03-01-080000.db", "pursly-auto-2026-03-02-080000.db",
                           "pursly-auto-2026-03-03-080000.db", "notes.txt"})
    test::write_file_bytes(backups / name, "older");

  std::vector<std::string> toasts;
  adw::set_toast_listener([&](const std::string& t) { toasts.push_back(t); });
  auto app = Application::create("com.pursly.app.noticestest");
  ASSERT_TRUE(app->register_application());
  app->activate();
  const std::string copy_name = auto_backup_file_name(now);
  const auto window = app->main_window();
  ASSERT_NE(window, nullptr);
  // The window is on screen first; the copy comes after, on a worker.
  EXPECT_TRUE(window->window().get_visible());
  EXPECT_FALSE(fs::exists(backups / copy_name)) << "the copy held up the window";
  EXPECT_TRUE(toasts.empty()) << "the notices come once the window shows";
  ASSERT_TRUE(test::wait_for(
      [&] {
        return std::find(toasts.begin(), toasts.end(), startup::auto_backup_text(backups / copy_name)) !=
               toasts.end();
      },
      30000, true));
  pump(100);
  adw::set_toast_listener(nullptr);

  // The copy holds the rows the catch-up added: it was taken after them, and checked.
  EXPECT_EQ(names_in(backups),
            (std::vector<std::string>{"notes.txt", "pursly-auto-2026-03-03-080000.db", copy_name}));
  EXPECT_EQ(scalar(backups / copy_name, "SELECT COUNT(*) FROM transactions"), 5);
  EXPECT_EQ(scalar(backups / copy_name, "SELECT COUNT(*) FROM transactions WHERE recurring_id IS NOT NULL"),
            4);

  ASSERT_GE(toasts.size(), 2u);
  EXPECT_EQ(toasts[0], startup::added_recurring_text(4));
  EXPECT_EQ(toasts[1], startup::auto_backup_text(backups / copy_name));
  EXPECT_EQ(std::count(toasts.begin(), toasts.end(), std::string(startup::kBackupReminderText)), 0)
      << "the copy just taken counts as a backup";

  // History, entered now (it may have read its month in idle time before the catch-up was done),
  // lists every caught-up row of the month.
  window->sidebar().select_row(*window->sidebar().get_row_at_index(1));
  pump(50);
  ASSERT_EQ(window->stack().get_visible_child_name(), "history");
  std::vector<Id> generated;
  {
    auto db = Database::open(db_path);
    auto st = db->prepare("SELECT id FROM transactions WHERE recurring_id IS NOT NULL ORDER BY date");
    while (st.step()) generated.push_back(st.get_int64(0));
  }
  ASSERT_EQ(generated.size(), 4u);
  for (const Id id : generated) EXPECT_TRUE(window->history_view()->line_position(id).has_value()) << id;

  window->window().destroy();
  pump();
}

}  // namespace
}  // namespace pursly
