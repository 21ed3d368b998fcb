#pragma once
// The Quick Add window: one expense or income logged without the main window.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/models.hpp"

namespace Gtk {
class Application;
}

namespace pursly {

class Database;

// Builds and presents a new, independent Quick Add window belonging to `app`; returns at once.
// `on_saved` runs after each stored transaction. Escape closes the window.
void show_quick_add_popup(std::shared_ptr<Database> db, Gtk::Application& app, std::function<void()> on_saved = {});

namespace quick_add {

// What a press of Save does with the form as it stands.
struct SavePlan {
  enum class Kind {
    Ignore,  // no amount above zero: nothing happens
    Refuse,  // no category to save under: `message` is shown
    Save,    // `transaction` is stored
  };
  Kind kind = Kind::Ignore;
  std::string message;
  NewTransaction transaction;
};

struct Form {
  std::string amount_text;
  TransactionType type = TransactionType::Expense;
  std::optional<std::size_t> selected;  // position in the category list of `type`
  std::string note;                     // as typed; empty for none
};

// `category_ids` is the id list of the form's type, position for position with its choices.
SavePlan plan_save(const Form& form, const std::vector<Id>& category_ids, std::string_view currency,
                   Date today);

// Body of the "Transaction Saved" notification: "Expense: 12.50 USD".
std::string saved_body(TransactionType type, double amount, std::string_view currency);

}  // namespace quick_add
}  // namespace pursly
