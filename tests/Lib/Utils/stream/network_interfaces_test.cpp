/*
 * Checks how the default gateway interface is picked from routing-table text, how a netmask
 * becomes a prefix length, and how IPv4 interfaces are named and listed. Most cases feed fixed
 * text or values, so they do not depend on the machine. The two tests that query the real system
 * check properties that hold on differing hosts, including one without a default route.
 */
#include "utils/network_interfaces.h"

#include <arpa/inet.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "test_paths.h"

namespace {

// A routing-table line as the kernel writes it: tab-separated, padded to 127.
std::string RouteLine(const std::string& iface, const std::string& destination, int metric) {
  std::string line =
      iface + "\t" + destination + "\t00000000\t0003\t0\t0\t" + std::to_string(metric) + "\t00000000\t0\t0\t0";
  // With the newline a line is 128 characters long, the shape the parser has to accept.
  line.resize(127, ' ');
  return line + "\n";
}

const std::string kRouteHeader = [] {
  std::string line = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT";
  line.resize(127, ' ');
  return line + "\n";
}();

TEST(DefaultGatewayInterface, FromTheRouteTableFixture) {
  std::ifstream table(test_support::DataPath("net/proc_net_route"));
  ASSERT_TRUE(table.is_open());
  EXPECT_EQ(utils::GetDefaultGwIface(table), "eth0");
}

TEST(DefaultGatewayInterface, LowestMetricWinsAndTheFirstOnEqualMetrics) {
  struct Case {
    const char* name;
    std::string table;
    std::string expected;
  };
  const Case cases[] = {
      {"lower metric later", kRouteHeader + RouteLine("eth0", "00000000", 100) + RouteLine("wlan0", "00000000", 50),
       "wlan0"},
      {"equal metrics", kRouteHeader + RouteLine("eth0", "00000000", 100) + RouteLine("wlan0", "00000000", 100),
       "eth0"},
      {"no default route", kRouteHeader + RouteLine("eth0", "0000A8C0", 0), ""},
      {"header only", kRouteHeader, ""},
      {"empty", "", ""},
      {"too few fields", "eth0\t00000000\t0\t0\t0\t0\n", ""},
      {"unpadded lines", "eth1\t00000000\t0\t0003\t0\t0\t7\t0\t0\t0\t0\n", "eth1"},
      // The metric lies beyond the 127th character, so the line is cut into
      // pieces and neither piece counts.
      {"overlong line", "eth2\t00000000\t" + std::string(120, '0') + "\t0\t0\t0\t1\t0\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::istringstream in(c.table);
    EXPECT_EQ(utils::GetDefaultGwIface(in), c.expected);
  }
}

TEST(DefaultGatewayInterface, OfThisMachineIsAKnownInterfaceOrNone) {
  const std::string iface = utils::GetDefaultGwIface();
  // A machine without a default route is valid, so an empty name passes.
  if (iface.empty()) return;
  const std::string contents = test_support::ReadFile("/proc/net/route");
  EXPECT_NE(contents.find(iface + "\t00000000"), std::string::npos);
}

TEST(Netmask, PrefixLength) {
  const std::pair<const char*, int> cases[] = {{"255.255.255.0", 24},   {"255.255.254.0", 23}, {"0.0.0.0", 0},
                                               {"255.255.255.255", 32}, {"255.255.240.0", 20}, {"255.0.0.0", 8}};
  for (const auto& [mask, bits] : cases) {
    SCOPED_TRACE(mask);
    in_addr addr{};
    ASSERT_EQ(::inet_pton(AF_INET, mask, &addr), 1);
    EXPECT_EQ(utils::calc_netmask(addr.s_addr), bits);
  }
}

TEST(NetworkInterfaces, NamesAreReducedToSafeCharacters) {
  EXPECT_EQ(utils::details::SanitizeInterfaceName("eth0:1"), "eth0_1");
  EXPECT_EQ(utils::details::SanitizeInterfaceName("br-lan_2"), "br-lan_2");
  // The last letter is two bytes in UTF-8 and each byte is replaced, hence two underscores at the
  // end.
  EXPECT_EQ(utils::details::SanitizeInterfaceName("w l.a/n\xc3\xa9"), "w_l_a_n__");
}

TEST(NetworkInterfaces, ListsIpv4InterfacesOtherThanLoopback) {
  // Tests the shape alone, with an optional prefix length; the range of the numbers is not looked
  // at.
  const std::regex address(R"((\d{1,3}\.){3}\d{1,3}(/\d{1,2})?)");
  const std::regex name(R"([A-Za-z0-9_-]+)");
  for (const utils::NetworkInterface& item : utils::GetNetworkInterfaces()) {
    SCOPED_TRACE(item.name);
    EXPECT_NE(item.name, "lo");
    EXPECT_TRUE(std::regex_match(item.name, name));
    EXPECT_TRUE(std::regex_match(item.address, address)) << item.address;
  }
}

}  // namespace
