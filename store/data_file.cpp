/*
 * Moves the data between memory and its JSON file, with calendar links protected on disk. Loading
 * checks the encoding, parses, then opens each protected link; one that cannot be opened is
 * carried in locked_link and written back unchanged. load_data keeps apart a file that is absent,
 * one that cannot be read and one whose text is broken, because just the last is to be set aside.
 * save_data builds the whole text before it writes.
 */
#include "store/data_file.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <system_error>
#include <utility>

#include "base/ascii.h"
#include "platform/files.h"
#include "platform/link_protection.h"
#include "store/records_json.h"

namespace wendo {
namespace {

// Tells a link stored in the clear by its scheme. The colon is not a Base64 character, so no text
// can pass both this and looks_protected.
bool is_clear_link(std::string_view url) {
    return starts_with_ignore_case(url, "https://") || starts_with_ignore_case(url, "http://") ||
           starts_with_ignore_case(url, "webcal://") || starts_with_ignore_case(url, "webcals://");
}

// Standard Base64, as every backend writes a protected link. Anything else
// cannot be one, so there is nothing to keep for a key that may come back.
bool looks_protected(std::string_view url) {
    if (url.empty() || url.size() % 4 != 0) return false;
    size_t end = url.size();
    // At most two padding signs are taken off, so in "A===" the one left over fails the loop
    // below.
    for (int pad = 0; pad < 2 && end > 0 && url[end - 1] == '='; ++pad) --end;
    for (size_t i = 0; i < end; ++i) {
        char c = url[i];
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
        if (!ok) return false;
    }
    return true;
}

void report(const std::string& line) {
    // One write per line so that lines from two threads never interleave.
    std::string text = line + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
    size_t i = 0, n = text.size();
    while (i < n) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t len;
        uint32_t cp;
        if ((c & 0xE0) == 0xC0) len = 2, cp = c & 0x1F;
        else if ((c & 0xF0) == 0xE0) len = 3, cp = c & 0x0F;
        else if ((c & 0xF8) == 0xF0) len = 4, cp = c & 0x07;
        else return false;
        if (i + len > n) return false;
        for (size_t k = 1; k < len; ++k) {
            auto cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            // Each following byte adds six bits: for C3 A9, cp starts as 3 and becomes (3 << 6) |
            // 0x29 = 0xE9.
            cp = (cp << 6) | (cc & 0x3F);
        }
        static const uint32_t min_for_len[] = {0, 0, 0x80, 0x800, 0x10000};
        // The bytes C0 80 give 0 with length 2, below the minimum 0x80, so a longer form than
        // needed is refused. Surrogates and values above 0x10FFFF are refused too.
        if (cp < min_for_len[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

Result<std::string> data_file_text(const Data& data) {
    Json json = to_json(data);
    for (size_t i = 0; i < data.calendars.size(); ++i) {
        const Calendar& calendar = data.calendars[i];
        if (calendar.source != CalendarSource::link) continue;  // no link to protect
        if (!calendar.locked_link.empty()) {
            json["calendars"][i]["url"] = calendar.locked_link;
            continue;
        }
        if (calendar.url.empty()) continue;  // nothing to protect; read back as empty, not as locked
        auto protected_url = protect_link(calendar.url);
        // One link that cannot be protected fails the whole text, so save_data stops before it
        // writes the temporary file and the earlier data file stays.
        if (!protected_url) return Error{"calendar links cannot be protected"};
        json["calendars"][i]["url"] = *protected_url;
    }
    return dump_pretty(json);
}

Result<Data> data_from_file_text(std::string_view text) {
    if (!is_valid_utf8(text)) return Error{"the file is not valid UTF-8 text"};
    auto json = parse_json(text);
    if (!json) return Error{json.error()};
    auto data = data_from_json(*json);
    if (!data) return data;
    for (auto& calendar : data->calendars) {
        // A link in the clear is taken as it stands; the next save protects it.
        if (calendar.source != CalendarSource::link || is_clear_link(calendar.url)) continue;
        if (!looks_protected(calendar.url)) {
            calendar.url.clear();
            continue;
        }
        std::string link = unprotect_link(calendar.url);
        // Without its key the link is kept as it was, never lost by a save.
        if (link.empty()) calendar.locked_link = std::exchange(calendar.url, std::string());
        else calendar.url = std::move(link);
    }
    return data;
}

std::filesystem::path set_aside_name(const std::filesystem::path& folder) {
    std::filesystem::path name = folder / "wendo.broken.json";
    std::error_code ec;
    // symlink_status does not follow links, so even a link that leads nowhere counts as a taken
    // name. With the first name and -2 in use, the result is wendo.broken-3.json.
    for (int n = 2; std::filesystem::symlink_status(name, ec).type() != std::filesystem::file_type::not_found; ++n)
        name = folder / ("wendo.broken-" + std::to_string(n) + ".json");
    return name;
}

LoadedData load_data(const std::filesystem::path& path) {
    std::error_code ec;
    auto status = std::filesystem::status(path, ec);
    if (status.type() == std::filesystem::file_type::not_found) return {default_data(), false, std::nullopt};

    // Only text that was read in full may be judged broken.
    std::optional<std::string> unreadable;
    std::string text;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        unreadable = std::string("cannot open ") + path.string() + ": " + std::generic_category().message(errno);
    } else if (status.type() != std::filesystem::file_type::regular) {
        unreadable = path.string() + " is not a file";
    } else {
        // The last read comes up short and fails, yet gcount still tells how much arrived: 70000
        // bytes come as 65536 and then 4464.
        char block[65536];
        while (in.read(block, sizeof block) || in.gcount() > 0) text.append(block, static_cast<size_t>(in.gcount()));
        // Reaching the end also sets the stream's fail flag, so bad is what marks a real read
        // error.
        if (in.bad()) unreadable = std::string("cannot read ") + path.string();
    }
    if (unreadable) {
        report("wendo: could not read " + path.string() + " (" + *unreadable + "); saving is held");
        return {default_data(), false, std::move(unreadable)};
    }

    Result<Data> data = data_from_file_text(text);
    if (data) return {std::move(*data), true, std::nullopt};
    auto aside = set_aside_name(path.parent_path());
    report("wendo: could not read " + path.string() + " (" + data.error() + "; set aside as " +
           aside.filename().string() + "); starting fresh");
    std::filesystem::rename(path, aside, ec);
    return {default_data(), false, std::nullopt};
}

Result<void> save_data(const std::filesystem::path& path, const Data& data) {
    (void)make_private_folder(path.parent_path());  // a failure shows in the write below
    Result<void> result;
    auto text = data_file_text(data);
    if (!text) {
        result = Error{text.error()};
    } else {
        // The name is fixed, so two saves at once would write the same file; callers must keep
        // them apart, which is what save_lock in AppState is for. The real file is replaced only
        // after this write has succeeded, so a failed write leaves the old data in place.
        auto tmp = path.parent_path() / "wendo.tmp";
        result = write_file_durably(tmp, *text);
        if (result) result = replace_file(tmp, path);
    }
    if (!result) report("wendo: could not save data (" + result.error() + ")");
    return result;
}

}  // namespace wendo
