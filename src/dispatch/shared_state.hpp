// The state that lives for the whole run and that commands reach by type,
// never through their arguments: the terminal state, the USB import's cancel
// flag, the one-time start-up warning, the key material and the database
// lock. Start-up creates one SharedState; every command sees the same one.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

#include "core/fair_lock.hpp"

namespace mt {

// The interface's one terminal connection. The terminal link defines it and
// creates every one; the slot only moves it around, so the type stays opaque
// here and the application core needs nothing of the terminal link. (A
// shared_ptr carries its deleter from where it was made, which lets the slot
// drop a connection whose type it never sees.)
namespace terminal {
struct TerminalConnection;
}

// Terminal commands hold it for their whole run, each on its own worker
// thread, so that one terminal operation is in flight at a time and waiting
// commands go in arrival order.
using OperationLock = FairLock;

// Serial number and connection sit under two separate locks, each held only
// for a copy, a take or a put, so that is_connected and get_device_serial
// answer at once even while a terminal operation runs. The serial and the
// connection change together only under the operation lock.
class DeviceManager {
 public:
  using Connection = std::shared_ptr<terminal::TerminalConnection>;

  OperationLock& operation_lock() { return operation_lock_; }

  std::optional<std::string> serial() const;
  void set_serial(std::optional<std::string> serial);

  bool is_connected() const;
  // Takes the connection out, leaving the slot empty (nullptr when empty).
  Connection take_connection();
  // Puts `connection` in; returns what the slot held before.
  Connection put_connection(Connection connection);

 private:
  OperationLock operation_lock_;
  mutable std::mutex serial_mutex_;
  std::optional<std::string> serial_;
  mutable std::mutex connection_mutex_;
  Connection connection_;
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
// Guards no data: restore and re-encryption hold it exclusively, backup,
// corrections, USB import and statement delivery share it. Callers are let
// in in the order they came, readers side by side: a reader that comes
// after a waiting writer waits behind it, so a steady flow of readers cannot
// hold a restore off for ever (a std::shared_mutex here lets new readers
// overtake a waiting writer). Hence no command may take the read side twice:
// its second request would queue behind a writer that waits for its first.
// Meets the standard's Lockable and SharedLockable requirements.
class DbLock {
 public:
  void lock();
  bool try_lock();
  void unlock();
  void lock_shared();
  bool try_lock_shared();
  void unlock_shared();
  // Callers that asked and are not let in yet; for tests that need to know
  // a caller is queued.
  std::size_t waiting() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable turn_;
  std::uint64_t next_ticket_ = 0;
  std::uint64_t admitted_ = 0;  // tickets let in so far, always the oldest
  std::uint64_t readers_ = 0;
  bool writer_ = false;
};

struct SharedState {
  explicit SharedState(std::string key_material) : encryption_key(std::move(key_material)) {}

  DeviceManager device_manager;
  ImportCanceller import_canceller;
  StartupWarning startup_warning;
  EncryptionKey encryption_key;
  DbLock db_lock;
  // The messaging service's origin for the delivery commands: empty for the
  // service's own; a test starts the program on a fake at a loopback origin.
  // Set before the first command runs, never changed after.
  std::string graph_origin;
};

}  // namespace mt
