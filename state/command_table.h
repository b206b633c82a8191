#pragma once
// The one entry point between the pages and the core: a command name and its
// JSON argument object in, a compact JSON value, a user sentence or one of the
// shell's two errors out. It knows nothing of the transport, so the desktop
// shell only forwards to it and tests call it with JSON text. Every page call
// goes through it: the core's commands, the app's desktop commands, and the
// shell's operations on the calling page's own window ("shell:...").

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

// Who made a call; valid while the command runs (copy what a later answer needs).
struct Caller {
    // The label of the calling page's window ("overlay", "reminders"); empty
    // when no page calls (tests).
    std::string_view window;
};

// Delivers the one reply to a call. Copies share it: whichever answers first
// is heard, later answers are dropped. Any thread may answer; the command
// chooses (the shell's commands answer on the main thread).
class Answer {
public:
    explicit Answer(std::function<void(CommandReply)> deliver);
    void operator()(CommandReply reply) const;

private:
    struct Once;
    std::shared_ptr<Once> once_;
};

// `args` is always an object (empty when the page sent none).
using Command = std::function<CommandReply(AppState&, const Json& args)>;
// A command that acts on its caller or answers later (work on another
// thread): it gives `answer` exactly one reply, now or afterwards.
using CallerCommand = std::function<void(AppState&, const Json& args, const Caller& caller, Answer answer)>;

struct CommandTable {
    std::map<std::string, CallerCommand, std::less<>> commands;
    // Commands run one at a time, whoever forwards them (copies share it).
    // A later answer is given outside it.
    std::shared_ptr<std::mutex> running = std::make_shared<std::mutex>();
};

void add_command(CommandTable& table, std::string name, Command command);
void add_caller_command(CommandTable& table, std::string name, CallerCommand command);

// `args_json` may be empty (no argument object). `answer` gets exactly one
// reply, at once for an unknown name or bad arguments. Never throws.
void run_command(const CommandTable& table, AppState& state, std::string_view name, std::string_view args_json,
                 const Caller& caller, Answer answer);
// The same from no page, for a command that answers at once; one that would
// answer later gets a sentence instead of its answer.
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
