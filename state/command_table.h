#pragma once
// The one entry point between the pages and the core: a command name and its
// JSON argument object in, a compact JSON value, a user sentence or one of the
// shell's two errors out. It knows nothing of the transport, so the desktop
// shell only forwards to it and tests call it with JSON text.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "state/app_state.h"
#include "store/records_json.h"

namespace wendo {

struct CommandReply {
    enum class Kind { Value, Sentence, NotFound, BadArgument } kind;
    // Value: compact JSON ("null" for none). Sentence: the user sentence.
    // NotFound, BadArgument: the shell's error text.
    std::string text;
};

// `args` is always an object (empty when the page sent none).
using Command = std::function<CommandReply(AppState&, const Json& args)>;

struct CommandTable {
    std::map<std::string, Command, std::less<>> commands;
    // Commands run one at a time, whoever forwards them (copies share it).
    std::shared_ptr<std::mutex> running = std::make_shared<std::mutex>();
};

void add_command(CommandTable& table, std::string name, Command command);

// `args_json` may be empty (no argument object). Never throws.
CommandReply run_command(const CommandTable& table, AppState& state, std::string_view name,
                         std::string_view args_json);

// Replies.
CommandReply value_reply(const Json& value);
CommandReply data_reply(const Data& data);
CommandReply null_reply();
CommandReply sentence_reply(std::string sentence);
// Names the argument; run_command adds the command's name.
CommandReply argument_error(std::string_view key, std::string_view reason);

// Argument decoding by key, with the data file's reading rules: a required
// argument that is missing or of the wrong type fails; an optional one may be
// missing or null; records take their field defaults.
Result<std::string> string_arg(const Json& args, std::string_view key);
Result<std::optional<std::string>> optional_string_arg(const Json& args, std::string_view key);
Result<bool> bool_arg(const Json& args, std::string_view key);
Result<uint32_t> u32_arg(const Json& args, std::string_view key);
Result<std::optional<uint32_t>> optional_u32_arg(const Json& args, std::string_view key);
Result<Reminder> reminder_arg(const Json& args, std::string_view key);
Result<Settings> settings_arg(const Json& args, std::string_view key);

}  // namespace wendo
