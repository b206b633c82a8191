// Starts translation as Wendo does and prints what the user's locale gives,
// as one JSON object, for locale_test.mjs to run under each locale.
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/translate.h"

int main() {
    wendo::translate_init();
    wendo::LocaleInfo info = wendo::locale_info();
    nlohmann::json minutes = nlohmann::json::array();
    for (int n : {1, 2, 5})
        minutes.push_back(wendo::fill(wendo::trn("{n} minute", "{n} minutes", n), {{"n", std::to_string(n)}}));
    nlohmann::json quit;
    for (const auto& m : info.messages)
        if (m.id == "Quit Wendo") quit = m.forms;
    nlohmann::json out = {
        {"quit", wendo::tr("Quit Wendo")},
        {"minutes", minutes},
        {"language", info.language},
        {"tag", info.tag},
        {"hour12", info.hour12 ? nlohmann::json(*info.hour12) : nlohmann::json(nullptr)},
        {"firstWeekday", info.first_weekday},
        {"pluralForms", info.plural_forms},
        {"pageQuit", quit},
    };
    std::puts(out.dump().c_str());
}
