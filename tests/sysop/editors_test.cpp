// The sysop's user editor end to end over the demo's pipe nodes: a level
// set for a caller on line reaches his running session at once and
// user.dat after the call, and nobody else's record (not the user whose
// number shares his low byte); a password set in the editor is the one
// the next logon asks, stored hashed and never shown.  The message
// editor moves a message to another conference with its text, and the
// reader finds it there; the user printout goes into SYSOUT_DIR only and
// stops at Ctrl-X.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/msg_rec.h"
#include "common/node_config_io.h"
#include "common/password.h"
#include "common/text.h"
#include "platform/segment.h"
#include "tests/sessions/pipe_call.h"
#include "tests/sessions/testbed.h"
#include "tests/sessions/user_writer.h"

using namespace demo;

namespace {

// Dialogue looks for this text character by character, so it has to match the editor's prompt
// exactly, the trailing blank included.
const char* const EDITOR_PROMPT = "COMMAND (FIELDNAME, Quit, Match, Nxt, Prev, Srch, Del, /ID) => ";

// The level has to be set after plain_terminal, which writes 10 into it.
void sysop(user_rec& r) {
  plain_terminal(r);
  r.LINES_PAGE = 200;
  r.LEVEL = 9999;
}
void caller(user_rec& r) {
  plain_terminal(r);
  r.LINES_PAGE = 200;
}

struct EditorCalls : ::testing::Test {
  DemoSystem d;
  void SetUp() override { ASSERT_TRUE(d.ok()) << d.error(); }
  // The sysop as user 0 and callers 1 to LAST ("pw").
  void add_users(std::uint32_t last) {
    // One writer adds all the users, so the password "pw" is hashed once and its stored form
    // reused, which matters with 300 callers. Each add must return the expected number, because
    // the tests log on by number ("/300", "/44").
    UserWriter w(d);
    ASSERT_TRUE(w.ok());
    ASSERT_EQ(w.add("DEMO", "", "SYSOP", "master", sysop), 0u);
    for (std::uint32_t i = 1; i <= last; ++i)
      ASSERT_EQ(w.add("USER" + std::to_string(i), "", "CALLER", "pw", caller), i);
  }
  // Pipe node N (\PIPE\TARNn) as node 1 is.
  void pipe_node(int n) {
    // Starts from node 1's configuration and changes just the number and the device name, so the
    // new node behaves like node 1 in everything else. The test calls this before it starts the
    // system.
    node_config c;
    ASSERT_TRUE(load_node_config((d.bbs / "TARNINIT.1").string(), c).ok());
    c.NODE = std::uint8_t(n);
    set_config_text(c.DEVICENAME, "\\PIPE\\TARN" + std::to_string(n));
    ASSERT_EQ(save_node_config((d.bbs / ("TARNINIT." + std::to_string(n))).string(), c), platform::NO_ERROR);
  }
  fs::path pipe(int n) const { return d.pipe_path("\\PIPE\\TARN" + std::to_string(n)); }
  // A call on node N by ID with PASSWORD, every pause answered up to the
  // main menu's prompt.
  std::unique_ptr<PipeCall> to_menu(int n, const std::string& id, const std::string& password) {
    // The pipe's path appears only when the node listens, so the call waits for it. A failure on
    // the way is recorded without ending the test and gives null; the tests therefore check the
    // pointer before they use it.
    if (!wait_until([&] { return fs::exists(pipe(n)); }, 20000)) {
      ADD_FAILURE() << "node " << n << " never listened";
      return nullptr;
    }
    auto call = std::make_unique<PipeCall>(pipe(n));
    Dialogue g(call->caller);
    bool on = g.see("Connected at", 20000);
    if (on) {
      log_on_to_password(g, id, password);
      // An ASSERT inside log_on_to_password returns from that helper alone, so its failure has to
      // be asked for here; otherwise the wait below would run its full 40 seconds for nothing.
      on = !::testing::Test::HasFatalFailure();
    }
    // One past the offset of the last pause answered, 0 for none. The output only grows, so an
    // answered prompt is found again at each poll: one at 500 gives 501 > 0 and is answered, then
    // 501 > 501 is false until a later one, say at 900, appears. The added 1 lets a prompt at
    // offset 0 count too.
    std::size_t answered = 0;
    on = on && wait_until(
                   [&] {
                     const std::string out = call->caller.output();
                     // The menu is looked for first, so that no Enter is typed into it.
                     if (out.find("Main Menu (") != std::string::npos) return true;
                     const std::size_t at = out.rfind("Press ENTER");
                     if (at != std::string::npos && at + 1 > answered) {
                       answered = at + 1;
                       (void)call->caller.type("\r");
                     }
                     return false;
                   },
                   40000);
    if (!on) {
      ADD_FAILURE() << "node " << n << " caller " << id << " never reached the menu:\n" << call->caller.output();
      return nullptr;
    }
    return call;
  }
  // The live copy in node N's caller segment.
  static user_rec live_copy(int n) {
    // When the segment can't be attached the record stays zeroed, so a check for level 10 fails
    // instead of passing by accident.
    platform::Segment seg;
    user_rec r{};
    if (platform::Segment::attach("\\sharemem\\tarnuser." + std::to_string(n), seg) == 0 && seg.as<user_rec>())
      r = *seg.as<user_rec>();
    return r;
  }
};

TEST_F(EditorCalls, ALevelSetForACallerOnLineReachesHisSessionAndNotTheUserOfHisLowByte) {
  // 300 is 256 + 44, so users 300 and 44 have the same low byte, and that byte is what UserWriter
  // stores in both records' ID. A change applied by that field alone would hit user 44 as well.
  ASSERT_NO_FATAL_FAILURE(add_users(300));
  for (int n : {2, 3}) ASSERT_NO_FATAL_FAILURE(pipe_node(n));
  ASSERT_NO_FATAL_FAILURE(start_with_pipe_node(d));
  auto u300 = to_menu(1, "/300", "pw");
  ASSERT_TRUE(u300);
  auto u44 = to_menu(2, "/44", "pw");
  ASSERT_TRUE(u44);
  auto op = to_menu(3, "/0", "master");
  ASSERT_TRUE(op);
  // A Dialogue searches its caller's output from the beginning, so the main menu that to_menu
  // already waited for still satisfies the first step.
  Dialogue a(u300->caller), b(u44->caller), s(op->caller);
  ASSERT_TRUE(s.step("Main Menu (", "z\r"));
  ASSERT_TRUE(s.step("Sysop Menu (", "u\r"));
  ASSERT_TRUE(s.step(EDITOR_PROMPT, "/300\r"));
  ASSERT_TRUE(s.see("ID=/300"));
  ASSERT_TRUE(s.step(EDITOR_PROMPT, "level\r"));
  ASSERT_TRUE(s.step("LEVEL => ", "50\r"));
  ASSERT_TRUE(s.see("LEVEL=50"));
  ASSERT_TRUE(s.step(EDITOR_PROMPT, "q\r"));
  // The sysop is back out of the editor before the other sessions are looked at.
  ASSERT_TRUE(s.see("Sysop Menu ("));

  // During the call: his settings show it, user 44 is as he was.
  ASSERT_TRUE(a.step("Main Menu (", "s\r"));
  ASSERT_TRUE(a.step("Q=quit ==> ", "0\r"));
  ASSERT_TRUE(a.see("Security Level: 50"));
  ASSERT_TRUE(a.step("Press ENTER", "\r"));
  // User 44 is checked twice, in the segment of his running session and in his stored record,
  // since a wrong write could reach either one.
  EXPECT_EQ(+live_copy(2).LEVEL, 10);
  EXPECT_EQ(+users(d)[44].LEVEL, 10);
  ASSERT_TRUE(a.step("Q=quit ==> ", "q\r"));
  ASSERT_TRUE(a.see("Main Menu ("));
  ASSERT_TRUE(log_off(a));

  // After it: user.dat holds it; user 44 still on line, untouched.
  EXPECT_TRUE(wait_until([&] { return users(d)[300].LEVEL == 50; }, 20000)) << running(d);
  EXPECT_TRUE(wait_until([&] { return !d.user_segment_held(1); }, 20000)) << running(d);
  // Read again after node 1's caller segment is let go: a write at the end of the call that put
  // the old level back would show here.
  EXPECT_EQ(+users(d)[300].LEVEL, 50);
  EXPECT_EQ(+live_copy(2).LEVEL, 10);
  EXPECT_EQ(+users(d)[44].LEVEL, 10);
  ASSERT_TRUE(b.step("Main Menu (", "s\r"));
  ASSERT_TRUE(b.step("Q=quit ==> ", "0\r"));
  ASSERT_TRUE(b.see("Security Level: 10"));
}

TEST_F(EditorCalls, APasswordSetInTheEditorIsTheOneTheNextLogonAsks) {
  ASSERT_NO_FATAL_FAILURE(add_users(1));
  ASSERT_NO_FATAL_FAILURE(start_with_pipe_node(d));
  {
    auto op = to_menu(1, "/0", "master");
    ASSERT_TRUE(op);
    Dialogue s(op->caller);
    ASSERT_TRUE(s.step("Main Menu (", "z\r"));
    ASSERT_TRUE(s.step("Sysop Menu (", "u\r"));
    ASSERT_TRUE(s.step(EDITOR_PROMPT, "/1\r"));
    ASSERT_TRUE(s.step(EDITOR_PROMPT, "password\r"));
    ASSERT_TRUE(s.step("New PASSWORD => ", "fresh\r"));
    ASSERT_TRUE(s.see("PASSWORD=********"));
    ASSERT_TRUE(s.step(EDITOR_PROMPT, "q\r"));
    ASSERT_TRUE(s.step("Sysop Menu (", "q\r"));
    ASSERT_TRUE(s.see("Main Menu ("));
    ASSERT_TRUE(log_off(s));
    // The whole output of the call is searched, in both spellings because find minds upper and
    // lower case: the password could be echoed as typed or shown after folding.
    const std::string out = op->caller.output();
    EXPECT_EQ(out.find("fresh"), std::string::npos);
    EXPECT_EQ(out.find("FRESH"), std::string::npos);
  }
  const user_rec u = users(d)[1];
  EXPECT_TRUE(pw_is_hashed(u.PASSWORD));
  EXPECT_EQ(verify_pw(u.PASSWORD, "fresh", 0), pw_check::MATCH);
  // The second call uses the same node, so the first one has to let go of its caller segment
  // before it starts.
  ASSERT_TRUE(wait_until([&] { return !d.user_segment_held(1); }, 20000)) << running(d);
  // to_menu gives a call only if the logon got past the password, so a pointer that isn't null is
  // the proof that "fresh" was accepted.
  auto one = to_menu(1, "/1", "fresh");
  ASSERT_TRUE(one);
}

std::size_t count_of(const std::string& text, std::string_view what) {
  std::size_t n = 0;
  // Moves on by one character, not by the length of the match, so matches may overlap. The
  // printout test needs this: "\r\nLEVEL=10\r\n" begins and ends with a line break, and two such
  // lines in a row share one.
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(EditorCalls, AMessageMovedToConferenceBTakesItsTextAndTheReaderFindsItThere) {
  ASSERT_NO_FATAL_FAILURE(add_users(2));
  std::uint32_t here = 0;
  // The callback changes nothing; it copies out node 1's PARENT_SERNUM, which the message carries
  // for both its sender and its receiver.
  d.edit_node(1, [&](node_config& c) { here = c.PARENT_SERNUM; });
  {
    RecordFile<msg_rec> db;
    ASSERT_EQ(db.open((d.bbs / "MSG.DAT").string(), "MSG"), 0);
    msg_rec m{};
    m.RECNUM = MSG_RECNUM_NEW;
    m.CONF = 'A';
    m.FROM = 1;
    m.TO = -1;
    m.FROM_PSERNUM = m.TO_PSERNUM = here;
    set_field_text(m.SUBJECT, "Old words");
    set_field_text(m.DATE, "12/01/2026");
    set_field_text(m.TIME, "09:26");
    set_field_text(m.FILENAME, "A0000001.001");
    set_field_text(m.FROM_FILENAME, "A0000001.001");
    std::uint32_t n = 0;
    ASSERT_EQ(db.append(m, n), 0);
  }
  const fs::path msgs = d.work / "data" / "msgs";
  // The name has to equal the record's FILENAME, and the directory its CONF, for the editor to
  // find the text it moves.
  std::ofstream(msgs / "A" / "A0000001.001", std::ios::binary) << "The text itself.\r\n";
  ASSERT_NO_FATAL_FAILURE(start_with_pipe_node(d));
  auto op = to_menu(1, "/0", "master");
  ASSERT_TRUE(op);
  Dialogue s(op->caller);
  const char* const prompt = "Subj, View => ";
  ASSERT_TRUE(s.step("Main Menu (", "z\r"));
  ASSERT_TRUE(s.step("Sysop Menu (", "m\r"));
  ASSERT_TRUE(s.step(prompt, "subj\r"));
  ASSERT_TRUE(s.step("SUBJECT => ", "Moved along\r"));
  ASSERT_TRUE(s.step(prompt, "conf\r"));
  ASSERT_TRUE(s.step("New Conf => ", "b\r"));
  ASSERT_TRUE(s.see("File successfully moved"));
  EXPECT_FALSE(fs::exists(msgs / "A" / "A0000001.001"));
  EXPECT_TRUE(fs::exists(msgs / "B" / "B0000001.001"));
  // User 3 is the count of user.dat: past its last record.
  ASSERT_TRUE(s.step(prompt, "f\r"));
  ASSERT_TRUE(s.step("ID# (?=Userlist) => ", "3\r"));
  ASSERT_TRUE(s.see("Range is 0 to 2"));
  ASSERT_TRUE(s.step("Press ENTER", "\r"));
  ASSERT_TRUE(s.step("ID# (?=Userlist) => ", "\r"));
  ASSERT_TRUE(s.step(prompt, "q\r"));
  // The editor is opened anew so that the message is shown from what was stored. Dialogue looks
  // only past its last match, so the earlier display can't satisfy these steps.
  ASSERT_TRUE(s.step("Sysop Menu (", "m\r"));
  ASSERT_TRUE(s.see("CONF: B"));
  ASSERT_TRUE(s.see("SUBJ: Moved along"));
  ASSERT_TRUE(s.step(prompt, "q\r"));
  ASSERT_TRUE(s.step("Sysop Menu (", "q\r"));
  ASSERT_TRUE(s.step("Main Menu (", "m\r"));
  ASSERT_TRUE(s.step("Message Menu(", "r\r"));
  ASSERT_TRUE(s.step("Q or blank quits) => ", "r\r"));
  // The reference is the moved file's name without its dot: B0000001.001 becomes B0000001001.
  ASSERT_TRUE(s.step("Reference # (blank quits) => ", "B0000001001\r"));
  ASSERT_TRUE(s.see("Comments to the sysop"));
  ASSERT_TRUE(s.see("The text itself."));
}

TEST_F(EditorCalls, ThePrintoutGoesToSysoutOnlyAndCtrlXStopsIt) {
  ASSERT_NO_FATAL_FAILURE(add_users(60));
  ASSERT_NO_FATAL_FAILURE(start_with_pipe_node(d));
  auto op = to_menu(1, "/0", "master");
  ASSERT_TRUE(op);
  Dialogue s(op->caller);
  const fs::path logs = d.work / "data" / "logs";
  ASSERT_TRUE(s.step("Main Menu (", "z\r"));
  ASSERT_TRUE(s.step("Sysop Menu (", "p\r"));
  ASSERT_TRUE(s.step("(blank quits) => ", "three.prn\r"));
  ASSERT_TRUE(s.step("or enter level) => ", "10\r"));
  ASSERT_TRUE(s.step("(R,A) => ", "r\r"));
  ASSERT_TRUE(s.step("Sysop Menu (", "p\r"));
  ASSERT_TRUE(s.step("(blank quits) => ", "../bbs/user.dat\r"));
  ASSERT_TRUE(s.see("Error opening \"../bbs/user.dat\""));
  ASSERT_TRUE(s.step("Sysop Menu (", "p\r"));
  ASSERT_TRUE(s.step("(blank quits) => ", "stopped.prn\r"));
  ASSERT_TRUE(s.step("or enter level) => ", "0\r"));
  // Ctrl-X goes out together with the answer that starts the printout; sent in a later step, it
  // could arrive after a short run had already finished.
  ASSERT_TRUE(s.step("(R,A) => ", "r\r\x18"));
  ASSERT_TRUE(s.see("* * * STOPPED * * *"));
  ASSERT_TRUE(s.see("Sysop Menu ("));
  const std::string all = file_text(logs / "three.prn");
  EXPECT_EQ(count_of(all, "\r\nPASSWORD=********\r\n"), 60u) << "level 10: the callers, not the sysop";
  // One separator fewer than there are users: 60 entries, 59 breaks between them.
  EXPECT_EQ(count_of(all, "\f-------------------------------------------------\r\n"), 59u);
  EXPECT_EQ(count_of(all, "\r\nLEVEL=10\r\n"), 60u);
  EXPECT_EQ(all.find("master"), std::string::npos);
  // 60 callers and the sysop make 61 records; fewer would mean that the refused name
  // "../bbs/user.dat" had still cut the file.
  EXPECT_EQ(users(d).size(), 61u) << "user.dat whole";
  EXPECT_EQ(+users(d)[5].LEVEL, 10);
  const std::string stopped = file_text(logs / "stopped.prn");
  // Where the stop falls depends on timing, so only a range is checked: at least one user printed,
  // but not all 61.
  EXPECT_GE(count_of(stopped, "PASSWORD=********"), 1u);
  EXPECT_LT(count_of(stopped, "PASSWORD=********"), 61u);
}

}  // namespace
