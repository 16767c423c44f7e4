/*
 * Finds terminals by trying hosts on the local IPv4 subnets in parallel. The adapters' addresses
 * become a list of hosts without repeats, the list is cut into chunks, and each chunk gets a
 * thread that tries its hosts one after another and adds the terminals it finds to a shared,
 * locked list. The serial filter runs only after every thread has been joined, so asking for one
 * serial does not shorten the scan. Two replaceable hooks, guarded by their own mutex, can stand
 * in for the host list or refuse single hosts.
 */
#include "terminal/network_discovery.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "dispatch/dispatch.hpp"
#include "terminal/zk_protocol.hpp"

namespace mt::terminal {
namespace {

constexpr std::uint32_t kMaxSubnetHosts = 254;

std::mutex test_hooks_mutex;
ProbeHook probe_hook;
ScanHostSource scan_host_source;

bool probe_allowed(std::uint32_t host) {
  ProbeHook hook;
  {
    // Only the copy is made under the lock. The hook itself runs outside it, so probe threads do
    // not wait for each other, but it must cope with being called from several threads at once.
    std::lock_guard lock(test_hooks_mutex);
    hook = probe_hook;
  }
  return !hook || hook(host);
}

// Shared by the scan and its probe threads; found may be touched only while mutex is held.
struct SharedResults {
  std::mutex mutex;
  std::vector<FoundDevice> found;
};

SocketAddress socket_address(std::uint32_t host, std::uint16_t port) {
  SocketAddress address;
  auto* in = reinterpret_cast<sockaddr_in*>(&address.storage);
  in->sin_family = AF_INET;
  // Port and address go into the structure in network byte order, while callers pass plain numbers
  // with the first octet most significant.
  in->sin_port = htons(port);
  in->sin_addr.s_addr = htonl(host);
  address.length = sizeof(sockaddr_in);
  return address;
}

// The body of one probe thread: its own chunk, host by host.
void probe_host_range(const std::vector<std::uint32_t>& chunk, std::uint16_t port, std::uint32_t key,
                      SharedResults& results) {
  for (const std::uint32_t host : chunk) {
    if (!probe_allowed(host)) continue;
    {
      // A short plain connect first, so a silent host costs 300 ms and not
      // the terminal session's time-outs.
      auto probe = TcpStream::connect(socket_address(host, port), std::chrono::milliseconds(kProbeConnectTimeoutMs));
      if (!probe) continue;
    }
    // The probe stream's block has ended here, so it is destroyed before the terminal session is
    // opened.
    const std::string text = dotted_ipv4(host);
    auto connection = connect_terminal(text, port, key);
    if (!connection) continue;
    auto serial = read_terminal_serial(*connection);
    std::string device_name = read_terminal_device_name(*connection);
    (void)exit_terminal_session(*connection);  // the session ends either way
    // Taken only after all network traffic for this host, so a slow terminal does not hold up
    // threads that have results to store.
    std::lock_guard lock(results.mutex);
    results.found.push_back({text, serial ? std::move(*serial) : std::string(), std::move(device_name)});
  }
}

std::uint32_t to_host_order(const sockaddr* address) {
  // A missing netmask becomes 0, which makes the subnet far too large for build_scan_host_list,
  // and the adapter is then skipped.
  if (address == nullptr || address->sa_family != AF_INET) return 0;
  return ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr);
}

}  // namespace

std::vector<AdapterAddress> list_adapter_addresses() {
  std::vector<AdapterAddress> found;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return found;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    // getifaddrs may list an interface without an address, so the pointer is checked before the
    // family is read.
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    if ((entry->ifa_flags & IFF_UP) == 0) continue;
    found.push_back({to_host_order(entry->ifa_addr), to_host_order(entry->ifa_netmask)});
  }
  ::freeifaddrs(list);
  return found;
}

std::vector<std::uint32_t> build_scan_host_list(std::span<const AdapterAddress> adapters) {
  std::vector<std::uint32_t> hosts;
  std::unordered_set<std::uint32_t> taken;
  for (const AdapterAddress& adapter : adapters) {
    if ((adapter.address >> 24) == 127) continue;
    const std::uint32_t network = adapter.address & adapter.netmask;
    const std::uint32_t broadcast = adapter.address | ~adapter.netmask;
    // 64-bit, so a netmask of 0 (broadcast 255.255.255.255) cannot wrap.
    const std::uint64_t first = std::uint64_t(network) + 1;
    // With a 32-bit netmask, first lies beyond the broadcast and the subtraction would wrap, hence
    // the test. A 31-bit one gives 0 by plain subtraction.
    const std::uint64_t count = broadcast < first ? 0 : broadcast - first;
    if (count > kMaxSubnetHosts) continue;
    for (std::uint64_t host = first; host < first + count; ++host) {
      const auto value = static_cast<std::uint32_t>(host);
      // Two adapters on the same subnet give the same hosts; only the first occurrence is kept.
      if (taken.insert(value).second) hosts.push_back(value);
    }
  }
  return hosts;
}

std::vector<std::vector<std::uint32_t>> split_host_chunks(std::span<const std::uint32_t> hosts) {
  std::vector<std::vector<std::uint32_t>> chunks;
  // Rounded up so that the chunks never exceed the thread limit: 254 hosts give 8 to a chunk, 31
  // full chunks and a last one of 6. For 33 hosts it is 2 to a chunk, hence 17 threads.
  const std::size_t size = std::max<std::size_t>(1, (hosts.size() + kMaxProbeThreads - 1) / kMaxProbeThreads);
  for (std::size_t at = 0; at < hosts.size(); at += size) {
    const auto piece = hosts.subspan(at, std::min(size, hosts.size() - at));
    chunks.emplace_back(piece.begin(), piece.end());
  }
  return chunks;
}

std::string dotted_ipv4(std::uint32_t address) {
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
         std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

Result<std::vector<FoundDevice>> probe_hosts_in_parallel(std::span<const std::uint32_t> hosts,
                                                         std::uint16_t port, std::uint32_t key) {
  auto results = std::make_shared<SharedResults>();
  std::vector<std::thread> threads;
  std::string start_failure;
  for (auto& chunk : split_host_chunks(hosts)) {
    try {
      threads.emplace_back([chunk = std::move(chunk), port, key, results] {
        // An exception leaving a thread's function would end the whole process, so none may pass
        // this point.
        try {
          probe_host_range(chunk, port, key, *results);
        } catch (...) {
          // A failed thread is passed over; what it found before stays.
        }
      });
    } catch (const std::system_error& error) {
      start_failure = error.what();
      break;
    }
  }
  // Needed after a failed start too: destroying a thread object that is still joinable ends the
  // program. On such a failure the terminals already found are dropped and only the error is
  // returned.
  for (auto& thread : threads) thread.join();
  if (!start_failure.empty()) return fail("Task panicked: " + start_failure);
  std::lock_guard lock(results->mutex);
  return std::move(results->found);
}

std::vector<FoundDevice> filter_by_serial(std::vector<FoundDevice> found, const std::optional<std::string>& serial) {
  if (!serial) return found;
  std::erase_if(found, [&](const FoundDevice& device) { return device.serial != *serial; });
  return found;
}

Result<std::vector<FoundDevice>> scan_local_subnets(std::uint16_t port, std::uint32_t key,
                                                    const std::optional<std::string>& serial) {
  ScanHostSource source;
  {
    std::lock_guard lock(test_hooks_mutex);
    source = scan_host_source;
  }
  // A source that is set replaces the adapter list entirely, and its hosts are probed as given,
  // without the subnet limit or the removal of repeats.
  const auto hosts = source ? source() : build_scan_host_list(list_adapter_addresses());
  auto found = probe_hosts_in_parallel(hosts, port, key);
  if (!found) return fail(found.error());
  return filter_by_serial(std::move(*found), serial);
}

void set_probe_hook(ProbeHook hook) {
  std::lock_guard lock(test_hooks_mutex);
  probe_hook = std::move(hook);
}

void set_scan_host_source(ScanHostSource source) {
  std::lock_guard lock(test_hooks_mutex);
  scan_host_source = std::move(source);
}

void register_network_discovery_commands(CommandTable& table) {
  table.add("scan_network", [](CommandContext& call) -> CommandResult {
    auto serial = call.optional<std::string>("serial");
    if (!serial) return fail(serial.error());
    auto port = call.optional<std::uint16_t>("port");
    if (!port) return fail(port.error());
    auto key = call.optional<std::uint32_t>("password");
    if (!key) return fail(key.error());
    // Without a port the default one is used, and without a password the key is 0. The serial
    // stays optional: absent keeps every terminal, while an empty text keeps only those without a
    // readable serial.
    auto found = scan_local_subnets(port->value_or(kDefaultTerminalPort), key->value_or(0), *serial);
    if (!found) return fail(found.error());
    json devices = json::array();
    for (const FoundDevice& device : *found) {
      json entry = json::object();
      entry["ip"] = device.ip;
      entry["serial"] = device.serial;
      entry["device_name"] = device.device_name;
      devices.push_back(std::move(entry));
    }
    return devices;
  });
}

}  // namespace mt::terminal
