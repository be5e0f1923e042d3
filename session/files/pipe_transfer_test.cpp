// The pipe protocol's sending side against a scripted receiver in memory:
// the packets of a file, the answers NAK, CAN and silence with their
// bounds; the console's local copy.
#include "session/files/pipe_transfer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/test_support.h"

namespace fs = std::filesystem;

namespace {

// The type is an int so that -1, which no byte can give, can stand for the sender's announcement.
struct packet {
  int type = 0;
  std::string data;
  bool sum_ok = false;
};

// A receiver: every packet the sender writes is parsed and answered by
// ANSWER (no bytes: silence).
struct scripted {
  // Answer bytes queue here until the sender reads them; each write by the sender may add some.
  std::deque<int> to_sender;
  std::vector<packet> packets;
  std::string shown;
  // The second argument counts the packets received so far, including ones sent again, starting at
  // 1; it is 0 for the announcement.
  std::function<std::string(const packet&, int nth)> answer;
  bool announced = false;
  // The callbacks hold a pointer to this object, so it must outlive the link and stay where it is.
  pipe_link link() {
    pipe_link l;
    l.write = [this](const void* buf, std::size_t len) {
      std::string b(static_cast<const char*>(buf), len);
      // The announcement has no packet form, so it is recognised before any parsing and handed to
      // answer as a packet of type -1.
      if (b == std::string("\xff\x02", 2)) {
        announced = true;
        for (char c : answer(packet{-1, "", true}, 0)) to_sender.push_back(static_cast<unsigned char>(c));
        return true;
      }
      // A lone byte is neither recorded nor answered, so the packet counts in the tests leave out
      // a CAN.
      if (b.size() == 1) return true;  // CAN
      packet p;
      p.type = static_cast<unsigned char>(b[0]);
      // Takes the packet apart at the sender's offsets: type at 0, length at 1 and 2, data from 3,
      // and the sum right after the data at 3 + n.
      std::size_t n = static_cast<unsigned char>(b[1]) | static_cast<unsigned char>(b[2]) << 8;
      p.data = b.substr(3, n);
      p.sum_ok = pipe_checksum(p.data.data(), p.data.size()) == static_cast<unsigned char>(b[3 + n]);
      packets.push_back(p);
      for (char c : answer(p, int(packets.size()))) to_sender.push_back(static_cast<unsigned char>(c));
      return true;
    };
    l.read_byte = [this](int ms) {
      if (to_sender.empty()) {
        // Sleeps for the wait asked for, as a silent line would, so the sender's deadlines run out
        // in real time without a busy loop.
        platform::sleep_ms(ms);
        return PIPE_NOTHING;
      }
      int b = to_sender.front();
      to_sender.pop_front();
      return b;
    };
    l.to_caller = [this](std::string_view t) { shown += t; };
    l.local = [](std::string_view) {};
    // Short rounds keep the silent cases quick: ten rounds make 50 ms for the invitation and 100
    // ms for an answer.
    l.enq_round_ms = 5;
    l.answer_round_ms = 10;
    return l;
  }
};

// Invites on the announcement and acknowledges whatever follows.
std::string enq_then_ack(const packet& p, int) { return p.type < 0 ? "\x05" : "\x06"; }

struct PipeSend : ::testing::Test {
  platform::testing::TempRuntime rt;
  std::string file(std::size_t size) {
    std::string path = rt / "src.bin";
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + 3);
    // The temporary stream closes at the end of the statement, so the bytes are on file before the
    // sender opens it.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
};

TEST_F(PipeSend, AFileGoesAsNameDataAndSizePackets) {
  // Three shapes of file: 600 bytes end in a short packet, 0 bytes have no data packet at all, and
  // 256 bytes fill exactly one.
  for (std::size_t size : {std::size_t(600), std::size_t(0), std::size_t(256)}) {
    scripted r;
    r.answer = enq_then_ack;
    pipe_link l = r.link();
    ASSERT_EQ(pipe_send(l, file(size), "OUT.BIN"), 0) << size;
    std::vector<std::size_t> lens;
    std::string data;
    for (auto& p : r.packets) {
      EXPECT_TRUE(p.sum_ok);
      if (p.type == PIPE_STX) {
        lens.push_back(p.data.size());
        data += p.data;
      }
    }
    // Even an empty file needs a name and a size packet; asserted first because front and back
    // need a filled list.
    ASSERT_GE(r.packets.size(), 2u);
    EXPECT_EQ(r.packets.front().type, PIPE_SOH);
    EXPECT_EQ(r.packets.front().data, "OUT.BIN");
    EXPECT_EQ(r.packets.back().type, PIPE_ETX);
    EXPECT_EQ(r.packets.back().data, std::to_string(size));
    if (size == 600) {
      EXPECT_EQ(lens, (std::vector<std::size_t>{256, 256, 88}));
    }
    if (size == 0) {
      EXPECT_TRUE(lens.empty());
    }
    EXPECT_EQ(data.size(), size);
  }
}

TEST_F(PipeSend, ANakedPacketIsSentAgainButNotForEver) {
  // Three NAKs of the first data packet: sent again each time, then taken.
  scripted some;
  some.answer = [](const packet& p, int nth) -> std::string {
    if (p.type < 0) return "\x05";
    // Packet 1 is the name. Packets 2 to 4 are the first data packet and two repeats, all refused;
    // the third repeat, packet 5, is taken.
    return nth >= 2 && nth <= 4 ? "\x15" : "\x06";
  };
  pipe_link l1 = some.link();
  ASSERT_EQ(pipe_send(l1, file(300), "X"), 0);
  // One name, four sends of the first 256 bytes, one packet with the other 44 and one with the
  // size: seven in all.
  EXPECT_EQ(some.packets.size(), 1u + 4u + 1u + 1u);

  // A receiver that NAKs every data packet ends the send with CAN.
  scripted always;
  always.answer = [](const packet& p, int) -> std::string {
    if (p.type < 0) return "\x05";
    return p.type == PIPE_STX ? "\x15" : "\x06";
  };
  pipe_link l2 = always.link();
  EXPECT_EQ(pipe_send(l2, file(300), "X"), 1);
  // One name, the first data packet and ten repeats make twelve; the eleventh NAK brings a CAN
  // instead of another repeat.
  EXPECT_EQ(always.packets.size(), 1u + 1u + PIPE_RESENDS);
}

TEST_F(PipeSend, SilenceAndCancelEndTheSend) {
  const struct {
    const char* name;
    std::function<std::string(const packet&, int)> answer;
    const char* told;
  } rows[] = {
      {"no invitation", [](const packet&, int) { return std::string(); }, "Timeout - Xfer Cancelled"},
      {"cancel before", [](const packet& p, int) { return p.type < 0 ? std::string("\x18") : std::string(); },
       " Cancelled!"},
      {"no answer to data",
       [](const packet& p, int) { return p.type < 0 ? std::string("\x05") : p.type == PIPE_SOH ? "\x06" : ""; },
       "Timeout - Transmission Cancelled!"},
      {"cancel of data",
       [](const packet& p, int) { return p.type < 0 ? std::string("\x05") : p.type == PIPE_SOH ? "\x06" : "\x18"; },
       "Receiver Cancelled!"},
      {"junk instead of an answer",
       [](const packet& p, int) {
         // Fifty bytes that mean nothing are read and passed over, and the deadline still runs out
         // because they do not renew it.
         return p.type < 0 ? std::string("\x05") : p.type == PIPE_SOH ? "\x06" : std::string(50, 'j');
       },
       "Timeout - Transmission Cancelled!"},
  };
  for (const auto& row : rows) {
    scripted r;
    r.answer = row.answer;
    pipe_link l = r.link();
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(pipe_send(l, file(600), "X"), 1) << row.name;
    // Bounds the whole send: the longest scripted wait is about 100 ms, so two seconds leaves
    // ample room on a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2)) << row.name;
    EXPECT_NE(r.shown.find(row.told), std::string::npos) << row.name << ": " << r.shown;
  }
}

TEST_F(PipeSend, AGoneLineEndsAtOnce) {
  scripted r;
  r.answer = enq_then_ack;
  pipe_link l = r.link();
  // The line fails at the first read, which is the wait for the invitation, so no packet is sent
  // and the long answer round is never waited for.
  l.read_byte = [](int) { return PIPE_GONE; };
  l.answer_round_ms = 60000;
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(pipe_send(l, file(600), "X"), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
}

TEST(LocalCopy, CopiesRefusesAMissingSourceAndAsksBeforeOverwriting) {
  platform::testing::TempRuntime rt;
  const std::string src = rt / "a.txt", dst = rt / "b.txt";
  // 1500 bytes need three reads of the 512-byte buffer, the last one for 476 bytes.
  std::ofstream(src) << std::string(1500, 'x');
  std::string said;
  auto say = [&](std::string_view t) { said += t; };
  EXPECT_EQ(local_copy(rt / "none.txt", dst, say, [] { return true; }), 1);
  EXPECT_NE(said.find("not found!"), std::string::npos);
  // A missing source is refused before the target is touched, even though the overwrite question
  // would be answered yes.
  EXPECT_FALSE(fs::exists(dst));
  EXPECT_EQ(local_copy(src, dst, say, [] { return true; }), 0);
  EXPECT_EQ(fs::file_size(dst), 1500u);
  // Four bytes in place of 1500 let the size alone show whether the target was kept or replaced.
  std::ofstream(dst) << "keep";
  EXPECT_EQ(local_copy(src, dst, say, [] { return false; }), 1);
  EXPECT_EQ(fs::file_size(dst), 4u);
  EXPECT_EQ(local_copy(src, dst, say, [] { return true; }), 0);
  EXPECT_EQ(fs::file_size(dst), 1500u);
}

}  // namespace
