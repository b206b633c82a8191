// The desktop's own word on being busy, over the session bus and GSettings:
// Do Not Disturb (the notification server's Inhibited property, GNOME's
// show-banners) and idle inhibitors of presentations and videos (GNOME's
// session manager, the freedesktop power-management service).
//
// - One connection of our own to the session bus, made within a deadline and
//   made again when the bus went away or moved; never the shared one, which
//   ends the process when the bus closes.
// - No bus address set means no bus: GLib would otherwise try to launch one
//   (dconf, GSettings' store, would too, so GNOME's setting is then not read).
// - Calls never start a service (no auto-start) and are sent together, so one
//   round costs one deadline however many services hang.
// Lacks: the freedesktop screen-saver interface has no question for
// "inhibited", so a video that inhibits only that is not seen unless the
// desktop forwards it to its session manager (GNOME does) or power manager.
// HasInhibit also answers yes for other sleep inhibitors (a long download).

#include "platform/linux/busy_probes_linux.h"

#include <gio/gio.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace wendo::linux_busy {
namespace {

constexpr int kConnectDeadlineMs = 250;  // once per process, and again only when the bus changed

struct BusState {
    std::mutex lock;
    std::string address;
    GDBusConnection* connection = nullptr;
};

BusState& bus_state() {
    static BusState* s = new BusState;  // lives for the process, as GDBus's own threads do
    return *s;
}

BusState& system_bus_state() {
    static BusState* s = new BusState;
    return *s;
}

std::string session_bus_address() {
    if (const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS"); a && *a) return a;
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run) {
        std::string path = std::string(run) + "/bus";
        if (access(path.c_str(), F_OK) == 0) return "unix:path=" + path;
    }
    return {};
}

// Runs `ctx` until `*done` or the deadline; true when done.
bool run_until(GMainContext* ctx, const bool* done, std::chrono::steady_clock::time_point deadline) {
    while (!*done) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        GSource* timer = g_timeout_source_new(static_cast<guint>(left.count()));
        g_source_set_callback(timer, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
        g_source_attach(timer, ctx);
        g_main_context_iteration(ctx, TRUE);
        g_source_destroy(timer);
        g_source_unref(timer);
    }
    return true;
}

GDBusConnection* connect_within_deadline(const std::string& address) {
    struct Made {
        bool done = false;
        GDBusConnection* connection = nullptr;
    } made;
    GMainContext* ctx = g_main_context_new();
    g_main_context_push_thread_default(ctx);
    GCancellable* cancel = g_cancellable_new();
    g_dbus_connection_new_for_address(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, cancel,
        [](GObject*, GAsyncResult* result, gpointer out) {
            auto* m = static_cast<Made*>(out);
            m->connection = g_dbus_connection_new_for_address_finish(result, nullptr);
            m->done = true;
        },
        &made);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kConnectDeadlineMs);
    if (!run_until(ctx, &made.done, deadline)) {
        g_cancellable_cancel(cancel);
        while (!made.done) g_main_context_iteration(ctx, TRUE);
    }
    g_object_unref(cancel);
    g_main_context_pop_thread_default(ctx);
    g_main_context_unref(ctx);
    if (made.connection) g_dbus_connection_set_exit_on_close(made.connection, FALSE);
    return made.connection;
}

std::string system_bus_address() {
    if (const char* a = std::getenv("DBUS_SYSTEM_BUS_ADDRESS"); a && *a) return a;
    if (access("/run/dbus/system_bus_socket", F_OK) == 0) return "unix:path=/run/dbus/system_bus_socket";
    return {};
}

// A reference to our connection to the bus at `address` (made again when it
// moved or closed), or null when there is none.
GDBusConnection* bus_at(BusState& s, const std::string& address) {
    std::lock_guard guard(s.lock);
    if (s.connection && (address != s.address || g_dbus_connection_is_closed(s.connection))) {
        g_object_unref(s.connection);
        s.connection = nullptr;
    }
    if (!s.connection && !address.empty()) {
        s.connection = connect_within_deadline(address);
        s.address = address;
    }
    return s.connection ? G_DBUS_CONNECTION(g_object_ref(s.connection)) : nullptr;
}

GDBusConnection* session_bus() { return bus_at(bus_state(), session_bus_address()); }
GDBusConnection* system_bus() { return bus_at(system_bus_state(), system_bus_address()); }

struct Call {
    const char* name;
    const char* path;
    const char* interface;
    const char* method;
    GVariant* args;                          // floating, or null
    std::function<void(GVariant*)> take;     // the reply, or null for none in time
};

struct Round {
    int pending = 0;
    bool all_done = false;
};

struct Pending {
    Round* round;
    const Call* call;
};

// Sends every call at once and waits for all within `deadline_ms`; a call
// that fails or is late gets null.
void ask_round(GDBusConnection* bus, const std::vector<Call>& calls, int deadline_ms) {
    Round round;
    GMainContext* ctx = g_main_context_new();
    g_main_context_push_thread_default(ctx);
    GCancellable* cancel = g_cancellable_new();
    for (const Call& c : calls) {
        ++round.pending;
        g_dbus_connection_call(
            bus, c.name, c.path, c.interface, c.method, c.args, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
            deadline_ms, cancel,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* p = static_cast<Pending*>(data);
                GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
                p->call->take(reply);
                if (reply) g_variant_unref(reply);
                if (--p->round->pending == 0) p->round->all_done = true;
                delete p;
            },
            new Pending{&round, &c});
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadline_ms);
    if (!run_until(ctx, &round.all_done, deadline)) {
        // The calls' own timeouts are the same; cancelling makes sure none outlives this frame.
        g_cancellable_cancel(cancel);
        while (!round.all_done) g_main_context_iteration(ctx, TRUE);
    }
    g_object_unref(cancel);
    g_main_context_pop_thread_default(ctx);
    g_main_context_unref(ctx);
}

// The boolean inside a reply of "(b)" or "(v)" holding a boolean.
bool reply_true(GVariant* reply) {
    if (!reply) return false;
    GVariant* value = g_variant_get_child_value(reply, 0);
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
        GVariant* inner = g_variant_get_variant(value);
        g_variant_unref(value);
        value = inner;
    }
    bool yes = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
    g_variant_unref(value);
    return yes;
}

}  // namespace

BusAnswers ask_session_bus() {
    BusAnswers answers;
    GDBusConnection* bus = session_bus();
    if (!bus) return answers;
    auto yes = [](bool* answer) { return [answer](GVariant* reply) { *answer = reply_true(reply); }; };
    const std::vector<Call> calls = {
        {"org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.DBus.Properties", "Get",
         g_variant_new("(ss)", "org.freedesktop.Notifications", "Inhibited"), yes(&answers.notifications_inhibited)},
        // 8: the idle flag of GsmInhibitorFlag.
        {"org.gnome.SessionManager", "/org/gnome/SessionManager", "org.gnome.SessionManager", "IsInhibited",
         g_variant_new("(u)", 8u), yes(&answers.session_idle_inhibited)},
        {"org.freedesktop.PowerManagement", "/org/freedesktop/PowerManagement/Inhibit",
         "org.freedesktop.PowerManagement.Inhibit", "HasInhibit", nullptr, yes(&answers.power_inhibited)},
    };
    ask_round(bus, calls, kBusDeadlineMs);
    g_object_unref(bus);
    return answers;
}

AwayBusAnswers ask_away_buses() {
    AwayBusAnswers answers;
    auto yes = [](bool* answer) { return [answer](GVariant* reply) { *answer = reply_true(reply); }; };
    // One round on each bus, one after the other, each within its deadline.
    if (GDBusConnection* bus = session_bus()) {
        const std::vector<Call> calls = {
            {"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "GetActive",
             nullptr, yes(&answers.screensaver_active)},
            {"org.gnome.ScreenSaver", "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver", "GetActive", nullptr,
             yes(&answers.gnome_screensaver_active)},
            {"org.gnome.Mutter.IdleMonitor", "/org/gnome/Mutter/IdleMonitor/Core", "org.gnome.Mutter.IdleMonitor",
             "GetIdletime", nullptr,
             [&answers](GVariant* reply) {
                 if (reply && g_variant_is_of_type(reply, G_VARIANT_TYPE("(t)"))) {
                     guint64 ms = 0;
                     g_variant_get(reply, "(t)", &ms);
                     answers.mutter_idle_ms = static_cast<int64_t>(ms > INT64_MAX ? INT64_MAX : ms);
                 }
             }},
        };
        ask_round(bus, calls, kBusDeadlineMs);
        g_object_unref(bus);
    }
    if (GDBusConnection* bus = system_bus()) {
        // "auto" is logind's name for the caller's own session.
        const std::vector<Call> calls = {
            {"org.freedesktop.login1", "/org/freedesktop/login1/session/auto", "org.freedesktop.DBus.Properties", "Get",
             g_variant_new("(ss)", "org.freedesktop.login1.Session", "LockedHint"), yes(&answers.logind_locked)},
        };
        ask_round(bus, calls, kBusDeadlineMs);
        g_object_unref(bus);
    }
    return answers;
}

bool banners_hidden() {
    // GNOME's sessions always have a bus; without one, dconf would have GLib
    // launch a bus of its own for its change notices.
    if (session_bus_address().empty()) return false;
    static std::mutex lock;
    static GSettings* settings = nullptr;
    static bool looked = false;
    std::lock_guard guard(lock);
    if (!looked) {
        looked = true;
        GSettingsSchemaSource* source = g_settings_schema_source_get_default();
        GSettingsSchema* schema =
            source ? g_settings_schema_source_lookup(source, "org.gnome.desktop.notifications", TRUE) : nullptr;
        if (schema && g_settings_schema_has_key(schema, "show-banners")) {
            GSettingsSchemaKey* key = g_settings_schema_get_key(schema, "show-banners");
            if (g_variant_type_equal(g_settings_schema_key_get_value_type(key), G_VARIANT_TYPE_BOOLEAN))
                settings = g_settings_new_full(schema, nullptr, nullptr);  // kept: a new one each time re-subscribes
            g_settings_schema_key_unref(key);
        }
        if (schema) g_settings_schema_unref(schema);
    }
    return settings && !g_settings_get_boolean(settings, "show-banners");
}

namespace {

struct Watch {
    std::function<void()> on_return;
    std::function<void()> on_resume;
    GDBusConnection* session = nullptr;
    GDBusConnection* system = nullptr;
};

bool first_boolean(GVariant* parameters, bool* value) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return false;
    gboolean b = FALSE;
    g_variant_get(parameters, "(b)", &b);
    *value = b;
    return true;
}

void on_saver(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
              gpointer data) {
    bool active = true;
    if (first_boolean(parameters, &active) && !active) static_cast<Watch*>(data)->on_return();
}

void on_sleep(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
              gpointer data) {
    bool going = true;
    if (first_boolean(parameters, &going) && !going) static_cast<Watch*>(data)->on_resume();
}

void on_session_properties(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                           GVariant* parameters, gpointer data) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) return;
    GVariant* changed = g_variant_get_child_value(parameters, 1);
    gboolean locked = TRUE;
    if (g_variant_lookup(changed, "LockedHint", "b", &locked) && !locked) static_cast<Watch*>(data)->on_return();
    g_variant_unref(changed);
}

GDBusConnection* connect_now(const std::string& address) {
    if (address.empty()) return nullptr;
    GDBusConnection* c = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (c) g_dbus_connection_set_exit_on_close(c, FALSE);
    return c;
}

std::atomic<int> g_subscribed{0};

// A call after the subscriptions returns once the bus has taken them: it
// handles one connection's messages in order.
void confirm_subscribed(GDBusConnection* c) {
    GVariant* reply = g_dbus_connection_call_sync(c, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "GetId", nullptr, G_VARIANT_TYPE("(s)"),
                                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (!reply) return;
    g_variant_unref(reply);
    ++g_subscribed;
}

// Connects the buses that are missing or closed and subscribes on them.
void connect_watch(Watch* w) {
    auto fresh = [](GDBusConnection*& c) {
        if (c && !g_dbus_connection_is_closed(c)) return false;
        if (c) g_object_unref(c);  // its subscriptions go with it
        c = nullptr;
        return true;
    };
    if (fresh(w->session) && (w->session = connect_now(session_bus_address()))) {
        for (const char* iface : {"org.freedesktop.ScreenSaver", "org.gnome.ScreenSaver"})
            g_dbus_connection_signal_subscribe(w->session, nullptr, iface, "ActiveChanged", nullptr, nullptr,
                                               G_DBUS_SIGNAL_FLAGS_NONE, on_saver, w, nullptr);
        confirm_subscribed(w->session);
    }
    if (fresh(w->system) && (w->system = connect_now(system_bus_address()))) {
        g_dbus_connection_signal_subscribe(w->system, "org.freedesktop.login1", "org.freedesktop.login1.Manager",
                                           "PrepareForSleep", "/org/freedesktop/login1", nullptr,
                                           G_DBUS_SIGNAL_FLAGS_NONE, on_sleep, w, nullptr);
        // Our own session's object, as logind names it for us.
        g_dbus_connection_signal_subscribe(w->system, "org.freedesktop.login1", "org.freedesktop.DBus.Properties",
                                           "PropertiesChanged", nullptr, "org.freedesktop.login1.Session",
                                           G_DBUS_SIGNAL_FLAGS_NONE, on_session_properties, w, nullptr);
        confirm_subscribed(w->system);
    }
}

}  // namespace

int away_watch_subscribed() { return g_subscribed; }

void watch_away_signals(std::function<void()> on_return, std::function<void()> on_resume) {
    auto* w = new Watch{std::move(on_return), std::move(on_resume)};  // lives with its thread, for ever
    std::thread([w] {
        GMainContext* ctx = g_main_context_new();
        g_main_context_push_thread_default(ctx);
        connect_watch(w);
        GSource* again = g_timeout_source_new_seconds(30);
        g_source_set_callback(
            again,
            [](gpointer data) -> gboolean {
                connect_watch(static_cast<Watch*>(data));
                return G_SOURCE_CONTINUE;
            },
            w, nullptr);
        g_source_attach(again, ctx);
        for (;;) g_main_context_iteration(ctx, TRUE);
    }).detach();
}

}  // namespace wendo::linux_busy
