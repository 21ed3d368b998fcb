// Start-up: the real sequence in this process, a second activation, the font folder, the failure
// window, and the real program: a clean quit, failures that wait for the user, one instance per
// data folder.
#include <gtest/gtest.h>
#include <gtkmm.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include "program_support.hpp"
#include "shell/startup.hpp"
#include "shell/window.hpp"
#include "support/temp_db.hpp"
#include "ui_env.hpp"
#include "util/clock.hpp"
#include "util/dates.hpp"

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

const auto* const kBus = ::testing::AddGlobalTestEnvironment(new test::PrivateBus);

// The descendant of `widget` with this widget name, or nullptr.
GtkWidget* find_named(GtkWidget* widget, const char* name) {
  if (g_strcmp0(gtk_widget_get_name(widget), name) == 0) return widget;
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c))
    if (GtkWidget* found = find_named(c, name)) return found;
  return nullptr;
}

TEST(StartupFailureWindow, ShowsTheLineAndThePathAndClosingEndsTheApplication) {
  auto app = Application::create("com.pursly.app.failtest");
  ASSERT_TRUE(app->register_application());
  app->show_startup_failure("Failed to open database: file is not a database",
                            "/home/u/.local/share/pursly/pursly.db");
  pump(50);
  ASSERT_EQ(app->get_windows().size(), 1u);
  GtkWidget* window = GTK_WIDGET(app->get_windows().front()->gobj());
  EXPECT_TRUE(gtk_widget_get_visible(window));
  GtkWidget* text = find_named(window, "startup-failure-text");
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(text)),
               "Failed to open database: file is not a database\n\n/home/u/.local/share/pursly/pursly.db");
  EXPECT_FALSE(gtk_label_get_use_markup(GTK_LABEL(text)));
  EXPECT_TRUE(app->startup_failed());

  GtkWidget* close = find_named(window, "startup-failure-close");
  ASSERT_NE(close, nullptr);
  g_signal_emit_by_name(close, "clicked");
  pump(50);
  EXPECT_TRUE(app->get_windows().empty()) << "nothing is left to keep the application running";
}

// The real program on a private home of its own.
class Program : public ::testing::Test {
 protected:
  fs::path data_home() const { return dir_ / "data"; }
  fs::path db_path() const { return data_home() / "pursly/pursly.db"; }
  std::unique_ptr<test::Child> start(const std::string& tag,
                                     const std::string& bus = test::PrivateBus::address()) {
    return std::make_unique<test::Child>(std::vector<std::string>{PURSLY_APP_BINARY},
                                         std::map<std::string, std::string>{
                                             {"XDG_DATA_HOME", data_home().string()},
                                             {"XDG_CACHE_HOME", (dir_ / "cache").string()},
                                             {"XDG_CONFIG_HOME", (dir_ / "config").string()},
                                             {"DBUS_SESSION_BUS_ADDRESS", bus},
                                             {"ASAN_OPTIONS", "detect_leaks=0"},
                                         },
                                         dir_ / (tag + ".out"), dir_ / (tag + ".err"));
  }
  std::string err(const std::string& tag) const { return test::read_file_bytes(dir_ / (tag + ".err")); }
  // Quits the running program through its "quit" action, as soon as it answers on the bus.
  bool quit_by_action() {
    return test::wait_for([] { return test::activate_app_action(kApplicationId, "quit") == "()\n"; }, 30000);
  }
  // A seeded file: one transaction and a daily rule from three days ago (four to catch up).
  void seed() { test::seed_catch_up_ledger(db_path(), add_days(clock().today(), -3)); }
  TempDir dir_;
};

TEST_F(Program, QuitLeavesEveryRowInTheDatabaseFileItself) {
  seed();
  // What a restore killed half-way leaves: removed at start, while nothing else can restore.
  const fs::path stale = db_path().string() + ".restore-Ab3xY9";
  write_file_bytes(stale, "SQLite format 3");
  auto app = start("app");
  ASSERT_TRUE(quit_by_action()) << err("app");
  EXPECT_FALSE(fs::exists(stale));
  ASSERT_EQ(app->wait_exit(15000), std::optional<int>(0)) << err("app");
  EXPECT_TRUE(test::no_pending_log(db_path())) << "the connection was closed";
  // What start-up and quitting wrote is in pursly.db alone: the caught-up rows and the settings.
  EXPECT_EQ(test::scalar_in_file_alone(db_path(), "SELECT COUNT(*) FROM transactions"), 5);
  EXPECT_EQ(test::scalar_in_file_alone(db_path(),
                                       "SELECT COUNT(*) FROM transactions WHERE recurring_id IS NOT NULL"),
            4);
  EXPECT_EQ(test::scalar_in_file_alone(
                db_path(), "SELECT COUNT(*) FROM settings WHERE key IN ('window_width', 'last_digest_date')"),
            2);
}

// A ledger that lost only its version opens as that ledger: the version is found from its tables
// and written back, and the default categories are not added a second time.
TEST_F(Program, ALedgerWithoutItsVersionOpensAsThatLedger) {
  seed();
  std::int64_t categories = 0;
  {
    auto db = Database::open(db_path());
    categories = db->list_categories(TransactionType::Expense).size() +
                 db->list_categories(TransactionType::Income).size();
    db->execute_raw("DROP TABLE schema_version");
  }
  auto app = start("app");
  ASSERT_TRUE(quit_by_action()) << err("app");
  ASSERT_EQ(app->wait_exit(15000), std::optional<int>(0)) << err("app");
  EXPECT_EQ(test::scalar_in_file_alone(db_path(), "SELECT version FROM schema_version"), kSchemaVersion);
  EXPECT_EQ(test::scalar_in_file_alone(db_path(), "SELECT COUNT(*) FROM categories"), categories);
  EXPECT_EQ(test::scalar_in_file_alone(db_path(), "SELECT COUNT(*) FROM subscription_categories"), 24);
  EXPECT_EQ(test::scalar_in_file_alone(db_path(), "SELECT COUNT(*) FROM transactions"), 5);  // caught up
}

TEST_F(Program, StartUpFailuresStayOnScreenUntilClosedAndWriteNothing) {
  struct Case {
    std::string label;
    std::function<fs::path()> make;  // gives the file that must stay as it is
    std::string line;                // how the line on standard error starts
  };
  const std::vector<Case> cases = {
      {"a file where the data folder should be",
       [&] {
         write_file_bytes(data_home(), "not a folder");
         return data_home();
       },
       "Failed to create data directory: "},
      {"a file that is not a database",
       [&] {
         fs::create_directories(db_path().parent_path());
         std::string junk;
         for (int i = 0; i < 200; ++i) junk += "this is not a database file ";
         write_file_bytes(db_path(), junk);
         return db_path();
       },
       "Failed to open database: "},
      {"a damaged database",
       [&] {
         { Database::open(db_path()); }
         // The header survives, the pages are gone.
         write_file_bytes(db_path(), test::read_file_bytes(db_path()).substr(0, 100) + std::string(50, '\0'));
         return db_path();
       },
       "Failed to open database: "},
      {"a database of a newer version",
       [&] {
         { Database::open(db_path())->set_schema_version(kSchemaVersion + 1); }
         return db_path();
       },
       "Failed to open database: " + db_path().string() +
           " comes from a newer version of Pursly (schema version 12;"},
      // A version that makes no sense would re-run every migration over the ledger.
      {"a ledger at version 0",
       [&] {
         seed();
         Database::open(db_path())->execute_raw("UPDATE schema_version SET version = 0");
         return db_path();
       },
       "Failed to open database: " + db_path().string() + " has schema version 0,"},
      {"a ledger with two versions",
       [&] {
         seed();
         Database::open(db_path())->execute_raw("INSERT INTO schema_version (version) VALUES (3)");
         return db_path();
       },
       "Failed to open database: " + db_path().string() + " holds 2 schema versions instead of one."},
      // Without a lock file nothing would keep a second instance off the same file.
      {"a folder where the lock file should be",
       [&] {
         seed();
         fs::create_directory(db_path().parent_path() / "pursly.lock");
         return db_path();
       },
       "Failed to lock the data folder: " + (db_path().parent_path() / "pursly.lock").string() +
           " is a folder,"},
      {"a link where the lock file should be",
       [&] {
         seed();
         fs::create_symlink(dir_ / "elsewhere.lock", db_path().parent_path() / "pursly.lock");
         return db_path();
       },
       "Failed to lock the data folder: " + (db_path().parent_path() / "pursly.lock").string() +
           " is a symbolic link,"},
  };
  for (const auto& c : cases) {
    std::error_code ec;
    fs::remove_all(data_home(), ec);
    const fs::path kept = c.make();
    const std::string before = test::read_file_bytes(kept);
    auto app = start("failing");
    ASSERT_TRUE(test::wait_for([&] { return err("failing").find(c.line) != std::string::npos; }, 30000))
        << c.label << ": " << err("failing");
    EXPECT_TRUE(err("failing").starts_with(c.line)) << c.label << ": " << err("failing");
    // It waits for the user to close its message window instead of vanishing.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(app->running()) << c.label;
    ASSERT_TRUE(quit_by_action()) << c.label;
    EXPECT_EQ(app->wait_exit(15000), std::optional<int>(1)) << c.label << ": " << err("failing");
    EXPECT_TRUE(test::read_file_bytes(kept) == before) << c.label << ": the file was changed";
    EXPECT_FALSE(fs::exists(db_path().string() + "-wal")) << c.label;
  }
}

// Every entry under a folder: its kind and, for a plain file, its bytes (a pipe is never opened).
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    const auto kind = fs::symlink_status(e.path()).type();
    out[e.path().lexically_relative(folder).string()] = kind == fs::file_type::regular
                                                            ? test::read_file_bytes(e.path())
                                                            : "kind " + std::to_string(int(kind));
  }
  return out;
}

// What a run of the ledger's own connection left in its log when it was killed before a checkpoint.
std::string own_log(const fs::path& db, const std::string& statements) {
  TempDir scratch;
  fs::copy_file(db, scratch / "pursly.db");
  sqlite3* raw = nullptr;
  EXPECT_EQ(sqlite3_open((scratch / "pursly.db").c_str(), &raw), SQLITE_OK);
  sqlite3_exec(raw, "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;", nullptr, nullptr, nullptr);
  EXPECT_EQ(sqlite3_exec(raw, statements.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  const std::string log = test::read_file_bytes(scratch / "pursly.db-wal");
  sqlite3_close(raw);
  return log;
}

TEST_F(Program, PlantedFilesAtStartAreToldAndNoByteOfTheUsersFilesChanges) {
  const fs::path backups = db_path().parent_path() / "backups";
  const fs::path newest = backups / "pursly-auto-2026-03-02-080000.db";
  struct Case {
    std::string label;
    std::function<void()> plant;
    std::vector<std::string> says;  // the line on standard error starts with the first, holds the others
  };
  const std::string one_more =
      "INSERT INTO transactions (amount, type, category_id, date, created_at) SELECT 9, 'expense', MIN(id), "
      "'2026-02-12', '2026-02-12T10:00:00+00:00' FROM categories;";
  const std::vector<Case> cases = {
      // A newer release killed before its checkpoint: the version it wrote is in the log.
      {"a newer version in the log",
       [&] {
         write_file_bytes(db_path().string() + "-wal",
                          own_log(db_path(), "UPDATE schema_version SET version = 12;" + one_more));
       },
       {"Failed to open database: " + db_path().string() +
            " comes from a newer version of Pursly (schema version 12;",
        "It was left unchanged."}},
      {"a named pipe as the index of the ledger's own log",
       [&] {
         write_file_bytes(db_path().string() + "-wal", own_log(db_path(), one_more));
         ASSERT_EQ(::mkfifo((db_path().string() + "-shm").c_str(), 0600), 0);
       },
       {"Failed to open database: " + db_path().string() +
            "-shm is a named pipe, not a file of the database.",
        "Nothing was changed"}},
      {"a file cut in half, with automatic copies",
       [&] {
         const std::string bytes = test::read_file_bytes(db_path());
         write_file_bytes(db_path(), bytes.substr(0, bytes.size() / 2));
         fs::create_directories(backups);
         for (const char* name : {"pursly-auto-2026-03-01-080000.db", "pursly-auto-2026-03-02-080000.db"})
           write_file_bytes(backups / name, "copy");
       },
       {"Failed to open database: " + db_path().string() + " is damaged (the file is cut short",
        "It was left unchanged. The newest automatic copy is " + newest.string() +
            ". To go back to it, quit Pursly"}},
  };
  for (const auto& c : cases) {
    std::error_code ec;
    fs::remove_all(data_home(), ec);
    test::add_expense_rows(db_path(), 3000, "2026-02-10");
    c.plant();
    const auto before = snapshot(data_home());
    auto app = start("planted");
    ASSERT_TRUE(test::wait_for([&] { return err("planted").find(c.says[0]) != std::string::npos; }, 30000))
        << c.label << ": " << err("planted");
    EXPECT_TRUE(err("planted").starts_with(c.says[0])) << c.label << ": " << err("planted");
    for (const auto& part : c.says)
      EXPECT_NE(err("planted").find(part), std::string::npos) << c.label << ": " << err("planted");
    ASSERT_TRUE(quit_by_action()) << c.label;
    EXPECT_EQ(app->wait_exit(15000), std::optional<int>(1)) << c.label;
    // The lock file is the program's own; everything else is exactly as planted.
    auto after = snapshot(data_home());
    after.erase("pursly/pursly.lock");
    EXPECT_EQ(after, before) << c.label;
  }
}

TEST_F(Program, AReadOnlyDataFolderOpensTheLedgerReadOnly) {
  if (::geteuid() == 0)
    GTEST_SKIP() << "folder permissions do not stop root; the read-only opening is tested in the core tests";
  seed();
  const fs::path folder = db_path().parent_path();
  const auto before = snapshot(data_home());
  fs::permissions(db_path(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  auto app = start("readonly");
  const bool quit = quit_by_action();
  const auto status = app->wait_exit(15000);
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
  fs::permissions(db_path(), fs::perms::owner_write, fs::perm_options::add);
  EXPECT_TRUE(quit) << err("readonly");
  EXPECT_EQ(status, std::optional<int>(0)) << err("readonly");
  EXPECT_EQ(err("readonly").find("Failed to open database"), std::string::npos) << err("readonly");
  EXPECT_EQ(snapshot(data_home()), before);
}

TEST_F(Program, WithoutASessionBusASecondInstanceLeavesTheFileToTheFirst) {
  seed();
  // Two launches at once, and no bus through which the second could hand over to the first.
  const std::string no_bus = "unix:path=" + (dir_ / "no-bus-here").string();
  auto one = start("one", no_bus);
  auto two = start("two", no_bus);
  auto refused = [&](const std::string& tag) {
    return err(tag).find("Pursly is already running") != std::string::npos;
  };
  ASSERT_TRUE(test::wait_for([&] { return refused("one") || refused("two"); }, 30000)) << "both kept running";
  const bool second_is_two = refused("two");
  auto& stopped = second_is_two ? two : one;
  auto& running = second_is_two ? one : two;
  // Someone who started it from the desktop sees no standard error: the refusal waits in a window.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(stopped->running()) << "the message window stays until it is closed";
  EXPECT_TRUE(running->running());
  EXPECT_FALSE(refused(second_is_two ? "one" : "two"));
  stopped->stop();

  // The first one's catch-up, and nobody else's.
  const std::string done = "SELECT COUNT(*) FROM recurring_transactions WHERE last_generated = '" +
                           format_date(clock().today()) + "'";
  auto scalar = [&](const std::string& sql) {
    auto db = Database::open(db_path());
    auto st = db->prepare(sql);
    return st.step() ? st.get_int64(0) : -1;
  };
  ASSERT_TRUE(test::wait_for([&] { return scalar(done) == 1; }, 30000));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM transactions WHERE recurring_id IS NOT NULL"), 4);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM (SELECT 1 FROM transactions GROUP BY recurring_id, date HAVING "
                   "COUNT(*) > 1)"),
            0);
}

}  // namespace
}  // namespace pursly
