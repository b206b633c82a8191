#pragma once
// Seam of the single-instance guard for tests: the name it is keyed on as a
// parameter, so a test can run a guard of its own beside a real Wendo.

#include <functional>
#include <string>
#include <vector>

#include "platform/single_instance.h"

namespace wendo {

// claim_single_instance with the guard keyed on `name` instead of the app
// identifier.
InstanceRole claim_single_instance_named(const std::wstring& name, const std::vector<std::string>& args,
                                         std::function<void()> on_second_launch);

}  // namespace wendo
