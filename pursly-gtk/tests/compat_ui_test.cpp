// The thin layer over libadwaita that every page uses: signals, rows, toasts and dialogs.
#include <adwaita.h>
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "compat/adw.hpp"
#include "compat/dialogs.hpp"
#include "compat/toast.hpp"
#include "compat/widgets.hpp"
#include "widgets_ui_support.hpp"

namespace pursly::adw {
namespace {

// Runs during static initialization, before main and so before GTK reads these variables. The
// first two keep a value the caller has already set, while the settings backend is forced to
// memory so that tests leave stored settings alone.
[[maybe_unused]] const bool kQuietDisplay = [] {
  setenv("GTK_A11Y", "none", 0);
  setenv("GSK_RENDERER", "cairo", 0);
  setenv("GSETTINGS_BACKEND", "memory", 1);
  return true;
}();

// With 0 it handles what is ready and returns. With a time it keeps polling every 5 ms until the
// deadline, which timers and animations need, because the inner loop does not block and would
// otherwise stop as soon as nothing is pending.
void pump(int ms = 0) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  do {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  } while (std::chrono::steady_clock::now() < until);
}

class CompatEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    app_ = Gtk::Application::create("com.pursly.app.compattest");
    // Registering the application emits startup, so this handler has to be connected first for
    // libadwaita to be ready before any test creates a widget.
    app_->signal_startup().connect([] { adw_init(); });
    ASSERT_TRUE(app_->register_application());
  }
  Glib::RefPtr<Gtk::Application> app_;
};
// Initializing this constant registers the environment before main runs the tests. GoogleTest
// takes ownership of the object and deletes it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new CompatEnvironment);

TEST(CompatRows, UserTextIsShownAsTyped) {
  ActionRow row("Food & Drink <b>", "Tom's \"fun\" & games");
  EXPECT_EQ(row.get_title(), "Food & Drink <b>");
  EXPECT_EQ(row.get_subtitle(), "Tom's \"fun\" & games");
  // With markup off the title is shown literally, so an ampersand or a tag in a user's text needs
  // no escaping.
  EXPECT_FALSE(adw_preferences_row_get_use_markup(ADW_PREFERENCES_ROW(row.gobj())));

  StatusPage page("Title", "Rent & bills <i>");
  EXPECT_EQ(page.get_description(), "Rent &amp; bills &lt;i&gt;") << "escaped for its markup label";
}

TEST(CompatRows, SwitchRowReportsOnlyChangesAfterConnecting) {
  SwitchRow row("Notifications");
  int changes = 0;
  row.set_active(true);  // initial state: nothing listens yet
  row.connect_toggled([&] { ++changes; });
  EXPECT_EQ(changes, 0);
  // The row was switched on before the handler was connected, so this is the first change it hears
  // of.
  row.set_active(false);
  EXPECT_EQ(changes, 1);
  EXPECT_FALSE(row.get_active());
}

TEST(CompatRows, EntryRowTextAndSignals) {
  EntryRow row("Payee");
  int changed = 0, applied = 0;
  row.connect_changed([&] { ++changed; });
  row.signal_apply().connect([&] { ++applied; });
  row.set_text("Corner shop");
  EXPECT_EQ(row.get_text(), "Corner shop");
  // Replacing the text may be reported more than once, so only a lower bound is checked.
  EXPECT_GE(changed, 1);
  g_signal_emit_by_name(row.gobj(), "apply");
  EXPECT_EQ(applied, 1);
}

TEST(CompatSignals, HandlerOfADestroyedReceiverIsDropped) {
  // Deriving from sigc::trackable lets a slot made with mem_fun notice that its object has gone.
  // Without it the second emission would call into freed memory.
  struct Receiver : sigc::trackable {
    int* hits;
    void on_apply() { ++*hits; }
  };
  EntryRow row("Note");
  int hits = 0;
  // The empty braces initialize the base class, and the pointer follows as the first member.
  auto* receiver = new Receiver{{}, &hits};
  signal<"apply">(row).connect(sigc::mem_fun(*receiver, &Receiver::on_apply));
  g_signal_emit_by_name(row.gobj(), "apply");
  EXPECT_EQ(hits, 1);
  delete receiver;
  g_signal_emit_by_name(row.gobj(), "apply");
  EXPECT_EQ(hits, 1);
}

TEST(CompatToast, TitlesReachTheOverlayAsTyped) {
  Gtk::Window window;
  ToastOverlay overlay;
  Gtk::Label content("page");
  overlay.set_child(content);
  window.set_child(overlay);
  std::vector<std::string> seen;
  set_toast_listener([&](const std::string& t) { seen.push_back(t); });
  toast(overlay, "Saved: 12.50 USD");
  toast(overlay, "Error: Food & Drink <oops>", {.timeout_seconds = 2u, .button_label = "Undo", .on_button = [] {}});
  // The listener captures a local vector, so it is removed before that vector goes out of scope.
  set_toast_listener(nullptr);
  EXPECT_EQ(seen, (std::vector<std::string>{"Saved: 12.50 USD", "Error: Food & Drink <oops>"}));
  EXPECT_EQ(overlay.get_child(), &content);
  // The overlay and the label are local objects destroyed before the window, so the window lets go
  // of its child first.
  window.unset_child();
}

// The texts of the toasts an overlay shows now (queued ones have no widget yet).
std::vector<std::string> shown_toasts(GtkWidget* overlay, GtkWidget* child) {
  std::vector<std::string> out;
  for (GtkWidget* c = gtk_widget_get_first_child(overlay); c; c = gtk_widget_get_next_sibling(c)) {
    // The page content holds a label as well, and it must not be taken for a toast.
    if (c == child) continue;
    std::vector<GtkWidget*> labels;
    uitest::collect(c, [](GtkWidget* w) { return GTK_IS_LABEL(w); }, labels);
    for (auto* l : labels) out.push_back(gtk_label_get_text(GTK_LABEL(l)));
  }
  return out;
}

TEST(CompatToast, AnErrorIsShownAtOnceBeforeQueuedNotices) {
  Gtk::Window window;
  ToastOverlay overlay;
  Gtk::Label content("page");
  overlay.set_child(content);
  window.set_child(overlay);
  window.present();
  pump(20);
  // Three notices in a row: one is on display and the others queue, so the error that follows has
  // something to overtake.
  for (const char* name : {"First Step", "Saver", "Streak"}) toast(overlay, std::string("Achievement unlocked: ") + name);
  pump(20);
  toast(overlay, "Error: database is locked");
  pump(20);
  const auto shown = shown_toasts(GTK_WIDGET(overlay.gobj()), GTK_WIDGET(content.gobj()));
  EXPECT_NE(std::find(shown.begin(), shown.end(), "Error: database is locked"), shown.end())
      << "the error waited behind the notices";
  // An ordinary outcome still waits its turn.
  toast(overlay, "Goal created");
  pump(20);
  const auto later = shown_toasts(GTK_WIDGET(overlay.gobj()), GTK_WIDGET(content.gobj()));
  // A toast without the error text gets no such precedence, and 20 ms is too short for the earlier
  // ones to time out.
  EXPECT_EQ(std::find(later.begin(), later.end(), "Goal created"), later.end());
  window.unset_child();
  window.destroy();
  pump();
}

// The tests open their dialogs from a button inside a presented window, and the dialog code finds
// the parent window through that button.
class CompatDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    window_.set_child(button_);
    window_.present();
    pump(20);
  }
  void TearDown() override {
    // The button is a member of the fixture, so it is detached before the window is destroyed.
    window_.unset_child();
    window_.destroy();
    pump();
  }
  Gtk::Window window_;
  Gtk::Button button_{"x"};
};

TEST_F(CompatDialogs, ConfirmRunsOnlyOnTheDestructiveChoice) {
  int confirmed = 0;
  EXPECT_FALSE(respond_to_open_alert("confirm")) << "no alert open";
  confirm(button_, "Delete category?", "Its transactions stay.", "Delete", [&] { ++confirmed; });
  pump(20);
  // Answers the open alert by response id and returns whether there was one to answer. Cancelling
  // must close it without running the callback.
  ASSERT_TRUE(respond_to_open_alert("cancel"));
  pump(20);
  EXPECT_EQ(confirmed, 0);

  confirm(button_, "Delete category?", "Its transactions stay.", "Delete", [&] { ++confirmed; });
  pump(20);
  ASSERT_TRUE(respond_to_open_alert("confirm"));
  pump(20);
  EXPECT_EQ(confirmed, 1);
}

TEST_F(CompatDialogs, AlertReportsTheChosenResponse) {
  std::string chosen;
  // Unlike confirm, which calls back for one choice only, this passes on the id of the response.
  alert(button_, "Possible duplicate", "Save anyway?",
        {{"cancel", "Cancel"}, {"save", "Save anyway", Response::Look::Suggested}}, "save", "cancel",
        [&](const std::string& id) { chosen = id; });
  pump(20);
  ASSERT_TRUE(respond_to_open_alert("save"));
  pump(20);
  EXPECT_EQ(chosen, "save");
}

TEST_F(CompatDialogs, DialogWindowDeletesItselfWhenClosed) {
  auto* dialog = DialogWindow::create(button_, "Edit goal");
  auto* content = Gtk::make_managed<Gtk::Label>("form");
  dialog->set_content(*content);
  bool finalized = false;
  // GObject runs this callback when the dialog is disposed of, which makes the deletion visible
  // without touching the dialog. The flag is a local, so its address must stay valid until then.
  g_object_weak_ref(G_OBJECT(dialog->gobj()), [](gpointer flag, GObject*) { *static_cast<bool*>(flag) = true; },
                    &finalized);
  dialog->present();
  pump(20);
  EXPECT_EQ(dialog->get_transient_for(), &window_);
  EXPECT_TRUE(dialog->get_modal());
  dialog->close();
  // The deletion completes in the main loop, so the loop runs before the flag is read. The dialog
  // pointer must not be used after this.
  pump(50);
  EXPECT_TRUE(finalized);
}

TEST_F(CompatDialogs, EscapeClosesADialogWindow) {
  auto* dialog = DialogWindow::create(button_, "Add Funds");
  auto* content = Gtk::make_managed<Gtk::Label>("form");
  dialog->set_content(*content);
  // Set up while the dialog is alive, since the pointer is no longer usable once Escape has closed
  // it.
  uitest::Finalized gone(dialog->gobj());
  dialog->present();
  pump(20);
  ASSERT_TRUE(uitest::press_key(GTK_WIDGET(dialog->gobj()), GDK_KEY_Escape));
  pump(50);
  EXPECT_TRUE(gone.done);
}

}  // namespace
}  // namespace pursly::adw
