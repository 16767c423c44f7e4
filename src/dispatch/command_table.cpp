/*
 * Registers commands by name and runs them, either on the calling thread or on a worker pool.
 * dispatch finds the command, counts it as running, and has its handler called with a
 * CommandContext; the result, or the text of an escaped exception, goes to the reply callback. The
 * running count and the closed flag share one mutex, which lets close_and_wait refuse new commands
 * and wait until the accepted ones are done. Registration belongs before the table is moved into
 * the Dispatcher.
 */
#include "dispatch/command_table.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/memory_release.hpp"
#include "core/panic.hpp"
#include "dispatch/json_text.hpp"
#include "dispatch/worker_pool.hpp"

namespace mt {
namespace {

constexpr std::string_view kTaskPanicked = "Task panicked: ";

// Prints without decimals or exponent, so a bound appears in the message as a plain integer.
std::string number_text(long double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.0Lf", value);
  return buffer;
}

}  // namespace

std::string CommandContext::invalid_args(std::string_view key, std::string_view cause) const {
  std::string text = "invalid args `";
  text += key;
  text += "` for command `";
  text += command_;
  text += "`: ";
  text += cause;
  return text;
}

// An explicit null counts as absent, and arguments that are not an object have no keys at all. An
// absent optional key gives a null pointer, not a failure. A found value is pointed to inside
// args_, so it must not be used after the arguments are gone.
Result<const json*> CommandContext::lookup(std::string_view key, bool required) const {
  if (args_.is_binary()) {
    return fail(invalid_args(key, "command " + std::string(command_) + " expected a value for key " +
                                      std::string(key) + " but the IPC call used a bytes payload"));
  }
  const json* value = nullptr;
  if (args_.is_object()) {
    auto it = args_.find(std::string(key));
    if (it != args_.end() && !it->is_null()) value = &*it;
  }
  if (value == nullptr && required) {
    return fail(invalid_args(key, "command " + std::string(command_) + " missing required key " + std::string(key)));
  }
  return value;
}

std::string CommandContext::integer_cause(const json& value, long double low, long double high) const {
  // An integer that reaches this point is out of range, so the bounds are named; other values, 1.5
  // or "7" for instance, are reported by their type.
  if (value.is_number_integer()) {
    return "invalid value: integer `" + value.dump() + "`, expected an integer from " + number_text(low) + " to " +
           number_text(high);
  }
  return std::string("invalid type: ") + value.type_name() + " `" + value.dump() + "`, expected an integer";
}

void CommandTable::add(std::string name, CommandHandler handler) {
  insert(Command{std::move(name), Mode::Task, std::move(handler), {}});
}

void CommandTable::add_inline(std::string name, CommandHandler handler) {
  insert(Command{std::move(name), Mode::Inline, std::move(handler), {}});
}

void CommandTable::add_text(std::string name, TextCommandHandler handler) {
  insert(Command{std::move(name), Mode::Task, {}, std::move(handler)});
}

void CommandTable::insert(Command command) {
  // find returns the first match, so a second command of the same name could never be reached.
  invariant(find(command.name) == nullptr, "command registered twice: " + command.name);
  commands_.push_back(std::move(command));
}

const CommandTable::Command* CommandTable::find(std::string_view name) const {
  for (const auto& command : commands_) {
    if (command.name.size() == name.size() && command.name == name) return &command;
  }
  return nullptr;
}

std::string command_not_found_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

namespace {

// Brings both handler kinds, JSON values and ready-made JSON text, to the one result type that
// replies take.
template <class Value>
DispatchResult body_of(Result<Value, ErrorValue> result) {
  if (!result) return fail(std::move(result).error());
  return ReplyBody(std::move(*result));
}

}  // namespace

std::string reply_text(ReplyBody body) {
  // Text that is already JSON is moved out as it stands, without being parsed or written again.
  if (auto* text = std::get_if<JsonText>(&body)) return std::move(text->text);
  return compact_json_text(std::get<json>(body));
}

struct Dispatcher::Impl {
  // Everything a command held, its arguments and reply included, is freed
  // before its worker counts as idle; once no command is left running it goes
  // back to the system, on that worker, so no reply waits on it.
  Impl(CommandTable table, AppHandle app, SharedState& state, std::size_t workers)
      : table(std::move(table)), app(std::move(app)), state(state), pool(workers, release_free_memory) {}

  // Runs one command; no exception leaves it.
  DispatchResult run(const CommandTable::Command& command, const json& args) {
    try {
      CommandContext call(command.name, args, app, state);
      if (command.text_handler) return body_of(command.text_handler(call));
      return body_of(command.handler(call));
    } catch (...) {
      const PanicReport report = describe_panic(std::current_exception());
      log_panic(report);
      return fail(std::string(kTaskPanicked) + report.message);
    }
  }

  // Takes the arguments and the reply, so both are gone when it returns.
  void run_and_reply(const CommandTable::Command& command, json args, Dispatcher::Reply reply) {
    DispatchResult result = run(command, args);
    try {
      reply(std::move(result));
    } catch (...) {
      // An exception from the reply is logged and stops here, so the worker goes on to finished();
      // without that call close_and_wait would never see the count reach zero.
      log_panic(describe_panic(std::current_exception()));
    }
  }

  void finished() {
    std::lock_guard lock(mutex);
    // Changed under the mutex, so a waiter cannot miss the wake-up between testing the count and
    // going to sleep.
    if (--running == 0) idle.notify_all();
  }

  CommandTable table;
  AppHandle app;
  SharedState& state;
  WorkerPool pool;
  std::mutex mutex;
  std::condition_variable idle;
  // Commands accepted by dispatch and not yet finished, including those still queued in the pool.
  std::size_t running = 0;
  bool closed = false;
};

std::size_t Dispatcher::default_worker_count() {
  // hardware_concurrency may return 0, and the floor of 16 covers that too: 4 threads give 16, 8
  // give 32.
  return std::max<std::size_t>(16, 4 * static_cast<std::size_t>(std::thread::hardware_concurrency()));
}

Dispatcher::Dispatcher(CommandTable table, AppHandle app, SharedState& state, std::size_t workers)
    : impl_(std::make_unique<Impl>(std::move(table), std::move(app), state, workers)) {}

Dispatcher::~Dispatcher() {
  close_and_wait();
  // The workers use mutex and idle, which are declared after pool and so destroyed before it.
  // Joining here ends the workers while those members still exist.
  impl_->pool.join();
}

const AppHandle& Dispatcher::app() const { return impl_->app; }

Dispatcher::Outcome Dispatcher::dispatch(std::string_view name, json args, Reply reply) {
  const CommandTable::Command* command = impl_->table.find(name);
  // For NotFound and Closed the reply is not called; the caller has to answer from the outcome.
  if (command == nullptr) return Outcome::NotFound;
  {
    std::lock_guard lock(impl_->mutex);
    // Test and count happen under one lock, so no command can slip in after close_and_wait has
    // seen zero.
    if (impl_->closed) return Outcome::Closed;
    ++impl_->running;
  }
  if (command->mode == CommandTable::Mode::Inline) {
    // Runs on the caller's thread, so the reply has been called by the time dispatch returns.
    reply(impl_->run(*command, args));
    impl_->finished();
    return Outcome::Taken;
  }
  Impl* impl = impl_.get();
  // The lambda owns the arguments and the reply, and is mutable so that it can move them on.
  // `command` points into impl->table, which must stay unchanged while commands run.
  impl->pool.post([impl, command, args = std::move(args), reply = std::move(reply)]() mutable {
    impl->run_and_reply(*command, std::move(args), std::move(reply));
    // Comes last, when run_and_reply has already let go of the arguments and the reply, so a count
    // of zero means that they are freed as well.
    impl->finished();
  });
  return Outcome::Taken;
}

void Dispatcher::close_and_wait() {
  // Must not be called from inside a command, which would wait for its own end. Calling it twice
  // is fine: closed stays set and the second call just waits for zero again, as the destructor
  // does.
  std::unique_lock lock(impl_->mutex);
  impl_->closed = true;
  impl_->idle.wait(lock, [&] { return impl_->running == 0; });
}

}  // namespace mt
