// Listeners of the interface and the delivery of events to them. A listener
// is an event name with an id handed out at registration; each emitted event
// goes as {event, id, payload} once per listener of its name to every
// delivery target (the window's page, the loopback host's event streams).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "shell/shell.hpp"

namespace mt::shell {

class EventHub : public EventEmitter {
 public:
  using Target = std::function<void(const std::string& message_json)>;

  std::uint64_t listen(const std::string& event);
  bool unlisten(const std::string& event, std::uint64_t id);

  std::uint64_t add_target(Target target);
  void remove_target(std::uint64_t handle);

  void emit(std::string event, std::string payload_json) override;

 private:
  std::mutex mutex_;
  std::uint64_t next_id_ = 1;
  std::multimap<std::string, std::uint64_t> listeners_;
  std::map<std::uint64_t, Target> targets_;
};

}  // namespace mt::shell
