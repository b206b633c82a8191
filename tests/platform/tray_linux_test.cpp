// The tray item's tooltip as a panel reads it over D-Bus: the waiting line,
// which can carry a feed's meeting title, arrives as markup that says exactly
// that text, whatever the title holds.

#include "platform/tray.h"

#include <gtest/gtest.h>

#include <gio/gio.h>
#include <pango/pango.h>

#include <string>

#include <unistd.h>

#include "tests/support/daemons.h"

namespace wendo {
namespace {

// Where call_done leaves the outcome of one D-Bus call. After it, either reply or error is set,
// and done is what run_until waits for.
struct Call {
    GVariant* reply = nullptr;
    GError* error = nullptr;
    bool done = false;
};

void call_done(GObject* bus, GAsyncResult* result, gpointer data) {
    auto* call = static_cast<Call*>(data);
    call->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &call->error);
    call->done = true;
}

gboolean give_up(gpointer flag) {
    *static_cast<bool*>(flag) = true;
    // Removing the source here means the timer is already gone when late is true, which is why
    // run_until removes it only otherwise.
    return G_SOURCE_REMOVE;
}

// Runs the main loop (which serves the item) until `done` or 20 s pass.
bool run_until(const bool& done) {
    // The timer holds the address of this local, so it must not outlive the function. It also
    // wakes the blocking iteration below when no other event comes.
    bool late = false;
    guint timer = g_timeout_add_seconds(20, give_up, &late);
    while (!done && !late) g_main_context_iteration(nullptr, TRUE);
    if (!late) g_source_remove(timer);
    return done;
}

// The tray item and the panel live in one process, and the item answers only while the main loop
// runs. A blocking call from the panel would wait for an answer nobody sends, so calls are
// asynchronous and run_until turns the loop.
class TrayTooltip : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = testing_support::make_temp_dir("wendo-tray");
        ASSERT_TRUE(bus_.start(dir_)) << "dbus-daemon did not start";
        tray_create({{"settings", "Settings"}, {"quit", "Quit"}}, {});
        GError* error = nullptr;
        // A connection of its own, not the shared one from g_bus_get, so the panel is a separate
        // client on the bus.
        panel_ = g_dbus_connection_new_for_address_sync(
            g_getenv("DBUS_SESSION_BUS_ADDRESS"),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        ASSERT_NE(panel_, nullptr) << (error ? error->message : "");
        // The item owns its name once the main loop has run a little.
        bool owned = false;
        // The callback also fires if the name already has an owner, so it does not matter whether
        // the item was quicker than the watch.
        guint watch = g_bus_watch_name_on_connection(
            panel_, name_.c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar*, gpointer flag) { *static_cast<bool*>(flag) = true; },
            nullptr, &owned, nullptr);
        ASSERT_TRUE(run_until(owned)) << "the item never took " << name_;
        g_bus_unwatch_name(watch);
    }
    void TearDown() override {
        // TearDown runs even when SetUp stopped at an ASSERT, so panel_ may still be null.
        if (panel_) g_object_unref(panel_);
        bus_.stop();
        std::filesystem::remove_all(dir_);
    }

    // ToolTip (s a(iiay) s s): the title and the text.
    std::pair<std::string, std::string> tooltip() {
        Call call;
        // The 5 second limit lies below the 20 seconds of run_until, so a silent item ends as an
        // error in call, while call still exists.
        g_dbus_connection_call(panel_, name_.c_str(), "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                               g_variant_new("(ss)", "org.kde.StatusNotifierItem", "ToolTip"), G_VARIANT_TYPE("(v)"),
                               G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, call_done, &call);
        EXPECT_TRUE(run_until(call.done));
        EXPECT_NE(call.reply, nullptr) << (call.error ? call.error->message : "");
        if (!call.reply) return {};
        GVariant* value = nullptr;
        g_variant_get(call.reply, "(v)", &value);
        const gchar *title = nullptr, *text = nullptr;
        // The & formats give pointers into value, so the texts are copied into out before value is
        // released. The icon name and pictures are skipped.
        g_variant_get(value, "(&s@a(iiay)&s&s)", nullptr, nullptr, &title, &text);
        std::pair<std::string, std::string> out{title, text};
        g_variant_unref(value);
        g_variant_unref(call.reply);
        return out;
    }

    std::filesystem::path dir_;
    testing_support::SessionBus bus_;
    GDBusConnection* panel_ = nullptr;
    // Must match the name the item takes for this process; otherwise SetUp waits out its 20
    // seconds and fails.
    const std::string name_ = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-1";
};

TEST_F(TrayTooltip, TheLineIsEscapedMarkupOfExactlyItsText) {
    struct Row { const char* name; const char* line; const char* sent; };
    // Escaping happens exactly once and does not look for entities already there: &amp; is sent as
    // &amp;amp; and so shows as &amp; again.
    const Row rows[] = {
        {"plain", "Waiting: Stand-up", "Waiting: Stand-up"},
        {"markup in a title", "Waiting: <b>Board</b> <a href=\"x\">call</a>",
         "Waiting: &lt;b&gt;Board&lt;/b&gt; &lt;a href=\"x\"&gt;call&lt;/a&gt;"},
        {"ampersands and an entity", "R&D &amp; Q&A", "R&amp;D &amp;amp; Q&amp;A"},
        {"a broken tag", "a < b > c <", "a &lt; b &gt; c &lt;"},
        {"quotes stay", "Bob's \"sync\"", "Bob's \"sync\""},
        {"none", "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        tray_set_tooltip(row.line);
        auto [title, text] = tooltip();
        EXPECT_EQ(title, "Wendo");
        EXPECT_EQ(text, row.sent);
        // A panel that renders markup shows the line itself.
        char* shown = nullptr;
        GError* error = nullptr;
        ASSERT_TRUE(pango_parse_markup(text.c_str(), -1, 0, nullptr, &shown, nullptr, &error))
            << (error ? error->message : "");
        EXPECT_STREQ(shown, row.line);
        g_free(shown);
    }
}

}  // namespace
}  // namespace wendo
