#pragma once
// What the Import / Export and Backup sub-pages share: file dialogs, the busy line that shows long
// work, and the worker that runs a flow on a connection of its own.
#include <gtkmm.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "pages/settings/data_flows.hpp"
#include "store/database.hpp"

namespace pursly::data_page {

using FileCallback = std::function<void(const std::filesystem::path&)>;

// Opens the file dialog the request describes, modal to the window of `parent`; runs `on_file`
// with a chosen local path, else `on_cancel` (a cancelled dialog, a file without a path).
void choose_file(Gtk::Widget& parent, const data_flows::FileRequest& request, FileCallback on_file,
                 std::function<void()> on_cancel = {});

// Tests: answers every file dialog instead of showing it (nothing: cancelled). nullptr restores
// the real dialogs.
using FileChooserHook = std::function<std::optional<std::filesystem::path>(const data_flows::FileRequest&)>;
void set_file_chooser_hook(FileChooserHook hook);

// Tests: replaces quitting the application after a restore. nullptr restores the real quit.
void set_quit_hook(std::function<void()> hook);
void quit_application(const Glib::RefPtr<Gtk::Application>& app);

// A spinner and a line of text above a page's groups. While one line runs, the groups of every
// line are insensitive, so no second flow starts on either sub-page before the first has ended.
class BusyLine : public Gtk::Box {
 public:
  explicit BusyLine(Gtk::Widget& content);
  ~BusyLine() override;
  // False once the line (and so its page) is gone.
  std::shared_ptr<const bool> alive() const { return alive_; }
  // True while any line runs.
  bool busy() const;
  void start(const std::string& text);
  // A new text for the running line.
  void update(const std::string& text);
  void finish();

 private:
  void set_content_sensitive(bool sensitive) { content_.set_sensitive(sensitive); }

  Gtk::Widget& content_;
  Gtk::Spinner spinner_;
  Gtk::Label label_;
  bool busy_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Runs `work` on a worker with its own connection to the database file of `db` (the UI thread's
// connection stays where it is), then `done` with its result on the UI thread. The busy line runs
// meanwhile. A database without a file of its own runs the work on the UI thread.
void run_flow(const std::shared_ptr<Database>& db, BusyLine& busy, const std::string& busy_text,
              std::function<std::string(Database&)> work, std::function<void(const std::string&)> done);

// Carries the newest text from a worker to a busy line, coalesced into one main-loop call at a
// time; texts that arrive after the line has finished or is gone are dropped.
class BusyProgress {
 public:
  explicit BusyProgress(BusyLine& line);
  // Any thread.
  void post(std::string text);

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

// Refuses every write of the window's connection `db` until release() or destruction, so that a
// save made while an import replaces the data fails with the busy text instead of being reported
// as saved and then deleted. Does nothing for a database without a file of its own (run_flow runs
// the work on that same connection).
class SaveHold {
 public:
  explicit SaveHold(std::shared_ptr<Database> db);
  ~SaveHold() { release(); }
  SaveHold(const SaveHold&) = delete;
  SaveHold& operator=(const SaveHold&) = delete;
  void release();

 private:
  std::shared_ptr<Database> db_;
};

// Shows `text` in a toast on `overlay` when it fits there whole, else in an alert with `heading`
// and a Close button, so no count is cut off.
void show_outcome(Gtk::Widget& overlay, std::string_view heading, const std::string& text);
// Whether `text` fits a toast on `overlay` without being cut.
bool fits_toast(Gtk::Widget& overlay, const std::string& text);

// A themed icon (Gtk::Image(std::string) would load a file).
Gtk::Image& themed_image(const char* icon_name);

}  // namespace pursly::data_page
