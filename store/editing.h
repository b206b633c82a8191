#pragma once
// Editing reminders and settings: every text trimmed and cut, every choice
// checked, every number clamped, every time re-read and written canonically,
// and next-due times computed here, never taken from a page. The functions
// work on records; the commands add the lock and the commit around them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "platform/time_zone.h"
#include "store/records.h"

namespace wendo {

// Removes Unicode white space at both ends of UTF-8 text.
std::string_view trim_space(std::string_view text);
// The first `count` characters (Unicode scalar values) of UTF-8 text.
std::string cut_chars(std::string_view text, size_t count);

// Either no time (absent or blank), a canonical "%H:%M", or the sentence for
// text that is not a time.
struct NoTime {};
struct TimeSentence {
    std::string sentence;
};
using NormalizedTime = std::variant<NoTime, std::string, TimeSentence>;
NormalizedTime normalize_time(const std::optional<std::string>& text);

// Drops values above 6, sorts, removes repeats; all seven days become [].
std::vector<uint8_t> normalize_days(const std::vector<uint8_t>& days);

// ASCII letters, digits, '-' and '_' of the trimmed text, at most 40.
std::string clean_character_id(std::string_view text);

// Cleans and checks a reminder sent by a page (everything but the meeting
// check, which needs the stored list): the first failing check's sentence, or
// the reminder to store with its id and next-due time filled in.
Result<Reminder> clean_reminder(Reminder sent, int64_t now_millis, const Zone* zone);

// The id of a new reminder: "r" and the time in milliseconds, moved on by a
// millisecond while that id is taken, so that two reminders made within the
// same millisecond never share an id (the second would replace the first).
std::string fresh_reminder_id(const Data& data, int64_t now_millis);

// Replaces the reminder with the same id in its place, or appends it. A
// meeting reminder of that id is refused with its sentence, changing nothing.
Result<void> place_reminder(Data& data, Reminder reminder);

// Removes every reminder with that id.
void remove_reminder(Data& data, std::string_view id);

// Switches the first reminder with that id on (with a fresh next-due time) or
// off. A reminder that has no next time stays as it was, with the sentence.
Result<void> switch_reminder(Data& data, std::string_view id, bool enabled, int64_t now, const Zone* zone);

// The settings to store from those sent; the pause stays `current`'s.
Settings clean_settings(const Settings& sent, const Settings& current);

}  // namespace wendo
