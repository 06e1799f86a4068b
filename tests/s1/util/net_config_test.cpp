/*
 * Exercises the interfaces file in both directions: stanza text is parsed into a NetConfig by
 * interface name, and a list of NetConfig is written back as stanzas. The fixture places the file
 * below a temporary root, so a test first writes or flushes it there and then reads it through the
 * same path lookup. The last two tests use the NetConfigManager instance, which lists the network
 * cards of the machine that runs them, so their checks are put to each entry found instead of to a
 * named one.
 */
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/command_trap.h"
#include "support/temp_root.h"
#include "util/net/net_config.h"
#include "util/path/fixed_path.h"

namespace {

using util::net::NetConfig;

// A file that cannot be opened reads as an empty string, so the exact comparisons below also fail
// if nothing was written.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class NetConfigTest : public varnos::test::TempRootTest {
 protected:
  // The stream is a temporary that ends with the statement, so the text is flushed and the file
  // closed before a following Read opens it.
  void WriteInterfaces(const std::string& text) {
    std::ofstream(m_temp_root.Path(util::path::kNetworkInterfaces)) << text;
  }
  NetConfig Read(std::string name) { return util::net::GetNetConfigByName(name); }
};

TEST_F(NetConfigTest, StanzaOfOneInterfaceIsRead) {
  // The eth2 stanza mixes in a commented gateway, a tab as separator and trailing spaces. The eth3
  // stanza follows eth10 with neither a blank line nor an auto line between them.
  WriteInterfaces(
      "auto lo\niface lo inet loopback\n\n"
      "auto eth2\niface eth2 inet static\naddress 192.168.1.10\n# gateway 1.1.1.1 (comment)\n"
      "netmask\t255.255.255.0  \n\n"
      "auto eth10\niface eth10 inet static\naddress 10.9.9.9\ngateway 10.9.9.1\n"
      "iface eth3 inet dhcp\ndns-nameservers 8.8.8.8 8.8.4.4\n");
  const NetConfig eth2 = Read("eth2");
  EXPECT_EQ(eth2.mode, "static");
  EXPECT_EQ(eth2.address, "192.168.1.10");
  EXPECT_EQ(eth2.netmask, "255.255.255.0");
  EXPECT_EQ(eth2.gateway, "");
  EXPECT_EQ(eth2.dns, "");
  // The name field stays empty even for a stanza that was found, so a caller that needs it must
  // set it.
  EXPECT_EQ(eth2.name, "");
  // A name is matched whole, and a stanza ends at the next iface line.
  const NetConfig eth1 = Read("eth1");
  EXPECT_EQ(eth1.address, "");
  EXPECT_EQ(eth1.mode, "");
  const NetConfig eth10 = Read("eth10");
  EXPECT_EQ(eth10.address, "10.9.9.9");
  // The name servers stand after the iface line of eth3 and must not be credited to eth10.
  EXPECT_EQ(eth10.dns, "");
  const NetConfig eth3 = Read("eth3");
  EXPECT_EQ(eth3.mode, "dhcp");
  EXPECT_EQ(eth3.dns, "8.8.8.8 8.8.4.4");
  // No file: six empty fields.
  std::remove(m_temp_root.Path(util::path::kNetworkInterfaces).c_str());
  EXPECT_EQ(Read("eth2").mode, "");
}

TEST_F(NetConfigTest, FlushWritesLoopbackAndStaticEntriesOnly) {
  const std::string path = m_temp_root.Path(util::path::kNetworkInterfaces);
  ASSERT_TRUE(util::net::FlushNicToFile({}));
  EXPECT_EQ(ReadFile(path), "auto lo\niface lo inet loopback\n\n");
  // The values go in the order mode, address, netmask, gateway, dns, name. All six are strings, so
  // a swapped pair would still compile.
  NetConfig dhcp{"dhcp", "10.0.0.2", "255.0.0.0", "", "", "eth0"};
  ASSERT_TRUE(util::net::FlushNicToFile({dhcp, dhcp}));
  // The loopback text appears once although this is the second flush: the file is replaced, not
  // appended to. The dhcp entries are left out even though they carry an address.
  EXPECT_EQ(ReadFile(path), "auto lo\niface lo inet loopback\n\n");
  NetConfig fixed{"static", "192.168.1.10", "255.255.255.0", "192.168.1.1", "8.8.8.8", "eth2"};
  NetConfig no_address{"static", "", "255.255.255.0", "", "", "eth3"};
  ASSERT_TRUE(util::net::FlushNicToFile({dhcp, fixed, no_address}));
  EXPECT_EQ(ReadFile(path),
            "auto lo\niface lo inet loopback\n\n"
            "auto eth2\niface eth2 inet static\naddress 192.168.1.10\nnetmask 255.255.255.0\n"
            "gateway 192.168.1.1\ndns-nameservers 8.8.8.8\n\n");
  // What was written reads back.
  const NetConfig back = Read("eth2");
  EXPECT_EQ(back.address, fixed.address);
  EXPECT_EQ(back.gateway, fixed.gateway);
  EXPECT_EQ(back.dns, fixed.dns);
  // A folder that is gone: reported, nothing half-written.
  EXPECT_EQ(::setenv("VARNOS_ROOT", (m_temp_root.Root() + "/gone").c_str(), 1), 0);
  // The root is looked up at the time of the call, so changing the variable after the fixture's
  // set-up is enough to make this write fail.
  EXPECT_FALSE(util::net::FlushNicToFile({fixed}));
  ::setenv("VARNOS_ROOT", m_temp_root.Root().c_str(), 1);
}

TEST(NetText, TrimOnlyRemovesSpaces) {
  std::string text = "  \taddress  ";
  // The two leading spaces go, the tab behind them stops the trimming at the front, and the two
  // trailing spaces go.
  util::net::Trim(text);
  EXPECT_EQ(text, "\taddress");
  text = "   ";
  util::net::Trim(text);
  EXPECT_EQ(text, "");
  EXPECT_EQ(util::net::GetTrimString("address  1.2.3.4  ", "address"), "1.2.3.4");
  // An empty netmask, gateway or dns produces no line at all, and the stanza still closes with a
  // blank line.
  EXPECT_EQ(util::net::MarshalNicSetup("eth2", "static", "1.2.3.4", "", "", ""),
            "auto eth2\niface eth2 inet static\naddress 1.2.3.4\n\n");
}

TEST_F(NetConfigTest, ScanListsThisHostsInterfacesAndSetMovesAnEntryToTheEnd) {
  util::net::NetConfigManager* manager = util::net::NetConfigManager::GetInstance();
  manager->ReadNetCardInformation();
  const std::vector<NetConfig> scanned = manager->GetNetConfig();
  // With no card besides the loopback the list may be empty, and the loop then checks nothing.
  for (const NetConfig& c : scanned) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(c.name.empty());
    EXPECT_EQ(c.name.find("can"), std::string::npos);
    EXPECT_NE(c.address, "127.0.0.1");
    if (!c.address.empty()) {
      EXPECT_EQ(c.mode, "dhcp");  // no interfaces file here
    }
  }
  EXPECT_FALSE(manager->SetNetConfig(NetConfig{"static", "1.2.3.4", "", "", "", "no-such-nic"}));
  // Two entries are needed to see the move: with one, the front entry is also the last.
  if (scanned.size() >= 2) {
    NetConfig changed{"static", "192.168.9.9", "255.255.255.0", "", "", scanned.front().name};
    ASSERT_TRUE(manager->SetNetConfig(changed));
    const std::vector<NetConfig> after = manager->GetNetConfig();
    // An unchanged size shows that the old entry was replaced and not kept beside the new one.
    ASSERT_EQ(after.size(), scanned.size());
    EXPECT_EQ(after.back().name, changed.name);
    EXPECT_EQ(after.back().address, "192.168.9.9");
  }
}

// An interface without a static setting is read live: the gateway of the last default
// route of the root's routing table and the last name server of the root's resolver
// settings, read directly. Stand-ins of the commands a shell would run give another
// address, and note that they ran.
TEST_F(NetConfigTest, ALiveInterfaceTakesTheRootsRouteAndNameServerWithoutACommand) {
  // Addresses are hexadecimal with the bytes reversed: FE0110AC read in pairs from the end is AC
  // 10 01 FE, or 172.16.1.254. That row wins by position although its metric of 200 is above the
  // 100 of the first default route. The later rows, with a bad gateway or too few columns, must
  // not displace it.
  std::ofstream(m_temp_root.Path(util::path::kRouteTable))
      << "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
      << "eth0\t00000000\t010200C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"  // default via 192.0.2.1
      << "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"    // 192.0.2.0/24, no gateway
      << "eth1\t0000000A\t0101000A\t0003\t0\t0\t0\t000000FF\t0\t0\t0\n"    // 10.0.0.0/8 via 10.0.1.1
      << "eth1\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n"    // default, no gateway
      << "eth1\t00000000\t0202000A\t0002\t0\t0\t0\t00000000\t0\t0\t0\n"    // default, not up
      << "eth2\t00000000\tFE0110AC\t0003\t0\t0\t200\t00000000\t0\t0\t0\n"  // default via 172.16.1.254
      << "eth2\t00000000\tnothex!!\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
      << "eth3 00000000\n";
  // Both comment marks are covered, as are leading blanks and a tab separator. The bare keyword at
  // the end must not wipe out the address found before it.
  std::ofstream(m_temp_root.Path(util::path::kResolverConfig))
      << "# nameserver 9.9.9.9\nsearch example.org\nnameserver 192.0.2.53\n; nameserver 9.9.9.8\n"
      << "  nameserver\t198.51.100.53  \nnameserver\n";
  varnos::test::CommandTrap trap(m_temp_root.Root() + "/bin", {"ip", "awk", "cat"});
  util::net::NetConfigManager* manager = util::net::NetConfigManager::GetInstance();

  // Returns what one more read added: entries from the old list size onwards, so those left by
  // earlier reads or by SetNetConfig are not checked.
  const auto live = [&] {
    const std::size_t before = manager->GetNetConfig().size();
    manager->ReadNetCardInformation();
    const std::vector<NetConfig> all = manager->GetNetConfig();
    std::vector<NetConfig> read;
    for (std::size_t i = before; i < all.size(); ++i) {
      if (all[i].mode == "dhcp") read.push_back(all[i]);
    }
    return read;
  };
  const std::vector<NetConfig> read = live();
  // Skipping leaves the test here, so the part without the files does not run either.
  if (read.empty()) GTEST_SKIP() << "this host has no IPv4 interface besides the loopback";
  for (const NetConfig& c : read) {
    SCOPED_TRACE(c.name);
    // The same gateway is expected for each interface, whatever the Iface column of the winning
    // row says.
    EXPECT_EQ(c.gateway, "172.16.1.254");
    EXPECT_EQ(c.dns, "198.51.100.53");
  }
  EXPECT_EQ(trap.Ran(), std::vector<std::string>{});

  // Without the files under the root nothing of the host's is taken.
  std::remove(m_temp_root.Path(util::path::kRouteTable).c_str());
  std::remove(m_temp_root.Path(util::path::kResolverConfig).c_str());
  for (const NetConfig& c : live()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.gateway, "");
    EXPECT_EQ(c.dns, "");
  }
  // Missing files must not lead to a fallback on the commands either.
  EXPECT_EQ(trap.Ran(), std::vector<std::string>{});
}

}  // namespace
