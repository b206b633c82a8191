/*
 * Turns the pages' calendar calls into calls on the calendar code. Each handler reads its
 * arguments one at a time and stops at the first bad one, naming it in the answer, so nothing has
 * changed when an argument is refused. Commands that edit calendars answer with data or a
 * sentence; syncing and joining answer null when they go through. Listing the desktop's calendars
 * is the one command that answers later, from a thread, instead of by its return value.
 */
#include "app/calendar_commands.h"

#include <thread>

#include "calendar/calendar_sync.h"
#include "calendar/meeting_link.h"
#include "calendar/meeting_reminders.h"
#include "platform/desktop_calendars.h"
#include "platform/translate.h"

namespace wendo {
namespace {

// The stored link of a meeting reminder, checked again: the data file may
// have been written by something other than a sync.
std::optional<std::string> stored_join_url(AppState& state, std::string_view id) {
    // Held only for the lookup; the link comes back as a value, so `join_meeting` opens it with
    // the lock released.
    std::lock_guard lock(state.data_lock);
    // The first reminder with this id decides. One without a source or a link gives none, just
    // like an unknown id.
    for (const Reminder& r : state.inner.data.reminders)
        if (r.id == id) return r.source && r.join_url ? acceptable_join_url(*r.join_url) : std::nullopt;
    return std::nullopt;
}

CommandReply answer(const Result<Data>& result) {
    return result ? data_reply(*result) : sentence_reply(result.error());
}

}  // namespace

void add_calendar_commands(CommandTable& table) {
    add_command(table, "add_calendar", [](AppState& state, const Json& args) {
        auto url = string_arg(args, "url");
        if (!url) return argument_error("url", url.error());
        // Only the outer Result is tested: an empty optional is no error and goes on to
        // `add_calendar`.
        auto name = optional_string_arg(args, "name");
        if (!name) return argument_error("name", name.error());
        auto lead = u32_arg(args, "leadMinutes");
        if (!lead) return argument_error("leadMinutes", lead.error());
        return answer(add_calendar(state, *url, *name, *lead));
    });
    add_command(table, "update_calendar", [](AppState& state, const Json& args) {
        auto id = string_arg(args, "id");
        if (!id) return argument_error("id", id.error());
        auto name = string_arg(args, "name");
        if (!name) return argument_error("name", name.error());
        auto lead = u32_arg(args, "leadMinutes");
        if (!lead) return argument_error("leadMinutes", lead.error());
        auto enabled = bool_arg(args, "enabled");
        if (!enabled) return argument_error("enabled", enabled.error());
        return answer(update_calendar(state, *id, *name, *lead, *enabled));
    });
    add_command(table, "reconnect_calendar", [](AppState& state, const Json& args) {
        auto id = string_arg(args, "id");
        if (!id) return argument_error("id", id.error());
        auto url = string_arg(args, "url");
        if (!url) return argument_error("url", url.error());
        return answer(reconnect_calendar(state, *id, *url));
    });
    add_command(table, "remove_calendar", [](AppState& state, const Json& args) {
        auto id = string_arg(args, "id");
        if (!id) return argument_error("id", id.error());
        // `remove_calendar` hands back data and no error, so this goes round `answer`.
        return data_reply(remove_calendar(state, *id));
    });
    add_command(table, "sync_calendars", [](AppState& state, const Json& args) {
        auto id = optional_string_arg(args, "id");
        if (!id) return argument_error("id", id.error());
        // An empty optional is passed on too. The outcome of the call is not part of the answer.
        sync_calendars(state, *id);
        return null_reply();
    });
    add_command(table, "add_desktop_calendar", [](AppState& state, const Json& args) {
        auto desktop_id = string_arg(args, "desktopId");
        if (!desktop_id) return argument_error("desktopId", desktop_id.error());
        auto name = string_arg(args, "name");
        if (!name) return argument_error("name", name.error());
        auto lead = u32_arg(args, "leadMinutes");
        if (!lead) return argument_error("leadMinutes", lead.error());
        return answer(add_desktop_calendar(state, *desktop_id, *name, *lead));
    });
    // The desktop's own calendars, asked on a thread of its own: the service
    // may take up to its start deadline, and the main thread never waits on
    // it. No service is an empty list.
    add_caller_command(table, "list_desktop_calendars", [](AppState&, const Json&, const Caller&, Answer reply) {
        // `reply` is copied into the thread, since the handler returns before the list is ready.
        std::thread([reply] {
            Json list = Json::array();
            if (auto calendars = list_desktop_calendars())
                for (const auto& c : *calendars)
                    list.push_back(Json{{"id", c.id}, {"name", c.name}, {"account", c.account}});
            // Reached with or without a service, so that the page gets one answer, an array in
            // both cases.
            reply(value_reply(list));
        }).detach();
    });
    // Opens a meeting's own link; the page names the meeting, never the link.
    add_command(table, "join_meeting", [](AppState& state, const Json& args) {
        auto id = string_arg(args, "id");
        if (!id) return argument_error("id", id.error());
        std::optional<std::string> url = stored_join_url(state, *id);
        // An unknown id, a missing link and a refused link all end in this one sentence.
        if (!url) return sentence_reply(tr(kNoJoinLink));
        if (state.shell.open_link) state.shell.open_link(*url);
        return null_reply();
    });
}

}  // namespace wendo
