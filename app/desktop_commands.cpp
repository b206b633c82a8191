/*
 * Answers questions about this copy and its desktop, and tells the settings page about the tray
 * host. The tray's state is one shared `TrayHost`: `set_tray_host` writes it and sends an event,
 * and the "tray_host" command reads it, both through the same payload, so asking and listening
 * give the same form.
 */
#include "app/desktop_commands.h"

#include <nlohmann/json.hpp>

#include "platform/autostart.h"
#include "platform/translate.h"
#include "platform/updater.h"

namespace wendo {
namespace {

CommandReply done_reply(const Result<void>& done) { return done ? null_reply() : sentence_reply(done.error()); }

Json tray_host_payload(const TrayHost& tray) {
    return tray.present ? Json{{"present", *tray.present}} : Json(nullptr);
}

// The pages' catalogue (web/shared/translate.js): the locale's clock and the
// messages of the language in use, each with its forms.
Json catalogue_payload(const LocaleInfo& info) {
    Json messages = Json::object();
    // Entries with an empty id are left out; should an id come twice, the later forms win.
    for (const CatalogueMessage& m : info.messages)
        if (!m.id.empty()) messages[m.id] = m.forms;
    Json j = Json::object();
    j["language"] = info.language;
    j["locale"] = info.tag.empty() ? Json(nullptr) : Json(info.tag);
    // Null when the locale gives no answer, so that it stays apart from false.
    j["hour12"] = info.hour12 ? Json(*info.hour12) : Json(nullptr);
    j["firstWeekday"] = info.first_weekday;
    j["pluralForms"] = info.plural_forms;
    j["messages"] = std::move(messages);
    return j;
}

}  // namespace

// The manifest goes first: with address and key both set, a packaged copy too gets `Manifest`.
// With only one of them set, the answer depends on the package flag alone.
UpdateSource update_source(const UpdateConfig& updates, bool installed_by_package) {
    if (!updates.endpoint.empty() && !updates.public_key.empty()) return UpdateSource::Manifest;
    return installed_by_package ? UpdateSource::PackageManager : UpdateSource::None;
}

const char* update_source_name(UpdateSource source) {
    switch (source) {
        case UpdateSource::Manifest: return "manifest";
        case UpdateSource::PackageManager: return "package";
        case UpdateSource::None: break;
    }
    return "none";
}

void add_desktop_commands(CommandTable& table, UpdateSource updates, std::shared_ptr<TrayHost> tray) {
    add_command(table, "shell:version", [](AppState&, const Json&) { return value_reply(running_version()); });
    // The source is copied at registration and stays fixed for the run.
    add_command(table, "shell:update_source",
                [updates](AppState&, const Json&) { return value_reply(update_source_name(updates)); });
    add_command(table, "shell:autostart_is_enabled", [](AppState&, const Json&) {
        Result<bool> on = autostart_is_enabled();
        return on ? value_reply(*on) : sentence_reply(on.error());
    });
    add_command(table, "shell:autostart_enable", [](AppState&, const Json&) { return done_reply(autostart_enable()); });
    add_command(table, "shell:autostart_disable",
                [](AppState&, const Json&) { return done_reply(autostart_disable()); });
    add_command(table, "get_catalogue", [](AppState&, const Json&) { return value_reply(catalogue_payload(locale_info())); });
    // null while the tray has not looked yet.
    add_command(table, "tray_host", [tray](AppState&, const Json&) { return value_reply(tray_host_payload(*tray)); });
}

void set_tray_host(AppState& state, TrayHost& tray, bool present) {
    // An empty optional differs from false, so the first report goes out even when no host is
    // there; repeats stop here.
    if (tray.present == present) return;
    // Set before the payload is built, which reads it.
    tray.present = present;
    state.shell.emit(kSettingsWindow, kTrayHostEvent, tray_host_payload(tray).dump());
}

}  // namespace wendo
