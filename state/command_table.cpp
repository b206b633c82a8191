#include "state/command_table.h"

#include <cstdio>
#include <exception>

namespace wendo {
namespace {

const Json* find(const Json& args, std::string_view key) {
    auto it = args.find(key);
    return it == args.end() ? nullptr : &*it;
}

Error missing(std::string_view key) { return Error{"missing required key \"" + std::string(key) + "\""}; }

Error wrong(std::string_view expected, const Json& found) {
    return Error{"expected " + std::string(expected) + ", found " + describe_json(found)};
}

Result<uint32_t> as_u32(const Json& v) {
    if (!v.is_number_unsigned() || v.get<uint64_t>() > UINT32_MAX)
        return wrong("a whole number from 0 to 4294967295", v);
    return static_cast<uint32_t>(v.get<uint64_t>());
}

}  // namespace

void add_command(CommandTable& table, std::string name, Command command) {
    table.commands.insert_or_assign(std::move(name), std::move(command));
}

CommandReply run_command(const CommandTable& table, AppState& state, std::string_view name,
                         std::string_view args_json) {
    std::lock_guard one_at_a_time(*table.running);
    auto it = table.commands.find(name);
    if (it == table.commands.end())
        return {CommandReply::Kind::NotFound, "command \"" + std::string(name) + "\" not found"};

    auto bad = [&](const std::string& why) {
        return CommandReply{CommandReply::Kind::BadArgument, "command \"" + std::string(name) + "\": " + why};
    };
    Json args = Json::object();
    if (args_json.find_first_not_of(" \t\r\n") != std::string_view::npos) {
        Result<Json> parsed = parse_json(args_json);
        if (!parsed) return bad("invalid arguments: " + parsed.error());
        if (parsed->is_object()) args = std::move(*parsed);
        else if (!parsed->is_null()) return bad("invalid arguments: expected an object, found " + describe_json(*parsed));
    }

    try {
        CommandReply reply = it->second(state, args);
        if (reply.kind == CommandReply::Kind::BadArgument) reply.text = bad(reply.text).text;
        return reply;
    } catch (const std::exception& e) {
        // Nothing may cross the table; the page gets a sentence instead of a hang.
        std::fprintf(stderr, "wendo: command %.*s failed (%s)\n", static_cast<int>(name.size()), name.data(), e.what());
        return sentence_reply("Something went wrong. Please try again.");
    }
}

CommandReply value_reply(const Json& value) { return {CommandReply::Kind::Value, dump_compact(value)}; }

CommandReply data_reply(const Data& data) { return value_reply(to_json(data)); }

CommandReply null_reply() { return {CommandReply::Kind::Value, "null"}; }

CommandReply sentence_reply(std::string sentence) { return {CommandReply::Kind::Sentence, std::move(sentence)}; }

CommandReply argument_error(std::string_view key, std::string_view reason) {
    return {CommandReply::Kind::BadArgument, "invalid argument \"" + std::string(key) + "\": " + std::string(reason)};
}

Result<std::string> string_arg(const Json& args, std::string_view key) {
    const Json* v = find(args, key);
    if (!v) return missing(key);
    if (!v->is_string()) return wrong("a string", *v);
    return v->get<std::string>();
}

Result<std::optional<std::string>> optional_string_arg(const Json& args, std::string_view key) {
    const Json* v = find(args, key);
    if (!v || v->is_null()) return std::optional<std::string>();
    if (!v->is_string()) return wrong("a string or null", *v);
    return std::optional(v->get<std::string>());
}

Result<bool> bool_arg(const Json& args, std::string_view key) {
    const Json* v = find(args, key);
    if (!v) return missing(key);
    if (!v->is_boolean()) return wrong("a boolean", *v);
    return v->get<bool>();
}

Result<uint32_t> u32_arg(const Json& args, std::string_view key) {
    const Json* v = find(args, key);
    if (!v) return missing(key);
    return as_u32(*v);
}

Result<std::optional<uint32_t>> optional_u32_arg(const Json& args, std::string_view key) {
    const Json* v = find(args, key);
    if (!v || v->is_null()) return std::optional<uint32_t>();
    Result<uint32_t> n = as_u32(*v);
    if (!n) return Error{n.error()};
    return std::optional(*n);
}

Result<Reminder> reminder_arg(const Json& args, std::string_view key) {
    const Json* v = find(args, key);
    if (!v) return missing(key);
    return reminder_from_json(*v, key);
}

Result<Settings> settings_arg(const Json& args, std::string_view key) {
    const Json* v = find(args, key);
    if (!v) return missing(key);
    return settings_from_json(*v, key);
}

}  // namespace wendo
