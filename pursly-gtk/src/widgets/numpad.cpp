#include "widgets/numpad.hpp"

#include <gtk/gtk.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/grid.h>
#include <gtkmm/popover.h>

#include <memory>
#include <string>

#include "widgets/numpad_logic.hpp"
#include "widgets/popover_child.hpp"

namespace pursly {
namespace {

struct KeyPlace {
  const char* label;
  int column;
  int row;
};

// Four columns: digits on the left, the operators down the right edge.
constexpr KeyPlace kKeys[] = {
    {"7", 0, 0}, {"8", 1, 0}, {"9", 2, 0},      {"/", 3, 0},  //
    {"4", 0, 1}, {"5", 1, 1}, {"6", 2, 1},      {"*", 3, 1},  //
    {"1", 0, 2}, {"2", 1, 2}, {"3", 2, 2},      {"-", 3, 2},  //
    {".", 0, 3}, {"0", 1, 3}, {"\u232B", 2, 3}, {"+", 3, 3},
};

bool is_operator_key(std::string_view key) {
  return key == "/" || key == "*" || key == "-" || key == "+";
}

// Applies a key to the field's text; a key that changes nothing leaves text and cursor alone.
void press(GtkEditable* field, const std::string& key) {
  const char* text = gtk_editable_get_text(field);
  const auto next = numpad::apply_key(text ? text : "", key);
  if (!next) return;
  gtk_editable_set_text(field, next->c_str());
  gtk_editable_set_position(field, -1);
}

void cursor_to_end_when_idle(GtkEditable* editable) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer e) {
        gtk_editable_select_region(GTK_EDITABLE(e), -1, -1);
        return G_SOURCE_REMOVE;
      },
      g_object_ref(editable), g_object_unref);
}

Gtk::Button* make_key(const std::string& label, GtkEditable* field) {
  auto* button = Gtk::make_managed<Gtk::Button>(label);
  button->set_hexpand(true);
  if (is_operator_key(label)) button->add_css_class("numpad-op");
  if (label == numpad::kBackspace) button->add_css_class("destructive-action");
  if (label == numpad::kEquals) button->add_css_class("suggested-action");
  button->signal_clicked().connect([field, label] { press(field, label); });
  return button;
}

}  // namespace

void attach_numpad(Gtk::Widget& field) {
  g_return_if_fail(GTK_IS_EDITABLE(field.gobj()));
  // The popover and its keys die with the field, so a raw pointer to it is safe in their handlers.
  GtkEditable* editable = GTK_EDITABLE(field.gobj());

  auto* popover = Gtk::make_managed<Gtk::Popover>();
  popover->set_autohide(true);

  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
  box->set_margin(8);

  auto* grid = Gtk::make_managed<Gtk::Grid>();
  grid->set_row_spacing(6);
  grid->set_column_spacing(6);
  grid->add_css_class("numpad-grid");
  for (const auto& key : kKeys) grid->attach(*make_key(key.label, editable), key.column, key.row);
  grid->attach(*make_key(std::string(numpad::kEquals), editable), 0, 4, 4, 1);
  box->append(*grid);

  auto* actions = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  actions->set_margin_top(4);
  actions->set_homogeneous(true);
  auto* cancel = Gtk::make_managed<Gtk::Button>("Cancel");
  cancel->add_css_class("flat");
  cancel->signal_clicked().connect([editable, popover] {
    gtk_editable_set_text(editable, "");
    popover->popdown();
  });
  auto* done = Gtk::make_managed<Gtk::Button>("Done");
  done->add_css_class("suggested-action");
  done->signal_clicked().connect([popover] { popover->popdown(); });
  actions->append(*cancel);
  actions->append(*done);
  box->append(*actions);

  popover->set_child(*box);
  attach_popover(field, *popover);

  // The open pad holds the keyboard; keys it has no use for still type into the field.
  auto keys = Gtk::EventControllerKey::create();
  GtkEventController* key_controller = GTK_EVENT_CONTROLLER(keys->gobj());
  keys->signal_key_pressed().connect(
      [key_controller, editable](guint keyval, guint, Gdk::ModifierType) {
        if (keyval == GDK_KEY_Escape) return false;  // closes the pad
        GtkEditable* text = gtk_editable_get_delegate(editable);
        return static_cast<bool>(gtk_event_controller_key_forward(GTK_EVENT_CONTROLLER_KEY(key_controller),
                                                                  GTK_WIDGET(text ? text : editable)));
      },
      false);
  popover->add_controller(keys);
  // Focus comes back to the field some time after the pad closes, and coming back selects the
  // whole text. Put the cursor at the end then, so the next key typed adds to the amount
  // instead of replacing it.
  auto returning = std::make_shared<bool>(false);
  popover->signal_show().connect([returning] { *returning = false; });
  popover->signal_closed().connect([returning, editable] {
    *returning = true;
    cursor_to_end_when_idle(editable);
  });
  if (GtkEditable* text = gtk_editable_get_delegate(editable)) {
    Gtk::Widget* text_widget = Glib::wrap(GTK_WIDGET(text));
    text_widget->property_has_focus().signal_changed().connect([returning, editable, text_widget] {
      if (!*returning || !text_widget->has_focus()) return;
      *returning = false;
      cursor_to_end_when_idle(editable);
    });
  }

  // Capture phase: the pad opens on a click without taking the click away from the field.
  auto click = Gtk::GestureClick::create();
  click->set_button(GDK_BUTTON_PRIMARY);
  click->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  click->signal_released().connect([popover](int, double, double) {
    if (!popover->get_visible()) popover->popup();
  });
  field.add_controller(click);
}

}  // namespace pursly
