#pragma once
// Port: start Wendo when the user logs in. Wendo never switches it on by itself.

#include "base/result.h"

namespace wendo {

Result<bool> autostart_is_enabled();
Result<void> autostart_enable();
Result<void> autostart_disable();

}  // namespace wendo
