/*
 * Builds the receipt widgets and dialogs: the attach area with its thumbnail grid, the file
 * chooser, the image preview and the list of detected amounts. make_section() creates the widgets
 * once; show_thumbnails() then refills the grid and switches between the large attach button and
 * the small one below the grid. The section's two buttons get no click handlers here, so the
 * caller has to connect them. The dialogs return at once, and what the user picks arrives later
 * through a callback.
 */
#include "pages/log/receipts.hpp"

#include <fmt/format.h>

#include <fstream>

#include "compat/dialogs.hpp"
#include "compat/widgets.hpp"
#include "pages/log/receipt_logic.hpp"
#include "theme/icon_theme.hpp"

namespace pursly::receipts {

namespace {

Gtk::Image* icon(const char* name, int size) {
  auto* image = Gtk::make_managed<Gtk::Image>();
  image->set_from_icon_name(name);
  image->set_pixel_size(size);
  return image;
}

// Keeps a native file dialog alive until it answers (it is not a widget nobody else holds).
using DialogHolder = std::shared_ptr<Glib::RefPtr<Gtk::FileChooserNative>>;

// Shows the picture when the bytes decode, else the file name in a label with the same 80 by 80
// minimum. Only a decoded picture gets the click that opens the preview.
Gtk::Widget* make_thumbnail(const Thumbnail& t) {
  auto* frame = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
  frame->set_overflow(Gtk::Overflow::HIDDEN);
  frame->add_css_class("attach-thumbnail");

  auto* overlay = Gtk::make_managed<Gtk::Overlay>();
  const auto image = t.data ? decode_image(*t.data) : Glib::RefPtr<Gdk::Texture>();
  if (image) {
    auto* picture = Gtk::make_managed<Gtk::Picture>(image);
    // COVER fills the cell and crops what sticks out: in a square cell, a 400 by 800 photo shows
    // its middle 400 by 400 part.
    picture->set_content_fit(Gtk::ContentFit::COVER);
    picture->set_size_request(80, 80);
    overlay->set_child(*picture);
  } else {
    auto* name = Gtk::make_managed<Gtk::Label>(t.filename);
    name->set_ellipsize(Pango::EllipsizeMode::MIDDLE);
    name->set_wrap(true);
    name->set_size_request(80, 80);
    overlay->set_child(*name);
  }

  auto* remove = Gtk::make_managed<Gtk::Button>();
  // Drawn white on the dark on-screen-display disc, so it shows on light and dark receipts and in
  // either appearance (a flat button would have no disc behind it).
  remove->set_icon_name(get_tinted_icon_name("pursly-delete", "#ffffff"));
  remove->add_css_class("circular");
  remove->add_css_class("osd");
  remove->set_tooltip_text("Remove attachment");
  remove->set_halign(Gtk::Align::END);
  remove->set_valign(Gtk::Align::START);
  if (t.on_remove) {
    // Run after the click has finished: the handler rebuilds the grid this button sits in.
    remove->signal_clicked().connect([fn = t.on_remove] { Glib::signal_idle().connect_once(fn); });
  }
  overlay->add_overlay(*remove);
  frame->append(*overlay);

  if (image) {
    auto click = Gtk::GestureClick::create();
    click->set_button(GDK_BUTTON_PRIMARY);
    // The plain frame pointer is good here because the gesture belongs to the frame and goes away
    // with it. The handler also holds the texture, so the preview does not decode the image again.
    click->signal_released().connect(
        [frame, filename = t.filename, image, data = t.data](int, double, double) {
          show_image_preview(*frame, filename, image, data);
        });
    frame->add_controller(click);
  }
  return frame;
}

// Replaces a file that already exists at the path. The bytes are written as they were attached,
// without encoding the image again.
void write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

// Starts in the empty state, with only the large attach button visible. The widgets are managed:
// the box owns the other three, and the container the box is put into owns the box, so the
// pointers in the section last only as long as that tree.
Section make_section() {
  Section s;
  s.box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);

  s.attach_button = Gtk::make_managed<Gtk::Button>();
  s.attach_button->add_css_class("flat");
  s.attach_button->add_css_class("attach-drop-zone");
  auto* zone = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 6);
  zone->set_margin_top(20);
  zone->set_margin_bottom(20);
  zone->set_halign(Gtk::Align::CENTER);
  zone->set_valign(Gtk::Align::CENTER);
  auto* clip = icon("mail-attachment-symbolic", 24);
  clip->add_css_class("dim-label");
  auto* hint = Gtk::make_managed<Gtk::Label>("Attach receipt");
  hint->add_css_class("dim-label");
  hint->add_css_class("caption");
  zone->append(*clip);
  zone->append(*hint);
  s.attach_button->set_child(*zone);

  s.flow = Gtk::make_managed<Gtk::FlowBox>();
  s.flow->set_selection_mode(Gtk::SelectionMode::NONE);
  // The grid fits one to four thumbnails on a line depending on the width, so a fifth one always
  // starts a second line.
  s.flow->set_min_children_per_line(1);
  s.flow->set_max_children_per_line(4);
  s.flow->set_row_spacing(8);
  s.flow->set_column_spacing(8);
  s.flow->set_homogeneous(true);
  s.flow->set_visible(false);

  s.more_button = Gtk::make_managed<Gtk::Button>();
  s.more_button->add_css_class("flat");
  s.more_button->set_halign(Gtk::Align::START);
  auto* more = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
  more->append(*icon("list-add-symbolic", 16));
  auto* more_label = Gtk::make_managed<Gtk::Label>("Add another");
  more_label->add_css_class("caption");
  more->append(*more_label);
  s.more_button->set_child(*more);
  s.more_button->set_visible(false);

  s.box->append(*s.attach_button);
  s.box->append(*s.flow);
  s.box->append(*s.more_button);
  return s;
}

// Rebuilds the grid from nothing on each call. The later children move up after a removal, so
// taking index 0 until none is left empties it. An empty list brings back the large attach button;
// one thumbnail or more shows the grid and "Add another" instead.
void show_thumbnails(const Section& section, const std::vector<Thumbnail>& thumbnails) {
  while (auto* child = section.flow->get_child_at_index(0)) section.flow->remove(*child);
  const bool any = !thumbnails.empty();
  section.flow->set_visible(any);
  section.attach_button->set_visible(!any);
  section.more_button->set_visible(any);
  for (const auto& t : thumbnails) section.flow->append(*make_thumbnail(t));
}

// Calls on_chosen at most once, and only when a file was accepted; cancelling calls nothing.
void choose_receipt_file(Gtk::Widget& near, std::function<void(const std::filesystem::path&)> on_chosen) {
  Gtk::Window* window = adw::window_of(near);
  auto dialog = Gtk::FileChooserNative::create("Attach Receipt", Gtk::FileChooser::Action::OPEN, "_Open", "_Cancel");
  if (window) dialog->set_transient_for(*window);
  dialog->set_modal(true);
  auto filter = Gtk::FileFilter::create();
  filter->set_name("Images");
  filter->add_mime_type("image/png");
  filter->add_mime_type("image/jpeg");
  filter->add_mime_type("image/webp");
  dialog->add_filter(filter);
  dialog->set_filter(filter);

  // The dialog owns its response handler and the handler owns the holder, which refers back to the
  // dialog. This cycle keeps the dialog alive while it is open, and the reset() in the handler
  // breaks it; without that the dialog would never be freed.
  auto holder = std::make_shared<Glib::RefPtr<Gtk::FileChooserNative>>(dialog);
  dialog->signal_response().connect([holder, on_chosen = std::move(on_chosen)](int response) {
    auto keep = *holder;  // lives until this handler returns
    holder->reset();
    if (response != static_cast<int>(Gtk::ResponseType::ACCEPT) || !keep) return;
    auto file = keep->get_file();
    // A file that has no local path gives an empty string here and is ignored.
    const std::string path = file ? file->get_path() : std::string();
    if (path.empty()) return;
    on_chosen(path);
  });
  dialog->show();
}

Glib::RefPtr<Gdk::Texture> decode_image(const std::vector<std::uint8_t>& bytes) {
  if (bytes.empty()) return {};
  try {
    // Glib::Bytes copies the data, so the texture does not depend on the caller's vector. Data
    // that GDK cannot decode throws, and the empty reference returned then makes make_thumbnail()
    // fall back to the file name.
    return Gdk::Texture::create_from_bytes(Glib::Bytes::create(bytes.data(), bytes.size()));
  } catch (const Glib::Error&) {
    return {};
  }
}

void show_image_preview(Gtk::Widget& parent, const std::string& filename, const Glib::RefPtr<Gdk::Texture>& image,
                        std::shared_ptr<const std::vector<std::uint8_t>> bytes) {
  // As large as the window it belongs to (a window manager would cap a larger request there).
  int width = 800, height = 600;
  // A window not yet laid out reports 0, and the default stays for that side. A 1000 by 700 window
  // gives a 1000 by 700 preview.
  if (Gtk::Window* window = adw::window_of(parent)) {
    if (window->get_width() > 0) width = window->get_width();
    if (window->get_height() > 0) height = window->get_height();
  }
  auto* dialog = adw::DialogWindow::create(parent, filename, width, height);

  auto* save = Gtk::make_managed<Gtk::Button>();
  save->set_icon_name("document-save-as-symbolic");
  save->set_tooltip_text("Save image as...");
  dialog->header_bar().pack_end(*save);
  // Holding the shared bytes lets the image still be saved if its receipt is removed from the form
  // while the preview is open.
  save->signal_clicked().connect([dialog, filename, bytes] {
    auto chooser =
        Gtk::FileChooserNative::create("Save receipt image", *dialog, Gtk::FileChooser::Action::SAVE, "_Save", "_Cancel");
    chooser->set_modal(true);
    chooser->set_current_name(filename);
    // The same cycle as in choose_receipt_file() keeps this chooser alive until it answers.
    auto holder = std::make_shared<Glib::RefPtr<Gtk::FileChooserNative>>(chooser);
    chooser->signal_response().connect([holder, bytes](int response) {
      auto keep = *holder;
      holder->reset();
      if (response != static_cast<int>(Gtk::ResponseType::ACCEPT) || !keep || !bytes) return;
      auto file = keep->get_file();
      const std::string path = file ? file->get_path() : std::string();
      if (!path.empty()) write_bytes(path, *bytes);
    });
    chooser->show();
  });

  auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroller->set_vexpand(true);
  auto* picture = Gtk::make_managed<Gtk::Picture>(image);
  picture->set_content_fit(Gtk::ContentFit::CONTAIN);
  picture->set_margin(8);
  scroller->set_child(*picture);
  dialog->set_content(*scroller);
  dialog->present();
}

void show_ocr_amount_picker(Gtk::Widget& parent, const std::vector<ocr::OcrAmount>& candidates,
                            std::function<void(const ocr::OcrAmount&)> on_pick) {
  auto* dialog = adw::DialogWindow::create(parent, "Detected amounts", 340);
  auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroller->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  // Makes the dialog as tall as its rows need, up to 400 pixels; beyond that the list scrolls.
  scroller->set_propagate_natural_height(true);
  scroller->set_max_content_height(400);
  auto* list = Gtk::make_managed<Gtk::ListBox>();
  list->add_css_class("boxed-list");
  list->set_selection_mode(Gtk::SelectionMode::NONE);
  list->set_margin(12);
  // One shared copy of the callback serves all the rows and outlives this function, which returns
  // before a row is clicked.
  auto pick = std::make_shared<std::function<void(const ocr::OcrAmount&)>>(std::move(on_pick));
  for (const auto& candidate : candidates) {
    auto* row = Gtk::make_managed<adw::ActionRow>(receipt_logic::candidate_text(candidate), candidate.line);
    row->add_suffix(*icon("go-next-symbolic", 16));
    row->set_activatable(true);
    // The candidate is captured by value because the caller's vector may be gone by the time of
    // the click. Closing the dialog without choosing a row leaves the callback uncalled.
    row->signal_activated().connect([dialog, pick, candidate] {
      if (*pick) (*pick)(candidate);
      dialog->close();
    });
    list->append(*row);
  }
  scroller->set_child(*list);
  dialog->set_content(*scroller);
  dialog->present();
}

}  // namespace pursly::receipts
