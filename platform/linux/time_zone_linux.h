#pragma once
// Seam of the Linux zone backend for tests: the machine's zone worked out from
// given sources instead of the real TZ, /etc/localtime and /etc/timezone.

#include <filesystem>
#include <optional>
#include <string>

#include "platform/time_zone.h"

namespace wendo {

struct SystemZoneSources {
    std::optional<std::string> tz;               // the TZ variable, when set
    std::filesystem::path localtime = "/etc/localtime";
    std::filesystem::path timezone = "/etc/timezone";
};

// The zone these sources describe. Never null: UTC when the zone cannot be
// told, which is said once per setting on stderr.
const Zone* system_zone(const SystemZoneSources& sources);

}  // namespace wendo
