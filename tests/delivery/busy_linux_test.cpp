// The busy probes against real servers: Xvfb (with and without a window
// manager) for fullscreen, a private PulseAudio server and parecord for calls.

#include "platform/busy.h"

#include <gtest/gtest.h>

#include <pulse/pulseaudio.h>
#include <xcb/xcb.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "tests/support/daemons.h"

namespace wendo {
namespace {

using testing_support::Child;
using testing_support::eventually;
using testing_support::on_path;
using testing_support::run_quietly;
using testing_support::SoundServer;
using testing_support::XServer;

// A plain X client: windows and the properties a window manager would set.
class XClient {
public:
    // The null display name makes xcb read DISPLAY, so the server must be up before this call.
    // xcb_connect returns an object even when it fails, hence the separate error check; c_ keeps
    // that object too, and the destructor frees it. The other methods need c_ and root_, so call
    // this first.
    bool connect() {
        c_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c_)) return false;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        return true;
    }
    ~XClient() {
        if (c_) xcb_disconnect(c_);
    }
    // The 0 makes the server create a name it does not know yet, so properties no window manager
    // has used can still be set. Waiting for the reply makes each call a round trip.
    xcb_atom_t atom(const char* name) {
        auto* r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        xcb_atom_t a = r->atom;
        free(r);
        return a;
    }
    // The fullscreen state has to be written before the map request, because a window manager
    // reads a window's initial state when it is mapped. Later changes under a manager go through
    // request_fullscreen instead.
    xcb_window_t window(bool fullscreen_at_map = false) {
        xcb_window_t w = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, root_, 0, 0, 300, 200, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        // What a toolkit sets before mapping: a title, a class, and "takes input".
        const char title[] = "wendo test";
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, sizeof title - 1, title);
        // WM_CLASS holds two null-terminated strings, so the full sizeof is sent: 11 bytes for the
        // first and 10 for the second, 21 in all. The title above drops its terminator.
        const char klass[] = "wendo-test\0WendoTest";
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof klass, klass);
        // The first word says which fields count. Only the input field is flagged, so the seven
        // words left at zero are ignored.
        uint32_t hints[9] = {1 /* InputHint */, 1 /* takes input */};
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, hints);
        if (fullscreen_at_map) set_atoms(w, "_NET_WM_STATE", {atom("_NET_WM_STATE_FULLSCREEN")});
        xcb_map_window(c_, w);
        xcb_flush(c_);
        return w;
    }
    // Replaces the whole list rather than adding to it, so an empty list clears every state at
    // once. The closing sync matters because the reader may be on another connection and must not
    // see the old value.
    void set_atoms(xcb_window_t w, const char* property, std::vector<xcb_atom_t> values) {
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atom(property), XCB_ATOM_ATOM, 32,
                            static_cast<uint32_t>(values.size()), values.data());
        sync();
    }
    // The property sits on the root window, where a window manager would keep it. Nothing updates
    // it when the window later goes away.
    void set_active(xcb_window_t w) {
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, root_, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 32, 1, &w);
        sync();
    }
    void set_pid(xcb_window_t w, uint32_t pid) {
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
        sync();
    }
    // Asks the window manager to add (1) or remove (0) the fullscreen state.
    void request_fullscreen(xcb_window_t w, uint32_t action) {
        xcb_client_message_event_t e{};
        e.response_type = XCB_CLIENT_MESSAGE;
        e.format = 32;
        e.window = w;
        e.type = atom("_NET_WM_STATE");
        e.data.data32[0] = action;
        e.data.data32[1] = atom("_NET_WM_STATE_FULLSCREEN");
        e.data.data32[3] = 1;  // a normal application
        // Sent to the root with the substructure masks so that it reaches the window manager,
        // which selects those events there. Writing the property directly would bypass the
        // manager. data32[2] stays 0, meaning no second state is changed.
        xcb_send_event(c_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&e));
        sync();
    }
    // Asks the window manager to activate the window, as a pager would.
    void request_active(xcb_window_t w) {
        xcb_client_message_event_t e{};
        e.response_type = XCB_CLIENT_MESSAGE;
        e.format = 32;
        e.window = w;
        e.type = atom("_NET_ACTIVE_WINDOW");
        // Source 2 stands for a pager, acting for the user; 1 would be an ordinary application,
        // whose request a manager may refuse to prevent focus stealing.
        e.data.data32[0] = 2;
        e.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(c_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&e));
        sync();
    }
    void destroy(xcb_window_t w) {
        xcb_destroy_window(c_, w);
        sync();
    }
    // A manager that follows the EWMH convention puts one window ID, 4 bytes, in this root
    // property. If the property is absent the reply has length 0, and a null reply counts as no
    // manager too.
    bool has_window_manager() {
        auto* r = xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, root_, atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 0, 1), nullptr);
        bool found = r && xcb_get_property_value_length(r) == 4;
        free(r);
        return found;
    }
    // xcb only queues requests. Asking for any reply flushes the queue, and since the server
    // handles one connection's requests in order, the reply proves the earlier ones were carried
    // out.
    void sync() { free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

private:
    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
};

// Covers a display that cannot be reached and no display at all. If DISPLAY was unset to begin
// with, it is already unset at the end, so only the other case needs restoring.
TEST(FullscreenProbe, NoDisplayIsNo) {
    const char* old = std::getenv("DISPLAY");
    std::string saved = old ? old : "";
    setenv("DISPLAY", ":59999", 1);
    EXPECT_FALSE(fullscreen_busy());
    unsetenv("DISPLAY");
    EXPECT_FALSE(fullscreen_busy());
    if (old) setenv("DISPLAY", saved.c_str(), 1);
}

// Without a window manager the test sets the properties one would set.
TEST(FullscreenProbe, ActiveFullscreenWindowOthersAndOurOwnExcluded) {
    XServer x;
    ASSERT_TRUE(x.start()) << "Xvfb cannot be started";
    XClient client;
    ASSERT_TRUE(client.connect());
    EXPECT_FALSE(fullscreen_busy()) << "no active window";

    xcb_window_t game = client.window();
    xcb_window_t editor = client.window();
    xcb_atom_t fullscreen = client.atom("_NET_WM_STATE_FULLSCREEN");
    // Fullscreen comes second in the list on purpose of coverage: a probe that read just the first
    // atom would miss it.
    client.set_atoms(game, "_NET_WM_STATE", {client.atom("_NET_WM_STATE_ABOVE"), fullscreen});

    client.set_active(editor);
    EXPECT_FALSE(fullscreen_busy()) << "a fullscreen window behind the active one";
    client.set_active(game);
    EXPECT_TRUE(fullscreen_busy());

    // The window stays active and fullscreen, so only the process ID can turn the answer to no.
    // The next ID up must give yes again, which shows that the value is compared, not merely
    // found.
    client.set_pid(game, static_cast<uint32_t>(getpid()));
    EXPECT_FALSE(fullscreen_busy()) << "a window of this process";
    client.set_pid(game, static_cast<uint32_t>(getpid()) + 1);
    EXPECT_TRUE(fullscreen_busy());

    // The process ID is still a foreign one here, so this exclusion works by window ID alone.
    // Setting 0 takes it back.
    set_overlay_native_window(game);
    EXPECT_FALSE(fullscreen_busy()) << "our own overlay";
    set_overlay_native_window(0);
    EXPECT_TRUE(fullscreen_busy());

    client.set_atoms(game, "_NET_WM_STATE", {});
    EXPECT_FALSE(fullscreen_busy()) << "left fullscreen";

    client.set_atoms(game, "_NET_WM_STATE", {fullscreen});
    // With no manager to tidy up, the root property still names the destroyed window, so the probe
    // has to cope with an ID that no longer exists.
    client.destroy(game);
    EXPECT_FALSE(fullscreen_busy()) << "the active window is gone";
}

// Another client's server grab stops the X server from answering anyone else
// until it ends: the question is answered no instead of waiting, and is
// answered again once the grab is gone.
TEST(FullscreenProbe, AServerGrabIsWaitedOutNoLongerThanTheDeadline) {
    XServer x;
    ASSERT_TRUE(x.start()) << "Xvfb cannot be started";
    XClient client;
    ASSERT_TRUE(client.connect());
    xcb_window_t game = client.window();
    client.set_atoms(game, "_NET_WM_STATE", {client.atom("_NET_WM_STATE_FULLSCREEN")});
    client.set_active(game);
    // A yes before the grab gives the later no its meaning: only the grab can have caused it.
    ASSERT_TRUE(eventually([] { return fullscreen_busy(); }));

    xcb_connection_t* grabber = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(grabber));
    xcb_grab_server(grabber);
    // The round trip ensures the grab is in force before the probe asks. From here until the
    // release, client must not be used, as its requests would wait too.
    free(xcb_get_input_focus_reply(grabber, xcb_get_input_focus(grabber), nullptr));

    // The grab ends when the probe has answered, or, so that a probe that
    // waits for it still lets the test end, after a long while.
    std::mutex lock;
    std::condition_variable answered;
    bool probe_done = false;
    std::atomic<bool> grab_held{true};
    // The flag is cleared before the ungrab is sent. A probe that was freed only by the release
    // would therefore find grab_held already false. The predicate also covers probe_done being set
    // before this thread starts to wait.
    std::thread releaser([&] {
        std::unique_lock g(lock);
        answered.wait_for(g, std::chrono::seconds(20), [&] { return probe_done; });
        grab_held = false;
        xcb_ungrab_server(grabber);
        xcb_flush(grabber);
    });
    bool busy = fullscreen_busy();
    bool held_when_answered = grab_held;
    {
        std::lock_guard g(lock);
        probe_done = true;
        answered.notify_all();
    }
    // Both threads use grabber, so the join has to come before the disconnect below.
    releaser.join();
    EXPECT_TRUE(held_when_answered) << "the question waited for the grab to end";
    EXPECT_FALSE(busy) << "no answer in time is a no";

    // Once the hanging question has its answer, the next one asks again.
    EXPECT_TRUE(eventually([] { return fullscreen_busy(); })) << "answered again after the grab";
    xcb_disconnect(grabber);
}

// With a real window manager: the application asks, the manager decides.
TEST(FullscreenProbe, UnderAWindowManager) {
    XServer x;
    ASSERT_TRUE(x.start()) << "Xvfb cannot be started";
    ASSERT_TRUE(on_path("openbox")) << "openbox is not installed";
    Child wm;
    ASSERT_TRUE(wm.start({"openbox", "--sm-disable"}));
    XClient client;
    ASSERT_TRUE(client.connect());
    ASSERT_TRUE(eventually([&] { return client.has_window_manager(); })) << "openbox did not come up";

    // Mapped fullscreen and presented, as a toolkit does. The request is
    // repeated because a manager still starting up may drop the first one.
    xcb_window_t w = client.window(/*fullscreen_at_map=*/true);
    int polls = 0;
    EXPECT_TRUE(eventually([&] {
        // The counter is tested before it is raised, so requests go out on polls 0, 25, 50 and so
        // on. Polls between them leave the manager time to act.
        if (polls++ % 25 == 0) client.request_active(w);
        return fullscreen_busy();
    })) << "mapped fullscreen and active";
    client.request_fullscreen(w, 0);
    EXPECT_TRUE(eventually([] { return !fullscreen_busy(); })) << "left fullscreen";
    client.request_fullscreen(w, 1);
    EXPECT_TRUE(eventually([] { return fullscreen_busy(); })) << "fullscreen again";
    client.destroy(w);
    EXPECT_TRUE(eventually([] { return !fullscreen_busy(); })) << "closed";
}

// Points the client at a socket path that does not exist. The old value is put back afterwards,
// including the case where the variable was not set.
TEST(MicrophoneProbe, NoSoundServerIsNo) {
    const char* old = std::getenv("PULSE_SERVER");
    std::string saved = old ? old : "";
    setenv("PULSE_SERVER", "unix:/nonexistent/wendo/native", 1);
    EXPECT_FALSE(microphone_in_use());
    if (old) setenv("PULSE_SERVER", saved.c_str(), 1);
    else unsetenv("PULSE_SERVER");
}

TEST(MicrophoneProbe, RecordingFromAMicrophoneIsACallUntilItStops) {
    SoundServer pulse;
    ASSERT_TRUE(pulse.start()) << "a PulseAudio server cannot be started";
    ASSERT_TRUE(on_path("parecord")) << "parecord is not installed";
    EXPECT_FALSE(microphone_in_use()) << "nobody records";

    auto recording_streams = [] {
        // Any recording stream at all, as the server lists them.
        return !run_quietly({"sh", "-c", "test -z \"$(pactl list short source-outputs)\""});
    };

    {
        Child monitor;
        ASSERT_TRUE(monitor.start({"parecord", "--raw", "--device=wendo_sink.monitor", "/dev/null"}));
        // Without this wait the no below could simply mean that the recorder had not connected
        // yet.
        ASSERT_TRUE(eventually(recording_streams));
        EXPECT_FALSE(microphone_in_use()) << "recording what plays is no call";
    }
    // The monitor stream must be gone first, so that the next yes can come only from the
    // microphone recording.
    ASSERT_TRUE(eventually([&] { return !recording_streams(); }));

    Child call;
    ASSERT_TRUE(call.start({"parecord", "--raw", "--device=wendo_mic", "/dev/null"}));
    EXPECT_TRUE(eventually([] { return microphone_in_use(); })) << "recording from a microphone";
    call.stop();
    EXPECT_TRUE(eventually([] { return !microphone_in_use(); })) << "the call ended";
}

// A recording stream of the test's own on the microphone, started corked (as
// an application that holds its stream open but muted while it waits).
class CorkedRecorder {
public:
    // Connects the context, then the stream, waiting for each to become ready. On failure it
    // returns at once and leaves what it has built to the destructor.
    bool start() {
        loop_ = pa_threaded_mainloop_new();
        if (!loop_ || pa_threaded_mainloop_start(loop_) < 0) return false;
        // Callbacks run on the loop's own thread, so every use of the context or stream needs this
        // lock.
        Lock lock(loop_);
        context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "wendo-test");
        pa_context_set_state_callback(context_, signal_loop, loop_);
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
        // The state is read under the lock, and the wait gives the lock up only while sleeping, so
        // a change cannot slip in between. A failed or terminated context ends the loop instead of
        // hanging it.
        while (pa_context_get_state(context_) != PA_CONTEXT_READY) {
            if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) return false;
            pa_threaded_mainloop_wait(loop_);
        }
        pa_sample_spec spec{PA_SAMPLE_S16LE, 44100, 1};
        stream_ = pa_stream_new(context_, "corked", &spec, nullptr);
        pa_stream_set_state_callback(stream_, signal_loop, loop_);
        if (pa_stream_connect_record(stream_, "wendo_mic", nullptr, PA_STREAM_START_CORKED) < 0) return false;
        while (pa_stream_get_state(stream_) != PA_STREAM_READY) {
            if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) return false;
            pa_threaded_mainloop_wait(loop_);
        }
        return true;
    }
    void cork(bool corked) {
        Lock lock(loop_);
        // Dropping the operation does not cancel it. Nothing waits for it to finish, so callers
        // must poll for the effect.
        if (pa_operation* op = pa_stream_cork(stream_, corked, nullptr, nullptr)) pa_operation_unref(op);
    }
    // Callbacks are cleared before each disconnect so that teardown no longer signals the loop,
    // and the stream goes before its context. The inner block releases the lock before the stop,
    // which waits for the loop thread and would deadlock if the lock were still held.
    ~CorkedRecorder() {
        if (!loop_) return;
        {
            Lock lock(loop_);
            if (stream_) {
                pa_stream_set_state_callback(stream_, nullptr, nullptr);
                pa_stream_disconnect(stream_);
                pa_stream_unref(stream_);
            }
            if (context_) {
                pa_context_set_state_callback(context_, nullptr, nullptr);
                pa_context_disconnect(context_);
                pa_context_unref(context_);
            }
        }
        pa_threaded_mainloop_stop(loop_);
        pa_threaded_mainloop_free(loop_);
    }

private:
    struct Lock {
        explicit Lock(pa_threaded_mainloop* l) : loop(l) { pa_threaded_mainloop_lock(loop); }
        ~Lock() { pa_threaded_mainloop_unlock(loop); }
        pa_threaded_mainloop* loop;
    };
    // PulseAudio's context and stream callbacks differ in their first parameter, and the expected
    // type picks the overload. Each wakes the waits in start.
    static void signal_loop(pa_context*, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); }
    static void signal_loop(pa_stream*, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); }

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
};

TEST(MicrophoneProbe, ACorkedStreamIsNoCallUntilUncorked) {
    SoundServer pulse;
    ASSERT_TRUE(pulse.start()) << "a PulseAudio server cannot be started";
    CorkedRecorder recorder;
    ASSERT_TRUE(recorder.start());
    // start returns only once the stream is ready, so the server already knows it and no polling
    // is needed here.
    EXPECT_FALSE(microphone_in_use()) << "held open but corked";
    recorder.cork(false);
    EXPECT_TRUE(eventually([] { return microphone_in_use(); })) << "uncorked";
    recorder.cork(true);
    EXPECT_TRUE(eventually([] { return !microphone_in_use(); })) << "corked again";
}

}  // namespace
}  // namespace wendo
