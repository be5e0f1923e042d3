/*
 * Drives a Modem directly, with no real line or clock: a Rig collects what it sends to either
 * side, its log and how often a call started or ended. Time is just the millisecond value a test
 * passes to from_line, ring and tick, so delayed steps such as a ring, a connect or the end of a
 * guard time happen when tick is called with a late enough value. Each test feeds bytes, moves the
 * time on, then checks output, state and counters.
 */
#include "tests/modem_emulator/modem.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace modem {
namespace {

// The callbacks hold this, so a copied Rig would still write into the first one. The members they
// write to are declared before m, so they are constructed before it and destroyed after it.
struct Rig {
  std::string line, caller;
  std::vector<std::string> log;
  int started = 0, ended = 0;
  Modem m;
  explicit Rig(Options o = {})
      : m(std::move(o), Io{[this](std::string_view b) { line += b; },
                           [this](std::string_view b) { caller += b; },
                           [this](std::string_view t) { log.emplace_back(t); },
                           [this] { ++started; }, [this] { ++ended; }}) {}
  // Returns only what the modem sends during this call; what a later tick adds has to be read from
  // line.
  std::string say(const std::string& s, long now = 0) {
    line.clear();
    m.from_line(s, now);
    return line;
  }
};

TEST(Modem, AnswersCommandsLikeAHayesModem) {
  Rig r;
  // All rows run on one modem, so their order matters: ATE0 is itself still echoed but silences
  // the echo for later rows, S7? reads back the 60 set one row earlier, and V0 keeps answers
  // numeric until V1.
  const struct { const char* sent; const char* answer; } table[] = {
      {"ATZ\r", "ATZ\r\r\nOK\r\n"},            // echo on after reset
      {"ATE0\r", "ATE0\r\r\nOK\r\n"},
      {"AT&F E0 V1 S0=0 X4 &C1 &D2\r", "\r\nOK\r\n"},
      {"at s7=60 m1 l2\r", "\r\nOK\r\n"},
      {"ATS7?\r", "\r\n060\r\n\r\nOK\r\n"},
      {"ATG\r", "\r\nERROR\r\n"},              // no such command
      {"ATE7\r", "\r\nERROR\r\n"},
      {"ATS300=1\r", "\r\nERROR\r\n"},
      {"+++\r", ""},                           // not a command: ignored
      {"\r", ""},
      {"ATV0\r", "0\r"},
      {"ATH0\r", "0\r"},
      {"ATQ1\r", ""},
      {"ATQ0V1\r", "\r\nOK\r\n"},
      {"A/", "\r\nOK\r\n"},                    // repeats the last command
      {"AT\r", "\r\nOK\r\n"},
      {"ATO\r", "\r\nERROR\r\n"},              // no call to return to
      {"ATDT5551234\r", "\r\nNO CARRIER\r\n"},
  };
  for (const auto& row : table) EXPECT_EQ(r.say(row.sent), row.answer) << row.sent;
  EXPECT_EQ(r.log.front(), "< ATZ");
  EXPECT_EQ(r.log[2], "< ATE0");
}

TEST(Modem, RingsAndAutoAnswersAfterS0Rings) {
  Options o;
  o.connect = "CONNECT 14400/ARQ";
  o.ring_interval_ms = 1000;
  o.answer_delay_ms = 50;
  Rig r(o);
  r.say("ATE0S0=2\r");
  r.line.clear();
  // Five rings are offered, but S0=2 answers on the second, at 1000.
  r.m.ring(5, 0);
  r.m.tick(0);
  EXPECT_EQ(r.line, "\r\nRING\r\n");
  EXPECT_EQ(r.m.next_due(0), 1000);
  r.m.tick(1000);
  EXPECT_EQ(r.m.state(), Modem::State::answering);
  // next_due gives the time left, not a point in time: 50 at 1000 means 1050.
  EXPECT_EQ(r.m.next_due(1000), 50);
  r.m.tick(1050);
  EXPECT_EQ(r.line, "\r\nRING\r\n\r\nRING\r\n\r\nCONNECT 14400/ARQ\r\n");
  EXPECT_EQ(r.started, 1);
  EXPECT_TRUE(r.m.call_up());
  EXPECT_EQ(r.m.reg(1), 0) << "the ring count starts again";

  // Online: bytes pass both ways; a CR does not end a command any more.
  r.line.clear();
  r.m.from_line("Welcome\r\n", 2000);
  EXPECT_EQ(r.caller, "Welcome\r\n");
  r.m.from_caller("y");
  EXPECT_EQ(r.line, "y");
}

TEST(Modem, RingsWithoutAutoAnswerLeaveTheModemWaiting) {
  Rig r;
  r.say("ATE0\r");
  r.line.clear();
  r.m.ring(2, 0);
  for (long t = 0; t <= 3000; t += 100) r.m.tick(t);
  EXPECT_EQ(r.line, "\r\nRING\r\n\r\nRING\r\n");
  EXPECT_EQ(r.m.state(), Modem::State::command);
  // The answer is empty because CONNECT comes only with the next tick, once the answer delay is
  // over.
  EXPECT_EQ(r.say("ATA\r", 3000), "");  // answers on command
  r.m.tick(3100);
  EXPECT_EQ(r.line, "\r\nCONNECT 2400\r\n");
  EXPECT_EQ(r.started, 1);
}

TEST(Modem, EscapeNeedsGuardTimesThenAthHangsUp) {
  Rig r;
  r.say("ATE0S0=1\r");
  r.m.ring(1, 0);
  r.m.tick(0);
  r.m.tick(200);
  ASSERT_TRUE(r.m.call_up());
  r.m.from_line("x+++", 5000);  // no guard before: data
  r.m.tick(7000);
  EXPECT_EQ(r.m.state(), Modem::State::online);
  r.line.clear();
  // The line has been quiet since 5000, so the guard before holds; the CR only 100 ms later breaks
  // the one after.
  r.m.from_line("+++", 9000);
  r.m.from_line("\r", 9100);  // data within the guard after: no escape
  r.m.tick(11000);
  EXPECT_EQ(r.m.state(), Modem::State::online);
  r.m.from_line("+++", 13000);
  EXPECT_EQ(r.m.next_due(13000), 1000);
  r.m.tick(14000);
  EXPECT_EQ(r.m.state(), Modem::State::online_command);
  EXPECT_EQ(r.line, "\r\nOK\r\n");
  EXPECT_EQ(r.say("ATO\r", 14500), "\r\nCONNECT 2400\r\n");
  r.m.from_line("+++", 16000);
  r.m.tick(17000);
  EXPECT_EQ(r.say("ATH0\r", 17500), "\r\nOK\r\n");
  EXPECT_FALSE(r.m.call_up());
  EXPECT_EQ(r.ended, 1);
}

TEST(Modem, GuardedEscapeInCommandModeIsDroppedAndTheNextCommandRuns) {
  Rig r;
  r.say("ATE0\r", 0);
  EXPECT_EQ(r.say("+++", 2000), "");
  r.m.tick(2500);
  // The pluses came at 2000 and the guard lasts 1000, so 500 remain.
  EXPECT_EQ(r.m.next_due(2500), 500);
  r.m.tick(3000);
  EXPECT_EQ(r.log.back(), "* escape in command mode");
  EXPECT_EQ(r.say("ATH0\r", 4000), "\r\nOK\r\n");
  EXPECT_EQ(r.log[r.log.size() - 2], "< ATH0");
  // Without the guard after, the pluses stay part of the line.
  r.say("+++", 6000);
  r.say("\r", 6100);
  r.m.tick(8000);
  EXPECT_EQ(r.log.back(), "< +++");
  EXPECT_EQ(std::count(r.log.begin(), r.log.end(), "* escape in command mode"), 1);
}

TEST(Modem, AndD0KeepsTheCallWhenDtrDrops) {
  Rig r;
  r.say("ATE0S0=1&D0\r");
  r.m.ring(1, 0);
  r.m.tick(0);
  r.m.tick(200);
  ASSERT_TRUE(r.m.call_up());
  r.m.dtr_dropped();
  EXPECT_TRUE(r.m.call_up());
  EXPECT_EQ(r.ended, 0);
  r.m.from_line("+++", 3000);
  r.m.tick(4000);
  EXPECT_EQ(r.m.state(), Modem::State::online_command);
  EXPECT_EQ(r.say("ATH0\r", 4100), "\r\nOK\r\n");
  EXPECT_EQ(r.ended, 1);
  // E0 and S0=1 follow the Z so that they apply on top of the reset settings.
  r.say("ATZ E0 S0=1\r", 5000);  // back to &D2
  r.m.ring(1, 6000);
  r.m.tick(6000);
  r.m.tick(6200);
  ASSERT_TRUE(r.m.call_up());
  r.m.dtr_dropped();
  EXPECT_FALSE(r.m.call_up());
  EXPECT_EQ(r.ended, 2);
}

TEST(Modem, CallEndsWhenDtrDropsOrTheCallerHangsUp) {
  Rig r;
  r.say("ATE0S0=1\r");
  r.m.ring(1, 0);
  r.m.tick(0);
  r.m.tick(200);
  ASSERT_TRUE(r.m.call_up());
  r.m.dtr_dropped();
  EXPECT_FALSE(r.m.call_up());
  EXPECT_EQ(r.ended, 1);
  // S0=1 outlives the hang-up, so the same modem answers again.
  r.m.ring(1, 1000);
  r.m.tick(1000);
  r.m.tick(1200);
  ASSERT_TRUE(r.m.call_up());
  r.line.clear();
  r.m.remote_hang_up();
  EXPECT_EQ(r.line, "\r\nNO CARRIER\r\n");
  EXPECT_EQ(r.ended, 2);
}

}  // namespace
}  // namespace modem
