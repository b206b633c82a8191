#include "delivery/waiting.h"

namespace wendo {
namespace {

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
    const char* why = "a fullscreen app or presentation is on";
    if (reason == WaitReason::DoNotDisturb) why = "Do Not Disturb is on";
    if (reason == WaitReason::Call) why = "you're in a call";
    if (reason == WaitReason::Away) why = "you're away";
    if (reason == WaitReason::Locked) why = "the screen is locked";
    return std::string("Waiting: ") + why + ", " + std::string(title);
}

Json waiting_payload(AppInner& inner) {
    if (!inner.waiting) return nullptr;
    const Reminder* r = find_reminder(inner.data, inner.waiting->id);
    if (!r || !r->enabled) {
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
    std::lock_guard send(state.waiting_send_lock);
    Json payload;
    {
        std::lock_guard lock(state.data_lock);
        payload = waiting_payload(state.inner);
    }
    std::string text = dump_compact(payload);
    if (text == state.waiting_sent) return;
    state.waiting_sent = text;
    // Event and tray failures are ignored, as for every event.
    try {
        if (state.shell.emit) state.shell.emit(kSettingsWindow, kWaitingEvent, text);
        set_waiting_tooltip(state, payload.is_null() ? std::string() : payload["text"].get<std::string>());
    } catch (...) {
    }
}

}  // namespace wendo
