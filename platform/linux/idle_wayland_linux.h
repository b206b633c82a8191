#pragma once
// Input idle time on native Wayland, from the compositor's idle protocol:
// ext_idle_notifier_v1 where offered, else KDE's org_kde_kwin_idle (sway 1.7
// and other wlroots compositors of its time, KWin).
//
// The protocols tell of a timeout, not of an idle time: a notification with
// a short timeout (the step) says "idled" once the user has been away that
// long, and "resumed" at the next input. Input came exactly one step before
// "idled", so from then on the idle time is known to the millisecond; before
// it, it is under one step.

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace wendo::linux_busy {

// One connection to the compositor that WAYLAND_DISPLAY names, opened by the
// first question and then kept, with its events read on a thread of its own.
class WaylandIdleWatch {
public:
    // `on_return` is called on the watch's thread at the first input after at
    // least `return_after` without any.
    WaylandIdleWatch(std::chrono::milliseconds step, std::chrono::milliseconds return_after,
                     std::function<void()> on_return = {});
    ~WaylandIdleWatch();
    WaylandIdleWatch(const WaylandIdleWatch&) = delete;
    WaylandIdleWatch& operator=(const WaylandIdleWatch&) = delete;

    // Milliseconds since the last input; none without a compositor that
    // offers either protocol (asked again at the next call). Connecting is
    // bounded by kWaylandDeadlineMs; once connected, the answer is at hand.
    std::optional<int64_t> idle_ms();
    void set_on_return(std::function<void()> on_return);
    // Which protocol the connection uses: "ext_idle_notifier_v1",
    // "org_kde_kwin_idle", or empty when not connected.
    const char* protocol();

    struct Connection;  // the compositor's side, the reader's own

private:
    Connection* connect();
    void read_events(Connection* c);
    std::optional<int64_t> answer_locked() const;

    const std::chrono::milliseconds step_;
    const std::chrono::milliseconds return_after_;
    std::mutex lock_;
    std::function<void()> on_return_;
    std::mutex connect_lock_;  // one attempt at a time; guards reader_
    std::thread reader_;
    int stop_fd_ = -1;
    // Under lock_, in CLOCK_BOOTTIME milliseconds (the machine's sleep counts).
    bool connected_ = false;
    const char* protocol_ = "";
    bool idle_ = false;
    int64_t idled_at_ = 0;
    int64_t last_event_at_ = 0;
};

// The process's own watch: a 5 s step, and a return after at least a minute
// (the shortest away time) goes to the handler set here.
std::optional<int64_t> wayland_idle_ms();
void watch_wayland_return(std::function<void()> on_return);

}  // namespace wendo::linux_busy
