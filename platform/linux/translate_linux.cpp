// Linux backend of the translation port: GNU gettext from the C library.
// - The locale is the user's (LANGUAGE, LC_ALL, LC_MESSAGES, LANG, as gettext
//   reads them); an unknown locale leaves the C locale, so English.
// - Catalogues: share/locale beside the program (an installed copy, wherever
//   its prefix), else the build tree's compiled ones (a program run from its
//   build), else the configured install folder.
// - The clock: GNOME's clock-format when the user set it or GNOME runs (the
//   schema may be missing: then it is not read), else the locale's own time
//   format (12-hour when it writes %I, %l or %r); the week's first day from
//   the locale (glibc's week-1stday and first_weekday), Monday in C. In the
//   C locale the clock is left to the pages.
// - The pages get the catalogue gettext chose, read from its .mo file.
#include "platform/translate.h"

#include <gio/gio.h>
#include <langinfo.h>
#include <libintl.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace wendo {
namespace {

constexpr const char* kDomain = "wendo";

struct TranslateData {
    bool started = false;
    fs::path folder;  // where the catalogues are bound
};
TranslateData& data() {
    static TranslateData d;
    return d;
}

fs::path catalogue_folder() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        fs::path installed = exe.parent_path().parent_path() / "share" / "locale";
        if (fs::is_directory(installed, ec)) return installed;
    }
#ifdef WENDO_BUILD_LOCALEDIR
    if (fs::is_directory(WENDO_BUILD_LOCALEDIR, ec)) return WENDO_BUILD_LOCALEDIR;
#endif
    return WENDO_INSTALL_LOCALEDIR;
}

bool is_c_locale(const char* name) {
    return !name || std::string_view(name) == "C" || std::string_view(name) == "POSIX" ||
           std::string_view(name).substr(0, 2) == "C.";
}

// "de_DE.UTF-8@euro" -> "de-DE"; empty for the C locale.
std::string bcp47_tag(const char* name) {
    if (is_c_locale(name)) return {};
    std::string s(name);
    s = s.substr(0, s.find_first_of(".@"));
    for (char& c : s)
        if (c == '_') c = '-';
    return s;
}

std::optional<bool> gnome_clock_format() {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return std::nullopt;
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE);
    if (!schema) return std::nullopt;
    bool has_key = g_settings_schema_has_key(schema, "clock-format");
    g_settings_schema_unref(schema);
    if (!has_key) return std::nullopt;
    GSettings* settings = g_settings_new("org.gnome.desktop.interface");
    GVariant* user = g_settings_get_user_value(settings, "clock-format");
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    bool gnome = desktop && std::string_view(desktop).find("GNOME") != std::string_view::npos;
    std::optional<bool> twelve;
    if (user || gnome) {
        gchar* format = g_settings_get_string(settings, "clock-format");
        twelve = std::string_view(format) == "12h";
        g_free(format);
    }
    if (user) g_variant_unref(user);
    g_object_unref(settings);
    return twelve;
}

// Monday = 0. glibc gives the date of a day the week counts from (a Sunday,
// 1997-11-30, or a Monday, 1997-12-01) and the first day as 1 for that day.
int locale_first_weekday() {
    // The values are integers stored in the pointer's place (glibc's way).
    const auto week_1stday = static_cast<unsigned>(reinterpret_cast<uintptr_t>(nl_langinfo(_NL_TIME_WEEK_1STDAY)));
    const int first = static_cast<unsigned char>(*nl_langinfo(_NL_TIME_FIRST_WEEKDAY));
    const int base = week_1stday == 19971201 ? 0 : 6;
    if (first < 1 || first > 7) return 0;
    return (base + first - 1) % 7;
}

std::optional<std::string> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

void translate_init() {
    TranslateData& d = data();
    if (d.started) return;
    d.started = true;
    std::setlocale(LC_ALL, "");
    d.folder = catalogue_folder();
    bindtextdomain(kDomain, d.folder.c_str());
    bind_textdomain_codeset(kDomain, "UTF-8");
    textdomain(kDomain);
}

std::string tr(std::string_view msgid) {
    if (msgid.empty()) return {};  // gettext's answer to "" is the catalogue's header
    std::string id(msgid);
    return dgettext(kDomain, id.c_str());
}

std::string trn(std::string_view singular, std::string_view plural, uint64_t n) {
    std::string one(singular), many(plural);
    return dngettext(kDomain, one.c_str(), many.c_str(), static_cast<unsigned long>(n));
}

LocaleInfo locale_info() {
    LocaleInfo info;
    const char* time_locale = std::setlocale(LC_TIME, nullptr);
    info.tag = bcp47_tag(time_locale);
    info.hour12 = gnome_clock_format();
    // Without a locale the pages keep their own way of writing times.
    if (!info.hour12 && !is_c_locale(time_locale)) {
        std::string_view format = nl_langinfo(T_FMT);
        info.hour12 = format.find("%I") != std::string_view::npos || format.find("%l") != std::string_view::npos ||
                      format.find("%r") != std::string_view::npos;
    }
    if (!is_c_locale(time_locale)) info.first_weekday = locale_first_weekday();
    if (is_c_locale(std::setlocale(LC_MESSAGES, nullptr))) return info;
    // The header of the catalogue gettext chose names its language, which is
    // also its folder.
    const char* header_id = "";
    std::string header = dgettext(kDomain, header_id);
    Catalogue head{{"", "", {header}}};
    std::string language = catalogue_header(head, "Language");
    if (language.empty() || language.find('/') != std::string::npos || language.find("..") != std::string::npos)
        return info;
    const char* bound = bindtextdomain(kDomain, nullptr);
    if (!bound) return info;
    auto bytes = read_file(fs::path(bound) / language / "LC_MESSAGES" / (std::string(kDomain) + ".mo"));
    if (!bytes) return info;
    auto catalogue = read_catalogue(*bytes);
    if (!catalogue) return info;
    info.language = language;
    std::string plural = catalogue_header(*catalogue, "Plural-Forms");
    if (!plural.empty()) info.plural_forms = plural;
    info.messages = std::move(*catalogue);
    if (info.tag.empty()) info.tag = bcp47_tag(std::setlocale(LC_MESSAGES, nullptr));
    return info;
}

}  // namespace wendo
