// What waits for a page that is still loading: a page that never makes its
// first call holds one copy of each event, however many commits are sent to
// it, and what it does get comes in the order it was first asked for.

#include "platform/linux/page_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wendo::gtk_shell {
namespace {

TEST(PageQueue, KeepsTheNewestOfEachEventInItsFirstPlace) {
    std::vector<std::string> ran;
    PageQueue q;
    auto call = [&](std::string what) { return [&ran, what] { ran.push_back(what); }; };
    q.push(call("motion 1"), "wendo://motion");
    q.push(call("show"));
    for (int i = 0; i < 10000; ++i) q.push(call("data " + std::to_string(i)), "wendo://data-changed");
    q.push(call("waiting"), "wendo://waiting");
    q.push(call("motion 2"), "wendo://motion");
    q.push(call("hide"));
    q.push(call("show"));
    EXPECT_EQ(q.size(), 6u) << "one call per event, every show and hide";
    q.run();
    EXPECT_EQ(ran, (std::vector<std::string>{"motion 2", "show", "data 9999", "waiting", "hide", "show"}));
    EXPECT_EQ(q.size(), 0u);
}

}  // namespace
}  // namespace wendo::gtk_shell
