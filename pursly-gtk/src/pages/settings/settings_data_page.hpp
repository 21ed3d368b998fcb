#pragma once
// The Import / Export sub-page of the settings page: the EXPORT and IMPORT groups and their
// dialogs. The work itself runs on a worker with its own connection while a busy line shows it.
#include <gtkmm.h>

#include <functional>
#include <memory>
#include <string>

#include "pages/settings/data_flows.hpp"
#include "pages/settings/data_page_support.hpp"
#include "store/database.hpp"

namespace pursly {

class SettingsDataPage {
 public:
  // `toast_overlay` takes every message; `on_imported` runs after every import.
  SettingsDataPage(std::shared_ptr<Database> db, Gtk::Widget& toast_overlay,
                   std::function<void()> on_imported);
  SettingsDataPage(const SettingsDataPage&) = delete;
  SettingsDataPage& operator=(const SettingsDataPage&) = delete;

  // Appends the busy line and the two groups to the sub-page's box.
  void build(Gtk::Box& page_box);

 private:
  void export_action(Gtk::Widget& row, data_flows::ExportFormat format, bool with_preview);
  void save_export(Gtk::Widget& row, data_flows::ExportFormat format, std::int64_t count);
  void export_pdf_action(Gtk::Widget& row);
  void show_import_dialog(Gtk::Widget& row, const data_flows::ImportFormat& format);
  void run_import(Gtk::Widget& row, const data_flows::ImportFormat& format, bool merge);
  void import_pdf_action(Gtk::Widget& row);
  void show_pdf_preview_dialog(Gtk::Widget& row, std::vector<PdfParsedRow> rows);
  void toast(const std::string& text);

  std::shared_ptr<Database> db_;
  Gtk::Widget& toast_overlay_;
  std::function<void()> on_imported_;
  data_page::BusyLine* busy_ = nullptr;
};

}  // namespace pursly
