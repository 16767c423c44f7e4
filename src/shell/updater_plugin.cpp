// The "updater" plug-in: check and download_and_install over the Updater.
// The install reports through the event `updater-download`, each payload
// carrying the id the caller gave its call: {"id", "event": "start",
// "length"}, {"id", "event": "progress", "chunk"} and {"id", "event":
// "finish"}. Progress is sent about ten times a second at most; the chunk
// lengths still add up to the bytes received.
#include <nlohmann/json.hpp>

#include <chrono>
#include <mutex>

#include "core/version.hpp"
#include "shell/plugins.hpp"
#include "shell/updater.hpp"

namespace mt::shell {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kDownloadEvent = "updater-download";
constexpr auto kProgressInterval = std::chrono::milliseconds(100);
constexpr std::string_view kTimeoutRequired = "a positive `timeout` in milliseconds is required";
constexpr std::string_view kNothingOffered = "No update is available";

// Writes compact JSON and puts a replacement character where a string is not valid UTF-8; the
// library's default would throw there.
std::string dump(const ordered_json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// Compares as a double before converting to whole milliseconds: 0.5 is refused, 1.9 gives 1 ms. A
// missing or non-numeric value is refused too.
std::optional<std::chrono::milliseconds> timeout_argument(const json& args) {
  auto found = args.find("timeout");
  if (found == args.end() || !found->is_number() || found->get<double>() < 1) return std::nullopt;
  return std::chrono::milliseconds(found->get<std::int64_t>());
}

// Collects chunk lengths and sends them at most once per interval.
class ProgressEvents {
 public:
  ProgressEvents(EventEmitter& events, json id) : events_(events), id_(std::move(id)) {}

  // Restarts the interval, so chunk() sends nothing in the first 100 ms after this event.
  void start(std::optional<std::uint64_t> length) {
    send({{"id", id_}, {"event", "start"}, {"length", length ? json(*length) : json(nullptr)}});
    last_sent_ = Clock::now();
  }
  // With chunks of 1000 bytes at 40, 80 and 120 ms after the start event, the first two are only
  // added up and the third sends 3000.
  void chunk(std::size_t length) {
    pending_ += length;
    if (Clock::now() - last_sent_ >= kProgressInterval) flush();
  }
  // What is still pending goes out first, so the progress events add up to the whole download
  // before "finish".
  void finish() {
    flush();
    send({{"id", id_}, {"event", "finish"}});
  }

 private:
  void flush() {
    if (pending_ == 0) return;
    send({{"id", id_}, {"event", "progress"}, {"chunk", pending_}});
    pending_ = 0;
    last_sent_ = Clock::now();
  }
  void send(const ordered_json& payload) { events_.emit(std::string(kDownloadEvent), dump(payload)); }

  EventEmitter& events_;
  json id_;
  std::uint64_t pending_ = 0;
  Clock::time_point last_sent_;
};

// Keeps the last offer between the two operations: check stores it, install downloads it. Both run
// to their end inside call, which has replied by the time it returns.
class UpdaterPlugin : public Plugin {
 public:
  UpdaterPlugin(EventEmitter& events, std::unique_ptr<Updater> updater, std::function<void()> after_install)
      : events_(events), updater_(std::move(updater)), after_install_(std::move(after_install)) {}

  std::string_view group() const override { return "updater"; }

  void call(std::string_view operation, const json& args, Reply reply) override {
    if (operation != "check" && operation != "download_and_install") {
      return reply(false, error_text_json("plugin:updater|" + std::string(operation) + " is not available"));
    }
    const auto timeout = timeout_argument(args);
    if (!timeout) return reply(false, error_text_json(kTimeoutRequired));
    if (operation == "check") return check(*timeout, reply);
    // Without an `id` the events carry null in its place.
    install(*timeout, args.contains("id") ? args["id"] : json(nullptr), reply);
  }

 private:
  void check(std::chrono::milliseconds timeout, const Reply& reply) {
    auto found = updater_->check(timeout);
    if (!found) return reply(false, error_text_json(found.error()));
    {
      // Only a successful check gets here, so a failed one keeps the earlier offer, while one that
      // finds nothing clears it.
      std::lock_guard guard(mutex_);
      offered_ = *found;
    }
    if (!*found) return reply(true, "null");
    const OfferedUpdate& update = **found;
    reply(true, dump(ordered_json{{"version", update.version},
                                  {"notes", update.notes},
                                  {"pub_date", update.pub_date},
                                  {"download_page", updater_->settings().download_page()}}));
  }

  // Installs what the last check offered.
  void install(std::chrono::milliseconds timeout, json id, const Reply& reply) {
    // Works on a copy, so the lock is not held during the download and a check made meanwhile can
    // replace offered_.
    std::optional<OfferedUpdate> offered;
    {
      std::lock_guard guard(mutex_);
      offered = offered_;
    }
    // Tested before the offer, so a build without updates names that reason and not "No update is
    // available".
    if (!updater_->settings().configured()) return reply(false, error_text_json(kUpdatesNotConfigured));
    if (!offered) return reply(false, error_text_json(kNothingOffered));
    // The two callbacks refer to this local, which outlives the call that uses them.
    ProgressEvents events(events_, std::move(id));
    DownloadProgress progress;
    progress.on_start = [&events](std::optional<std::uint64_t> length) { events.start(length); };
    progress.on_chunk = [&events](std::size_t length) { events.chunk(length); };
    if (auto installed = updater_->download_and_install(*offered, timeout, progress); !installed) {
      return reply(false, error_text_json(installed.error()));
    }
    // Sent only after a successful install; a failed one ends with the error reply alone.
    events.finish();
    reply(true, "null");
    // Runs after the reply has been given; an empty function is skipped.
    if (after_install_) after_install_();
  }

  EventEmitter& events_;
  std::unique_ptr<Updater> updater_;
  std::function<void()> after_install_;
  std::mutex mutex_;
  std::optional<OfferedUpdate> offered_;
};

}  // namespace

std::unique_ptr<Plugin> make_updater_plugin(EventEmitter& events, std::unique_ptr<Updater> updater,
                                            std::function<void()> after_install) {
  return std::make_unique<UpdaterPlugin>(events, std::move(updater), std::move(after_install));
}

}  // namespace mt::shell
