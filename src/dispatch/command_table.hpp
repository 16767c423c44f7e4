// The command table and the dispatcher. Every module registers its commands
// by name from its own `register_<module>_commands(CommandTable&)`; a command
// is a name and a function of a CommandContext. The dispatcher finds a call's
// command by exact name, answers the few inline commands on the caller's
// thread and runs every other one on a worker pool where blocking is allowed
// (dispatch/worker_pool.hpp).
// Each taken call gets exactly one reply; replies come in any order.
//
//   void register_backup_commands(CommandTable& table) {
//     table.add("backup_db", [](CommandContext& call) -> CommandResult {
//       auto dest = call.required<std::string>("destPath");
//       if (!dest) return fail(dest.error());
//       std::shared_lock read(call.db_lock());
//       ...
//       return json(summary);
//     });
//   }
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "core/result.hpp"
#include "dispatch/app_error.hpp"
#include "dispatch/app_handle.hpp"
#include "dispatch/record_reader.hpp"
#include "dispatch/shared_state.hpp"

namespace mt {

// Success is the command's JSON result (null for "nothing"); failure a text
// or an AppErrorDto. fail("text") and fail(AppErrorDto::timeout()) both fit.
using CommandResult = Result<json, ErrorValue>;

// JSON a command wrote as text itself, exactly as compact_json_text would
// write its value (dispatch/json_writer.hpp writes it so): for replies so
// large that building them as a value first is most of their cost.
struct JsonText {
  std::string text;
};
using TextCommandResult = Result<JsonText, ErrorValue>;

// What a call's reply receives on success: the command's value, or the text
// a text command wrote.
using ReplyBody = std::variant<json, JsonText>;
using DispatchResult = Result<ReplyBody, ErrorValue>;

// The body as the text sent: the value written compactly, the text as it is.
std::string reply_text(ReplyBody body);

// One call as a command sees it: its name, its arguments object and the
// state it may use. Shared state comes from here by type, never from the
// arguments.
class CommandContext {
 public:
  CommandContext(std::string_view command, const json& args, const AppHandle& app, SharedState& state)
      : command_(command), args_(args), app_(app), state_(state) {}

  std::string_view command() const { return command_; }
  const json& args() const { return args_; }
  const AppHandle& app() const { return app_; }

  DeviceManager& device_manager() const { return state_.device_manager; }
  ImportCanceller& canceller() const { return state_.import_canceller; }
  StartupWarning& startup_warning() const { return state_.startup_warning; }
  const std::string& key() const { return state_.encryption_key.material(); }
  DbLock& db_lock() const { return state_.db_lock; }
  const std::string& graph_origin() const { return state_.graph_origin; }

  // A required argument read from the arguments object under `key` (the
  // camel-case name, e.g. "destPath"). Failures read
  //   invalid args `destPath` for command `backup_db`: <cause>
  // with the cause "command backup_db missing required key destPath" for a
  // missing or null key, or the JSON reader's message for a wrong shape.
  // T: any type the JSON reader converts to; integers, and the integers of
  // a std::vector<std::int64_t>, must be integral and in range. Keys that
  // nothing reads are ignored.
  template <class T>
  Result<T> required(std::string_view key) const {
    auto found = lookup(key, true);
    if (!found) return fail(found.error());
    return convert<T>(key, **found);
  }

  // An optional argument: missing or null gives std::nullopt.
  template <class T>
  Result<std::optional<T>> optional(std::string_view key) const {
    auto found = lookup(key, false);
    if (!found) return fail(found.error());
    if (*found == nullptr) return std::optional<T>();
    auto value = convert<T>(key, **found);
    if (!value) return fail(value.error());
    return std::optional<T>(std::move(*value));
  }

  // A record argument: the value under `key` read by `read`, a function of
  // the value such as a RecordReader's (dispatch/record_reader.hpp). Its
  // failure reads
  //   invalid args `input` for command `save_shift_def`: missing field `name`
  template <class Read>
  auto record(std::string_view key, Read read) const {
    using Read_result = std::invoke_result_t<Read, const json&>;
    auto found = lookup(key, true);
    if (!found) return Read_result(fail(found.error()));
    auto value = read(**found);
    if (!value) return Read_result(fail(invalid_args(key, value.error())));
    return value;
  }

  // "invalid args `<key>` for command `<name>`: <cause>", for commands that
  // check an argument further themselves.
  std::string invalid_args(std::string_view key, std::string_view cause) const;

 private:
  // The value under `key`; nullptr for an optional key that is missing or
  // null; the binding text when a required key is missing or the call
  // carried a bytes payload instead of an object.
  Result<const json*> lookup(std::string_view key, bool required) const;
  std::string integer_cause(const json& value, long double low, long double high) const;

  // J is always json; leaving it a template parameter lets this header get by
  // with the JSON library's forward declarations.
  template <class T, class J>
  Result<T> convert(std::string_view key, const J& value) const {
    if constexpr (std::is_same_v<T, J>) {
      return value;
    } else if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
      const long double low = static_cast<long double>(std::numeric_limits<T>::min());
      const long double high = static_cast<long double>(std::numeric_limits<T>::max());
      if (value.is_number_unsigned()) {
        const auto n = value.template get<std::uint64_t>();
        if (static_cast<long double>(n) <= high) return static_cast<T>(n);
      } else if (value.is_number_integer()) {
        const auto n = value.template get<std::int64_t>();
        if (static_cast<long double>(n) >= low && static_cast<long double>(n) <= high) return static_cast<T>(n);
      }
      return fail(invalid_args(key, integer_cause(value, low, high)));
    } else if constexpr (std::is_same_v<T, std::vector<std::int64_t>>) {
      // The JSON library would truncate 1.5 to 1; a list of integers takes
      // integers only, each within int64.
      auto numbers = read_integer_list(value);
      if (!numbers) return fail(invalid_args(key, numbers.error()));
      return std::move(*numbers);
    } else {
      try {
        return value.template get<T>();
      } catch (const std::exception& error) {
        return fail(invalid_args(key, error.what()));
      }
    }
  }

  std::string_view command_;
  const json& args_;
  const AppHandle& app_;
  SharedState& state_;
};

using CommandHandler = std::function<CommandResult(CommandContext& call)>;
using TextCommandHandler = std::function<TextCommandResult(CommandContext& call)>;

class CommandTable {
 public:
  enum class Mode {
    Inline,  // answered on the delivering thread: only copies, takes or tests of shared state
    Task,    // run on the worker pool; may block on files, the database, the network
  };
  struct Command {
    std::string name;
    Mode mode;
    CommandHandler handler;            // empty for a text command
    TextCommandHandler text_handler;   // set for a text command only
  };

  // Registers a task command. A name registered twice is a programming error
  // (panic).
  void add(std::string name, CommandHandler handler);
  void add_inline(std::string name, CommandHandler handler);
  // A task command that answers with JSON it wrote as text.
  void add_text(std::string name, TextCommandHandler handler);

  // Exact byte comparison: no trimming, no case folding.
  const Command* find(std::string_view name) const;
  const std::vector<Command>& commands() const { return commands_; }

 private:
  void insert(Command command);
  std::vector<Command> commands_;
};

// "Command " + name + " not found": the caller's answer to a NotFound outcome.
std::string command_not_found_text(std::string_view name);

class Dispatcher {
 public:
  // Called exactly once per taken call, from the delivering thread (inline
  // commands) or from a worker.
  using Reply = std::function<void(DispatchResult result)>;

  enum class Outcome {
    Taken,     // the reply comes (or came) through `reply`
    NotFound,  // no such command; `reply` is dropped unanswered
    Closed,    // close_and_wait() has begun; `reply` is dropped unanswered
  };

  // 4 x hardware threads, at least 16.
  static std::size_t default_worker_count();

  Dispatcher(CommandTable table, AppHandle app, SharedState& state, std::size_t workers = default_worker_count());
  ~Dispatcher();  // close_and_wait(), then the workers end
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // Never waits for a command to finish. An exception escaping a command is
  // logged as a PANIC line and answered with "Task panicked: " + its message.
  Outcome dispatch(std::string_view name, json args, Reply reply);

  // Refuses every later call and returns once each taken call has replied.
  void close_and_wait();

  const AppHandle& app() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace mt
