// The bare read beside get_attendance in bench/terminal/get_attendance.bench.mjs:
// one held connection to a terminal, and for every line on standard input the
// punch log read as the command reads it (the user table, the counts, the
// log, decoded into records) with no reply built from it. Each read answers
// one line, {"records":N,"last":{"timestamp":...,"user_id":...}}, so the
// caller can check it read what the others read, or {"error":true} with the
// failure on standard error.
//
//   terminal_bare_read PORT   (the terminal on 127.0.0.1)
#include "terminal/terminal.hpp"

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: terminal_bare_read PORT\n");
    return 2;
  }
  const auto port = static_cast<std::uint16_t>(std::stoul(argv[1]));
  auto connection = mt::terminal::connect_terminal("127.0.0.1", port, 0);
  if (!connection) {
    std::fprintf(stderr, "%s\n", connection.error().c_str());
    return 1;
  }
  auto serial = mt::terminal::read_terminal_serial(*connection);
  if (!serial) {
    std::fprintf(stderr, "%s\n", serial.error().c_str());
    return 1;
  }
  std::printf("{\"connected\":true}\n");
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
    auto punches = mt::terminal::read_terminal_attendance(*connection, std::nullopt, *serial);
    if (!punches) {
      std::fprintf(stderr, "%s\n", punches.error().c_str());
      std::printf("{\"error\":true}\n");
    } else if (punches->empty()) {
      std::printf("{\"records\":0}\n");
    } else {
      // Timestamps and the simulator's user numbers need no escaping.
      std::printf("{\"records\":%zu,\"last\":{\"timestamp\":\"%s\",\"user_id\":\"%s\"}}\n", punches->size(),
                  punches->back().timestamp.c_str(), punches->back().user_id.c_str());
    }
    std::fflush(stdout);
  }
  mt::terminal::retire_terminal_connection(std::move(*connection));
  return 0;
}
