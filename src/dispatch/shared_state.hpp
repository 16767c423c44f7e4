// The state that lives for the whole run and that commands reach by type,
// never through their arguments: the terminal state, the USB import's cancel
// flag, the one-time start-up warning, the key material and the database
// lock. Start-up creates one SharedState; every command sees the same one.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

namespace mt {

// The interface's one terminal connection, owned by the terminal link.
class TerminalConnection;

// Serial number and connection sit under two separate locks, each held only
// for a copy, a take or a put, so that is_connected and get_device_serial
// answer at once even while a terminal operation runs.
class DeviceManager {
 public:
  std::optional<std::string> serial() const;
  void set_serial(std::optional<std::string> serial);

  bool is_connected() const;
  // Takes the connection out, leaving the slot empty (nullptr when empty).
  std::shared_ptr<TerminalConnection> take_connection();
  // Puts `connection` in; returns what the slot held before.
  std::shared_ptr<TerminalConnection> put_connection(std::shared_ptr<TerminalConnection> connection);

 private:
  mutable std::mutex serial_mutex_;
  std::optional<std::string> serial_;
  mutable std::mutex connection_mutex_;
  std::shared_ptr<TerminalConnection> connection_;
};

// Set by cancel_usb_import, cleared by an import when it starts, read by the
// running import between lines.
class ImportCanceller {
 public:
  void cancel() { cancelled_.exchange(true, std::memory_order_seq_cst); }
  void reset() { cancelled_.store(false, std::memory_order_seq_cst); }
  bool cancelled() const { return cancelled_.load(std::memory_order_seq_cst); }
  // The flag itself, for the import that reads it between lines.
  std::atomic<bool>& flag() { return cancelled_; }

 private:
  std::atomic<bool> cancelled_{false};
};

// Set by start-up when the sealed database could not be opened; the first
// take() hands it out, later ones give nothing.
class StartupWarning {
 public:
  void set(std::string text);
  std::optional<std::string> take();

 private:
  std::mutex mutex_;
  std::optional<std::string> text_;
};

// The key material of every encrypted container. Never logged, shown or
// written anywhere.
class EncryptionKey {
 public:
  explicit EncryptionKey(std::string material) : material_(std::move(material)) {}
  const std::string& material() const { return material_; }

 private:
  const std::string material_;
};

// Guards no data: restore and re-encryption hold it exclusively, backup,
// corrections, USB import and statement delivery share it. A command keeps
// its whole run on one thread, so a plain shared mutex serves.
class DbLock : public std::shared_mutex {};

struct SharedState {
  explicit SharedState(std::string key_material) : encryption_key(std::move(key_material)) {}

  DeviceManager device_manager;
  ImportCanceller import_canceller;
  StartupWarning startup_warning;
  EncryptionKey encryption_key;
  DbLock db_lock;
};

}  // namespace mt
