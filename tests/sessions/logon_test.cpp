// The logon end to end over the demo's pipe node, with the real vsession:
// registration, logons by name and by ID, the refusals, two registrations
// at once, more than 255 users, an old scrambled password.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>

#include "platform/clock.h"

#include "common/msg_rec.h"
#include "common/password.h"
#include "common/record_file.h"
#include "common/text.h"
#include "common/user_db.h"
#include "tests/sessions/pipe_call.h"
#include "tests/sessions/testbed.h"
#include "tests/sessions/user_writer.h"

using namespace demo;

namespace {

// Gives each test an installation of its own and the steps around a call. The order is start(),
// call(), the dialogue, then re_armed() before the next call or before the files are read, because
// the session may still be writing until then.
struct PipeLogon : ::testing::Test {
  DemoSystem d;
  // Runs `before` while tarn is not yet up, so user files and node settings are in place when it
  // first reads them. A fatal assertion inside `before` leaves just that function; the
  // ASSERT_NO_FATAL_FAILURE around start() is what ends the test.
  void start(const std::function<void()>& before = {}) {
    ASSERT_TRUE(d.ok()) << d.error();
    if (before) before();
    ASSERT_TRUE(d.start_tarn());
    ASSERT_TRUE(wait_until([&] { return fs::exists(d.pipe_path("\\PIPE\\TARN1")); }, 20000)) << d.tarn.output();
  }
  // A call that got through to its session (a caller who comes while the
  // node is still re-arming is dropped, and calls again).
  std::unique_ptr<PipeCall> call(const std::string& pipe = "\\PIPE\\TARN1") {
    for (int attempt = 0; attempt < 10; ++attempt) {
      auto c = std::make_unique<PipeCall>(d.pipe_path(pipe));
      // The wait ends early when the caller's program dies, so the text is looked for once more
      // afterwards to tell a connection from a dropped call or a timeout.
      if (wait_until([&] { return c->caller.output().find("Connected at") != std::string::npos || !c->caller.alive(); },
                     20000) &&
          c->caller.output().find("Connected at") != std::string::npos)
        return c;
      platform::sleep_ms(300);
    }
    // A fatal assertion cannot be used in a function that returns a value, so the failure is
    // recorded here and the test stops at its own ASSERT_TRUE on the null pointer.
    ADD_FAILURE() << "no call got through on " << pipe;
    return nullptr;
  }
  // A second pipe node, node 3, like node 1.
  void second_pipe_node() {
    // Starts from node 1's saved settings and changes just the number and the pipe name, so edits
    // made to node 1 beforehand carry over. Belongs in the `before` step of start().
    node_config n;
    ASSERT_TRUE(load_node_config((d.bbs / "TARNINIT.1").string(), n).ok());
    n.NODE = 3;
    set_config_text(n.DEVICENAME, "\\PIPE\\TARN3");
    ASSERT_EQ(save_node_config((d.bbs / "TARNINIT.3").string(), n), platform::NO_ERROR);
  }
  // Waits for the node to be ready for the next caller.
  void re_armed(const std::string& pipe = "\\PIPE\\TARN1") {
    // Waits in the order of the hang-up: first the session process goes, then the caller segment
    // is let go, then the pipe is there again. The pipe alone would not tell that the last session
    // has finished.
    ASSERT_TRUE(wait_until([&] { return node1_sessions(d).empty(); }, 15000)) << running(d);
    ASSERT_TRUE(wait_until([&] { return !d.user_segment_held(1); }, 15000)) << running(d);
    ASSERT_TRUE(wait_until([&] { return fs::exists(d.pipe_path(pipe)); }, 15000));
  }
};

// A logon of a known user, by name or (FIRST "/N") by ID, to the end of
// the call.
void log_on_as(Dialogue& g, const std::string& first, const std::string& last, const std::string& password) {
  // With "/N" the last name is not used, which is why callers of this function pass "" for it.
  // Both ways wait for "This is your" as the sign that the logon went through.
  if (first[0] == '/') {
    ASSERT_NO_FATAL_FAILURE(log_on(g, first, password, "This is your"));
  } else {
    ASSERT_NO_FATAL_FAILURE(log_on_by_name(g, first, last, password, "This is your"));
  }
  ASSERT_TRUE(log_off(g));
}

}  // namespace

TEST_F(PipeLogon, ANewCallerRegistersAndLogsOnAgainByNameAndById) {
  std::uint32_t sysop = NO_USER;
  ASSERT_NO_FATAL_FAILURE(start([&] {
    UserWriter w(d);
    ASSERT_TRUE(w.ok());
    sysop = w.add("DEMO", "", "SYSOP", "master");
  }));
  // The sysop takes record 0, so the first caller to register must be told number 1.
  ASSERT_EQ(sysop, 0u);
  {
    auto c = call();
    ASSERT_TRUE(c);
    Dialogue g(c->caller);
    ASSERT_NO_FATAL_FAILURE(new_caller_name(g, "Ann", "Smith"));
    ASSERT_NO_FATAL_FAILURE(register_caller(g, "Secret"));
    ASSERT_TRUE(g.step("Press ENTER", "\r"));
    ASSERT_TRUE(log_off(g));
    std::string out = c->caller.output();
    EXPECT_NE(out.find("Your user id # will be 1"), std::string::npos);
    EXPECT_LT(out.find("Your user id # will be 1"), out.find("User ID # 1 successfully added."));
    EXPECT_EQ(out.find("Secret"), std::string::npos) << "the password is echoed as dots";
  }
  ASSERT_NO_FATAL_FAILURE(re_armed());
  UserWriter w(d);
  user_rec ann = w.read(1);
  // Typed as "Smith" and stored in capitals.
  EXPECT_STREQ(ann.LASTNAME, "SMITH");
  EXPECT_STREQ(ann.PHONE1, "555-1234");
  EXPECT_TRUE(pw_is_hashed(ann.PASSWORD));
  // The marker file of the claimed number must be gone once the registration is complete.
  EXPECT_FALSE(fs::exists(d.bbs / "1.usr"));
  // The name is typed in small letters and the password in capitals, though it was registered as
  // "Secret": neither may depend on case.
  for (const char* how : {"/1", "ann"}) {
    auto c = call();
    ASSERT_TRUE(c);
    Dialogue g(c->caller);
    ASSERT_NO_FATAL_FAILURE(log_on_as(g, how, "smith", "SECRET")) << how << c->caller.output();
    ASSERT_NO_FATAL_FAILURE(re_armed());
  }
  // One call for the registration and two for the logons make 3. The unary + hands the macro a
  // plain value instead of a reference to the record's field.
  EXPECT_EQ(+w.read(1).TTL_CALLS, 3u);
}

TEST_F(PipeLogon, WrongPasswordsEmptyPromptsAndForbiddenNamesEndTheCall) {
  ASSERT_NO_FATAL_FAILURE(start([&] {
    UserWriter w(d);
    ASSERT_TRUE(w.ok());
    ASSERT_EQ(w.add("DEMO", "", "SYSOP", "master"), 0u);
    // The blank first line must not act as a word that fits every name, and the small letters must
    // still match the "SMITH" typed below.
    std::ofstream(d.bbs / "badname.lst") << "\r\nsmith\r\n";
  }));
  {
    auto c = call();
    ASSERT_TRUE(c);
    Dialogue g(c->caller);
    ASSERT_TRUE(g.step("LOGIN: FIRST Name or /id# => ", "/0\r"));
    ASSERT_TRUE(g.step("Is this correct? (Y/N) => ", "y\r"));
    // Each wrong try gets its own message; after the third, both the password limit and the
    // general logon limit are reported before the line drops.
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(g.step("Password (dots will echo) => ", "wrong\r"));
      ASSERT_TRUE(g.see("Incorrect Password!"));
    }
    ASSERT_TRUE(g.see("Unsuccessful Password attempt after 3 tries - disconnecting"));
    ASSERT_TRUE(g.see("Logon Error Limit Exceeded - disconnecting"));
    EXPECT_TRUE(wait_until([&] { return !c->caller.alive(); }, 15000));
  }
  ASSERT_NO_FATAL_FAILURE(re_armed());
  {
    auto c = call();
    ASSERT_TRUE(c);
    Dialogue g(c->caller);
    ASSERT_TRUE(g.see("LOGIN: FIRST Name or /id# => "));
    // The ten empty answers are sent at once, without waiting for a prompt in between, so the
    // session has to work through input that is already queued.
    for (int i = 0; i < 10; ++i) ASSERT_EQ(c->caller.type("\r"), platform::NO_ERROR);
    ASSERT_TRUE(g.see("Logon Error Limit Exceeded - disconnecting"));
    EXPECT_TRUE(wait_until([&] { return !c->caller.alive(); }, 15000));
  }
  ASSERT_NO_FATAL_FAILURE(re_armed());
  {
    auto c = call();
    ASSERT_TRUE(c);
    Dialogue g(c->caller);
    ASSERT_NO_FATAL_FAILURE(new_caller_name(g, "Bob", "SMITH"));
    ASSERT_TRUE(g.see("The use of \"SMITH\" within a name is not permitted."));
    ASSERT_TRUE(g.see("You are being disconnected!"));
    EXPECT_TRUE(wait_until([&] { return !c->caller.alive(); }, 15000));
  }
  ASSERT_NO_FATAL_FAILURE(re_armed());
  // The refused registration left no record, no key entry and no marker;
  // the next one gets its number.
  EXPECT_FALSE(fs::exists(d.bbs / "1.usr"));
  UserWriter w(d);
  // Just the sysop is left, so number 1 is still free, and the last call of this test must receive
  // it.
  EXPECT_EQ(w.count(), 1u);
  // A name that only holds the word is let in.
  {
    auto c = call();
    ASSERT_TRUE(c);
    Dialogue g(c->caller);
    ASSERT_NO_FATAL_FAILURE(new_caller_name(g, "Bob", "Smithson"));
    ASSERT_NO_FATAL_FAILURE(register_caller(g, "pw"));
    ASSERT_TRUE(g.step("Press ENTER", "\r"));
    ASSERT_TRUE(log_off(g));
    EXPECT_NE(c->caller.output().find("User ID # 1 successfully added."), std::string::npos);
  }
}

TEST_F(PipeLogon, ThreeHundredUsersLogOnByNameAndByIdAcrossTheOneByteField) {
  fs::remove(d.bbs / "ID0.bbs");  // the demo's one-time note for user 0 has a test of its own
  ASSERT_NO_FATAL_FAILURE(start([&] {
    UserWriter w(d);
    ASSERT_TRUE(w.ok());
    // The number that add() returns must equal the loop index, because the logons below derive
    // name and password from the ID.
    for (int i = 0; i < 300; ++i)
      ASSERT_EQ(w.add("U" + std::to_string(i), "", "LAST" + std::to_string(i), "pw" ), std::uint32_t(i));
  }));
  // Takes both sides of the places where one byte runs out, signed at 127/128 and unsigned at
  // 255/256, besides the first and last user. Cut to a byte, 256 would become 0 and 299 would
  // become 43, another user's record.
  for (int id : {0, 127, 128, 255, 256, 299}) {
    for (bool by_id : {true, false}) {
      auto c = call();
      ASSERT_TRUE(c);
      Dialogue g(c->caller);
      ASSERT_NO_FATAL_FAILURE(log_on_as(g, by_id ? "/" + std::to_string(id) : "u" + std::to_string(id),
                                        "last" + std::to_string(id), "PW"))
          << id << c->caller.output();
      if (!by_id) {
        // A logon by name must have found the right number too, not merely a user whose password
        // fits, since all 300 share the same one.
        EXPECT_NE(c->caller.output().find("(ID: /" + std::to_string(id) + ")"), std::string::npos);
      }
      ASSERT_NO_FATAL_FAILURE(re_armed());
      UserWriter w(d);
      user_rec r = w.read(static_cast<std::uint32_t>(id));
      // The logon by ID comes first in the inner loop, so the count is 2 after it and 3 after the
      // one by name. A count written to another record would show up as a wrong number here or at
      // that user's turn.
      EXPECT_EQ(+r.TTL_CALLS, by_id ? 2u : 3u) << "written back at his own record, " << id;
      EXPECT_STREQ(r.FIRSTNAME, ("U" + std::to_string(id)).c_str());
    }
  }
}

TEST_F(PipeLogon, AnOldScrambledPasswordIsReplacedByTheHashAtTheLogon) {
  std::uint32_t serial = 0;
  ASSERT_NO_FATAL_FAILURE(start([&] {
    UserWriter w(d);
    ASSERT_TRUE(w.ok());
    // The serial number is the key of the old scrambling; it is kept outside the lambda because
    // the check after the logons needs it again.
    serial = w.cfg().PARENT_SERNUM;
    ASSERT_EQ(w.add("DEMO", "", "SYSOP", "master"), 0u);
    ASSERT_EQ(w.add("OLD", "", "TIMER", "x"), 1u);
    user_rec r = w.read(1);
    // Clears what add() stored for "x". The five bytes copied next bring no terminator, so the
    // zeros behind them end the text.
    std::memset(r.PASSWORD, 0, sizeof r.PASSWORD);
    std::memcpy(r.PASSWORD, "Oldpw", 5);
    scramble_pw(r.PASSWORD, serial);
    w.write(1, r);
    // A remote-mail account: its comment holds another system's password.
    ASSERT_EQ(w.add("MAIL", "", "LINK", "link", [](user_rec& m) {
      m.TYPE = 'M';
      set_user_text(m.SYSOP_COMMENT, "1234;7;theirpass");
    }), 2u);
  }));
  // The first round has to accept the scrambled password and replace it; the second has to accept
  // the same password against the hash that replaced it.
  for (int round = 0; round < 2; ++round) {
    auto c = call();
    ASSERT_TRUE(c);
    Dialogue g(c->caller);
    ASSERT_NO_FATAL_FAILURE(log_on_as(g, "/1", "", "OLDPW")) << round;
    ASSERT_NO_FATAL_FAILURE(re_armed());
    UserWriter w(d);
    password_field pw;
    std::memcpy(pw, w.read(1).PASSWORD, sizeof pw);
    EXPECT_TRUE(pw_is_hashed(pw)) << round;
    // Undoes the old scrambling on a copy, since it works in place: if the field had merely been
    // scrambled again, "Oldpw" would reappear. The result need not end in a NUL, hence the bounded
    // strnlen.
    unscramble_pw(pw, serial);
    EXPECT_EQ(std::string(pw, strnlen(pw, 20)).find("Oldpw"), std::string::npos);
  }
  {
    auto c = call();
    ASSERT_TRUE(c);
    Dialogue g(c->caller);
    ASSERT_NO_FATAL_FAILURE(log_on_to_password(g, "/2", "link"));
    node_config* img = d.image(NODE1);
    ASSERT_NE(img, nullptr);
    // The image still belongs to an earlier caller until this ID appears; checking the comment
    // sooner could pass on the wrong caller's empty field.
    ASSERT_TRUE(wait_until([&] { return +img->CALLER_ID == 2; }, 10000));
    EXPECT_STREQ(img->CALLER_COMMENT, "");
    EXPECT_TRUE(wait_until([&] { return !c->caller.alive(); }, 15000));
  }
  ASSERT_NO_FATAL_FAILURE(re_armed());
  // Searched as raw bytes, so the other system's password would be found in whichever field of the
  // saved configuration it had landed.
  std::ifstream f(d.bbs / "TARNINIT.1", std::ios::binary);
  std::string image((std::istreambuf_iterator<char>(f)), {});
  EXPECT_EQ(image.find("theirpass"), std::string::npos);
}

TEST_F(PipeLogon, TwoRegistrationsAtOnceGetTwoNumbersAndADroppedOneLeavesNoMarker) {
  ASSERT_NO_FATAL_FAILURE(start([&] {
    UserWriter w(d);
    ASSERT_TRUE(w.ok());
    ASSERT_EQ(w.add("DEMO", "", "SYSOP", "master"), 0u);
    ASSERT_NO_FATAL_FAILURE(second_pipe_node());
  }));
  ASSERT_TRUE(wait_until([&] { return fs::exists(d.pipe_path("\\PIPE\\TARN3")); }, 20000)) << running(d);
  auto a = call("\\PIPE\\TARN1");
  auto b = call("\\PIPE\\TARN3");
  ASSERT_TRUE(a && b);
  Dialogue ga(a->caller), gb(b->caller);
  // Both hold their claims while they answer.
  ASSERT_NO_FATAL_FAILURE(name_prompts(ga, "Ann", "", "Smith"));
  ASSERT_NO_FATAL_FAILURE(name_prompts(gb, "Art", "", "Smith"));
  ASSERT_TRUE(ga.step("spelled correctly? (Y/N) => ", "y\r"));
  ASSERT_TRUE(gb.step("spelled correctly? (Y/N) => ", "y\r"));
  // Both callers must have reached the password prompt before either goes on. Otherwise the first
  // could finish before the second claims a number, and the two registrations would not overlap.
  ASSERT_TRUE(a->caller.wait_output("Enter a Password", 15000));
  ASSERT_TRUE(b->caller.wait_output("Enter a Password", 15000));
  ASSERT_NO_FATAL_FAILURE(register_caller(ga, "pa"));
  ASSERT_NO_FATAL_FAILURE(register_caller(gb, "pb"));
  ASSERT_TRUE(ga.step("Press ENTER", "\r"));
  ASSERT_TRUE(gb.step("Press ENTER", "\r"));
  ASSERT_TRUE(log_off(ga));
  ASSERT_TRUE(log_off(gb));
  auto id_told = [](const std::string& out) {
    // The text searched for is 23 characters long, so at + 23 is the first digit, and atoi stops
    // at whatever follows the number. Without the text, -1 fits neither pair expected below.
    std::size_t at = out.find("Your user id # will be ");
    return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + 23);
  };
  int ia = id_told(a->caller.output()), ib = id_told(b->caller.output());
  // Which node claims first is left to chance, so either order is right as long as the numbers are
  // 1 and 2.
  EXPECT_TRUE((ia == 1 && ib == 2) || (ia == 2 && ib == 1)) << ia << " " << ib;
  ASSERT_NO_FATAL_FAILURE(re_armed());
  ASSERT_NO_FATAL_FAILURE(re_armed("\\PIPE\\TARN3"));
  // A third caller drops the line once his number is claimed.
  {
    auto c = call();
    ASSERT_TRUE(c);
    Dialogue g(c->caller);
    ASSERT_NO_FATAL_FAILURE(new_caller_name(g, "Al", "Smith"));
    ASSERT_NO_FATAL_FAILURE(new_password(g, "px", 3));
    ASSERT_EQ(c->caller.stop(), platform::NO_ERROR);
  }
  ASSERT_NO_FATAL_FAILURE(re_armed());
  // Polled, because the marker may be cleared away a little after the pipe is open again. If it
  // stayed, number 3 could not be given to the same caller when he calls back below.
  EXPECT_TRUE(wait_until([&] { return !fs::exists(d.bbs / "3.usr"); }, 10000));
  {
    auto c = call();
    ASSERT_TRUE(c);
    Dialogue g(c->caller);
    ASSERT_NO_FATAL_FAILURE(new_caller_name(g, "Al", "Smith"));
    ASSERT_NO_FATAL_FAILURE(register_caller(g, "px"));
    ASSERT_TRUE(g.step("Press ENTER", "\r"));
    ASSERT_TRUE(log_off(g));
    EXPECT_NE(c->caller.output().find("User ID # 3 successfully added."), std::string::npos);
  }
  ASSERT_NO_FATAL_FAILURE(re_armed());
  // Every key entry reads back to its own record.
  UserWriter w(d);
  // The sysop, the two who registered together and the one who called back; the dropped attempt
  // must not have added a record.
  ASSERT_EQ(w.count(), 4u);
  RecordFile<user_key> keys;
  ASSERT_EQ(keys.open(user_key_path(w.dir()), "KEY"), 0);
  std::vector<user_key> all;
  ASSERT_EQ(keys.read_range(0, keys.count(), all), 0);
  ASSERT_EQ(all.size(), 4u);
  for (std::uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(+all[i].RECNUM, std::int32_t(i));
    EXPECT_STREQ(all[i].FIRSTNAME, w.read(i).FIRSTNAME);
  }
  RecordFile<user_key> fast;
  ASSERT_EQ(fast.open(fastkey_path(w.dir(), 'S'), "KEY"), 0);
  std::vector<user_key> smiths;
  ASSERT_EQ(fast.read_range(0, fast.count(), smiths), 0);
  // The file for the letter S holds the sysop as well, whose last name is SYSOP, besides the three
  // named Smith.
  ASSERT_EQ(smiths.size(), 4u);
  // Goes by RECNUM and not by position, as the two who registered at once may have been entered in
  // either order.
  for (const user_key& e : smiths) EXPECT_STREQ(e.FIRSTNAME, w.read(static_cast<std::uint32_t>(e.RECNUM)).FIRSTNAME);
}

TEST_F(PipeLogon, AMailOnlyNodeAndAClosedBoardTurnCallersAwayAndALogonKeepsTheCallCount) {
  std::int32_t calls_before = 0;
  ASSERT_NO_FATAL_FAILURE(start([&] {
    UserWriter w(d);
    ASSERT_TRUE(w.ok());
    ASSERT_EQ(w.add("DEMO", "", "SYSOP", "master"), 0u);
    ASSERT_EQ(w.add("ANN", "", "SMITH", "pw"), 1u);
    d.edit_node(1, [&](node_config& c) {
      c.OPEN_BOARD = 'n';
      // Taken before tarn starts, as the base for the count shown to the caller and the one saved
      // at the end.
      calls_before = c.TTL_CALLS;
    });
    // The file stays empty; its presence alone turns node 1 into a mail-only node, and its removal
    // below must take effect while tarn keeps running.
    std::ofstream(d.bbs / "MAILONLY.1");
  }));
  {
    auto c = call();
    ASSERT_TRUE(c);
    Dialogue g(c->caller);
    ASSERT_TRUE(g.step("LOGIN: FIRST Name or /id# => ", "/1\r"));
    ASSERT_TRUE(g.step("Is this correct? (Y/N) => ", "y\r"));
    ASSERT_TRUE(g.see("Sorry, this node is only accepting REMOTE MAIL calls at this time!"));
    // The refusal comes after the name is confirmed but before a password is asked for.
    EXPECT_EQ(c->caller.output().find("Password"), std::string::npos);
    EXPECT_TRUE(wait_until([&] { return !c->caller.alive(); }, 15000));
  }
  ASSERT_NO_FATAL_FAILURE(re_armed());
  fs::remove(d.bbs / "MAILONLY.1");
  {
    auto c = call();
    ASSERT_TRUE(c);
    Dialogue g(c->caller);
    ASSERT_NO_FATAL_FAILURE(new_caller_name(g, "Zed", "Zulu"));
    ASSERT_TRUE(g.see("Sorry, the SYSOP is running a CLOSED BBS!"));
    ASSERT_TRUE(g.see("Please contact the SYSOP via voice or mail to gain access."));
    EXPECT_TRUE(wait_until([&] { return !c->caller.alive(); }, 15000));
  }
  ASSERT_NO_FATAL_FAILURE(re_armed());
  {
    auto c = call();
    ASSERT_TRUE(c);
    Dialogue g(c->caller);
    // The board is still closed here: a registered user gets in where the new caller was refused.
    ASSERT_NO_FATAL_FAILURE(log_on_as(g, "/1", "", "pw"));
    // Two callers were turned away before this one, yet the count rises by 1: a refused call does
    // not use up a number.
    EXPECT_NE(c->caller.output().find(str_printf("You are the %d", calls_before + 1)), std::string::npos);
  }
  ASSERT_NO_FATAL_FAILURE(re_armed());
  // The node's call counter is kept in its TARNINIT for the next start.
  node_config saved;
  ASSERT_TRUE(load_node_config((d.bbs / "TARNINIT.1").string(), saved).ok());
  EXPECT_EQ(+saved.TTL_CALLS, calls_before + 1);
  UserWriter w(d);
  EXPECT_EQ(w.count(), 2u) << "nobody was registered on the closed board";
}

TEST_F(PipeLogon, ADeletedUsersRecordIsGivenToTheNextNewCallerWhenReuseIsOn) {
  ASSERT_NO_FATAL_FAILURE(start([&] {
    d.edit_node(1, [](node_config& c) { c.REUSE_DEL = 'y'; });
    UserWriter w(d);
    ASSERT_TRUE(w.ok());
    ASSERT_EQ(w.add("DEMO", "", "SYSOP", "master"), 0u);
    ASSERT_EQ(w.add("OLD", "", "SMITH", "old"), 1u);
    // A live user behind the deleted one puts the free record in the middle. Appending would give
    // number 3, so being told number 1 proves the reuse.
    ASSERT_EQ(w.add("KEPT", "", "SMITH", "kept"), 2u);
    w.remove(1);
  }));
  auto c = call();
  ASSERT_TRUE(c);
  Dialogue g(c->caller);
  ASSERT_NO_FATAL_FAILURE(new_caller_name(g, "New", "Smith"));
  ASSERT_NO_FATAL_FAILURE(register_caller(g, "pw"));
  ASSERT_TRUE(g.step("Press ENTER", "\r"));
  ASSERT_TRUE(log_off(g));
  EXPECT_NE(c->caller.output().find("Your user id # will be 1"), std::string::npos);
  ASSERT_NO_FATAL_FAILURE(re_armed());
  UserWriter w(d);
  EXPECT_EQ(w.count(), 3u);
  user_rec r = w.read(1);
  EXPECT_STREQ(r.FIRSTNAME, "NEW");
  EXPECT_EQ(+r.DELETED, 0);
  RecordFile<user_key> fast;
  ASSERT_EQ(fast.open(fastkey_path(w.dir(), 'S'), "KEY"), 0);
  std::vector<user_key> smiths;
  ASSERT_EQ(fast.read_range(0, fast.count(), smiths), 0);
  ASSERT_EQ(smiths.size(), 3u) << "the old entry was rewritten, not another added";
  // Entry 0 is the sysop, entry 1 the reused one and entry 2 the user who was kept; the deleted
  // mark has to be cleared in the key as well as in the record.
  EXPECT_STREQ(smiths[1].FIRSTNAME, "NEW");
  EXPECT_EQ(+smiths[1].DELETED, 0);
}

TEST_F(PipeLogon, TheTelephoneAndBirthDateChecksCompareDigitsAndDates) {
  ASSERT_NO_FATAL_FAILURE(start([&] {
    d.edit_node(1, [](node_config& c) {
      c.VERIFY_PHONE = 1;
      c.VERIFY_DOB = 1;
    });
    UserWriter w(d);
    ASSERT_TRUE(w.ok());
    ASSERT_EQ(w.add("DEMO", "", "SYSOP", "master"), 0u);
    ASSERT_EQ(w.add("ANN", "", "SMITH", "pw", [](user_rec& r) {
      set_user_text(r.PHONE1, "555-1234");
      set_user_text(r.DOB, "06/01/1960");
    }), 1u);
  }));
  // The first number has other punctuation but the same digits as the stored "555-1234", 5551234,
  // and must pass. The second comes down to 5550000 and must not.
  for (const char* phone : {"(555) 12 34", "555-0000"}) {
    auto c = call();
    ASSERT_TRUE(c);
    Dialogue g(c->caller);
    ASSERT_NO_FATAL_FAILURE(log_on_to_password(g, "/1", "pw"));
    ASSERT_TRUE(g.step("Please enter your phone number (include area code) => ", std::string(phone) + "\r"));
    ASSERT_TRUE(g.step("Is this correct? (Y/N) => ", "y\r"));
    if (phone[0] != '(') {
      // The mismatch asks for a comment that cannot be abandoned.
      ASSERT_TRUE(g.see("You are required to explain in a message why a mismatch occurred!"));
      ASSERT_TRUE(g.step("Editor Type: A)nsi or L)ine => ", "l\r"));
      ASSERT_TRUE(g.step("001: ", "I have a new number\r"));
      ASSERT_TRUE(g.step("002: ", "/EXIT\r"));
      // Abort is tried first and must be refused, leaving the caller in the same menu, where
      // saving is then the way out.
      ASSERT_TRUE(g.step("Select (", "a\r"));
      ASSERT_TRUE(g.see("You CANNOT abort a Security error message!"));
      ASSERT_TRUE(g.step("Select (", "s\r"));
      ASSERT_TRUE(g.see("Message saved as REF# "));
      ASSERT_TRUE(g.step("Press ENTER", "\r"));
    }
    // A two-digit year of birth is of the last century.
    ASSERT_TRUE(g.step("Please enter your date of birth (MM/DD/YYYY) => ", "6/1/60\r"));
    ASSERT_TRUE(g.see("06/01/1960"));
    ASSERT_TRUE(g.step("Is this correct? (Y/N) => ", "y\r"));
    ASSERT_TRUE(g.step("Press ENTER", "\r"));
    ASSERT_TRUE(log_off(g));
    std::string out = c->caller.output();
    // Both checks print the same words, so a right number gives two hits and a wrong one gives
    // just the birth date's. With no hit at all, first + 1 wraps round to 0 and the second search
    // finds nothing either.
    std::size_t first = out.find("Verified! Thank you."), second = out.find("Verified! Thank you.", first + 1);
    if (phone[0] == '(') {
      EXPECT_NE(second, std::string::npos) << out;
    } else {
      EXPECT_NE(first, std::string::npos) << "the birth date";
      EXPECT_EQ(second, std::string::npos) << "the wrong number is not verified";
    }
    ASSERT_NO_FATAL_FAILURE(re_armed());
  }
  std::ifstream f(d.work / "data" / "logs" / "activity.1", std::ios::binary);
  std::string log((std::istreambuf_iterator<char>(f)), {});
  EXPECT_NE(log.find("Verified Phone number"), std::string::npos);
  EXPECT_NE(log.find("Phone verification error - 5550000"), std::string::npos);
  EXPECT_NE(log.find("Verified Date of Birth"), std::string::npos);
  // The comment: private, to the sysop, in base 0's comment conference.
  RecordFile<msg_rec> db;
  ASSERT_EQ(db.open((d.bbs / "MSG.DAT").string(), "MSG"), 0);
  // Two calls were made, but the one with the matching number must not have left a message.
  ASSERT_EQ(db.count(), 1u);
  msg_rec m{};
  ASSERT_EQ(db.read(0, m), 0);
  EXPECT_EQ(field_text(m.SUBJECT), "Phone verification error - 5550000");
  // Record 0 is the sysop's.
  EXPECT_EQ(+m.TO, 0);
  EXPECT_EQ(+m.PRIVATE, 1);
  EXPECT_EQ(+m.MSGBASE, 0);
}

// The display values of the node's previous caller (O14 name, O15 place)
// show the caller before this one, never this one.
TEST_F(PipeLogon, ThePreviousCallerValuesShowTheCallerBeforeThisOne) {
  ASSERT_NO_FATAL_FAILURE(start([&] {
    UserWriter w(d);
    ASSERT_TRUE(w.ok());
    ASSERT_EQ(w.add("DEMO", "", "SYSOP", "master"), 0u);
    ASSERT_EQ(w.add("ANN", "", "SMITH", "pa", [](user_rec& r) {
      set_user_text(r.CITY, "SPRINGFIELD");
      set_user_text(r.STATE, "IL");
      set_user_text(r.COUNTRY, "USA");
    }), 1u);
    ASSERT_EQ(w.add("BOB", "", "JONES", "pb"), 2u);
    // The demo's own third welcome screen, replaced.
    std::ofstream(d.work / "text" / "display" / "HELLO3.bbs", std::ios::binary) << "[@O14|@O15]\r\n";
  }));
  std::string seen[2];
  int i = 0;
  for (const char* who : {"/1", "/2"}) {
    auto c = call();
    ASSERT_TRUE(c);
    Dialogue g(c->caller);
    ASSERT_NO_FATAL_FAILURE(log_on_as(g, who, "", who[1] == '1' ? "pa" : "pb"));
    seen[i++] = c->caller.output();
    ASSERT_NO_FATAL_FAILURE(re_armed());
  }
  // The opening bracket ties the search to the replaced screen, since the caller's own name may
  // well appear elsewhere in the output.
  EXPECT_EQ(seen[0].find("[ANN SMITH|"), std::string::npos) << seen[0];
  // City, state and country are joined with single blanks; these are Ann's values, though Bob is
  // the one logged on.
  EXPECT_NE(seen[1].find("[ANN SMITH|SPRINGFIELD IL USA]"), std::string::npos) << seen[1];
  EXPECT_EQ(seen[1].find("[BOB JONES|"), std::string::npos) << seen[1];
}

// A caller drops once he was told his number while a caller on another
// node, told the next number, completes his registration: the dropped
// number is given to the next new caller, no listing shows a hole, and
// every key entry reads back to its own record.
TEST_F(PipeLogon, ANumberDroppedBeforeALaterOneWasWrittenIsGivenAgain) {
  ASSERT_NO_FATAL_FAILURE(start([&] {
    UserWriter w(d);
    ASSERT_TRUE(w.ok());
    ASSERT_EQ(w.add("DEMO", "", "SYSOP", "master"), 0u);
    ASSERT_NO_FATAL_FAILURE(second_pipe_node());
  }));
  ASSERT_TRUE(wait_until([&] { return fs::exists(d.pipe_path("\\PIPE\\TARN3")); }, 20000)) << running(d);
  {
    auto a = call("\\PIPE\\TARN1");
    auto b = call("\\PIPE\\TARN3");
    ASSERT_TRUE(a && b);
    Dialogue ga(a->caller), gb(b->caller);
    ASSERT_NO_FATAL_FAILURE(new_caller_name(ga, "Al", "Dropped"));
    ASSERT_TRUE(ga.see("Enter a Password"));  // his claim is made
    // Starts only after the first caller has his claim, which fixes the numbers: 1 for him and 2
    // for her.
    ASSERT_NO_FATAL_FAILURE(new_caller_name(gb, "Bea", "Kept"));
    ASSERT_TRUE(gb.see("Enter a Password"));
    // The password is answered step by step here instead of through register_caller, because the
    // line has to drop between the number being told and the remaining questions.
    ASSERT_TRUE(ga.step(" => ", "px\r"));
    ASSERT_TRUE(ga.step("Re-enter to verify => ", "px\r"));
    ASSERT_TRUE(ga.see("Your user id # will be 1"));
    ASSERT_EQ(a->caller.stop(), platform::NO_ERROR);
    // She goes on only after he has hung up, so record 2 is completed while number 1 has been told
    // but not registered.
    ASSERT_TRUE(gb.step(" => ", "pb\r"));
    ASSERT_TRUE(gb.step("Re-enter to verify => ", "pb\r"));
    ASSERT_TRUE(gb.see("Your user id # will be 2"));
    ASSERT_NO_FATAL_FAILURE(registration_answers(gb));
    ASSERT_TRUE(gb.step("Press ENTER", "\r"));
    ASSERT_TRUE(log_off(gb));
    EXPECT_NE(b->caller.output().find("User ID # 2 successfully added."), std::string::npos);
  }
  ASSERT_NO_FATAL_FAILURE(re_armed());
  ASSERT_NO_FATAL_FAILURE(re_armed("\\PIPE\\TARN3"));
  ASSERT_TRUE(wait_until([&] { return !fs::exists(d.bbs / "1.usr"); }, 10000));
  {
    auto c = call();
    ASSERT_TRUE(c);
    Dialogue g(c->caller);
    ASSERT_NO_FATAL_FAILURE(new_caller_name(g, "Cy", "Next"));
    ASSERT_NO_FATAL_FAILURE(register_caller(g, "pc"));
    ASSERT_TRUE(g.step("Press ENTER", "\r"));
    ASSERT_TRUE(log_off(g));
    // Appending behind the last record would have given 3; the number left open has to be filled
    // first.
    EXPECT_NE(c->caller.output().find("User ID # 1 successfully added."), std::string::npos) << c->caller.output();
  }
  ASSERT_NO_FATAL_FAILURE(re_armed());
  UserWriter w(d);
  ASSERT_EQ(w.count(), 3u);
  RecordFile<user_key> keys;
  ASSERT_EQ(keys.open(user_key_path(w.dir()), "KEY"), 0);
  std::vector<user_key> all;
  ASSERT_EQ(keys.read_range(0, keys.count(), all), 0);
  ASSERT_EQ(all.size(), 3u);
  for (std::uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(+all[i].RECNUM, std::int32_t(i));
    EXPECT_STREQ(all[i].LASTNAME, w.read(i).LASTNAME);
    // An empty last name would be the hole that a number skipped for good leaves in the user file.
    EXPECT_STRNE(w.read(i).LASTNAME, "");
  }
}

// Key files cut short (not a whole number of entries) by a crash: the
// last user is still found by name, from user.dat, and the log tells the
// sysop to rebuild the keys.
TEST_F(PipeLogon, AKeyFileCutShortDoesNotHideItsLastUser) {
  ASSERT_NO_FATAL_FAILURE(start([&] {
    UserWriter w(d);
    ASSERT_TRUE(w.ok());
    ASSERT_EQ(w.add("DEMO", "", "SYSOP", "master"), 0u);
    ASSERT_EQ(w.add("BOB", "", "SMITH", "pb"), 1u);
    ASSERT_EQ(w.add("ANN", "", "SMITH", "pa"), 2u);
    // Ann was added last and all three last names begin with S, so taking 20 bytes off the end
    // damages her entry in both files and leaves the entries before it whole.
    for (const fs::path& key : {d.bbs / "user.key", d.bbs / "user_S.key"})
      fs::resize_file(key, fs::file_size(key) - 20);
  }));
  auto c = call();
  ASSERT_TRUE(c);
  Dialogue g(c->caller);
  ASSERT_NO_FATAL_FAILURE(name_prompts(g, "Ann", "", "Smith"));
  // With her key entry broken, the right number can only come from a search of the user records
  // themselves.
  ASSERT_TRUE(g.see("(ID: /2)")) << c->caller.output();
  ASSERT_TRUE(g.step("Is this correct? (Y/N) => ", "y\r"));
  ASSERT_TRUE(g.step("Password (dots will echo) => ", "pa\r"));
  ASSERT_TRUE(g.step("Press ENTER", "\r"));
  ASSERT_TRUE(log_off(g));
  EXPECT_EQ(c->caller.output().find("not found"), std::string::npos) << c->caller.output();
  ASSERT_NO_FATAL_FAILURE(re_armed());
  std::string log = file_text(d.work / "data" / "logs" / "activity.1");
  // The search must not hide the damage: the log has to name the broken file and also the user who
  // was found without it.
  EXPECT_NE(log.find("user_S.key\" is cut short - rebuild the keys with keysplit"), std::string::npos) << log;
  EXPECT_NE(log.find("\"/2\" was found only in"), std::string::npos) << log;
}
