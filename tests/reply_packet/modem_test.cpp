// getqil on the serial node: the session runs it as a child program on
// the caller's line (the testbed's child with the line inherited), and
// the caller, at the far end of the modem emulator, sends his reply
// packet with lrzsz's sz.
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "platform/process.h"
#include "tests/sessions/line_caller.h"

using namespace demo;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

struct ModemPacket : ChildOnTheLine {
  fs::path outbox, packet;
  std::string bytes;
  void SetUp() override {
    ChildOnTheLine::SetUp();
    install_testbed(d);
    ::setenv("TESTBED_USER_ID", "5", 1);
    outbox = d.work / "outbox";
    fs::create_directories(outbox);
    fs::create_directories(d.work / "work");
    packet = outbox / "ID5.QIL";
    std::mt19937 random(5);
    for (int i = 0; i < 3000; ++i) bytes += static_cast<char>(random());
    std::ofstream(packet, std::ios::binary) << bytes;
    // An earlier packet still waiting is replaced.
    std::ofstream(d.work / "work" / "ID5.QIL") << "old";
    const fs::path spec = d.work / "testbed.child";
    std::ofstream(spec) << bin("getqil") << "\n"
                        << (d.bbs / "TARNINIT.2").string() << " 5 2 R z 0\n128\n";
    ::setenv("TESTBED_MENU", "child", 1);
    ::setenv("TESTBED_CHILD_SPEC", spec.c_str(), 1);
  }
  void reach_getqil() {
    ASSERT_NO_FATAL_FAILURE(start_emulator());
    ASSERT_NE(call_waiting_at_logon(), nullptr);
    ASSERT_TRUE(caller_sees("Connected at 19200 baud", 20000)) << seen << dump();
    ASSERT_NO_FATAL_FAILURE(caller_types("Somebody\r"));
    ASSERT_TRUE(caller_sees("Press ENTER", 10000)) << seen;
    ASSERT_NO_FATAL_FAILURE(caller_types("\r"));
    ASSERT_TRUE(caller_sees("Using \"Zmodem\" protocol", 20000)) << seen << dump();
  }
  // The caller's sz sends the packet on his side of the line.
  void send_packet(pid_t& sz) {
    platform::ProcessOptions how;
    how.inherit_as(from_modem.fd(), 0).inherit_as(to_modem.fd(), 1);
    how.cwd = outbox.string();
    how.die_with_parent = true;
    ASSERT_EQ(platform::run_async({"sz", "-b", "ID5.QIL"}, how, sz), platform::NO_ERROR);
  }
};

TEST_F(ModemPacket, SzSendsThePacketWholeAndGetqilEndsWell) {
  ASSERT_NO_FATAL_FAILURE(reach_getqil());
  EXPECT_TRUE(seen.find("Ready to accept upload of \"ID5.QIL\"") != std::string::npos) << seen;
  pid_t sz = 0;
  ASSERT_NO_FATAL_FAILURE(send_packet(sz));
  int code = -1;
  ASSERT_EQ(platform::wait_process(sz, 120000, code), platform::NO_ERROR) << dump();
  EXPECT_EQ(code, 0) << dump();
  ASSERT_TRUE(caller_sees("TALLY1=0", 60000)) << seen << dump();
  EXPECT_TRUE(slurp(d.work / "work" / "ID5.QIL") == bytes) << "the packet came through changed";
}

TEST_F(ModemPacket, ACancelledSendFailsWithTheTransfersCode) {
  ASSERT_NO_FATAL_FAILURE(reach_getqil());
  ASSERT_NO_FATAL_FAILURE(caller_types(std::string(10, '\x18')));
  ASSERT_TRUE(caller_sees("Upload of \"ID5.QIL\" Failed or Cancelled", 60000)) << seen << dump();
  // 65535, the failed transfer's -1, as an exit status keeps its low byte.
  ASSERT_TRUE(caller_sees("TALLY1=255", 20000)) << seen << dump();
  EXPECT_NE(slurp(d.work / "work" / "ID5.QIL"), "old");
}

// The caller hangs up while his packet is on its way: the call ends, and
// neither a part of the packet nor the receiver's folder is left behind.
TEST_F(ModemPacket, AHangUpHalfWayLeavesNoPacket) {
  std::mt19937 random(6);
  bytes.clear();
  for (int i = 0; i < 4000000; ++i) bytes += static_cast<char>(random());
  std::ofstream(packet, std::ios::binary | std::ios::trunc) << bytes;
  ASSERT_NO_FATAL_FAILURE(reach_getqil());
  pid_t sz = 0;
  ASSERT_NO_FATAL_FAILURE(send_packet(sz));
  const fs::path work = d.work / "work";
  // Half way: the receiver's folder holds a part of the packet.
  auto receiving = [&] {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(work, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      if (it->is_regular_file(ec) && it->path().parent_path() != work && it->file_size(ec) > 1000) return true;
    return false;
  };
  EXPECT_TRUE(wait_until(receiving, 60000)) << dump();
  ASSERT_NO_FATAL_FAILURE(tell_modem("hangup"));
  EXPECT_TRUE(wait_until([&] { return node2_sessions().empty(); }, 30000)) << dump();
  (void)platform::kill_process(sz);
  int code = -1;
  (void)platform::wait_process(sz, 10000, code);
  EXPECT_FALSE(fs::exists(work / "ID5.QIL"));
  EXPECT_EQ(std::distance(fs::directory_iterator(work), {}), 0) << "no private folder is left either";
}

}  // namespace
