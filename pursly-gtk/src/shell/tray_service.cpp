/*
 * Runs the tray item on a thread of its own, with its own session-bus connection and main context.
 * spawn starts the thread; there TrayThread publishes an item object and a menu object, takes a
 * bus name and registers it with the tray host whenever one is present. Clicks arrive as D-Bus
 * calls on that thread and leave only as commands through the TraySender; no window is touched
 * here. Shared is what both threads see: the registration state, and the loop pointers through
 * which stop ends the thread before joining it.
 */
#include "shell/tray_service.hpp"

#include <gio/gio.h>
#include <unistd.h>

#include <cstdio>
#include <string_view>
#include <vector>

#include "shell/tray_item.hpp"

namespace pursly {

namespace {

// start looks both interfaces up in the XML by these names, so they must match its interface names
// exactly.
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr guint32 kMenuRevision = 1;  // the menu never changes

// GDBus checks incoming calls against this description before a handler runs: a method must be
// listed here and its arguments must have these types. The g_variant_get formats in on_menu_call
// rely on that, so a change here needs the same change in the handler.
constexpr const char* kIntrospection = R"xml(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg name="parentId" type="i" direction="in"/>
      <arg name="recursionDepth" type="i" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="revision" type="u" direction="out"/>
      <arg name="layout" type="(ia{sv}av)" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="properties" type="a(ia{sv})" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg name="id" type="i" direction="in"/>
      <arg name="name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="Event">
      <arg name="id" type="i" direction="in"/>
      <arg name="eventId" type="s" direction="in"/>
      <arg name="data" type="v" direction="in"/>
      <arg name="timestamp" type="u" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg name="events" type="a(isvu)" direction="in"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg name="id" type="i" direction="in"/>
      <arg name="needUpdate" type="b" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="updatesNeeded" type="ai" direction="out"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg name="updatedProps" type="a(ia{sv})"/>
      <arg name="removedProps" type="a(ias)"/>
    </signal>
    <signal name="LayoutUpdated"><arg name="revision" type="u"/><arg name="parent" type="i"/></signal>
    <signal name="ItemActivationRequested"><arg name="id" type="i"/><arg name="timestamp" type="u"/></signal>
  </interface>
</node>)xml";

std::atomic<unsigned> g_instance_counter{0};

// Property names a caller asked for; none means all.
class NameFilter {
 public:
  // Copies the names, as on_menu_call releases the variant right after building the filter. A null
  // or empty list leaves names_ empty.
  explicit NameFilter(GVariant* names) {
    if (!names) return;
    GVariantIter iter;
    g_variant_iter_init(&iter, names);
    const gchar* name = nullptr;
    while (g_variant_iter_next(&iter, "&s", &name)) names_.emplace_back(name);
  }
  bool wants(std::string_view name) const {
    if (names_.empty()) return true;
    for (const auto& n : names_)
      if (n == name) return true;
    return false;
  }

 private:
  std::vector<std::string> names_;
};

}  // namespace

// Held by both the service and the thread, so it lives until the later of the two lets go. The
// mutex guards context, loop and stop_requested; registration is atomic and is read without it.
struct TrayService::Shared {
  std::atomic<TrayRegistration> registration{TrayRegistration::Pending};
  std::mutex mutex;
  GMainContext* context = nullptr;  // set while the thread's loop can be reached
  GMainLoop* loop = nullptr;
  bool stop_requested = false;
};

namespace {

// Everything of the tray thread; lives on that thread's stack for the thread's whole life.
class TrayThread {
 public:
  TrayThread(TraySender sender, std::shared_ptr<TrayService::Shared> shared)
      : sender_(std::move(sender)), shared_(std::move(shared)) {
    for (int size : tray::kIconSizes) icons_.push_back({size, tray::icon_pixels(size)});
  }

  // Sets up the context, publishes the loop for stop, runs until told to quit and then takes
  // everything down. The D-Bus callbacks run on this same thread, inside the loop or while it is
  // drained, so the members need no lock.
  void run() {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);  // before any bus call: callbacks come here
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    bool stop_early = false;
    {
      std::lock_guard lock(shared_->mutex);
      // Reading the flag and publishing the pointers under one lock leaves no gap: a stop that
      // came earlier has set the flag, and a later one finds the context and queues its quit
      // there.
      stop_early = shared_->stop_requested;
      shared_->context = context;
      shared_->loop = loop;
    }
    cancellable_ = g_cancellable_new();
    if (!stop_early && start()) g_main_loop_run(loop);
    // A stop before the host answered, or before start ran, would otherwise leave the state
    // Pending for good.
    if (shared_->registration.load() == TrayRegistration::Pending)
      shared_->registration.store(TrayRegistration::Unregistered);

    {
      std::lock_guard lock(shared_->mutex);
      // Cleared before the loop and context are released below, so a stop arriving now attaches
      // nothing to a dying context and goes straight to the join.
      shared_->context = nullptr;
      shared_->loop = nullptr;
    }
    teardown();
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_pop_thread_default(context);
    g_main_loop_unref(loop);
    g_main_context_unref(context);
  }

 private:
  // Connects, publishes both objects and takes a bus name of its own; false when that fails.
  bool start() {
    // Each step stores its result in a member at once; when a later step fails, teardown frees
    // just what is there.
    GError* error = nullptr;
    // A connection of the tray's own: its objects and name are its alone (even if a second tray
    // lives in this process) and leave the bus when it closes.
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, cancellable_, &error);
    if (!address) return fail_with(error);
    connection_ = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, cancellable_, &error);
    g_free(address);
    if (!connection_) return fail_with(error);
    // With this on, GDBus would end the whole process when the bus drops; here on_name_lost only
    // marks the item as gone.
    g_dbus_connection_set_exit_on_close(connection_, FALSE);

    node_ = g_dbus_node_info_new_for_xml(kIntrospection, &error);
    if (!node_) return fail_with(error);

    // Neither table has a setter, as the XML declares every property read-only. The handlers get a
    // bare pointer to this object, so it must outlive both registrations.
    static const GDBusInterfaceVTable item_vtable = {&TrayThread::on_item_call, &TrayThread::on_item_property,
                                                     nullptr, {}};
    static const GDBusInterfaceVTable menu_vtable = {&TrayThread::on_menu_call, &TrayThread::on_menu_property,
                                                     nullptr, {}};
    // Both objects are published before the name is requested, so a host that hears of the name
    // can read them at once.
    item_registration_ = g_dbus_connection_register_object(
        connection_, kTrayItemPath, g_dbus_node_info_lookup_interface(node_, kItemInterface), &item_vtable, this,
        nullptr, &error);
    if (!item_registration_) return fail_with(error);
    menu_registration_ = g_dbus_connection_register_object(
        connection_, kTrayMenuPath, g_dbus_node_info_lookup_interface(node_, kMenuInterface), &menu_vtable, this,
        nullptr, &error);
    if (!menu_registration_) return fail_with(error);

    // fetch_add returns the count before adding, so the first tray of process 4242 gets
    // org.kde.StatusNotifierItem-4242-1.
    bus_name_ = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" +
                std::to_string(g_instance_counter.fetch_add(1) + 1);
    // The outcome comes later through the loop, so true here means only that the name was asked
    // for. Without queueing, a name held by someone else is reported to on_name_lost instead of
    // being waited for.
    own_id_ = g_bus_own_name_on_connection(connection_, bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                                           &TrayThread::on_name_acquired, &TrayThread::on_name_lost, this, nullptr);
    return true;
  }

  // Works after a start that stopped halfway, as unset members are zero or null. The order
  // matters: cancelling and unwatching keep new registrations from starting, giving up the name
  // and the objects needs the open connection, and that closes only after the pending callbacks
  // have run.
  void teardown() {
    if (cancellable_) g_cancellable_cancel(cancellable_);
    if (watch_id_) g_bus_unwatch_name(watch_id_);
    if (own_id_) g_bus_unown_name(own_id_);
    if (connection_) {
      if (item_registration_) g_dbus_connection_unregister_object(connection_, item_registration_);
      if (menu_registration_) g_dbus_connection_unregister_object(connection_, menu_registration_);
    }
    watch_id_ = own_id_ = item_registration_ = menu_registration_ = 0;
    // Let cancelled calls deliver their callbacks while `this` is still alive.
    GMainContext* context = g_main_context_get_thread_default();
    while (g_main_context_iteration(context, FALSE)) {
    }
    if (node_) g_dbus_node_info_unref(node_);
    if (connection_) {
      g_dbus_connection_close_sync(connection_, nullptr, nullptr);
      g_object_unref(connection_);
    }
    if (cancellable_) g_object_unref(cancellable_);
    node_ = nullptr;
    connection_ = nullptr;
    cancellable_ = nullptr;
  }

  void report_failure(std::string_view text) {
    shared_->registration.store(TrayRegistration::Unregistered);
    std::fprintf(stderr, "[tray] Failed to register: %.*s\n", static_cast<int>(text.size()), text.data());
    std::fflush(stderr);
  }

  // Takes ownership of the error and accepts null. The fixed false lets start report and leave in
  // one statement; on_registered ignores it.
  bool fail_with(GError* error) {
    report_failure(error ? error->message : "unknown error");
    if (error) g_error_free(error);
    return false;
  }

  // --- bus name and the tray host ---

  static void on_name_acquired(GDBusConnection* connection, const gchar*, gpointer self_ptr) {
    // The watch starts only now because registration hands the host bus_name_, and the host must
    // be able to reach the item under it.
    auto* self = static_cast<TrayThread*>(self_ptr);
    // Registers now if the host is there, and again whenever a host appears later.
    self->watch_id_ = g_bus_watch_name_on_connection(connection, kTrayWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                     &TrayThread::on_watcher_appeared,
                                                     &TrayThread::on_watcher_vanished, self, nullptr);
  }

  // Two cases are told apart by the connection: null when it has closed, which is only noted, and
  // set when the name was refused or taken away, which is also logged.
  static void on_name_lost(GDBusConnection* connection, const gchar* name, gpointer self_ptr) {
    auto* self = static_cast<TrayThread*>(self_ptr);
    if (!connection) {
      // The bus went away after the tray had connected (the session is ending): no item now.
      self->shared_->registration.store(TrayRegistration::Unregistered);
      return;
    }
    self->report_failure(std::string("the bus name ") + name + " could not be acquired");
  }

  static void on_watcher_appeared(GDBusConnection* connection, const gchar*, const gchar*, gpointer self_ptr) {
    auto* self = static_cast<TrayThread*>(self_ptr);
    self->watcher_seen_ = true;
    // Asynchronous, so the loop keeps serving the host's property reads while the host handles the
    // registration. The limit is 5000 ms; the state stays as it is until on_registered gets the
    // answer.
    g_dbus_connection_call(connection, kTrayWatcherName, kWatcherPath, kTrayWatcherName,
                           "RegisterStatusNotifierItem", g_variant_new("(s)", self->bus_name_.c_str()), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, 5000, self->cancellable_, &TrayThread::on_registered, self);
  }

  // Any reply counts as success; its content is not looked at. An error such as a timeout ends in
  // Unregistered, and the next host to appear gets a new try.
  static void on_registered(GObject* source, GAsyncResult* result, gpointer self_ptr) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply) {
      g_variant_unref(reply);
      static_cast<TrayThread*>(self_ptr)->shared_->registration.store(TrayRegistration::Registered);
      return;
    }
    // Only teardown cancels. That is the normal end of the thread, so it is neither logged nor
    // stored as a failure.
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
      g_error_free(error);
      return;
    }
    static_cast<TrayThread*>(self_ptr)->fail_with(error);
  }

  // The watch reports an absent host once at the start as well as each later loss. Without a host
  // at start-up the state goes to Unregistered with one log line, then to Registered when a host
  // appears and accepts; a later loss changes the state silently.
  static void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer self_ptr) {
    auto* self = static_cast<TrayThread*>(self_ptr);
    if (!self->watcher_seen_ && !self->absence_reported_) {
      // No host yet: that is a failed registration, but one may still come.
      self->absence_reported_ = true;
      self->report_failure(std::string("no ") + kTrayWatcherName + " on the session bus");
      return;
    }
    self->shared_->registration.store(TrayRegistration::Unregistered);
  }

  // --- org.kde.StatusNotifierItem ---

  GVariant* pixmaps() const {
    // One entry of width, height and bytes per icon, in the order of kIconSizes; the 32-pixel one
    // carries 32 * 32 * 4 = 4096 bytes. The fixed array copies the pixels, so icons_ can serve the
    // next read too.
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
    for (const auto& icon : icons_)
      g_variant_builder_add(&builder, "(ii@ay)", icon.size, icon.size,
                            g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, icon.pixels.data(), icon.pixels.size(), 1));
    return g_variant_builder_end(&builder);
  }

  static GVariant* no_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

  static GVariant* on_item_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                    const gchar* name_ptr, GError** error, gpointer self_ptr) {
    const auto* self = static_cast<const TrayThread*>(self_ptr);
    const std::string_view name = name_ptr;
    if (name == "Category") return g_variant_new_string(tray::kItemCategory);
    if (name == "Id") return g_variant_new_string(tray::kItemId);
    if (name == "Title") return g_variant_new_string(tray::kItemTitle);
    if (name == "Status") return g_variant_new_string(tray::kItemStatus);
    if (name == "WindowId") return g_variant_new_int32(0);
    if (name == "Menu") return g_variant_new_object_path(kTrayMenuPath);
    if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (name == "IconPixmap") return self->pixmaps();
    if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return no_pixmaps();
    if (name == "IconThemePath" || name == "IconName" || name == "OverlayIconName" || name == "AttentionIconName" ||
        name == "AttentionMovieName")
      return g_variant_new_string("");
    if (name == "ToolTip") return g_variant_new("(s@a(iiay)ss)", "", no_pixmaps(), tray::kToolTipTitle, "");
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", name_ptr);
    return nullptr;
  }

  static void on_item_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method_ptr,
                           GVariant*, GDBusMethodInvocation* invocation, gpointer self_ptr) {
    // Each method gets an empty reply, the ignored ones too, or the caller would wait until its
    // timeout. The command is only queued; the UI thread's poller carries it out.
    auto* self = static_cast<TrayThread*>(self_ptr);
    const std::string_view method = method_ptr;
    // A primary click, wherever it lands, brings the window; the rest does nothing.
    if (method == "Activate") self->sender_.send(TrayCommand::Show);
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  // --- com.canonical.dbusmenu ---

  static GVariant* entry_properties(const tray::MenuEntry* entry, const NameFilter& filter) {
    // Keeps just the names the filter wants. A null entry means the root, which has
    // children-display alone: its value tells the host that a submenu hangs there. A separator
    // gets a type and no label, so asking item 2 for its label gives an empty dictionary.
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    if (!entry) {
      if (filter.wants("children-display"))
        g_variant_builder_add(&builder, "{sv}", "children-display", g_variant_new_string("submenu"));
      return g_variant_builder_end(&builder);
    }
    if (entry->separator) {
      if (filter.wants("type")) g_variant_builder_add(&builder, "{sv}", "type", g_variant_new_string("separator"));
    } else if (filter.wants("label")) {
      const std::string label(entry->label);
      g_variant_builder_add(&builder, "{sv}", "label", g_variant_new_string(label.c_str()));
    }
    if (filter.wants("enabled")) g_variant_builder_add(&builder, "{sv}", "enabled", g_variant_new_boolean(TRUE));
    if (filter.wants("visible")) g_variant_builder_add(&builder, "{sv}", "visible", g_variant_new_boolean(TRUE));
    return g_variant_builder_end(&builder);
  }

  // (ia{sv}av) of the root (entry nullptr) or one entry; entries have no children.
  static GVariant* layout(const tray::MenuEntry* entry, int depth, const NameFilter& filter) {
    // A depth of 0 leaves the children out, 1 takes the direct ones, and a negative one means no
    // limit and is passed on unchanged. The root at depth 1 returns seven children, each built at
    // depth 0.
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    if (!entry && depth != 0)
      for (const auto& child : tray::menu_entries())
        g_variant_builder_add(&children, "v", layout(&child, depth > 0 ? depth - 1 : depth, filter));
    return g_variant_new("(i@a{sv}@av)", entry ? entry->id : 0, entry_properties(entry, filter),
                         g_variant_builder_end(&children));
  }

  static bool known_id(std::int32_t id) { return id == 0 || tray::find_menu_entry(id) != nullptr; }

  // Each branch answers the invocation exactly once and returns; what falls through gets the
  // unknown-method error at the end.
  static void on_menu_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method_ptr,
                           GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self_ptr) {
    auto* self = static_cast<TrayThread*>(self_ptr);
    const std::string_view method = method_ptr;
    if (method == "GetLayout") {
      gint32 parent = 0, depth = -1;
      GVariant* names = nullptr;
      // The @as format hands over a reference that must be released here; by then the filter has
      // its own copies.
      g_variant_get(parameters, "(ii@as)", &parent, &depth, &names);
      const NameFilter filter(names);
      g_variant_unref(names);
      if (!known_id(parent)) return unknown_id(invocation, parent);
      g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(u@(ia{sv}av))", kMenuRevision,
                                    layout(parent == 0 ? nullptr : tray::find_menu_entry(parent), depth, filter)));
      return;
    }
    if (method == "GetGroupProperties") {
      GVariant* ids = nullptr;
      GVariant* names = nullptr;
      g_variant_get(parameters, "(@ai@as)", &ids, &names);
      const NameFilter filter(names);
      GVariantBuilder builder;
      g_variant_builder_init(&builder, G_VARIANT_TYPE("a(ia{sv})"));
      // Ids that do not exist are left out of the answer without an error, so the caller may get
      // fewer items than it asked for; a repeated id is answered again.
      auto add = [&](std::int32_t id) {
        if (!known_id(id)) return;
        g_variant_builder_add(&builder, "(i@a{sv})", id,
                              entry_properties(id == 0 ? nullptr : tray::find_menu_entry(id), filter));
      };
      // An empty id list asks for everything: the root and the seven entries, eight items.
      if (g_variant_n_children(ids) == 0) {
        add(0);
        for (const auto& entry : tray::menu_entries()) add(entry.id);
      } else {
        GVariantIter iter;
        g_variant_iter_init(&iter, ids);
        gint32 id = 0;
        while (g_variant_iter_next(&iter, "i", &id)) add(id);
      }
      g_variant_unref(ids);
      g_variant_unref(names);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(@a(ia{sv}))", g_variant_builder_end(&builder)));
      return;
    }
    if (method == "GetProperty") {
      gint32 id = 0;
      const gchar* name = nullptr;
      g_variant_get(parameters, "(i&s)", &id, &name);
      if (!known_id(id)) return unknown_id(invocation, id);
      // Reuses entry_properties with a filter of one name and then picks that value out of the
      // result. Item 1 with label gives Show Pursly; item 2 with label finds nothing and gets the
      // error below.
      const char* only[] = {name, nullptr};
      GVariant* names = g_variant_ref_sink(g_variant_new_strv(only, -1));
      GVariant* props = g_variant_ref_sink(entry_properties(id == 0 ? nullptr : tray::find_menu_entry(id), NameFilter(names)));
      GVariant* value = g_variant_lookup_value(props, name, nullptr);
      g_variant_unref(props);
      g_variant_unref(names);
      if (!value) {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                              "Item %d has no property %s", id, name);
        return;
      }
      // The lookup has already unwrapped the value, so it is wrapped again for the reply. The
      // wrapper holds its own reference, and the one from the lookup is released after it.
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(@v)", g_variant_new_variant(value)));
      g_variant_unref(value);
      return;
    }
    if (method == "Event") {
      gint32 id = 0;
      const gchar* event = nullptr;
      g_variant_get(parameters, "(i&svu)", &id, &event, nullptr, nullptr);
      if (!known_id(id)) return unknown_id(invocation, id);
      // Events other than clicked, and clicks on a separator, send nothing but still get a normal
      // reply.
      if (const auto command = tray::menu_event_command(id, event)) self->sender_.send(*command);
      g_dbus_method_invocation_return_value(invocation, nullptr);
      return;
    }
    if (method == "EventGroup") {
      GVariantIter* events = nullptr;
      // This format allocates the iterator, so it has to be freed below; the event names read
      // through it are borrowed from parameters.
      g_variant_get(parameters, "(a(isvu))", &events);
      GVariantBuilder errors;
      g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
      gint32 id = 0;
      const gchar* event = nullptr;
      while (g_variant_iter_next(events, "(i&svu)", &id, &event, nullptr, nullptr)) {
        if (!known_id(id)) {
          // One unknown id does not stop the group: it is listed in the reply and the remaining
          // events are still handled in order. Clicks on 3, 99 and 7 queue QuickAdd and Quit and
          // return 99.
          g_variant_builder_add(&errors, "i", id);
          continue;
        }
        if (const auto command = tray::menu_event_command(id, event)) self->sender_.send(*command);
      }
      g_variant_iter_free(events);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ai)", g_variant_builder_end(&errors)));
      return;
    }
    if (method == "AboutToShow") {
      gint32 id = 0;
      g_variant_get(parameters, "(i)", &id);
      if (!known_id(id)) return unknown_id(invocation, id);
      // False means that no fresh layout is needed before the menu opens, which holds because the
      // menu is constant.
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
      return;
    }
    if (method == "AboutToShowGroup") {
      GVariantIter* ids = nullptr;
      g_variant_get(parameters, "(ai)", &ids);
      GVariantBuilder updates, errors;
      g_variant_builder_init(&updates, G_VARIANT_TYPE("ai"));
      g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
      gint32 id = 0;
      while (g_variant_iter_next(ids, "i", &id))
        if (!known_id(id)) g_variant_builder_add(&errors, "i", id);
      g_variant_iter_free(ids);
      g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(@ai@ai)", g_variant_builder_end(&updates), g_variant_builder_end(&errors)));
      return;
    }
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "No method %s",
                                          method_ptr);
  }

  static void unknown_id(GDBusMethodInvocation* invocation, std::int32_t id) {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "No menu item %d", id);
  }

  static GVariant* on_menu_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                    const gchar* name_ptr, GError** error, gpointer) {
    const std::string_view name = name_ptr;
    if (name == "Version") return g_variant_new_uint32(3);
    if (name == "TextDirection") return g_variant_new_string("ltr");
    if (name == "Status") return g_variant_new_string("normal");
    if (name == "IconThemePath") return g_variant_new_strv(nullptr, 0);
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", name_ptr);
    return nullptr;
  }

  struct Icon {
    int size;
    std::vector<std::uint8_t> pixels;
  };

  // Destroyed with this object at the end of the thread, which is how the receiver comes to see
  // Disconnected.
  TraySender sender_;
  std::shared_ptr<TrayService::Shared> shared_;
  std::vector<Icon> icons_;
  GCancellable* cancellable_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  GDBusNodeInfo* node_ = nullptr;
  // Zero means not in place; teardown goes by that for this id and the three after it.
  guint item_registration_ = 0;
  guint menu_registration_ = 0;
  guint own_id_ = 0;
  guint watch_id_ = 0;
  std::string bus_name_;
  // Set when a host first appears and not reset; it separates a host that left from one that was
  // never there.
  bool watcher_seen_ = false;
  bool absence_reported_ = false;
};

}  // namespace

// Returns without waiting for the bus; registration stays Pending until the thread knows more. The
// lambda is mutable because the move-only sender is moved on out of its capture. The thread gets
// its own reference to Shared and does not touch the service object.
std::unique_ptr<TrayService> TrayService::spawn(TraySender sender) {
  std::unique_ptr<TrayService> service(new TrayService());
  service->shared_ = std::make_shared<Shared>();
  service->thread_ = std::thread([sender = std::move(sender), shared = service->shared_]() mutable {
    TrayThread(std::move(sender), std::move(shared)).run();
  });
  return service;
}

TrayService::~TrayService() { stop(); }

// Can be called repeatedly, as by start_tray at shutdown and then by the destructor: once the
// thread has ended, context is null and there is nothing left to join.
void TrayService::stop() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stop_requested = true;
    if (shared_->context) {
      // Quit from inside the loop: a quit before the loop runs would be lost.
      GSource* source = g_idle_source_new();
      // The source holds its own reference to the loop until it is destroyed, so the callback
      // cannot meet a freed loop.
      g_source_set_callback(
          source,
          [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
          },
          g_main_loop_ref(shared_->loop), reinterpret_cast<GDestroyNotify>(g_main_loop_unref));
      g_source_attach(source, shared_->context);
      g_source_unref(source);
    }
  }
  // The shared mutex is released by now: the thread takes it once more to clear the pointers, and
  // a join under it would deadlock. The second mutex makes concurrent callers take turns, as only
  // one may join.
  std::lock_guard join_lock(join_mutex_);
  if (thread_.joinable()) thread_.join();
}

TrayRegistration TrayService::registration() const { return shared_->registration.load(); }

}  // namespace pursly
