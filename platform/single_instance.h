#pragma once
// Port: one running Wendo per user session, keyed on the app identifier.

#include <functional>
#include <string>
#include <vector>

namespace wendo {

enum class InstanceRole {
    Primary,    // this process runs Wendo; later starts are handed to it
    HandedOver, // another instance runs and was told; this process ends
    Failed,     // it could not be told whether another instance runs, or that
                // one did not answer in time: this process ends without
                // touching the data (the backend has said why on stderr)
};

// Takes the guard or hands `args` to the running instance, retrying for a
// bounded time while an instance that is quitting lets go. On Primary,
// `on_second_launch` is called (on the shell's main thread, once the backend's
// loop runs) whenever a later start hands over.
InstanceRole claim_single_instance(const std::vector<std::string>& args, std::function<void()> on_second_launch);

// Called when the instance starts to quit: later starts stop handing over to
// it and wait for its guard instead. The guard itself ends with the process.
void release_single_instance();

}  // namespace wendo
