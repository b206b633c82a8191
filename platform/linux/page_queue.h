#pragma once
// What a page that is still loading will be told once it listens. An event
// carries the whole of what it reports, so only the newest of each is kept:
// a page that never makes its first call holds one copy per event name, not
// one per change.

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace wendo::gtk_shell {

class PageQueue {
public:
    // `event` names what replaces an earlier call of the same name; calls
    // without one (showing, hiding) all run, in order.
    // A newer event takes the older one's place in the line, so what was
    // queued first (the motion preference before a fire) still comes first.
    void push(std::function<void()> fn, std::string event = {}) {
        if (!event.empty()) {
            auto same = std::find_if(calls_.begin(), calls_.end(), [&](const Call& c) { return c.event == event; });
            if (same != calls_.end()) {
                same->fn = std::move(fn);
                return;
            }
        }
        calls_.push_back({std::move(event), std::move(fn)});
    }
    // Runs and forgets what waited, in the order it came.
    void run() {
        auto calls = std::exchange(calls_, {});
        for (auto& c : calls) c.fn();
    }
    void clear() { calls_.clear(); }
    size_t size() const { return calls_.size(); }

private:
    struct Call {
        std::string event;
        std::function<void()> fn;
    };
    std::vector<Call> calls_;
};

}  // namespace wendo::gtk_shell
