/*
 * Reads the wall clock, whose value can jump either way when the system time is set.
 */
#include "platform/clock.h"

#include <chrono>

namespace wendo {

int64_t now_seconds() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

int64_t now_millis() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace wendo
