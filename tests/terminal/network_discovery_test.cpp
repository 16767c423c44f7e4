#include "terminal/network_discovery.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "dispatch/dispatch.hpp"
#include "zk_sim.hpp"

namespace mt::terminal {
namespace {

}  // namespace

// Lets GoogleTest print a device readably when a comparison fails. It finds this function by
// argument-dependent lookup, which does not see into an unnamed namespace, so it has to stand
// outside the one around it.
void PrintTo(const FoundDevice& device, std::ostream* out) {
  *out << "{" << device.ip << ", \"" << device.serial << "\", \"" << device.device_name << "\"}";
}

namespace {

// The result is in host byte order, so adding 1 gives the next address and shifting right by 24
// gives the first octet.
std::uint32_t ip(const char* text) {
  in_addr parsed{};
  EXPECT_EQ(::inet_pton(AF_INET, text, &parsed), 1) << text;
  return ntohl(parsed.s_addr);
}

// Prefix 0 is handled apart because shifting a 32-bit value by 32 is undefined. For 24 the result
// is 0xFFFFFF00.
std::uint32_t mask(int prefix) { return prefix == 0 ? 0 : ~std::uint32_t(0) << (32 - prefix); }

AdapterAddress adapter(const char* address, int prefix) { return {ip(address), mask(prefix)}; }

std::vector<std::string> texts(const std::vector<std::uint32_t>& hosts) {
  std::vector<std::string> out;
  for (auto host : hosts) out.push_back(dotted_ipv4(host));
  return out;
}

TEST(BuildScanHostList, SmallSubnetsGiveTheirHostsAndLargeOnesNothing) {
  struct Case {
    const char* name;
    std::vector<AdapterAddress> adapters;
    std::size_t count;
    const char* first;
    const char* last;
  };
  const std::vector<Case> cases = {
      {"/24", {adapter("192.168.1.20", 24)}, 254, "192.168.1.1", "192.168.1.254"},
      {"/25", {adapter("192.168.5.9", 25)}, 126, "192.168.5.1", "192.168.5.126"},
      {"/30", {adapter("10.1.2.6", 30)}, 2, "10.1.2.5", "10.1.2.6"},
      {"/31", {adapter("10.1.2.6", 31)}, 0, nullptr, nullptr},
      {"/32", {adapter("10.1.2.6", 32)}, 0, nullptr, nullptr},
      {"/16", {adapter("10.0.0.5", 16)}, 0, nullptr, nullptr},
      {"link-local /16", {adapter("169.254.7.9", 16)}, 0, nullptr, nullptr},
      {"loopback", {adapter("127.0.0.1", 8), adapter("127.5.5.5", 24)}, 0, nullptr, nullptr},
      {"no prefix", {adapter("192.168.1.20", 0)}, 0, nullptr, nullptr},
      {"two adapters on one /24",
       {adapter("192.168.1.20", 24), adapter("10.9.9.1", 30), adapter("192.168.1.77", 24)},
       256, "192.168.1.1", "10.9.9.2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto hosts = build_scan_host_list(c.adapters);
    ASSERT_EQ(hosts.size(), c.count);
    // The list is empty here, so front() and back() would be undefined, and the expected texts are
    // null.
    if (c.count == 0) continue;
    EXPECT_EQ(dotted_ipv4(hosts.front()), c.first);
    EXPECT_EQ(dotted_ipv4(hosts.back()), c.last);
    auto sorted = hosts;
    // adjacent_find compares neighbours only, so a copy is sorted to bring equal hosts together.
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "a host listed twice";
  }
  // The own address is a host like any other; the first occurrence keeps its place.
  const std::vector<AdapterAddress> two = {adapter("192.168.1.20", 24), adapter("10.9.9.1", 30),
                                           adapter("192.168.1.77", 24)};
  const auto hosts = build_scan_host_list(two);
  EXPECT_EQ(dotted_ipv4(hosts[19]), "192.168.1.20");
  EXPECT_EQ(texts({hosts[254], hosts[255]}), (std::vector<std::string>{"10.9.9.1", "10.9.9.2"}));
}

// The chunk size is the host count divided by 32, rounded up. For 254 hosts that is 8, giving 31
// full chunks and a last one of 254 - 248 = 6. For 33 it is 2, so there are 17 chunks and not 32.
TEST(SplitHostChunks, AtMostThirtyTwoConsecutiveSlices) {
  struct Case {
    std::size_t hosts, chunks, first, last;
  };
  for (const Case c : {Case{254, 32, 8, 6}, Case{100, 25, 4, 4}, Case{20, 20, 1, 1}, Case{33, 17, 2, 1}}) {
    SCOPED_TRACE(c.hosts);
    std::vector<std::uint32_t> hosts(c.hosts);
    for (std::size_t i = 0; i < hosts.size(); ++i) hosts[i] = std::uint32_t(i);
    const auto chunks = split_host_chunks(hosts);
    ASSERT_EQ(chunks.size(), c.chunks);
    EXPECT_EQ(chunks.front().size(), c.first);
    EXPECT_EQ(chunks.back().size(), c.last);
    std::vector<std::uint32_t> joined;
    for (const auto& chunk : chunks) joined.insert(joined.end(), chunk.begin(), chunk.end());
    // Joining the chunks must give back the input, so no host is lost, repeated or moved.
    EXPECT_EQ(joined, hosts);
  }
  EXPECT_TRUE(split_host_chunks({}).empty());
}

TEST(FilterBySerial, ExactBytesAndTheEmptySerial) {
  const std::vector<FoundDevice> found = {
      {"127.77.0.2", "SN-A", "K40"}, {"127.77.0.3", "", "K50"}, {"127.77.0.4", "sn-a", ""}, {"127.77.0.5", "SN-A", ""}};
  // nullopt switches the filter off. A given serial is compared byte by byte, so "sn-a" and a
  // trailing space do not match, and the devices that remain keep their order.
  EXPECT_EQ(filter_by_serial(found, std::nullopt), found);
  EXPECT_EQ(filter_by_serial(found, "SN-A"), (std::vector<FoundDevice>{found[0], found[3]}));
  EXPECT_EQ(filter_by_serial(found, ""), (std::vector<FoundDevice>{found[1]}));
  EXPECT_TRUE(filter_by_serial(found, "SN-A ").empty());
}

zksim::Fixture terminal_fixture(const std::string& serial, const std::string& name, std::uint32_t key = 0) {
  zksim::Fixture f;
  // Without a serial the option is not set at all, instead of being set to an empty value.
  if (!serial.empty()) f.options["~SerialNumber"] = serial;
  f.options["~DeviceName"] = name;
  f.key = key;
  return f;
}

// Probing never leaves 127.0.0.0/8: every other host is refused before any
// packet and recorded, so a test can see it was asked for.
class ProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_probe_hook([this](std::uint32_t host) {
      if ((host >> 24) == 127) return true;
      // Hosts are probed in parallel, so the hook can be called from several threads at once. The
      // tests read refused_ without the lock, but only after the probe call has returned.
      std::lock_guard lock(mutex_);
      refused_.push_back(host);
      return false;
    });
  }
  // The hook holds a pointer to this fixture and must be removed before the fixture is destroyed.
  void TearDown() override { set_probe_hook({}); }

  // Simulators on 127.77.0.2, .3, .4 (serials, one without) and .5 (another
  // key), all on one port. A block of its own, so no other test's simulator
  // on 127.0.0.1 is ever probed.
  void start_simulators() {
    const std::vector<std::pair<std::string, zksim::Fixture>> planned = {
        {"127.77.0.2", terminal_fixture("SN-2", "K40")},
        {"127.77.0.3", terminal_fixture("SN-3", "K50")},
        {"127.77.0.4", terminal_fixture("", "K60")},
        {"127.77.0.5", terminal_fixture("SN-5", "K70", 1234)},
    };
    for (const auto& [address, fixture] : planned) {
      auto server = std::make_unique<zksim::Server>(fixture);
      std::string error;
      ASSERT_TRUE(server->start(address, port_, error)) << address << ": " << error;
      // port_ is 0 for the first server and then holds the port that server reports. The later
      // ones are started on the same port, because a probe call takes a single port for all its
      // hosts.
      port_ = server->port();
      servers_.push_back(std::move(server));
    }
  }

  std::vector<std::uint32_t> loopback_hosts() const {
    std::vector<std::uint32_t> hosts;
    for (std::uint32_t last = 1; last <= 40; ++last) hosts.push_back(ip("127.77.0.0") + last);
    return hosts;
  }

  // Parallel probing fixes no order, so results are sorted before comparing. Sorting the addresses
  // as text is enough here, as they differ in one last digit.
  static std::vector<FoundDevice> sorted(std::vector<FoundDevice> found) {
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.ip < b.ip; });
    return found;
  }

  std::uint16_t port_ = 0;
  // In the order they were started: indexes 0 to 2 need no key, index 3 does.
  std::vector<std::unique_ptr<zksim::Server>> servers_;
  std::mutex mutex_;
  std::vector<std::uint32_t> refused_;
};

TEST_F(ProbeTest, FindsExactlyTheTerminalsThatAcceptTheKey) {
  start_simulators();
  // The simulator on .5 has key 1234, so with key 0 it must be missing from the result without
  // turning the whole call into an error.
  auto found = probe_hosts_in_parallel(loopback_hosts(), port_, 0);
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_EQ(sorted(*found), (std::vector<FoundDevice>{
                                {"127.77.0.2", "SN-2", "K40"}, {"127.77.0.3", "SN-3", "K50"}, {"127.77.0.4", "", "K60"}}));
  EXPECT_EQ(filter_by_serial(*found, "SN-3"), (std::vector<FoundDevice>{{"127.77.0.3", "SN-3", "K50"}}));
  EXPECT_EQ(filter_by_serial(*found, ""), (std::vector<FoundDevice>{{"127.77.0.4", "", "K60"}}));
  // Each session that was opened was also ended.
  for (std::size_t i = 0; i < 3; ++i) {
    const auto requests = servers_[i]->requests();
    EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [](const auto& r) { return r.command == 1001; }));
  }

  // With its key the fourth one answers too; terminals without a key never
  // ask for one, so they answer any.
  auto keyed = probe_hosts_in_parallel(loopback_hosts(), port_, 1234);
  ASSERT_TRUE(keyed.ok());
  EXPECT_EQ(sorted(*keyed).size(), 4u);
  EXPECT_EQ(filter_by_serial(*keyed, "SN-5"), (std::vector<FoundDevice>{{"127.77.0.5", "SN-5", "K70"}}));
  EXPECT_TRUE(refused_.empty());
}

TEST_F(ProbeTest, NoHostsStartNothingAndOtherNetworksAreRefused) {
  auto none = probe_hosts_in_parallel({}, 4370, 0);
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());

  const auto hosts = build_scan_host_list(std::vector<AdapterAddress>{adapter("192.0.2.10", 30)});
  auto refused = probe_hosts_in_parallel(hosts, 4370, 0);
  ASSERT_TRUE(refused.ok());
  EXPECT_TRUE(refused->empty());
  // The hook records hosts in the order the threads reach it, which can differ from run to run.
  std::sort(refused_.begin(), refused_.end());
  EXPECT_EQ(texts(refused_), (std::vector<std::string>{"192.0.2.9", "192.0.2.10"}));
}

// The command over the computer's real adapters: whatever they list is
// refused by the hook, so the answer is empty, and arguments bind as they should.
TEST_F(ProbeTest, ScanNetworkCommand) {
  CommandTable table;
  register_network_discovery_commands(table);
  const auto* command = table.find("scan_network");
  ASSERT_NE(command, nullptr);
  SharedState state("key");
  const AppHandle app([]() -> Result<std::string> { return std::string("/nonexistent"); }, {});
  // Builds a new context for each call, so the runs share only app and state.
  const auto run = [&](const json& args) {
    CommandContext call("scan_network", args, app, state);
    return command->handler(call);
  };

  // Null is accepted for all three arguments, and the call succeeds as if they had been left out.
  auto found = run(json{{"serial", nullptr}, {"port", nullptr}, {"password", nullptr}});
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(*found, json::array());
  for (const auto host : refused_) EXPECT_NE(host >> 24, 127u);

  // 70000 is above 65535, the largest port, and the -1 below cannot be an unsigned key. Both calls
  // must fail with a message that names the argument and the command.
  auto bad_port = run(json{{"port", 70000}});
  ASSERT_FALSE(bad_port.ok());
  EXPECT_NE(std::get<std::string>(bad_port.error()).find("invalid args `port` for command `scan_network`"), std::string::npos);
  auto bad_key = run(json{{"password", -1}});
  ASSERT_FALSE(bad_key.ok());
  EXPECT_NE(std::get<std::string>(bad_key.error()).find("invalid args `password` for command `scan_network`"), std::string::npos);
}

}  // namespace
}  // namespace mt::terminal
