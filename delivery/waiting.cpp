/*
 * Turns the waiting mark in AppInner into a sentence and a JSON payload, and sends both when they
 * change. publish_waiting holds waiting_send_lock throughout and takes data_lock inside it, only
 * while the payload is built. The window and the tray are therefore called without the data lock.
 */
#include "delivery/waiting.h"

#include "platform/translate.h"

namespace wendo {
namespace {

// The pointer aims into data.reminders, so it is good only while the data lock is held and the
// list stays unchanged.
const Reminder* find_reminder(const Data& data, std::string_view id) {
    for (const Reminder& r : data.reminders)
        if (r.id == id) return &r;
    return nullptr;
}

const char* reason_name(WaitReason reason) {
    switch (reason) {
        case WaitReason::DoNotDisturb: return "doNotDisturb";
        case WaitReason::Call: return "call";
        case WaitReason::Away: return "away";
        case WaitReason::Locked: return "locked";
        case WaitReason::Fullscreen: break;
    }
    return "fullscreen";
}

}  // namespace

std::string waiting_line(WaitReason reason, std::string_view title) {
    // Whole sentences, so that each language words them its own way.
    const char* line = N_("Waiting: a fullscreen app or presentation is on, {title}");
    if (reason == WaitReason::DoNotDisturb) line = N_("Waiting: Do Not Disturb is on, {title}");
    if (reason == WaitReason::Call) line = N_("Waiting: you're in a call, {title}");
    if (reason == WaitReason::Away) line = N_("Waiting: you're away, {title}");
    if (reason == WaitReason::Locked) line = N_("Waiting: the screen is locked, {title}");
    return fill(tr(line), {{"title", title}});
}

Json waiting_payload(AppInner& inner) {
    if (!inner.waiting) return nullptr;
    const Reminder* r = find_reminder(inner.data, inner.waiting->id);
    if (!r || !r->enabled) {
        // With the mark gone, switching the reminder on again does not bring the old line back.
        inner.waiting.reset();
        return nullptr;
    }
    Json j = Json::object();
    j["id"] = r->id;
    j["reason"] = reason_name(inner.waiting->reason);
    j["text"] = waiting_line(inner.waiting->reason, r->title);
    return j;
}

void forget_waiting(AppInner& inner, std::string_view id) {
    if (inner.waiting && inner.waiting->id == id) inner.waiting.reset();
}

void publish_waiting(AppState& state) {
    // Held from building to sending, so two threads cannot send their payloads in the reverse
    // order.
    std::lock_guard send(state.waiting_send_lock);
    Json payload;
    {
        std::lock_guard lock(state.data_lock);
        payload = waiting_payload(state.inner);
    }
    std::string text = dump_compact(payload);
    if (text == state.waiting_sent) return;
    // Noted before sending: a failed send is not tried again until the text differs.
    state.waiting_sent = text;
    // Event and tray failures are ignored, as for every event.
    try {
        if (state.shell.emit) state.shell.emit(kSettingsWindow, kWaitingEvent, text);
        set_waiting_tooltip(state, payload.is_null() ? std::string() : payload["text"].get<std::string>());
    } catch (...) {
    }
}

}  // namespace wendo
