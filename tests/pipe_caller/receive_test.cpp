// The caller's side of a pipe download against a scripted sender with its
// faults: silence, NAKs asked for bad sums, a packet longer than the
// buffer, a cancel; the names it stores under.
#include "tests/pipe_caller/receive.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/test_support.h"

namespace pipecall {
namespace {

namespace fs = std::filesystem;

// SUM_DELTA spoils the sum byte: "d" is 100, and with 1 the packet carries 101.
std::string packet(int type, const std::string& data, int sum_delta = 0) {
  std::string p(1, char(type));
  p += char(data.size() & 0xFF);
  p += char(data.size() >> 8);
  p += data;
  unsigned sum = 0;
  for (unsigned char c : data) sum += c;
  p += char((sum + unsigned(sum_delta)) & 0xFF);
  return p;
}

// A sender that waits for each answer before its next step: STEPS[i] goes
// out after the receiver's i-th byte (ENQ first).
struct sender {
  std::vector<std::string> steps;
  std::string answers;
  std::deque<char> in;
  std::size_t next = 0;
  // The link holds this sender's address, so the sender must stay in place while it is used.
  // get_some stays empty, so packets are read byte by byte.
  ReceiveLink link() {
    ReceiveLink l;
    l.get = [this](int) -> int {
      // Comes at once, so the silent rows do not take ten seconds.
      if (in.empty()) return -1;  // silence: the wait ran out
      char c = in.front();
      in.pop_front();
      return static_cast<unsigned char>(c);
    };
    l.put = [this](std::string_view b) {
      answers += b;
      // Each byte put, not each call, brings the next step; once the steps run out the sender is
      // silent.
      for (std::size_t i = 0; i < b.size(); ++i)
        if (next < steps.size()) {
          for (char c : steps[next]) in.push_back(c);
          ++next;
        }
      return true;
    };
    l.show = [](const std::string&) {};
    return l;
  }
};

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST(ReceiveFile, TakesAFileAndAnswersEachPacket) {
  platform::testing::TempRuntime rt;
  std::string a(256, 'a'), b(88, 'b');
  sender s;
  // The end packet's 344 is 256 and 88. The second data packet goes out first with a bad sum, so
  // the answers are ENQ, ACK for the name, ACK, NAK, ACK for the second try and ACK for the end.
  s.steps = {packet(1, "C:\\BBS\\..\\OUT.TXT"), packet(2, a), packet(2, b, 1), packet(2, b), packet(3, "344 ")};
  ReceiveLink l = s.link();
  Received r = receive_file(l, rt.path);
  ASSERT_TRUE(r.ok) << r.why;
  EXPECT_EQ(r.path, rt / "OUT.TXT");
  EXPECT_EQ(slurp(r.path), a + b);
  EXPECT_EQ(s.answers, "\x05\x06\x06\x15\x06\x06");
  EXPECT_EQ(r.packets, (std::vector<std::size_t>{256, 88}));
}

TEST(ReceiveFile, FaultsCancelAndLeaveNothingBehind) {
  // WHY is a piece of the reason expected. SENDS_CAN is false just where the sender cancelled, as
  // a CAN is not answered with another. The bad sums row has ten bad packets, which is
  // RECEIVE_ATTEMPTS.
  const struct {
    const char* name;
    std::vector<std::string> steps;
    const char* why;
    bool sends_can;
  } rows[] = {
      {"silence", {}, "nothing came", true},
      {"silence after the name", {packet(1, "X")}, "nothing came", true},
      {"a 2000-byte length", {packet(1, "X"), std::string("\x02\xd0\x07", 3) + std::string(2001, 'z')},
       "longer than 1024", true},
      {"cancel", {packet(1, "X"), "\x18"}, "cancelled", false},
      {"bad sums", {packet(1, "X"), packet(2, "d", 1), packet(2, "d", 1), packet(2, "d", 1), packet(2, "d", 1),
                    packet(2, "d", 1), packet(2, "d", 1), packet(2, "d", 1), packet(2, "d", 1), packet(2, "d", 1),
                    packet(2, "d", 1)},
       "too many bad packets", true},
      {"a wrong size", {packet(1, "X"), packet(2, "dd"), packet(3, "3")}, "size does not match", true},
  };
  for (const auto& row : rows) {
    platform::testing::TempRuntime rt;
    sender s;
    s.steps = row.steps;
    ReceiveLink l = s.link();
    Received r = receive_file(l, rt.path);
    EXPECT_FALSE(r.ok) << row.name;
    EXPECT_NE(r.why.find(row.why), std::string::npos) << row.name << ": " << r.why;
    EXPECT_EQ(s.answers.find('\x18') != std::string::npos, row.sends_can) << row.name;
    // The file is removed as receive_file returns, so the directory can be looked at here though
    // r.path may still name it.
    EXPECT_TRUE(fs::is_empty(rt.path)) << row.name << ": a partial file stays";
  }
}

TEST(ReceiveFile, NamesAreBaseNamesAndNeverOverwrite) {
  EXPECT_EQ(safe_base_name("..\\..\\etc\\passwd"), "passwd");
  EXPECT_EQ(safe_base_name("/tmp/x/../y.bin"), "y.bin");
  EXPECT_EQ(safe_base_name("C:FILE.TXT"), "FILE.TXT");
  EXPECT_EQ(safe_base_name(".."), "download");
  EXPECT_EQ(safe_base_name("dir/"), "download");
  // An escape sequence could act on the terminal the name is shown on, so the whole name is
  // replaced.
  EXPECT_EQ(safe_base_name("a\x1b[2Jb"), "download");
  platform::testing::TempRuntime rt;
  std::ofstream(rt / "f.txt") << "mine";
  std::ofstream(rt / "f.txt.1") << "mine too";
  // Both the name and its first number are taken, so the count goes on to 2.
  EXPECT_EQ(free_name(rt.path, "f.txt"), rt / "f.txt.2");
  EXPECT_EQ(free_name(rt.path, "g.txt"), rt / "g.txt");
}

}  // namespace
}  // namespace pipecall
