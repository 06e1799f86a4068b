/*
 * Checks what emGetSrcMacAddress gives for an address set by the test, for no adapter at all and
 * for the adapter of the host. The chosen adapter is state that outlives a test, so the fixture
 * puts the host adapter back after each one, and the last test relies on that.
 */
#include <cstdio>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "ec_master.h"

namespace {

class EcMasterAdapterTest : public testing::Test {
 protected:
  void TearDown() override { ecatSimUseHostAdapter(); }
};

TEST_F(EcMasterAdapterTest, SetAddressIsReturnedForInstanceZeroOnly) {
  const ETHERNET_ADDRESS set{{0x00, 0x1b, 0xa9, 0x7f, 0xe0, 0x0c}};
  ecatSimSetSrcMacAddress(&set);
  ETHERNET_ADDRESS mac{};
  ASSERT_EQ(emGetSrcMacAddress(0, &mac), EC_E_NOERROR);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(mac.b), 6), std::string(reinterpret_cast<const char*>(set.b), 6));

  // Known bytes in the buffer show that the refused call did not write to it.
  ETHERNET_ADDRESS untouched{{1, 2, 3, 4, 5, 6}};
  EXPECT_EQ(emGetSrcMacAddress(1, &untouched), EC_E_INVALIDPARM);
  EXPECT_EQ(untouched.b[0], 1);
  EXPECT_EQ(emGetSrcMacAddress(0, nullptr), EC_E_INVALIDPARM);
}

TEST_F(EcMasterAdapterTest, NoAdapterIsAFailure) {
  ecatSimSetSrcMacAddress(nullptr);
  ETHERNET_ADDRESS mac{{9, 9, 9, 9, 9, 9}};
  EXPECT_EQ(emGetSrcMacAddress(0, &mac), EC_E_NOTFOUND);
  EXPECT_EQ(mac.b[0], 9);
}

// The host adapter: when the machine has an Ethernet interface, its address is the one
// the kernel reports for the first such interface by name.
TEST_F(EcMasterAdapterTest, HostAdapterIsAnInterfaceOfThisMachine) {
  ETHERNET_ADDRESS mac{};
  const EC_T_DWORD result = emGetSrcMacAddress(0, &mac);
  if (result == EC_E_NOTFOUND) GTEST_SKIP() << "no Ethernet interface on this machine";
  ASSERT_EQ(result, EC_E_NOERROR);
  // Six pairs of digits, five colons and the closing zero make 12 + 5 + 1 = 18.
  char text[18];
  std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac.b[0], mac.b[1], mac.b[2],
                mac.b[3], mac.b[4], mac.b[5]);
  bool listed = false;
  std::ifstream names("/proc/net/dev");
  std::string line;
  while (std::getline(names, line)) {
    const auto colon = line.find(':');
    // The heading lines of /proc/net/dev have no colon; interface names stand before one, padded
    // with spaces on the left.
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    name.erase(0, name.find_first_not_of(' '));
    std::ifstream address("/sys/class/net/" + name + "/address");
    std::string value;
    // The kernel writes the address in lower case hexadecimal, as %02x does, so the texts compare
    // directly.
    if (address >> value && value == text) listed = true;
  }
  EXPECT_TRUE(listed) << text;
}

}  // namespace
