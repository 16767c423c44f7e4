#include "dispatch/shared_state.hpp"

namespace mt {

std::optional<std::string> DeviceManager::serial() const {
  std::lock_guard lock(serial_mutex_);
  return serial_;
}

void DeviceManager::set_serial(std::optional<std::string> serial) {
  std::lock_guard lock(serial_mutex_);
  serial_ = std::move(serial);
}

bool DeviceManager::is_connected() const {
  std::lock_guard lock(connection_mutex_);
  return connection_ != nullptr;
}

std::shared_ptr<TerminalConnection> DeviceManager::take_connection() {
  std::lock_guard lock(connection_mutex_);
  return std::exchange(connection_, nullptr);
}

std::shared_ptr<TerminalConnection> DeviceManager::put_connection(std::shared_ptr<TerminalConnection> connection) {
  std::lock_guard lock(connection_mutex_);
  return std::exchange(connection_, std::move(connection));
}

void StartupWarning::set(std::string text) {
  std::lock_guard lock(mutex_);
  text_ = std::move(text);
}

std::optional<std::string> StartupWarning::take() {
  std::lock_guard lock(mutex_);
  return std::exchange(text_, std::nullopt);
}

}  // namespace mt
