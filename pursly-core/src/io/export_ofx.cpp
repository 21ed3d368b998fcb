/*
 * Turns ledger transactions into a single bank statement written line by line to a stream. The
 * rows are fetched first, and their first and last dates give the statement period. Fixed header
 * and account tags go out next, then one block per transaction, then the closing balance. Free
 * text from the ledger is first put on one line and then escaped, so it cannot break the tag
 * structure.
 */
#include "io/export_ofx.hpp"

#include <fmt/format.h>

#include "io/category_names.hpp"
#include "io/file_io.hpp"
#include "io/io_error.hpp"
#include "util/clock.hpp"
#include "util/numbers.hpp"
#include "util/text.hpp"

namespace pursly {
namespace {

std::string ofx_date(Date d) { return fmt::format("{:04}{:02}{:02}", year_of(d), month_of(d), day_of(d)); }

}  // namespace

// One pass over the bytes, so the "&" of an inserted entity is not escaped again: "a<b&c" gives
// "a&lt;b&amp;c". Multi-byte UTF-8 passes through unchanged, as none of its bytes equal these
// three characters.
std::string ofx_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::size_t export_ofx(const Database& db, std::ostream& out, std::optional<Date> from, std::optional<Date> to) {
  // Listed before the sink exists, so a failed read leaves the stream untouched.
  auto transactions = with_store_errors([&] { return db.list_all_transactions(from, to); });
  // Read once, so the server time and the fallback dates below agree.
  const LocalDateTime now = clock().now_local();
  // Relies on the list being oldest first. The period is that of the rows found, not of the
  // bounds: from 1 March with a first row on 5 March, it starts on the 5th. An empty list gives
  // today for both ends.
  const std::string start = transactions.empty() ? ofx_date(now.date) : ofx_date(transactions.front().date);
  const std::string end = transactions.empty() ? ofx_date(now.date) : ofx_date(transactions.back().date);
  const std::string currency = db.base_currency();
  // Used for comparison only, so a row in "eur" under base "EUR" counts as the same currency.
  const std::string base = to_upper(currency);

  OutputSink sink(out, IoError::Kind::Io);
  auto& b = sink.buffer();
  // The text is written as stored, in UTF-8, and the header says so.
  for (const char* line : {"OFXHEADER:100", "DATA:OFXSGML", "VERSION:160", "SECURITY:NONE", "ENCODING:UTF-8",
                           "CHARSET:NONE", "COMPRESSION:NONE", "OLDFILEUID:NONE", "NEWFILEUID:NONE", "", "<OFX>",
                           "<SIGNONMSGSRSV1>", "<SONRS>", "<STATUS>", "<CODE>0", "<SEVERITY>INFO", "</STATUS>"})
    sink.line(line);
  // 5 March 2024, 14:07:09 local time becomes 20240305140709.
  fmt::format_to(std::back_inserter(b), "<DTSERVER>{}{:02}{:02}{:02}\n", ofx_date(now.date), now.hour, now.minute,
                 now.second);
  for (const char* line : {"<LANGUAGE>ENG", "</SONRS>", "</SIGNONMSGSRSV1>", "<BANKMSGSRSV1>", "<STMTTRNRS>",
                           "<TRNUID>0", "<STATUS>", "<CODE>0", "<SEVERITY>INFO", "</STATUS>", "<STMTRS>"})
    sink.line(line);
  fmt::format_to(std::back_inserter(b), "<CURDEF>{}\n", currency);
  for (const char* line : {"<BANKACCTFROM>", "<BANKID>0", "<ACCTID>PURSLY", "<ACCTTYPE>CHECKING", "</BANKACCTFROM>",
                           "<BANKTRANLIST>"})
    sink.line(line);
  fmt::format_to(std::back_inserter(b), "<DTSTART>{}\n<DTEND>{}\n", start, end);

  CategoryNames categories(db);
  double balance = 0.0;
  for (const auto& t : transactions) {
    const bool expense = t.transaction_type == TransactionType::Expense;
    // The type decides the sign: an expense stored as 12.50 is written as -12.50 with DEBIT.
    const double signed_amount = expense ? -t.amount : t.amount;
    balance += signed_amount;
    const std::string& category = categories.name(t.category_id);
    // An empty payee counts as none, and the category name stands in.
    const std::string& name = t.payee && !t.payee->empty() ? *t.payee : category;
    // A value ends at a line break when read back, so it stays on one line.
    fmt::format_to(std::back_inserter(b),
                   "<STMTTRN>\n<TRNTYPE>{}\n<DTPOSTED>{}\n<TRNAMT>{}\n<FITID>{}\n<NAME>{}\n",
                   expense ? "DEBIT" : "CREDIT", ofx_date(t.date), format_amount(signed_amount), t.id,
                   ofx_escape(one_line(name)));
    if (t.note && !t.note->empty()) fmt::format_to(std::back_inserter(b), "<MEMO>{}\n", ofx_escape(one_line(*t.note)));
    // A row in another currency: its amount is in that currency, CURRATE turns it into CURDEF's.
    if (to_upper(t.currency) != base)
      fmt::format_to(std::back_inserter(b), "<CURRENCY>\n<CURRATE>{}\n<CURSYM>{}\n</CURRENCY>\n",
                     format_float(t.exchange_rate), ofx_escape(one_line(t.currency)));
    sink.line("</STMTTRN>");
  }
  fmt::format_to(std::back_inserter(b), "</BANKTRANLIST>\n<LEDGERBAL>\n<BALAMT>{:.2f}\n<DTASOF>{}\n", balance, end);
  for (const char* line : {"</LEDGERBAL>", "</STMTRS>", "</STMTTRNRS>", "</BANKMSGSRSV1>", "</OFX>"}) sink.line(line);
  sink.flush();
  return transactions.size();
}

}  // namespace pursly
