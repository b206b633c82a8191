// The content policy the desktop shell sends with every page, as the program
// users install has it built in: pages load from the app's own origin, and no
// other address (a development server's above all) is allowed anywhere.

#include "platform/linux/shell_gtk.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

namespace wendo {
namespace {

TEST(PagePolicy, AllowsNoAddressBeyondTheAppsOwn) {
    const std::string policy = content_security_policy();
    ASSERT_NE(policy.find("default-src"), std::string::npos) << policy;
    // Keywords and the local schemes only; a host source, a ws: or any URL is
    // an address the pages could reach.
    const std::set<std::string> allowed = {"'self'", "'none'", "'unsafe-inline'", "'wasm-unsafe-eval'", "data:",
                                           "blob:"};
    std::istringstream directives(policy);
    std::string directive;
    while (std::getline(directives, directive, ';')) {
        std::istringstream words(directive);
        std::string name, source;
        words >> name;
        if (name.empty()) continue;
        while (words >> source) EXPECT_TRUE(allowed.count(source)) << name << " allows " << source;
    }
}

}  // namespace
}  // namespace wendo
