// Finding terminals on the IPv4 subnets the computer is attached to: every
// host of each adapter's subnet of 254 hosts or fewer is tried on the
// terminal port from up to 32 threads, and each host that opens a terminal
// session reports its serial number and device name. The scan uses its own
// short connections and never touches the interface's held connection.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace mt {
class CommandTable;
}

namespace mt::terminal {

inline constexpr std::uint16_t kDefaultTerminalPort = 4370;
inline constexpr std::size_t kMaxProbeThreads = 32;
inline constexpr unsigned kProbeConnectTimeoutMs = 300;

// One terminal that answered.
struct FoundDevice {
  std::string ip;           // dotted-decimal, as probed
  std::string serial;       // empty when it could not be read
  std::string device_name;  // empty when it could not be read
  friend bool operator==(const FoundDevice&, const FoundDevice&) = default;
};

// One IPv4 address of an adapter that is up, with its own netmask (0 when
// the system gave none). Both are numbers with the first octet most
// significant.
struct AdapterAddress {
  std::uint32_t address = 0;
  std::uint32_t netmask = 0;
};

// The IPv4 addresses of the adapters that are up, in the system's order; an
// empty list when the system cannot list them.
std::vector<AdapterAddress> list_adapter_addresses();

// The hosts to probe: for each address outside 127.0.0.0/8 whose subnet has
// at most 254 hosts, every address from network + 1 to broadcast - 1, each
// host once, in the order first derived.
std::vector<std::uint32_t> build_scan_host_list(std::span<const AdapterAddress> adapters);

// Consecutive slices of ceil(n / 32) hosts (at least 1): at most 32.
std::vector<std::vector<std::uint32_t>> split_host_chunks(std::span<const std::uint32_t> hosts);

std::string dotted_ipv4(std::uint32_t address);

// Probes every host, one thread per chunk, all started before any is waited
// for. Per host: a TCP connect within 300 ms, then a terminal session with
// `key`, serial and device name, EXIT. Hosts that refuse, time out, do not
// speak the protocol or refuse the key are left out. Fails only when a
// thread cannot be started (after the started ones have ended).
Result<std::vector<FoundDevice>> probe_hosts_in_parallel(std::span<const std::uint32_t> hosts,
                                                         std::uint16_t port, std::uint32_t key);

// Keeps the entries whose serial equals `serial` byte for byte (an empty one
// keeps terminals whose serial could not be read); none: all of them.
std::vector<FoundDevice> filter_by_serial(std::vector<FoundDevice> found, const std::optional<std::string>& serial);

// The whole scan over the computer's own adapters.
Result<std::vector<FoundDevice>> scan_local_subnets(std::uint16_t port, std::uint32_t key,
                                                    const std::optional<std::string>& serial);

// Tests only: asked before each probe; a host it refuses is passed over
// without any packet being sent. Empty (the default): every host is probed.
using ProbeHook = std::function<bool(std::uint32_t host)>;
void set_probe_hook(ProbeHook hook);

// Tests only: the hosts a scan probes in place of the adapters' subnets.
// Empty (the default): the adapters' subnets.
using ScanHostSource = std::function<std::vector<std::uint32_t>()>;
void set_scan_host_source(ScanHostSource source);

// Registers `scan_network`.
void register_network_discovery_commands(CommandTable& table);

}  // namespace mt::terminal
