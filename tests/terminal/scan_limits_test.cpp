/*
 * Checks that network scans can be held to the loopback block. It covers the parsing of a host
 * list, the test for a loopback address, and limit_scans together with a real scan against
 * simulated terminals. limit_scans acts through settings shared by the whole process, so the scan
 * tests use a fixture that clears them afterwards.
 */
#include "scan_limits.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "terminal/network_discovery.hpp"
#include "zk_sim.hpp"

namespace mt::shell_host {
namespace {

// Gives the address in host byte order, the form in which the tests pass and compare hosts.
std::uint32_t ip(const char* text) {
  in_addr address{};
  inet_pton(AF_INET, text, &address);
  return ntohl(address.s_addr);
}

TEST(ParseScanHosts, LoopbackAddressesOnly) {
  auto two = parse_scan_hosts("127.0.0.2,127.0.0.3");
  ASSERT_TRUE(two.ok()) << two.error();
  EXPECT_EQ(*two, (std::vector<std::uint32_t>{ip("127.0.0.2"), ip("127.0.0.3")}));
  auto one = parse_scan_hosts("127.9.8.7");
  ASSERT_TRUE(one.ok());
  EXPECT_EQ(*one, (std::vector<std::uint32_t>{ip("127.9.8.7")}));
  // One bad entry refuses the whole list, even after a good one. A trailing comma counts as an
  // empty entry, and spaces are not trimmed.
  for (const char* bad : {"", "10.0.0.2", "127.0.0.2,192.168.1.4", "127.0.0.x", "127.0.0.2,", " 127.0.0.2"}) {
    EXPECT_FALSE(parse_scan_hosts(bad).ok()) << bad;
  }
}

TEST(LoopbackHost, OnlyTheLoopbackBlock) {
  EXPECT_TRUE(is_loopback_host(ip("127.0.0.1")));
  EXPECT_TRUE(is_loopback_host(ip("127.255.255.254")));
  EXPECT_FALSE(is_loopback_host(ip("126.255.255.255")));
  EXPECT_FALSE(is_loopback_host(ip("128.0.0.1")));
  EXPECT_FALSE(is_loopback_host(ip("192.168.1.10")));
}

class ScanLimitsTest : public ::testing::Test {
 protected:
  // Both settings outlive a test; left in place, they would also govern scans made by later tests.
  void TearDown() override {
    terminal::set_probe_hook({});
    terminal::set_scan_host_source({});
  }
};

// The named hosts replace the adapters' subnets, and each of them is probed.
TEST_F(ScanLimitsTest, GivenHostsReplaceTheAdaptersList) {
  std::vector<std::unique_ptr<zksim::Server>> servers;
  std::uint16_t port = 0;
  for (const auto& [address, serial] : {std::pair{"127.78.0.2", "SN-A"}, std::pair{"127.78.0.3", "SN-B"}}) {
    zksim::Fixture fixture;
    fixture.options["~SerialNumber"] = serial;
    fixture.options["~DeviceName"] = "K40";
    auto server = std::make_unique<zksim::Server>(fixture);
    std::string error;
    ASSERT_TRUE(server->start(address, port, error)) << address << ": " << error;
    // The first server starts with port 0 and reports the port it got. The second reuses it on its
    // own address, because a scan takes a single port.
    port = server->port();
    servers.push_back(std::move(server));
  }
  // No server was started on the third address, so it must be missing from the result.
  limit_scans({ip("127.78.0.2"), ip("127.78.0.3"), ip("127.78.0.4")});
  auto found = terminal::scan_local_subnets(port, 0, std::nullopt);
  ASSERT_TRUE(found.ok()) << found.error();
  // Sorted so that the order of the answers does not matter.
  std::sort(found->begin(), found->end(), [](const auto& a, const auto& b) { return a.ip < b.ip; });
  EXPECT_EQ(*found, (std::vector<terminal::FoundDevice>{{"127.78.0.2", "SN-A", "K40"}, {"127.78.0.3", "SN-B", "K40"}}));
  auto one = terminal::scan_local_subnets(port, 0, std::string("SN-B"));
  ASSERT_TRUE(one.ok());
  EXPECT_EQ(*one, (std::vector<terminal::FoundDevice>{{"127.78.0.3", "SN-B", "K40"}}));
}

// Without a list the scan goes over the adapters' subnets, none of which is
// loopback: every one of their hosts is refused before any packet.
TEST_F(ScanLimitsTest, WithoutAListNothingLeavesTheLoopbackBlock) {
  limit_scans({});
  auto found = terminal::scan_local_subnets(terminal::kDefaultTerminalPort, 0, std::nullopt);
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_TRUE(found->empty());
}

}  // namespace
}  // namespace mt::shell_host
