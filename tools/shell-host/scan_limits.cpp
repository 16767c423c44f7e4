#include "scan_limits.hpp"

#include <arpa/inet.h>

#include <string>

#include "terminal/network_discovery.hpp"

namespace mt::shell_host {

bool is_loopback_host(std::uint32_t host) { return (host >> 24) == 127; }

Result<std::vector<std::uint32_t>> parse_scan_hosts(std::string_view text) {
  std::vector<std::uint32_t> hosts;
  while (true) {
    const auto comma = text.find(',');
    const std::string item(text.substr(0, comma));
    // An empty item, as in an empty text or after a trailing comma, fails to parse here and is
    // reported.
    in_addr address{};
    if (inet_pton(AF_INET, item.c_str(), &address) != 1) return fail("not an IPv4 address: `" + item + "`");
    const std::uint32_t host = ntohl(address.s_addr);
    if (!is_loopback_host(host)) return fail("not a loopback address: `" + item + "`");
    hosts.push_back(host);
    if (comma == std::string_view::npos) return hosts;
    text.remove_prefix(comma + 1);
  }
}

void limit_scans(std::vector<std::uint32_t> hosts) {
  terminal::set_probe_hook(is_loopback_host);
  if (hosts.empty()) return;
  terminal::set_scan_host_source([hosts = std::move(hosts)] { return hosts; });
}

}  // namespace mt::shell_host
