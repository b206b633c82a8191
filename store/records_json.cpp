/*
 * Converts the stored records to JSON and back. Reading goes through a Reader for each object,
 * which checks types and throws a DecodeError naming the path of the offending field; decode turns
 * that into an Error, so the public *_from_json functions report bad data as a result. Absent
 * optional fields keep the defaults set in the record types, so data lacking them still loads. The
 * to_json overloads build the same shape in reverse, and their key names must match those in the
 * read functions.
 */
#include "store/records_json.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "platform/translate.h"

namespace wendo {
namespace {

// Used only to leave nested readers at once. Every read function must therefore run inside decode,
// which catches this type and no other.
struct DecodeError {
    std::string reason;
};

// Reads the members of one JSON object, naming the path in every reason.
class Reader {
public:
    // Keeps a reference to the JSON, which must outlive the Reader. Refusing anything but an
    // object here lets the other methods look up keys without checking again.
    Reader(const Json& json, std::string path) : json_(json), path_(std::move(path)) {
        if (!json_.is_object()) fail(path_ + ": expected an object, found " + describe_json(json_));
    }

    // Null means the key is absent. A key whose value is JSON null still gives a pointer, and the
    // callers treat the two cases differently.
    const Json* find(const char* key) const {
        auto it = json_.find(key);
        return it == json_.end() ? nullptr : &*it;
    }

    const Json& require(const char* key) const {
        const Json* v = find(key);
        if (!v) fail(path_ + ": missing field \"" + key + "\"");
        return *v;
    }

    std::string where(const char* key) const { return path_ + "." + key; }

    // An absent key leaves `out` as it was, so the record's default survives; a null or any other
    // type is an error. The boolean, u32, days and strings readers follow the same rule.
    void string(const char* key, std::string& out) const {
        if (const Json* v = find(key)) out = as_string(*v, where(key));
    }
    void required_string(const char* key, std::string& out) const {
        out = as_string(require(key), where(key));
    }
    // Three outcomes: an absent key keeps the value, null clears it, and a string replaces it.
    void optional_string(const char* key, std::optional<std::string>& out) const {
        if (const Json* v = find(key)) out = v->is_null() ? std::nullopt : std::optional(as_string(*v, where(key)));
    }
    void boolean(const char* key, bool& out) const {
        if (const Json* v = find(key)) {
            if (!v->is_boolean()) fail(where(key) + ": expected a boolean, found " + describe_json(*v));
            out = v->get<bool>();
        }
    }
    // The limit is checked before the cast, so 4294967296 is refused instead of wrapping to 0.
    void u32(const char* key, uint32_t& out) const {
        if (const Json* v = find(key)) out = static_cast<uint32_t>(as_unsigned(*v, where(key), UINT32_MAX));
    }
    // Any value out of 1 to 120, or not a whole number, is the default.
    void away_minutes(const char* key, uint32_t& out) const {
        const Json* v = find(key);
        if (!v) return;
        // An unsigned value too large for int64_t turns negative in get<int64_t>, fails the lower
        // bound and so also ends as the default. 7.5 is not an integer and takes the same path.
        if (v->is_number_integer() && v->get<int64_t>() >= 1 && v->get<int64_t>() <= 120)
            out = static_cast<uint32_t>(v->get<int64_t>());
        else
            out = Settings{}.away_minutes;
    }
    void required_u32(const char* key, uint32_t& out) const {
        out = static_cast<uint32_t>(as_unsigned(require(key), where(key), UINT32_MAX));
    }
    void optional_time(const char* key, std::optional<int64_t>& out) const {
        if (const Json* v = find(key)) out = v->is_null() ? std::nullopt : std::optional(as_time(*v, where(key)));
    }
    // Takes any value that fits a byte, so 9 is read as it stands; dropping values above 6 is the
    // work of normalize_days. The index goes into the path, as in "days[2]".
    void days(const char* key, std::vector<uint8_t>& out) const {
        const Json* v = find(key);
        if (!v) return;
        if (!v->is_array()) fail(where(key) + ": expected an array, found " + describe_json(*v));
        // Replaces what `out` held instead of adding to it.
        out.clear();
        for (size_t i = 0; i < v->size(); ++i)
            out.push_back(static_cast<uint8_t>(as_unsigned((*v)[i], where(key) + "[" + std::to_string(i) + "]", 255)));
    }
    void strings(const char* key, std::vector<std::string>& out) const {
        const Json* v = find(key);
        if (!v) return;
        if (!v->is_array()) fail(where(key) + ": expected an array, found " + describe_json(*v));
        out.clear();
        for (size_t i = 0; i < v->size(); ++i)
            out.push_back(as_string((*v)[i], where(key) + "[" + std::to_string(i) + "]"));
    }

    [[noreturn]] static void fail(std::string reason) { throw DecodeError{std::move(reason)}; }

    static std::string as_string(const Json& v, const std::string& where) {
        if (!v.is_string()) fail(where + ": expected a string, found " + describe_json(v));
        return v.get<std::string>();
    }

    // The JSON library marks a number as unsigned when it is parsed without a minus sign or built
    // from an unsigned type. A value built in code from a signed int is refused here even when it
    // is positive.
    static uint64_t as_unsigned(const Json& v, const std::string& where, uint64_t max) {
        if (!v.is_number_unsigned() || v.get<uint64_t>() > max)
            fail(where + ": expected a whole number from 0 to " + std::to_string(max) + ", found " + describe_json(v));
        return v.get<uint64_t>();
    }

    // Any whole number is taken, pulled into the years 1970 to 9999: the rules
    // add minutes and days to times, and a time near the ends of int64_t from
    // a damaged or hand-made file would overflow there.
    static int64_t as_time(const Json& v, const std::string& where) {
        if (!v.is_number_integer()) fail(where + ": expected a time in whole seconds, found " + describe_json(v));
        // Tested first because is_number_integer also holds for unsigned values. Read as int64_t,
        // a huge one would turn negative and be pulled to the earliest time instead of the latest.
        if (v.is_number_unsigned())
            return static_cast<int64_t>(std::min<uint64_t>(v.get<uint64_t>(), static_cast<uint64_t>(kLatestTime)));
        return std::clamp(v.get<int64_t>(), kEarliestTime, kLatestTime);
    }

private:
    const Json& json_;
    std::string path_;
};

// No field is required, so an empty object gives the default settings, but one field of the wrong
// type fails the whole read. Apart from awayMinutes, ranges are not narrowed here: a snoozeMinutes
// of 500 is read as 500, and it is clean_settings that clamps.
Settings read_settings(const Json& json, const std::string& path) {
    Reader r(json, path);
    Settings s;
    r.string("userName", s.user_name);
    r.string("character", s.character);
    r.string("characterMode", s.character_mode);
    r.strings("characters", s.characters);
    r.boolean("quietWhenBusy", s.quiet_when_busy);
    r.boolean("quietDuringCalls", s.quiet_during_calls);
    r.boolean("quietWhenAway", s.quiet_when_away);
    r.away_minutes("awayMinutes", s.away_minutes);
    r.u32("snoozeMinutes", s.snooze_minutes);
    r.optional_time("pausedUntil", s.paused_until);
    r.u32("sizePercent", s.size_percent);
    r.string("stopAt", s.stop_at);
    r.string("screen", s.screen);
    r.u32("waitSeconds", s.wait_seconds);
    r.boolean("chime", s.chime);
    r.boolean("quietHours", s.quiet_hours);
    r.string("quietFrom", s.quiet_from);
    r.string("quietTo", s.quiet_to);
    return s;
}

// The "type" field selects the alternative and with it the fields that are needed. Dates and times
// are only checked to be strings here, not parsed.
Schedule read_schedule(const Json& json, const std::string& path) {
    Reader r(json, path);
    std::string type = Reader::as_string(r.require("type"), r.where("type"));
    if (type == "once") {
        Once o;
        r.required_string("date", o.date);
        r.required_string("time", o.time);
        return o;
    }
    if (type == "daily") {
        Daily d;
        r.required_string("time", d.time);
        r.days("days", d.days);
        return d;
    }
    if (type == "every") {
        Every e;
        r.required_u32("minutes", e.minutes);
        r.optional_string("from", e.from);
        r.optional_string("to", e.to);
        r.days("days", e.days);
        return e;
    }
    // fail never returns, so no return statement is needed after it.
    Reader::fail(r.where("type") + ": unknown schedule type \"" + type + "\", expected once, daily or every");
}

Reminder read_reminder(const Json& json, const std::string& path) {
    Reader r(json, path);
    Reminder m;
    r.required_string("id", m.id);
    r.required_string("title", m.title);
    r.string("kind", m.kind);
    // Passing the extended path on makes nested errors exact: a bad type in the third reminder is
    // reported at "reminders[2].schedule.type".
    m.schedule = read_schedule(r.require("schedule"), r.where("schedule"));
    r.boolean("enabled", m.enabled);
    r.optional_time("nextDue", m.next_due);
    r.string("character", m.character);
    r.optional_string("source", m.source);
    r.optional_time("eventStart", m.event_start);
    r.optional_string("joinUrl", m.join_url);
    return m;
}

Calendar read_calendar(const Json& json, const std::string& path) {
    Reader r(json, path);
    Calendar c;
    r.required_string("id", c.id);
    r.required_string("name", c.name);
    // Stays empty when the key is absent, which leads to the link branch below.
    std::string source;
    r.string("source", source);
    // A source this version does not know is read as a link, as files were before there were others.
    if (source == "desktop") {
        c.source = CalendarSource::desktop;
        // A desktop calendar is known by its desktopId, so that is required and the url is
        // optional; for a link it is the url that must be present.
        r.required_string("desktopId", c.desktop_id);
        r.string("url", c.url);
    } else {
        r.required_string("url", c.url);
    }
    r.u32("leadMinutes", c.lead_minutes);
    r.boolean("enabled", c.enabled);
    r.optional_time("lastSync", c.last_sync);
    r.optional_string("lastError", c.last_error);
    r.u32("meetings", c.meetings);
    return c;
}

// An absent key gives an empty list, but null is refused because it is not an array. One bad
// element fails the whole list. Element paths start at the key, as in "reminders[0]", without the
// reader's own path in front.
template <class T, class F>
std::vector<T> read_list(const Reader& r, const char* key, F read_one) {
    std::vector<T> out;
    const Json* v = r.find(key);
    if (!v) return out;
    if (!v->is_array()) Reader::fail(r.where(key) + ": expected an array, found " + describe_json(*v));
    for (size_t i = 0; i < v->size(); ++i) out.push_back(read_one((*v)[i], std::string(key) + "[" + std::to_string(i) + "]"));
    return out;
}

// The only place where a DecodeError becomes an Error. T cannot be deduced from the arguments, so
// callers name it.
template <class T, class F>
Result<T> decode(F f) {
    try {
        return f();
    } catch (const DecodeError& e) {
        return Error{e.reason};
    }
}

// Writes null for no value, which optional_time and optional_string read back as empty.
Json optional_json(const std::optional<int64_t>& v) { return v ? Json(*v) : Json(nullptr); }
Json optional_json(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }

}  // namespace

// A key spelled differently here and in read_settings would raise no error: the reader would take
// the field as absent and use the default, losing the stored value.
Json to_json(const Settings& s) {
    Json j = Json::object();
    j["userName"] = s.user_name;
    j["character"] = s.character;
    j["characterMode"] = s.character_mode;
    j["characters"] = s.characters;
    j["quietWhenBusy"] = s.quiet_when_busy;
    j["quietDuringCalls"] = s.quiet_during_calls;
    j["quietWhenAway"] = s.quiet_when_away;
    j["awayMinutes"] = s.away_minutes;
    j["snoozeMinutes"] = s.snooze_minutes;
    j["pausedUntil"] = optional_json(s.paused_until);
    j["sizePercent"] = s.size_percent;
    j["stopAt"] = s.stop_at;
    j["screen"] = s.screen;
    j["waitSeconds"] = s.wait_seconds;
    j["chime"] = s.chime;
    j["quietHours"] = s.quiet_hours;
    j["quietFrom"] = s.quiet_from;
    j["quietTo"] = s.quiet_to;
    return j;
}

// The last branch assumes Every. Another alternative added to Schedule would make std::get throw
// there, so it needs its own branch here, in read_schedule and in clean_schedule.
Json to_json(const Schedule& schedule) {
    Json j = Json::object();
    if (auto* o = std::get_if<Once>(&schedule)) {
        j["type"] = "once";
        j["date"] = o->date;
        j["time"] = o->time;
    } else if (auto* d = std::get_if<Daily>(&schedule)) {
        j["type"] = "daily";
        j["time"] = d->time;
        j["days"] = d->days;
    } else {
        auto& e = std::get<Every>(schedule);
        j["type"] = "every";
        j["minutes"] = e.minutes;
        j["from"] = optional_json(e.from);
        j["to"] = optional_json(e.to);
        j["days"] = e.days;
    }
    return j;
}

Json to_json(const Reminder& r) {
    Json j = Json::object();
    j["id"] = r.id;
    j["title"] = r.title;
    j["kind"] = r.kind;
    j["schedule"] = to_json(r.schedule);
    j["enabled"] = r.enabled;
    j["nextDue"] = optional_json(r.next_due);
    j["character"] = r.character;
    j["source"] = optional_json(r.source);
    j["eventStart"] = optional_json(r.event_start);
    if (r.join_url) j["joinUrl"] = *r.join_url;  // absent rather than null: older readers never saw it
    return j;
}

// The url goes out as it is held in memory; data_file_text is the function that yields text with
// protected links.
Json to_json(const Calendar& c) {
    Json j = Json::object();
    j["id"] = c.id;
    j["name"] = c.name;
    j["url"] = c.url;
    j["leadMinutes"] = c.lead_minutes;
    j["enabled"] = c.enabled;
    j["lastSync"] = optional_json(c.last_sync);
    j["lastError"] = optional_json(c.last_error);
    j["meetings"] = c.meetings;
    // Written only for desktop calendars, after the fields older readers know,
    // with an empty url that those readers still load.
    if (c.source == CalendarSource::desktop) {
        j["source"] = "desktop";
        j["desktopId"] = c.desktop_id;
    }
    return j;
}

Json to_json(const Data& d) {
    Json j = Json::object();
    j["settings"] = to_json(d.settings);
    // Created before the loop so that an empty list is written as [] and the key is always
    // present.
    j["reminders"] = Json::array();
    for (auto& r : d.reminders) j["reminders"].push_back(to_json(r));
    j["calendars"] = Json::array();
    for (auto& c : d.calendars) j["calendars"].push_back(to_json(c));
    return j;
}

// `where` becomes the start of the path in error messages, so callers should pass a name that
// tells the reader which object was wrong.
Result<Settings> settings_from_json(const Json& json, std::string_view where) {
    return decode<Settings>([&] { return read_settings(json, std::string(where)); });
}

Result<Reminder> reminder_from_json(const Json& json, std::string_view where) {
    return decode<Reminder>([&] { return read_reminder(json, std::string(where)); });
}

Result<Calendar> calendar_from_json(const Json& json, std::string_view where) {
    return decode<Calendar>([&] { return read_calendar(json, std::string(where)); });
}

// All or nothing: a single bad field in any reminder or calendar gives an Error and no partial
// Data. An empty object is valid and gives default settings with no reminders, unlike
// default_data.
Result<Data> data_from_json(const Json& json) {
    return decode<Data>([&] {
        Reader r(json, "data");
        Data d;
        if (const Json* s = r.find("settings")) d.settings = read_settings(*s, "settings");
        d.reminders = read_list<Reminder>(r, "reminders", read_reminder);
        d.calendars = read_list<Calendar>(r, "calendars", read_calendar);
        return d;
    });
}

Data default_data() {
    Data d;
    // The span runs from 09:00 to 18:00 with no days listed; only the step in minutes differs
    // between the two reminders.
    auto every_hour_span = [](uint32_t minutes) {
        return Every{minutes, std::string("09:00"), std::string("18:00"), {}};
    };
    Reminder water;
    water.id = "water";
    // Translated at this moment and kept as plain text in the record, so a later change of
    // language does not alter it.
    water.title = tr("Drink water");
    // Set explicitly because the default kind is "custom", which the stretch reminder keeps.
    // clean_reminder lets no other kinds through than these two.
    water.kind = "water";
    water.schedule = every_hour_span(45);
    Reminder stretch;
    stretch.id = "stretch";
    stretch.title = tr("Stand up and stretch");
    stretch.schedule = every_hour_span(60);
    stretch.enabled = false;
    // next_due is still empty in both, although water is switched on; nothing here works out a
    // time.
    d.reminders = {water, stretch};
    return d;
}

}  // namespace wendo
