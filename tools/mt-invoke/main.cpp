// mt-invoke: the program's start-up, command dispatcher and exit seal without
// a window, driven over standard input and output. Used by tests as a child
// process and by hand.
//
// The data folder is the program's own: $XDG_DATA_HOME (when absolute, else
// $HOME/.local/share) + "/com.morvantatech.morvantatime". Log lines go to the
// log file only; standard output carries the protocol alone.
//
// Input, one JSON object per line:
//   {"cmd": "backup_db", "args": {"destPath": "/tmp/b.enc"}, "id": 7}
// "args" may be left out (an empty object); "id" is optional and echoed.
//
// Output, one JSON object per line, in the order things happen:
//   {"id": 7, "ok": <result>}       a command succeeded
//   {"id": 7, "err": <error>}       it failed: a text, or {"type": ...}
//   {"event": <name>, "payload": <value>}   an event a command emitted
// An unknown command answers {"err": "Command <name> not found"}; a line that
// is not such an object, or passes the bounds every request is read within
// (size, nesting, keys), answers {"err": "invalid request: <reason>"}. Replies
// of concurrent commands may come in any order; "id" pairs them up.
//
// At end of input it waits for every started command, then seals the database
// and exits 0. SIGTERM, SIGINT and SIGHUP end it the same way.
//
// Tests of the delivery commands put a fake messaging service in place of the
// real one; anything but a loopback origin is refused before start-up:
//   mt-invoke --graph-origin http://127.0.0.1:N
//
// Tests of a destination folder changed while a file is written into it make
// every such write pause once its folder is open:
//   mt-invoke --pause-at-destination FIFO
// announces {"event": "destination_opened", "payload": <folder>} and waits
// for a byte written to FIFO before it writes.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <initializer_list>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "app/startup.hpp"
#include "core/chosen_destination.hpp"
#include "core/request_json.hpp"
#include "dispatch/json_text.hpp"
#include "statements/whatsapp_cloud.hpp"

namespace {

using mt::json;

class LineWriter {
 public:
  void write(const json& line) { write_parts({mt::compact_json_text(line)}); }

  // One line of several parts in order, written as they are: a reply of
  // megabytes is not copied into a line first.
  void write_parts(std::initializer_list<std::string_view> parts) {
    std::lock_guard lock(mutex_);
    for (const std::string_view part : parts) std::fwrite(part.data(), 1, part.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }

 private:
  std::mutex mutex_;
};

class StdinHost : public mt::Host {
 public:
  mt::AppHandle::EventSink event_sink() override {
    return [this](std::string_view name, const json& payload) {
      json line = json::object();
      line["event"] = name;
      line["payload"] = payload;
      out_.write(line);
    };
  }

  void run_event_loop(mt::Dispatcher& dispatcher, int termination_fd) override {
    std::string pending;
    char buffer[65536];
    pollfd watched[2] = {{STDIN_FILENO, POLLIN, 0}, {termination_fd, POLLIN, 0}};
    for (;;) {
      if (::poll(watched, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (watched[1].revents != 0) return;
      if (watched[0].revents == 0) continue;
      const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (!pending.empty()) handle_line(dispatcher, pending);
        return;
      }
      pending.append(buffer, static_cast<std::size_t>(n));
      for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
        const std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        handle_line(dispatcher, line);
      }
    }
  }

 private:
  void reply(const json& id, const char* field, json value) {
    json line = json::object();
    if (!id.is_null()) line["id"] = id;
    line[field] = std::move(value);
    out_.write(line);
  }

  // The same line as reply(id, "ok", value) for a body that may already be text.
  void reply_ok(const json& id, mt::ReplyBody body) {
    if (auto* value = std::get_if<json>(&body)) return reply(id, "ok", std::move(*value));
    std::string head = "{";
    if (!id.is_null()) head += "\"id\":" + mt::compact_json_text(id) + ',';
    head += "\"ok\":";
    const std::string text = mt::reply_text(std::move(body));
    out_.write_parts({head, text, "}"});
  }

  void handle_line(mt::Dispatcher& dispatcher, const std::string& text) {
    if (text.find_first_not_of(" \t\r") == std::string::npos) return;
    auto parsed = mt::parse_request_json_noting_duplicates(text);
    if (!parsed && parsed.error() != mt::kRequestNotJson) {
      reply(nullptr, "err", "invalid request: " + parsed.error());
      return;
    }
    if (!parsed || !parsed->value.is_object() || !parsed->value.contains("cmd") || !parsed->value["cmd"].is_string()) {
      reply(nullptr, "err", "invalid request: expected {\"cmd\": <name>, \"args\": {...}}");
      return;
    }
    json& request = parsed->value;
    const std::string name = request["cmd"].get<std::string>();
    const json id = request.value("id", json());
    if (const auto& duplicate = parsed->duplicate) {
      // Inside the arguments the command's own refusal; in the line's frame a malformed request.
      if (duplicate->path.empty() || duplicate->path.front() != "args") {
        reply(id, "err", "invalid request: duplicate field `" + duplicate->key + "`");
      } else {
        mt::DuplicateKey in_args = *duplicate;
        in_args.path.erase(in_args.path.begin());
        reply(id, "err", mt::duplicate_args_text(name, in_args));
      }
      return;
    }
    json args = request.contains("args") ? std::move(request["args"]) : json::object();
    auto outcome = dispatcher.dispatch(name, std::move(args), [this, id](mt::DispatchResult result) {
      if (result) {
        reply_ok(id, std::move(*result));
      } else {
        reply(id, "err", mt::error_to_json(result.error()));
      }
    });
    if (outcome == mt::Dispatcher::Outcome::NotFound) reply(id, "err", mt::command_not_found_text(name));
    if (outcome == mt::Dispatcher::Outcome::Closed) reply(id, "err", "invalid request: no longer taking calls");
  }

  LineWriter out_;
};

void pause_at_destinations(StdinHost& host, const std::string& fifo) {
  mt::set_destination_opened_hook([sink = host.event_sink(), fifo](const std::string& folder) {
    sink("destination_opened", folder);
    const int resume = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
    if (resume < 0) return;
    char byte = 0;
    while (::read(resume, &byte, 1) < 0 && errno == EINTR) {
    }
    ::close(resume);
  });
}

}  // namespace

int main(int argc, char** argv) {
  mt::StartOptions options;
  options.setup.log_to_stdout = false;
  StdinHost host;
  for (int i = 1; i < argc; i += 2) {
    const std::string flag = argv[i];
    if (i + 1 == argc || (flag != "--graph-origin" && flag != "--pause-at-destination")) {
      std::fprintf(stderr, "usage: mt-invoke [--graph-origin http://127.0.0.1:PORT] [--pause-at-destination FIFO]\n");
      return 2;
    }
    if (flag == "--pause-at-destination") {
      pause_at_destinations(host, argv[i + 1]);
      continue;
    }
    if (!mt::statements::is_test_graph_origin(argv[i + 1])) {
      std::fprintf(stderr, "--graph-origin: only http://127.0.0.1:PORT is accepted\n");
      return 2;
    }
    options.graph_origin = argv[i + 1];
  }
  return mt::start_desktop_program(host, options);
}
