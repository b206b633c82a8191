#pragma once
// Port: the system clock. The core takes "now" as an argument everywhere;
// only the threads and command handlers read the clock.

#include <cstdint>

namespace wendo {

int64_t now_seconds();  // Unix seconds
int64_t now_millis();   // Unix milliseconds

}  // namespace wendo
