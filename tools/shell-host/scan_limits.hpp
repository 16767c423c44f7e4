// The loopback host's scans stay on the machine: every probe outside
// 127.0.0.0/8 is refused before a packet is sent, and a test may name the
// hosts a scan tries in place of the adapters' subnets.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace mt::shell_host {

// "127.0.0.2,127.0.0.3": dotted IPv4 addresses, comma separated, each inside
// 127.0.0.0/8.
Result<std::vector<std::uint32_t>> parse_scan_hosts(std::string_view text);

bool is_loopback_host(std::uint32_t host);

// Installs the loopback-only probe hook and, when `hosts` is not empty, the
// host list every scan probes.
void limit_scans(std::vector<std::uint32_t> hosts);

}  // namespace mt::shell_host
