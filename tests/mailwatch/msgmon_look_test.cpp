// The new-mail watch's look at msg.dat: which new records are mail for
// the caller, a size taken in the middle of another node's append, and
// the output of a notice beside the main thread's.
#include "session/messages/msgmon.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "common/file_layer.h"
#include "platform/console.h"
#include "platform/file.h"
#include "platform/test_support.h"
#include "session/core/globals.h"
#include "session/line/output.h"

namespace {

namespace fs = std::filesystem;

constexpr std::int32_t CALLER = 300;
constexpr std::uint32_t SYSTEM = 1000000001;

msg_rec mail(std::int32_t to, std::uint32_t system = SYSTEM) {
  msg_rec m{};
  m.TO = to;
  m.FROM = 1;
  m.TO_PSERNUM = system;
  m.FROM_PSERNUM = SYSTEM;
  return m;
}

struct Watch : ::testing::Test {
  platform::testing::TempRuntime tmp;
  fs::path dir, path;
  RecordFile<msg_rec> db;  // another node's handle
  msgmon_watch w;
  void SetUp() override {
    char tmpl[] = "/tmp/tarn_msgmon_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
    path = dir / "msg.dat";
    ASSERT_EQ(db.open(path.string(), "MSG"), 0u);
    ASSERT_EQ(open_msgmon_handle(path.string(), w), 0u);
    w.caller = CALLER;
    w.system = SYSTEM;
  }
  void TearDown() override {
    (void)db.close();
    (void)w.db.close();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  void add(msg_rec m) {
    std::uint32_t n = 0;
    ASSERT_EQ(db.append(m, n), 0u);
  }
};

TEST_F(Watch, NewRecordsForTheCallerOnlyAreMail) {
  msg_rec received = mail(CALLER), deleted = mail(CALLER);
  received.RECEIVED = 1;
  deleted.DELETED = 1;
  struct Case {
    const char* what;
    msg_rec m;
    bool notice;
  };
  const Case cases[] = {
      {"for somebody else", mail(CALLER + 1), false},
      {"read already", received, false},
      {"killed", deleted, false},
      {"same ID on another system", mail(CALLER, SYSTEM + 1), false},
      {"for the caller", mail(CALLER), true},
  };
  for (const Case& c : cases) {
    add(c.m);
    EXPECT_EQ(msgmon_look(w), c.notice) << c.what;
  }
  // Told once per batch, never twice about one arrival.
  add(mail(CALLER));
  add(mail(CALLER));
  EXPECT_TRUE(msgmon_look(w));
  EXPECT_FALSE(msgmon_look(w));
  EXPECT_EQ(w.known, db.count() * MSG_REC_SIZE);
}

TEST_F(Watch, ASizeTakenDuringAnAppendCountsWholeRecordsOnly) {
  add(mail(CALLER + 1));
  // Another node's append half done: the caller's record complete, the
  // next one only begun.
  msg_rec m = mail(CALLER);
  std::size_t put = 0;
  ASSERT_EQ(file_write_at(db.handle(), MSG_REC_SIZE, &m, MSG_REC_SIZE, put), 0u);
  msg_rec next = mail(CALLER);
  ASSERT_EQ(file_write_at(db.handle(), 2 * MSG_REC_SIZE, &next, MSG_REC_SIZE / 2, put), 0u);
  EXPECT_TRUE(msgmon_look(w));
  EXPECT_EQ(w.known, 2 * MSG_REC_SIZE);
  // The append finished: its record is a new arrival of its own.
  ASSERT_EQ(file_write_at(db.handle(), 2 * MSG_REC_SIZE + MSG_REC_SIZE / 2,
                          reinterpret_cast<const char*>(&next) + MSG_REC_SIZE / 2, MSG_REC_SIZE / 2, put),
            0u);
  EXPECT_TRUE(msgmon_look(w));
  EXPECT_EQ(w.known, 3 * MSG_REC_SIZE);
}

// The caller's line is the session's own screen here.
struct Notice : ::testing::Test {
  platform::testing::TempRuntime tmp;
  node_config cfg{};
  user_rec user{};
  void SetUp() override {
    reset_session();
    cfg.NODE = NODE_COUNT;
    session().node_cfg = &cfg;
    session().online_user = &user;
    session().line_type = LINE_CONSOLE;
    platform::vio_wrt_tty("\033[2J\033[H");
  }
  void TearDown() override { reset_session(); }
};

TEST_F(Notice, ANoticeNeverCutsALineOfTheMainThread) {
  std::atomic<bool> done{false};
  std::atomic<int> notices{0};
  std::thread other([&] {
    while (!done.load())
      if (put_notice("\r\n<<NEW>>\r\n")) ++notices;
  });
  // Sent a character at a time, as prompts and echoes are; every row on
  // the screen is looked at after each line, while no notice is being
  // written.  A loaded machine may start the other thread late: the lines
  // go on until some notices came between them.
  session().unbuffered_output = true;
  int bad = 0;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (int i = 0; (i < 200 || notices.load() < 3) && bad == 0 && std::chrono::steady_clock::now() < give_up; ++i) {
    put_line(std::string(60, static_cast<char>('a' + i % 26)));
    auto quiet = output_writer();
    for (int r = 0; r < 25; ++r) {
      std::string row = platform::console_row_text(r);
      row.erase(row.find_last_not_of(' ') + 1);
      if (row.empty() || row == "<<NEW>>" || row == std::string(60, row[0])) continue;
      ADD_FAILURE() << "row " << r << ": " << row;
      ++bad;
    }
  }
  done = true;
  other.join();
  EXPECT_GT(notices.load(), 0);
}

}  // namespace
