// The whole start in this process on a data folder with something wrong in it: a log of another
// database beside the ledger, a damaged page, a file that cannot be written. Each is told in a
// message window over the shown main window, and the ledger stays as it was.
#include <adwaita.h>
#include <gtest/gtest.h>
#include <gtkmm.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "compat/dialogs.hpp"
#include "program_support.hpp"
#include "shell/startup.hpp"
#include "shell/startup_jobs_logic.hpp"
#include "shell/window.hpp"
#include "support/temp_db.hpp"
#include "theme/data_paths.hpp"
#include "ui_env.hpp"
#include "util/clock.hpp"

namespace pursly {
namespace {

namespace fs = std::filesystem;
using test::pump;

// Starts the real application on a prepared database file and checks the message dialogs the user
// gets. Each test first writes the file at database_path(), then calls start(), which activates
// the application and waits until open_messages() finds a dialog. Headings and bodies are copied
// out as plain strings, so the checks hold no widget. finish() then takes down dialogs and main
// window, before a test counts rows in the file or restores its permissions.
struct Shown {
  std::string heading;
  std::string body;
};

// The message windows on screen.
std::vector<Shown> open_messages() {
  std::vector<Shown> out;
  GListModel* toplevels = gtk_window_get_toplevels();
  for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
    auto* w = static_cast<GObject*>(g_list_model_get_item(toplevels, i));
    if (ADW_IS_MESSAGE_DIALOG(w) && gtk_widget_get_visible(GTK_WIDGET(w))) {
      auto* d = ADW_MESSAGE_DIALOG(w);
      // A dialog without a heading or body gives null, and a std::string cannot be built from
      // null, so it becomes an empty string.
      out.push_back({adw_message_dialog_get_heading(d) ? adw_message_dialog_get_heading(d) : "",
                     adw_message_dialog_get_body(d) ? adw_message_dialog_get_body(d) : ""});
    }
    g_object_unref(w);
  }
  return out;
}

void add_rows(const fs::path& file, int rows) {
  test::add_expense_rows(file, rows, "2026-01-10");
}

// Starts the application in this process; gives it once its window is shown and the notices ran.
Glib::RefPtr<Application> start(const char* id, const std::function<bool()>& until) {
  auto app = Application::create(id);
  EXPECT_TRUE(app->register_application());
  app->activate();
  EXPECT_NE(app->main_window(), nullptr);
  // The ASSERT macros cannot be used in a function that returns a value. A wait that runs out
  // therefore still gives the application back, and the caller's check on the number of messages
  // ends the test.
  EXPECT_TRUE(test::wait_for(until, 30000, true));
  return app;
}

// The dialogs are collected first and destroyed afterwards, because destroying a window takes it
// out of the toplevel list and would shift the indexes under the loop. The bare pointers stay
// valid in between, as GTK holds its own reference to a toplevel until it is destroyed.
void finish(const Glib::RefPtr<Application>& app) {
  std::vector<GtkWindow*> dialogs;
  GListModel* toplevels = gtk_window_get_toplevels();
  for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
    auto* w = static_cast<GObject*>(g_list_model_get_item(toplevels, i));
    if (ADW_IS_MESSAGE_DIALOG(w)) dialogs.push_back(GTK_WINDOW(w));
    g_object_unref(w);
  }
  for (auto* d : dialogs) gtk_window_destroy(d);
  if (auto w = app->main_window()) w->window().destroy();
  pump(50);
}

TEST(StartupChecks, ALogOfAnotherDatabaseIsSetAsideTheLedgerKeptAndTheUserTold) {
  // The set-aside name carries the time, so the clock is fixed: 09:00:00 on 20 March 2026 gives
  // the ending 20260320-090000.
  ScopedClock at(LocalDateTime{make_date(2026, 3, 20), 9, 0, 0});
  const fs::path db_path = database_path();
  add_rows(db_path, 2000);
  // Another database's unfinished log, beside the ledger under its log's name.
  test::TempDir elsewhere;
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open((elsewhere / "other.db").c_str(), &other), SQLITE_OK);
  sqlite3_exec(
      other,
      "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; CREATE TABLE notes (body TEXT); INSERT INTO "
      "notes VALUES ('x');",
      nullptr, nullptr, nullptr);
  // Read while the connection is open: closing the last one would write the log back into other.db
  // and delete it. The autocheckpoint is off for the same reason, to keep the rows in the log.
  const std::string foreign = test::read_file_bytes(elsewhere / "other.db-wal");
  sqlite3_close(other);
  ASSERT_FALSE(foreign.empty());
  test::write_file_bytes(db_path.string() + "-wal", foreign);

  auto app = start("com.pursly.app.checks.log", [] { return !open_messages().empty(); });
  const auto aside = fs::path(db_path.string() + "-wal.set-aside-20260320-090000");
  const auto shown = open_messages();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].heading, startup::foreign_log_message(db_path, aside).heading);
  EXPECT_EQ(shown[0].body, startup::foreign_log_message(db_path, aside).body);
  EXPECT_TRUE(test::read_file_bytes(aside) == foreign);
  finish(app);
  app.reset();
  pump(50);
  // Every row is still there once the program's connection is closed.
  EXPECT_EQ(test::scalar_in_file(db_path, "SELECT COUNT(*) FROM transactions WHERE date = '2026-01-10'"), 2000);
}

TEST(StartupChecks, ADamagedPageIsReportedWithTheNewestAutomaticCopy) {
  const fs::path db_path = database_path();
  add_rows(db_path, 3000);
  {
    auto db = Database::open(db_path);
    // Leaving WAL mode moves all pages into the main file. A page still in the log would be read
    // from there and hide the damage.
    db->execute_raw("PRAGMA journal_mode=DELETE");
  }
  std::string bytes = test::read_file_bytes(db_path);
  const std::size_t page = 4096;
  // Dividing and multiplying by the page size rounds the middle of the file down to a page start.
  // With 1,000,000 bytes, half is 500,000, the page starts at 122 * 4096 = 499,712, and the bytes
  // up to 503,807 are overwritten.
  for (std::size_t i = 0; i < page; ++i) bytes[bytes.size() / 2 / page * page + i] = static_cast<char>(0x5a);
  test::write_file_bytes(db_path, bytes);
  const fs::path backups = app_data_dir() / "backups";
  fs::create_directories(backups);
  // The third name has no date. Sorted as text it comes after both dated ones, so taking the
  // greatest name would pick it instead of the copy of 2 March.
  for (const char* name :
       {"pursly-auto-2026-03-01-080000.db", "pursly-auto-2026-03-02-080000.db", "pursly-auto-notes.db"})
    test::write_file_bytes(backups / name, "copy");

  auto app = start("com.pursly.app.checks.damage", [] { return !open_messages().empty(); });
  const auto shown = open_messages();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].heading, "Database Is Damaged");
  EXPECT_NE(shown[0].body.find("The newest automatic copy is " +
                               (backups / "pursly-auto-2026-03-02-080000.db").string()),
            std::string::npos)
      << shown[0].body;
  // The same advice as when the file cannot be opened at all.
  EXPECT_TRUE(shown[0].body.ends_with(
      startup::damaged_copy_advice(db_path, backups / "pursly-auto-2026-03-02-080000.db", backups)))
      << shown[0].body;
  EXPECT_TRUE(shown[0].body.starts_with(db_path.string() + " is damaged (")) << shown[0].body;
  finish(app);
}

TEST(StartupChecks, AFileThatCannotBeWrittenIsSaidAtStartAndStillShown) {
  if (::geteuid() == 0) GTEST_SKIP() << "file permissions do not stop root";
  const fs::path db_path = database_path();
  add_rows(db_path, 5);
  // The rows have to be in before this. The call replaces the whole mode, giving 0444, and the
  // last line of the test adds owner write back for 0644.
  fs::permissions(db_path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  auto app = start("com.pursly.app.checks.readonly", [] { return !open_messages().empty(); });
  const auto shown = open_messages();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].heading, startup::read_only_message(db_path).heading);
  EXPECT_EQ(shown[0].body, startup::read_only_message(db_path).body);
  EXPECT_TRUE(app->main_window()->window().get_visible()) << "the ledger can still be read";
  finish(app);
  fs::permissions(db_path, fs::perms::owner_write, fs::perm_options::add);
}

}  // namespace
}  // namespace pursly
