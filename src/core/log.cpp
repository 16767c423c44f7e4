#include "core/log.hpp"

#include <memory>
#include <mutex>

namespace mt::log {
namespace {

std::mutex& sink_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<const Sink>& current_sink() {
  static std::shared_ptr<const Sink> sink;
  return sink;
}

}  // namespace

Sink set_sink(Sink sink) {
  std::lock_guard lock(sink_mutex());
  auto previous = current_sink();
  current_sink() = sink ? std::make_shared<const Sink>(std::move(sink)) : nullptr;
  return previous ? *previous : Sink{};
}

void write(Level level, std::string_view target, std::string_view message) {
  std::shared_ptr<const Sink> sink;
  {
    std::lock_guard lock(sink_mutex());
    sink = current_sink();
  }
  // Called outside the lock so that a sink may itself log or swap sinks.
  if (sink) (*sink)(level, target, message);
}

}  // namespace mt::log
