/*
 * Takes calls from the interface and sends them by name to the command sink, the event hub or a
 * plug-in. running_ counts accepted calls until they are answered and plugin_threads_ the detached
 * threads still inside a plug-in; both are guarded by mutex_ and awaited through idle_. Plug-ins
 * and the sink are read without the lock, so they must be in place before calls arrive. At the
 * end, stop() comes before wait_idle_and_close().
 */
#include "shell/bridge.hpp"

#include <atomic>
#include <thread>

#include "core/request_json.hpp"

namespace mt::shell {

using nlohmann::json;

std::string error_text_json(std::string_view text) {
  // Invalid UTF-8 is replaced instead of making dump throw.
  return json(std::string(text)).dump(-1, ' ', false, json::error_handler_t::replace);
}

Bridge::Bridge() = default;
Bridge::~Bridge() = default;

void Bridge::add_plugin(std::unique_ptr<Plugin> plugin) { plugins_.push_back(std::move(plugin)); }
void Bridge::attach_commands(CommandSink* sink) { sink_ = sink; }

// The flag is tested and the call counted under one lock, so no call slips in once stop() has set
// it. A true result must be matched by one leave().
bool Bridge::enter() {
  std::lock_guard guard(mutex_);
  if (stopping_) return false;
  ++running_;
  return true;
}

void Bridge::leave() {
  std::lock_guard guard(mutex_);
  if (--running_ == 0) idle_.notify_all();
}

void Bridge::stop() {
  {
    std::lock_guard guard(mutex_);
    stopping_ = true;
  }
  // Runs without the lock, since a plug-in that answers from here reaches leave(), which takes the
  // same mutex.
  for (auto& plugin : plugins_) plugin->stop();
}

bool Bridge::idle() {
  std::lock_guard guard(mutex_);
  return running_ == 0;
}

void Bridge::wait_idle_and_close() {
  {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return running_ == 0 && plugin_threads_ == 0; });
  }
  for (auto& plugin : plugins_) plugin->shut_down();
}

void Bridge::call(const CallOrigin& origin, const std::string& name, const std::string& args_json, Reply reply) {
  if (!enter()) {
    reply(false, error_text_json(kShuttingDown));
    return;
  }
  // Shared by the copies of finish, so a second answer is dropped and leave() runs once per call.
  auto answered = std::make_shared<std::atomic_bool>(false);
  Reply finish = [this, reply = std::move(reply), answered](bool ok, std::string body) {
    if (answered->exchange(true)) return;
    // The answer goes out before the call stops counting, so waiting for idle also waits for its
    // delivery.
    reply(ok, std::move(body));
    leave();
  };

  if (name.compare(0, kPluginPrefix.size(), kPluginPrefix) != 0) {
    if (!sink_) return finish(false, error_text_json("no command handler is attached"));
    sink_->invoke(name, args_json.empty() ? "{}" : args_json, finish);
    return;
  }
  if (auto allowed = check_permission(origin, name); !allowed) return finish(false, error_text_json(allowed.error()));
  auto args = args_json.empty() ? Result<mt::json>(mt::json::object()) : parse_request_json(args_json);
  // Text that is not JSON at all falls through to the plainer message below.
  if (!args && args.error() != kRequestNotJson) {
    return finish(false, error_text_json(invalid_request_args_text(name, args.error())));
  }
  if (!args || !args->is_object()) {
    return finish(false, error_text_json("the arguments of " + name + " are not a JSON object"));
  }
  call_plugin(name, json(*args), finish);
}

void Bridge::call_plugin(const std::string& name, const json& args, Reply reply) {
  const std::string_view command(name);
  const std::size_t bar = command.find('|');
  // "plugin:sql|select" gives group "sql" and operation "select". Without a bar the oversized
  // count is cut at the end of the name, and the operation is empty.
  const std::string_view group = command.substr(kPluginPrefix.size(), bar - kPluginPrefix.size());
  const std::string operation(bar == std::string_view::npos ? "" : command.substr(bar + 1));

  if (group == "event") {
    const std::string event = args.value("event", "");
    if (event.empty()) return reply(false, error_text_json("an event name is required"));
    if (operation == "listen") return reply(true, json(events_.listen(event)).dump());
    if (operation == "unlisten") {
      events_.unlisten(event, args.value("eventId", std::uint64_t{0}));
      return reply(true, "null");
    }
    return reply(false, error_text_json(name + " is not available"));
  }
  for (auto& plugin : plugins_) {
    if (plugin->group() != group) continue;
    Plugin* target = plugin.get();
    {
      std::lock_guard guard(mutex_);
      // Counted before the thread starts, so a waiter cannot see zero in between.
      ++plugin_threads_;
    }
    // Counted until the thread leaves the plug-in, so nothing runs in a
    // plug-in once wait_idle_and_close has returned.
    std::thread([this, target, operation, args, reply] {
      target->call(operation, args, reply);
      std::lock_guard guard(mutex_);
      if (--plugin_threads_ == 0) idle_.notify_all();
    }).detach();
    return;
  }
  reply(false, error_text_json(name + " is not available"));
}

}  // namespace mt::shell
