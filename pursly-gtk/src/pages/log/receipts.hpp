#pragma once
// The receipts section both transaction forms show: a drop-zone button, a grid of thumbnails with
// remove buttons and an "Add another" button; the file dialog that picks a receipt, the large
// preview with "Save image as...", and the chooser of amounts read from a receipt.
#include <gtkmm.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "services/ocr.hpp"

namespace pursly::receipts {

// The section's widgets (managed; `box` holds the other three).
struct Section {
  Gtk::Box* box = nullptr;
  Gtk::Button* attach_button = nullptr;
  Gtk::FlowBox* flow = nullptr;
  Gtk::Button* more_button = nullptr;
};
Section make_section();

struct Thumbnail {
  std::string filename;
  std::shared_ptr<const std::vector<std::uint8_t>> data;
  std::function<void()> on_remove;
};

// Replaces the thumbnails; with none, the section shows its drop zone only.
void show_thumbnails(const Section& section, const std::vector<Thumbnail>& thumbnails);

// The file-open dialog "Attach Receipt" (images only), modal to the window of `near`. Calls
// `on_chosen` with a local path; cancelling, errors and non-local choices call nothing.
void choose_receipt_file(Gtk::Widget& near, std::function<void(const std::filesystem::path&)> on_chosen);

// The image decoded from bytes, or nothing when they are not an image this system can read.
Glib::RefPtr<Gdk::Texture> decode_image(const std::vector<std::uint8_t>& bytes);

// A large view of a receipt, titled with its file name, from which it can be saved unchanged.
void show_image_preview(Gtk::Widget& parent, const std::string& filename, const Glib::RefPtr<Gdk::Texture>& image,
                        std::shared_ptr<const std::vector<std::uint8_t>> bytes);

// "Detected amounts": one row per candidate; choosing one calls `on_pick` and closes the dialog.
void show_ocr_amount_picker(Gtk::Widget& parent, const std::vector<ocr::OcrAmount>& candidates,
                            std::function<void(const ocr::OcrAmount&)> on_pick);

}  // namespace pursly::receipts
