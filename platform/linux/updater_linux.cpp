// Updates on Linux: the manifest and the new executable over the HTTP port,
// the executable written beside the running one, flushed, made executable and
// renamed over it in one step, then exec'd in place of this process.
// Missing: packaged installs (an executable the user cannot write) cannot
// update themselves; the page shows the error.

#include "platform/updater.h"

#include <nlohmann/json.hpp>

#include <cstring>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"
#include "platform/http.h"

namespace wendo {
namespace {

namespace fs = std::filesystem;

constexpr size_t kManifestLimit = 1 << 20;
constexpr size_t kProgramLimit = 512u << 20;

std::optional<HttpRequest> request_for(std::string_view url) {
    HttpRequest r;
    std::string_view rest;
    if (url.rfind("https://", 0) == 0) {
        rest = url.substr(8);
    } else if (url.rfind("http://", 0) == 0) {
        r.secure = false;
        r.port = 80;
        rest = url.substr(7);
    } else {
        return std::nullopt;
    }
    auto slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    r.path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
    if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;
    auto colon = authority.rfind(':');
    if (colon != std::string_view::npos && authority.find(']') == std::string_view::npos) {
        int port = 0;
        for (char c : authority.substr(colon + 1)) {
            if (c < '0' || c > '9' || port > 65535) return std::nullopt;
            port = port * 10 + (c - '0');
        }
        if (port <= 0 || port > 65535) return std::nullopt;
        r.port = static_cast<uint16_t>(port);
        authority = authority.substr(0, colon);
    }
    r.host = std::string(authority);
    r.user_agent = "Wendo/1.0";
    return r;
}

Result<std::string> download(std::string_view url, size_t limit, const std::function<void(size_t)>& on_piece) {
    auto request = request_for(url);
    if (!request) return Error{"The update address is not valid."};
    std::string body;
    int status = 0;
    bool too_big = false;
    HttpOutcome outcome = http_get(
        *request, [&](int s) { status = s; return s >= 200 && s < 300; },
        [&](std::string_view piece) {
            if (body.size() + piece.size() > limit) {
                too_big = true;
                return false;
            }
            body.append(piece);
            if (on_piece) on_piece(piece.size());
            return true;
        });
    if (too_big) return Error{"The update is larger than expected."};
    if (outcome.step == HttpStep::done) return body;
    if (status && (status < 200 || status >= 300))
        return Error{"The update server answered with an error (" + std::to_string(status) + ")."};
    return Error{"The update server could not be reached."};
}

// Read once: after the rename the link reads "<path> (deleted)".
fs::path own_executable() {
    static const fs::path exe = [] {
        std::error_code ec;
        return fs::read_symlink("/proc/self/exe", ec);
    }();
    return exe;
}

}  // namespace

Result<std::optional<UpdateOffer>> check_for_update(const UpdateConfig& config) {
    if (config.endpoint.empty() || config.public_key.empty()) return Error{"Updates are not set up in this build."};
    auto text = download(config.endpoint, kManifestLimit, nullptr);
    if (!text) return Error{text.error()};
    auto offer = parse_update_manifest(*text, config.platform);
    if (!offer) return Error{offer.error()};
    auto newer = compare_versions(offer->version, config.current_version);
    if (!newer || *newer <= 0) return std::optional<UpdateOffer>();
    return std::optional<UpdateOffer>(*offer);
}

Result<void> install_update(const UpdateConfig& config, const UpdateOffer& offer,
                            const std::function<void(std::string json_event)>& progress) {
    using nlohmann::json;
    progress(json{{"event", "Started"}, {"data", {{"contentLength", nullptr}}}}.dump());
    auto program = download(offer.url, kProgramLimit, [&](size_t n) {
        progress(json{{"event", "Progress"}, {"data", {{"chunkLength", n}}}}.dump());
    });
    if (!program) return Error{program.error()};
    progress(json{{"event", "Finished"}}.dump());
    if (auto ok = verify_minisign(*program, offer.signature, config.public_key); !ok) return ok;

    fs::path exe = own_executable();
    if (exe.empty()) return Error{"Wendo can't find its own program file."};
    fs::path fresh = exe.parent_path() / (exe.filename().string() + ".update");
    if (auto w = write_file_durably(fresh, *program); !w) return Error{"Wendo can't write the update: " + w.error()};
    if (::chmod(fresh.c_str(), 0755) != 0) {
        ::unlink(fresh.c_str());
        return Error{std::string("Wendo can't prepare the update: ") + std::strerror(errno)};
    }
    if (auto r = replace_file(fresh, exe); !r) {
        ::unlink(fresh.c_str());
        return Error{"Wendo can't replace its program file: " + r.error()};
    }
    return {};
}

void note_own_executable() { own_executable(); }

void restart_into_update() {
    fs::path exe = own_executable();
    if (exe.empty()) return;
    // The instance lock and the bridge sockets are close-on-exec, so the new
    // program starts as the one running instance.
    char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
    ::execv(exe.c_str(), argv);
}

}  // namespace wendo
