#include "io/export_json.hpp"

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "io/file_io.hpp"
#include "model/model_json.hpp"

namespace pursly {
namespace {

using J = nlohmann::ordered_json;

// One record as its own pretty-printed object, shifted right to sit inside its array.
// Line feeds only occur between tokens (strings escape theirs), so indenting after each one
// is safe.
void write_record(OutputSink& sink, const J& record) {
  std::string text = record.dump(2, ' ', false, J::error_handler_t::replace);
  std::string& buf = sink.buffer();
  buf.append("    ");
  for (char c : text) {
    buf.push_back(c);
    if (c == '\n') buf.append("    ");
  }
  sink.spill();
}

using Links = std::unordered_map<Id, TransactionLinks>;

J record_of(const Transaction& t, const Links& links) {
  J j(t);
  if (auto it = links.find(t.id); it != links.end()) add_links(j, it->second);
  return j;
}
template <class T>
J record_of(const T& r, const Links&) {
  return J(r);
}

template <class T>
void write_array(OutputSink& sink, std::string_view key, const std::vector<T>& records, const Links& links,
                 bool last) {
  sink.write("  \"");
  sink.write(key);
  sink.write("\": ");
  if (records.empty()) {
    sink.write("[]");
  } else {
    sink.write("[\n");
    for (std::size_t i = 0; i < records.size(); ++i) {
      write_record(sink, record_of(records[i], links));
      sink.write(i + 1 < records.size() ? ",\n" : "\n");
    }
    sink.write("  ]");
  }
  sink.write(last ? "\n" : ",\n");
}

}  // namespace

std::size_t export_json(const Database& db, std::ostream& out, std::optional<Date> from, std::optional<Date> to) {
  // Everything is read before the first byte is written.
  struct Lists {
    std::vector<Transaction> transactions;
    std::vector<Category> categories;
    std::vector<Budget> budgets;
    std::vector<RecurringTransaction> recurring;
    Links links;  // split lines and tags by transaction id
  };
  Lists lists = with_store_errors([&] {
    Lists l;
    l.transactions = db.list_all_transactions(from, to);
    l.categories = db.list_categories();
    l.budgets = db.list_all_budgets();
    l.recurring = db.list_recurring(false);
    if (!from && !to) {
      for (auto& s : db.list_all_splits())
        l.links[s.transaction_id].splits.push_back({s.category_id, s.amount, std::move(s.note)});
      for (auto& t : db.list_all_transaction_tags())
        l.links[t.transaction_id].tags.push_back(std::move(t.tag.name));
    } else {
      // A few rows of a large ledger: their own links only.
      for (const auto& row : l.transactions) {
        for (auto& s : db.get_splits(row.id))
          l.links[row.id].splits.push_back({s.category_id, s.amount, std::move(s.note)});
        for (auto& t : db.get_transaction_tags(row.id)) l.links[row.id].tags.push_back(std::move(t.name));
      }
    }
    return l;
  });

  // Records are serialised one at a time, so the document never sits in memory whole.
  try {
    OutputSink sink(out, IoError::Kind::Json);
    sink.write("{\n");
    write_array(sink, "transactions", lists.transactions, lists.links, false);
    write_array(sink, "categories", lists.categories, lists.links, false);
    write_array(sink, "budgets", lists.budgets, lists.links, false);
    write_array(sink, "recurring", lists.recurring, lists.links, true);
    sink.write("}");
    sink.flush();
  } catch (const IoError& e) {
    // A failing stream is reported as a failure of the JSON writer.
    if (e.kind() == IoError::Kind::Json) throw;
    throw IoError::json(e.detail());
  } catch (const nlohmann::json::exception& e) {
    throw IoError::json(e.what());
  }
  return lists.transactions.size();
}

}  // namespace pursly
