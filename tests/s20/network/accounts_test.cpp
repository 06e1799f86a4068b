// Commands of accounts and the controller's network: operator accounts, the system
// account's password reset, the service interfaces in the interfaces file, the MAC address.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "database/logic/user_manager.h"
#include "support/hmi_rig.h"
#include "support/log_capture.h"
#include "util/file/file_replace.h"
#include "util/net/net_config.h"
#include "util/path/fixed_path.h"

namespace varnos {
namespace test {
namespace {

// Gives the raw bytes of one record as a request payload. Each text is cut to its field's size
// minus one, and copy() adds no ending zero of its own.
std::string UserPayload(int32_t id, int32_t level, const std::string& name, const std::string& password) {
  User u;
  u.id = id;
  u.level = level;
  name.copy(u.name, sizeof(u.name) - 1);
  password.copy(u.password, sizeof(u.password) - 1);
  return Bytes(u);
}

// Shared base of the account, password and network tests. GoogleTest builds a new fixture, and so
// a new rig, for each test.
class HmiAccounts : public ::testing::Test {
 protected:
  // A derived fixture with its own SetUp must call this one first, as HmiNetwork does, or it skips
  // this check and the table's set-up.
  void SetUp() override { ASSERT_EQ(UserManager::GetInstance()->InitUserTable(true), 0); }
  // The ids of the replies to one request.
  std::vector<uint16_t> Answers(uint16_t id, uint16_t arg, const std::string& payload = std::string()) {
    // Order and number of replies are kept, so a comparison with Ids{29} also proves that there
    // was exactly one reply, and an empty list means silence rather than a refusal.
    std::vector<uint16_t> ids;
    for (const HmiReply& r : rig.Send(id, arg, payload)) ids.push_back(r.id);
    return ids;
  }
  HmiRig rig;
};

TEST_F(HmiAccounts, UsersAreAddedVerifiedAndUpdatedByName) {
  using Ids = std::vector<uint16_t>;
  // For request 35 the argument picks the action: 0 adds, 2 verifies, 3 updates and 4 is the idle
  // check. Reply 29 accepts, 30 refuses.
  EXPECT_EQ(Answers(35, 0, UserPayload(0, 2, "net_op", "first")), Ids{29});
  EXPECT_EQ(Answers(35, 2, UserPayload(0, 2, "net_op", "first")), Ids{29});
  EXPECT_EQ(Answers(35, 2, UserPayload(0, 2, "net_op", "wrong")), Ids{30});
  EXPECT_EQ(Answers(35, 2, UserPayload(0, 1, "net_op", "first")), Ids{30});  // another level
  // Update finds the account by name, whatever id the payload carries.
  EXPECT_EQ(Answers(35, 3, UserPayload(9999, 2, "net_op", "second")), Ids{29});
  // The update's own reply doesn't show what was stored; verifying with the new password does.
  EXPECT_EQ(Answers(35, 2, UserPayload(0, 2, "net_op", "second")), Ids{29});
  EXPECT_FALSE(UserManager::GetInstance()->CheckUserExist(9999));
  // A name no account has: refused, nothing added.
  EXPECT_EQ(Answers(35, 3, UserPayload(0, 2, "nobody_here", "x")), Ids{30});
  UserAccount none;
  EXPECT_FALSE(UserManager::ReadUser("nobody_here", none));
  // Unanswered actions, and a record cut short.
  EXPECT_TRUE(Answers(35, 1, UserPayload(0, 2, "net_op", "x")).empty());
  EXPECT_TRUE(Answers(35, 5).empty());
  EXPECT_EQ(Answers(35, 0, std::string(87, 'a')), Ids{30});
}

TEST_F(HmiAccounts, IdleCheckAsksTheMotionTask) {
  auto& busy = rig.kit.Op<bool()>("MotionTask", "MUBusy");
  busy.value = true;
  EXPECT_EQ(Answers(35, 4), std::vector<uint16_t>{30});
  busy.value = false;
  EXPECT_EQ(Answers(35, 4), std::vector<uint16_t>{29});
}

class HmiPasswordReset : public HmiAccounts {
 protected:
  // ASSERT_TRUE needs a function returning void. A failure here ends only this helper, not the
  // test that called it.
  void SetPassword(const std::string& text) {
    const std::string path = util::path::FixedPath("/home/tovik/robotcfg/reset_password");
    ASSERT_TRUE(util::file::ReplaceFile(path, text, 0600));
  }
  // The setting file lies outside the fixture and would outlive the test. Removing a file that is
  // already gone does no harm, since the result is ignored.
  void TearDown() override { std::remove(util::path::FixedPath("/home/tovik/robotcfg/reset_password").c_str()); }
};

TEST_F(HmiPasswordReset, ChpasswdGetsTheAccountLineOnItsInputOnly) {
  ::mkdir(util::path::FixedPath("/home/tovik").c_str(), 0700);
  ::mkdir(util::path::FixedPath("/home/tovik/robotcfg").c_str(), 0700);
  // Must exist before the request is sent, so that the lines logged while it is handled are
  // captured for the password search below.
  LogCapture log;
  SetPassword("Res3t-pw\nignored second line\n");
  // This command replies twice: 29 for the request, then the outcome, 29 or 30. The extra
  // parentheses keep the commas in the braces from splitting the macro's arguments.
  EXPECT_EQ(Answers(318, 0), (std::vector<uint16_t>{29, 29}));
  ASSERT_EQ(rig.record->programs.size(), 1u);
  // The pair holds the command's words and the text given to its input. Matching a list of one
  // word shows that the password is not among the arguments.
  EXPECT_EQ(rig.record->programs[0].first, std::vector<std::string>{"chpasswd"});
  // Only the file's first line is used: "Res3t-pw\nignored second line\n" becomes the account
  // name, a colon, "Res3t-pw" and one line break.
  EXPECT_EQ(rig.record->programs[0].second, "tovik:Res3t-pw\n");
  for (const auto& line : log.Lines()) EXPECT_EQ(line.second.find("Res3t-pw"), std::string::npos) << line.second;

  // A failing tool is reported as a failure.
  rig.record->program_status = 1;
  EXPECT_EQ(Answers(318, 0), (std::vector<uint16_t>{29, 30}));
  // Back to success, so that a 30 in the cases below can't come from a failing tool.
  rig.record->program_status = 0;

  // No usable password: the account is not touched.
  struct Case {
    const char* what;
    const char* setting;  // null: no setting file
  };
  // "\n" is a file that exists but whose first line is empty. With "a:b" the account line would
  // hold two colons.
  const Case refused[] = {{"no setting", nullptr}, {"empty", "\n"}, {"a colon would name another field", "a:b"}};
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    if (c.setting) {
      SetPassword(c.setting);
    } else {
      // The file written at the start of the test is still there, so the case without a setting
      // has to delete it.
      std::remove(util::path::FixedPath("/home/tovik/robotcfg/reset_password").c_str());
    }
    // Runs recorded earlier are dropped; an empty list afterwards then proves that this case
    // started no program.
    rig.record->programs.clear();
    EXPECT_EQ(Answers(318, 0), (std::vector<uint16_t>{29, 30}));
    EXPECT_TRUE(rig.record->programs.empty());
  }
}

// ---- service network interfaces --------------------------------------------------------

std::string IpPayload(int32_t interface, const std::string& address, const std::string& netmask = "",
                      const std::string& gateway = "", const std::string& dns = "") {
  // The record is a 4-byte interface number and four 16-byte texts, 4 + 4 * 16 = 68 bytes,
  // zero-filled so that shorter texts end in a zero.
  std::string p(68, '\0');
  std::memcpy(&p[0], &interface, 4);
  int offset = 4;
  for (const std::string* text : {&address, &netmask, &gateway, &dns}) {
    // The texts land at offsets 4, 20, 36 and 52. One of 16 characters or more fills its field and
    // leaves no ending zero, which one of the refused cases relies on.
    text->copy(&p[offset], std::min<size_t>(text->size(), 16));
    offset += 16;
  }
  return p;
}

// A file that can't be opened reads as an empty text, not as an error.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class HmiNetwork : public HmiAccounts {
 protected:
  void SetUp() override {
    HmiAccounts::SetUp();
    m_path = util::path::FixedPath(util::path::kNetworkInterfaces);
    ::mkdir(util::path::FixedPath("/etc").c_str(), 0755);
    ::mkdir(util::path::FixedPath("/etc/network").c_str(), 0755);
    // Each network test starts from the same text, whatever an earlier one wrote.
    ASSERT_TRUE(util::file::ReplaceFile(m_path, kOriginal));
  }
  // The eth3 stanza has a netmask but no address on purpose: the test of interface 1 expects
  // exactly that mix.
  static constexpr const char* kOriginal =
      "auto lo\niface lo inet loopback\n\nauto eth3\niface eth3 inet static\nnetmask 255.255.0.0\n\n";
  std::string m_path;
};

TEST_F(HmiNetwork, BadRequestsLeaveTheInterfacesFileAlone) {
  struct Case {
    const char* what;
    std::string payload;
  };
  // Each payload has a single flaw. "1111.2.3.4567890" is exactly 16 characters, so its field has
  // no zero, and the last case drops one byte of the 68.
  const Case cases[] = {
      {"a number above 255", IpPayload(0, "192.168.1.300")},
      {"a line break", IpPayload(0, "10.0.0.1\nup rm")},
      {"a letter", IpPayload(0, "10.0.0.a")},
      {"three numbers", IpPayload(0, "10.0.0")},
      {"five numbers", IpPayload(0, "10.0.0.1.1")},
      {"an empty number", IpPayload(0, "10..0.1")},
      {"a leading space", IpPayload(0, " 10.0.0.1")},
      {"a bad netmask", IpPayload(0, "10.0.0.1", "255.255.255.0 ")},
      {"a bad gateway", IpPayload(0, "10.0.0.1", "", "1.2.3.-4")},
      {"a bad name server", IpPayload(0, "10.0.0.1", "", "", "8.8.8.8\r")},
      {"a full field without its end", IpPayload(0, "1111.2.3.4567890")},
      {"interface 2", IpPayload(2, "10.0.0.1")},
      {"interface -1", IpPayload(-1, "10.0.0.1")},
      {"an unmanaged interface", IpPayload(1, "10.0.0.1")},
      {"a record cut short", IpPayload(0, "10.0.0.1").substr(0, 67)},
  };
  // Makes eth2 a managed interface, which the valid-request test below reaches as number 0.
  // Interface 1 stays unmanaged here.
  util::net::NetConfigManager::GetInstance()->AddNetConfig({"static", "", "", "", "", "eth2"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Answers(227, 0, c.payload), std::vector<uint16_t>{30});
    // Compared byte for byte after every case, so even a partial rewrite would show.
    EXPECT_EQ(ReadAll(m_path), kOriginal);
  }
}

TEST_F(HmiNetwork, AValidRequestRewritesTheFileAndIsReadBack) {
  util::net::NetConfigManager::GetInstance()->AddNetConfig({"static", "", "", "", "", "eth2"});
  EXPECT_EQ(Answers(227, 0, IpPayload(0, "192.168.10.5", "255.255.255.0", "192.168.10.1", "8.8.8.8")),
            std::vector<uint16_t>{29});
  const std::string text = ReadAll(m_path);
  // Position 0 means that the loopback stanza is still at the top of the rewritten file.
  EXPECT_EQ(text.find("auto lo\niface lo inet loopback\n"), 0u) << text;
  EXPECT_NE(text.find("auto eth2\niface eth2 inet static\naddress 192.168.10.5\nnetmask 255.255.255.0\n"
                      "gateway 192.168.10.1\ndns-nameservers 8.8.8.8\n"),
            std::string::npos)
      << text;
  // Interface 0 is read back from the file; interface 1 has a stanza in the original
  // only (the rewrite lists the managed interfaces), and no stanza reads as empty texts.
  auto r = rig.Send(228, 0, Bytes<int32_t>(0));
  // Asserted, not expected, because the lines below index the reply and read at fixed offsets in
  // its data.
  ASSERT_EQ(r.size(), 1u);
  ASSERT_EQ(r[0].id, 228);
  ASSERT_EQ(r[0].data.size(), 68u);
  EXPECT_EQ(r[0].As<int32_t>(0), 0);
  EXPECT_STREQ(r[0].data.c_str() + 4, "192.168.10.5");
  EXPECT_STREQ(r[0].data.c_str() + 20, "255.255.255.0");
  EXPECT_STREQ(r[0].data.c_str() + 36, "192.168.10.1");
  EXPECT_STREQ(r[0].data.c_str() + 52, "8.8.8.8");
  // Empty texts are allowed: the stanza keeps only the address.
  EXPECT_EQ(Answers(227, 0, IpPayload(0, "10.1.2.3")), std::vector<uint16_t>{29});
  r = rig.Send(228, 0, Bytes<int32_t>(0));
  EXPECT_STREQ(r[0].data.c_str() + 4, "10.1.2.3");
  // The netmask written by the first request is gone: an empty text clears the old value instead
  // of keeping it.
  EXPECT_STREQ(r[0].data.c_str() + 20, "");
  EXPECT_EQ(Answers(228, 0, Bytes<int32_t>(7)), std::vector<uint16_t>{30});
}

TEST_F(HmiNetwork, TheVisionInterfaceWithoutAnAddressReadsEmpty) {
  // Nothing is written first, so the answer comes from the eth3 stanza that SetUp put in the file.
  const auto r = rig.Send(228, 0, Bytes<int32_t>(1));
  ASSERT_EQ(r.size(), 1u);
  ASSERT_EQ(r[0].data.size(), 68u);
  EXPECT_EQ(r[0].As<int32_t>(0), 1);
  EXPECT_STREQ(r[0].data.c_str() + 4, "");
  EXPECT_STREQ(r[0].data.c_str() + 20, "255.255.0.0");
}

TEST_F(HmiAccounts, MacAddressInSimulationEndsInAZero) {
  rig.kit.Attr<bool>("@controller", "simu_mode") = true;
  auto r = rig.Send(72, 7);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].id, 72);
  EXPECT_EQ(r[0].arg, 7);
  // The length 18 takes in the literal's own ending zero: six pairs and five colons make 17
  // characters, plus one.
  EXPECT_EQ(r[0].data, std::string("FF:FF:FF:FF:FF:FF", 18));
  // On a controller: the bus adapter's address without a zero, or HMI_ERR without one.
  rig.kit.Attr<bool>("@controller", "simu_mode") = false;
  r = rig.Send(72, 7);
  ASSERT_EQ(r.size(), 1u);
  // Whether an adapter is found depends on the machine running the test, so both outcomes are
  // accepted, each with its own check.
  if (r[0].id == 72) {
    EXPECT_EQ(r[0].data.size(), 17u);
    EXPECT_EQ(r[0].data.find('\0'), std::string::npos);
  } else {
    EXPECT_EQ(r[0].id, 30);
  }
}

}  // namespace
}  // namespace test
}  // namespace varnos
