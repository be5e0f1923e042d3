// The upload command's checks that need no caller: the name typed, the
// operator's badupld.lst, the expiry date; and the pipe protocol's
// receiving side against a scripted sender in memory.
#include "session/files/upload.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>

#include "platform/clock.h"
#include "session/files/pipe_receive.h"

namespace fs = std::filesystem;

namespace {

// The stored form is compared only for accepted names; the empty third column of the other rows is
// never looked at.
TEST(UploadName, StoredFormsAndRefusals) {
  struct row {
    const char* typed;
    upload_name verdict;
    const char* stored;
  };
  const row rows[] = {
      {"README", upload_name::ok, "README."},      {"README.", upload_name::ok, "README."},
      {"TEST.ZIP", upload_name::ok, "TEST.ZIP"},   {"LPT1.TXT", upload_name::ok, "LPT1.TXT"},
      {"LPT1", upload_name::invalid, ""},          {"LPT1.", upload_name::invalid, ""},
      {"A.B.C", upload_name::invalid, ""},         {"NINECHARS.TXT", upload_name::invalid, ""},
      {"A.ABCD", upload_name::invalid, ""},        {"command.com", upload_name::invalid, ""},
      {"CMD.EXE", upload_name::invalid, ""},       {".", upload_name::invalid, ""},
      {"..", upload_name::invalid, ""},            {".A", upload_name::invalid, ""},
      {"-RF", upload_name::invalid, ""},           {"../X", upload_name::invalid, ""},
      {"A/B", upload_name::invalid, ""},           {"A\\B", upload_name::invalid, ""},
      {"A$(TOUCHX).ZIP", upload_name::invalid, ""}, {"A;B", upload_name::invalid, ""},
      {"A*.ZIP", upload_name::invalid, ""},        {"A..", upload_name::invalid, ""},
      {"#1", upload_name::hash_first, ""},         {"NINECHARS", upload_name::invalid, ""},
      {"A\x1b.TXT", upload_name::invalid, ""},     {"A$B.TXT", upload_name::ok, "A$B.TXT"},
  };
  for (const row& r : rows) {
    // check_upload_name rewrites its argument, so each row works on a copy and the typed text
    // stays free for the failure message.
    std::string name = r.typed;
    EXPECT_EQ(check_upload_name(name), r.verdict) << r.typed;
    if (r.verdict == upload_name::ok) {
      EXPECT_EQ(name, r.stored) << r.typed;
    }
  }
}

TEST(BadUpload, PatternsReasonsAndMessages) {
  // Turns the optional result into one string, so a pattern that does not match can be compared
  // like a message.
  auto msg = [](const char* list, const char* name) {
    auto r = badupld_match(list, name);
    return r ? r->message : std::string("allowed");
  };
  // The reason comes back in upper case because the whole line is raised before it is split at the
  // ';'.
  EXPECT_EQ(msg("*.EXE;no programs\n", "X.EXE"), "Upload Dissallowed!\r\nReason: NO PROGRAMS");
  // Without a reason, a base made only of wildcards and a plain extension select the message about
  // extensions.
  EXPECT_EQ(msg("*.EXE\n", "X.EXE"), "Sorry, Sysop has dissallowed uploads with extensions of \"EXE\"");
  EXPECT_EQ(msg("*.EXE\n", "X.ZIP"), "allowed");
  EXPECT_EQ(msg("GAME*.*\n", "GAMES.ZIP"), "Sorry, file \"GAMES.ZIP\" is in list of dissallowed files!");
  // "GAME*" is widened to "GAME?", five characters against the three of "GAM", so it cannot match.
  EXPECT_EQ(msg("GAME*.*\n", "GAM.ZIP"), "allowed");
  // An empty line and a line holding only a comment both come down to an empty pattern and are
  // passed over.
  EXPECT_EQ(msg("\n; a comment\n", "X.EXE"), "allowed");
  // The reason is cut off before the pattern is compared.
  EXPECT_EQ(msg("X.EXE ; ours\r\n", "X.EXE"), "Upload Dissallowed!\r\nReason: OURS");
  EXPECT_EQ(msg("X.E?E\n", "X.EYE"), "Sorry, file \"X.EYE\" is in list of dissallowed files!");
  std::string all;
  // The pattern stands on the second line, and the blank line before it is counted, hence the "2 "
  // expected below.
  EXPECT_TRUE(badupld_match("\n*.*\n", "A.B", &all));
  EXPECT_EQ(all, "2 ");
}

TEST(UploadExpiry, OnlyRealDatesAhead) {
  platform::DateTime today;
  today.year = 2026;
  today.month = 12;
  today.day = 27;
  // The day itself is too early: an expiry has to be later than today.
  EXPECT_FALSE(upload_expiry("12/27/2026", 'U', today));
  EXPECT_EQ(upload_expiry("12/28/2026", 'U', today).value_or(""), "12/28/2026");
  // Typed day first with dots, it comes back month first with slashes; 2028 is a leap year, so the
  // day is real.
  EXPECT_EQ(upload_expiry("29.02.2028", 'E', today).value_or(""), "02/29/2028");
  // 2100 divides by 100 but not by 400, so it has no 29 February.
  EXPECT_FALSE(upload_expiry("02/29/2100", 'U', today));
  EXPECT_FALSE(upload_expiry("01/00/2027", 'U', today));
  EXPECT_FALSE(upload_expiry("13/01/2027", 'U', today));
}

// A sender in memory: the session's bytes are parsed, and FEED answers
// with what the sender says back.
struct sender_side {
  // The queue holds int rather than char, so the byte values 128 to 255 stay positive and
  // PIPE_NOTHING fits the same return type.
  std::deque<int> to_session;
  std::string from_session, shown;
  // The callbacks hold a pointer to this object, so it must outlive the link and must not be moved
  // while the link is in use.
  pipe_link link() {
    pipe_link l;
    l.write = [this](const void* buf, std::size_t len) {
      from_session.append(static_cast<const char*>(buf), len);
      return true;
    };
    // An empty queue sleeps for the time asked before it reports nothing, so the receiver's waits
    // pass as they would on a silent line.
    l.read_byte = [this](int ms) {
      if (to_session.empty()) {
        platform::sleep_ms(ms);
        return PIPE_NOTHING;
      }
      int b = to_session.front();
      to_session.pop_front();
      return b;
    };
    l.to_caller = [this](std::string_view t) { shown += t; };
    l.local = [](std::string_view) {};
    l.answer_round_ms = 5;
    return l;
  }
  // Queues type, length low byte, length high byte, data and checksum. 256 bytes of data give the
  // length bytes 0 and 1. LEN, when not negative, replaces the true length, and GOOD false puts
  // the sum off by one.
  void packet(int type, const std::string& data, int len = -1, bool good = true) {
    const std::size_t n = len < 0 ? data.size() : std::size_t(len);
    to_session.push_back(type);
    to_session.push_back(int(n & 0xFF));
    to_session.push_back(int(n >> 8));
    // Through unsigned char, so that a byte above 127 does not enter the queue as a negative
    // number.
    for (char c : data) to_session.push_back(static_cast<unsigned char>(c));
    to_session.push_back((pipe_checksum(data.data(), data.size()) + (good ? 0 : 1)) & 0xFF);
  }
};

struct PipeReceive : ::testing::Test {
  // Process number and test name together keep tests that run at the same time out of each other's
  // directory.
  fs::path dir = fs::temp_directory_path() / ("pipe_receive_" + std::to_string(::getpid()) + "_" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
  // Built from dir, so it has to stay declared after it.
  std::string target = (dir / "NEW.BIN").string();
  void SetUp() override { fs::create_directories(dir); }
  void TearDown() override { fs::remove_all(dir); }
};

TEST_F(PipeReceive, FileInPacketsWithANakAndTheSizeText) {
  sender_side s;
  s.to_session.push_back(PIPE_ACK);  // the name
  const std::string a(256, 'a'), b(88, 'b');
  s.packet(PIPE_STX, a);
  // The damaged packet must leave nothing in the file: 256 + 88 = 344 bytes, the size the closing
  // packet names.
  s.packet(PIPE_STX, b, -1, false);  // bad sum: asked again
  s.packet(PIPE_STX, b);
  s.packet(PIPE_ETX, "344 ");
  pipe_link l = s.link();
  ASSERT_EQ(pipe_receive(l, "MINE.BIN", target), 0) << s.shown;
  std::ifstream in(target, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), a + b);
  EXPECT_EQ(s.from_session.substr(0, 3), std::string("\xff\x03\x05", 3));
  EXPECT_NE(s.from_session.find(std::string(1, PIPE_NAK)), std::string::npos);
  // The last byte sent has to accept the closing packet.
  EXPECT_EQ(s.from_session.back(), PIPE_ACK);
}

TEST_F(PipeReceive, RefusalsCancel) {
  struct row {
    const char* what;
    std::function<void(sender_side&)> feed;
    const char* told;
  };
  // Each feed queues what follows the acknowledged name, and TOLD is a piece of the text the
  // caller must have been shown.
  const std::vector<row> rows = {
      {"a packet longer than the buffer",
       [](sender_side& s) { s.packet(PIPE_STX, std::string(2000, 'x')); }, "too long"},
      {"a wrong size", [](sender_side& s) { s.packet(PIPE_STX, "abc"); s.packet(PIPE_ETX, "4"); }, "should be 4"},
      {"a size text that is no number", [](sender_side& s) { s.packet(PIPE_ETX, "0x"); }, "should be"},
      {"silence after the name", [](sender_side&) {}, "Timeout"},
      {"nine bad packets", [](sender_side& s) { for (int i = 0; i < 9; ++i) s.packet(PIPE_STX, "z", -1, false); },
       "excessive errors"},
      {"the sender cancels", [](sender_side& s) { s.to_session.push_back(PIPE_CAN); }, "Sender Cancelled"},
  };
  for (const row& r : rows) {
    // A file left by an earlier row would make this one fail for the wrong reason, because an
    // existing target is refused as well.
    fs::remove(target);
    sender_side s;
    s.to_session.push_back(PIPE_ACK);
    r.feed(s);
    pipe_link l = s.link();
    EXPECT_EQ(pipe_receive(l, "MINE.BIN", target), 1) << r.what;
    EXPECT_NE(s.shown.find(r.told), std::string::npos) << r.what << ": " << s.shown;
    // When the sender has cancelled, the session is not required to answer with a cancel of its
    // own.
    if (std::string(r.told) != "Sender Cancelled") {
      EXPECT_EQ(s.from_session.back(), PIPE_CAN) << r.what;
    }
    // Nothing the sender sent is left over to be read as the caller's keys.
    EXPECT_TRUE(s.to_session.empty()) << r.what << ": " << s.to_session.size() << " bytes left";
  }
}

TEST_F(PipeReceive, AnExistingTargetIsNeverWrittenOver) {
  // The temporary stream closes at the end of the statement, so the text is in the file before the
  // transfer starts.
  std::ofstream(target) << "keep";
  sender_side s;
  s.to_session.push_back(PIPE_ACK);
  s.packet(PIPE_ETX, "0");
  pipe_link l = s.link();
  EXPECT_EQ(pipe_receive(l, "MINE.BIN", target), 1);
  std::ifstream in(target);
  std::string kept;
  in >> kept;
  // The return value alone would not show whether the old content survived, so the file is read
  // back.
  EXPECT_EQ(kept, "keep");
}

}  // namespace
