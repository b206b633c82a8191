/*
 * Registers the commands behind the pages' reminders, settings, pause and delivery. A call that
 * edits reminders or settings goes through `change_and_commit`: change under the data lock, take a
 * snapshot, release the lock, commit, answer with the snapshot. Reminder edits then call
 * `publish_waiting`, because an edit can end a wait. Time and zone come from the `CommandClock`
 * copied into each handler that needs them, and are read before the lock is taken. Firing,
 * responding and pausing are left to the delivery functions, which are called without the lock
 * held here.
 */
#include "app/commands.h"

#include "delivery/chime.h"
#include "delivery/firing.h"
#include "delivery/pause.h"
#include "delivery/waiting.h"
#include "platform/clock.h"
#include "store/agenda.h"
#include "store/editing.h"

namespace wendo {
namespace {

// Rounds down, also below zero, where division alone would round towards it: 1999 gives 1, -1
// gives 0 - 1 = -1, and -1000 gives -1 because nothing remains.
int64_t seconds_of(int64_t millis) { return millis / 1000 - (millis % 1000 < 0); }

// Runs `change` under the data lock; a sentence leaves everything as it was,
// otherwise the copy is committed and answered.
template <class F>
CommandReply change_and_commit(AppState& state, F change) {
    Snapshot snapshot;
    {
        std::lock_guard lock(state.data_lock);
        Result<void> changed = change(state.inner);
        // There is no rollback: a `change` that returns an error must have left `inner` untouched.
        if (!changed) return sentence_reply(changed.error());
        snapshot = take_snapshot(state.inner);
    }
    // Runs with the data lock released. Another thread may change the data meanwhile, so commit
    // and answer both use the snapshot, not `inner`.
    commit_data(state, snapshot);
    return data_reply(snapshot.data);
}

}  // namespace

void add_core_commands(CommandTable& table) { add_core_commands(table, {}); }

void add_core_commands(CommandTable& table, CommandClock clock) {
    // An empty function means the real clock; each of the two is filled in on its own, so a test
    // may fix just one.
    if (!clock.millis) clock.millis = now_millis;
    if (!clock.zone) clock.zone = local_zone;

    add_command(table, "get_data", [](AppState& state, const Json&) { return data_reply(snapshot_data(state)); });

    add_command(table, "upsert_reminder", [clock](AppState& state, const Json& args) {
        Result<Reminder> sent = reminder_arg(args, "reminder");
        if (!sent) return argument_error("reminder", sent.error());
        // Read before `sent` is moved from below. An id of nothing but spaces counts as a new
        // reminder.
        bool fresh = trim_space(sent->id).empty();
        int64_t millis = clock.millis();
        // Cleaning and next-due time need no data: they run before the lock.
        Result<Reminder> cleaned = clean_reminder(std::move(*sent), millis, clock.zone());
        if (!cleaned) return sentence_reply(cleaned.error());
        CommandReply reply = change_and_commit(state, [&](AppInner& inner) {
            // The id is made under the lock, from the same data the reminder is then placed in, so
            // two additions cannot pick theirs at once.
            if (fresh) cleaned->id = fresh_reminder_id(inner.data, millis);
            Result<void> placed = place_reminder(inner.data, *cleaned);
            // Only a reminder that was placed is taken off the waiting ones; a refused edit leaves
            // them as they were.
            if (placed) forget_waiting(inner, cleaned->id);
            return placed;
        });
        // Comes after the lock is released, and also after a refused change.
        publish_waiting(state);
        return reply;
    });

    add_command(table, "delete_reminder", [](AppState& state, const Json& args) {
        Result<std::string> id = string_arg(args, "id");
        if (!id) return argument_error("id", id.error());
        CommandReply reply = change_and_commit(state, [&](AppInner& inner) {
            // Nothing is reported for an id that matches no reminder: the data is committed and
            // answered all the same.
            remove_reminder(inner.data, *id);
            return Result<void>();
        });
        publish_waiting(state);  // a deleted reminder waits no more
        return reply;
    });

    add_command(table, "set_enabled", [clock](AppState& state, const Json& args) {
        Result<std::string> id = string_arg(args, "id");
        if (!id) return argument_error("id", id.error());
        Result<bool> enabled = bool_arg(args, "enabled");
        if (!enabled) return argument_error("enabled", enabled.error());
        int64_t now = seconds_of(clock.millis());
        const Zone* zone = clock.zone();
        CommandReply reply = change_and_commit(state, [&](AppInner& inner) {
            return switch_reminder(inner.data, *id, *enabled, now, zone);
        });
        publish_waiting(state);  // one switched off waits no more
        return reply;
    });

    add_command(table, "get_waiting", [](AppState& state, const Json&) {
        std::lock_guard lock(state.data_lock);
        return value_reply(waiting_payload(state.inner));
    });

    // The save line: null while the file is up to date, else {"text"}.
    add_command(table, "get_save_problem", [](AppState& state, const Json&) {
        std::string line = save_problem(state);
        Json payload = nullptr;
        if (!line.empty()) payload = Json{{"text", line}};
        return value_reply(payload);
    });

    add_command(table, "save_settings", [](AppState& state, const Json& args) {
        Result<Settings> sent = settings_arg(args, "settings");
        if (!sent) return argument_error("settings", sent.error());
        Settings cleaned = clean_settings(*sent, Settings{});
        return change_and_commit(state, [&](AppInner& inner) {
            // Taken from the live data under the lock: the page's copy may be older than a pause
            // begun since.
            cleaned.paused_until = inner.data.settings.paused_until;  // only `pause` changes it
            inner.data.settings = cleaned;
            // Every accepted save sets the turn back to 0, even one that changes nothing.
            inner.turn = 0;
            return Result<void>();
        });
    });

    add_command(table, "agenda", [clock](AppState& state, const Json& args) {
        Result<std::optional<uint32_t>> days = optional_u32_arg(args, "days");
        if (!days) return argument_error("days", days.error());
        int64_t now = seconds_of(clock.millis());
        const Zone* zone = clock.zone();
        std::vector<AgendaItem> items;
        {
            // The lock covers building the list; the JSON is made after its release.
            std::lock_guard lock(state.data_lock);
            items = agenda(state.inner.data, now, zone, agenda_days(*days));
        }
        return value_reply(to_json(items));
    });

    add_command(table, "test_reminder", [clock](AppState& state, const Json& args) {
        Result<std::optional<std::string>> id = optional_string_arg(args, "id");
        if (!id) return argument_error("id", id.error());
        Result<std::optional<std::string>> character = optional_string_arg(args, "character");
        if (!character) return argument_error("character", character.error());
        // Both the id and the character may be empty optionals; the tray menu calls it with
        // neither.
        Result<void> fired = test_fire(state, *id, *character, seconds_of(clock.millis()));
        if (!fired) return sentence_reply(fired.error());
        return null_reply();
    });

    // A test button under the pointer or the focus: the overlay's page is made
    // ahead, so that the test it may bring shows without waiting for it.
    add_command(table, "prepare_test", [](AppState& state, const Json&) {
        // A shell may leave this port unset; the command then does nothing and still answers null.
        if (state.shell.prepare_window) state.shell.prepare_window(kOverlayWindow);
        return null_reply();
    });

    add_command(table, "respond", [clock](AppState& state, const Json& args) {
        Result<std::string> id = string_arg(args, "id");
        if (!id) return argument_error("id", id.error());
        Result<std::string> action = string_arg(args, "action");
        if (!action) return argument_error("action", action.error());
        Result<bool> test = bool_arg(args, "test");
        if (!test) return argument_error("test", test.error());
        return data_reply(respond(state, *id, *action, *test, seconds_of(clock.millis()), clock.zone()));
    });

    add_command(table, "overlay_finished", [](AppState& state, const Json&) {
        overlay_finished(state);
        return null_reply();
    });

    add_command(table, "pause", [clock](AppState& state, const Json& args) {
        Result<std::optional<uint32_t>> minutes = optional_u32_arg(args, "minutes");
        if (!minutes) return argument_error("minutes", minutes.error());
        return data_reply(pause(state, *minutes, seconds_of(clock.millis())));
    });

    add_command(table, "play_chime", [](AppState&, const Json&) {
        play_chime();
        return null_reply();
    });
}

}  // namespace wendo
