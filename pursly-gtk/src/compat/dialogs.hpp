#pragma once
// Alerts with responses, the confirmation helper, and a stand-in for AdwDialog.
#include <adwaita.h>
#include <gtkmm.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "compat/widgets.hpp"

namespace pursly::adw {

struct Response {
  enum class Look { Default, Suggested, Destructive };
  std::string id;
  std::string label;
  Look look = Look::Default;
};

// A modal alert over the window of `parent`. `on_response` gets the chosen response's id, or
// `close_id` when the dialog is closed with Escape. Heading and body are plain text.
void alert(Gtk::Widget& parent, std::string_view heading, std::string_view body, std::vector<Response> responses,
           std::string default_id, std::string close_id, std::function<void(const std::string&)> on_response);

// "Cancel" and a destructive `confirm_label`; runs `on_confirm` only when that is chosen.
void confirm(Gtk::Widget& parent, std::string_view heading, std::string_view body, std::string_view confirm_label,
             std::function<void()> on_confirm);

// Tests: answers the newest open alert with `response_id`; false when no alert is open.
bool respond_to_open_alert(std::string_view response_id);

// Stand-in for AdwDialog: a modal window with a header bar, transient for the window of `parent`.
// It owns itself and is deleted once closed; build the content with Gtk::make_managed.
class DialogWindow : public Gtk::Window {
 public:
  static DialogWindow* create(Gtk::Widget& parent, std::string_view title, int width = 420, int height = -1);
  void set_content(Gtk::Widget& content) { view_.set_content(content); }
  HeaderBar& header_bar() { return header_; }

 private:
  DialogWindow(Gtk::Widget& parent, std::string_view title, int width, int height);
  ToolbarView view_;
  HeaderBar header_;
  WindowTitle title_;
};

// The window a widget sits in, or nullptr.
Gtk::Window* window_of(Gtk::Widget& widget);

// A dialog whose content is a padded box with one untitled group for its form rows.
struct DialogFrame {
  DialogWindow* dialog = nullptr;
  Gtk::Box* box = nullptr;
  PreferencesGroup* group = nullptr;
};
DialogFrame make_dialog_frame(Gtk::Widget& opener, std::string_view title, int width, int height);

}  // namespace pursly::adw
