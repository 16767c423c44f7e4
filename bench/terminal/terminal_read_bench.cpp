// Reading a 100 000-punch log from the simulator over loopback, with each
// chunk answered in one CMD_DATA packet or in the three-packet form
// (PREPARE_DATA, DATA packets of 1024 bytes, ACK_OK), next to the raw loopback
// rate for the same number of bytes: the gap is what the protocol (chunks,
// packets, checksums, decoding) costs.
#include "terminal/terminal.hpp"
#include "zk_sim.hpp"

#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace {

constexpr std::size_t kPunches = 100000;

// Builds the log the simulator serves: 200 users, and punches generated from that list, which must
// therefore be filled first. The width is the size of one punch record in bytes.
zksim::Fixture log_fixture(unsigned width, bool three_packet) {
  zksim::Fixture f;
  f.punch_width = width;
  f.three_packet = three_packet;
  for (std::uint16_t uid = 1; uid <= 200; ++uid) {
    zksim::User u;
    u.uid = uid;
    u.user_id = std::to_string(uid);
    u.name = "U" + std::to_string(uid);
    f.users.push_back(u);
  }
  f.punches = zksim::generate_punches(kPunches, f.users, zksim::pack_time(2024, 1, 1, 8, 0, 0), 61);
  return f;
}

void BM_ReadAttendance(benchmark::State& state) {
  const unsigned width = static_cast<unsigned>(state.range(0));
  // The server is started on port 0, so the system picks a free port and the client asks the
  // server which one it got.
  zksim::Server server(log_fixture(width, state.range(1) != 0));
  std::string error;
  if (!server.start("127.0.0.1", 0, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  // Connected once, before the loop, so that the timing covers reading the log and not the
  // handshake.
  auto connection = mt::terminal::connect_terminal("127.0.0.1", server.port(), 0);
  if (!connection) {
    state.SkipWithError(connection.error().c_str());
    return;
  }
  std::size_t records = 0;
  for (auto _ : state) {
    auto punches = mt::terminal::read_terminal_attendance(*connection, std::nullopt, "BENCH");
    if (!punches) {
      state.SkipWithError(punches.error().c_str());
      break;
    }
    records = punches->size();
    benchmark::DoNotOptimize(punches->data());
  }
  // The record bytes plus four, the same sum the raw loopback uses, so the two rates can be
  // compared at width 40: 100000 * 40 + 4 = 4000004 bytes.
  const double bytes = static_cast<double>(records) * width + 4;
  state.counters["records_per_s"] = benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["bytes_per_s"] = benchmark::Counter(bytes, benchmark::Counter::kIsIterationInvariantRate);
  server.stop();
}
// Six runs, each width in both packet forms. Wall time is used because waiting on the socket would
// not show up as CPU time.
BENCHMARK(BM_ReadAttendance)
    ->ArgNames({"width", "three_packet"})
    ->ArgsProduct({{8, 16, 40}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same byte count of a 40-byte log pushed through a plain loopback socket.
void BM_RawLoopback(benchmark::State& state) {
  const std::size_t total = kPunches * 40 + 4;
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(listener, 1);
  // The socket was bound with port 0; getsockname fills in the port the system chose, and the
  // connect below needs it.
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  // One thread can connect and then accept, since the kernel completes a loopback connection from
  // the listen queue.
  int client = ::socket(AF_INET, SOCK_STREAM, 0);
  ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
  int server = ::accept(listener, nullptr, nullptr);
  std::vector<char> out(total, 'x'), in(65536);
  for (auto _ : state) {
    // Sending needs its own thread: about 4 MB may not fit in the socket buffers, and a blocking
    // send with nobody receiving would never return.
    std::thread writer([&] {
      std::size_t sent = 0;
      while (sent < total) {
        // send may take only part of what it is offered, so the loop goes on from the bytes
        // already accepted.
        ssize_t n = ::send(server, out.data() + sent, total - sent, 0);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
    });
    std::size_t received = 0;
    while (received < total) {
      ssize_t n = ::recv(client, in.data(), in.size(), 0);
      if (n <= 0) break;
      received += static_cast<std::size_t>(n);
    }
    // Joined inside the pass, so that its bytes are all sent before the next pass starts on the
    // same sockets.
    writer.join();
  }
  state.counters["bytes_per_s"] = benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsIterationInvariantRate);
  ::close(client);
  ::close(server);
  ::close(listener);
}
BENCHMARK(BM_RawLoopback)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
