// Tray on Linux: a StatusNotifierItem with its menu exported over
// com.canonical.dbusmenu (GDBus), registered with the panel's
// StatusNotifierWatcher, and registered again whenever a watcher appears.
// Activate is the left click; the panel shows the exported menu on a right
// click. The icon is the theme's "app.wendo.desktop" when one is installed;
// the same picture drawn as pixmaps stands in for it otherwise.
// The tooltip's title is "Wendo", with the waiting line, when there is one,
// as its text (NewToolTip tells the panel). Panels such as Plasma read the
// text as markup, so the line, which can hold a
// feed's meeting title, goes with <, > and & escaped; the title is our own.
// Whether a watcher is on the bus goes to the core as it changes, so the
// settings page can say how to reach Wendo on a desktop without a tray.
// On native Wayland an xdg-activation token the panel provides
// (ProvideXdgActivationToken, sent by Plasma before Activate) lets the
// settings window take the focus.
// Missing: the XEmbed tray of old panels (no StatusNotifierWatcher there).

#include "platform/tray.h"

#include <cairo.h>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <unistd.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <string>

#include "platform/linux/activation_wayland_gtk.h"
#include "platform/linux/icon_linux.h"

namespace wendo {
namespace {

// GDBus checks calls against this XML before item_call runs, so a call with the wrong argument
// types is refused there and the handlers unpack without checking. A method or property added here
// needs its branch in item_call or item_property, with the same type string.
constexpr const char* kItemXml = R"XML(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="ProvideXdgActivationToken"><arg name="token" type="s" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)XML";

// The argument types here must agree with the format strings in menu_call: GetLayout, for one,
// answers with (u(ia{sv}av)), which is the revision followed by the root node. Signal types must
// likewise match what tray_set_label emits.
constexpr const char* kMenuXml = R"XML(
<node>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg type="i" name="parentId" direction="in"/><arg type="i" name="recursionDepth" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="u" name="revision" direction="out"/><arg type="(ia{sv}av)" name="layout" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg type="ai" name="ids" direction="in"/><arg type="as" name="propertyNames" direction="in"/>
      <arg type="a(ia{sv})" name="properties" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg type="i" name="id" direction="in"/><arg type="s" name="name" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="Event">
      <arg type="i" name="id" direction="in"/><arg type="s" name="eventId" direction="in"/>
      <arg type="v" name="data" direction="in"/><arg type="u" name="timestamp" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg type="a(isvu)" name="events" direction="in"/><arg type="ai" name="idErrors" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg type="i" name="id" direction="in"/><arg type="b" name="needUpdate" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg type="ai" name="ids" direction="in"/><arg type="ai" name="updatesNeeded" direction="out"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg type="a(ia{sv})" name="updatedProps"/><arg type="a(ias)" name="removedProps"/>
    </signal>
    <signal name="LayoutUpdated"><arg type="u" name="revision"/><arg type="i" name="parent"/></signal>
  </interface>
</node>)XML";

// What the D-Bus callbacks work from. tray_create fills it before it exports anything, and
// tray_set_label later changes labels and the revision; the number and order of items stay as
// created, so a menu id keeps meaning the same entry.
struct TrayData {
    std::vector<TrayMenuItem> items;  // menu ids are index + 1; 0 is the root
    TrayHandlers handlers;
    GDBusConnection* bus = nullptr;
    // The well-known name this process owns and hands to the watcher. It contains the process id,
    // so two processes on one bus ask for different names: process 1234 uses
    // org.kde.StatusNotifierItem-1234-1.
    std::string bus_name;
    // Goes up by one for each label that changes. GetLayout returns it and LayoutUpdated announces
    // it, which lets a panel tell whether the layout it holds is out of date.
    guint32 revision = 1;
};

// Null until tray_create has found a session bus. The callbacks below use it without a check
// because they are registered only after it is set; the public setters can be called earlier and
// do check.
TrayData* tray = nullptr;
// Kept outside TrayData so that a text set before the tray exists isn't lost. It holds the raw
// text; escaping happens when a panel reads ToolTip.
std::string tooltip_text;  // the line under "Wendo"

// The three characters that make markup; quotes mean nothing outside a tag.
std::string escape_markup(std::string_view text) {
    // One pass over the input, so the ampersands written as part of a replacement aren't escaped
    // again. The reserve is only a first guess, since the result can be longer: "a<b" grows from 3
    // characters to 6.
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '&': out += "&amp;"; break;
            default: out += c;
        }
    }
    return out;
}

// ARGB32 in network byte order, as the protocol asks.
GVariant* icon_pixmap(int size) {
    // The surface belongs to this function and is destroyed below, once its pixels have been
    // copied out.
    cairo_surface_t* surface = draw_icon(size);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    // Four bytes a pixel without row padding, so a 16 pixel icon takes 16 * 16 * 4 = 1024 bytes.
    GByteArray* bytes = g_byte_array_sized_new(size * size * 4);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // Rows are found through the stride, because cairo may pad them beyond size * 4 bytes.
            guint32 px = *reinterpret_cast<const guint32*>(data + y * stride + x * 4);
            // Cairo keeps a pixel as a 32-bit number in the machine's own byte order. On a
            // little-endian machine 0xFF102030 lies in memory as 30 20 10 FF and has to go out as
            // FF 10 20 30; on a big-endian one the macro changes nothing.
            guint32 be = GUINT32_TO_BE(px);
            g_byte_array_append(bytes, reinterpret_cast<const guint8*>(&be), 4);
        }
    cairo_surface_destroy(surface);
    // The variant uses the array's memory instead of copying it and drops the reference through
    // g_byte_array_unref when it is freed, so bytes must not be unreferenced here as well. TRUE
    // skips validation, as any run of bytes is a valid "ay".
    GVariant* array = g_variant_new_from_data(G_VARIANT_TYPE("ay"), bytes->data, bytes->len, TRUE,
                                              (GDestroyNotify)g_byte_array_unref, bytes);
    return g_variant_new("(ii@ay)", size, size, array);
}

// Draws every size anew on each call. The result is floating, so whoever receives it takes it
// over.
GVariant* icon_pixmaps() {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a(iiay)"));
    // The sizes panels draw at, so that none has to scale a picture.
    for (int size : {16, 22, 24, 32, 48, 64}) g_variant_builder_add_value(&b, icon_pixmap(size));
    return g_variant_builder_end(&b);
}

// The id must have passed valid_id or come from an index into items, because it is used as an
// index unchecked. Returns a floating a{sv}, which the caller has to place in another variant or
// sink and release.
GVariant* item_properties(int id) {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
    if (id == 0) {
        g_variant_builder_add(&b, "{sv}", "children-display", g_variant_new_string("submenu"));
    } else {
        // Ids start at 1 for entries, so id 3 reads items[2].
        const TrayMenuItem& item = tray->items[static_cast<size_t>(id - 1)];
        // An entry with an empty id is a separator; menu_event relies on the same rule to ignore
        // clicks on it.
        if (item.id.empty()) {
            g_variant_builder_add(&b, "{sv}", "type", g_variant_new_string("separator"));
        } else {
            g_variant_builder_add(&b, "{sv}", "label", g_variant_new_string(item.label.c_str()));
            g_variant_builder_add(&b, "{sv}", "enabled", g_variant_new_boolean(TRUE));
            g_variant_builder_add(&b, "{sv}", "visible", g_variant_new_boolean(TRUE));
        }
    }
    return g_variant_builder_end(&b);
}

// Builds the whole menu as one root node with a flat list of children. Each child carries an empty
// child list of its own, since there are no submenus. The ids come from the positions in items,
// the same numbering that menu_event turns back into entries.
GVariant* layout() {
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    for (size_t i = 0; i < tray->items.size(); ++i) {
        int id = static_cast<int>(i + 1);
        // The @ formats take over the floating variants passed in, so nothing needs releasing
        // here.
        GVariant* child = g_variant_new("(i@a{sv}@av)", id, item_properties(id), g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0));
        g_variant_builder_add(&children, "v", child);
    }
    return g_variant_new("(i@a{sv}@av)", 0, item_properties(0), g_variant_builder_end(&children));
}

// The upper bound is inclusive because ids are shifted by one: with three items, 0 to 3 are valid,
// 0 being the root.
bool valid_id(int id) { return id >= 0 && id <= static_cast<int>(tray->items.size()); }

void menu_opened() {
    if (tray->handlers.menu_opened) tray->handlers.menu_opened();
}

// Event and EventGroup both end here. Opening counts only for the root and clicking only for an
// entry; other events and ids outside the menu are dropped silently, as the panel has already had
// its reply by then.
void menu_event(int id, const char* event) {
    if (id == 0 && g_strcmp0(event, "opened") == 0) return menu_opened();
    if (id <= 0 || !valid_id(id) || g_strcmp0(event, "clicked") != 0) return;
    // A copy, so the handler's string doesn't depend on the items while it runs.
    std::string chosen = tray->items[static_cast<size_t>(id - 1)].id;
    if (!chosen.empty() && tray->handlers.chosen) tray->handlers.chosen(chosen);
}

// Each branch must answer the call exactly once, because the caller waits for a reply and
// answering uses up the invocation. Where an application handler may run, the reply goes first, so
// that a slow handler doesn't keep the panel waiting.
void menu_call(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* params,
               GDBusMethodInvocation* call, gpointer) {
    std::string_view m = method;
    if (m == "GetLayout") {
        g_dbus_method_invocation_return_value(call, g_variant_new("(u@(ia{sv}av))", tray->revision, layout()));
    } else if (m == "GetGroupProperties") {
        GVariantIter* ids;
        // The iterator is newly allocated and has to be freed below; the null skips the list of
        // property names. Ids that aren't in the menu are left out of the answer without failing
        // the whole request.
        g_variant_get(params, "(aias)", &ids, nullptr);
        GVariantBuilder b;
        g_variant_builder_init(&b, G_VARIANT_TYPE("a(ia{sv})"));
        gint32 id;
        while (g_variant_iter_next(ids, "i", &id))
            if (valid_id(id)) g_variant_builder_add(&b, "(i@a{sv})", id, item_properties(id));
        g_variant_iter_free(ids);
        g_dbus_method_invocation_return_value(call, g_variant_new("(@a(ia{sv}))", g_variant_builder_end(&b)));
    } else if (m == "GetProperty") {
        gint32 id;
        const char* name;
        g_variant_get(params, "(i&s)", &id, &name);
        // The range check has to come before item_properties, which indexes without one. An
        // unknown id and an unknown name both leave value null and get the same error.
        GVariant* props = valid_id(id) ? item_properties(id) : nullptr;
        GVariant* value = props ? g_variant_lookup_value(props, name, nullptr) : nullptr;
        // props is still floating, so it is sunk first and then released. The value looked up
        // holds a reference of its own and outlives it.
        if (props) g_variant_unref(g_variant_ref_sink(props));
        if (!value) {
            g_dbus_method_invocation_return_dbus_error(call, "com.canonical.dbusmenu.Error", "no such property");
            return;
        }
        g_dbus_method_invocation_return_value(call, g_variant_new("(v)", value));
        // The lookup returned a full reference, not a floating one, so the reply tuple took its
        // own and this one must be dropped.
        g_variant_unref(value);
    } else if (m == "Event") {
        gint32 id;
        const char* event;
        g_variant_get(params, "(i&svu)", &id, &event, nullptr, nullptr);
        g_dbus_method_invocation_return_value(call, nullptr);
        menu_event(id, event);
    } else if (m == "EventGroup") {
        GVariantIter* events;
        g_variant_get(params, "(a(isvu))", &events);
        gint32 id;
        const char* event;
        // The event names point into the call's parameters, so they are copied here. That lets the
        // whole batch be read and answered before the first handler runs.
        std::vector<std::pair<int, std::string>> todo;
        while (g_variant_iter_next(events, "(i&svu)", &id, &event, nullptr, nullptr)) todo.emplace_back(id, event);
        g_variant_iter_free(events);
        g_dbus_method_invocation_return_value(call, g_variant_new("(@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
        for (auto& [i, e] : todo) menu_event(i, e.c_str());
    } else if (m == "AboutToShow") {
        gint32 id;
        g_variant_get(params, "(i)", &id);
        // FALSE tells the panel it needn't fetch the layout again before showing it: label changes
        // have already been announced by tray_set_label. A panel that sends both this and an
        // "opened" event makes the menu_opened handler run twice for one showing.
        g_dbus_method_invocation_return_value(call, g_variant_new("(b)", FALSE));
        if (id == 0) menu_opened();
    } else if (m == "AboutToShowGroup") {
        GVariant* none = g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0);
        GVariant* none2 = g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0);
        g_dbus_method_invocation_return_value(call, g_variant_new("(@ai@ai)", none, none2));
    } else {
        g_dbus_method_invocation_return_dbus_error(call, "org.freedesktop.DBus.Error.UnknownMethod", "unknown method");
    }
}

// Covers each property that kMenuXml declares; the null at the end is for a name without a branch.
GVariant* menu_property(GDBusConnection*, const char*, const char*, const char*, const char* name, GError**, gpointer) {
    std::string_view p = name;
    if (p == "Version") return g_variant_new_uint32(3);
    if (p == "TextDirection") return g_variant_new_string("ltr");
    if (p == "Status") return g_variant_new_string("normal");
    if (p == "IconThemePath") return g_variant_new_strv(nullptr, 0);
    return nullptr;
}

void item_call(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* args,
               GDBusMethodInvocation* call, gpointer) {
    // None of the item's methods returns a value, so one empty reply serves them all and goes out
    // before the handler runs. Methods without a branch below, such as Scroll, are thereby
    // accepted and have no effect.
    g_dbus_method_invocation_return_value(call, nullptr);
#ifdef GDK_WINDOWING_WAYLAND
    // Plasma's panel hands over an xdg-activation token before Activate: the
    // settings window presented next uses it to take the focus.
    if (std::string_view(method) == "ProvideXdgActivationToken") {
        const char* token = nullptr;
        // The & borrows the string from args, so there is nothing to free here.
        g_variant_get(args, "(&s)", &token);
        keep_activation_token(token);
        return;
    }
#else
    (void)args;
#endif
    if (std::string_view(method) == "Activate" && tray->handlers.activate) tray->handlers.activate();
}

GVariant* item_property(GDBusConnection*, const char*, const char*, const char*, const char* name, GError**, gpointer) {
    std::string_view p = name;
    if (p == "Category") return g_variant_new_string("ApplicationStatus");
    if (p == "Id") return g_variant_new_string("wendo");
    if (p == "Title") return g_variant_new_string("Wendo");
    if (p == "Status") return g_variant_new_string("Active");
    if (p == "WindowId") return g_variant_new_int32(0);
    // The theme is asked at each read, so the answer follows the icon theme in use at that moment.
    if (p == "IconName")
        return g_variant_new_string(gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), kIconName) ? kIconName : "");
    if (p == "IconPixmap") return icon_pixmaps();
    // The fields are icon name, pixmaps, title and text. The first two stay empty, so the tooltip
    // brings no icon of its own.
    if (p == "ToolTip")
        return g_variant_new("(s@a(iiay)ss)", "", g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0), "Wendo",
                             escape_markup(tooltip_text).c_str());
    if (p == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (p == "Menu") return g_variant_new_object_path("/MenuBar");
    return nullptr;
}

void host_changed(bool present) {
    if (tray->handlers.host_changed) tray->handlers.host_changed(present);
}

// Runs each time a watcher's name gains an owner, so a restarted panel gets the item again. No
// callback takes the reply: host_changed(true) means that a watcher is there, not that it accepted
// the item.
void register_with_watcher(GDBusConnection* bus, const char*, const char*, gpointer) {
    g_dbus_connection_call(bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                           "org.kde.StatusNotifierWatcher", "RegisterStatusNotifierItem",
                           g_variant_new("(s)", tray->bus_name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000,
                           nullptr, nullptr, nullptr);
    host_changed(true);
}

// GNOME without its AppIndicator extension has no watcher at all.
void watcher_gone(GDBusConnection*, const char*, gpointer) { host_changed(false); }

}  // namespace

// Later calls do nothing once a tray exists, and their items and handlers are dropped. The order
// matters: tray is set first because the callbacks read it, the objects are exported before the
// name is requested, and the watcher is looked for last, since its callback sends that name. GDBus
// calls one of the two watch callbacks soon after, so the core hears the initial state too.
void tray_create(const std::vector<TrayMenuItem>& items, TrayHandlers handlers) {
    if (tray) return;
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g_printerr("wendo: no tray icon, there is no session bus (%s)\n", error ? error->message : "unknown");
        g_clear_error(&error);
        // tray is still null here, so the host_changed helper can't be used and the handler is
        // called directly.
        if (handlers.host_changed) handlers.host_changed(false);
        return;
    }
    tray = new TrayData{items, std::move(handlers), bus, "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-1"};

    static const GDBusInterfaceVTable item_vtable = {item_call, item_property, nullptr, {}};
    static const GDBusInterfaceVTable menu_vtable = {menu_call, menu_property, nullptr, {}};
    GDBusNodeInfo* item_info = g_dbus_node_info_new_for_xml(kItemXml, nullptr);
    GDBusNodeInfo* menu_info = g_dbus_node_info_new_for_xml(kMenuXml, nullptr);
    g_dbus_connection_register_object(bus, "/StatusNotifierItem", item_info->interfaces[0], &item_vtable, nullptr,
                                      nullptr, nullptr);
    g_dbus_connection_register_object(bus, "/MenuBar", menu_info->interfaces[0], &menu_vtable, nullptr, nullptr, nullptr);
    // Each registration holds its own reference to its interface description, so the parsed nodes
    // can go.
    g_dbus_node_info_unref(item_info);
    g_dbus_node_info_unref(menu_info);
    g_bus_own_name_on_connection(bus, tray->bus_name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, nullptr, nullptr,
                                 nullptr);
    // Panels start and restart on their own schedule: register whenever a
    // watcher shows up, and say when none is there.
    g_bus_watch_name_on_connection(bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_WATCHER_FLAGS_NONE,
                                   register_with_watcher, watcher_gone, nullptr, nullptr);
}

// Does nothing before the tray exists. If several entries share the id, each of them is changed
// and announced; an id that isn't there is ignored.
void tray_set_label(std::string_view id, std::string_view label) {
    if (!tray) return;
    for (size_t i = 0; i < tray->items.size(); ++i) {
        // A label that stays the same is skipped, which keeps the revision still and sends no
        // signals.
        if (tray->items[i].id != id || tray->items[i].label == label) continue;
        tray->items[i].label = std::string(label);
        // Raised before the signals, so that LayoutUpdated and any GetLayout that follows carry
        // the new number. Changing the third entry of a fresh menu announces id 3 and revision 2.
        ++tray->revision;
        int menu_id = static_cast<int>(i + 1);
        GVariantBuilder updated;
        g_variant_builder_init(&updated, G_VARIANT_TYPE("a(ia{sv})"));
        g_variant_builder_add(&updated, "(i@a{sv})", menu_id, item_properties(menu_id));
        g_dbus_connection_emit_signal(tray->bus, nullptr, "/MenuBar", "com.canonical.dbusmenu", "ItemsPropertiesUpdated",
                                      g_variant_new("(@a(ia{sv})@a(ias))", g_variant_builder_end(&updated),
                                                    g_variant_new_array(G_VARIANT_TYPE("(ias)"), nullptr, 0)),
                                      nullptr);
        // The 0 is the root's id: the layout below it has changed. It follows the property update,
        // so a panel can act on either signal.
        g_dbus_connection_emit_signal(tray->bus, nullptr, "/MenuBar", "com.canonical.dbusmenu", "LayoutUpdated",
                                      g_variant_new("(ui)", tray->revision, 0), nullptr);
    }
}

// The text is stored even without a tray, and the first ToolTip read then returns it. The signal
// carries no text: it only tells the panel to read the property again, so tooltip_text must be
// updated before it is sent.
void tray_set_tooltip(std::string_view text) {
    if (tooltip_text == text) return;
    tooltip_text = std::string(text);
    if (tray)
        g_dbus_connection_emit_signal(tray->bus, nullptr, "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                                      "NewToolTip", nullptr, nullptr);
}

}  // namespace wendo
