// ZMODEM cases rz never shows: the scripted receiver, and the sender's own
// record of the line read back.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/test_support.h"
#include "tests/transfer/transfer_fixture.h"

namespace xfer_test {
namespace {

// The frames of a recorded line: headers, and the subpackets after ZFILE
// and ZDATA.
std::vector<ZEvent> frames_of(const std::vector<unsigned char>& record) {
  ZPeer z(record);
  std::vector<ZEvent> out;
  for (;;) {
    // A type of -2, a time-out on a live line, is taken here as the end of the record. A bad
    // header, -1, is kept in the list and the scan goes on.
    ZPeer::Hdr h = z.read_header();
    if (h.type == -2) return out;
    out.push_back({true, h.type, h.pos(), 0});
    if (h.type != 4 && h.type != 10) continue;
    for (;;) {
      ZPeer::Sub s = z.read_subpacket();
      out.push_back({false, s.end, 0, s.data.size()});
      // Frame end 'i' says that another subpacket of the same frame follows. After any other
      // value, -1 for a bad subpacket included, the outer loop looks for the next header.
      if (s.end != 'i') break;
    }
  }
}

TEST(ZmodemEdges, ThreeThousandBytesAt2400GoAsTwoFullSubpacketsAndTheRest) {
  Dirs d;
  write_random(d.send + "/a.bin", 3000, 5);
  Transfer t;
  t.files = {d.send + "/a.bin"};
  t.args = {"-b", "-s2400", "-@" + zstruct_name(7), "dummynam."};
  t.pty_rate = 2400;
  t.receiver = {"rz"};
  t.recv_dir = d.recv;
  t.relay.record = true;
  Outcome o = run_transfer(t);
  ASSERT_EQ(o.sender_exit, 0);
  EXPECT_TRUE(same_file(d.send + "/a.bin", d.recv + "/a.bin"));
  std::vector<ZEvent> f = frames_of(o.sent);
  auto data = std::find_if(f.begin(), f.end(), [](const ZEvent& e) { return e.header && e.type == 10; });
  // Guards data[0] to data[4]; a record without a ZDATA header gives a distance of 0 and stops
  // here. The 3000 bytes make 1024 + 1024 + 952: two subpackets ending in 'i', then the short one
  // in 'h', which closes the frame, and ZEOF carries the file's length.
  ASSERT_GE(f.end() - data, 5);
  EXPECT_EQ(data[1].type, 'i');
  EXPECT_EQ(data[1].len, 1024u);
  EXPECT_EQ(data[2].type, 'i');
  EXPECT_EQ(data[2].len, 1024u);
  EXPECT_EQ(data[3].type, 'h');
  EXPECT_EQ(data[3].len, 952u);
  EXPECT_TRUE(data[4].header);
  EXPECT_EQ(data[4].type, 11);  // ZEOF
  EXPECT_EQ(data[4].pos, 3000u);
}

TEST(ZmodemEdges, EscapeSetOnTheWire) {
  Dirs d;
  write_bytes(d.send + "/e.bin", {'A', 0x90, 0x93, 'B', 0x0D, 0x8D, 'C'});
  Transfer t;
  t.files = {d.send + "/e.bin"};
  t.receiver = {"rz"};
  t.recv_dir = d.recv;
  t.relay.record = true;
  Outcome o = run_transfer(t);
  ASSERT_EQ(o.sender_exit, 0);
  EXPECT_TRUE(same_file(d.send + "/e.bin", d.recv + "/e.bin"));
  // Of these bytes only 0x93 is escaped: ZDLE (0x18), then 0x93 ^ 0x40 = 0xD3. 0x90, 0x0D and 0x8D
  // go as they are. The literal is split before B and C because both are hex digits and would be
  // read as part of the escape.
  EXPECT_TRUE(holds(o.sent, "A\x90\x18\xd3" "B\x0d\x8d" "C"));
}

TEST(ZmodemEdges, ReceiverBufferOf2048MakesEverySecondSubpacketWaitForAck) {
  Dirs d;
  write_bytes(d.send + "/w.bin", std::vector<unsigned char>(5000, 'w'));
  Transfer t;
  t.files = {d.send + "/w.bin"};
  t.args = {"-b", "-s9600", "-@" + zstruct_name(7), "dummynam."};
  ZScriptResult r;
  ZScript s;
  s.buflen = 2048;
  t.peer = [&](int fd) { return zscript_receive(fd, s, r); };
  Outcome o = run_transfer(t);
  EXPECT_EQ(o.sender_exit, 0) << o.err;
  EXPECT_EQ(o.receiver_exit, 0);
  ASSERT_EQ(r.files.size(), 1u);
  EXPECT_EQ(r.files[0], std::vector<unsigned char>(5000, 'w'));
  // With a 2048-byte buffer, 5000 bytes go as 2048 + 2048 + 904. 'k' ends its frame and waits for
  // a ZACK, so each full buffer is an 'i' and a 'k', and the data goes on under a new ZDATA
  // header: three in all, at 0, 2048 and 4096.
  std::string ends;
  for (const ZEvent& e : r.events)
    if (!e.header) ends += static_cast<char>(e.type);
  // ZFILE's own ZCRCW first, then i k (ZACK, new ZDATA) i k, the rest in h.
  EXPECT_EQ(ends, "kikikh") << ends;
  int zdata = 0;
  for (const ZEvent& e : r.events) zdata += e.header && e.type == 10;
  EXPECT_EQ(zdata, 3);
}

// The receiver's repeated ZRPOS for what was in flight restart the stream
// once, more of them than the bound on fruitless rounds included; the
// restart's first subpacket asks for an answer, then the stream goes on.
TEST(ZmodemEdges, RepeatedResendRequestsRestartTheStreamOnce) {
  for (int repeats : {1, 3, 14}) {
    Dirs d;
    write_random(d.send + "/r.bin", 20000, 4);
    Transfer t;
    t.files = {d.send + "/r.bin"};
    ZScriptResult r;
    ZScript s;
    // Counted from 0, so the bad subpacket starts at 5 * 1024 = 5120, the position the repeated
    // ZRPOS name.
    s.bad_subpacket = 5;
    s.repeats = repeats;
    t.peer = [&](int fd) { return zscript_receive(fd, s, r); };
    Outcome o = run_transfer(t);
    EXPECT_EQ(o.sender_exit, 0) << repeats << o.err;
    EXPECT_EQ(o.receiver_exit, 0) << repeats;
    ASSERT_EQ(r.files.size(), 1u);
    EXPECT_EQ(r.files[0], read_bytes(d.send + "/r.bin")) << repeats;
    std::vector<std::uint32_t> zdata;
    std::string after_restart;
    for (std::size_t i = 0; i < r.events.size(); ++i) {
      const ZEvent& e = r.events[i];
      if (!e.header || e.type != 10) continue;
      zdata.push_back(e.pos);
      // The event after a ZDATA header is its first subpacket. 'k' there ends the frame after 1024
      // bytes, which is why the next header is at 6144. A second restart would add another 5120 to
      // zdata and another letter here.
      if (e.pos == 5 * 1024 && i + 1 < r.events.size())
        after_restart += static_cast<char>(r.events[i + 1].type);
    }
    // From 0, the restart at the bad subpacket, then on after its ZACK.
    EXPECT_EQ(zdata, (std::vector<std::uint32_t>{0, 5 * 1024, 6 * 1024})) << repeats;
    EXPECT_EQ(after_restart, "k") << repeats;
  }
}

TEST(ZmodemEdges, UpperCaseHexHeaderIsRefused) {
  Dirs d;
  write_random(d.send + "/u.bin", 100, 3);
  Transfer t;
  t.files = {d.send + "/u.bin"};
  ZScriptResult r;
  ZScript s;
  s.upper_first = true;
  t.peer = [&](int fd) { return zscript_receive(fd, s, r); };
  Outcome o = run_transfer(t);
  EXPECT_EQ(o.sender_exit, 0);
  ASSERT_GE(r.events.size(), 3u);
  EXPECT_EQ(r.events[1].type, 6);  // ZNAK to the upper-case ZRINIT
  EXPECT_EQ(r.events[2].type, 4);  // then ZFILE after the good one
}

TEST(ZmodemEdges, ReceiverCancellingTheSecondFileLeavesCountOne) {
  Dirs d;
  for (const char* n : {"1", "2", "3"}) write_random(d.send + "/" + n, 2000, 9);
  Transfer t;
  t.files = {d.send + "/1", d.send + "/2", d.send + "/3"};
  ZScriptResult r;
  ZScript s;
  // Files count from 0, so this is the second. The first is complete by then and is the one in
  // file_count.
  s.cancel_file = 1;
  t.peer = [&](int fd) { return zscript_receive(fd, s, r); };
  t.relay.record = true;
  Outcome o = run_transfer(t);
  EXPECT_EQ(o.sender_exit, 128);
  EXPECT_EQ(+o.seg.file_count, 1);
  EXPECT_TRUE(holds(o.sent, kCancel));
  EXPECT_NE(o.out.find("Cancelled!"), std::string::npos);
}

TEST(ZmodemEdges, ExchangesWithoutProgressAreBounded) {
  struct Case {
    const char* what;
    ZScript script;
  };
  ZScript refuse;
  refuse.refuse_files = true;
  ZScript rewind;
  rewind.rewind_always = true;
  // Going forward to 1000 and back again is no progress either.
  ZScript alternate;
  alternate.rewind_alternate = true;
  for (const Case& c : {Case{"refused offers", refuse}, Case{"endless rewinds", rewind},
                        Case{"alternating rewinds", alternate}}) {
    Dirs d;
    write_bytes(d.send + "/x", std::vector<unsigned char>(40000, 'x'));
    Transfer t;
    t.files = {d.send + "/x"};
    ZScriptResult r;
    t.peer = [&](int fd) { return zscript_receive(fd, c.script, r); };
    t.relay.record = true;
    // Well above the 10 seconds allowed below. A sender that never gave up would be killed at this
    // limit and show -1 instead of 128.
    t.timeout_ms = 30000;
    Outcome o = run_transfer(t);
    EXPECT_EQ(o.sender_exit, 128) << c.what;
    EXPECT_EQ(+o.seg.file_count, 0) << c.what;
    EXPECT_TRUE(holds(o.sent, kCancel)) << c.what;
    EXPECT_LT(o.seconds, 10) << c.what;
    // One sum serves all three scripts: the fruitless rounds must end after about ten, with one
    // either way allowed.
    EXPECT_LE(r.refusals + r.rewinds, 11) << c.what;
    EXPECT_GE(r.refusals + r.rewinds, 9) << c.what;
  }
}

TEST(ZmodemEdges, BatchCountStopsAtTheFirstNameThatCannotBeOpened) {
  struct Case {
    std::vector<std::string> names;  // "" a missing file, "/" a directory
    int count, exit;
  };
  // Count and exit code are separate results. In the first row n0 and n2 must both arrive, yet the
  // count is 1, since it stops at the missing n1. A directory stops the count too but leaves the
  // exit code at 0, and a batch with nothing to open ends in 129.
  const Case cases[] = {
      {{"a", "", "c"}, 1, 1},
      {{"a", "/", "c"}, 1, 0},
      {{"a", "b", ""}, 2, 1},
      {{"", "", ""}, 0, 129},
  };
  for (const Case& c : cases) {
    Dirs d;
    Transfer t;
    std::vector<std::string> sent;
    for (std::size_t i = 0; i < c.names.size(); ++i) {
      std::string p = d.send + "/n" + std::to_string(i);
      if (c.names[i] == "/") std::filesystem::create_directories(p);
      // Only these entries get a file and must arrive. The letters are just markers, as the files
      // are called n0, n1 and n2; a missing one still goes to the sender through t.files.
      if (!c.names[i].empty() && c.names[i] != "/") {
        write_random(p, 1500 + i, unsigned(i));
        sent.push_back("n" + std::to_string(i));
      }
      t.files.push_back(p);
    }
    t.receiver = {"rz"};
    t.recv_dir = d.recv;
    t.relay.record = true;
    t.timeout_ms = 40000;
    Outcome o = run_transfer(t);
    EXPECT_EQ(o.sender_exit, c.exit) << c.names.size() << c.count;
    EXPECT_EQ(+o.seg.file_count, c.count);
    for (const std::string& n : sent) EXPECT_TRUE(same_file(d.send + "/" + n, d.recv + "/" + n)) << n;
    if (c.count == 0) {
      EXPECT_NE(o.err.find("\r\nCan't open any requested files.\r\n"), std::string::npos);
      EXPECT_TRUE(holds(o.sent, kCancel));
    }
  }
}

}  // namespace
}  // namespace xfer_test
