/*
 * Runs long database work for the settings sub-pages off the UI thread and brings the result back
 * to it. run_flow starts a busy line, which greys out the contents of each registered line, and
 * gives the work a second connection on a worker. BusyProgress carries progress text to a line,
 * and SaveHold refuses writes on the connection it is given. File dialogs and quitting pass
 * through replaceable hooks, and results appear as a toast or an alert depending on their measured
 * width.
 */
#include "pages/settings/data_page_support.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "compat/dialogs.hpp"
#include "compat/toast.hpp"
#include "pages/log/background.hpp"

namespace pursly::data_page {

namespace {

// A file of its own, which a worker can open a second connection to.
bool own_file(const Database& db) {
  const auto path = db.path();
  // rfind from position 0 can match just at the start, so "file:x.db" is refused while
  // "/data/file:x.db" passes.
  return !path.empty() && path != ":memory:" && path.string().rfind("file:", 0) != 0;
}

FileChooserHook& chooser_hook() {
  static FileChooserHook hook;
  return hook;
}

std::function<void()>& quit_hook() {
  static std::function<void()> hook;
  return hook;
}

// Every line of the UI thread, for the shared busy state.
std::vector<BusyLine*>& lines() {
  // The pointers own nothing: a line adds itself in its constructor and removes itself in its
  // destructor. There is no lock, so lines must be created, used and destroyed on the UI thread.
  static std::vector<BusyLine*> all;
  return all;
}

}  // namespace

void set_file_chooser_hook(FileChooserHook hook) {
  chooser_hook() = std::move(hook);
}
void set_quit_hook(std::function<void()> hook) {
  quit_hook() = std::move(hook);
}

void quit_application(const Glib::RefPtr<Gtk::Application>& app) {
  if (quit_hook())
    quit_hook()();
  else if (app)
    app->quit();
}

void choose_file(Gtk::Widget& parent, const data_flows::FileRequest& request, FileCallback on_file,
                 std::function<void()> on_cancel) {
  using Kind = data_flows::FileRequest::Kind;
  if (chooser_hook()) {
    // No path and an empty path both count as cancelled. With a hook the callback has run before
    // choose_file returns, whereas the real dialog answers later.
    if (auto path = chooser_hook()(request); path && !path->empty())
      on_file(*path);
    else if (on_cancel)
      on_cancel();
    return;
  }
  const auto action = request.kind == Kind::Save     ? Gtk::FileChooser::Action::SAVE
                      : request.kind == Kind::Folder ? Gtk::FileChooser::Action::SELECT_FOLDER
                                                     : Gtk::FileChooser::Action::OPEN;
  const char* accept = request.kind == Kind::Save     ? "_Save"
                       : request.kind == Kind::Folder ? "_Select"
                                                      : "_Open";
  auto chooser = Gtk::FileChooserNative::create(request.title, action, accept, "_Cancel");
  if (auto* window = dynamic_cast<Gtk::Window*>(parent.get_root())) chooser->set_transient_for(*window);
  chooser->set_modal(true);
  if (!request.pattern.empty()) {
    auto filter = Gtk::FileFilter::create();
    filter->set_name(request.filter_name);
    // Several patterns are separated by ';'.
    for (std::size_t from = 0; from <= request.pattern.size();) {
      // The last piece has no ';' after it, so npos is clipped to the size. For "*.csv;*.txt" (11
      // characters) the first end is 5, then from is 6 and end 11, and from becomes 12, which ends
      // the loop. Empty pieces, as in ";;", are skipped.
      const std::size_t end = std::min(request.pattern.find(';', from), request.pattern.size());
      if (end > from) filter->add_pattern(request.pattern.substr(from, end - from));
      from = end + 1;
    }
    chooser->add_filter(filter);
    chooser->set_filter(filter);
  }
  if (request.kind == Kind::Save && !request.suggested_name.empty())
    chooser->set_current_name(request.suggested_name);
  // The dialog keeps itself alive until it is answered.
  auto holder = std::make_shared<Glib::RefPtr<Gtk::FileChooserNative>>(chooser);
  chooser->signal_response().connect(
      [holder, on_file = std::move(on_file), on_cancel = std::move(on_cancel)](int response) {
        // The handler owns the holder and the holder owns the dialog. Resetting the holder breaks
        // that cycle so the dialog can be freed, and keep holds it until its file has been read.
        auto keep = *holder;
        holder->reset();
        std::string path;
        if (response == static_cast<int>(Gtk::ResponseType::ACCEPT) && keep)
          if (auto file = keep->get_file()) path = file->get_path();
        if (!path.empty())
          on_file(path);
        else if (on_cancel)
          on_cancel();
      });
  chooser->show();
}

BusyLine::BusyLine(Gtk::Widget& content) : Gtk::Box(Gtk::Orientation::HORIZONTAL, 10), content_(content) {
  add_css_class("card");
  set_halign(Gtk::Align::FILL);
  spinner_.set_margin_start(12);
  spinner_.set_margin_top(10);
  spinner_.set_margin_bottom(10);
  label_.set_halign(Gtk::Align::START);
  label_.set_ellipsize(Pango::EllipsizeMode::END);
  label_.set_hexpand(true);
  label_.set_xalign(0);
  label_.set_margin_end(12);
  append(spinner_);
  append(label_);
  set_visible(false);
  lines().push_back(this);
}

BusyLine::~BusyLine() {
  *alive_ = false;
  // The line leaves the list first, so the loop below does not touch its own content, which may be
  // going away too. If it was running, the other pages are enabled here, because run_flow skips
  // finish() once alive is false.
  std::erase(lines(), this);
  if (busy_)
    for (auto* line : lines()) line->set_content_sensitive(true);
}

bool BusyLine::busy() const {
  return std::any_of(lines().begin(), lines().end(), [](const BusyLine* l) { return l->busy_; });
}

void BusyLine::start(const std::string& text) {
  busy_ = true;
  label_.set_text(text);
  spinner_.start();
  set_visible(true);
  for (auto* line : lines()) line->set_content_sensitive(false);
}

void BusyLine::update(const std::string& text) {
  if (busy_) label_.set_text(text);
}

void BusyLine::finish() {
  busy_ = false;
  spinner_.stop();
  set_visible(false);
  // Sensitivity is a plain flag and not a count: one finish() enables every page. Callers
  // therefore have to keep to one running line at a time, which busy() lets them check.
  for (auto* line : lines()) line->set_content_sensitive(true);
}

void run_flow(const std::shared_ptr<Database>& db, BusyLine& busy, const std::string& busy_text,
              std::function<std::string(Database&)> work, std::function<void(const std::string&)> done) {
  const auto path = db->path();
  if (!own_file(*db)) {
    // Opening such a path again need not reach the same data, so the work uses the given
    // connection. done has run by the time run_flow returns, and the busy line is not started.
    done(work(*db));
    return;
  }
  busy.start(busy_text);
  // The done handler runs on the UI thread, and only while the page is still there.
  auto* line = &busy;
  auto alive = busy.alive();
  run_in_background<std::string>(
      [path, work = std::move(work)]() -> std::string {
        try {
          auto own = Database::open(path);
          return work(*own);
        } catch (const std::exception& e) {
          // A failure travels as an ordinary result, so done gets it in the same parameter as a
          // success text and has to tell them apart itself if it matters.
          return fmt::format("Error: {}", e.what());
        }
      },
      [line, alive, done = std::move(done)](std::string toast) {
        // This must come before any use of line, a raw pointer that dangles once the page is gone.
        // done is skipped as well, since it may refer to the page.
        if (!*alive) return;
        line->finish();
        done(toast);
      });
}

Gtk::Image& themed_image(const char* icon_name) {
  auto* image = Gtk::make_managed<Gtk::Image>();
  image->set_from_icon_name(icon_name);
  return *image;
}

// The mutex guards pending and posted, which the posting thread and the main loop share. line and
// alive are set once in the constructor and not changed afterwards.
struct BusyProgress::Shared {
  std::mutex mutex;
  std::string pending;
  bool posted = false;
  BusyLine* line;
  std::shared_ptr<const bool> alive;
};

BusyProgress::BusyProgress(BusyLine& line) : shared_(std::make_shared<Shared>()) {
  shared_->line = &line;
  shared_->alive = line.alive();
}

void BusyProgress::post(std::string text) {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->pending = std::move(text);
    // A call is already waiting and will pick up the new text. If "10", "20" and "30" are posted
    // before the main loop gets to run, one call shows "30".
    if (shared_->posted) return;
    shared_->posted = true;
  }
  // The idle source gets a reference of its own, so Shared outlives a BusyProgress destroyed
  // before the call runs. The destroy notify below deletes it when the source is removed.
  auto* keep = new std::shared_ptr<Shared>(shared_);
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto& s = **static_cast<std::shared_ptr<Shared>*>(data);
        std::string text;
        {
          std::lock_guard lock(s.mutex);
          text = std::move(s.pending);
          // Cleared under the same lock that takes the text: a later post then schedules a new
          // call, and no text is left behind without one.
          s.posted = false;
        }
        // Runs after the lock is released, so a posting worker does not wait for the widget. The
        // flag is read on the main loop, where the line is also destroyed.
        if (*s.alive) s.line->update(text);
        return G_SOURCE_REMOVE;
      },
      keep, [](gpointer data) { delete static_cast<std::shared_ptr<Shared>*>(data); });
}

SaveHold::SaveHold(std::shared_ptr<Database> db) {
  if (!db || !own_file(*db)) return;
  db_ = std::move(db);
  db_->refuse_writes(true);
}

// Can be called repeatedly: db_ is emptied on the first call, so the destructor does nothing after
// an explicit release.
void SaveHold::release() {
  if (!db_) return;
  db_->refuse_writes(false);
  db_.reset();
}

bool fits_toast(Gtk::Widget& overlay, const std::string& text) {
  if (text.find('\n') != std::string::npos) return false;
  // Measured bold, as the toast's title is drawn.
  auto layout = overlay.create_pango_layout("");
  // Escaping makes '<' and '&' count as the characters they show instead of being parsed as
  // markup.
  layout->set_markup("<b>" + Glib::Markup::escape_text(text) + "</b>");
  int width = 0, height = 0;
  layout->get_pixel_size(width, height);
  // The toast's margins, padding and close button take about this much of the overlay's width.
  constexpr int kToastChrome = 160;
  // An overlay that has not been laid out reports width 0 and is taken as 600, which leaves 440
  // pixels for the text. One of 500 pixels leaves 340.
  const int room = (overlay.get_width() > 0 ? overlay.get_width() : 600) - kToastChrome;
  return width <= room;
}

void show_outcome(Gtk::Widget& overlay, std::string_view heading, const std::string& text) {
  if (fits_toast(overlay, text)) {
    adw::toast(overlay, text);
    return;
  }
  adw::alert(overlay, heading, text, {{"close", "Close", adw::Response::Look::Default}}, "close", "close",
             [](const std::string&) {});
}

}  // namespace pursly::data_page
