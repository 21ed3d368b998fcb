#include "pages/settings/data_page_support.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "pages/log/background.hpp"

namespace pursly::data_page {

namespace {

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

void choose_file(Gtk::Widget& parent, const data_flows::FileRequest& request, FileCallback on_file) {
  using Kind = data_flows::FileRequest::Kind;
  if (chooser_hook()) {
    if (auto path = chooser_hook()(request); path && !path->empty()) on_file(*path);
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
  chooser->signal_response().connect([holder, on_file = std::move(on_file)](int response) {
    auto keep = *holder;
    holder->reset();
    if (response != static_cast<int>(Gtk::ResponseType::ACCEPT) || !keep) return;
    auto file = keep->get_file();
    const std::string path = file ? file->get_path() : std::string();
    if (!path.empty()) on_file(path);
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

void BusyLine::finish() {
  busy_ = false;
  spinner_.stop();
  set_visible(false);
  for (auto* line : lines()) line->set_content_sensitive(true);
}

void run_flow(const std::shared_ptr<Database>& db, BusyLine& busy, const std::string& busy_text,
              std::function<std::string(Database&)> work, std::function<void(const std::string&)> done) {
  const auto path = db->path();
  const bool own_file = !path.empty() && path != ":memory:" && path.string().rfind("file:", 0) != 0;
  if (!own_file) {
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
          return fmt::format("Error: {}", e.what());
        }
      },
      [line, alive, done = std::move(done)](std::string toast) {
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

}  // namespace pursly::data_page
