#pragma once
// Port: one running Wendo per user session, keyed on the app identifier.

#include <functional>
#include <string>
#include <vector>

namespace wendo {

enum class InstanceRole {
    Primary,    // this process runs Wendo; later starts are handed to it
    HandedOver, // another instance runs and was told; this process ends
    Failed,     // no guard could be set up; run anyway
};

// Takes the guard or hands `args` to the running instance. On Primary,
// `on_second_launch` is called (on the shell's main thread, once the backend's
// loop runs) whenever a later start hands over.
InstanceRole claim_single_instance(const std::vector<std::string>& args, std::function<void()> on_second_launch);

}  // namespace wendo
