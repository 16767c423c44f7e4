/*
 * Talks to a LoopbackHost over real TCP sockets with hand-written HTTP text, so status lines,
 * headers and the closing of connections are checked as a client sees them. A call travels as POST
 * /ipc/<name> through the Bridge to a command sink or a plugin, and its reply becomes the HTTP
 * body: success gives 200, a refusal or error value 400. Events go the other way, over a GET
 * /events stream that stays open. Plugins and commands are attached to the bridge before the host
 * starts, and the tests then ask the running host for its port and token.
 */
#include "shell/loopback_host.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "shell/bridge.hpp"
#include "shell/plugins.hpp"
#include "shell/window_host.hpp"

namespace mt::shell {
namespace {

// Answers "echo" with its arguments, "fail" with a typed error value, and
// holds "slow" until released.
class FakeCommands : public CommandSink {
 public:
  // "echo", "fail" and unknown names reply on the calling thread before this returns. "slow"
  // replies later from its own thread, so the lambda there copies reply, which must outlive this
  // call.
  void invoke(std::string name, std::string args, Reply reply) override {
    if (name == "echo") return reply(true, args);
    if (name == "fail") return reply(false, R"({"type":"DatabaseError","message":"database is locked"})");
    if (name == "slow") {
      // A promise can be set once, so one FakeCommands object serves a single "slow" call; a
      // second would throw std::future_error.
      started.set_value();
      std::thread([this, reply] {
        release.get_future().wait();
        reply(true, "\"done\"");
      }).detach();
      return;
    }
    reply(false, "\"unknown\"");
  }
  // Set when "slow" has reached the sink, so a test can act while knowing that the call is in
  // progress.
  std::promise<void> started;
  // Set by the test to let the waiting "slow" call reply.
  std::promise<void> release;
};

// A status of 0 means that too few bytes arrived to hold a status code, so comparing it with a
// real code fails the test instead of throwing.
struct Response {
  int status = 0;
  std::string head;
  std::string body;
};

// Returns a blocking socket that the caller must close. A failed connect is recorded as a test
// failure, but the descriptor is still returned.
int connect_to(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  return fd;
}

// Reads until the host closes the connection, so it suits requests without keep-alive; on a
// connection kept open the last recv would block, since no timeout is set. MSG_NOSIGNAL makes a
// write to a closed connection an error rather than a SIGPIPE that ends the test program.
Response request(int port, const std::string& text) {
  const int fd = connect_to(port);
  ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
  std::string raw;
  char buffer[4096];
  ssize_t got;
  while ((got = ::recv(fd, buffer, sizeof buffer, 0)) > 0) raw.append(buffer, static_cast<std::size_t>(got));
  ::close(fd);
  Response response;
  // The blank line is four bytes, which the body skips. Without one, the whole answer counts as
  // head and the body is empty.
  const std::size_t split = raw.find("\r\n\r\n");
  response.head = raw.substr(0, split);
  response.body = split == std::string::npos ? "" : raw.substr(split + 4);
  // "HTTP/1.1 " takes nine characters, so the code sits at offsets 9 to 11: "HTTP/1.1 403 ..."
  // gives 403.
  if (raw.size() > 12) response.status = std::stoi(raw.substr(9, 3));
  return response;
}

// The name goes into the path as it is, so the caller must percent-encode it. The headers are
// either empty or whole lines that each end in \r\n, because the length line follows them
// directly.
std::string post(const std::string& name, const std::string& body, const std::string& headers) {
  return "POST /ipc/" + name + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

class LoopbackHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bridge_.add_plugin(make_window_plugin(configured_window_query));
    bridge_.attach_commands(&commands_);
    ASSERT_TRUE(host_.start());
  }
  std::string token_header() { return "X-MT-Token: " + host_.token() + "\r\n"; }

  // Members are destroyed in reverse order: the host first, then the bridge it was built on, and
  // last the sink whose address the bridge was given.
  FakeCommands commands_;
  Bridge bridge_;
  LoopbackHost host_{bridge_};
};

TEST_F(LoopbackHostTest, AnswersCallsOnlyWithTheToken) {
  auto ok = request(host_.port(), post("echo", R"({"a":1})", token_header()));
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, R"({"a":1})");
  auto failed = request(host_.port(), post("fail", "{}", token_header()));
  EXPECT_EQ(failed.status, 400);
  EXPECT_EQ(failed.body, R"({"type":"DatabaseError","message":"database is locked"})");

  // No token, a wrong token, and the right token with a foreign Origin each give 403: a valid
  // token does not make up for the wrong origin.
  EXPECT_EQ(request(host_.port(), post("echo", "{}", "")).status, 403);
  EXPECT_EQ(request(host_.port(), post("echo", "{}", "X-MT-Token: 0123\r\n")).status, 403);
  EXPECT_EQ(request(host_.port(), post("echo", "{}", token_header() + "Origin: http://evil.test\r\n")).status, 403);
  // The port is part of an origin, so the accepted value has to be built from the port the host is
  // listening on.
  const std::string own = "Origin: http://127.0.0.1:" + std::to_string(host_.port()) + "\r\n";
  EXPECT_EQ(request(host_.port(), post("echo", "{}", token_header() + own)).status, 200);
}

// Reads one answer of a connection left open: its head, then as many body
// bytes as its length says.
Response read_answer(int fd) {
  // Reading one byte at a time stops exactly at the end of the head and of the body, so nothing of
  // the next answer on the same connection is consumed.
  std::string raw;
  char byte;
  while (raw.find("\r\n\r\n") == std::string::npos && ::recv(fd, &byte, 1, 0) == 1) raw += byte;
  Response response;
  response.head = raw.substr(0, raw.size() - 4);
  if (raw.size() > 12) response.status = std::stoi(raw.substr(9, 3));
  const std::size_t length_at = response.head.find("Content-Length: ");
  if (length_at == std::string::npos) return response;
  // The header name with its colon and space is 16 characters, and stoul stops at the carriage
  // return: "Content-Length: 7\r\n" gives 7.
  std::size_t length = std::stoul(response.head.substr(length_at + 16));
  while (response.body.size() < length && ::recv(fd, &byte, 1, 0) == 1) response.body += byte;
  return response;
}

TEST_F(LoopbackHostTest, AnswersCallsInTurnOnAConnectionKeptAlive) {
  const int fd = connect_to(host_.port());
  // If the host does not answer, recv gives up after ten seconds and the checks fail, instead of
  // the test hanging.
  const timeval wait{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  const std::string kept = token_header() + "Connection: keep-alive\r\n";
  // The bodies differ, so an answer left over from an earlier call would not pass for the current
  // one.
  for (const std::string body : {R"({"n":1})", R"({"n":2})", R"({"n":3})"}) {
    const std::string call = post("echo", body, kept);
    ASSERT_EQ(::send(fd, call.data(), call.size(), MSG_NOSIGNAL), static_cast<ssize_t>(call.size()));
    auto answer = read_answer(fd);
    EXPECT_EQ(answer.status, 200);
    EXPECT_NE(answer.head.find("Connection: keep-alive"), std::string::npos);
    EXPECT_EQ(answer.body, body);
  }
  // Without keep-alive the answer closes the connection.
  const std::string last = post("echo", "{}", token_header());
  ::send(fd, last.data(), last.size(), MSG_NOSIGNAL);
  auto answer = read_answer(fd);
  EXPECT_NE(answer.head.find("Connection: close"), std::string::npos);
  char byte;
  // Zero means that the host closed the connection in order; a timeout would give -1.
  EXPECT_EQ(::recv(fd, &byte, 1, 0), 0);
  ::close(fd);
}

TEST_F(LoopbackHostTest, RoutesPluginNamesThroughThePermissionList) {
  // The name "plugin:window|inner_size" is sent with its colon and bar escaped as %3A and %7C, and
  // the host decodes it before routing.
  auto size = request(host_.port(), post("plugin%3Awindow%7Cinner_size", "{}", token_header()));
  EXPECT_EQ(size.status, 200);
  EXPECT_EQ(size.body, R"({"height":800,"width":1200})");
  auto resize = request(host_.port(), post("plugin%3Awindow%7Cset_size", R"({"width":10})", token_header()));
  EXPECT_EQ(resize.status, 400);
  EXPECT_NE(resize.body.find("not allowed"), std::string::npos);
}

TEST_F(LoopbackHostTest, ServesTheInterfaceWithThePolicyOnDocumentsOnly) {
  // The query string plays no part in finding the document, and documents are served without a
  // token.
  auto index = request(host_.port(), "GET /index.html?x=1 HTTP/1.1\r\nHost: a\r\n\r\n");
  EXPECT_EQ(index.status, 200);
  EXPECT_NE(index.head.find("Content-Security-Policy: default-src 'self'"), std::string::npos);
  auto missing = request(host_.port(), "GET /nothing.js HTTP/1.1\r\nHost: a\r\n\r\n");
  EXPECT_EQ(missing.status, 404);
}

TEST_F(LoopbackHostTest, StreamsEventsToListenersUntilUnlisten) {
  EXPECT_EQ(request(host_.port(), "GET /events?token=bad HTTP/1.1\r\nHost: a\r\n\r\n").status, 403);
  const int fd = connect_to(host_.port());
  // A lost event fails the test within seconds instead of hanging it.
  const timeval wait{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  const std::string open = "GET /events?token=" + host_.token() + " HTTP/1.1\r\nHost: a\r\n\r\n";
  ::send(fd, open.data(), open.size(), MSG_NOSIGNAL);
  std::string stream;
  char buffer[4096];
  // Received bytes pile up in stream over all calls, so a marker may already be there when the
  // wait begins. A closed connection or a timeout gives false.
  auto read_until = [&](const std::string& marker) {
    while (stream.find(marker) == std::string::npos) {
      const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
      if (got <= 0) return false;
      stream.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
  };
  // Waiting for the opening comment shows that the stream is being served before anything is
  // emitted; an earlier event could be missed.
  ASSERT_TRUE(read_until(": open\n\n"));
  const auto id = bridge_.events().listen("usb-import-progress");
  bridge_.events().emit("usb-import-progress", R"({"current":1,"total":2,"stage":"reading"})");
  ASSERT_TRUE(read_until("\n\n" + std::string("")));
  ASSERT_TRUE(read_until("reading"));
  // The payload was emitted with "total" before "stage" and arrives with its keys sorted, so it is
  // compared in the sorted form, with the listener's id beside it.
  EXPECT_NE(stream.find(R"(data: {"event":"usb-import-progress","id":)" + std::to_string(id) +
                        R"(,"payload":{"current":1,"stage":"reading","total":2}})"),
            std::string::npos);
  bridge_.events().unlisten("usb-import-progress", id);
  bridge_.events().emit("usb-import-progress", R"({"current":2})");
  // The later event on another name serves as a fence: once "marker" has arrived, the missing
  // "current":2 was dropped and is not merely late.
  bridge_.events().listen("other");
  bridge_.events().emit("other", "\"marker\"");
  ASSERT_TRUE(read_until("marker"));
  EXPECT_EQ(stream.find("\"current\":2"), std::string::npos);
  ::close(fd);
}

TEST_F(LoopbackHostTest, AfterStopNewCallsAreRefusedAndRunningOnesFinish) {
  auto slow = std::async(std::launch::async, [&] { return request(host_.port(), post("slow", "{}", token_header())); });
  // Stopping before the slow call has reached the sink could get that call refused as well, so the
  // test waits for it to start.
  commands_.started.get_future().wait();
  bridge_.stop();
  auto refused = request(host_.port(), post("echo", "{}", token_header()));
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body, "\"the program is shutting down\"");
  EXPECT_FALSE(bridge_.idle());
  commands_.release.set_value();
  // Returns once the released call has replied, which is why the bridge is idle right after it.
  bridge_.wait_idle_and_close();
  EXPECT_TRUE(bridge_.idle());
  EXPECT_EQ(slow.get().body, "\"done\"");
}

// The real dispatcher behind the host, as tools/shell-host has it.
class LoopbackDispatcherTest : public ::testing::Test {
 protected:
  static CommandTable table() {
    CommandTable table;
    table.add("echo", [](CommandContext& call) -> CommandResult { return call.args(); });
    return table;
  }
  void SetUp() override {
    bridge_.add_plugin(make_window_plugin(configured_window_query));
    bridge_.attach_commands(&commands_);
    ASSERT_TRUE(host_.start());
  }
  // The bridge stops first, so new calls are refused while the host shuts down; both stop before
  // the members are destroyed.
  void TearDown() override {
    bridge_.stop();
    host_.stop();
  }
  std::string token_header() { return "X-MT-Token: " + host_.token() + "\r\n"; }

  // The order matters: dispatcher_ takes state_, commands_ wraps dispatcher_, and host_ is built
  // on bridge_, so destruction removes each user before what it uses.
  SharedState state_{"key"};
  Dispatcher dispatcher_{table(), AppHandle([]() -> Result<std::string> { return std::string("/d"); }, {}), state_, 2};
  DispatcherCommands commands_{dispatcher_};
  Bridge bridge_;
  LoopbackHost host_{bridge_};
};

// deep(2) gives {"a":[[]]}.
std::string deep(std::size_t levels) { return "{\"a\":" + std::string(levels, '[') + std::string(levels, ']') + "}"; }

// wide(2) gives {"k0":0,"k1":0}; the keys all differ, so none of them merge when parsed.
std::string wide(std::size_t keys) {
  std::string text = "{";
  for (std::size_t k = 0; k < keys; ++k) text += (k ? ",\"k" : "\"k") + std::to_string(k) + "\":0";
  return text + "}";
}

TEST_F(LoopbackDispatcherTest, OverboundRequestsAreRefusedAndTheHostKeepsAnswering) {
  struct Case {
    const char* name;
    std::string body;
    std::string error;
  };
  // The last case goes to a plugin rather than a command, showing that the nesting limit covers
  // both routes and that the error carries the decoded name.
  const Case cases[] = {
      {"echo", deep(50000), R"("invalid args `args` for command `echo`: nesting deeper than 64 levels")"},
      {"echo", wide(100000), R"("invalid args `args` for command `echo`: an object with more than 1024 keys")"},
      {"plugin%3Awindow%7Cinner_size", deep(50000),
       R"("invalid args `args` for command `plugin:window|inner_size`: nesting deeper than 64 levels")"},
  };
  for (const auto& c : cases) {
    auto refused = request(host_.port(), post(c.name, c.body, token_header()));
    EXPECT_EQ(refused.status, 400) << c.name;
    EXPECT_EQ(refused.body, c.error) << c.name;
    // An ordinary call after each refusal shows that the oversized input did not bring the host
    // down.
    auto answered = request(host_.port(), post("echo", R"({"still":[true]})", token_header()));
    EXPECT_EQ(answered.status, 200);
    EXPECT_EQ(answered.body, R"({"still":[true]})");
  }
}

TEST(LoopbackHostLimits, RefusesBadLengthsAndDropsIdleConnections) {
  FakeCommands commands;
  Bridge bridge;
  bridge.attach_commands(&commands);
  // Short, since the idle connections below wait it out, yet far above the
  // moment between connecting and writing a whole request, even on a loaded
  // machine.
  LoopbackHost host(bridge, std::chrono::seconds(3));
  ASSERT_TRUE(host.start());
  const std::string token = "X-MT-Token: " + host.token() + "\r\n";
  struct Case {
    const char* length;
    int status;
  };
  // Malformed lengths give 400 and oversized ones 413. 67108865 is one more than 64 * 1024 * 1024,
  // and the twenty nines exceed an unsigned 64-bit integer yet still count as too large, not
  // malformed.
  const Case cases[] = {{"-1", 400}, {"12abc", 400}, {"", 400}, {"67108865", 413}, {"99999999999999999999", 413}};
  for (const auto& c : cases) {
    const std::string text = "POST /ipc/echo HTTP/1.1\r\nHost: a\r\n" + token + "Content-Length: " + c.length +
                             "\r\n\r\n{}";
    EXPECT_EQ(request(host.port(), text).status, c.status) << c.length;
  }
  EXPECT_EQ(request(host.port(), post("echo", "{}", token)).status, 200);

  // Half a request head, then nothing: the host closes the connection.
  const int idle = connect_to(host.port());
  // Longer than the host's three seconds, so the host's closing is seen (0) before this side's own
  // timeout (-1).
  const timeval wait{20, 0};
  ::setsockopt(idle, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  ::send(idle, "POST /ipc/echo HTTP/1.1\r\n", 25, MSG_NOSIGNAL);
  char byte;
  EXPECT_EQ(::recv(idle, &byte, 1, 0), 0);
  ::close(idle);
  // Half a body, then nothing: the same.
  const int half = connect_to(host.port());
  ::setsockopt(half, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  // Ten bytes are promised and four are sent, so the host is left waiting for the other six.
  const std::string head = "POST /ipc/echo HTTP/1.1\r\n" + token + "Content-Length: 10\r\n\r\n{\"a\"";
  ::send(half, head.data(), head.size(), MSG_NOSIGNAL);
  EXPECT_EQ(::recv(half, &byte, 1, 0), 0);
  ::close(half);
  host.stop();
}

}  // namespace
}  // namespace mt::shell
