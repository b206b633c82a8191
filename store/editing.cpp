/*
 * Turns values sent for reminders and settings into the canonical forms that are stored, and
 * applies reminder changes to the list in Data. Small helpers bring text, times, days and ids to
 * one form, and clean_reminder and clean_settings are built on them. A bad reminder is answered
 * with a translated sentence, while a bad setting is quietly replaced by a usable value.
 * clean_reminder works on its own copy and never sees the list, so its result still has to pass
 * place_reminder, which holds the meeting check.
 */
#include "store/editing.h"

#include <algorithm>

#include "platform/translate.h"
#include "store/schedules.h"

namespace wendo {
namespace {

// Titles and names are counted in characters, not bytes; ids are pure ASCII, where both counts
// agree.
constexpr size_t kTitleChars = 120;
constexpr size_t kUserNameChars = 40;
constexpr size_t kCharacterIdChars = 40;
constexpr size_t kCharacterList = 16;

// Bytes of the form 10xxxxxx never start a character, which lets trim_space step back from the end
// of a text to a character's first byte.
bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Decodes the character at `pos`; invalid bytes read as themselves, one each.
char32_t decode_at(std::string_view s, size_t pos, size_t& length) {
    // Needs `pos` inside the text. The high bits of the first byte give the length; a byte that
    // cannot start a character counts as length 1.
    unsigned char c = s[pos];
    size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
    // A sequence cut short by the end of the text is read as one byte, which keeps the reads below
    // in bounds.
    if (pos + n > s.size()) n = 1;
    // Setting n to 1 also ends this loop.
    for (size_t i = 1; i < n; ++i)
        if (!is_continuation(s[pos + i])) n = 1;
    length = n;
    if (n == 1) return c;
    // The mask keeps the payload bits of the first byte, and each further byte adds six. For C2
    // A0, n is 2, 0xC2 & 0x1F is 2, and (2 << 6) | 0x20 gives 0xA0, the no-break space.
    char32_t cp = c & (0x7F >> n);
    for (size_t i = 1; i < n; ++i) cp = (cp << 6) | (static_cast<unsigned char>(s[pos + i]) & 0x3F);
    return cp;
}

// The White_Space property of Unicode.
bool is_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// These stay untranslated here and go through tr at the point of use.
const char* kDailyTime = N_("Pick a time for the daily reminder.");
const char* kOnceDate = N_("Pick a date for the reminder.");
const char* kOnceTime = N_("Pick a time for the reminder.");
const char* kMinutes = N_("Pick between 1 and 1440 minutes.");
const char* kName = N_("Give the reminder a name.");
const char* kPassedPickFuture = N_("That date and time has already passed. Pick one in the future.");
const char* kPassedEdit = N_("That date and time has already passed. Edit the reminder to pick a new one.");
const char* kMeeting = N_("Meetings from a calendar link can't be edited here.");

// Required time: the canonical text, or the sentence to answer.
Result<std::string> required_time(const std::string& text, const char* when_missing) {
    NormalizedTime t = normalize_time(text);
    if (auto* s = std::get_if<TimeSentence>(&t)) return Error{s->sentence};
    if (std::holds_alternative<NoTime>(t)) return Error{when_missing};
    return std::get<std::string>(t);
}

// Optional time: null for none, the canonical text, or the sentence.
Result<std::optional<std::string>> optional_time(const std::optional<std::string>& text) {
    NormalizedTime t = normalize_time(text);
    if (auto* s = std::get_if<TimeSentence>(&t)) return Error{s->sentence};
    if (std::holds_alternative<NoTime>(t)) return std::optional<std::string>();
    return std::optional(std::get<std::string>(t));
}

// Rewrites the schedule in place and stops at the first bad part, so on failure it may be half
// changed: a Once can have its new date but its old time. clean_reminder can pass its copy here
// because it drops that copy on an error.
Result<void> clean_schedule(Schedule& schedule) {
    if (auto* d = std::get_if<Daily>(&schedule)) {
        Result<std::string> time = required_time(d->time, tr(kDailyTime).c_str());
        if (!time) return Error{time.error()};
        d->time = *time;
        d->days = normalize_days(d->days);
    } else if (auto* o = std::get_if<Once>(&schedule)) {
        auto date = parse_date(trim_space(o->date));
        if (!date) return Error{tr(kOnceDate)};
        o->date = format_date(*date);
        Result<std::string> time = required_time(o->time, tr(kOnceTime).c_str());
        if (!time) return Error{time.error()};
        o->time = *time;
    } else {
        auto& e = std::get<Every>(schedule);
        if (e.minutes < 1 || e.minutes > 1440) return Error{tr(kMinutes)};
        auto from = optional_time(e.from);
        if (!from) return Error{from.error()};
        auto to = optional_time(e.to);
        if (!to) return Error{to.error()};
        e.from = *from;
        e.to = *to;
        e.days = normalize_days(e.days);
    }
    return {};
}

template <class T>
T clamp(T v, T lo, T hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

// The first allowed value doubles as the fallback, so the order of the list matters and the list
// must not be empty.
std::string one_of(const std::string& value, std::initializer_list<const char*> allowed) {
    for (const char* a : allowed)
        if (value == a) return value;
    return *allowed.begin();
}

// Blank text and text that is not a time both give the fallback, without a sentence.
std::string time_or(const std::string& text, const char* fallback) {
    NormalizedTime t = normalize_time(text);
    if (auto* s = std::get_if<std::string>(&t)) return *s;
    return fallback;
}

}  // namespace

// Returns a view into `text`, so the caller must keep the underlying string alive while using it.
std::string_view trim_space(std::string_view text) {
    size_t begin = 0;
    while (begin < text.size()) {
        size_t n;
        if (!is_space(decode_at(text, begin, n))) break;
        begin += n;
    }
    size_t end = text.size();
    while (end > begin) {
        size_t start = end - 1;
        while (start > begin && is_continuation(text[start])) --start;
        size_t n;
        char32_t c = decode_at(text, start, n);
        // The character found must end exactly at `end`; otherwise the tail is broken UTF-8 and is
        // kept. For 61 C2 A0, end is 3, start steps back to 1, 1 + 2 equals 3, and end becomes 1.
        if (start + n != end || !is_space(c)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::string cut_chars(std::string_view text, size_t count) {
    size_t pos = 0;
    for (size_t kept = 0; pos < text.size() && kept < count; ++kept) {
        size_t n;
        decode_at(text, pos, n);
        pos += n;
    }
    return std::string(text.substr(0, pos));
}

NormalizedTime normalize_time(const std::optional<std::string>& text) {
    if (!text) return NoTime{};
    std::string_view trimmed = trim_space(*text);
    if (trimmed.empty()) return NoTime{};
    if (auto seconds = parse_clock_time(trimmed)) return format_clock_time(*seconds);
    return TimeSentence{fill(tr("\"{text}\" is not a time like 09:30"), {{"text", trimmed}})};
}

std::vector<uint8_t> normalize_days(const std::vector<uint8_t>& days) {
    std::vector<uint8_t> out;
    for (uint8_t d : days)
        if (d <= 6) out.push_back(d);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    // Tested after the repeats are gone, since seven entries with repeats are not a whole week.
    // [6, 0, 0, 9] ends as [0, 6].
    if (out.size() == 7) out.clear();
    return out;
}

// Characters that are not allowed are skipped rather than refused, and do not count towards the
// limit: "my cat!" becomes "mycat". The result can be empty.
std::string clean_character_id(std::string_view text) {
    std::string out;
    for (char c : trim_space(text)) {
        if (out.size() == kCharacterIdChars) break;
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (keep) out.push_back(c);
    }
    return out;
}

Result<Reminder> clean_reminder(Reminder r, int64_t now_millis, const Zone* zone) {
    r.title = cut_chars(trim_space(r.title), kTitleChars);
    if (r.title.empty()) return Error{tr(kName)};
    if (r.kind != "water") r.kind = "custom";
    r.character = clean_character_id(r.character);
    // A stored reminder with a source counts as a meeting in place_reminder, so keeping a sent
    // source would block later edits of this reminder.
    r.source.reset();
    r.event_start.reset();
    r.join_url.reset();
    if (Result<void> checked = clean_schedule(r.schedule); !checked) return Error{checked.error()};
    if (trim_space(r.id).empty()) r.id = "r" + std::to_string(now_millis);
    // Floor division keeps the second right for instants before 1970 too.
    int64_t now = now_millis / 1000 - (now_millis % 1000 < 0);
    // The sent value is dropped whatever it was. A switched-off reminder is stored without a next
    // time, so a date in the past is refused only when the reminder is on.
    r.next_due.reset();
    if (r.enabled) {
        r.next_due = next_due(r.schedule, now, zone);
        if (!r.next_due) return Error{tr(kPassedPickFuture)};
    }
    return r;
}

std::string fresh_reminder_id(const Data& data, int64_t now_millis) {
    auto taken = [&](const std::string& id) {
        return std::any_of(data.reminders.begin(), data.reminders.end(), [&](const Reminder& r) { return r.id == id; });
    };
    std::string id = "r" + std::to_string(now_millis);
    while (taken(id)) id = "r" + std::to_string(++now_millis);
    return id;
}

// The stored entry is checked, not the new one, because clean_reminder has already cleared the new
// one's source.
Result<void> place_reminder(Data& data, Reminder reminder) {
    for (Reminder& stored : data.reminders) {
        if (stored.id != reminder.id) continue;
        if (stored.source) return Error{tr(kMeeting)};
        stored = std::move(reminder);
        return {};
    }
    data.reminders.push_back(std::move(reminder));
    return {};
}

void remove_reminder(Data& data, std::string_view id) {
    std::erase_if(data.reminders, [&](const Reminder& r) { return r.id == id; });
}

// `now` is in seconds here, not milliseconds. An unknown id counts as success and changes nothing.
Result<void> switch_reminder(Data& data, std::string_view id, bool enabled, int64_t now, const Zone* zone) {
    auto it = std::find_if(data.reminders.begin(), data.reminders.end(), [&](const Reminder& r) { return r.id == id; });
    if (it == data.reminders.end()) return {};
    if (!enabled) {
        it->enabled = false;
        it->next_due.reset();
        return {};
    }
    // Worked out before anything is written, so a failure leaves the reminder untouched.
    auto due = next_due(it->schedule, now, zone);
    if (!due) return Error{tr(kPassedEdit)};
    it->enabled = true;
    it->next_due = due;
    return {};
}

// Starts from default settings and copies field by field: a field added to Settings but not here
// would fall back to its default on every call.
Settings clean_settings(const Settings& sent, const Settings& current) {
    Settings s;
    s.user_name = cut_chars(trim_space(sent.user_name), kUserNameChars);
    s.character = clean_character_id(sent.character);
    if (s.character.empty()) s.character = Settings{}.character;
    s.character_mode = one_of(sent.character_mode, {"one", "turns", "random"});
    for (const std::string& entry : sent.characters) {
        if (s.characters.size() == kCharacterList) break;
        std::string id = clean_character_id(entry);
        // Compared after cleaning, so "cat" and "cat!" count as one. Skipped entries take no place
        // in the list.
        if (id.empty() || std::find(s.characters.begin(), s.characters.end(), id) != s.characters.end()) continue;
        s.characters.push_back(std::move(id));
    }
    s.quiet_when_busy = sent.quiet_when_busy;
    s.quiet_during_calls = sent.quiet_during_calls;
    s.quiet_when_away = sent.quiet_when_away;
    // Out of range means the default, not the nearest limit: 0 and 121 both give 5, while a snooze
    // of 0 below gives 1.
    s.away_minutes = sent.away_minutes >= 1 && sent.away_minutes <= 120 ? sent.away_minutes : Settings{}.away_minutes;
    s.chime = sent.chime;
    s.quiet_hours = sent.quiet_hours;
    s.snooze_minutes = clamp<uint32_t>(sent.snooze_minutes, 1, 240);
    s.paused_until = current.paused_until;
    s.size_percent = clamp<uint32_t>(sent.size_percent, 50, 250);
    s.stop_at = one_of(sent.stop_at, {"mouse", "left", "center", "right"});
    s.screen = one_of(sent.screen, {"mouse", "primary"});
    s.wait_seconds = clamp<uint32_t>(sent.wait_seconds, 10, 600);
    s.quiet_from = time_or(sent.quiet_from, "22:00");
    s.quiet_to = time_or(sent.quiet_to, "07:00");
    return s;
}

}  // namespace wendo
