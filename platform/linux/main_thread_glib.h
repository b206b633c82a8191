#pragma once
// The shell's one way onto the main thread: GLib's default main context.
// Called on the thread that runs the loop, the function runs at once; from any
// other thread it is queued and runs at one of the loop's next turns.

#include <functional>

namespace wendo {

void run_on_main(std::function<void()> fn);

}  // namespace wendo
