// Linux backend of platform/desktop_calendars.h: the calendars of Evolution
// Data Server (GNOME Online Accounts, local calendars), through the module
// eds/wendo-eds.so, loaded with dlopen the first time it is needed.
// - Looked for beside the program (a build folder), in <libdir>/wendo/ of the
//   prefix the program runs from (a package, or an install moved elsewhere)
//   and in the configured install folder; without it (not built, or the
//   wendo-eds package not installed) every call answers "no calendars" and
//   nothing retries.
// - The module bounds every wait on the service itself (eds/eds_module.cpp).

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/linux/eds/eds_module.h"
#include "platform/translate.h"

namespace wendo {
namespace {

std::string own_folder() {
    std::string path(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (n <= 0) return {};
    path.resize(static_cast<size_t>(n));
    return path.substr(0, path.rfind('/'));
}

const EdsModule* module() {
    static const EdsModule* loaded = [] () -> const EdsModule* {
        std::vector<std::string> places;
        if (std::string here = own_folder(); !here.empty()) {
            places.push_back(here + "/" + kEdsModuleFile);
#ifdef WENDO_EDS_MODULE_RELDIR
            places.push_back((std::filesystem::path(here).parent_path() / WENDO_EDS_MODULE_RELDIR / kEdsModuleFile)
                                 .lexically_normal()
                                 .string());
#endif
        }
#ifdef WENDO_EDS_MODULE_DIR
        places.push_back(std::string(WENDO_EDS_MODULE_DIR) + "/" + kEdsModuleFile);
#endif
#ifdef WENDO_EDS_BUILD_DIR
        places.push_back(std::string(WENDO_EDS_BUILD_DIR) + "/" + kEdsModuleFile);
#endif
        for (const auto& place : places) {
            if (access(place.c_str(), R_OK) != 0) continue;
            void* handle = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (!handle) {
                // Installed but its libraries are gone (the service was removed).
                std::fprintf(stderr, "wendo: the desktop calendars module can't be loaded: %s\n", dlerror());
                return nullptr;
            }
            auto entry = reinterpret_cast<const EdsModule* (*)()>(dlsym(handle, kEdsModuleEntry));
            const EdsModule* table = entry ? entry() : nullptr;
            if (table && table->version == kEdsModuleVersion) return table;
            std::fprintf(stderr, "wendo: the desktop calendars module at %s is of another version\n", place.c_str());
            return nullptr;
        }
        return nullptr;
    }();
    return loaded;
}

}  // namespace

Result<std::vector<DesktopCalendarInfo>> list_desktop_calendars() {
    const EdsModule* m = module();
    if (!m) return Error{tr(kNoDesktopCalendars)};
    auto listed = m->list();
    if (!listed.ok()) return Error{tr(listed.error())};
    return listed;
}

// The module speaks English; its sentences are the catalogue's own.
Result<std::vector<DesktopEventInstance>> desktop_calendar_instances(std::string_view id, int64_t from, int64_t to) {
    const EdsModule* m = module();
    if (!m) return Error{tr(kNoDesktopCalendars)};
    auto instances = m->instances(id, from, to);
    if (!instances.ok()) return Error{tr(instances.error())};
    return instances;
}

void watch_desktop_calendars(std::vector<std::string> ids, DesktopCalendarChanged changed) {
    // Nothing to watch never loads the module.
    static std::mutex lock;
    static bool watching = false;
    std::lock_guard guard(lock);
    if (ids.empty() && !watching) return;
    const EdsModule* m = module();
    if (!m) return;
    watching = !ids.empty();
    m->watch(std::move(ids), std::move(changed));
}

}  // namespace wendo
