#include "calendar/ics_reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>

#include "calendar/meeting_link.h"
#include "calendar/text.h"
#include "platform/translate.h"

namespace wendo {
namespace {

// Unfolded lines, one at a time: a piece that begins with a space or a tab
// continues the line before it. Only folded lines are copied.
class LineReader {
public:
    explicit LineReader(std::string_view text) : text_(text), rest_(text), more_(true) { advance(); }

    // Where the line after the last one returned starts.
    size_t next_at() const { return has_piece_ ? static_cast<size_t>(piece_.data() - text_.data()) : text_.size(); }
    // Reads on from `at`, a value next_at() gave.
    void restart_at(size_t at) {
        rest_ = text_.substr(at);
        more_ = true;
        advance();
    }

    // Passes over every line whose first byte `wanted` turns down, with no
    // more work for one than finding its end.
    template <class Wanted>
    void skip_lines(Wanted&& wanted) {
        const char* const s = text_.data();
        size_t at = next_at();
        while (at < text_.size() && !wanted(s[at])) {
            const void* nl = std::memchr(s + at, '\n', text_.size() - at);
            at = nl ? static_cast<size_t>(static_cast<const char*>(nl) - s) + 1 : text_.size();
        }
        restart_at(at);
    }

    // The next logical line; false at the end. The view stays valid until the
    // next call. A folded line whose first piece `wanted` turns down comes
    // back as that piece alone, its continuations skipped without a copy.
    bool next(std::string_view& line) {
        return next(line, [](std::string_view) { return true; });
    }
    template <class Wanted>
    bool next(std::string_view& line, Wanted&& wanted) {
        if (!has_piece_) return false;
        std::string_view first = piece_;
        advance();
        if (!has_piece_ || !continues(piece_)) {
            line = first;
            return true;
        }
        if (!wanted(first)) {
            while (has_piece_ && continues(piece_)) advance();
            line = first;
            return true;
        }
        joined_.assign(first);
        while (has_piece_ && continues(piece_)) {
            joined_.append(piece_.substr(1));
            advance();
        }
        line = joined_;
        return true;
    }

private:
    static bool continues(std::string_view p) { return !p.empty() && (p[0] == ' ' || p[0] == '\t'); }

    void advance() {
        if (!more_) {
            has_piece_ = false;
            return;
        }
        size_t nl = rest_.find('\n');
        if (nl == std::string_view::npos) {
            piece_ = rest_;
            more_ = false;
        } else {
            piece_ = rest_.substr(0, nl);
            rest_.remove_prefix(nl + 1);
        }
        while (!piece_.empty() && piece_.back() == '\r') piece_.remove_suffix(1);
        has_piece_ = true;
    }

    std::string_view text_;
    std::string_view rest_;
    std::string_view piece_;
    std::string joined_;
    bool more_;
    bool has_piece_ = false;
};

// White space at the ends is rare; only then is the text decoded. Every
// White_Space character starts and ends with a byte below 0x21 or above 0x7f.
std::string_view trim(std::string_view t) {
    if (t.empty()) return t;
    const auto f = static_cast<unsigned char>(t.front()), b = static_cast<unsigned char>(t.back());
    if (f > 0x20 && f < 0x80 && b > 0x20 && b < 0x80) return t;
    return trim_space(t);
}

// The components whose lines are read; every other one is Other.
enum class Component { vevent, vtimezone, standard, daylight, other };

Component component_named(std::string_view value) {
    const std::string_view v = trim(value);
    if (equals_ignore_case(v, "VEVENT")) return Component::vevent;
    if (equals_ignore_case(v, "VTIMEZONE")) return Component::vtimezone;
    if (equals_ignore_case(v, "STANDARD")) return Component::standard;
    if (equals_ignore_case(v, "DAYLIGHT")) return Component::daylight;
    return Component::other;
}

// The property names the reader acts on, told apart once per line.
enum class Name : uint8_t {
    other, begin, end, dtstart, rrule, rdate, exdate, recurrence_id, status, summary, uid, url, location,
    description, tzid, tzoffsetfrom, tzoffsetto, conference, x_teams, x_google_conference,
};

// Told apart by length first: most names a service adds (DTSTAMP, X-MS-…,
// ATTENDEE) have a length no name read here has, or another first letter.
Name name_kind(std::string_view n) {
    auto up = [&](size_t i) { return ascii_upper(n[i]); };
    auto one = [&](std::string_view wanted, Name kind) { return equals_ignore_case(n, wanted) ? kind : Name::other; };
    switch (n.size()) {
        case 3:
            if (up(0) == 'E') return one("END", Name::end);
            if (up(0) != 'U') return Name::other;
            return up(1) == 'I' ? one("UID", Name::uid) : one("URL", Name::url);
        case 4: return one("TZID", Name::tzid);
        case 5:
            if (up(0) == 'B') return one("BEGIN", Name::begin);
            if (up(0) != 'R') return Name::other;
            return up(1) == 'R' ? one("RRULE", Name::rrule) : one("RDATE", Name::rdate);
        case 6:
            if (up(0) == 'E') return one("EXDATE", Name::exdate);
            return up(0) == 'S' ? one("STATUS", Name::status) : Name::other;
        case 7:
            if (up(0) == 'D') return one("DTSTART", Name::dtstart);
            return up(0) == 'S' ? one("SUMMARY", Name::summary) : Name::other;
        case 8: return up(0) == 'L' ? one("LOCATION", Name::location) : Name::other;
        case 10:
            if (up(0) == 'C') return one("CONFERENCE", Name::conference);
            return up(0) == 'T' ? one("TZOFFSETTO", Name::tzoffsetto) : Name::other;
        case 11: return one("DESCRIPTION", Name::description);
        case 12: return one("TZOFFSETFROM", Name::tzoffsetfrom);
        case 13: return one("RECURRENCE-ID", Name::recurrence_id);
        case 19: return one("X-GOOGLE-CONFERENCE", Name::x_google_conference);
        case 32: return one("X-MICROSOFT-SKYPETEAMSMEETINGURL", Name::x_teams);
        default: return Name::other;
    }
}

struct Property {
    std::string_view name;  // trimmed; compared without ASCII case
    std::string_view head;  // name and parameters, read again only when a parameter is asked for
    std::string_view value;
    Name kind = Name::other;
};

// Splits a content line at the first colon outside double quotes; the name
// ends at the first semicolon outside them. Quotes are rare: a line with one
// before its colon is walked with them in mind.
bool split_quoted(std::string_view line, Property& p) {
    bool quoted = false;
    size_t colon = std::string_view::npos;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') quoted = !quoted;
        else if (line[i] == ':' && !quoted) {
            colon = i;
            break;
        }
    }
    if (colon == std::string_view::npos) return false;
    p.head = line.substr(0, colon);
    p.value = line.substr(colon + 1);
    quoted = false;
    size_t semi = std::string_view::npos;
    for (size_t i = 0; i < p.head.size(); ++i) {
        if (p.head[i] == '"') quoted = !quoted;
        else if (p.head[i] == ';' && !quoted) {
            semi = i;
            break;
        }
    }
    p.name = trim(p.head.substr(0, semi));
    p.kind = name_kind(p.name);
    return true;
}

// Most lines are a short name and a colon: the name is walked by hand, and
// only parameters send a search for the colon after them.
bool split_line(std::string_view line, Property& p) {
    const char* s = line.data();
    const size_t n = line.size();
    // The bytes that end a name or ask for the careful walk.
    static constexpr auto stops = [] {
        std::array<bool, 256> t{};
        t[':'] = t[';'] = t['"'] = true;
        return t;
    }();
    size_t i = 0;
    while (i < n && !stops[static_cast<unsigned char>(s[i])]) ++i;
    if (i == n) return false;
    if (s[i] == '"') return split_quoted(line, p);
    size_t colon = i;
    if (s[i] == ';') {
        colon = line.find(':', i + 1);
        if (colon == std::string_view::npos) return false;
        if (std::memchr(s + i, '"', colon - i)) return split_quoted(line, p);
    }
    p.head = line.substr(0, colon);
    p.value = line.substr(colon + 1);
    p.name = trim(line.substr(0, i));
    p.kind = name_kind(p.name);
    return true;
}

// The value of the first parameter named `key` (ASCII case ignored), trimmed
// and stripped of every leading and trailing double quote.
std::optional<std::string_view> parameter(std::string_view head, std::string_view key) {
    bool quoted = false;
    size_t start = std::string_view::npos;  // start of the current piece; the first piece is the name
    for (size_t i = 0; i <= head.size(); ++i) {
        const bool end = i == head.size();
        if (!end && head[i] == '"') quoted = !quoted;
        if (end || (head[i] == ';' && !quoted)) {
            if (start != std::string_view::npos) {
                std::string_view piece = head.substr(start, i - start);
                size_t eq = piece.find('=');
                if (eq != std::string_view::npos && equals_ignore_case(trim(piece.substr(0, eq)), key)) {
                    std::string_view v = trim(piece.substr(eq + 1));
                    while (!v.empty() && v.front() == '"') v.remove_prefix(1);
                    while (!v.empty() && v.back() == '"') v.remove_suffix(1);
                    return v;
                }
            }
            start = i + 1;
        }
    }
    return std::nullopt;
}


std::string unescape_title(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\') {
            out += s[i];
            continue;
        }
        if (i + 1 == s.size()) break;  // a backslash at the very end is dropped
        const char c = s[++i];
        out += (c == 'n' || c == 'N') ? ' ' : c;
    }
    return out;
}

bool digits(std::string_view s) {
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

int num(std::string_view s) {
    int v = 0;
    for (char c : s) v = v * 10 + (c - '0');
    return v;
}

std::optional<std::string> zone_of(const Property& p, const std::optional<std::string>& fallback) {
    if (auto tz = parameter(p.head, "TZID")) return std::string(*tz);
    return fallback;
}

// Further from the window in local time than any zone offset: no instant
// of it can land in the window.
bool far_from(const ReadWindow* window, LocalDateTime t) {
    return window && (t.wall + kZoneOffsetBound < window->from || t.wall - kZoneOffsetBound > window->to);
}

// Adds the event made from its properties, each looked at once, unless it
// has no usable start or the window leaves it out.
void add_event(const std::vector<Property>& props, const ReadWindow* window, std::vector<EventRecord>& events) {
    const Property *dtstart = nullptr, *rid = nullptr, *status = nullptr, *summary = nullptr, *uid = nullptr,
                   *rule = nullptr, *url = nullptr, *location = nullptr, *description = nullptr;
    bool extra_dates = false;
    JoinLinkPlaces places;
    auto keep_first = [](const Property*& slot, const Property& p) {
        if (!slot) slot = &p;
    };
    for (const auto& p : props) {
        switch (p.kind) {
            case Name::dtstart: keep_first(dtstart, p); break;
            case Name::recurrence_id: keep_first(rid, p); break;
            case Name::status: keep_first(status, p); break;
            case Name::summary: keep_first(summary, p); break;
            case Name::uid: keep_first(uid, p); break;
            case Name::rrule: keep_first(rule, p); break;
            case Name::url: keep_first(url, p); break;
            case Name::location: keep_first(location, p); break;
            case Name::description: keep_first(description, p); break;
            case Name::rdate: extra_dates = true; break;
            // The only properties the link picker reads by name.
            case Name::conference:
            case Name::x_teams:
            case Name::x_google_conference: places.properties.emplace_back(p.name, p.value); break;
            default: break;
        }
    }
    if (!dtstart) return;
    auto start = read_date_time(dtstart->value);
    if (!start || start->date_only) return;
    // Local times further than any offset from the window cannot reach it
    // (read_calendar_file reads again without the window when a range or a
    // zone could carry them further).
    auto far = [window](LocalDateTime t) { return far_from(window, t); };
    if (far(start->local)) {
        if (!rule && !rid && !extra_dates) return;
        // An override that moves one far occurrence to another far time.
        if (rid) {
            auto r = read_date_time(rid->value);
            auto range = parameter(rid->head, "RANGE");
            if (r && far(r->local) && !(range && equals_ignore_case(*range, "THISANDFUTURE"))) return;
        }
    }
    if (auto v = parameter(dtstart->head, "VALUE"); v && equals_ignore_case(*v, "DATE")) return;

    EventRecord& e = events.emplace_back();

    e.start.local = start->local;
    e.start.utc = start->utc;
    e.start.zone.reset();
    if (auto tz = parameter(dtstart->head, "TZID")) e.start.zone = std::string(*tz);

    e.exceptions.clear();
    e.extra_dates.clear();
    for (const auto& p : props) {
        const bool exdate = p.kind == Name::exdate;
        if (!exdate && p.kind != Name::rdate) continue;
        std::optional<std::optional<std::string>> zone;  // looked up for the first date kept
        std::string_view rest = p.value;
        while (true) {
            size_t comma = rest.find(',');
            std::string_view piece = rest.substr(0, comma);
            // A PERIOD value ("start/end" or "start/duration") starts at its first half.
            if (!exdate) piece = piece.substr(0, piece.find('/'));
            if (auto r = read_date_time(piece); r && !far(r->local) && (exdate || !r->date_only)) {
                if (!zone) zone = zone_of(p, e.start.zone);
                (exdate ? e.exceptions : e.extra_dates).push_back({r->local, r->utc, *zone});
            }
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    }
    e.recurrence_id.reset();
    e.this_and_future = false;
    if (rid) {
        if (auto r = read_date_time(rid->value)) {
            e.recurrence_id = ZonedTime{r->local, r->utc, zone_of(*rid, e.start.zone)};
            if (auto range = parameter(rid->head, "RANGE")) e.this_and_future = equals_ignore_case(*range, "THISANDFUTURE");
        }
    }
    e.cancelled = status && equals_ignore_case(trim(status->value), "CANCELLED");
    e.title.clear();
    if (summary) {
        const std::string_view raw = trim(summary->value);
        if (raw.find('\\') == std::string_view::npos) {
            e.title.assign(utf8_prefix(raw, kMaxTitleChars));
        } else {
            const std::string title = unescape_title(raw);
            e.title.assign(utf8_prefix(title, kMaxTitleChars));
        }
    }
    if (e.title.empty()) e.title = tr("(no title)");
    e.uid.assign(uid ? trim(uid->value) : std::string_view());
    if (rule) e.rule = std::string(rule->value);
    else e.rule.reset();

    // A link in free text needs its scheme's colon, which no escape makes:
    // text without one is neither unescaped nor searched.
    std::string location_text, description_text;
    auto may_link = [](const Property* p) { return p && p->value.find(':') != std::string_view::npos; };
    if (url) places.url = url->value;
    if (may_link(location)) places.location = location_text = unescape_title(location->value);
    if (may_link(description)) places.description = description_text = unescape_title(description->value);
    e.join_url = pick_join_link(places);
}

struct OpenObservance {
    Observance o;
    bool has_onset = false, has_from = false, has_to = false;
};

}  // namespace

std::optional<DateTimeReading> read_date_time(std::string_view value) {
    std::string_view v = trim(value);
    DateTimeReading r;
    if (v.size() == 8) {
        if (!digits(v)) return std::nullopt;
        auto d = make_date(num(v.substr(0, 4)), num(v.substr(4, 2)), num(v.substr(6, 2)));
        if (!d) return std::nullopt;
        r.local = at(*d, 0);
        r.date_only = true;
        return r;
    }
    r.utc = !v.empty() && v.back() == 'Z';
    while (!v.empty() && v.back() == 'Z') v.remove_suffix(1);
    if ((v.size() != 15 && v.size() != 13) || v[8] != 'T') return std::nullopt;
    const std::string_view date = v.substr(0, 8), time = v.substr(9);
    if (!digits(date) || !digits(time)) return std::nullopt;
    auto d = make_date(num(date.substr(0, 4)), num(date.substr(4, 2)), num(date.substr(6, 2)));
    const int h = num(time.substr(0, 2)), m = num(time.substr(2, 2)), s = time.size() == 6 ? num(time.substr(4, 2)) : 0;
    if (!d || h > 23 || m > 59 || s > 59) return std::nullopt;
    r.local = at(*d, h * 3600 + m * 60 + s);
    return r;
}

std::optional<int64_t> read_utc_offset(std::string_view value) {
    std::string_view v = trim(value);
    if (v.empty() || (v[0] != '+' && v[0] != '-')) return std::nullopt;
    const int64_t sign = v[0] == '-' ? -1 : 1;
    std::string_view d = v.substr(1);
    if (d.size() < 4 || !digits(d)) return std::nullopt;
    int64_t seconds = num(d.substr(0, 2)) * 3600 + num(d.substr(2, 2)) * 60;
    if (d.size() >= 6) seconds += num(d.substr(4, 2));
    return sign * seconds;
}

namespace {

Result<CalendarContents> read(std::string_view text, const ReadWindow* window) {
    // A byte order mark is not part of the first line; left in, it would hide
    // a BEGIN:VCALENDAR on the first line from the calendar test.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);

    {
        LineReader lines(text);
        std::string_view line;
        bool calendar = false;
        while (!calendar && lines.next(line)) calendar = equals_ignore_case(trim(line), "BEGIN:VCALENDAR");
        if (!calendar) return Error{tr(kNotACalendar)};
    }

    CalendarContents out;
    // Room for an event every 2 KiB, the size of a busy service's: the
    // records are then seldom moved, and pages not written are never touched.
    out.events.reserve(text.size() / 2048);
    std::vector<Component> stack;
    std::vector<Property> event_props;
    std::deque<std::string> event_lines;  // copies of folded lines the event's properties point into
    std::optional<std::string> tzid;
    std::vector<Observance> observances;
    std::optional<OpenObservance> open;

    LineReader lines(text);
    std::string_view line;
    Property p;
    // Most lines (attendees, alarms, a service's own fields) are none the
    // reader acts on: a folded one whose name its first piece already shows
    // is neither joined nor kept.
    //
    // Most events of a feed are single meetings far from a window: once one's
    // start shows it is far, only a line that could make it a series (RRULE,
    // RDATE, RECURRENCE-ID) or end it is looked at, by its first letter. Such
    // a line read late has the event's lines read again from there in full.
    struct Skip {
        bool on = false;
        bool tried = false;  // once an event: reading again is bounded
        bool series = false;  // a line so far makes the event more than a single
        size_t from = 0;      // where its lines are read again
        int depth = 0;        // components opened inside the event while skipping
    } skip;
    auto wanted = [&skip](std::string_view first) {
        // Skipping, a line is joined only when its first piece hides its name.
        if (skip.on) return first.find_first_of(":;\"") == std::string_view::npos;
        Property q;
        return !split_line(first, q) || q.kind != Name::other;
    };
    while (lines.next(line, wanted)) {
        if (skip.on) {
            auto may_matter = [](char first) {
                const char c = ascii_upper(first);
                return c == 'R' || c == 'E' || c == 'B';
            };
            if (line.empty() || !may_matter(line[0])) {
                lines.skip_lines(may_matter);
                continue;
            }
            if (!split_line(line, p)) continue;
            if (p.kind == Name::begin) {
                ++skip.depth;
                continue;
            }
            if (p.kind == Name::end && skip.depth > 0) {
                --skip.depth;
                continue;
            }
            if (p.kind == Name::rrule || p.kind == Name::rdate || p.kind == Name::recurrence_id) {
                if (skip.depth > 0) continue;
                skip.on = false;
                skip.series = true;
                lines.restart_at(skip.from);
                continue;
            }
            if (p.kind != Name::end) continue;
            skip.on = false;  // the event's end, read as any other
        }
        // An event's line is split straight into its place in the list, not
        // copied there.
        const bool in_event = !skip.on && !stack.empty() && stack.back() == Component::vevent;
        Property& q = in_event ? event_props.emplace_back() : p;
        const bool split = split_line(line, q);
        if (in_event && split && q.kind != Name::other && q.kind != Name::begin && q.kind != Name::end) {
            if (line.data() < text.data() || line.data() >= text.data() + text.size()) {
                // A folded line lives in the reader's buffer; keep a copy for the event.
                const auto head_at = q.head.data() - line.data();
                const auto value_at = q.value.data() - line.data();
                const auto name_at = q.name.data() - line.data();
                const std::string& copy = event_lines.emplace_back(line);
                q.head = std::string_view(copy).substr(head_at, q.head.size());
                q.value = std::string_view(copy).substr(value_at, q.value.size());
                q.name = std::string_view(copy).substr(name_at, q.name.size());
            }
            if (q.kind == Name::rrule || q.kind == Name::rdate || q.kind == Name::recurrence_id) skip.series = true;
            // The first start decides, as it does for the record.
            if (window && q.kind == Name::dtstart && !skip.tried) {
                skip.tried = true;
                auto start = read_date_time(q.value);
                if (!skip.series && start && far_from(window, start->local)) {
                    skip = {true, true, false, lines.next_at(), 0};
                }
            }
            continue;
        }
        if (in_event) {
            const bool needed = split && (q.kind == Name::begin || q.kind == Name::end);
            if (needed) p = q;
            event_props.pop_back();
            if (!needed) continue;
        }
        if (!split || p.kind == Name::other) continue;
        if (p.kind == Name::begin) {
            const Component c = component_named(p.value);
            stack.push_back(c);
            if (c == Component::vevent) {
                event_props.clear();
                event_lines.clear();
                skip = {};
            } else if (c == Component::vtimezone) {
                tzid.reset();
                observances.clear();
            } else if (c == Component::standard || c == Component::daylight) {
                open.emplace();
            }
            continue;
        }
        if (p.kind == Name::end) {
            if (!stack.empty()) stack.pop_back();
            const Component c = component_named(p.value);
            if (c == Component::vevent) {
                // Each candidate becomes a record at once, made in place:
                // nothing later in the file changes it, and its lines need
                // not be kept.
                add_event(event_props, window, out.events);
            } else if (c == Component::vtimezone) {
                if (tzid) out.zones[*tzid] = std::move(observances);
                tzid.reset();
                observances.clear();
            } else if (c == Component::standard || c == Component::daylight) {
                if (open && open->has_onset && open->has_from && open->has_to) observances.push_back(std::move(open->o));
                open.reset();
            }
            continue;
        }
        if (stack.empty()) continue;
        const Component top = stack.back();
        if (top == Component::vtimezone) {
            if (p.kind == Name::tzid) tzid = std::string(trim(p.value));
        } else if ((top == Component::standard || top == Component::daylight) && open) {
            if (p.kind == Name::tzoffsetfrom) {
                auto v = read_utc_offset(p.value);
                open->has_from = v.has_value();
                open->o.offset_from = v.value_or(0);
            } else if (p.kind == Name::tzoffsetto) {
                auto v = read_utc_offset(p.value);
                open->has_to = v.has_value();
                open->o.offset_to = v.value_or(0);
            } else if (p.kind == Name::dtstart) {
                auto v = read_date_time(p.value);
                open->has_onset = v.has_value();
                if (v) open->o.onset = v->local;
            } else if (p.kind == Name::rrule) {
                open->o.rule = std::string(p.value);
            } else if (p.kind == Name::rdate) {
                std::string_view rest = p.value;
                while (true) {
                    size_t comma = rest.find(',');
                    if (auto r = read_date_time(rest.substr(0, comma))) open->o.extra_onsets.push_back(r->local);
                    if (comma == std::string_view::npos) break;
                    rest.remove_prefix(comma + 1);
                }
            }
        }
    }
    return out;
}

}  // namespace

Result<CalendarContents> read_calendar_file(std::string_view text) { return read(text, nullptr); }

Result<CalendarContents> read_calendar_file(std::string_view text, const ReadWindow& window) {
    auto out = read(text, &window);
    if (!out) return out;
    // A range moves later occurrences by any amount: what was left out as
    // far might not be.
    for (const auto& e : out->events)
        if (e.this_and_future) return read(text, nullptr);
    for (const auto& [tzid, observances] : out->zones)
        for (const auto& o : observances)
            if (std::max(o.offset_from < 0 ? -o.offset_from : o.offset_from,
                         o.offset_to < 0 ? -o.offset_to : o.offset_to) > kZoneOffsetBound)
                return read(text, nullptr);  // a zone beyond the bound: the margin was too small
    return out;
}

}  // namespace wendo
