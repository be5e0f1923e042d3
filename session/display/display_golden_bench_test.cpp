// The golden tables' bench (display_golden.h).
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

#include "common/file_layer.h"
#include "common/record_file.h"
#include "common/user_db.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "session/core/globals.h"
#include "session/display/display.h"
#include "session/display/display_ask.h"
#include "session/display/display_golden.h"
#include "session/line/activity.h"
#include "session/line/line_io.h"
#include "session/line/output.h"
#include "session/logon/logon.h"

namespace golden {

namespace {

// Sent after each display, so the far end knows it has everything.
constexpr char END_MARK[] = "\x01<end of row>\x01";
// Bounds two waits in show(): the watchdog on the display and the wait for END_MARK. A row that
// hangs fails after about ten seconds.
constexpr int WAIT_MS = 10000;

// The bench whose seams are in force (the seams take plain functions).
bench* current = nullptr;

// The index is the one config_dir() takes, so the order matters: the constructor makes a directory
// for index k and points the configuration's directory k at it. v_rows() reads them back in this
// order as V79 to V90.
const char* const DIR_NAMES[DIR_COUNT] = {"program", "session", "bulletin", "menu", "help", "display",
                                          "external", "rje", "msg", "work", "users", "sysout"};

// The search goes on behind the inserted text, so a replacement that contains the pattern is not
// replaced again. FROM must not be empty: it would be found at every position and the loop would
// not end.
void replace_all(std::string& s, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
}

// Doubles a backslash as well as spelling out control bytes, so two different byte strings cannot
// print alike and compare() may compare the printed forms. A bell gives \x07; a backslash typed
// before x07 comes out as two.
std::string printable(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else if (c == 0x1b) out += "\\e";
    else if (c == '\\') out += "\\\\";
    else if (c < 32 || c > 126) {
      char b[8];
      std::snprintf(b, sizeof b, "\\x%02X", c);
      out += b;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

// The person at the far end: it owns its end of the socket pair, and its thread collects what the
// session sends and types the row's keys once their cue has come. That thread and the test's own
// share got_, keys_, step_ and matched_, so these are touched under m_.
class far_caller {
 public:
  // The thread starts inside the initialiser list and uses the other members at once. Members are
  // initialised in the order they are declared, so thread_ has to stay the last one.
  explicit far_caller(int fd) : fd_(fd), thread_([this] { run(); }) {}
  // The thread is joined before the descriptor is closed, so it cannot poll a number the system
  // has meanwhile given to something else.
  ~far_caller() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  far_caller(const far_caller&) = delete;
  far_caller& operator=(const far_caller&) = delete;

  // Must come before the display starts, since it throws away what was received so far. A first
  // step with an empty cue is sent at the thread's next pass, which may be before the display has
  // asked anything.
  void arm(std::vector<keys_step> keys) {
    std::lock_guard g(m_);
    keys_ = std::move(keys);
    step_ = 0;
    matched_ = 0;
    got_.clear();
  }

  // Gives the bytes before MARK, or all that came if the time runs out, so a failing row still
  // shows its output. The position found under the first lock holds under the second because the
  // thread only appends to got_.
  bool take_until(const std::string& mark, std::string& out, int ms) {
    std::size_t at = std::string::npos;
    bool came = platform::testing::wait_until(
        [&] {
          std::lock_guard g(m_);
          at = got_.find(mark);
          return at != std::string::npos;
        },
        ms);
    std::lock_guard g(m_);
    out = came ? got_.substr(0, at) : got_;
    return came;
  }

 private:
  void run() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 5) > 0 && (p.revents & POLLIN)) {
        char buf[4096];
        ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n <= 0) return;
        std::lock_guard g(m_);
        got_.append(buf, static_cast<std::size_t>(n));
      }
      // Locked anew because the guard above ended with its block; one thread cannot lock a
      // std::mutex twice. The steps are looked at on an idle pass too, as arm() may have brought
      // keys that wait for nothing.
      std::lock_guard g(m_);
      while (step_ < keys_.size()) {
        // Each cue is searched for behind the one before, so a prompt awaited twice must arrive
        // twice. With "\r\nN?" received and the cue "N?", the match is at 2 and matched_ becomes
        // 4; a following cue "\a" is looked for from 4 on.
        std::size_t at = got_.find(keys_[step_].after, matched_);
        if (at == std::string::npos) break;
        matched_ = at + keys_[step_].after.size();
        const std::string& s = keys_[step_].send;
        if (!s.empty() && ::write(fd_, s.data(), s.size()) != static_cast<ssize_t>(s.size())) return;
        ++step_;
      }
    }
  }

  int fd_;
  std::mutex m_;
  std::string got_;
  std::vector<keys_step> keys_;
  std::size_t step_ = 0, matched_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

bench::bench() {
  reset_session();
  // The sysop's keyboard types for the caller too: keys another test left
  // there would answer this one's questions.
  for (platform::KeyInfo k; platform::kbd_char_in(k, false);) {
  }
  for (int k = 0; k < DIR_COUNT; ++k) {
    std::filesystem::create_directories(tmp / DIR_NAMES[k]);
    set_config_text(config_dir(cfg, k), tmp / DIR_NAMES[k]);
  }
  // From here to the end of the user record the values are what the O, U and V tables expect, so a
  // change here needs one there. NODE 3 also ends the names of files: activity.3, row.r03,
  // @var2.c03.
  cfg.NODE = 3;
  cfg.CALLER_ID = 70000;
  cfg.XCMD_CHAR = '@';
  cfg.DATEFORMAT = 'U';
  cfg.CLIENT_KIND = CLIENT_FULL;
  cfg.NOANSI = FLAG_NOT_GIVEN;
  cfg.BLOCK_WRITES = FLAG_NOT_GIVEN;
  cfg.PARENT_SERNUM = 12345;
  cfg.SYSOP_LVL = 100;
  cfg.SYSOP_MAIL_LVL = 90;
  cfg.CALLER_AGE = 66;
  cfg.TTL_CALLS = 4321;
  set_config_text(cfg.CALLER_NAME, "GRACE HOPPER");
  set_config_text(cfg.CALLER_PLACE, "ARLINGTON");
  set_config_text(cfg.FILEDIR[0], tmp / "files");
  set_config_text(cfg.FILEDIR[2], "C:\\FILES\\C\\");
  set_config_text(cfg.FILEDES[0], "Utilities");
  set_config_text(cfg.FILEDES[2], "Games");
  set_config_text(cfg.MSGDES[0], "General");
  set_config_text(cfg.MSGDES[1], "Bits");
  cfg.RJE_AREA = 'C';

  user.ID = 1;
  set_user_text(user.LASTNAME, "LOVELACE");
  set_user_text(user.FIRSTNAME, "ADA");
  set_user_text(user.MIDDLENAME, "KING");
  set_user_text(user.STREET1, "12 St James Square");
  set_user_text(user.STREET2, "Flat 3");
  set_user_text(user.CITY, "LONDON");
  set_user_text(user.STATE, "MIDDX");
  set_user_text(user.ZIP, "SW1Y 4JH");
  set_user_text(user.COUNTRY, "UK");
  set_user_text(user.PASSWORD, "secret");
  set_user_text(user.FIRSTCALL, "12/10/1995");
  set_user_text(user.LASTCALL, "11/27/2026");
  set_user_text(user.TIMELAST, "21:15");
  set_user_text(user.DOB, "12/10/1960");
  set_user_text(user.PHONE1, "555-0101");
  set_user_text(user.PHONE2, "555-0102");
  set_user_text(user.area_dates[0], "03/04/2001");
  set_user_text(user.area_dates[3], "07/08/2003");
  set_user_text(user.CPUTYPE, "Analytical Engine");
  // The letter lists are copied without a closing zero; the rest of each field is still zero from
  // user{}.
  std::memcpy(user.CONFERENCES, "AB", 2);
  set_user_text(user.MEMODATE1, "01/02/2020");
  set_user_text(user.MEMODATE2, "02/03/2021");
  set_user_text(user.SYSOP_COMMENT, "poet of science");
  user.XFERTYPE = 'z';
  user.PERIODTYPE = 'w';
  user.EXPERT = 1;
  user.LOCKED_OUT = 0;
  user.COLOR = 0;
  user.DISPLAY_MORE = 0;
  user.ERASE_MORE = 1;
  user.HOTKEYS = 1;
  user.LINES_PAGE = 4;
  user.LEVEL = 10;
  user.UPLOADS = 7;
  user.DOWNLOADS = 9;
  user.CPS = 1650;
  user.UDRATIO = 5;
  user.TTL_CALLS = 1843;
  user.REMAINING = 45;
  user.REMAINING_PERIOD = 120;
  user.K_UL = 2048;
  user.K_DL = 4096;
  user.PERIOD_DL = 3;
  user.PERIOD_K_DL = 300;
  user.LAST_BAUD = 28800;
  user.LAST_EC = 1;
  user.DELMSG = 0;
  user.PRIVMSG = 1;
  std::memcpy(user.FILE_U_AREAS, "A", 1);
  std::memcpy(user.FILE_D_AREAS, "AC", 2);
  std::memcpy(user.FILE_L_AREAS, "CA", 2);
  std::memcpy(user.MSG_R_AREAS, "AB", 2);
  std::memcpy(user.MSG_W_AREAS, "A", 1);
  std::memcpy(user.MSG_L_AREAS, "B", 1);
  std::memcpy(user.DISP_CMDS, "acou", 4);
  set_user_text(user.lastread_refs[0], "AC1F0F59.F3B");
  set_user_text(user.lastread_refs[1], "BC2F0F59.F3B");
  set_user_text(user.I, "engines, poetry");
  user.COMPRESS = 'z';
  user.PUBLM = 11;
  user.PRIVM = 12;
  user.DATEFORMAT = 'U';
  std::memcpy(user.FREE_DL_AREAS, "c", 1);
  user.FREE_DOWNLOADS = 2;
  user.RJEJOBS = 3;
  user.REUSE = 1;
  user.MSGGROUP = 4;
  user.FILEGROUP = 5;
  user.TYPE = 'U';
  user.RMAIL = 0;

  session().node_cfg = &cfg;
  session().online_user = &user;
  session().node_number = cfg.NODE;
  keep_previous_caller();  // as the session's start does
  wire_file_layer_hooks();
  // sv[0] becomes the session's line; sv[1] goes to far_caller, which closes it. googletest's
  // ASSERT macros cannot stand in a constructor, hence EXPECT.
  int sv[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  session().line_type = LINE_PIPE;
  EXPECT_EQ(attach_caller_line(sv[0]), platform::NO_ERROR);
  far_ = std::make_unique<far_caller>(sv[1]);
  open_activity();
  wire_display_ask();
  // The session's first display is behind it (that one starts its line
  // count at 8, for the logon's lines).
  (void)load_xcmd_sub();

  // The authors of messages: the sysop (user 0, every letter), an ordinary
  // caller (user 1, output letters only) and a user with every letter.
  RecordFile<user_rec> db;
  EXPECT_EQ(db.open(user_dat_path(dir("session")), "USER"), 0);
  // The authors are copies of the reader, so only DISP_CMDS and LEVEL tell them apart. The record
  // number they are written under is what run_rows() takes as FROM.
  user_rec sysop = user, plain = user, full = user;
  std::memcpy(sysop.DISP_CMDS, "ABCDEFIJKLMNOPQRSTUVWYZ", 23);
  sysop.LEVEL = 100;
  std::memcpy(full.DISP_CMDS, "ABCDEFIJKLMNOPQRSTUVWYZ", 23);
  full.LEVEL = 100;
  EXPECT_EQ(db.write(0, sysop), 0);
  EXPECT_EQ(db.write(1, plain), 0);
  EXPECT_EQ(db.write(2, full), 0);
  (void)db.close();
  EXPECT_EQ(logon().userdb.open(user_dat_path(dir("session")), "USER"), 0);

  // Set before the seams, whose lambdas must capture nothing to become plain functions and so
  // reach the bench through this pointer. Only one bench can be in force at a time.
  current = this;
  display_seams_t& s = display_seams();
  s.run_child = [] { current->calls.push_back(std::string("child ") + display().STRING[0] + " " + display().STRING[1]); };
  s.run_remote_job = [] { current->calls.push_back(std::string("job ") + display().STRING[0]); };
  // The choose and use seams set the base as well as note the call, because the E80 to E83 rows
  // read the base back through TALLY 0.
  s.choose_filebase = [] {
    current->calls.push_back("choose file");
    session().cur_filebase = 4;
  };
  s.use_filebase = [](int b) {
    current->calls.push_back("use file " + std::to_string(b));
    session().cur_filebase = static_cast<std::uint8_t>(b);
  };
  s.choose_msgbase = [] {
    current->calls.push_back("choose msg");
    session().cur_msgbase = 6;
  };
  s.use_msgbase = [](int b) {
    current->calls.push_back("use msg " + std::to_string(b));
    session().cur_msgbase = static_cast<std::uint8_t>(b);
  };
  s.end_session = [] { current->calls.push_back("end session"); };
}

bench::~bench() {
  current = nullptr;
  reset_session();
  far_.reset();
}

void bench::put(const std::string& path, std::string text) const {
  std::ofstream(expand(path), std::ios::binary) << expand(std::move(text));
}

std::string bench::expand(std::string text) const {
  replace_all(text, "{T}", tmp.path);
  return text;
}

// A file that does not exist reads as empty text: file_holds() and logged() then fail, while
// not_logged() passes.
std::string bench::file(const std::string& path) const {
  std::string p = expand(path);
  std::replace(p.begin(), p.end(), '\\', '/');  // the session's own paths
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string bench::log() const { return file(activity_path()); }
std::string bench::string(int n) const { return display().STRING[n]; }
std::int32_t bench::tally(int n) const { return display().TALLY[n]; }

// Writes the row's file, arms the far end, runs the row's preparation, shows the file, then sends
// END_MARK and waits for it. The mark travels down the same line behind the display's bytes, so
// once it has arrived SEEN holds them all. Answers are expected in sysout/row.r03 because of the
// fixed name row.bbs.
std::uint16_t bench::show(const row& r, std::string& seen, bool message, std::int32_t from) {
  std::string path = dir("display") + "/row.bbs";
  put(path, r.text);
  std::vector<keys_step> keys = r.keys;
  for (keys_step& k : keys) {
    k.after = expand(k.after);
    k.send = expand(k.send);
  }
  far_->arm(keys);
  if (r.before) r.before(*this);
  display_state& d = display();
  d.message_mode = message;
  d.msg_cmd_char = '@';
  d.msg_from = from;
  d.msg_from_sernum = cfg.PARENT_SERNUM;
  // A watchdog for a row that waits for keys that never come.
  std::atomic<bool> done{false};
  std::thread dog([&done] {
    for (std::int64_t until = platform::monotonic_ms() + WAIT_MS; !done && platform::monotonic_ms() < until;)
      platform::sleep_ms(5);
    if (!done) session().chat_request = true;
  });
  std::uint16_t shown = show_file(path);
  done = true;
  // Joined before chat_request is read: from here the watchdog can no longer set it, so the flag
  // tells whether it had to step in. The thread also refers to the local DONE.
  dog.join();
  EXPECT_FALSE(session().chat_request.load()) << "the display waited for ever";
  session().chat_request = false;
  d.message_mode = false;
  // An E10 row leaves the output quiet, which would swallow the mark. The flag is lifted for the
  // mark and put back, since that row's check looks at it.
  bool quiet = session().quiet_output.exchange(false);
  put_string(END_MARK);
  flush_output();
  session().quiet_output = quiet;
  EXPECT_TRUE(far_->take_until(END_MARK, seen, WAIT_MS)) << "the row's output did not end";
  // Only the first CR LF goes; a nested file's own opening stays in SEEN, as in the "\r\n[0]" of
  // the I0 row.
  if (seen.rfind("\r\n", 0) == 0) seen.erase(0, 2);
  return shown;
}

check tally_is(int n, std::int32_t v) {
  return [=](bench& b) { EXPECT_EQ(b.tally(n), v) << "TALLY " << n; };
}
check string_is(int n, std::string v) {
  return [=](bench& b) { EXPECT_EQ(b.string(n), b.expand(v)) << "STRING " << n; };
}
check calls_are(std::vector<std::string> want) {
  return [=](bench& b) {
    std::vector<std::string> expanded;
    for (const std::string& w : want) expanded.push_back(b.expand(w));
    EXPECT_EQ(b.calls, expanded);
  };
}
check logged(std::string text) {
  return [=](bench& b) { EXPECT_NE(b.log().find(b.expand(text)), std::string::npos) << b.log(); };
}
check not_logged(std::string text) {
  return [=](bench& b) { EXPECT_EQ(b.log().find(b.expand(text)), std::string::npos) << b.log(); };
}
check file_holds(std::string path, std::string text) {
  return [=](bench& b) { EXPECT_NE(b.file(path).find(b.expand(text)), std::string::npos) << b.file(path); };
}
check exists(std::string path, bool want) {
  return [=](bench& b) { EXPECT_EQ(std::filesystem::exists(b.expand(path)), want) << path; };
}
check result_is(std::uint16_t want) {
  return [=](bench& b) { EXPECT_EQ(b.shown, want); };
}
check all(std::vector<check> checks) {
  return [=](bench& b) {
    for (const check& c : checks) c(b);
  };
}
check put(std::string path, std::string text) {
  return [=](bench& b) { b.put(path, text); };
}

namespace {

void compare(const bench& b, const row& r, const std::string& seen) {
  std::string want = b.expand(r.seen);
  if (r.pattern) {
    EXPECT_TRUE(std::regex_match(seen, std::regex(want))) << printable(seen) << " against " << printable(want);
  } else {
    EXPECT_EQ(printable(seen), printable(want));
  }
}

}  // namespace

// Each row gets a new bench, with its own directory, user record and reset session, so rows do not
// build on one another.
void run_rows(const std::vector<row>& rows, bool message, std::int32_t from) {
  const bool dump = std::getenv("TARN_GOLDEN_DUMP") != nullptr;
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    bench b;
    std::string seen;
    // Stored before the checks run, as result_is() reads it from the bench.
    b.shown = b.show(r, seen, message, from);
    if (dump) std::printf("%-12s %s\n", r.what.c_str(), printable(seen).c_str());
    compare(b, r, seen);
    if (r.check) r.check(b);
  }
}

}  // namespace golden
