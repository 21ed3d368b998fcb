// The tray item on a private session bus with a stand-in tray host and notification server: the
// menu and properties the host reads, menu choices reaching the window, registration failures,
// and the real program quitting from the tray with its window state saved.
#include <adwaita.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <gtkmm.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pages/log/log_view.hpp"
#include "program_support.hpp"
#include "shell/startup.hpp"
#include "shell/window.hpp"
#include "store/database.hpp"
#include "support/temp_db.hpp"
#include "ui_env.hpp"
#include "util/clock.hpp"
#include "util/dates.hpp"

// Runs the tray over D-Bus in two ways: inside this process, where the test pumps the main loop,
// and as a separate program watched through its error output, exit status and database.
// FakeDesktop starts a script that logs what it receives as JSON lines, and the tests poll that
// log to learn the item's bus name. They call the item by that name and wait for a window to
// appear or the program to end. The desktop must be ready and the item registered before a menu
// event can be sent.
extern char** environ;

namespace pursly {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using test::read_file_bytes;
using test::TempDir;

using test::Child;
using test::gdbus_call;
using test::private_home;
using test::PrivateBus;
using test::pump;
using test::wait_for;

// Runs during static initialization, so the environment is known before the tests start. The test
// framework takes ownership of the object and deletes it.
const auto* const kBus = ::testing::AddGlobalTestEnvironment(new PrivateBus);

// Falls back to the bare name, leaving Child to find the interpreter.
std::string python() { return fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

// The stand-in desktop: a StatusNotifierWatcher and/or a notification server.
class FakeDesktop {
 public:
  // The process is started here but is not on the bus yet when the constructor returns, so call
  // wait_ready() before relying on it. The options choose which services it plays.
  explicit FakeDesktop(const std::vector<std::string>& options) {
    std::vector<std::string> argv = {python(), std::string(PURSLY_GTK_TEST_DIR) + "/fixtures/fake_desktop.py",
                                     "--log", (dir_ / "log").string()};
    argv.insert(argv.end(), options.begin(), options.end());
    child_ = std::make_unique<Child>(argv, std::map<std::string, std::string>{}, dir_ / "out", dir_ / "err");
  }
  // Returns false if the script has not logged its ready entry within 10 seconds; errors() then
  // shows what it printed.
  bool wait_ready() {
    return wait_for([&] { return !events("ready").empty(); }, 10000);
  }
  // Reads the whole log again on each call and keeps no position, so earlier entries are returned
  // too. A caller that wants only new ones has to filter them, as wait_item does with seen.
  std::vector<nlohmann::json> events(const std::string& kind) const {
    std::vector<nlohmann::json> out;
    std::istringstream lines(read_file_bytes(dir_ / "log"));
    for (std::string line; std::getline(lines, line);) {
      // The script may be halfway through writing a line. With exceptions turned off, such a line
      // is discarded now and read whole on a later call.
      auto entry = nlohmann::json::parse(line, nullptr, false);
      if (!entry.is_discarded() && entry.value("event", "") == kind) out.push_back(entry);
    }
    return out;
  }
  // The bus name of an item registered with `prefix` and not in `seen`, waiting for it.
  std::string wait_item(int timeout_ms, const std::string& prefix, bool pump_main_loop = false,
                        const std::set<std::string>& seen = {}) {
    // Stays empty on a timeout, which is how callers learn of it. If several items match, the last
    // one in the log wins.
    std::string found;
    wait_for(
        [&] {
          for (const auto& e : events("item")) {
            const std::string service = e.value("service", "");
            if (service.starts_with(prefix) && !seen.contains(service)) found = service;
          }
          return !found.empty();
        },
        timeout_ms, pump_main_loop);
    return found;
  }
  // The tray item of the application this test just started in this process. Trays of earlier
  // tests (their applications never ran, so nothing stopped them) register with every new host
  // too; they are told apart by name.
  std::string wait_new_item_of_this_process(int timeout_ms) {
    // Static, so names found through one FakeDesktop are still skipped when a later test creates
    // another.
    static std::set<std::string> seen;
    const std::string item =
        wait_item(timeout_ms, "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-", true, seen);
    // After a timeout this adds an empty string, which does no harm because a real name has to
    // start with the prefix.
    seen.insert(item);
    return item;
  }
  std::string errors() const { return read_file_bytes(dir_ / "err"); }

 private:
  // Declared before child_, so the folder exists when the process is started and is removed only
  // after child_ has been destroyed.
  TempDir dir_;
  std::unique_ptr<Child> child_;
};

// Acts as a host reporting a click, with 0 as both the event data and the timestamp. The reply
// comes back as text: "()" and a line break when the item accepts it, or text starting with
// "ERROR" when it refuses.
std::string menu_event(const std::string& dest, int id) {
  return gdbus_call(dest, "/MenuBar", "com.canonical.dbusmenu.Event", {std::to_string(id), "clicked", "<0>", "0"});
}

// Standard error of this process, into a file while it lives.
class StderrCapture {
 public:
  // Redirects descriptor 2 itself and not just the stream, so output from libraries and other
  // threads is caught as well. The flush keeps text buffered earlier out of the file.
  StderrCapture() {
    std::fflush(stderr);
    // Keeps a second descriptor for the real standard error, which the destructor needs to put it
    // back.
    saved_ = dup(2);
    const int fd = open((dir_ / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    close(fd);
  }
  // The flush comes first so that buffered text still lands in the file. The captured text is
  // printed only after the old descriptor is back, or it would be written into the file again.
  ~StderrCapture() {
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    std::fputs(text().c_str(), stderr);  // still shown in the test's output
  }
  // Can be called while the capture goes on, which the tests use to wait for a message.
  std::string text() const { return read_file_bytes(dir_ / "stderr"); }

 private:
  TempDir dir_;
  int saved_ = -1;
};

// Matches do not overlap, since the search resumes behind the last one: "aa" is found once in
// "aaa". The text searched for must not be empty, or the loop would not move on.
int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// An application of this process under an id of its own.
Glib::RefPtr<Application> new_app() {
  // Applications of earlier tests may still hold their ids on the bus, so each new one gets the
  // next number.
  static int counter = 0;
  const std::string id = "com.pursly.app.traytest" + std::to_string(++counter);
  auto app = Application::create(id.c_str());
  // Registering also runs the application's startup phase, which has to come before activate().
  EXPECT_TRUE(app->register_application());
  return app;
}

// --- the item in this process ---

class TrayInProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    // The watcher has to be up before the application starts, so that the first registration
    // already finds a host.
    ASSERT_TRUE(desktop_.wait_ready()) << desktop_.errors();
    app_ = new_app();
    app_->activate();
    item_ = desktop_.wait_new_item_of_this_process(10000);
    ASSERT_FALSE(item_.empty()) << "the item never registered";
    window_ = app_->main_window();
    ASSERT_NE(window_, nullptr);
    pump(400);  // the poller has seen the registration
  }
  void TearDown() override {
    // The windows come as a separate vector, so destroying them during the loop does not disturb
    // it. Closing only hides the main window here, so it has to be destroyed explicitly.
    for (auto* w : app_->get_windows()) w->destroy();
    pump(50);
  }
  bool visible() { return window_->window().get_visible(); }

  // The first member, so the desktop is running before the application is made and goes away after
  // the application reference is dropped.
  FakeDesktop desktop_{{"--watcher"}};
  Glib::RefPtr<Application> app_;
  std::shared_ptr<MainWindow> window_;
  std::string item_;
};

TEST_F(TrayInProcess, HostReadsTheSevenEntryMenuAndTheItemsProperties) {
  // Asks for the tree below the root, 0, with no depth limit, and with no restriction on the
  // properties returned.
  const std::string layout = gdbus_call(item_, "/MenuBar", "com.canonical.dbusmenu.GetLayout", {"0", "-1", "[]"});
  ASSERT_FALSE(layout.starts_with("ERROR")) << layout;
  // Each search begins where the previous label was found, so a label that comes too early is
  // missed and fails the test.
  std::size_t at = 0;
  for (const char* label : {"'Show Pursly'", "'Quick Add'", "'Log Expense'", "'Log Income'", "'Quit'"}) {
    const auto found = layout.find(label, at);
    ASSERT_NE(found, std::string::npos) << label << " in order in " << layout;
    at = found;
  }
  EXPECT_EQ(count_of(layout, "'type': <'separator'>"), 2) << layout;
  // Five labelled entries and two separators make seven.
  EXPECT_EQ(count_of(layout, "'visible': <true>"), 7) << layout;
  EXPECT_EQ(count_of(layout, "'enabled': <true>"), 7) << layout;
  EXPECT_EQ(count_of(layout, "'children-display': <'submenu'>"), 1) << layout;
  EXPECT_EQ(gdbus_call(item_, "/MenuBar", "org.freedesktop.DBus.Properties.Get", {"com.canonical.dbusmenu", "Version"}),
            "(<uint32 3>,)\n");
  EXPECT_TRUE(menu_event(item_, 42).starts_with("ERROR")) << "an unknown item is refused";

  // The item's properties, read as the host reads them.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_NE(bus, nullptr);
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, item_.c_str(), "/StatusNotifierItem",
                                                "org.freedesktop.DBus.Properties", "GetAll",
                                                g_variant_new("(s)", "org.kde.StatusNotifierItem"),
                                                G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  ASSERT_NE(reply, nullptr) << (error ? error->message : "");
  GVariant* props = g_variant_get_child_value(reply, 0);
  // Strings and object paths are returned as they are, other types in GVariant text form, so the
  // boolean reads "false" and the tooltip reads as a tuple. A missing property gives "(missing)",
  // which keeps it apart from IconName, whose expected value is empty.
  auto text = [&](const char* name) {
    GVariant* v = g_variant_lookup_value(props, name, nullptr);
    if (!v) return std::string("(missing)");
    std::string s = g_variant_is_of_type(v, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(v, G_VARIANT_TYPE_OBJECT_PATH)
                        ? g_variant_get_string(v, nullptr)
                        : g_variant_print(v, FALSE);
    g_variant_unref(v);
    return s;
  };
  EXPECT_EQ(text("Id"), "pursly");
  EXPECT_EQ(text("Title"), "Pursly");
  EXPECT_EQ(text("Category"), "ApplicationStatus");
  EXPECT_EQ(text("Status"), "Active");
  EXPECT_EQ(text("IconName"), "");
  EXPECT_EQ(text("Menu"), "/MenuBar");
  EXPECT_EQ(text("ItemIsMenu"), "false");
  EXPECT_EQ(text("ToolTip"), "('', [], 'Pursly - Personal Finance', '')");
  GVariant* pixmaps = g_variant_lookup_value(props, "IconPixmap", G_VARIANT_TYPE("a(iiay)"));
  ASSERT_NE(pixmaps, nullptr);
  ASSERT_EQ(g_variant_n_children(pixmaps), 2u);
  // Four bytes a pixel: 32 * 32 * 4 = 4096 and 48 * 48 * 4 = 9216.
  const std::pair<int, gsize> want[] = {{32, 4096}, {48, 9216}};
  for (gsize i = 0; i < 2; ++i) {
    gint32 w = 0, h = 0;
    GVariant* bytes = nullptr;
    // The @ay format hands out the byte array as a GVariant with its own reference, released at
    // the end of each round.
    g_variant_get_child(pixmaps, i, "(ii@ay)", &w, &h, &bytes);
    EXPECT_EQ(w, want[i].first);
    EXPECT_EQ(h, want[i].first);
    EXPECT_EQ(g_variant_n_children(bytes), want[i].second);
    g_variant_unref(bytes);
  }
  g_variant_unref(pixmaps);
  g_variant_unref(props);
  g_variant_unref(reply);
  // The session connection is shared within the process, so this only gives back the reference
  // taken above.
  g_object_unref(bus);
}

TEST_F(TrayInProcess, MenuChoicesAndActivationReachTheWindow) {
  // With the tray registered, closing only hides the window.
  window_->window().close();
  pump(50);
  ASSERT_FALSE(visible());

  // The reply only says that the item accepted the event. The command is carried out later on the
  // main loop, so the wait has to pump it.
  ASSERT_EQ(menu_event(item_, 5), "()\n");  // Log Income
  ASSERT_TRUE(wait_for([&] { return visible(); }, 3000, true));
  EXPECT_EQ(window_->stack().get_visible_child_name(), "log");
  EXPECT_TRUE(window_->log_view()->income_toggle().get_active());

  // Hidden again, so that the next wait for visible() proves the new command and not the previous
  // one.
  window_->window().close();
  pump(50);
  ASSERT_EQ(menu_event(item_, 4), "()\n");  // Log Expense
  ASSERT_TRUE(wait_for([&] { return visible(); }, 3000, true));
  EXPECT_TRUE(window_->log_view()->expense_toggle().get_active());

  window_->window().close();
  pump(50);
  EXPECT_EQ(gdbus_call(item_, "/StatusNotifierItem", "org.kde.StatusNotifierItem.Activate", {"10", "10"}), "()\n");
  EXPECT_TRUE(wait_for([&] { return visible(); }, 3000, true)) << "a primary click shows the window";

  // Two choices inside one tick are carried out in the order chosen: income, then expense.
  ASSERT_EQ(gdbus_call(item_, "/MenuBar", "com.canonical.dbusmenu.EventGroup",
                       {"[(5, 'clicked', <0>, uint32 0), (4, 'clicked', <0>, uint32 0), (42, 'clicked', <0>, uint32 0)]"}),
            "([42],)\n");
  // The reply lists the unknown id 42, and the two valid choices in the same group are still
  // carried out.
  pump(300);
  // Income was chosen first, so an active expense toggle shows that the later choice was applied
  // last.
  EXPECT_TRUE(window_->log_view()->expense_toggle().get_active());

  // Quick Add opens its own window and leaves a hidden main window hidden.
  window_->window().close();
  pump(50);
  // Counted just before the choice, so windows that are already open do not matter, only the one
  // added.
  const auto before = app_->get_windows().size();
  ASSERT_EQ(menu_event(item_, 3), "()\n");
  EXPECT_TRUE(wait_for([&] { return app_->get_windows().size() == before + 1; }, 3000, true));
  // Gives the main window time to appear by mistake before the check that it is still hidden.
  pump(150);
  EXPECT_FALSE(visible());
}

// --- registration failures ---

TEST(TrayWithoutHost, OneLineOnStandardErrorThenRegistersWhenAHostAppears) {
  // Created before the application, so that its first failure message is already captured.
  StderrCapture err;
  auto app = new_app();
  app->activate();
  const std::string failure = "[tray] Failed to register: ";
  ASSERT_TRUE(wait_for([&] { return err.text().find(failure) != std::string::npos; }, 10000, true)) << err.text();
  auto window = app->main_window();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->window().get_visible()) << "the window works without a tray";

  // The same application keeps running, so it has to notice the new host and register without
  // being activated again.
  FakeDesktop desktop({"--watcher"});
  ASSERT_TRUE(desktop.wait_ready());
  EXPECT_FALSE(desktop.wait_new_item_of_this_process(10000).empty()) << "registers once a host comes";
  pump(300);
  window->window().close();
  pump(50);
  EXPECT_FALSE(window->window().get_visible()) << "with a tray now, closing hides";
  // Counted at the very end, so the total also covers the retries and the late success.
  EXPECT_EQ(count_of(err.text(), "[tray]"), 1) << err.text();
  for (auto* w : app->get_windows()) w->destroy();
  pump(50);
}

TEST(TrayWithoutHost, ClosingTheWindowQuitsAndTheTrayThreadIsJoined) {
  StderrCapture err;
  auto app = new_app();
  bool closed = false;
  // Once the failure is known (and the poller has run), close the window as the user would.
  auto poll = Glib::signal_timeout().connect(
      [&] {
        // Returning true keeps the timer going. The main window is checked too, because it may not
        // exist yet when the timer first fires.
        if (closed || !app->main_window() || err.text().find("[tray] Failed to register: ") == std::string::npos)
          return true;
        closed = true;
        // The close runs from a timer of its own 300 ms later, while this one stops by returning
        // false.
        Glib::signal_timeout().connect_once([&] { app->main_window()->window().close(); }, 300);
        return false;
      },
      50);
  bool timed_out = false;
  // If closing the window did not end the application, run() would not return. This timer then
  // quits it after 20 seconds and records that it had to.
  auto guard = Glib::signal_timeout().connect(
      [&] {
        timed_out = true;
        app->quit();
        return false;
      },
      20000);
  const auto started = Clock::now();
  const int status = app->run(0, nullptr);
  // Both callbacks refer to local variables, so they must not outlive this function.
  poll.disconnect();
  guard.disconnect();
  EXPECT_FALSE(timed_out) << err.text();
  EXPECT_TRUE(closed);
  EXPECT_EQ(status, 0);
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(20));
}

// --- the real program ---

class TrayProgram : public ::testing::Test {
 protected:
  // Keeps the program's data, cache and settings under dir_, away from those of the user. The bus
  // address is a parameter so that a test can also name a bus that does not exist.
  std::map<std::string, std::string> env(const std::string& bus) const {
    return {{"XDG_DATA_HOME", (dir_ / "data").string()},
            {"XDG_CACHE_HOME", (dir_ / "cache").string()},
            {"XDG_CONFIG_HOME", (dir_ / "config").string()},
            {"DBUS_SESSION_BUS_ADDRESS", bus},
            {"ASAN_OPTIONS", "detect_leaks=0"}};
  }
  // The database location that follows from XDG_DATA_HOME above. A test can fill it before the
  // program starts and read it after the program ends.
  fs::path db_path() const { return dir_ / "data/pursly/pursly.db"; }
  std::string app_err() const { return read_file_bytes(dir_ / "app.err"); }
  std::unique_ptr<Child> start_app(const std::string& bus) {
    return std::make_unique<Child>(std::vector<std::string>{PURSLY_APP_BINARY}, env(bus), dir_ / "app.out",
                                   dir_ / "app.err");
  }
  TempDir dir_;
};

TEST_F(TrayProgram, StartupNotificationsThenQuitFromTheMenuSavesTheWindowState) {
  // A daily rule from yesterday: two transactions to catch up.
  const Date today = clock().today();
  const Date yesterday = add_days(today, -1);
  {
    // The inner block closes this connection before the program opens the same file.
    auto db = Database::open(db_path());
    NewRecurringTransaction rent;
    rent.amount = 950;
    rent.note = "Rent";
    rent.category_id = db->list_categories(TransactionType::Expense).front().id;
    rent.frequency = Frequency::Daily;
    rent.start_date = yesterday;
    db->insert_recurring(rent);
  }
  FakeDesktop desktop({"--watcher", "--notifications"});
  ASSERT_TRUE(desktop.wait_ready()) << desktop.errors();
  auto app = start_app(PrivateBus::address());
  // The name contains the child's process id, which tells its item from those of this process. The
  // child runs its own main loop, so nothing is pumped here.
  const std::string item = desktop.wait_item(30000, "org.kde.StatusNotifierItem-" + std::to_string(app->pid()));
  ASSERT_FALSE(item.empty()) << app_err();

  // The notifications of the start: two by command, the summary and the count in-process.
  auto summaries = [&] {
    std::vector<std::string> out;
    // Title and body are joined with a bar so that one comparison covers both.
    for (const auto& e : desktop.events("notify")) out.push_back(e.value("summary", "") + "|" + e.value("body", ""));
    return out;
  };
  // Four are expected: one for each of the two transactions, one for their count and one for the
  // month.
  ASSERT_TRUE(wait_for([&] { return summaries().size() >= 4; }, 10000));
  const auto got = summaries();
  auto has = [&](const std::string& s) { return std::find(got.begin(), got.end(), s) != got.end(); };
  EXPECT_EQ(std::count(got.begin(), got.end(), "Recurring Transaction|Rent: 950.00 USD"), 2);
  EXPECT_TRUE(has("Recurring Transactions|Added 2 recurring transaction(s)"));
  // The summary covers the current month only. Normally both days count, 2 * 950 = 1900, but on
  // the first of a month yesterday's rent belongs to the month before and 950 remains.
  const double spent = month_of(yesterday) == month_of(today) ? 1900.0 : 950.0;
  EXPECT_TRUE(has(fmt::format("Monthly Summary|This month so far: spent {:.2f} USD, earned 0.00 USD", spent)))
      << testing::PrintToString(got);

  ASSERT_EQ(menu_event(item, 7), "()\n");  // Quit
  const auto status = app->wait_exit(15000);
  // An empty status means the program was still running after 15 seconds, so this must hold before
  // the dereference.
  ASSERT_TRUE(status.has_value()) << "the program did not end: " << app_err();
  EXPECT_EQ(*status, 0) << app_err();
  EXPECT_EQ(app_err().find("[tray]"), std::string::npos) << app_err();

  // The connection was closed: everything is in pursly.db itself.
  EXPECT_TRUE(test::no_pending_log(db_path()));
  EXPECT_EQ(test::scalar_in_file_alone(db_path(), "SELECT COUNT(*) FROM transactions"), 2);
  EXPECT_EQ(test::scalar_in_file_alone(db_path(), "SELECT COUNT(*) FROM settings WHERE key = 'window_width'"),
            1);

  // Opened again only after the checks on the file by itself, which a new connection could
  // disturb.
  auto db = Database::open(db_path());
  EXPECT_TRUE(db->get_setting("window_width").has_value());
  EXPECT_TRUE(db->get_setting("window_height").has_value());
  EXPECT_EQ(db->get_setting("window_maximized"), "false");
  EXPECT_EQ(db->get_setting("last_digest_date"), format_date(today));
  // The rule has caught up through today and does not stop at yesterday's transaction.
  EXPECT_EQ(db->list_recurring(true).front().last_generated, today);
}

TEST_F(TrayProgram, WithoutASessionBusItSaysSoOnceAndKeepsRunning) {
  // The address is well formed, but nothing listens at that path, so connecting to the bus fails.
  auto app = start_app("unix:path=" + (dir_ / "no-bus-here").string());
  ASSERT_TRUE(wait_for([&] { return app_err().find("[tray] Failed to register: ") != std::string::npos; }, 30000))
      << app_err();
  // Waits beyond the first message, so that a crash or a repeated message soon after it would be
  // noticed.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(app->running()) << app_err();
  EXPECT_EQ(count_of(app_err(), "[tray]"), 1) << app_err();
  EXPECT_TRUE(fs::exists(db_path())) << "the start went on";
}

TEST_F(TrayProgram, AFailingNotificationServiceLeavesTheAppWorking) {
  FakeDesktop desktop({"--watcher", "--notifications", "--fail-notifications"});
  ASSERT_TRUE(desktop.wait_ready()) << desktop.errors();
  auto app = start_app(PrivateBus::address());
  const std::string item = desktop.wait_item(30000, "org.kde.StatusNotifierItem-" + std::to_string(app->pid()));
  ASSERT_FALSE(item.empty()) << app_err();
  // The script logs a notification even when it is told to fail it, and that entry is what this
  // wait looks for.
  ASSERT_TRUE(wait_for([&] { return !desktop.events("notify").empty(); }, 10000)) << "the summary was tried";
  EXPECT_TRUE(app->running());
  ASSERT_EQ(menu_event(item, 7), "()\n");
  // Comparing with an optional makes a timeout a plain failure, with no empty result to
  // dereference.
  EXPECT_EQ(app->wait_exit(15000), std::optional<int>(0)) << app_err();
}

}  // namespace
}  // namespace pursly
