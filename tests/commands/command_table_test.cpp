/*
 * Runs commands by name with JSON argument text against an application state, then checks the
 * reply, the data in memory, the saved file and the calls made to the shell. The first fixture
 * registers the core commands with a fixed clock and seeds default data. Its cases share the
 * command table, the state and the log of shell calls; taking the log empties it, so a case clears
 * what earlier steps left before it checks the next one. The second fixture passes a caller's
 * window and an Answer, through which a handler can reply at once, later or from another thread.
 */
#include "state/command_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "app/commands.h"
#include "delivery/chime.h"
#include "tests/support/test_state.h"

namespace wendo {
namespace {

using Kind = CommandReply::Kind;
using testing_support::StateTest;
using testing_support::summary;

// The core's commands over a real state, a recording shell and a fixed clock:
// Wednesday 2026-12-16 10:17:00.250 in Berlin.
class CommandsTest : public StateTest {
protected:
    void SetUp() override {
        // The base fixture goes first, since the steps below use its zone and state.
        StateTest::SetUp();
        now_ = at(2026, 12, 16, 10, 17);
        // The clock answers in milliseconds while now_ holds seconds; the extra 250 shows up in
        // the ids given to new reminders. Both lambdas read the fixture's fields when called, not
        // when registered.
        add_core_commands(table_, {[this] { return now_ * 1000 + 250; }, [this] { return zone_; }});
        set_chime_player([this](const std::vector<uint8_t>&) { ++chimes_; });
        Data d = default_data();
        // Puts the first default reminder, "water", ten minutes ahead, at 10:27. Cases below rely
        // on this value.
        d.reminders[0].next_due = now_ + 600;
        set_data(d);
    }
    void TearDown() override {
        // The player holds a pointer to this fixture, so it has to be taken out before the fixture
        // is destroyed; otherwise a later chime would call into a dead object.
        set_chime_player({});
        StateTest::TearDown();
    }
    CommandReply run(std::string_view name, std::string_view args = "") {
        return run_command(table_, *state_, name, args);
    }
    // Asserts a sentence that changed nothing: same data, no file, no event.
    void expect_refused(std::string_view name, const std::string& args, const std::string& sentence) {
        SCOPED_TRACE(args);
        Data before = data();
        // Drops calls from earlier steps, so the empty log checked below speaks for this command
        // only.
        log_->take();
        CommandReply reply = run(name, args);
        EXPECT_EQ(reply.kind, Kind::Sentence);
        EXPECT_EQ(reply.text, sentence);
        EXPECT_EQ(data(), before);
        EXPECT_TRUE(log_->take().empty());
    }
    // Asserts a committed change: the answer is what was saved and sent.
    Data expect_committed(const CommandReply& reply) {
        EXPECT_EQ(reply.kind, Kind::Value) << reply.text;
        auto calls = log_->take();
        auto changed = data_changed(calls);
        // Exactly one change event may be in the log, and its payload must equal the reply. The
        // log is not cleared beforehand, so a change event left over from an earlier step would
        // fail here.
        EXPECT_EQ(changed, std::vector<std::string>{reply.text});
        EXPECT_EQ(dump_compact(to_json(saved())), reply.text);
        EXPECT_EQ(dump_compact(to_json(data())), reply.text);
        return data();
    }
    // The extra text is pasted inside the reminder object right after the schedule, so it must
    // start with a comma when it is not empty. An empty id asks for a new reminder, a known one
    // replaces that reminder.
    static std::string reminder_json(const std::string& id, const std::string& schedule, const std::string& extra = "") {
        return R"({"reminder":{"id":")" + id + R"(","title":"Tea","schedule":)" + schedule + extra + "}}";
    }

    CommandTable table_;
    int64_t now_ = 0;
    int chimes_ = 0;
};

TEST_F(CommandsTest, UnknownNamesAreLeftToTheShell) {
    // Names must match exactly: a different case or a trailing space is already another name. The
    // reply repeats the name as it was given.
    for (const char* name : {"nope", "Get_Data", "get_data ", "add_calendar"}) {
        SCOPED_TRACE(name);
        CommandReply reply = run(name);
        EXPECT_EQ(reply.kind, Kind::NotFound);
        EXPECT_NE(reply.text.find(name), std::string::npos);
    }
}

TEST_F(CommandsTest, MalformedArgumentsNameTheArgumentAndTheCommandAndChangeNothing) {
    struct Row {
        const char* command;
        std::string args;
        const char* argument;  // named in the error
    };
    // The rows cover missing fields, wrong types, an unknown schedule type, negative numbers and
    // fractions. 4294967296 is one more than an unsigned 32-bit number can hold, so it must be
    // refused and not wrap round to 0 minutes.
    const Row rows[] = {
        {"upsert_reminder", R"({"reminder":{"id":"","schedule":{"type":"daily","time":"09:00"}}})", "reminder"},
        {"upsert_reminder", R"({"reminder":{"id":"","title":"x","schedule":{"type":"weekly"}}})", "reminder"},
        {"upsert_reminder", R"({"reminder":{"id":"","title":"x","schedule":{"type":"every","minutes":"5"}}})",
         "reminder"},
        {"upsert_reminder", "{}", "reminder"},
        {"delete_reminder", R"({"id":7})", "id"},
        {"set_enabled", R"({"id":"water"})", "enabled"},
        {"set_enabled", R"({"id":"water","enabled":"yes"})", "enabled"},
        {"save_settings", R"({"settings":{"snoozeMinutes":-5}})", "settings"},
        {"save_settings", R"({"settings":{"snoozeMinutes":7.5}})", "settings"},
        {"agenda", R"({"days":1.5})", "days"},
        {"agenda", R"({"days":-1})", "days"},
        {"pause", R"({"minutes":"5"})", "minutes"},
        {"pause", R"({"minutes":4294967296})", "minutes"},
        {"respond", R"({"id":"water","action":"done"})", "test"},
        {"test_reminder", R"({"id":5})", "id"},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(std::string(row.command) + " " + row.args);
        Data before = data();
        log_->take();
        CommandReply reply = run(row.command, row.args);
        EXPECT_EQ(reply.kind, Kind::BadArgument);
        EXPECT_NE(reply.text.find(std::string("\"") + row.argument + "\""), std::string::npos) << reply.text;
        EXPECT_NE(reply.text.find(std::string("\"") + row.command + "\""), std::string::npos) << reply.text;
        EXPECT_EQ(data(), before);
        EXPECT_TRUE(log_->take().empty());
        // Nothing has been saved in this case before, so a file on disk would mean that one of the
        // rows was committed after all.
        EXPECT_FALSE(std::filesystem::exists(state_->data_path));
    }
}

TEST_F(CommandsTest, ArgumentTextThatIsNoObjectIsRefused) {
    // An array, a cut-off object, a bare string and an object that names the same key twice. The
    // last one matters because many JSON parsers quietly keep one of the two values, and the
    // command would then delete a reminder chosen by chance.
    for (const char* args : {"[1]", "{\"id\":", "\"water\"", "{\"id\":\"a\",\"id\":\"b\"}"}) {
        SCOPED_TRACE(args);
        EXPECT_EQ(run("delete_reminder", args).kind, Kind::BadArgument);
    }
}

TEST_F(CommandsTest, MissingTitleIsAnArgumentErrorAndAnEmptyOneASentence) {
    // A missing title is a mistake in the call, so it names the argument. An empty title is
    // something a user can type, so it gets a sentence to show.
    EXPECT_EQ(run("upsert_reminder", R"({"reminder":{"id":"","schedule":{"type":"daily","time":"09:00"}}})").kind,
              Kind::BadArgument);
    expect_refused("upsert_reminder", R"({"reminder":{"id":"","title":"","schedule":{"type":"daily","time":"09:00"}}})",
                   "Give the reminder a name.");
}

TEST_F(CommandsTest, NoArgumentsAtAllAndNullOptionalsAreValid) {
    // Empty text, blanks and a JSON null all stand for no arguments, and each call really plays:
    // the count below is 3.
    EXPECT_EQ(run("play_chime").text, "null");
    EXPECT_EQ(run("play_chime", "  ").text, "null");
    EXPECT_EQ(run("play_chime", "null").text, "null");
    EXPECT_EQ(chimes_, 3);
    log_->take();

    CommandReply reply = run("test_reminder", R"({"id":null,"character":null})");
    EXPECT_EQ(reply.kind, Kind::Value);
    EXPECT_EQ(reply.text, "null");
    EXPECT_EQ(summary(log_->take()),
              (std::vector<std::string>{"ignore overlay true", "show overlay", "emit overlay wendo://fire"}));
    // The first test is still on screen, so a second one is refused until overlay_finished is run;
    // after that the same call works again.
    expect_refused("test_reminder", "", "A reminder is on screen right now.");
    EXPECT_EQ(run("overlay_finished").text, "null");
    EXPECT_EQ(run("test_reminder").text, "null");
}

TEST_F(CommandsTest, PrepareTestMakesTheOverlaysPageAndChangesNothing) {
    Data before = data();
    log_->take();
    for (std::string_view args : {"", "{}"}) {
        CommandReply reply = run("prepare_test", args);
        EXPECT_EQ(reply.kind, Kind::Value);
        EXPECT_EQ(reply.text, "null");
        // The log is taken in each round, so each call has to prepare the overlay by itself, and
        // nothing may be shown or emitted.
        EXPECT_EQ(summary(log_->take()), std::vector<std::string>{"prepare overlay"});
    }
    EXPECT_EQ(data(), before);
}

TEST_F(CommandsTest, PlayChimeWhateverTheSetting) {
    Data d = data();
    // With the setting off, the chime must still play when it is asked for directly.
    d.settings.chime = false;
    set_data(d);
    EXPECT_EQ(run("play_chime", "{}").text, "null");
    EXPECT_EQ(chimes_, 1);
    EXPECT_TRUE(log_->take().empty());
}

TEST_F(CommandsTest, GetDataChangesNothing) {
    CommandReply a = run("get_data");
    CommandReply b = run("get_data", "{}");
    EXPECT_EQ(a.kind, Kind::Value);
    EXPECT_EQ(a.text, b.text);
    EXPECT_EQ(a.text, dump_compact(to_json(data())));
    EXPECT_TRUE(log_->take().empty());
    EXPECT_FALSE(std::filesystem::exists(state_->data_path));
}

TEST_F(CommandsTest, UpsertAddsAndReplacesWithTheCoresNextDue) {
    Data added = expect_committed(
        run("upsert_reminder", reminder_json("", R"({"type":"daily","time":"7:5","days":[6,2,2,9]})",
                                             R"(,"nextDue":1,"kind":"meeting","source":"x","eventStart":3,"joinUrl":"https://zoom.us/j/1")")));
    ASSERT_EQ(added.reminders.size(), 3u);
    const Reminder& r = added.reminders.back();
    EXPECT_EQ(r.id, "r" + std::to_string(now_ * 1000 + 250));
    EXPECT_EQ(r.schedule, Schedule(Daily{"07:05", {2, 6}}));
    EXPECT_EQ(r.kind, "custom");
    EXPECT_EQ(r.source, std::nullopt);
    EXPECT_EQ(r.event_start, std::nullopt);
    EXPECT_EQ(r.join_url, std::nullopt) << "only a feed gives a meeting link";
    // Days count from Monday as 0. Today is Wednesday, day 2, but 07:05 has passed at 10:17, so
    // the next allowed day is Sunday the 20th, day 6. The nextDue of 1 that was sent has no
    // effect.
    EXPECT_EQ(local(*r.next_due), "2026-12-20 07:05");

    // A known id replaces the reminder in place: the count stays 3 and "water" keeps its first
    // position.
    Data replaced = expect_committed(run("upsert_reminder", reminder_json("water", R"({"type":"daily","time":"12:00"})")));
    EXPECT_EQ(replaced.reminders.size(), 3u);
    EXPECT_EQ(replaced.reminders[0].id, "water");
    EXPECT_EQ(replaced.reminders[0].title, "Tea");
    EXPECT_EQ(replaced.reminders[0].kind, "custom") << "missing kind takes its default";
}

TEST_F(CommandsTest, TwoNewRemindersInOneMillisecondKeepApart) {
    std::string args = reminder_json("", R"({"type":"daily","time":"09:00"})");
    expect_committed(run("upsert_reminder", args));
    Data d = expect_committed(run("upsert_reminder", args));
    ASSERT_EQ(d.reminders.size(), 4u);
    EXPECT_EQ(d.reminders[2].id, "r" + std::to_string(now_ * 1000 + 250));
    // The clock stands still, so both reminders would get the same id from the time. The second
    // one moves on by a millisecond, from 250 to 251, because commands find a reminder by its id.
    EXPECT_EQ(d.reminders[3].id, "r" + std::to_string(now_ * 1000 + 251));
}

TEST_F(CommandsTest, FailedUpsertLeavesTheFileUntouched) {
    // A successful delete comes first so that there is a file to compare with.
    expect_committed(run("delete_reminder", R"({"id":"stretch"})"));
    auto written = std::filesystem::last_write_time(state_->data_path);
    std::string text = file_text();
    // The clock stands at 10:17, so 10:16 is one minute too late.
    expect_refused("upsert_reminder", reminder_json("", R"({"type":"once","date":"2026-12-16","time":"10:16"})"),
                   "That date and time has already passed. Pick one in the future.");
    expect_refused("upsert_reminder", reminder_json("", R"({"type":"every","minutes":30,"from":"9"})"),
                   "\"9\" is not a time like 09:30");
    // The write time shows a rewrite even when the content would come out the same; the text check
    // covers the content itself.
    EXPECT_EQ(std::filesystem::last_write_time(state_->data_path), written);
    EXPECT_EQ(file_text(), text);
}

TEST_F(CommandsTest, MeetingRemindersCannotBeEditedButCanBeSwitchedAndDeleted) {
    Data d = data();
    Reminder m;
    m.id = "ics:cal:1";
    m.title = "Stand-up";
    m.kind = "meeting";
    m.schedule = Once{"2026-12-16", "11:50"};
    m.next_due = at(2026, 12, 16, 11, 50);
    m.source = "cal";
    m.event_start = at(2026, 12, 16, 12, 0);
    d.reminders.push_back(m);
    // The meeting is stored directly because upsert_reminder turns what it adds into a custom
    // reminder without a source. It lands at index 2, after the two defaults.
    set_data(d);

    expect_refused("upsert_reminder", reminder_json("ics:cal:1", R"({"type":"daily","time":"09:00"})"),
                   "Meetings from a calendar link can't be edited here.");
    Data off = expect_committed(run("set_enabled", R"({"id":"ics:cal:1","enabled":false})"));
    EXPECT_FALSE(off.reminders[2].enabled);
    Data gone = expect_committed(run("delete_reminder", R"({"id":"ics:cal:1"})"));
    EXPECT_EQ(gone.reminders.size(), 2u);
}

// The waiting line goes when its reminder is edited, switched off or deleted,
// and stays for changes to other reminders; the page can ask for it.
TEST_F(CommandsTest, TheWaitingLineGoesWithItsReminder) {
    struct Row {
        const char* name;
        const char* command;
        std::string args;
        bool stays;
    };
    // Switching "water" on when it is already on counts as no reason to drop the line, unlike
    // switching it off or replacing it.
    const Row rows[] = {
        {"edited", "upsert_reminder", reminder_json("water", R"({"type":"daily","time":"12:00"})"), false},
        {"switched off", "set_enabled", R"({"id":"water","enabled":false})", false},
        {"deleted", "delete_reminder", R"({"id":"water"})", false},
        {"another edited", "upsert_reminder", reminder_json("stretch", R"({"type":"daily","time":"12:00"})"), true},
        {"another switched off", "set_enabled", R"({"id":"stretch","enabled":false})", true},
        {"another deleted", "delete_reminder", R"({"id":"stretch"})", true},
        {"switched on again", "set_enabled", R"({"id":"water","enabled":true})", true},
        {"a new one", "upsert_reminder", reminder_json("", R"({"type":"daily","time":"12:00"})"), true},
    };
    const std::string waiting = R"({"id":"water","reason":"doNotDisturb","text":"Waiting: Do Not Disturb is on, Drink water"})";
    for (auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts again from default data, since the row before may have changed or
        // deleted a reminder.
        Data d = default_data();
        d.reminders[0].next_due = now_ + 300;
        set_data(d);
        {
            // The lock guards the inner state, and the block ends before any command runs, so the
            // commands find it free.
            std::lock_guard g(state_->data_lock);
            state_->inner.waiting = Waiting{"water", WaitReason::DoNotDisturb};
        }
        // This is the text get_waiting answers with. It is set together with the inner state, so
        // the line looks as if it had already been sent.
        state_->waiting_sent = waiting;
        EXPECT_EQ(run("get_waiting").text, waiting);
        log_->take();
        ASSERT_EQ(run(row.command, row.args).kind, Kind::Value);
        std::vector<std::string> sent;
        for (auto& c : log_->take())
            if (c.event == "wendo://waiting") sent.push_back(c.payload);
        EXPECT_EQ(run("get_waiting").text, row.stays ? waiting : "null");
        // A dropped line is announced once with the payload "null"; a line that stays sends
        // nothing, not even a repeat of itself.
        EXPECT_EQ(sent, row.stays ? std::vector<std::string>{} : std::vector<std::string>{"null"});
    }
}

TEST_F(CommandsTest, UnknownIdsStillCommit) {
    Data before = data();
    // An id that matches nothing is not an error: the unchanged data is still saved, sent and
    // returned. This way an answer for a reminder that was deleted meanwhile does no harm.
    EXPECT_EQ(expect_committed(run("set_enabled", R"({"id":"nope","enabled":true})")), before);
    EXPECT_EQ(expect_committed(run("delete_reminder", R"({"id":"nope"})")), before);
    EXPECT_EQ(expect_committed(run("respond", R"({"id":"nope","action":"done","test":false})")), before);
}

TEST_F(CommandsTest, SetEnabledOnAPassedOneTimeReminderIsRefused) {
    Data d = data();
    Reminder once;
    once.id = "o";
    once.title = "Call";
    once.schedule = Once{"2026-12-16", "09:00"};
    once.enabled = false;
    d.reminders.push_back(once);
    set_data(d);
    // Today's 09:00 lies before 10:17, so there is no next moment to switch the reminder on for,
    // and it stays off.
    expect_refused("set_enabled", R"({"id":"o","enabled":true})",
                   "That date and time has already passed. Edit the reminder to pick a new one.");
    Data on = expect_committed(run("set_enabled", R"({"id":"stretch","enabled":true})"));
    // Switching on works out a fresh due time from now: 10:17 plus an hour.
    EXPECT_EQ(local(*on.reminders[1].next_due), "2026-12-16 11:17");
}

TEST_F(CommandsTest, SaveSettingsCleansKeepsThePauseAndResetsTheTurn) {
    expect_committed(run("pause", R"({"minutes":30})"));
    {
        std::lock_guard g(state_->data_lock);
        // Any value other than 0 would do; it lets the last check tell a reset from a turn that
        // never moved.
        state_->inner.turn = 5;
    }
    Data saved_settings = expect_committed(run(
        "save_settings",
        R"({"settings":{"sizePercent":10,"waitSeconds":5000,"snoozeMinutes":0,"stopAt":"Mouse","pausedUntil":null,"characters":["cat","cat","","dog"]}})"));
    const Settings& s = saved_settings.settings;
    // Numbers outside their range are moved to the nearest limit: a size of 10 becomes 50, a wait
    // of 5000 becomes 600 and a snooze of 0 becomes 1.
    EXPECT_EQ(s.size_percent, 50u);
    EXPECT_EQ(s.wait_seconds, 600u);
    EXPECT_EQ(s.snooze_minutes, 1u);
    EXPECT_EQ(s.stop_at, "mouse");
    EXPECT_EQ(s.characters, (std::vector<std::string>{"cat", "dog"}));
    // The 30 minutes set at the start survive although the settings sent a null for them; only the
    // pause command changes the pause.
    EXPECT_EQ(s.paused_until, now_ + 1800);
    EXPECT_EQ(s.chime, true) << "missing fields take their defaults";
    EXPECT_EQ(inner().turn, 0u);
}

TEST_F(CommandsTest, PauseAndResume) {
    // Zero is raised to one minute and 5000 is cut to 1440, which is a full day. Null and a
    // missing argument both end the pause.
    EXPECT_EQ(expect_committed(run("pause", R"({"minutes":0})")).settings.paused_until, now_ + 60);
    EXPECT_EQ(expect_committed(run("pause", R"({"minutes":null})")).settings.paused_until, std::nullopt);
    EXPECT_EQ(expect_committed(run("pause", R"({"minutes":5000})")).settings.paused_until, now_ + 1440 * 60);
    EXPECT_EQ(expect_committed(run("pause")).settings.paused_until, std::nullopt);
}

TEST_F(CommandsTest, AgendaAnswersItemsAndChangesNothing) {
    CommandReply reply = run("agenda", R"({"days":1})");
    ASSERT_EQ(reply.kind, Kind::Value);
    Json items = *parse_json(reply.text);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]["reminderId"], "water");
    EXPECT_EQ(items[0]["ts"], now_ + 600);
    EXPECT_EQ(items[0]["everyMinutes"], 45);
    EXPECT_EQ(items[0]["endTs"], at(2026, 12, 16, 18, 0));
    // Null takes the default of 14 days, and the count fits one entry a day.
    EXPECT_EQ(parse_json(run("agenda", R"({"days":null})").text)->size(), 14u);
    EXPECT_TRUE(log_->take().empty());
}

TEST_F(CommandsTest, RespondAndFinishThroughTheTable) {
    ASSERT_EQ(run("test_reminder", R"({"id":"water","character":" dog?"})").text, "null");
    auto calls = log_->take();
    // The character name is cleaned on its way to the overlay: the blank and the question mark are
    // gone.
    EXPECT_EQ(parse_json(calls.back().payload)->at("character"), "dog");

    // Even a test answer goes through a full commit, with unchanged data saved and sent. Both
    // checks here also empty the log, so the list below holds only what overlay_finished did.
    Data answered = expect_committed(run("respond", R"({"id":"water","action":"done","test":true})"));
    EXPECT_EQ(answered.reminders[0].next_due, now_ + 600) << "a test answer changes nothing";
    answered = expect_committed(run("respond", R"({"id":"water","action":"snooze","test":false})"));
    EXPECT_EQ(answered.reminders[0].next_due, now_ + 600);  // 10 minutes of snooze
    EXPECT_EQ(run("overlay_finished", "{}").text, "null");
    EXPECT_EQ(summary(log_->take()), (std::vector<std::string>{"ignore overlay true", "hide overlay"}));
}

TEST_F(CommandsTest, CommandsRegisteredLaterJoinTheTable) {
    add_command(table_, "sync_calendars", [](AppState&, const Json& args) {
        Result<std::optional<std::string>> id = optional_string_arg(args, "id");
        // The handler passes only the argument's name and the problem. The command's name in the
        // final text is added by the table, because a handler is not told under which name it was
        // registered.
        if (!id) return argument_error("id", id.error());
        return null_reply();
    });
    EXPECT_EQ(run("sync_calendars").text, "null");
    CommandReply bad = run("sync_calendars", R"({"id":[]})");
    EXPECT_EQ(bad.kind, Kind::BadArgument);
    EXPECT_EQ(bad.text, "command \"sync_calendars\": invalid argument \"id\": expected a string or null, found an array");
}

TEST_F(CommandsTest, ACommandThatThrowsAnswersASentence) {
    add_command(table_, "boom", [](AppState&, const Json&) -> CommandReply { throw std::runtime_error("bad"); });
    // The failure is also written to standard error; capturing it keeps it out of the test output
    // and lets the prefix be checked.
    testing::internal::CaptureStderr();
    CommandReply reply = run("boom");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(reply.kind, Kind::Sentence);
    EXPECT_EQ(err.rfind("wendo: ", 0), 0u);
}

// Calls as a page makes them: with the caller's window and an answer that
// may come later, from another thread.
class CallerCommandsTest : public CommandsTest {
protected:
    // Every reply the call got, in order.
    std::vector<CommandReply> call(std::string_view name, std::string_view args, std::string_view window) {
        // Shared with the Answer, which a handler may keep after this call returns. The caller
        // gets a copy, so it sees only the replies that came before run_command returned.
        auto replies = std::make_shared<std::vector<CommandReply>>();
        run_command(table_, *state_, name, args, Caller{window},
                    Answer([replies](CommandReply r) { replies->push_back(std::move(r)); }));
        return *replies;
    }
};

TEST_F(CallerCommandsTest, CommandsSeeTheirCallersWindow) {
    add_caller_command(table_, "shell:whose", [](AppState&, const Json&, const Caller& caller, Answer answer) {
        answer(value_reply(std::string(caller.window)));
    });
    // The window name must arrive unchanged, also when it is empty.
    for (const char* window : {"overlay", "reminders", ""}) {
        SCOPED_TRACE(window);
        auto replies = call("shell:whose", "", window);
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0].text, "\"" + std::string(window) + "\"");
    }
}

TEST_F(CallerCommandsTest, EachCallGetsExactlyOneReply) {
    struct Row {
        const char* name;
        const char* args;
        Kind kind;
        const char* text;
    };
    // The first answer wins: the second must be dropped and not delivered or raised as an error.
    add_caller_command(table_, "twice", [](AppState&, const Json&, const Caller&, Answer answer) {
        answer(value_reply(1));
        answer(value_reply(2));
    });
    // Normally a throw becomes a reply by itself. Here the answer has already gone out, so the
    // exception must not add a second one.
    add_caller_command(table_, "answers_then_throws", [](AppState&, const Json&, const Caller&, Answer answer) {
        answer(value_reply(1));
        throw std::runtime_error("late");
    });
    add_caller_command(table_, "bad_x", [](AppState&, const Json&, const Caller&, Answer answer) {
        answer(argument_error("x", "expected a number, found a string"));
    });
    // The "bad_x" handler gives the same error for whatever it gets. With "[1]" the text is
    // different, which shows that arguments that are no object are refused before the handler
    // runs.
    const Row rows[] = {
        {"twice", "", Kind::Value, "1"},
        {"answers_then_throws", "", Kind::Value, "1"},
        {"bad_x", R"({"x":"1"})", Kind::BadArgument,
         "command \"bad_x\": invalid argument \"x\": expected a number, found a string"},
        {"bad_x", "[1]", Kind::BadArgument, "command \"bad_x\": invalid arguments: expected an object, found an array"},
        {"nope", "", Kind::NotFound, "command \"nope\" not found"},
        // The shell's operations have always named themselves without quotes.
        {"shell:no_such_thing", "", Kind::NotFound, "command shell:no_such_thing not found"},
    };
    testing::internal::CaptureStderr();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto replies = call(row.name, row.args, "overlay");
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0].kind, row.kind);
        EXPECT_EQ(replies[0].text, row.text);
    }
    testing::internal::GetCapturedStderr();
}

TEST_F(CallerCommandsTest, AnAnswerFromAnotherThreadComesOnceAndLate) {
    std::thread worker;
    add_caller_command(table_, "later", [&worker](AppState&, const Json&, const Caller&, Answer answer) {
        // The handler returns without having answered; the thread works with its own copy of the
        // Answer, and the copies count as one call, so "again" is dropped.
        worker = std::thread([answer] {
            answer(value_reply("done"));
            answer(value_reply("again"));
        });
    });
    auto replies = std::make_shared<std::vector<CommandReply>>();
    std::mutex lock;
    run_command(table_, *state_, "later", "", Caller{"reminders"}, Answer([replies, &lock](CommandReply r) {
                    std::lock_guard hold(lock);
                    replies->push_back(std::move(r));
                }));
    // The thread must end before the replies are read without the lock, and before the local
    // variables it uses go out of scope.
    worker.join();
    ASSERT_EQ(replies->size(), 1u);
    EXPECT_EQ((*replies)[0].text, "\"done\"");
}

TEST_F(CallerCommandsTest, AskedForAnAnswerAtOnceALaterOneIsASentenceAndIsDropped) {
    std::optional<Answer> kept;
    add_caller_command(table_, "later", [&kept](AppState&, const Json&, const Caller&, Answer answer) { kept = answer; });
    // This form of the call has to return a reply, so a handler that has not answered by the time
    // it returns leaves only a sentence to give back.
    CommandReply reply = run("later");
    EXPECT_EQ(reply.kind, Kind::Sentence);
    // Makes sure the handler did run and stored its Answer before it is used below.
    ASSERT_TRUE(kept);
    (*kept)(value_reply("late"));  // goes nowhere, and nothing breaks
}

}  // namespace
}  // namespace wendo
