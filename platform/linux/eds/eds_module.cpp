// The calendar-service module: Evolution Data Server through libecal-2.0,
// loaded by desktop_calendars_linux.cpp. Every call runs on the caller's
// thread (never the main one) or on the module's own watcher thread, and no
// wait on the service lacks a deadline:
// - Before the source registry and before a calendar client, the service's
//   bus name is started by us with a 2 s deadline (StartServiceByName): a
//   listed service that never starts blocks the library's own calls for 25 s
//   whatever their cancellable says. A missing service answers at once and is
//   not asked again for a minute.
// - Clients connect without waiting for the backend's "connected" state
//   (wait (guint32)-1): a wait of 0 hung for minutes, 5 always takes 5 s.
// - Occurrences come from e_cal_client_generate_instances_sync, which expands
//   repeat rules, exceptions, moved occurrences and zones itself.
// - Watching: one thread with its own main context holds a view per watched
//   calendar (no initial notifications); a change reports the calendar after
//   a short quiet time so that a burst is one report.
// Missing: task lists and memo lists are not read; a calendar that needs a
// password prompt (some online accounts) fails with the service's sentence.

#include <libecal/libecal.h>
#include <libedataserver/libedataserver.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>

#include "platform/linux/eds/eds_module.h"

namespace wendo {
namespace {

constexpr const char* kSourcesName = "org.gnome.evolution.dataserver.Sources5";
constexpr const char* kCalendarFactoryName = "org.gnome.evolution.dataserver.Calendar8";
constexpr int kStartDeadlineMs = 2000;
constexpr int64_t kAbsentRetrySeconds = 60;
constexpr guint kQuietMs = 300;

int64_t steady_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct EdsState {
    std::mutex lock;
    ESourceRegistry* registry = nullptr;
    int64_t absent_until = 0;  // steady seconds; no service until then
    std::map<std::string, ECalClient*> clients;

    // The watcher thread and what it watches, under `lock`.
    GMainContext* context = nullptr;
    std::set<std::string> wanted;
    DesktopCalendarChanged changed;
};

EdsState& eds() {
    static EdsState* state = new EdsState;  // lives as long as the process: threads may still use it at exit
    return *state;
}

bool session_bus_expected() {
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS")) return true;
    // GIO's other way to the bus; without either it would try autolaunching one.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime && access((std::string(runtime) + "/bus").c_str(), F_OK) == 0;
}

// Starts a bus name of the service, bounded; false when it is not there.
bool start_service(const char* name) {
    if (!session_bus_expected()) return false;
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        return false;
    }
    // The registry and the clients share this connection: a bus that goes
    // away must not end the program (as the busy probes decided too).
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "StartServiceByName",
                                                  g_variant_new("(su)", name, 0u), G_VARIANT_TYPE("(u)"),
                                                  G_DBUS_CALL_FLAGS_NONE, kStartDeadlineMs, nullptr, &error);
    g_object_unref(bus);
    if (!reply) {
        g_clear_error(&error);
        return false;
    }
    g_variant_unref(reply);
    return true;
}

// The registry, made once; null while the service is absent.
ESourceRegistry* ref_registry() {
    EdsState& s = eds();
    {
        std::lock_guard guard(s.lock);
        if (s.registry) return static_cast<ESourceRegistry*>(g_object_ref(s.registry));
        if (steady_seconds() < s.absent_until) return nullptr;
    }
    ESourceRegistry* made = nullptr;
    if (start_service(kSourcesName)) {
        GError* error = nullptr;
        made = e_source_registry_new_sync(nullptr, &error);
        g_clear_error(&error);
    }
    std::lock_guard guard(s.lock);
    if (!made) {
        s.absent_until = steady_seconds() + kAbsentRetrySeconds;
        return nullptr;
    }
    if (!s.registry) s.registry = made;
    else g_object_unref(made);  // another thread made one meanwhile
    return static_cast<ESourceRegistry*>(g_object_ref(s.registry));
}

// A connected client of one calendar, kept for later calls.
Result<ECalClient*> ref_client(const std::string& id) {
    EdsState& s = eds();
    {
        std::lock_guard guard(s.lock);
        if (auto it = s.clients.find(id); it != s.clients.end())
            return static_cast<ECalClient*>(g_object_ref(it->second));
    }
    ESourceRegistry* registry = ref_registry();
    if (!registry) return Error{kNoDesktopCalendars};
    ESource* source = e_source_registry_ref_source(registry, id.c_str());
    g_object_unref(registry);
    if (!source || !e_source_get_enabled(source) || !e_source_has_extension(source, E_SOURCE_EXTENSION_CALENDAR)) {
        if (source) g_object_unref(source);
        return Error{kDesktopCalendarGone};
    }
    if (!start_service(kCalendarFactoryName)) {
        g_object_unref(source);
        return Error{kNoDesktopCalendars};
    }
    GError* error = nullptr;
    EClient* client = e_cal_client_connect_sync(source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, static_cast<guint32>(-1),
                                                nullptr, &error);
    g_object_unref(source);
    if (!client) {
        std::string reason = error ? error->message : "unknown";
        g_clear_error(&error);
        std::fprintf(stderr, "wendo: a calendar on this computer can't be opened: %s\n", reason.c_str());
        return Error{kNoDesktopCalendars};
    }
    std::lock_guard guard(s.lock);
    auto [it, fresh] = s.clients.emplace(id, E_CAL_CLIENT(client));
    if (!fresh) g_object_unref(client);
    return static_cast<ECalClient*>(g_object_ref(it->second));
}

void forget_client(const std::string& id) {
    EdsState& s = eds();
    std::lock_guard guard(s.lock);
    if (auto it = s.clients.find(id); it != s.clients.end()) {
        g_object_unref(it->second);
        s.clients.erase(it);
    }
}

std::string text_or_empty(const char* text) { return text ? text : ""; }

int64_t instant_of(ICalTime* t, ICalTimezone* fallback) {
    ICalTimezone* zone = i_cal_time_get_timezone(t);  // not ours to free
    if (zone) return i_cal_time_as_timet_with_zone(t, zone);
    if (i_cal_time_is_utc(t)) return i_cal_time_as_timet(t);
    return i_cal_time_as_timet_with_zone(t, fallback);  // floating: the calendar's own zone
}

struct Collect {
    std::vector<DesktopEventInstance>* out;
    ICalTimezone* zone;
};

gboolean add_instance(ICalComponent* comp, ICalTime* start, ICalTime* end, gpointer data, GCancellable*, GError**) {
    auto* collect = static_cast<Collect*>(data);
    DesktopEventInstance e;
    e.uid = text_or_empty(i_cal_component_get_uid(comp));
    e.all_day = i_cal_time_is_date(start);
    e.start = instant_of(start, collect->zone);
    e.end = end ? instant_of(end, collect->zone) : e.start;
    e.cancelled = i_cal_component_get_status(comp) == I_CAL_STATUS_CANCELLED;
    e.summary = text_or_empty(i_cal_component_get_summary(comp));
    e.location = text_or_empty(i_cal_component_get_location(comp));
    e.description = text_or_empty(i_cal_component_get_description(comp));
    bool recurs = false;
    for (ICalProperty* p = i_cal_component_get_first_property(comp, I_CAL_ANY_PROPERTY); p;) {
        const ICalPropertyKind kind = i_cal_property_isa(p);
        gchar* owned_name = i_cal_property_get_property_name(p);
        std::string name = text_or_empty(owned_name);
        g_free(owned_name);
        if (kind == I_CAL_RRULE_PROPERTY || kind == I_CAL_RDATE_PROPERTY || kind == I_CAL_RECURRENCEID_PROPERTY)
            recurs = true;
        if (kind == I_CAL_URL_PROPERTY || kind == I_CAL_X_PROPERTY || name == "CONFERENCE") {
            gchar* value = i_cal_property_get_value_as_string(p);
            if (kind == I_CAL_URL_PROPERTY) e.url = text_or_empty(value);
            else e.properties.emplace_back(name, text_or_empty(value));
            g_free(value);
        }
        g_object_unref(p);
        p = i_cal_component_get_next_property(comp, I_CAL_ANY_PROPERTY);
    }
    // The occurrence's own start, in UTC, names it within its series.
    if (recurs) e.recurrence_id = std::to_string(e.start);
    collect->out->push_back(std::move(e));
    return TRUE;
}

Result<std::vector<DesktopEventInstance>> instances(std::string_view id, int64_t from, int64_t to) {
    const std::string key(id);
    auto client = ref_client(key);
    if (!client) return Error{client.error()};
    // The expansion reports no failure of its own, and a client whose backend
    // went away would give no occurrences, which would remove every reminder
    // of the calendar: a query that matches nothing asks the backend first.
    GSList* none = nullptr;
    GError* error = nullptr;
    if (!e_cal_client_get_object_list_sync(*client, "#f", &none, nullptr, &error)) {
        g_clear_error(&error);
        g_object_unref(*client);
        forget_client(key);  // the next sync opens the calendar afresh
        return Error{kNoDesktopCalendars};
    }
    g_slist_free_full(none, g_object_unref);
    std::vector<DesktopEventInstance> out;
    Collect collect{&out, e_cal_client_get_default_timezone(*client)};
    e_cal_client_generate_instances_sync(*client, static_cast<time_t>(from), static_cast<time_t>(to), nullptr,
                                         add_instance, &collect);
    g_object_unref(*client);
    return out;
}

Result<std::vector<DesktopCalendarInfo>> list() {
    ESourceRegistry* registry = ref_registry();
    if (!registry) return Error{kNoDesktopCalendars};
    std::vector<DesktopCalendarInfo> calendars;
    GList* sources = e_source_registry_list_enabled(registry, E_SOURCE_EXTENSION_CALENDAR);
    for (GList* l = sources; l; l = l->next) {
        auto* source = E_SOURCE(l->data);
        DesktopCalendarInfo info;
        info.id = text_or_empty(e_source_get_uid(source));
        info.name = text_or_empty(e_source_get_display_name(source));
        // The account: the collection or place the calendar belongs to.
        if (const char* parent_id = e_source_get_parent(source))
            if (ESource* parent = e_source_registry_ref_source(registry, parent_id)) {
                info.account = text_or_empty(e_source_get_display_name(parent));
                g_object_unref(parent);
            }
        calendars.push_back(std::move(info));
    }
    g_list_free_full(sources, g_object_unref);
    g_object_unref(registry);
    return calendars;
}

// Watching, on the watcher thread only.
struct Watched {
    std::string id;
    ECalClientView* view = nullptr;
    guint quiet = 0;  // pending report
};
std::map<std::string, Watched*>* views = nullptr;  // watcher thread only

gboolean report_change(gpointer data) {
    auto* w = static_cast<Watched*>(data);
    w->quiet = 0;
    DesktopCalendarChanged changed;
    {
        std::lock_guard guard(eds().lock);
        changed = eds().changed;
    }
    if (changed) changed(w->id);
    return G_SOURCE_REMOVE;
}

void on_objects(ECalClientView*, gpointer, gpointer data) {
    auto* w = static_cast<Watched*>(data);
    GMainContext* context = g_main_context_get_thread_default();  // the watcher's
    if (w->quiet)
        if (GSource* pending = g_main_context_find_source_by_id(context, w->quiet)) g_source_destroy(pending);
    GSource* quiet = g_timeout_source_new(kQuietMs);
    g_source_set_callback(quiet, report_change, w, nullptr);
    w->quiet = g_source_attach(quiet, context);
    g_source_unref(quiet);
}

void stop_watching(Watched* w) {
    if (w->quiet)
        if (GSource* pending = g_main_context_find_source_by_id(g_main_context_get_thread_default(), w->quiet))
            g_source_destroy(pending);
    if (w->view) {
        g_signal_handlers_disconnect_by_data(w->view, w);
        e_cal_client_view_stop(w->view, nullptr);
        g_object_unref(w->view);
    }
    delete w;
}

Watched* start_watching(const std::string& id) {
    auto client = ref_client(id);
    if (!client) return nullptr;
    auto* w = new Watched{id};
    GError* error = nullptr;
    if (!e_cal_client_get_view_sync(*client, "#t", &w->view, nullptr, &error)) {
        g_clear_error(&error);
        g_object_unref(*client);
        delete w;
        return nullptr;
    }
    g_object_unref(*client);
    // No report of what is there already.
    e_cal_client_view_set_flags(w->view, E_CAL_CLIENT_VIEW_FLAGS_NONE, &error);
    g_clear_error(&error);
    for (const char* signal : {"objects-added", "objects-modified", "objects-removed"})
        g_signal_connect(w->view, signal, G_CALLBACK(on_objects), w);
    e_cal_client_view_start(w->view, &error);
    if (error) {
        g_clear_error(&error);
        stop_watching(w);
        return nullptr;
    }
    return w;
}

gboolean reconcile(gpointer) {
    std::set<std::string> wanted;
    {
        std::lock_guard guard(eds().lock);
        wanted = eds().wanted;
    }
    for (auto it = views->begin(); it != views->end();) {
        if (wanted.count(it->first)) {
            ++it;
            continue;
        }
        stop_watching(it->second);
        it = views->erase(it);
    }
    for (const auto& id : wanted)
        if (!views->count(id))
            if (Watched* w = start_watching(id)) views->emplace(id, w);
    return G_SOURCE_REMOVE;
}

void watch(std::vector<std::string> ids, DesktopCalendarChanged changed) {
    EdsState& s = eds();
    std::lock_guard guard(s.lock);
    s.wanted = std::set<std::string>(ids.begin(), ids.end());
    s.changed = std::move(changed);
    if (!s.context) {
        s.context = g_main_context_new();
        std::thread([context = s.context] {
            g_main_context_push_thread_default(context);
            views = new std::map<std::string, Watched*>;
            GMainLoop* loop = g_main_loop_new(context, FALSE);
            g_main_loop_run(loop);  // until the process ends
        }).detach();
    }
    GSource* once = g_idle_source_new();
    g_source_set_callback(once, reconcile, nullptr, nullptr);
    g_source_attach(once, s.context);
    g_source_unref(once);
}

constexpr EdsModule kModule{kEdsModuleVersion, list, instances, watch};

}  // namespace
}  // namespace wendo

extern "C" __attribute__((visibility("default"))) const wendo::EdsModule* wendo_eds_module() {
    return &wendo::kModule;
}
