/*
 * Turns a chosen export, import, backup or restore into a file dialog request, the texts shown
 * around it, and a call into the io layer whose outcome comes back as a string. A flow usually
 * runs in steps: a request function describes the dialog, a preview or check may read the figures
 * to confirm, then a run function does the work. The run functions catch std::exception and turn
 * it into text, so callers read failure from the wording, an error field or a flag. No state is
 * kept between calls apart from two constant tables; what must last goes into the settings of the
 * Database passed in. Some wordings act as a protocol: import_outcome_heading tells success from
 * failure by the prefix that the import functions write.
 */
#include "pages/settings/data_flows.hpp"

#include <fmt/format.h>
#include <glib.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "io/auto_backup.hpp"
#include "io/export_csv.hpp"
#include "io/export_estimate.hpp"
#include "io/export_json.hpp"
#include "io/export_ofx.hpp"
#include "io/export_qif.hpp"
#include "io/file_io.hpp"
#include "io/import_csv.hpp"
#include "io/import_json.hpp"
#include "io/import_ofx.hpp"
#include "io/import_qif.hpp"
#include "io/import_summary.hpp"
#include "pages/settings/settings_logic.hpp"
#include "theme/data_paths.hpp"
#include "util/clock.hpp"
#include "util/numbers.hpp"

namespace pursly::data_flows {

namespace {

// The per-format constants that export_request and run_export share, so the dialog and the error
// text of one format stay in one row.
struct ExportSpec {
  const char* title;
  const char* stem;  // the suggested name without date and extension
  bool dated;
  const char* extension;
  const char* filter_name;
  const char* error_prefix;
};

// Rows are found by the enumerator's numeric value, so their order must follow ExportFormat: Csv
// is 0 and Ofx is 3. A new enumerator needs its row at the same position, or the index reads past
// the array.
const ExportSpec& spec_of(ExportFormat f) {
  static const ExportSpec kSpecs[] = {
      {"Export CSV", "pursly-export", false, "csv", "CSV files", "Export error"},
      {"Export JSON", "pursly-export", false, "json", "JSON files", "Export error"},
      {"Export QIF", "pursly", true, "qif", "QIF files", "QIF export error"},
      {"Export OFX", "pursly", true, "ofx", "OFX files", "OFX export error"},
  };
  return kSpecs[static_cast<int>(f)];
}

// The count written; `notes` gets what the message should add (QIF: rows whose currency it
// could not carry).
std::size_t write_format(const Database& db, ExportFormat format, std::ostream& out, std::string& notes) {
  // Each writer throws on its own terms; run_export catches around this call. Only the QIF branch
  // touches `notes`, so for the others it stays as the caller passed it.
  switch (format) {
    case ExportFormat::Csv:
      return export_transactions_csv(db, out);
    case ExportFormat::Json:
      return export_json(db, out);
    case ExportFormat::Qif: {
      // The whole result is kept because two things are taken from it: the text of the notes and
      // the number of rows written.
      const auto qif = export_qif(db, out);
      notes = qif_export_notes_text(qif);
      return qif.written;
    }
    case ExportFormat::Ofx:
      return export_ofx(db, out);
  }
  // Reached only by a value outside the enumerators; it also gives the function a return on every
  // path.
  return 0;
}

// The cause of a system failure without the "IO error: " kind prefix.
std::string system_text(const std::exception& e) {
  // The cast decides at run time: an IoError gives its bare detail, anything else its full what().
  // Callers put their own "File error: " or "Error reading file: " in front, and a second prefix
  // would read twice.
  if (const auto* io = dynamic_cast<const IoError*>(&e)) return io->detail();
  return e.what();
}

}  // namespace

// --- exports ---

FileRequest export_request(ExportFormat format, Date today) {
  // CSV suggests the fixed name "pursly-export.csv", while a dated format puts the day between
  // stem and extension, as in "pursly-{date}.ofx". `today` comes in as a parameter and is ignored
  // for undated formats.
  const auto& s = spec_of(format);
  std::string name = s.dated ? fmt::format("{}-{}.{}", s.stem, format_date(today), s.extension)
                             : fmt::format("{}.{}", s.stem, s.extension);
  return {FileRequest::Kind::Save, s.title, std::move(name), s.filter_name, fmt::format("*.{}", s.extension)};
}

FileRequest report_request(YearMonth month) {
  return {FileRequest::Kind::Save, "Export PDF Report", report_file_name(month.year, month.month),
          "PDF files", "*.pdf"};
}

ExportStats read_export_stats(const Database& db) {
  try {
    return db.get_export_stats();
  } catch (const std::exception&) {
    return {};
  }
}

double estimate_export_size(const Database& db, ExportFormat format, const ExportStats& stats) {
  // The writer stays unset until the format is known. The lambdas capture `db` by reference, which
  // holds because the estimate runs before this function returns.
  BoundedExportWriter write;
  switch (format) {
    case ExportFormat::Csv:
      write = [&db](std::ostream& out, std::optional<Date> from, std::optional<Date> to) {
        return export_transactions_csv(db, out, from, to);
      };
      break;
    case ExportFormat::Json:
      write = [&db](std::ostream& out, std::optional<Date> from, std::optional<Date> to) {
        return export_json(db, out, from, to);
      };
      break;
    case ExportFormat::Qif:
    case ExportFormat::Ofx:
      return 0.0;  // written without a preview
  }
  try {
    // The estimator calls the lambda with date bounds of its choosing, so the sample passes
    // through the same export function that run_export uses and reflects its real row size.
    return estimate_export_bytes(stats, write);
  } catch (const std::exception&) {
    return 0.0;
  }
}

std::optional<std::string> export_preview_body(const ExportStats& stats, double estimated_bytes) {
  // A nullopt here is the signal for "nothing to export", so a caller tests the result before
  // opening a preview.
  if (stats.transaction_count <= 0) return std::nullopt;
  // Both ends are needed for a range; if either is missing the whole range reads "Unknown" rather
  // than showing half of it.
  const std::string range = stats.earliest_date && stats.latest_date
                                ? fmt::format("{} to {}", *stats.earliest_date, *stats.latest_date)
                                : std::string("Unknown");
  // One KB is 1024 bytes and the figure is rounded to a whole number: 10240 bytes shows as "~10
  // KB", and 400 bytes as "~0 KB".
  return fmt::format("Date range: {}\nTransactions: {}\nCategories: {}\nEstimated size: ~{:.0f} KB", range,
                     format_count(stats.transaction_count), format_count(stats.category_count),
                     estimated_bytes / 1024.0);
}

std::string run_export(const Database& db, ExportFormat format, const std::filesystem::path& path) {
  // Held in an optional so that opening can fail inside its own try block while the writer
  // outlives that block for the two steps that follow.
  std::optional<AtomicFileWriter> file;
  try {
    file.emplace(path);
  } catch (const std::exception& e) {
    return fmt::format("File error: {}", system_text(e));
  }
  std::size_t written = 0;
  std::string notes;
  // A failure here returns before commit() is reached, so the half-written output never takes the
  // place of the file at `path`.
  try {
    written = write_format(db, format, file->stream(), notes);
  } catch (const std::exception& e) {
    return fmt::format("{}: {}", spec_of(format).error_prefix, e.what());
  }
  // Must come after the last byte is written, since this is the step that puts the new file in
  // place. It has its own handler because a failure here concerns the file, not the format.
  try {
    file->commit();
  } catch (const std::exception& e) {
    return fmt::format("File error: {}", system_text(e));
  }
  // `notes` is joined without a separator, so its text has to bring its own; it is empty for
  // formats other than QIF.
  return fmt::format("Exported {} transactions to {}{}", format_count(written), path.string(), notes);
}

YearMonth previous_month(YearMonth m) {
  // The year moves with the wrap: January 2025 gives December 2024, and March 2025 gives February
  // 2025.
  return m.month <= 1 ? YearMonth{m.year - 1, 12} : YearMonth{m.year, m.month - 1};
}
YearMonth next_month(YearMonth m) {
  // Mirror of previous_month: December 2024 gives January 2025.
  return m.month >= 12 ? YearMonth{m.year + 1, 1} : YearMonth{m.year, m.month + 1};
}
std::string month_title(YearMonth m) {
  return fmt::format("{} {}", month_name(m.month), m.year);
}

std::string report_currency(const Database& db) {
  return settings::read_setting(db, "base_currency").value_or("USD");
}

std::string run_pdf_report(const Database& db, YearMonth month, const std::filesystem::path& path,
                           const ReportOptions& options) {
  // The currency is looked up inside the try as well, so an exception from that read is reported
  // in the same way as one from the generator.
  try {
    generate_monthly_report(db, month.year, month.month, report_currency(db), path, options);
  } catch (const std::exception& e) {
    return fmt::format("PDF error: {}", e.what());
  }
  return fmt::format("PDF report exported to {}", path.string());
}

// --- imports ---

const std::vector<ImportFormat>& import_formats() {
  // Static, so the list is built once and the pointers handed out by find_import_format stay valid
  // until the program ends. The names are also the keys run_import compares against; a format
  // added here needs a branch there.
  static const std::vector<ImportFormat> kFormats = {
      {"CSV", "*.csv", "CSV files"},
      {"JSON", "*.json", "JSON files"},
      {"QIF", "*.qif", "QIF files"},
      {"OFX", "*.ofx", "OFX files"},
  };
  return kFormats;
}

// The match is exact and case-sensitive: "CSV" is found, "csv" gives a null pointer, which the
// caller has to check before building a request.
const ImportFormat* find_import_format(std::string_view name) {
  for (const auto& f : import_formats())
    if (f.name == name) return &f;
  return nullptr;
}

FileRequest import_request(const ImportFormat& format) {
  return {FileRequest::Kind::Open,
          fmt::format("Select {} File", format.name),
          {},
          format.filter_name,
          format.pattern};
}

std::string import_choice_text(std::string_view format_name) {
  return fmt::format("Choose how to handle existing data when importing from {}.", format_name);
}

// With the ledger "/home/u/data/pursly.db" and the home "/home/u", the text names the folder
// "~/data" and the copy "pursly-before-import-….db". A ledger given as a bare file name has an
// empty parent path, shown as ".".
std::string replace_confirm_body(std::string_view format_name, const std::filesystem::path& ledger,
                                 const std::filesystem::path& home) {
  // Everything Database::reset_all_data empties.
  return fmt::format(
      "Importing from {} with \"Replace all data\" deletes all transactions with their tags, splits and "
      "attachments, and all categories, tags, budgets, recurring transactions, templates, categorization "
      "rules, savings goals, wishlist items, exchange rates and settings before the file's records are "
      "added. Credit cards and subscriptions are kept.\n\nA copy of the current data is saved first in {} "
      "(\"{}-before-import-…{}\"); restore it with \"Restore from Backup\" to go back.",
      format_name, home_relative(ledger.parent_path().empty() ? "." : ledger.parent_path(), home),
      ledger.stem().string(), ledger.extension().string());
}

std::string importing_text(std::string_view format_name) {
  return fmt::format("Importing {}...", format_name);
}

std::string import_toast(const ImportResult& result, const std::filesystem::path& path) {
  // Records were there but none could be taken: not a success with 0 imported.
  if (import_took_nothing(result)) return fmt::format("Import error: {}", nothing_to_replace_text(result));
  return import_result_text(result, path.string());
}

std::string run_import(const Database& db, std::string_view format_name, const std::filesystem::path& path,
                       bool merge, const ImportWatch::Listener& on_progress) {
  try {
    // Must exist before the importer starts and live until its safety copy has been read below.
    // The importers are not handed it, so removing it as an unused-looking local would lose both
    // the progress reports and the path of the copy.
    ImportWatch watch(on_progress);
    ImportResult result;
    // An unknown name returns before any importer is called, so the database is left untouched.
    if (format_name == "CSV")
      result = import_csv(db, path, merge);
    else if (format_name == "JSON")
      result = import_json(db, path, merge);
    else if (format_name == "QIF")
      result = import_qif(db, path, merge);
    else if (format_name == "OFX")
      result = import_ofx(db, path, merge);
    else
      return "Import error: Unknown format";
    std::string text = import_toast(result, path);
    if (!watch.safety_copy().empty())
      text += fmt::format(". The data it replaced was kept in {}", watch.safety_copy().string());
    return text;
  } catch (const std::exception& e) {
    return fmt::format("Import error: {}", e.what());
  }
}

// Depends on the exact start of the text: "Import error" comes from run_import and import_toast,
// "Error" from import_statement. Rewording either prefix there would put a failure under the
// success heading.
std::string_view import_outcome_heading(std::string_view text) {
  return text.starts_with("Import error") || text.starts_with("Error") ? kImportFailedHeading
                                                                       : kImportedHeading;
}

std::string import_progress_text(const ImportProgress& p, std::string_view file_name) {
  switch (p.step) {
    case ImportProgress::Step::Checking:
      // A total of 0 means there is no figure to count towards, so the "of" part is dropped:
      // 12,000 done gives "Checking in.csv: 12,000 records".
      if (p.total == 0)
        return fmt::format("Checking {}: {} records", file_name, format_count(p.done));
      return fmt::format("Checking {}: {} of {} records", file_name,
                         format_count(p.done),
                         format_count(p.total));
    case ImportProgress::Step::Copying:
      return "Keeping a copy of the current data…";
    case ImportProgress::Step::Writing:
      return fmt::format("Writing {} into the ledger…", file_name);
  }
  return {};
}

// --- statement import ---

FileRequest statement_request() {
  return {FileRequest::Kind::Open, "Select PDF Statement", {}, "PDF files", "*.pdf"};
}

// Reading and parsing fail under separate handlers, so the user learns whether the file could not
// be opened or its content not understood. Each return fills exactly one of the two fields.
StatementRead read_statement(const std::filesystem::path& path) {
  std::string bytes;
  try {
    bytes = read_file(path);
  } catch (const std::exception& e) {
    return {{}, fmt::format("Error reading file: {}", system_text(e))};
  }
  try {
    auto rows = extract_transactions_from_pdf(bytes);
    if (rows.empty()) return {{}, "No transactions found in PDF"};
    return {std::move(rows), {}};
  } catch (const std::exception& e) {
    return {{}, fmt::format("PDF parse error: {}", e.what())};
  }
}

std::string statement_found_text(std::size_t rows) {
  return fmt::format("Found {} transaction(s). Select which to import.", format_count(rows));
}

std::string statement_row_subtitle(const PdfParsedRow& row) {
  return fmt::format("{} - {} {:.2f}", row.date ? format_date(*row.date) : std::string("No date"),
                     row.transaction_type == TransactionType::Income ? "Income" : "Expense", row.amount);
}

// Keeps the order of `all`, which matters because preselected_category answers with a position in
// the list it is given; that position only fits the same filtered list.
std::vector<Category> categories_for(TransactionType type, const std::vector<Category>& all) {
  std::vector<Category> out;
  std::copy_if(all.begin(), all.end(), std::back_inserter(out),
               [type](const Category& c) { return c.transaction_type == type; });
  return out;
}

unsigned preselected_category(const Database& db, const PdfParsedRow& row,
                              const std::vector<Category>& choices) {
  std::optional<Id> match;
  try {
    // A failed lookup leaves `match` empty and is treated like no match, since a preselection is
    // only a convenience.
    match = db.match_category(row.description, std::nullopt);
  } catch (const std::exception&) {
  }
  if (!match) return 0;
  // The matched category can be of the other type and so be absent from `choices`; the loop then
  // ends without a hit and the first entry is taken. An empty list also gives 0, so the caller
  // checks for that before indexing.
  for (unsigned i = 0; i < choices.size(); ++i)
    if (choices[i].id == *match) return i;
  return 0;
}

std::string import_statement(const Database& db, const std::vector<StatementChoice>& choices, bool merge) {
  std::vector<StatementImportRow> rows;
  std::size_t without_category = 0;
  for (const auto& c : choices) {
    // Counted apart from the duplicates, because these rows never reach the importer and its
    // result knows nothing of them.
    if (!c.category_id) {
      ++without_category;
      continue;
    }
    rows.push_back({c.row, *c.category_id});
  }
  StatementImportResult result;
  try {
    result = import_statement_rows(db, rows, merge);
  } catch (const std::exception& e) {
    return fmt::format("Error: {}", e.what());
  }
  // Five choices with one lacking a category and one a duplicate give "Imported 3 transaction(s),
  // skipped 1 duplicate(s); 1 without a category not imported".
  std::string text = result.skipped > 0 ? fmt::format("Imported {} transaction(s), skipped {} duplicate(s)",
                                                      format_count(result.imported), format_count(result.skipped))
                                        : fmt::format("Imported {} transaction(s) from PDF",
                                                      format_count(result.imported));
  if (without_category > 0)
    text += fmt::format("; {} without a category not imported", format_count(without_category));
  return text;
}

// --- full backup and restore ---

FileRequest backup_request(Date today) {
  return {FileRequest::Kind::Save, "Create Backup", backup_file_name(today), "Pursly backup files",
          "*.pursly"};
}

FileRequest restore_request() {
  // The automatic copies and "Back Up Now" write plain database files; they restore as well.
  return {FileRequest::Kind::Open, "Restore from Backup", {}, "Pursly backup files", "*.pursly;*.db"};
}

std::string run_full_backup(const Database& db, const std::filesystem::path& path) {
  BackupMeta meta;
  try {
    meta = create_backup(db, path);
  } catch (const std::exception& e) {
    return fmt::format("Backup error: {}", e.what());
  }
  try {
    // Written only once the archive exists, so a failed backup does not move the date forward.
    db.set_setting("last_backup_date", format_date(clock().today()));
  } catch (const std::exception&) {
    // The archive stands; only the reminder will come again.
  }
  return fmt::format("Backup created ({} transactions) at {}", format_count(meta.transaction_count), path.string());
}

RestoreCheck check_restore(const std::filesystem::path& archive) {
  try {
    // Checked whole, so that the dialog shows what the database holds, not what meta.json claims.
    return {preview_backup(archive), {}};
  } catch (const BackupError& e) {
    // "Invalid backup file: Invalid backup: ..." would say it twice.
    const std::string& why = e.kind() == BackupError::Kind::Invalid ? e.detail() : std::string(e.what());
    return {std::nullopt, fmt::format("Invalid backup file: {}", why)};
  } catch (const std::exception& e) {
    return {std::nullopt, fmt::format("Invalid backup file: {}", e.what())};
  }
}

std::string restore_confirm_body(const BackupMeta& meta) {
  std::string body = fmt::format(
      "This backup contains {} transactions and {} categories.\nCreated on {}.\n\nRestore will replace all "
      "current "
      "data.",
      format_count(meta.transaction_count), format_count(meta.category_count), meta.export_date);
  // The extra paragraph appears only when rows would be dropped, so an ordinary backup keeps the
  // short text.
  if (meta.left_out > 0)
    body += fmt::format(
        "\n\n{} row(s) that refer to nothing (such as split lines of a deleted transaction) will be left out.",
        format_count(meta.left_out));
  return body;
}

std::string run_restore(const std::filesystem::path& archive, Database& live) {
  try {
    restore_backup(archive, live);
  } catch (const std::exception& e) {
    return fmt::format("Restore error: {}", e.what());
  }
  return {};
}

// --- automatic copies ---

std::filesystem::path default_backup_folder() {
  return app_data_dir() / "backups";
}

// Works on the text of the normalized paths and does not touch the file system, so symbolic links
// are not followed. With the home "/home/u/", "/home/u/backups" becomes "~/backups"; the home
// folder itself is shown in full.
std::string home_relative(const std::filesystem::path& path, const std::filesystem::path& home) {
  const std::string shown = path.lexically_normal().string();
  std::string prefix = home.lexically_normal().string();
  while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
  // The slash after the prefix keeps the home "/home/u" from shortening "/home/user/x". Without
  // the empty check, an empty home would match every absolute path and put "~" before it.
  if (!home.empty() && prefix != "/" && shown.size() > prefix.size() && shown.starts_with(prefix) &&
      shown[prefix.size()] == '/')
    return "~" + shown.substr(prefix.size());
  return shown;
}

std::string default_backup_folder_text(const std::filesystem::path& folder,
                                       const std::filesystem::path& home) {
  return "Default: " + home_relative(folder, home);
}

std::string backup_folder_subtitle(const std::optional<std::string>& stored) {
  // An empty stored value counts as no choice. A chosen folder is shown as stored, without the "~"
  // form.
  if (stored && !stored->empty()) return *stored;
  return default_backup_folder_text(default_backup_folder(), g_get_home_dir());
}

std::string last_backup_subtitle(const std::optional<std::string>& stored) {
  return stored.value_or("Never");
}

// Positions are daily 0, weekly 1, monthly 2, and frequency_for must stay the inverse. An absent
// or unknown value compares unequal to both strings and lands on weekly.
unsigned frequency_index(const std::optional<std::string>& stored) {
  if (stored == "daily") return 0;
  if (stored == "monthly") return 2;
  return 1;
}

std::string frequency_for(unsigned position) {
  if (position == 0) return "daily";
  if (position == 2) return "monthly";
  return "weekly";
}

double retention_value(const std::optional<std::string>& stored) {
  if (!stored) return 5;
  double value = 0;
  const char* first = stored->data();
  const char* last = first + stored->size();
  // The whole text must be a number: "7" gives 7, while "7 days" stops early and gives 5.
  // from_chars ignores the locale, so the decimal sign is always a point; it also accepts "inf"
  // and "nan", which the isfinite test turns into 5.
  const auto [end, ec] = std::from_chars(first, last, value);
  if (ec != std::errc() || end != last || !std::isfinite(value)) return 5;
  return value;
}

BackUpNow back_up_now(const Database& db) {
  try {
    // The folder is worked out inside the try too, so a failure to read the setting also ends as
    // ok = false with a text.
    const auto path =
        run_auto_backup(db, auto_backup_folder(settings::read_setting(db, "auto_backup_dir"), default_backup_folder()));
    return {true, fmt::format("Backup saved to {}", path.string())};
  } catch (const std::exception& e) {
    return {false, fmt::format("Backup error: {}", e.what())};
  }
}

}  // namespace pursly::data_flows
