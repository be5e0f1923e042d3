// rjeqil run as a remote job runs it, over a small installation: users 0
// to 12 (user 5 reads A and B and writes A only), base 0 with conferences
// A, B and the private-mail area P, and three messages: a public one to
// user 5, a private one between users 7 and 8, and one that has expired.
#include "offline/rjeqil/rjeqil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "common/caller_lock.h"
#include "common/msg_rec.h"
#include "common/msgbase_rec.h"
#include "common/msg_text.h"
#include "common/node_config.h"
#include "common/node_config_io.h"
#include "common/record_file.h"
#include "common/rje_archive.h"
#include "common/user_db.h"
#include "common/text.h"
#include "common/user_rec.h"
#include "common/vln_scramble.h"
#include "offline/packet.h"
#include "platform/path.h"
#include "platform/segment.h"
#include "tools/tool_test_support.h"

namespace offline {
namespace {

namespace fs = std::filesystem;
using platform::testing::has;
using tools::testing::run_tool;
using tools::testing::RunResult;
using tools::testing::slurp;
using tools::testing::spit;

constexpr std::uint32_t SERIAL = 4711;

// MSGBASE, REPLIES, RCVDATE and EXPDATE stay zero: a message of base 0, unanswered, not received
// and without an expiry date. FILENAME gets REF's file form, the name find_replied compares.
msg_rec message(char conf, const char* ref, std::int32_t from, std::int32_t to, bool priv, const char* subject) {
  msg_rec m{};
  m.CONF = conf;
  m.FROM = from;
  m.TO = m.NUM = to;
  m.PRIVATE = priv;
  set_field_text(m.SUBJECT, subject);
  set_field_text(m.DATE, "03/05/1991");
  set_field_text(m.TIME, "12:34");
  set_field_text(m.FILENAME, ref_file_form(ref));
  m.FROM_PSERNUM = m.TO_PSERNUM = SERIAL;
  return m;
}

// An installation in a temporary folder, built anew wherever one is declared. The tool works on
// its files, so the helpers open a file for one call and keep none of them open across a run.
struct Installation {
  platform::testing::TempRuntime tmp;
  // TMP is declared first because members are initialized in order and these paths need it.
  std::string bbs = tmp / "bbs", msgs = tmp / "msgs", work = tmp / "work", rje = tmp / "rje";
  std::unique_ptr<node_config> cfg = std::make_unique<node_config>();

  // EXPECT and not ASSERT: a fatal assertion returns from the function, which GoogleTest does not
  // allow in a constructor.
  Installation() {
    for (const std::string& d : {bbs, msgs + "/A", msgs + "/B", msgs + "/P", work, rje}) fs::create_directories(d);
    set_config_text(cfg->TARN_VERSION, TARN_VERSION_TEXT);
    set_config_text(cfg->SESSION_DIR, bbs);
    set_config_text(cfg->MSG_DIR, msgs);
    set_config_text(cfg->WORK_DIR, work);
    set_config_text(cfg->RJE_DIR, rje);
    set_config_text(cfg->BBS_NAME, "Harbour Light BBS");
    set_config_text(cfg->SYSOP_FIRST, "Anna");
    set_config_text(cfg->SYSOP_LAST, "Berg");
    set_config_text(cfg->MSGDES[0], "General");
    set_config_text(cfg->MSGDES[1], "Programming");
    set_config_text(cfg->MSGDES['P' - 'A'], "Private mail");
    cfg->PRIVMSG_AREA = 'P';
    cfg->PARENT_SERNUM = SERIAL;
    cfg->SYSOP_MAIL_LVL = 9000;
    cfg->XCMD_CHAR = '@';
    // Saved after the last setting: the tool reads the file, not CFG.
    save_config();
    RecordFile<user_rec> users;
    EXPECT_EQ(users.open(user_dat_path(bbs), "USER"), 0u);
    // IDs 0 to 12 make 13 records, so /12 is the last valid addressee and /99 lies past the end.
    for (std::uint32_t k = 0; k <= 12; ++k) {
      user_rec u{};
      u.ID = static_cast<std::int8_t>(k);
      set_field_text(u.FIRSTNAME, k == 5 ? "CARL" : "USER");
      set_field_text(u.LASTNAME, k == 5 ? "FIVE" : "OTHER");
      u.LEVEL = 10;
      // No terminator is copied; the zeroed record supplies it. User 5 gets two letters to write
      // in, A and P, so B is readable but not writable for him.
      std::memcpy(u.MSG_R_AREAS, "ABP", 3);
      std::memcpy(u.MSG_W_AREAS, k == 5 ? "AP" : "ABP", k == 5 ? 2 : 3);
      u.PUBLM = 3;
      u.PASSWORD[0] = 1;  // a user, not a free record
      EXPECT_EQ(users.write(k, u), 0u);
    }
    add_message(message('A', "A0000000001", 12, 5, false, "Hello there"), "original text\r\n");
    add_message(message('A', "A0000000002", 7, 8, true, "Between us"), "not for five\r\n");
    msg_rec old = message('A', "A0000000003", 12, -1, false, "Gone soon");
    set_field_text(old.EXPDATE, "01/01/1991");
    add_message(old, "expired\r\n");
  }
  void save_config() { EXPECT_EQ(save_node_config(rje + "/TARNINIT.1", *cfg), 0u); }
  // Record and text are written separately, the text into base 0's folder. ASSERT works here
  // because the method returns void; it ends this call, not the test.
  void add_message(msg_rec m, const std::string& text) {
    RecordFile<msg_rec> db;
    ASSERT_EQ(db.open(bbs + "/MSG.DAT", "MSG"), 0u);
    std::uint32_t n = 0;
    ASSERT_EQ(db.append(m, n), 0u);
    spit(platform::resolve_path(msg_text_path(msgs, m.CONF, field_text(m.FILENAME))), text);
  }
  // All records in file order, deleted ones too, so an index is a record position: 0 to 2 are the
  // seeded ones and imports start at 3.
  std::vector<msg_rec> messages() {
    RecordFile<msg_rec> db;
    std::vector<msg_rec> all;
    EXPECT_EQ(db.open(bbs + "/MSG.DAT", "MSG"), 0u);
    EXPECT_EQ(db.read_range(0, db.count(), all), 0u);
    return all;
  }
  user_rec user(std::uint32_t id) {
    RecordFile<user_rec> users;
    user_rec u{};
    EXPECT_EQ(users.open(user_dat_path(bbs), "USER"), 0u);
    EXPECT_EQ(users.read(id, u), 0u);
    return u;
  }
  // Looks in base 0's folder; a text of another base has to be read by its own path.
  std::string text_of(const msg_rec& m) {
    return slurp(platform::resolve_path(msg_text_path(msgs, m.CONF, field_text(m.FILENAME))));
  }
  // User 5's packet with MESSAGES after its header; HEADER replaces lines.
  void packet(const std::string& messages, const std::string& bbs_name = "Harbour Light BBS",
              const std::string& user_line = "USERID: /5") {
    spit(work + "/ID5.QIL", "SYSOPNAME: Anna Berg\r\nBBSNAME: " + bbs_name +
                                "\r\nUSERNAME: Carl Five\r\n" + user_line +
                                "\r\nMSGBASE: 0\r\nPSERNUM: 4711\r\n- - - - - -\r\n" + messages);
  }
  // CALLER goes to the tool as the environment variable of a run for a caller; empty leaves the
  // variable out.
  RunResult import(const std::string& id = "5", const std::string& caller = "") {
    std::vector<std::string> env;
    if (!caller.empty()) env.push_back(std::string(CALLER_ID_ENV) + "=" + caller);
    return run_tool("rjeqil", {rje + "/TARNINIT.1", id}, rje, env);
  }
};

std::string msg(const std::string& subj, const std::string& to, char priv, const std::string& ref,
                const std::string& text) {
  // TEXT must end with CR LF, because the line of dashes that closes the message follows it
  // directly.
  return "SUBJ: " + subj + "\r\n  TO: " + to + "\r\nRECEIPT: N\r\nPRIVATE: " + priv + "\r\nORIGINAL REF#: " + ref +
         "\r\n" + text + std::string(77, '-') + "\r\n";
}

// The report is the message FROM -1, which none of the seeded ones has. The pointer goes into ALL,
// so ALL must be kept as long as it is used; null when there is no report.
const msg_rec* report_of(const std::vector<msg_rec>& all) {
  for (const msg_rec& m : all)
    if (m.FROM == -1) return &m;
  return nullptr;
}

// One packet with a public message, a private reply and mail to another system. Three seeded
// records, three imported ones and the report make seven.
TEST(Rjeqil, ImportsANewMessageAndAReplyCountsThemPostsTheReportAndCleansUp) {
  Installation in;
  in.packet(msg("A new one", "/-1", 'N', "A0000000000", "Line one\r\n" + std::string(130, 'x') + "\r\n") +
            msg("whatever I typed", "/12", 'Y', "A0000000001 ", "Thanks!\r\n") +
            msg("Far away", "$77/5", 'N', "A0000000000", "hello\r\n"));
  RunResult r = in.import("5", "5");
  ASSERT_EQ(r.code, 0) << r.out;
  const auto all = in.messages();
  ASSERT_EQ(all.size(), 7u) << r.out;
  EXPECT_EQ(+all[0].REPLIES, 1);
  EXPECT_EQ(std::string(field_text(all[0].RCVDATE)).size(), 10u);  // to him and not yet received
  const msg_rec& fresh = all[3];
  EXPECT_EQ(fresh.CONF, 'A');
  EXPECT_EQ(+fresh.FROM, 5);
  EXPECT_EQ(+fresh.TO, -1);
  EXPECT_EQ(+fresh.PRIVATE, 0);
  EXPECT_EQ(+fresh.ISREPLY, 0);
  EXPECT_EQ(std::string(field_text(fresh.SUBJECT)), "A new one");
  EXPECT_EQ(std::string(field_text(fresh.FROM_USERNAME)), "CARL FIVE");
  EXPECT_EQ(+fresh.RECNUM, 3);
  EXPECT_EQ(in.text_of(fresh), "Line one\r\n" + std::string(72, 'x') + "\r\n" + std::string(30, 'x') + "\r\n");
  const msg_rec& reply = all[4];
  EXPECT_EQ(+reply.ISREPLY, 1);
  EXPECT_EQ(+reply.PRIVATE, 1);
  EXPECT_EQ(+reply.TO, 12);
  EXPECT_EQ(+reply.TO_PSERNUM, SERIAL);
  EXPECT_EQ(std::string(field_text(reply.SUBJECT)), "Hello there");
  EXPECT_NE(std::string(field_text(reply.FILENAME)), std::string(field_text(fresh.FILENAME)));
  EXPECT_EQ(in.text_of(reply), "Thanks!\r\n");
  const msg_rec& far = all[5];  // user 5 of system 77, not the user here
  EXPECT_EQ(+far.TO, 5);
  EXPECT_EQ(+far.TO_PSERNUM, 77u);
  EXPECT_EQ(+far.SENT, 0);
  const msg_rec& report = all[6];
  EXPECT_EQ(+report.FROM, -1);
  EXPECT_EQ(+report.TO, 5);
  EXPECT_EQ(+report.PRIVATE, 1);
  EXPECT_EQ(report.CONF, 'P');
  EXPECT_TRUE(has(field_text(report.SUBJECT), "RE: Your RJE QUILL upload dated ")) << field_text(report.SUBJECT);
  const std::string text = in.text_of(report);
  // The reply is the private one; the new message and the one to system 77 are public. The report,
  // private itself, is not counted.
  EXPECT_TRUE(has(text, "Private Messages Processed: 1\r\n")) << text;
  EXPECT_TRUE(has(text, " Public Messages Processed: 2\r\n")) << text;
  const user_rec five = in.user(5);
  // No session is on line, so the file's own counters grow: 0 + 1 and 3 + 2. The start of 3 shows
  // that the import adds and does not overwrite.
  EXPECT_EQ(+five.PRIVM, 1);
  EXPECT_EQ(+five.PUBLM, 5);
  EXPECT_FALSE(fs::exists(in.work + "/ID5.QIL"));
  EXPECT_FALSE(fs::exists(in.work + "/ID5.TMP"));
}

// The BBS name in this packet imitates header lines. It differs from the configured name, so the
// report quotes it in a warning, and that quote must not turn any message into mail for user 7.
TEST(Rjeqil, APacketsNamesNeverBecomeAMessageHeader) {
  Installation in;
  in.packet(msg("Hi", "/-1", 'N', "A0000000000", "text\r\n"), "TO: /7 PRIVATE: Y");
  RunResult r = in.import();
  ASSERT_EQ(r.code, 0) << r.out;
  const auto all = in.messages();
  for (const msg_rec& m : all) EXPECT_NE(+m.TO, 7) << field_text(m.SUBJECT);
  const msg_rec* report = report_of(all);
  ASSERT_NE(report, nullptr);
  EXPECT_EQ(+report->TO, 5);
  EXPECT_TRUE(has(in.text_of(*report), "Warning: BBS Name Mismatch")) << in.text_of(*report);
  // A wrong name is a warning, not a refusal: 3 seeded, the new message and the report.
  EXPECT_EQ(all.size(), 5u);
}

// Seven messages, each stopped by a different rule: no right to write in B, a private original of
// others, no such original, an expired one, an ID past the last user, an ID with a letter after
// it, a reference that is too long. One refusal must not end the run, so the report has to show
// all seven.
TEST(Rjeqil, WhatHeMayNotWriteOrReadIsSkippedAndReported) {
  Installation in;
  in.packet(msg("Into B", "/-1", 'N', "B0000000000", "no rights\r\n") +
            msg("Peek", "/7", 'Y', "A0000000002", "private of others\r\n") +
            msg("Missing", "/12", 'N', "A9999999999", "no such\r\n") +
            msg("Late", "/12", 'N', "A0000000003", "expired\r\n") +
            msg("Nobody", "/99", 'N', "A0000000000", "bad to\r\n") +
            msg("Garbled", "/12x", 'N', "A0000000000", "bad to\r\n") +
            msg("Long ref", "/12", 'N', "A000000000000", "too long\r\n"));
  RunResult r = in.import();
  ASSERT_EQ(r.code, 0) << r.out;
  const auto all = in.messages();
  ASSERT_EQ(all.size(), 4u) << r.out;  // the three and the report
  EXPECT_EQ(+all[2].DELETED, 1);       // the expired original, purged
  // The file form of A0000000003: the purge removes the text as well as marking the record.
  EXPECT_FALSE(fs::exists(in.msgs + "/A/A0000000.003"));
  const std::string text = in.text_of(all[3]);
  for (const char* line : {"may not write to conference 'B'", "REF# A0000000002 not found", "REF# A9999999999 not found",
                           "REF# A0000000003 has expired", "Invalid \"TO\" UserID: /99", "Invalid \"TO\" UserID: /12x",
                           "Invalid reference \"A000000000000\"", "Private Messages Processed: 0",
                           " Public Messages Processed: 0"})
    EXPECT_TRUE(has(text, line)) << line << "\n" << text;
  EXPECT_EQ(+in.user(5).PUBLM, 3);
}

TEST(Rjeqil, OnlyTheCallersOwnPacketAndIdsAsWholeNumbers) {
  Installation in;
  in.packet(msg("Hi", "/-1", 'N', "A0000000000", "text\r\n"));
  // Caller 6 asks for ID 5 and is refused by the exit code; packet and messages stay as they were.
  RunResult other = in.import("5", "6");
  EXPECT_EQ(other.code, 1);
  EXPECT_TRUE(has(other.out, "may not import the packet of ID /5")) << other.out;
  EXPECT_TRUE(fs::exists(in.work + "/ID5.QIL"));
  EXPECT_EQ(in.messages().size(), 3u);
  // A USERID whose low byte is 5 is not user 5.
  in.packet(msg("Hi", "/-1", 'N', "A0000000000", "text\r\n"), "Harbour Light BBS", "USERID: /261");
  // 261 is 256 + 5, so a comparison in one byte would take it for 5. This refusal is told in the
  // output, while the exit code stays 0.
  RunResult wide = in.import();
  EXPECT_EQ(wide.code, 0);
  EXPECT_TRUE(has(wide.out, "ID5.QIL = /261")) << wide.out;
  EXPECT_EQ(in.messages().size(), 3u);
  EXPECT_TRUE(fs::exists(in.work + "/ID5.QIL"));
}

TEST(Rjeqil, ForAUserOnLineTheCountsGoToHisSessionsRecord) {
  Installation in;
  // online_node attaches to these segments by name while the tool runs, so the test holds both
  // until the end.
  platform::Segment node, seg;
  // Both names mean node 1: the node segment is numbered from 0, the user segment from 1.
  ASSERT_EQ(platform::Segment::allocate("\\sharemem\\tarndat.0", sizeof(node_config), node), 0u);
  ASSERT_EQ(platform::Segment::allocate("\\sharemem\\tarnuser.1", sizeof(user_rec), seg), 0u);
  // online_node needs the write-back flag and a matching CALLER_ID; with either missing the counts
  // would go to user.dat. The ID is set before the flag that announces it.
  node.as<node_config>()->CALLER_ID = 5;
  set_shared_byte(node.as<node_config>()->USER_WRITEBACK, WRITEBACK_USER);
  *seg.as<user_rec>() = in.user(5);
  // 40 here against 3 in the file tells which of the two was counted up.
  seg.as<user_rec>()->PUBLM = 40;  // the session counted meanwhile
  in.packet(msg("Hi", "/-1", 'N', "A0000000000", "text\r\n") + msg("Psst", "/12", 'Y', "A0000000000", "text\r\n"));
  RunResult r = in.import();
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(+seg.as<user_rec>()->PUBLM, 41);
  EXPECT_EQ(+seg.as<user_rec>()->PRIVM, 1);
  EXPECT_EQ(+in.user(5).PUBLM, 3);  // the session writes its record back
}

// Base 1 by its levels: conference A open to level 10, B from level 50;
// base 2 is not in use.
TEST(Rjeqil, AnotherBaseByItsLevelsAndABaseNotInUse) {
  Installation in;
  fs::create_directories(in.tmp / "msgs1/A");
  {
    RecordFile<msgbase_rec> vln;
    ASSERT_EQ(vln.open(in.bbs + "/msgbase.vln", "BASES"), 0u);
    msgbase_rec b{};
    // A LIST_LEVEL other than 0 puts the base in use, and 5 lies below user 5's level of 10.
    // MSG_DAT stays empty, so open_base gives it base 0's MSG.DAT; that is why messages() finds
    // its records below.
    b.READ_LEVEL = b.WRITE_LEVEL = b.LIST_LEVEL = 5;
    set_field_text(b.BASE_NAME, "Second");
    set_field_text(b.TEXT_DIR, in.tmp / "msgs1");
    set_field_text(b.CONF_NAMES[0], "Open");
    set_field_text(b.CONF_NAMES[1], "Closed");
    // Index 1 is conference B: 50 is more than his 10, so he may not write there.
    b.CONF_LEVELS[1] = 50;
    ASSERT_EQ(write_vln_base(vln, 1, b), 0u);
    msgbase_rec unused{};
    ASSERT_EQ(write_vln_base(vln, 2, unused), 0u);
  }
  // A builder of its own, since Installation::packet writes MSGBASE 0.
  auto packet = [&](int base) {
    tools::testing::spit(in.work + "/ID5.QIL", str_printf("SYSOPNAME: Anna Berg\r\nBBSNAME: Harbour Light BBS\r\n"
                                                          "USERNAME: Carl Five\r\nUSERID: /5\r\nMSGBASE: %d\r\n"
                                                          "PSERNUM: 4711\r\n- - - - - -\r\n", base) +
                                                   msg("Open", "/-1", 'N', "A0000000000", "in A\r\n") +
                                                   msg("Closed", "/-1", 'N', "B0000000000", "in B\r\n"));
  };
  packet(1);
  RunResult r = in.import();
  ASSERT_EQ(r.code, 0) << r.out;
  auto all = in.messages();
  ASSERT_EQ(all.size(), 5u) << r.out;
  EXPECT_EQ(+all[3].MSGBASE, 1);
  EXPECT_EQ(all[3].CONF, 'A');
  EXPECT_EQ(slurp(platform::resolve_path(msg_text_path(in.tmp / "msgs1", 'A', field_text(all[3].FILENAME)))),
            "in A\r\n");
  // text_of works here because the report goes to base 0, whichever base was imported.
  EXPECT_TRUE(has(in.text_of(all[4]), "may not write to conference 'B' of msgbase 1")) << in.text_of(all[4]);
  // With base 2 not in use nothing is stored, not even a report: the count stays 5, the reason
  // stands in the output and the packet is kept.
  packet(2);
  r = in.import();
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(has(r.out, "MsgBase 2 is not in use")) << r.out;
  EXPECT_EQ(in.messages().size(), 5u);
  EXPECT_TRUE(fs::exists(in.work + "/ID5.QIL"));
}

// Caller text the report shows (names, subjects, addressees, references)
// runs no display command and drives no terminal: its '@' doubled, control
// strings, terminal requests and resets and 0xFF dropped.  The subject's
// "@@" falls on the report's cut at 72: the pair goes to the next line whole.
TEST(Rjeqil, AHostilePacketsTextInTheReportIsInert) {
  Installation in;
  // All three messages are refused, so that the report has to quote subject, addressee and
  // reference; the BBS name gets in through the mismatch warning. "\x1b" and "c" are separate
  // literals, as \x1bc would be read as one hexadecimal escape.
  in.packet(msg("Boo @CLS \x1b]0;owned\x07\xff end", "/-1", 'N', "B0000000000", "text\r\n") +
                msg("Hi", "/7@CLS\x1b" "c", 'N', "A0000000000", "text\r\n") +
                msg("Hi", "/12", 'N', "A\x1b[c@X", "text\r\n"),
            "Evil @cls \x1b]2;x\x07\xff");
  RunResult r = in.import();
  ASSERT_EQ(r.code, 0) << r.out;
  const std::vector<msg_rec> all = in.messages();
  const msg_rec* report = report_of(all);
  ASSERT_NE(report, nullptr) << r.out;
  const std::string text = in.text_of(*report);
  // In the first refusal 71 characters stand before the pair of '@'. A cut at 72 would fall
  // between the two, so lines() cuts at 71. The control string after CLS is gone, and the blanks
  // on both sides of it remain.
  for (const char* shown : {"& \"EVIL @@CLS", "message \"Boo \r\n@@CLS  end\" skipped", "UserID: /7@@CLS - message",
                            "REF# A@@X not found"})
    EXPECT_TRUE(has(text, shown)) << shown << "\n" << text;
  EXPECT_FALSE(has(text, "\n@CLS")) << text;
  for (const std::string& where : {text, r.out})
    for (const char* driving : {"\x1b]", "\x1b" "c", "\x1b[c", "\xff"})
      EXPECT_FALSE(has(where, driving)) << where;
}

// A packet cut short or garbled: without a whole header nothing goes in
// and the packet stays for the sysop; a message cut in its text is taken
// as far as it came.
TEST(Rjeqil, ATruncatedOrGarbledPacket) {
  // The garbage row gives a length for its middle part, which begins with a NUL and would
  // otherwise end there at once. The last row also lacks PSERNUM, RECEIPT and the closing dashes,
  // and is still imported.
  struct row {
    const char* what;
    std::string bytes;
    bool imported;
  } rows[] = {
      {"empty", "", false},
      {"header cut", "SYSOPNAME: Anna Berg\r\nBBSNAME: Harbour Light BBS\r\nUSERID: /5\r\nMSG", false},
      {"garbage", std::string(300, '\xff') + std::string("\0\x1a\r\n- - -", 10) + std::string(300, '\x80'), false},
      {"message cut", "SYSOPNAME: Anna Berg\r\nBBSNAME: Harbour Light BBS\r\nUSERNAME: Carl Five\r\nUSERID: /5\r\n"
                      "MSGBASE: 0\r\n- - - - - -\r\nSUBJ: cut\r\n  TO: /-1\r\nPRIVATE: N\r\n"
                      "ORIGINAL REF#: A0000000000\r\nhalf a li",
       true},
  };
  for (const row& c : rows) {
    // A new installation for each row, so the counts start from 3 again.
    Installation in;
    spit(in.work + "/ID5.QIL", c.bytes);
    RunResult r = in.import();
    EXPECT_EQ(r.code, 0) << c.what << "\n" << r.out;
    const auto all = in.messages();
    if (!c.imported) {
      EXPECT_TRUE(has(r.out, "the packet's header is incomplete")) << c.what << "\n" << r.out;
      EXPECT_EQ(all.size(), 3u) << c.what;
      EXPECT_TRUE(fs::exists(in.work + "/ID5.QIL")) << c.what;
      continue;
    }
    ASSERT_EQ(all.size(), 5u) << c.what << "\n" << r.out;
    // The broken line is stored as a whole one: stored_text ends it with CR LF.
    EXPECT_EQ(in.text_of(all[3]), "half a li\r\n") << c.what;
    EXPECT_TRUE(has(r.out, " Public Messages Processed: 1")) << c.what << "\n" << r.out;
  }
}

// Run by hand (README, performance notes): 1,000 messages, half of them
// replies, into a base of 1,000 messages.
TEST(Rjeqil, DISABLED_BenchAThousandMessages) {
  Installation in;
  {
    // Records without text files are enough, as a reply needs the original's record and not its
    // text.
    RecordFile<msg_rec> db;
    ASSERT_EQ(db.open(in.bbs + "/MSG.DAT", "MSG"), 0u);
    for (int i = 0; i < 1000; ++i) {
      msg_rec m = message('A', str_printf("A1%09d", i).c_str(), 12, 5, false, "Bench");
      std::uint32_t n = 0;
      ASSERT_EQ(db.append(m, n), 0u);
    }
  }
  std::string body;
  // 997 has no factor in common with 1000, so the 500 odd values of i pick 500 different originals
  // spread over the file: 1 gives 997, 3 gives 991. The searches thus end at varying depths.
  for (int i = 0; i < 1000; ++i)
    body += i % 2 ? msg("Reply", "/12", 'N', str_printf("A1%09d", i * 997 % 1000), "A reply line\r\nand another\r\n")
                  : msg("New one", "/-1", 'N', "A0000000000", "A new message\r\nof two lines\r\n");
  in.packet(body);
  // The clock starts after the packet is written, but it includes the start of the tool.
  const auto t0 = std::chrono::steady_clock::now();
  RunResult r = in.import();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(in.messages().size(), 1000u + 3u + 1000u + 1u);
  std::printf("rjeqil of 1,000 messages (500 replies) into 1,000: %lld ms\n", static_cast<long long>(ms));
}

}  // namespace
}  // namespace offline
