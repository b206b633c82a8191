#pragma once
// Shared by the busy probe and the chime player: one short-lived PulseAudio
// client on its own main loop, with a deadline so that a hung sound server
// cannot stall the caller. Never spawns a daemon. Also served by PipeWire's
// PulseAudio server.

#include <pulse/pulseaudio.h>

#include <functional>

namespace wendo {

class PulseClient {
public:
    PulseClient() = default;
    PulseClient(const PulseClient&) = delete;
    PulseClient& operator=(const PulseClient&) = delete;
    ~PulseClient();

    // Connects to the default server and waits until the context is ready,
    // at most until `deadline_usec` from now has passed for the whole session.
    bool connect(const char* name, pa_usec_t deadline_usec);

    // Runs the loop until `done` holds; false on a context failure or the deadline.
    bool run_until(const std::function<bool()>& done);

    // Runs until the operation is no longer running, then releases it.
    bool wait(pa_operation* operation);

    pa_context* context() const { return context_; }

private:
    pa_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_time_event* deadline_ = nullptr;
    bool timed_out_ = false;
};

}  // namespace wendo
