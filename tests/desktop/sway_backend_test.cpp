// The display backend Wendo picks before GTK starts: the choice from what the
// user set and what the compositor offers, and the registry probe against sway
// (layer shell), a socket whose compositor never answers, and none at all.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/linux/wayland_probe_linux.h"
#include "tests/support/daemons.h"

namespace wendo {
namespace {

namespace fs = std::filesystem;
using platform::choose_display_backend;
using platform::DisplayBackend;
using platform::WaylandOffer;

// Checks the choice alone, as a table with no compositor: any backend the user set wins, otherwise
// Wayland needs both an answer and a layer shell, and everything else falls back to X11. Each
// result is then passed to allowed_gdk_backends.
TEST(DisplayBackendChoice, FollowsTheUserThenTheLayerShell) {
    struct Row {
        const char* name;
        const char* user;
        WaylandOffer offer;
        DisplayBackend expected;
        const char* allowed;
    };
    // The flags of an offer read in order: compositor reached, layer shell, activation. Activation
    // does not sway the choice: {true, true, false} and {true, true, true} both give Wayland,
    // {true, false, true} gives X11.
    const Row rows[] = {
        {"no Wayland at all", "", {}, DisplayBackend::X11, "x11"},
        {"sway, KWin: layer shell", "", {true, true, false}, DisplayBackend::Wayland, "wayland"},
        {"layer shell and activation", "", {true, true, true}, DisplayBackend::Wayland, "wayland"},
        {"mutter, weston: no layer shell", "", {true, false, true}, DisplayBackend::X11, "x11"},
        {"a layer shell seen without an answer counts as none", "", {false, true, false}, DisplayBackend::X11, "x11"},
        {"the user's x11 under sway", "x11", {true, true, false}, DisplayBackend::AsUserSet, nullptr},
        {"the user's wayland under mutter", "wayland", {true, false, false}, DisplayBackend::AsUserSet, nullptr},
        {"the user's list", "wayland,x11", {}, DisplayBackend::AsUserSet, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DisplayBackend got = choose_display_backend(row.user, row.offer);
        EXPECT_EQ(got, row.expected);
        const char* allowed = platform::allowed_gdk_backends(got);
        if (row.allowed) EXPECT_STREQ(allowed, row.allowed);
        else EXPECT_EQ(allowed, nullptr) << "GDK's own list, which reads GDK_BACKEND";
    }
}

// A file that cannot be opened yields an empty string, so this can go into a failure message even
// when no log was written.
std::string read_text(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Gives each test an empty runtime folder under a name holding the process id, so that no
// compositor of the surrounding session is found by name.
class WaylandProbe : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("wendo-probe-" + std::to_string(getpid()));
        fs::create_directories(dir_ / "run");
        setenv("XDG_RUNTIME_DIR", (dir_ / "run").c_str(), 1);
        // Also undoes what SeesSwaysLayerShell sets at its end: with this variable left in place
        // the probe would report nothing reached whatever the next test offered.
        unsetenv("WAYLAND_SOCKET");
    }
    void TearDown() override {
        unsetenv("WAYLAND_DISPLAY");
        std::error_code ec;
        // The error_code overload does not throw, so a failed removal does not fail the test.
        fs::remove_all(dir_, ec);
    }
    fs::path dir_;
};

TEST_F(WaylandProbe, SeesSwaysLayerShell) {
    testing_support::Sway sway;
    auto name = sway.start(dir_);
    ASSERT_TRUE(name) << "sway did not start (tools/apt/wayland.txt): " << read_text(dir_ / "sway.log");
    // Replaces the folder from SetUp with sway's own, because a bare display name is looked up in
    // XDG_RUNTIME_DIR. The absolute path in the second row does not depend on it.
    setenv("XDG_RUNTIME_DIR", sway.run_dir().c_str(), 1);
    struct Row {
        const char* name;
        std::string display;
    };
    const Row rows[] = {
        {"by name in the runtime folder", *name},
        {"by absolute path", (sway.run_dir() / *name).string()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        setenv("WAYLAND_DISPLAY", row.display.c_str(), 1);
        WaylandOffer offer = platform::probe_wayland(std::chrono::seconds(5));
        EXPECT_TRUE(offer.reached);
        EXPECT_TRUE(offer.layer_shell);
        EXPECT_EQ(choose_display_backend("", offer), DisplayBackend::Wayland);
    }
    // Handed a connection, the probe leaves it to GDK.
    setenv("WAYLAND_SOCKET", "3", 1);
    // Sway is still running and WAYLAND_DISPLAY still holds its absolute path, which the loop just
    // reached, so the false result comes from WAYLAND_SOCKET alone.
    EXPECT_FALSE(platform::probe_wayland(std::chrono::seconds(5)).reached);
}

// Neither a missing socket nor a listener that never answers is a compositor;
// the probe returns (bounded by its deadline: a hang fails by the test's timeout).
TEST_F(WaylandProbe, NoCompositorAnswering) {
    fs::path silent = dir_ / "run" / "wayland-silent";
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, silent.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Listening is enough for a client's connect to succeed, as the kernel queues it without an
    // accept. The probe therefore gets a connection and then waits for a reply that never comes,
    // unlike the other two rows, where connecting itself fails.
    ASSERT_EQ(listen(fd, 1), 0);
    struct Row {
        const char* name;
        const char* display;
    };
    const Row rows[] = {
        {"a listener that never answers", "wayland-silent"},
        {"no socket", "wayland-none"},
        {"the default name, absent", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // With the variable unset, libwayland falls back to wayland-0, which does not exist in
        // this test's folder.
        if (row.display) setenv("WAYLAND_DISPLAY", row.display, 1);
        else unsetenv("WAYLAND_DISPLAY");
        // The short deadline is what ends the silent row; an offer not reached must then lead to
        // X11.
        WaylandOffer offer = platform::probe_wayland(std::chrono::milliseconds(300));
        EXPECT_FALSE(offer.reached);
        EXPECT_EQ(choose_display_backend("", offer), DisplayBackend::X11);
    }
    // Held open through the loop, since closing it earlier would turn the silent listener into a
    // refused connection. TearDown removes the socket file.
    close(fd);
}

}  // namespace
}  // namespace wendo
