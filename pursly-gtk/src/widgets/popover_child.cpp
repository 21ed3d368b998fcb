/*
 * Hangs a popover on a widget and takes it off again when that widget is destroyed.
 */
#include "widgets/popover_child.hpp"

#include <gtk/gtk.h>

namespace pursly {
namespace {
void unparent_popover(GtkWidget*, gpointer popover) {
  if (gtk_widget_get_parent(GTK_WIDGET(popover))) gtk_widget_unparent(GTK_WIDGET(popover));
}
}  // namespace

void attach_popover(Gtk::Widget& parent, Gtk::Popover& popover) {
  popover.set_parent(parent);
  // Tied to the popover's lifetime too, so destroying the parent later never passes a freed
  // pointer.
  g_signal_connect_object(parent.gobj(), "destroy", G_CALLBACK(unparent_popover), popover.gobj(),
                          G_CONNECT_DEFAULT);
}

}  // namespace pursly
