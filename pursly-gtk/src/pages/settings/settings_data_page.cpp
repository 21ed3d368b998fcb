/*
 * Builds the rows for exporting and importing data and drives what follows a click on one of them.
 * A row's handler asks what it needs in a dialog, lets the user choose a file and hands the work
 * to data_page::run_flow, whose last callback reports the outcome. The flows share busy_, which
 * build creates, so build has to run before any of the actions. Work callbacks use the Database
 * they are given and captured values, while outcome callbacks use the page and its widgets.
 */
#include "pages/settings/settings_data_page.hpp"

#include <fmt/format.h>
#include <glib.h>

#include "compat/dialogs.hpp"
#include "compat/toast.hpp"
#include "compat/widgets.hpp"
#include "util/clock.hpp"
#include "widgets/category_combo.hpp"
#include "util/numbers.hpp"

namespace pursly {

using data_flows::ExportFormat;

namespace {

// The returned row is managed and has no parent yet, so the caller must add it to a group, which
// then owns it.
adw::ActionRow& make_flow_row(std::string_view title, std::string_view subtitle, const char* icon) {
  auto* row = Gtk::make_managed<adw::ActionRow>(title, subtitle);
  row->add_suffix(data_page::themed_image(icon));
  row->set_activatable(true);
  return *row;
}

Gtk::Button& pill_button(const char* label, bool suggested) {
  auto* button = Gtk::make_managed<Gtk::Button>(label);
  button->add_css_class("pill");
  if (suggested) button->add_css_class("suggested-action");
  button->set_halign(Gtk::Align::CENTER);
  button->set_margin_top(8);
  return *button;
}

// Supplies the name for the busy text of an export. The empty return after the switch is reached
// only by a value outside the four enumerators.
std::string format_name(ExportFormat f) {
  switch (f) {
    case ExportFormat::Csv:
      return "CSV";
    case ExportFormat::Json:
      return "JSON";
    case ExportFormat::Qif:
      return "QIF";
    case ExportFormat::Ofx:
      return "OFX";
  }
  return {};
}

}  // namespace

// The overlay is kept by reference and has to outlive this object. The import callback may be
// empty, and the flows test it before calling.
SettingsDataPage::SettingsDataPage(std::shared_ptr<Database> db, Gtk::Widget& toast_overlay,
                                   std::function<void()> on_imported)
    : db_(std::move(db)), toast_overlay_(toast_overlay), on_imported_(std::move(on_imported)) {}

void SettingsDataPage::toast(const std::string& text) {
  adw::toast(toast_overlay_, text);
}

void SettingsDataPage::build(Gtk::Box& page_box) {
  auto* groups = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 20);
  // The busy line is given the box that holds both groups, so that box is made first, though it is
  // appended to the page below the line.
  busy_ = Gtk::make_managed<data_page::BusyLine>(*groups);
  page_box.append(*busy_);

  auto* exports = Gtk::make_managed<adw::PreferencesGroup>("EXPORT");
  struct ExportEntry {
    const char* title;
    const char* subtitle;
    ExportFormat format;
    bool preview;
  };
  // The last field decides whether export_action shows a preview before the file chooser.
  static constexpr ExportEntry kExports[] = {
      {"Export CSV", "Export all transactions as CSV file", ExportFormat::Csv, true},
      {"Export JSON", "Export all data as JSON file", ExportFormat::Json, true},
      {"Export QIF", "Quicken interchange format", ExportFormat::Qif, false},
      {"Export OFX", "Open financial exchange format", ExportFormat::Ofx, false},
  };
  for (const auto& e : kExports) {
    auto& row = make_flow_row(e.title, e.subtitle, "pursly-export");
    // The entry is captured by value, since the loop variable is gone when the row is activated.
    // The reference to the row stays good because the handler belongs to that row.
    row.signal_activated().connect([this, &row, e] { export_action(row, e.format, e.preview); });
    exports->add(row);
  }
  auto& pdf = make_flow_row("Export PDF Report", "Generate a monthly PDF report", "pursly-export");
  pdf.signal_activated().connect([this, &pdf] { export_pdf_action(pdf); });
  exports->add(pdf);

  auto* imports = Gtk::make_managed<adw::PreferencesGroup>("IMPORT");
  // Matched to data_flows::import_formats() by index, so a new or moved format needs its subtitle
  // at the same position here.
  const char* const kImportSubtitles[] = {
      "Import transactions from a CSV file", "Import data from a JSON export",
      "Import from Quicken interchange format", "Import from open financial exchange format"};
  for (std::size_t i = 0; i < data_flows::import_formats().size(); ++i) {
    const auto& format = data_flows::import_formats()[i];
    auto& row = make_flow_row("Import " + format.name, kImportSubtitles[i], "pursly-import");
    // The handler keeps a reference to the format, which relies on import_formats() returning a
    // list that lives as long as the rows.
    row.signal_activated().connect([this, &row, &format] { show_import_dialog(row, format); });
    imports->add(row);
  }
  auto& statement = make_flow_row(
      "Import PDF Statement", "Parse transactions from a bank/credit card PDF statement", "pursly-import");
  statement.signal_activated().connect([this, &statement] { import_pdf_action(statement); });
  imports->add(statement);

  groups->append(*exports);
  groups->append(*imports);
  page_box.append(*groups);
}

// --- exports ---

void SettingsDataPage::export_action(Gtk::Widget& row, ExportFormat format, bool with_preview) {
  // A click while a flow is running is dropped without a message.
  if (busy_->busy()) return;
  const auto stats = data_flows::read_export_stats(*db_);
  if (!with_preview) {
    save_export(row, format, stats.transaction_count);
    return;
  }
  const auto body =
      data_flows::export_preview_body(stats, data_flows::estimate_export_size(*db_, format, stats));
  // An empty body means there is nothing to export, so the user gets a toast instead of a preview
  // and no file chooser opens.
  if (!body) {
    toast(std::string(data_flows::kNoTransactionsToExport));
    return;
  }
  // The transaction count is copied into the handler, so the busy text later shows the number read
  // for this preview. A response other than "export" ends the action.
  adw::alert(row, "Export preview", *body,
             {{"cancel", "Cancel"}, {"export", "Export", adw::Response::Look::Suggested}}, "export", "cancel",
             [this, &row, format, count = stats.transaction_count](const std::string& response) {
               if (response == "export") save_export(row, format, count);
             });
}

// The count serves the busy text only; run_export gets the format and the path and reads the data
// itself. The work callback captures those two by value and leaves the page alone, because it runs
// on the worker.
void SettingsDataPage::save_export(Gtk::Widget& row, ExportFormat format, std::int64_t count) {
  data_page::choose_file(
      row, data_flows::export_request(format, clock().today()),
      [this, format, count](const std::filesystem::path& path) {
        data_page::run_flow(
            db_, *busy_,
            fmt::format("Exporting {} transactions as {}…", format_count(count), format_name(format)),
            [format, path](Database& db) { return data_flows::run_export(db, format, path); },
            [this](const std::string& text) { toast(text); });
      });
}

void SettingsDataPage::export_pdf_action(Gtk::Widget& row) {
  if (busy_->busy()) return;
  auto* dialog = adw::DialogWindow::create(row, "Export PDF Report", 340, 200);
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 16);
  box->set_margin(16);
  auto* nav = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
  nav->set_halign(Gtk::Align::CENTER);
  // Both arrows and the Export button share this month. It is held by shared_ptr because their
  // handlers run after this function has returned.
  auto month = std::make_shared<YearMonth>(current_year_month());
  auto* label = Gtk::make_managed<Gtk::Label>(data_flows::month_title(*month));
  label->add_css_class("title-3");
  auto arrow = [](const char* icon, const char* tooltip) {
    auto* b = Gtk::make_managed<Gtk::Button>();
    b->set_icon_name(icon);
    b->add_css_class("flat");
    b->add_css_class("circular");
    b->set_tooltip_text(tooltip);
    return b;
  };
  auto* prev = arrow("go-previous-symbolic", "Previous month");
  auto* next = arrow("go-next-symbolic", "Next month");
  // The label is set again after the month changes, as nothing else ties the shown title to the
  // shared value.
  prev->signal_clicked().connect([month, label] {
    *month = data_flows::previous_month(*month);
    label->set_text(data_flows::month_title(*month));
  });
  next->signal_clicked().connect([month, label] {
    *month = data_flows::next_month(*month);
    label->set_text(data_flows::month_title(*month));
  });
  nav->append(*prev);
  nav->append(*label);
  nav->append(*next);
  box->append(*nav);
  auto& export_button = pill_button("Export", true);
  export_button.signal_clicked().connect([this, dialog, month, &row] {
    // Copied before the dialog closes, so the chooser, the busy text and the report all use the
    // month that was shown at the click. The chooser is opened from the settings row, as the
    // dialog is closed by then.
    const YearMonth chosen = *month;
    dialog->close();
    data_page::choose_file(
        row, data_flows::report_request(chosen), [this, chosen](const std::filesystem::path& path) {
          data_page::run_flow(
              db_, *busy_, fmt::format("Writing the report for {}…", data_flows::month_title(chosen)),
              [chosen, path](Database& db) { return data_flows::run_pdf_report(db, chosen, path); },
              [this](const std::string& text) { toast(text); });
        });
  });
  box->append(export_button);
  dialog->set_content(*box);
  dialog->present();
}

// --- imports ---

void SettingsDataPage::show_import_dialog(Gtk::Widget& row, const data_flows::ImportFormat& format) {
  if (busy_->busy()) return;
  auto* dialog = adw::DialogWindow::create(row, "Import " + format.name, 360, 220);
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 16);
  box->set_margin(16);
  auto* text = Gtk::make_managed<Gtk::Label>(data_flows::import_choice_text(format.name));
  text->set_wrap(true);
  text->set_xalign(0);
  text->set_halign(Gtk::Align::START);
  auto* merge = Gtk::make_managed<Gtk::CheckButton>("Merge (skip duplicates)");
  merge->set_active(true);
  auto* replace = Gtk::make_managed<Gtk::CheckButton>("Replace all data");
  // Grouping makes the two check buttons behave as radio buttons, so reading merge alone in the
  // click handler is enough to know the choice.
  replace->set_group(*merge);
  auto& choose = pill_button("Choose File", true);
  choose.signal_clicked().connect([this, dialog, merge, &row, &format] {
    // Read before the close, since the check button belongs to the dialog.
    const bool keep = merge->get_active();
    dialog->close();
    if (keep) {
      run_import(row, format, true);
      return;
    }
    // Nothing is read or deleted before the user has said so a second time.
    adw::alert(row, data_flows::kReplaceConfirmHeading,
               data_flows::replace_confirm_body(format.name, db_->path(), g_get_home_dir()),
               {{"cancel", "Cancel"}, {"replace", "Replace All Data", adw::Response::Look::Destructive}},
               "cancel", "cancel", [this, &row, &format](const std::string& response) {
                 // Passing false for merge makes run_import replace the stored data; any other
                 // response leaves it as it is.
                 if (response == "replace") run_import(row, format, false);
               });
  });
  box->append(*text);
  box->append(*merge);
  box->append(*replace);
  box->append(choose);
  dialog->set_content(*box);
  dialog->present();
}

// Both modes come through here: a merge straight from the dialog, a replace after its
// confirmation. A file is chosen, the import runs on the worker and the outcome is shown on the
// overlay.
void SettingsDataPage::run_import(Gtk::Widget& row, const data_flows::ImportFormat& format, bool merge) {
  // From the confirmation of a replace until it has committed, a save on the window's connection
  // is refused: the reset would delete it after it was reported as saved. A merge deletes nothing.
  std::shared_ptr<data_page::SaveHold> hold;
  // Stays null for a merge, hence the tests before release. It is shared by the two callbacks
  // given to choose_file, so it can be released whether a file is chosen or not.
  if (!merge) hold = std::make_shared<data_page::SaveHold>(db_);
  data_page::choose_file(
      row, data_flows::import_request(format),
      [this, &format, merge, hold](const std::filesystem::path& path) {
        // Shown while the work runs and taken away when it ends, so the outcome comes at once.
        adw::ToastOptions options;
        // A timeout of 0 keeps the toast up until it is dismissed, however long the import takes.
        options.timeout_seconds = 0;
        // The handle is shared because it is created here and dismissed in the outcome callback,
        // after this function has ended.
        auto busy_toast = std::make_shared<adw::ToastHandle>(
            adw::toast(toast_overlay_, data_flows::importing_text(format.name), options));
        const std::string file_name = path.filename().string();
        // Carries progress texts from the import on the worker to the busy line; the work callback
        // posts to it instead of touching the widget.
        auto progress = std::make_shared<data_page::BusyProgress>(*busy_);
        data_page::run_flow(
            db_, *busy_, fmt::format("Importing {}…", file_name),
            [name = format.name, path, merge, progress, file_name](Database& db) {
              // The inner callback may capture by reference, because it is used during this call,
              // while the captured values are still alive.
              return data_flows::run_import(db, name, path, merge, [&](const ImportProgress& p) {
                progress->post(data_flows::import_progress_text(p, file_name));
              });
            },
            [this, hold, busy_toast](const std::string& text) {
              // Released before anything else, so that a save made from on_imported_ is not
              // refused. The import callback then runs whatever the outcome text says.
              if (hold) hold->release();
              busy_toast->dismiss();
              data_page::show_outcome(toast_overlay_, data_flows::import_outcome_heading(text), text);
              if (on_imported_) on_imported_();
            });
      },
      [hold] {
        // Without this release, giving up the file chooser would leave saves refused while the
        // hold lives.
        if (hold) hold->release();
      });
}

// --- statement import ---

void SettingsDataPage::import_pdf_action(Gtk::Widget& row) {
  if (busy_->busy()) return;
  data_page::choose_file(row, data_flows::statement_request(),
                         [this, &row](const std::filesystem::path& path) {
                           // Carries the parsed rows from the worker to the outcome callback,
                           // since the work callback itself returns only a text. The worker fills
                           // it before the outcome callback reads it, so the two do not use it at
                           // the same time.
                           auto read = std::make_shared<data_flows::StatementRead>();
                           data_page::run_flow(
                               db_, *busy_, fmt::format("Reading {}…", path.filename().string()),
                               [read, path](Database&) {
                                 *read = data_flows::read_statement(path);
                                 // The error text becomes the outcome text; empty means that
                                 // reading worked. The connection is left unnamed because parsing
                                 // stores nothing.
                                 return read->error;
                               },
                               [this, read, &row](const std::string& error) {
                                 // Reading can work and still find no rows; that case gets its own
                                 // message, and the preview is not opened.
                                 if (!error.empty() || read->rows.empty()) {
                                   toast(error.empty() ? std::string("No transactions found in PDF") : error);
                                   return;
                                 }
                                 // The rows are moved out, as nothing reads them from the shared
                                 // result afterwards.
                                 show_pdf_preview_dialog(row, std::move(read->rows));
                               });
                         });
}

void SettingsDataPage::show_pdf_preview_dialog(Gtk::Widget& row, std::vector<PdfParsedRow> rows) {
  std::vector<Category> all;
  // A failed read leaves the list empty, and the preview still opens: the drop-downs then have no
  // items and the rows are imported without a category.
  try {
    all = db_->list_categories();
  } catch (const std::exception&) {
  }
  auto* dialog = adw::DialogWindow::create(row, "Import PDF Statement", 500, 500);
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
  box->set_margin_top(8);
  box->set_margin_bottom(8);
  box->set_margin_start(12);
  box->set_margin_end(12);
  auto* found = Gtk::make_managed<Gtk::Label>(data_flows::statement_found_text(rows.size()));
  found->set_halign(Gtk::Align::START);
  found->add_css_class("dim-label");
  box->append(*found);

  auto* modes = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
  auto* merge = Gtk::make_managed<Gtk::CheckButton>("Merge (skip duplicates)");
  merge->set_active(true);
  // Imports every ticked row, duplicates included; nothing stored is deleted.
  auto* keep_all = Gtk::make_managed<Gtk::CheckButton>("Import all (keep duplicates)");
  keep_all->set_group(*merge);
  modes->append(*merge);
  modes->append(*keep_all);
  box->append(*modes);

  // Ties a parsed row to its widgets. The widgets belong to the dialog, so the pointers are used
  // only from handlers of that dialog's buttons. categories has to keep the order of the
  // drop-down's items, because the selected position is used as an index into it.
  struct RowControls {
    Gtk::CheckButton* check;
    Gtk::DropDown* choice;
    std::vector<Category> categories;
    PdfParsedRow row;
  };
  auto controls = std::make_shared<std::vector<RowControls>>();
  auto* list = Gtk::make_managed<Gtk::ListBox>();
  list->set_selection_mode(Gtk::SelectionMode::NONE);
  list->add_css_class("boxed-list");
  // Taken by non-const reference, because the last step of the loop moves the row into controls;
  // whatever reads parsed has to come before that.
  for (auto& parsed : rows) {
    auto* action =
        Gtk::make_managed<adw::ActionRow>(parsed.description, data_flows::statement_row_subtitle(parsed));
    auto* check = Gtk::make_managed<Gtk::CheckButton>();
    check->set_active(true);
    check->set_valign(Gtk::Align::CENTER);
    action->add_prefix(*check);
    // Offers the categories that fit the row's transaction type, so the same position can mean
    // different categories in two rows. That is why the list is stored per row.
    auto categories = data_flows::categories_for(parsed.transaction_type, all);
    std::vector<Glib::ustring> items;
    for (const auto& s : category_item_strings(categories)) items.emplace_back(s);
    auto* choice = Gtk::make_managed<Gtk::DropDown>(Gtk::StringList::create(items));
    choice->set_factory(make_category_item_factory());
    choice->set_list_factory(make_category_item_factory());
    choice->set_valign(Gtk::Align::CENTER);
    // Skipped for an empty list, where there is no position to select.
    if (!categories.empty()) choice->set_selected(data_flows::preselected_category(*db_, parsed, categories));
    action->add_suffix(*choice);
    list->append(*action);
    controls->push_back({check, choice, std::move(categories), std::move(parsed)});
  }
  auto* scrolled = Gtk::make_managed<Gtk::ScrolledWindow>();
  scrolled->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  scrolled->set_vexpand(true);
  scrolled->set_child(*list);
  box->append(*scrolled);

  auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  buttons->set_halign(Gtk::Align::END);
  buttons->set_margin_top(8);
  auto* select_all = Gtk::make_managed<Gtk::Button>("Select All");
  auto* deselect_all = Gtk::make_managed<Gtk::Button>("Deselect All");
  auto* import = Gtk::make_managed<Gtk::Button>("Import Selected");
  import->add_css_class("suggested-action");
  select_all->signal_clicked().connect([controls] {
    for (auto& c : *controls) c.check->set_active(true);
  });
  deselect_all->signal_clicked().connect([controls] {
    for (auto& c : *controls) c.check->set_active(false);
  });
  import->signal_clicked().connect([this, controls, merge, dialog] {
    std::vector<data_flows::StatementChoice> chosen;
  for (const auto& c : *controls) {
    if (!c.check->get_active()) continue;
    // GTK reports an invalid position, the largest unsigned value, when nothing is selected. It
    // fails the range test below like any other position outside the list, and the row is imported
    // without a category.
    const auto at = c.choice->get_selected();
    std::optional<Id> category;
    if (at < c.categories.size()) category = c.categories[at].id;
    chosen.push_back({c.row, category});
  }
  // The mode is read and the ticked rows are copied into chosen before the dialog closes, so the
  // work no longer depends on its widgets.
  const bool keep_out_duplicates = merge->get_active();
  dialog->close();
  data_page::run_flow(
      db_, *busy_, fmt::format("Importing {} statement rows…", format_count(chosen.size())),
      [chosen, keep_out_duplicates](Database& db) {
        // Runs on the worker with copies of the choices and the mode.
        return data_flows::import_statement(db, chosen, keep_out_duplicates);
      },
      [this](const std::string& text) {
        toast(text);
        // Called after the toast whatever the text says, so the views can be refreshed after a
        // failure too.
        if (on_imported_) on_imported_();
      });
});
buttons->append(*select_all);
buttons->append(*deselect_all);
buttons->append(*import);
box->append(*buttons);
dialog->set_content(*box);
dialog->present();
}  // namespace pursly

}  // namespace pursly
