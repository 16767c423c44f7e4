/*
 * Keeps the listeners and delivery targets under one mutex and hands out their ids from one
 * counter, so a listener and a target never share a number. emit builds its messages under the
 * lock and delivers them after releasing it.
 */
#include "shell/events.hpp"

#include <nlohmann/json.hpp>

#include <vector>

namespace mt::shell {

std::uint64_t EventHub::listen(const std::string& event) {
  std::lock_guard guard(mutex_);
  const std::uint64_t id = next_id_++;
  listeners_.emplace(event, id);
  return id;
}

// The id must have been registered under this same event name; otherwise nothing is removed and
// the answer is false.
bool EventHub::unlisten(const std::string& event, std::uint64_t id) {
  std::lock_guard guard(mutex_);
  auto [first, last] = listeners_.equal_range(event);
  for (auto it = first; it != last; ++it) {
    if (it->second == id) {
      listeners_.erase(it);
      return true;
    }
  }
  return false;
}

std::uint64_t EventHub::add_target(Target target) {
  std::lock_guard guard(mutex_);
  const std::uint64_t handle = next_id_++;
  targets_.emplace(handle, std::move(target));
  return handle;
}

void EventHub::remove_target(std::uint64_t handle) {
  std::lock_guard guard(mutex_);
  targets_.erase(handle);
}

void EventHub::emit(std::string event, std::string payload_json) {
  nlohmann::json payload = nlohmann::json::parse(payload_json, nullptr, false);
  if (payload.is_discarded()) payload = payload_json;  // not JSON: sent as text
  std::vector<std::string> messages;
  std::vector<Target> targets;
  {
    std::lock_guard guard(mutex_);
    auto [first, last] = listeners_.equal_range(event);
    for (auto it = first; it != last; ++it) {
      messages.push_back(nlohmann::json{{"event", event}, {"id", it->second}, {"payload", payload}}.dump(
          -1, ' ', false, nlohmann::json::error_handler_t::replace));
    }
    // Copied so that delivery needs no lock: a target may call back into the hub, but may still be
    // called shortly after remove_target.
    for (const auto& [_, target] : targets_) targets.push_back(target);
  }
  for (const auto& message : messages) {
    for (const auto& target : targets) target(message);
  }
}

}  // namespace mt::shell
