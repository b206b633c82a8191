/*
 * Turns a command name and JSON text into one call of a registered function, and its outcome into
 * one reply. run_command looks the name up, parses the arguments and runs the command while
 * holding the table's lock; the reply comes back through an Answer, whose copies share one flag
 * and one delivery function. Plain commands are wrapped when they are added, so the table holds a
 * single function type. The argument readers return errors as values instead of throwing them.
 */
#include "state/command_table.h"

#include <atomic>
#include <cstdio>
#include <exception>

#include "platform/translate.h"

namespace wendo {
namespace {

// The pointer leads into args, so it is good only while args lives unchanged. Null means the key
// is absent; a key holding JSON null still gives a pointer.
const Json* find(const Json& args, std::string_view key) {
    auto it = args.find(key);
    return it == args.end() ? nullptr : &*it;
}

Error missing(std::string_view key) { return Error{"missing required key \"" + std::string(key) + "\""}; }

Error wrong(std::string_view expected, const Json& found) {
    return Error{"expected " + std::string(expected) + ", found " + describe_json(found)};
}

Result<uint32_t> as_u32(const Json& v) {
    // The value is read as 64 bits before the range test, so 4294967296 is refused instead of
    // being cut down to 0. Negative numbers and fractions fail the unsigned test.
    if (!v.is_number_unsigned() || v.get<uint64_t>() > UINT32_MAX)
        return wrong("a whole number from 0 to 4294967295", v);
    return static_cast<uint32_t>(v.get<uint64_t>());
}

}  // namespace

struct Answer::Once {
    std::atomic<bool> given{false};
    std::function<void(CommandReply)> deliver;
};

Answer::Answer(std::function<void(CommandReply)> deliver) : once_(std::make_shared<Once>()) {
    once_->deliver = std::move(deliver);
}

void Answer::operator()(CommandReply reply) const {
    // The exchange is one atomic step: of two threads answering together just one sees false and
    // goes on, so a single thread touches deliver.
    if (once_->given.exchange(true)) return;
    auto deliver = std::move(once_->deliver);  // what it holds goes with the one reply
    if (deliver) deliver(std::move(reply));
}

void add_command(CommandTable& table, std::string name, Command command) {
    add_caller_command(table, std::move(name),
                       [command = std::move(command)](AppState& state, const Json& args, const Caller&, Answer answer) {
                           answer(command(state, args));
                       });
}

void add_caller_command(CommandTable& table, std::string name, CallerCommand command) {
    // A name added twice keeps the later command.
    table.commands.insert_or_assign(std::move(name), std::move(command));
}

void run_command(const CommandTable& table, AppState& state, std::string_view name, std::string_view args_json,
                 const Caller& caller, Answer answer) {
    // Held until this function returns, also while a reply is given at once. The mutex is not
    // recursive, so neither a command nor a delivery on this thread may call run_command on the
    // same table or a copy of it.
    std::lock_guard one_at_a_time(*table.running);
    auto it = table.commands.find(name);
    if (it == table.commands.end()) {
        // The shell's operations have always said it in this form.
        if (name.starts_with("shell:"))
            return answer({CommandReply::Kind::NotFound, "command " + std::string(name) + " not found"});
        return answer({CommandReply::Kind::NotFound, "command \"" + std::string(name) + "\" not found"});
    }

    std::string prefix = "command \"" + std::string(name) + "\": ";
    auto bad = [&](const std::string& why) { return CommandReply{CommandReply::Kind::BadArgument, prefix + why}; };
    Json args = Json::object();
    // Blank text and JSON null both leave args as the empty object, so a command need not check
    // for a missing one.
    if (args_json.find_first_not_of(" \t\r\n") != std::string_view::npos) {
        Result<Json> parsed = parse_json(args_json);
        if (!parsed) return answer(bad("invalid arguments: " + parsed.error()));
        if (parsed->is_object()) args = std::move(*parsed);
        else if (!parsed->is_null())
            return answer(bad("invalid arguments: expected an object, found " + describe_json(*parsed)));
    }

    // An argument error names the command, however late it comes.
    Answer named([answer, prefix](CommandReply reply) {
        // For a command "x", the text invalid argument "id": empty becomes command "x": invalid
        // argument "id": empty. The prefix is captured by value because this may run after
        // run_command has returned.
        if (reply.kind == CommandReply::Kind::BadArgument) reply.text = prefix + reply.text;
        answer(std::move(reply));
    });
    try {
        // args dies when this function returns, so a command that finishes on another thread must
        // copy what it needs from it.
        it->second(state, args, caller, named);
    } catch (const std::exception& e) {
        // Nothing may cross the table; the page gets a sentence instead of a hang.
        std::fprintf(stderr, "wendo: command %.*s failed (%s)\n", static_cast<int>(name.size()), name.data(), e.what());
        // If the command had already answered before it threw, this reply is dropped.
        named(sentence_reply(tr("Something went wrong. Please try again.")));
    }
}

CommandReply run_command(const CommandTable& table, AppState& state, std::string_view name,
                         std::string_view args_json) {
    struct Slot {
        std::mutex lock;
        std::optional<CommandReply> reply;
    };
    auto slot = std::make_shared<Slot>();
    Answer answer([slot](CommandReply reply) {
        std::lock_guard hold(slot->lock);
        slot->reply = std::move(reply);
    });
    run_command(table, state, name, args_json, Caller{}, answer);
    answer(sentence_reply(tr("This can't be done from here.")));  // dropped when the command answered
    std::lock_guard hold(slot->lock);
    return std::move(*slot->reply);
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
    // Success with an empty inner optional means missing or null, while a value of another type is
    // an error, so a caller must test both levels.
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
