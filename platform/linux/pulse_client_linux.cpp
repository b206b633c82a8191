/*
 * Runs a PulseAudio session synchronously: connecting sets up a loop, a context and one timer, and
 * later waits turn that same loop on the calling thread. The timer covers the whole session, so
 * time spent connecting is gone for the operations after it. A connect that fails leaves what it
 * made to the destructor.
 */
#include "platform/linux/pulse_client_linux.h"

namespace wendo {

PulseClient::~PulseClient() {
    if (context_) {
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
    }
    // Freed through the loop's API, so before the loop itself.
    if (deadline_) pa_mainloop_get_api(loop_)->time_free(deadline_);
    if (loop_) pa_mainloop_free(loop_);
}

bool PulseClient::connect(const char* name, pa_usec_t deadline_usec) {
    loop_ = pa_mainloop_new();
    if (!loop_) return false;
    pa_mainloop_api* api = pa_mainloop_get_api(loop_);
    context_ = pa_context_new(api, name);
    if (!context_) return false;
    deadline_ = pa_context_rttime_new(
        context_, pa_rtclock_now() + deadline_usec,
        [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
            static_cast<PulseClient*>(self)->timed_out_ = true;
        },
        this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
    return run_until([this] { return pa_context_get_state(context_) == PA_CONTEXT_READY; });
}

bool PulseClient::run_until(const std::function<bool()>& done) {
    // Tested before the deadline, so a result that is already there counts even after time ran
    // out.
    while (!done()) {
        if (timed_out_) return false;
        pa_context_state_t s = pa_context_get_state(context_);
        if (s == PA_CONTEXT_FAILED || s == PA_CONTEXT_TERMINATED) return false;
        // Blocks until something happens; the deadline timer is what wakes it when the server
        // stays silent.
        if (pa_mainloop_iterate(loop_, 1, nullptr) < 0) return false;
    }
    return true;
}

bool PulseClient::wait(pa_operation* operation) {
    if (!operation) return false;
    bool ok = run_until([operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
    // Cancelled so that its callback can't run later on data the caller has dropped.
    if (!ok) pa_operation_cancel(operation);
    pa_operation_unref(operation);
    return ok;
}

}  // namespace wendo
