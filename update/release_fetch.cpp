/*
 * Fetches the release manifest and then the release itself over HTTP, with both paths sharing one
 * URL parser, one address rule and one mapping of failures to sentences. A check downloads the
 * manifest into memory, parses it, and lets an offer through only after its download address and
 * signature comment have passed. An install takes an offer from its caller, repeats those checks,
 * then streams each piece to the new program's file and to the signature check side by side. The
 * file is put in place only after the whole download has verified. A process-wide flag keeps
 * installs from overlapping.
 */
#include "update/release_fetch.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "platform/http.h"
#include "platform/translate.h"

namespace wendo {
namespace {

// Both limits are held against the bytes actually received, not a length the server declares. This
// one is 1,048,576 bytes.
constexpr size_t kManifestLimit = 1 << 20;
constexpr size_t kProgramLimit = 512u << 20;

bool is_loopback(std::string_view host) {
    if (host == "localhost" || host == "[::1]") return true;
    return host.rfind("127.", 0) == 0 &&
           std::all_of(host.begin(), host.end(), [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
}

// Updates come only over TLS: the manifest's offer and the download are
// checked against the signature, but a plain connection would still let
// anyone on the way choose what is offered and watch what is fetched.
bool secure_enough(const HttpRequest& r, const UpdateConfig& config) {
    return r.secure || (config.test_loopback_http && is_loopback(r.host));
}

// Only splits the address: a plain http URL parses too, with port 80, so callers must still ask
// secure_enough(). The request keeps a reference to `config`, which therefore has to outlive it.
std::optional<HttpRequest> request_for(std::string_view url, const UpdateConfig& config) {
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
            // The range is tested before the next digit is added, so `port` never exceeds 655359
            // and cannot overflow, however long the text. "65536" leaves the loop and is refused
            // below, as is an empty port, which stays 0.
            if (c < '0' || c > '9' || port > 65535) return std::nullopt;
            port = port * 10 + (c - '0');
        }
        if (port <= 0 || port > 65535) return std::nullopt;
        r.port = static_cast<uint16_t>(port);
        authority = authority.substr(0, colon);
    }
    r.host = std::string(authority);
    r.user_agent = "Wendo/1.0";
    r.test_ca_file = config.test_ca_file;
    // Holds redirect targets to the same rule as the first address, so an https start cannot end
    // on plain http.
    r.redirect_allowed = [&config](const HttpRequest& next) { return secure_enough(next, config); };
    return r;
}

// `insecure` is the sentence of a redirect to an address that is not https.
Error server_error(const HttpOutcome& outcome, int status, const char* insecure) {
    if (outcome.step == HttpStep::redirect_insecure) return Error{tr(insecure)};
    if (outcome.step == HttpStep::redirect_loop) return Error{tr("The update server redirects in a loop.")};
    if (outcome.step == HttpStep::redirect_limit) return Error{tr("The update server redirects too many times.")};
    // A status of 0 means no answer was seen, so it falls through to the sentences about the
    // connection.
    if (status && (status < 200 || status >= 300))
        return Error{fill(tr("The update server answered with an error ({status})."), {{"status", std::to_string(status)}})};
    if (outcome.step == HttpStep::read) return Error{tr("The download of the update broke off.")};
    return Error{tr("The update server could not be reached.")};
}

Result<std::string> download_manifest(const UpdateConfig& config) {
    auto request = request_for(config.endpoint, config);
    if (!request) return Error{tr("The update address is not valid.")};
    if (!secure_enough(*request, config)) return Error{tr(kInsecureEndpoint)};
    std::string body;
    int status = 0;
    bool too_big = false;
    HttpOutcome outcome = http_get(
        *request, [&](int s) { status = s; return s >= 200 && s < 300; },
        [&](std::string_view piece) {
            // Tested before appending, so `body` never grows past the limit. Returning false stops
            // the transfer, and `too_big` records that the stop was ours.
            if (body.size() + piece.size() > kManifestLimit) {
                too_big = true;
                return false;
            }
            body.append(piece);
            return true;
        });
    if (too_big) return Error{tr("The update information is larger than expected.")};
    if (outcome.step == HttpStep::done) return body;
    return server_error(outcome, status, kInsecureEndpoint);
}

std::atomic<bool> installing{false};

}  // namespace

Result<std::optional<UpdateOffer>> check_for_update(const UpdateConfig& config) {
    if (config.endpoint.empty() || config.public_key.empty()) return Error{tr("Updates are not set up in this build.")};
    auto text = download_manifest(config);
    if (!text) return Error{text.error()};
    auto offer = parse_update_manifest(*text, config.platform);
    if (!offer) return Error{offer.error()};
    // Parsed only to judge the address; install_update() builds its own request from the same URL.
    auto download = request_for(offer->url, config);
    if (!download) return Error{tr("The update information has no valid download address.")};
    if (!secure_enough(*download, config)) return Error{tr(kInsecureDownload)};
    auto verified = verify_offer(*offer, config.public_key, config.platform, config.current_version);
    if (verified) return std::optional<UpdateOffer>(*verified);
    // The same refusals as at install, told as nothing offered.
    const std::string& why = verified.error();
    // The refusals are told apart by their translated sentence, so verify_offer() must return
    // exactly these texts. Being up to date is a success with an empty optional, not an error.
    if (why == tr(kNotNewerRefused)) return std::optional<UpdateOffer>();
    if (why == tr(kSignatureRefused)) return Error{tr(kOfferSignatureRefused)};
    if (why == tr(kOtherReleaseRefused)) return Error{tr(kOfferOtherRelease)};
    return Error{why};
}

Result<void> install_update(const UpdateConfig& config, const UpdateOffer& offer,
                            const std::function<void(std::string json_event)>& progress,
                            const std::function<Result<NewProgram>()>& program) {
    // exchange() tests and sets in one step, so of two simultaneous callers just one sees false.
    // `done` is declared after this return; otherwise a refused caller would clear the flag of the
    // running install.
    if (installing.exchange(true)) return Error{tr("An update is already being installed.")};
    struct Done {
        ~Done() { installing = false; }
    } done;

    auto check = ReleaseCheck::begin(offer, config.public_key, config.platform, config.current_version);
    if (!check) return Error{check.error()};
    auto request = request_for(offer.url, config);
    if (!request) return Error{tr("The update address is not valid.")};
    if (!secure_enough(*request, config)) return Error{tr(kInsecureDownload)};
    // Asked for only once the offer and its address have passed, so a refused update never starts
    // a new program file.
    auto file = program();
    if (!file) return Error{file.error()};

    progress(nlohmann::json{{"event", "Started"}, {"data", {{"contentLength", nullptr}}}}.dump());
    int status = 0;
    Result<void> written;
    size_t received = 0;
    bool too_big = false;
    HttpOutcome outcome = http_get(
        *request, [&](int s) { status = s; return s >= 200 && s < 300; },
        [&](std::string_view piece) {
            if (received + piece.size() > kProgramLimit) {
                too_big = true;
                return false;
            }
            // The failure is kept in `written` because the callback can only answer false.
            if (!(written = file->write(piece))) return false;
            received += piece.size();
            check->update(piece);
            progress(nlohmann::json{{"event", "Progress"}, {"data", {{"chunkLength", piece.size()}}}}.dump());
            return true;
        });
    // A failed write and an oversized download both stop the transfer from our side, so they are
    // reported before the outcome, which would blame the server.
    if (!written) return written;
    if (too_big) return Error{tr("The update is larger than expected.")};
    if (outcome.step != HttpStep::done) return server_error(outcome, status, kInsecureDownload);
    // Says only that the download has ended: the signature over the bytes is checked next and may
    // still refuse them.
    progress(nlohmann::json{{"event", "Finished"}}.dump());
    // Has to come before put_in_place(), since until here the written bytes have not been matched
    // to the signature.
    if (auto ok = check->finish(); !ok) return ok;
    return file->put_in_place(offer.version);
}

}  // namespace wendo
