#pragma once
// Real programs started by the display tests: a child process with its output in files, a
// session bus of the test program's own, and gdbus calls on it.
#include <fcntl.h>
#include <glibmm.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "store/database.hpp"
#include "store/statement.hpp"
#include "support/temp_db.hpp"

extern char** environ;

namespace pursly::test {

namespace program_detail {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
}  // namespace program_detail
using program_detail::Clock;
namespace fs = std::filesystem;

inline bool wait_for(const std::function<bool()>& done, int timeout_ms, bool pump_main_loop = false) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (pump_main_loop)
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
    if (done()) return true;
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// A program started for a test, its output in files; always ended (SIGTERM, then SIGKILL).
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
        const fs::path& out, const fs::path& err) {
    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e) {
      const std::string kv(*e);
      if (!env.contains(kv.substr(0, kv.find('=')))) env_strings.push_back(kv);
    }
    for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);
    std::vector<char*> envp, args;
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_copy = argv;
    for (auto& s : argv_copy) args.push_back(s.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Child() { stop(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return pid_ > 0; }
  bool running() {
    if (pid_ <= 0) return false;
    int status = 0;
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == 0) return true;
    if (r == pid_) finish(status);
    return false;
  }
  // The exit status once the program ended by itself within the time, else nothing.
  std::optional<int> wait_exit(int timeout_ms) {
    wait_for([&] { return !running(); }, timeout_ms);
    if (pid_ > 0) return std::nullopt;
    return exit_status_;
  }
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    if (!wait_for([&] { return !running(); }, 5000)) {
      kill(pid_, SIGKILL);
      int status = 0;
      waitpid(pid_, &status, 0);
      pid_ = -1;
    }
  }
  pid_t pid() const { return pid_; }

 private:
  void finish(int status) {
    exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    pid_ = -1;
  }
  pid_t pid_ = -1;
  std::optional<int> exit_status_;
};

// A session bus of this test program's own, so no other program (or running Pursly) meets it.
class PrivateBus : public ::testing::Environment {
 public:
  void SetUp() override {
    const fs::path socket = dir_ / "bus";
    daemon_ =
        std::make_unique<Child>(std::vector<std::string>{"dbus-daemon", "--session", "--nofork",
                                                         "--address=unix:path=" + socket.string()},
                                std::map<std::string, std::string>{}, dir_ / "bus.out", dir_ / "bus.err");
    ASSERT_TRUE(daemon_->started());
    ASSERT_TRUE(wait_for([&] { return fs::exists(socket); }, 5000)) << read_file_bytes(dir_ / "bus.err");
    address_ = "unix:path=" + socket.string();
    setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
  }
  void TearDown() override {
    // The bus goes away first: the process must not end itself with the lost connection.
    if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
      g_dbus_connection_set_exit_on_close(bus, FALSE);
      g_object_unref(bus);
    }
    daemon_.reset();
  }
  static const std::string& address() { return address_; }

 private:
  TempDir dir_;
  std::unique_ptr<Child> daemon_;
  static inline std::string address_;
};

// Runs gdbus on the private bus; gives its output, or "ERROR: ..." when the call failed.
inline std::string gdbus_call(const std::string& dest, const std::string& path, const std::string& method,
                              const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"gdbus", "call",          "--session", "--timeout", "5",    "--dest",
                                   dest,    "--object-path", path,        "--method",  method, "--"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string out, err;
  int status = 0;
  Glib::spawn_sync("", argv, Glib::SpawnFlags::SEARCH_PATH, {}, &out, &err, &status);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "ERROR: " + err;
  return out;
}

// Runs an action of the application with id `app_id` on the session bus ("()\n" when done).
inline std::string activate_app_action(const std::string& app_id, const std::string& action) {
  std::string path = "/" + app_id;
  for (char& c : path)
    if (c == '.') c = '/';
  return gdbus_call(app_id, path, "org.gtk.Actions.Activate", {action, "[]", "{}"});
}

// The first column of `sql` run on the database file, opened read-only; -1 when it cannot be read.
inline long long scalar_in_file(const fs::path& file, const std::string& sql) {
  sqlite3* raw = nullptr;
  long long value = -1;
  if (sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(raw, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
      value = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
  }
  sqlite3_close(raw);
  return value;
}

// The same on a copy of the database file alone, as someone who copies only pursly.db (no -wal
// beside it) would see it.
inline long long scalar_in_file_alone(const fs::path& db, const std::string& sql) {
  TempDir dir;
  std::error_code ec;
  fs::copy_file(db, dir / "copy.db", ec);
  if (ec) return -1;
  return scalar_in_file(dir / "copy.db", sql);
}

// A seeded file: one expense of 12.50 and a daily "Gym" rule of 30 from `rule_start` on, for the
// start-up catch-up.
inline void seed_catch_up_ledger(const fs::path& db_path, Date rule_start) {
  auto db = Database::open(db_path);
  const Id food = db->list_categories(TransactionType::Expense).front().id;
  db->prepare(
        "INSERT INTO transactions (amount, type, category_id, date, created_at) VALUES (12.5, 'expense', ?1, "
        "'2026-01-05', '2026-01-05T10:00:00+00:00')")
      .bind_all(food)
      .run();
  NewRecurringTransaction rule;
  rule.amount = 30;
  rule.note = "Gym";
  rule.category_id = food;
  rule.frequency = Frequency::Daily;
  rule.start_date = rule_start;
  db->insert_recurring(rule);
}

// True when nothing waits in a write-ahead log beside the file.
inline bool no_pending_log(const fs::path& db) {
  std::error_code ec;
  const fs::path wal = db.string() + "-wal";
  return !fs::exists(wal, ec) || fs::file_size(wal, ec) == 0;
}

}  // namespace pursly::test
