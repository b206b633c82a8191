/*
 * Runs the check and the install on worker threads and brings their answers back through the
 * shell's dispatch. The two commands share one `Flow`: a check stores its offer there and an
 * install takes it from there, so an install without an earlier offer is refused. After a
 * successful install a second thread waits briefly, then dispatches the save and the restart.
 */
#include "app/update_flow.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/translate.h"

namespace wendo {
namespace {

// The page's answer goes out before the program is replaced.
constexpr auto kRestartDelay = std::chrono::milliseconds(300);

// The lock guards `offered` alone; `config` is set before the commands are registered and only
// read afterwards.
struct Flow {
    UpdateConfig config;
    std::mutex lock;
    std::optional<UpdateOffer> offered;  // the release the last check offered
};

// Runs `work` on a thread of its own and answers on the main thread.
template <class Work>
void on_worker(AppState& state, Answer answer, Work work) {
    // `state` is held by reference, so it must outlive the detached thread.
    std::thread([&state, answer, work = std::move(work)] {
        CommandReply reply = work();
        state.shell.dispatch([answer, reply] { answer(reply); });
    }).detach();
}

CommandReply check(Flow& flow) {
    auto found = check_for_update(flow.config);
    if (!found) return sentence_reply(found.error());
    // Taken after the network call, so a slow check does not block an install reading the offer.
    std::lock_guard hold(flow.lock);
    // A check that finds nothing new clears the earlier offer; a failed check returned above and
    // leaves it.
    flow.offered = *found;
    if (!*found) return null_reply();
    const UpdateOffer& o = **found;
    return {CommandReply::Kind::Value, nlohmann::json{{"version", o.version}, {"date", o.date}, {"body", o.body},
                                                      {"currentVersion", flow.config.current_version}}.dump()};
}

CommandReply install(Flow& flow, AppState& state) {
    std::optional<UpdateOffer> offer;
    {
        std::lock_guard hold(flow.lock);
        // A copy, so that the lock is free during the install and a new check cannot change the
        // offer under it.
        offer = flow.offered;
    }
    if (!offer) return sentence_reply(tr("Check for updates first."));
    auto done = install_update(flow.config, *offer, [&state](std::string event) {
        state.shell.emit(kSettingsWindow, "wendo://update-progress", event);
    });
    if (!done) return sentence_reply(done.error());
    // Waiting here instead would hold back the answer, which is sent only once this function
    // returns.
    std::thread([&state] {
        std::this_thread::sleep_for(kRestartDelay);
        state.shell.dispatch([&state] {
            // The newest data is on disk before the program is replaced; if exec fails, saving goes on.
            auto saving = save_now_and_hold(state);
            restart_into_update();
        });
    }).detach();
    return null_reply();
}

}  // namespace

UpdateConfig update_config(std::string endpoint, std::string public_key, std::string platform) {
    UpdateConfig c{std::move(endpoint), std::move(public_key), std::move(platform), running_version()};
#ifdef WENDO_TEST_HOOKS
    c.test_loopback_http = true;
    // In such a build the environment, where set, replaces the arguments.
    if (const char* e = std::getenv("WENDO_TEST_UPDATE_ENDPOINT")) c.endpoint = e;
    if (const char* k = std::getenv("WENDO_TEST_UPDATE_KEY")) c.public_key = k;
#endif
    return c;
}

void add_update_commands(CommandTable& table, UpdateConfig config) {
    auto flow = std::make_shared<Flow>();
    flow->config = std::move(config);
    add_caller_command(table, "shell:update_check", [flow](AppState& state, const Json&, const Caller&, Answer answer) {
        on_worker(state, answer, [flow] { return check(*flow); });
    });
    add_caller_command(table, "shell:update_install",
                       [flow](AppState& state, const Json&, const Caller&, Answer answer) {
                           on_worker(state, answer, [flow, &state] { return install(*flow, state); });
                       });
}

}  // namespace wendo
