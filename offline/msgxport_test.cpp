// msgxport as a remote job runs it for a caller: on a small base of
// node 1 (system 4711), the packet compared line by line with one written
// by hand, the messages' read counts, the caller's read rights.
#include "offline/msgxport.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/field_text.h"
#include "common/msg_rec.h"
#include "common/msg_text.h"
#include "common/msgbase_rec.h"
#include "common/node_config.h"
#include "common/node_config_io.h"
#include "common/offline_text.h"
#include "common/record_file.h"
#include "common/rje_archive.h"
#include "common/scramble.h"
#include "common/user_db.h"
#include "common/user_rec.h"
#include "common/vln_scramble.h"
#include "offline/packet.h"
#include "tools/tool_test_support.h"

namespace offline {
namespace {

namespace fs = std::filesystem;
using platform::testing::TempRuntime;
using tools::testing::run_tool;
using tools::testing::RunResult;
using tools::testing::slurp;
using tools::testing::spit;

// Number of the system the node stands for. It goes into the configuration and both ends of each
// message, and keys the scrambled text. The cases use 777 and 999 for other systems.
constexpr std::uint32_t HERE = 4711;

// One user to write; the id is also the number of the record the user goes to.
struct user_fixture {
  std::uint32_t id;
  const char* first;
  const char* last;
  std::uint16_t level;
};

// Builds a public message between two users of this system. All flags start at zero and NUM
// follows TO, so a case sets only what makes it different. The file name also gives the reference:
// A0000000.001 comes out in the packet as A0000000001.
msg_rec message(char conf, std::int32_t from, std::int32_t to, const char* subject, const char* date,
                const char* time, const char* file) {
  msg_rec m{};
  m.CONF = conf;
  m.FROM = from;
  m.TO = to;
  m.NUM = to;
  set_field_text(m.SUBJECT, subject);
  set_field_text(m.DATE, date);
  set_field_text(m.TIME, time);
  set_field_text(m.FILENAME, file);
  m.FROM_PSERNUM = HERE;
  m.TO_PSERNUM = HERE;
  return m;
}

// Node 1: users 0 (the sysop), 3, 5 (the caller, reading A and B), 7
// and 256 (a mail sysop whose one-byte ID is 0); areas A, B and C; twelve
// messages, of which six are for user 5.
struct Node {
  // Must stay the first member: the paths below are built from it, and members are initialised in
  // the order they are declared.
  TempRuntime tmp;
  std::string bbs = tmp / "bbs", msgs = tmp / "msgs", ext = tmp / "ext", work = tmp / "work";
  std::string config = bbs + "/TARNINIT.1";
  Node() {
    for (const std::string& d : {bbs, msgs + "/A", msgs + "/B", msgs + "/C", ext, work}) fs::create_directories(d);
    auto cfg = std::make_unique<node_config>();
    set_config_text(cfg->TARN_VERSION, TARN_VERSION_TEXT);
    cfg->NODE = 1;
    set_config_text(cfg->SESSION_DIR, bbs);
    set_config_text(cfg->MSG_DIR, msgs);
    set_config_text(cfg->EXTERNAL_DIR, ext);
    set_config_text(cfg->BBS_NAME, "Harbour Light BBS");
    set_config_text(cfg->SYSOP_FIRST, "Anna");
    set_config_text(cfg->SYSOP_MIDDLE, "X");
    set_config_text(cfg->SYSOP_LAST, "Berg");
    set_config_text(cfg->MSGDES[0], "General");
    set_config_text(cfg->MSGDES[1], "Programming");
    set_config_text(cfg->MSGDES[2], "Sysops only");
    // The two levels are 110 and 100. User 256 at 100 equals the second, while user 0 at 120 lies
    // above both and equals neither.
    cfg->SYSOP_LVL = 110;
    cfg->SYSOP_MAIL_LVL = 100;
    // Makes system 4711 the home system, so a message whose system numbers differ counts as coming
    // from or going to another one.
    cfg->PARENT_SERNUM = HERE;
    EXPECT_EQ(save_node_config(config, *cfg), 0);

    RecordFile<user_rec> users;
    EXPECT_EQ(users.open(user_dat_path(bbs), "USER"), 0);
    for (const user_fixture& f : {user_fixture{0, "ANNA", "BERG", 120}, user_fixture{3, "EVE", "THREE", 10},
                                  user_fixture{5, "CARL", "FIVE", 10}, user_fixture{7, "DORA", "SEVEN", 10},
                                  user_fixture{256, "BIG", "MAILER", 100}}) {
      user_rec u{};
      // The field holds one byte, so 256 is stored as 0, the same as for user 0. Only the record
      // number tells the two apart, and a program that trusted this field would mix them up.
      u.ID = std::int8_t(f.id & 0xFF);
      set_user_text(u.FIRSTNAME, f.first);
      set_user_text(u.LASTNAME, f.last);
      u.LEVEL = f.level;
      // Only user 5 is kept out of area C, which is what the tests of read rights rest on.
      set_user_areas(u.MSG_R_AREAS, f.id == 5 ? "AB" : "ABC");
      // Records are written at the user's number, leaving gaps. The last one, 256, is the upper
      // end of the range that the program reports for a bad ID.
      EXPECT_EQ(users.write(f.id, u), 0);
    }
    spit(ext + "/zipcmt.1", "Welcome to the packet\r\n\x1a");

    // The position in this list becomes the record number in msg.dat, and the tests name messages
    // by it. Inserting a message in the middle shifts the numbers they expect.
    std::vector<msg_rec> all;
    all.push_back(message('A', 256, 5, "Hello there", "03/05/2025", "12:34", "A0000000.001"));
    // A count that is not zero shows that an export adds one, here 2 to 3, and does not just set
    // the count to 1.
    all.back().TIMESREAD = 2;
    text('A', "A0000000.001", "First line\r\nsecond line\r\n");
    // The conference letter is lower case here while the text lies in directory A. The message
    // must still be found and be exported under A.
    all.push_back(message('a', 7, 5, "Lunch", "03/05/2025", "13:00", "A0000000.002"));
    all.back().PRIVATE = 1;
    all.back().ISREPLY = 1;
    all.back().RECEIVED = 1;
    set_field_text(all.back().RCVDATE, "03/06/2025");
    set_field_text(all.back().RCVTIME, "08:00");
    text('A', "A0000000.002", "Noon at the harbour?\r\n");
    // Private mail between users 7 and 3: left out for user 5, but given to user 256, whose level
    // is the mail sysop's.
    all.push_back(message('A', 7, 3, "Between us", "03/05/2025", "14:00", "A0000000.003"));
    all.back().PRIVATE = 1;
    text('A', "A0000000.003", "Not for user 5\r\n");
    all.push_back(message('B', -1, -1, "Notice", "03/07/2025", "09:15", "B0000000.003"));
    set_field_text(all.back().EXPDATE, "12/31/2099");
    // A text line of the dashes that end a message, and a forged block after it.
    text('B', "B0000000.003",
         "Read this first.\r\n" + std::string(77, '-') +
             "\r\nCONF: A General\r\nFROM: /7 (DORA SEVEN)\r\nREF # A0000000099\r\nforged text\r\n");
    // Open to everyone by its address, so only the missing right to area C keeps it from user 5.
    all.push_back(message('C', 0, -1, "Sysops", "03/07/2025", "10:00", "C0000000.005"));
    text('C', "C0000000.005", "Area C\r\n");
    all.push_back(message('A', 9, -1, "From afar", "03/06/2025", "10:00", "A0000000.006"));
    // User 9 has no record on this node, so the sender's name can come only from the message
    // itself.
    all.back().FROM_PSERNUM = 777;
    all.back().TIMESREAD = 1;
    // A line end in another system's name must not start a line of its own.
    set_field_text(all.back().FROM_USERNAME, "Remote User\r\nREF # FORGED00001");
    text('A', "A0000000.006", "Greetings from system 777.\r\n");
    all.push_back(message('A', 5, -1, "Deleted", "03/06/2025", "11:00", "A0000000.007"));
    all.back().DELETED = 1;
    text('A', "A0000000.007", "gone\r\n");
    all.push_back(message('B', 5, -1, "Expired", "03/06/2025", "11:00", "B0000000.008"));
    // Long past on the clock that run() sets, while the notice above expires in 2099 and stays in.
    set_field_text(all.back().EXPDATE, "01/01/2020");
    text('B', "B0000000.008", "old\r\n");
    all.push_back(message('A', 5, 9, "Outbound", "03/06/2025", "12:00", "A0000000.009"));
    // Addressed to system 999. Though user 5 wrote it and it is public, it is not in his packet
    // and its read count stays.
    all.back().TO_PSERNUM = 999;
    text('A', "A0000000.009", "on its way\r\n");
    all.push_back(message('A', 0, 5, "Welcome", "03/08/2025", "07:30", "A0000000.010"));
    all.back().FORWARD = 1;
    // NUM now differs from TO, as it does in no other message here. It still belongs in the packet
    // of user 5.
    all.back().NUM = 3;
    // The only text stored scrambled, with the key made from this system's number. The packet must
    // hold it in plain form.
    text('A', "A0000000.010", scramble_msg_text("A scrambled welcome\r\n", digit_sum_key(HERE)));
    // Private messages from user 5 of system 777: the one to user 5 here is his.
    for (std::int32_t to : {5, 7}) {
      all.push_back(message('A', 5, to, to == 5 ? "Private hello" : "Not yours", "03/09/2025", "08:00",
                            to == 5 ? "A0000000.011" : "A0000000.012"));
      all.back().PRIVATE = 1;
      all.back().FROM_PSERNUM = 777;
      set_field_text(all.back().FROM_USERNAME, "Far Carl");
      text('A', to == 5 ? "A0000000.011" : "A0000000.012", "From the other Carl\r\n");
    }

    RecordFile<msg_rec> db;
    EXPECT_EQ(db.open(bbs + "/msg.dat", "MSG"), 0);
    // Records 0 to 11, in the order of the list above.
    for (std::uint32_t n = 0; n < all.size(); ++n) EXPECT_EQ(db.write(n, all[n]), 0);
  }
  void text(char conf, const std::string& name, const std::string& bytes) const {
    spit(msgs + "/" + conf + "/" + name, bytes);
  }
  // Opens msg.dat anew at each call, so it sees what the program, a process of its own, has
  // written since. The counts come back in record order.
  std::vector<std::int32_t> times_read() const {
    RecordFile<msg_rec> db;
    EXPECT_EQ(db.open(bbs + "/msg.dat", "MSG"), 0);
    std::vector<msg_rec> all;
    EXPECT_EQ(db.read_range(0, db.count(), all), 0);
    std::vector<std::int32_t> counts;
    for (const msg_rec& m : all) counts.push_back(std::int32_t{m.TIMESREAD});  // packed: by value
    return counts;
  }
  // msgxport for user ID as the caller's job (TARN_CALLER_ID=CALLER, none
  // when empty) on a clock standing at 15 Jun 2025 13:04:05.
  RunResult run(const std::vector<std::string>& args, const std::string& caller = "5") const {
    // A fixed date and time zone keep the creation line equal to the one in the expected packet,
    // and decide which messages have expired.
    std::vector<std::string> env{"LD_PRELOAD=" + platform::testing::faketime_library(),
                                 "FAKETIME=@2025-06-15 13:04:05", "TZ=UTC",
                                 "ASAN_OPTIONS=" + platform::testing::asan_options_for_preload()};
    if (!caller.empty()) env.push_back(std::string(CALLER_ID_ENV) + "=" + caller);
    std::vector<std::string> all{config};
    all.insert(all.end(), args.begin(), args.end());
    return run_tool("msgxport", all, work, env);
  }
};

// Cuts BYTES at each END and drops the END itself. What follows the last END is kept even when
// empty: "a\nb\n" gives "a", "b" and "".
std::vector<std::string> split(const std::string& bytes, const std::string& end) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t at; (at = bytes.find(end, from)) != std::string::npos; from = at + end.size())
    lines.push_back(bytes.substr(from, at - from));
  lines.push_back(bytes.substr(from));
  return lines;
}

// The references of the messages the reader finds in PACKET.
std::vector<std::string> references_read(const std::string& packet) {
  PacketHeader h;
  EXPECT_TRUE(read_packet_header(packet, h));
  std::vector<std::string> refs;
  std::size_t pos = h.header_end;
  std::string line;
  while (take_packet_line(packet, pos, line, PACKET_LINE_MAX)) {
    if (line.find("CONF: ") == std::string::npos) continue;
    while (take_packet_line(packet, pos, line, PACKET_LINE_MAX) && line.find("REF #") == std::string::npos) {
    }
    refs.push_back(reference_of(line));
    // Skips the text, so that a line with "CONF: " in it does not begin a message as long as the
    // ending dashes have not come.
    while (take_packet_line(packet, pos, line, PACKET_LINE_MAX) && !is_message_end(line)) {
    }
  }
  return refs;
}

}  // namespace

// The cases lie on both sides of the rule: 77 dashes or more at the start of a line are moved by a
// blank, 76 are not, nor are 77 after an "x". A NUL starts a new line just as a line feed does,
// and text without a final line feed is given one.
TEST(MsgxportText, LinesOfTheEndingDashesAreMovedAside) {
  const std::string d(77, '-');
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a\r\n" + d + "\r\nb\r\n", "a\r\n " + d + "\r\nb\r\n"},
      {d + "-----\r\n", " " + d + "-----\r\n"},
      {std::string(76, '-') + "\r\n", std::string(76, '-') + "\r\n"},
      {"x" + d + "\r\n", "x" + d + "\r\n"},
      // The reader takes 100 bytes at most a line: the rest begins a line.
      {std::string(100, 'x') + d + "\r\n", std::string(100, 'x') + " " + d + "\r\n"},
      {std::string(200, '-') + "\r\n", " " + std::string(99, '-') + " " + std::string(101, '-') + "\r\n"},
      {std::string("a\0", 2) + d, std::string("a\0 ", 3) + d + "\r\n"},
      {"no line end", "no line end\r\n"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(packet_text(c.in), c.out) << c.in;
}

// The February cases cover each leap year rule: 2000 has a 29th, 2100 as a century does not, and
// 2023 is no leap year. Dates with dots come back with slashes, and each refusal must leave a
// message.
TEST(MsgxportText, DatesAreCheckedAndShown) {
  struct Case {
    const char* in;
    const char* normal;  // "" when refused
  } cases[] = {{"03/01/1990", "03/01/1990"}, {"01.03.1990", "03/01/1990"}, {"02/29/2000", "02/29/2000"},
               {"02/29/2100", ""},           {"02/29/2023", ""},           {"04/31/2024", ""},
               {"13/01/2024", ""},           {"12/01/1979", ""},           {"1/1/2024", ""},
               {"ab/cd/efgh", ""}};
  for (const Case& c : cases) {
    std::ostringstream out;
    std::string date = c.in;
    EXPECT_EQ(check_date(date, out), *c.normal != 0) << c.in;
    if (*c.normal) EXPECT_EQ(date, c.normal);
    else EXPECT_NE(out.str(), "") << c.in;
  }
  // The year decides first: 1990 is earlier than 1991 although March is later than February.
  EXPECT_EQ(compare_dates("03/01/1990", "02/28/1991"), -1);
  EXPECT_EQ(compare_dates("12/31/2100", "01/01/2100"), 1);
  EXPECT_EQ(format_date("03/05/2025", 'E'), "05.03.2025");
  EXPECT_EQ(format_date("05.03.2025", 'U'), "03/05/2025");
  EXPECT_EQ(format_date("03/05/2025", 'U'), "03/05/2025");
}

TEST(Msgxport, WritesTheCallersPacketAndCountsEachMessageRead) {
  Node node;
  const std::vector<std::int32_t> before = node.times_read();
  // The arguments are the user, the areas, the date form, the privacy, the first and last date and
  // the file. "Y" takes public and private messages, "N" in a later test public ones only, and "O"
  // private ones only.
  RunResult r = node.run({"5", "*", "U", "Y", "01/01/1990", "12/31/2100", "out.msg"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;

  const std::string packet = slurp(node.work + "/out.msg");
  // The expected file has plain line feeds and the packet CR LF. Each is split at its own line
  // end, so only the contents are compared.
  std::vector<std::string> expected = split(slurp(TARN_SOURCE_DIR "/offline/testdata/msgxport_expected.msg"), "\n");
  // The packet closes with a ^Z after its last line end, which the split leaves as a piece of its
  // own.
  expected.back() = "\x1a";
  const std::vector<std::string> got = split(packet, "\r\n");
  for (std::size_t i = 0; i < std::max(expected.size(), got.size()); ++i)
    ASSERT_EQ(i < got.size() ? got[i] : "<none>", i < expected.size() ? expected[i] : "<none>") << "line " << i + 1;

  // The reader finds the six messages, and no forged one after the dashes.
  EXPECT_EQ(references_read(packet), (std::vector<std::string>{"A0000000001", "A0000000002", "A0000000006",
                                                               "A0000000010", "A0000000011", "B0000000003 "}));
  std::vector<std::int32_t> after = node.times_read();
  std::vector<std::int32_t> want = before;
  // The record numbers of the six exported messages. The other six must keep their counts.
  for (std::uint32_t n : {0u, 1u, 3u, 5u, 9u, 10u}) ++want.at(n);
  EXPECT_EQ(after, want) << "each exported message read once more, the others as they were";
}

// Run for caller 5, the program exports his mail only; the operator,
// who runs it without TARN_CALLER_ID, may name anyone.
TEST(Msgxport, RefusesAnotherUsersIdForTheCaller) {
  Node node;
  // An old packet under the same name shows whether a refused run touches the file.
  spit(node.work + "/out.msg", "his old packet");
  RunResult r = node.run({"7", "*", "U", "Y", "01/01/1990", "12/31/2100", "out.msg"}, "5");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("it may not export messages for ID /7"), std::string::npos) << r.out;
  EXPECT_EQ(slurp(node.work + "/out.msg"), "his old packet");
  // The same arguments with no caller set now succeed and replace the old packet.
  EXPECT_EQ(node.run({"7", "*", "U", "Y", "01/01/1990", "12/31/2100", "out.msg"}, "").code, 0);
  EXPECT_NE(slurp(node.work + "/out.msg").find("Created for /7 (DORA SEVEN)"), std::string::npos);
}

// The packet replaces the old one only when whole: a run that fails
// leaves the old one as it was, and nothing of its own beside it.
TEST(Msgxport, AFailedRunLeavesTheOldPacket) {
  Node node;
  spit(node.work + "/out.msg", "the last packet");
  RunResult r = node.run({"300", "*", "U", "Y", "01/01/1990", "12/31/2100", "out.msg"}, "");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("Invalid ID - range is 0 to 256"), std::string::npos) << r.out;
  EXPECT_EQ(slurp(node.work + "/out.msg"), "the last packet");
  // One entry means that only out.msg is there and no half-written file was left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(node.work), fs::directory_iterator()), 1);
}

// Areas named on the command line are only those the caller may read:
// C is not among user 5's, so its message stays out and unread.
TEST(Msgxport, NamedAreasAreCutToTheCallersReadAreas) {
  Node node;
  const std::vector<std::int32_t> before = node.times_read();
  // The letters are given in lower case and out of order, and the dates with dots, as form "E"
  // shows them. "N" leaves public messages only.
  RunResult r = node.run({"5", "cb", "E", "N", "01.01.1990", "31.12.2100", "out.msg"});
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("Area 'C' is not one you may read"), std::string::npos) << r.out;
  const std::string packet = slurp(node.work + "/out.msg");
  // With C cut away one area remains, so the heading says "area" and not "areas".
  // read_packet_header accepts both.
  EXPECT_NE(packet.find("PUBLIC messages from 01.01.1990 thru 31.12.2100 for message area:\r\n\r\n"
                        "                  B - Programming\r\n\r\n"),
            std::string::npos)
      << packet;
  EXPECT_EQ(packet.find("Sysops"), std::string::npos);
  EXPECT_EQ(references_read(packet), std::vector<std::string>{"B0000000003 "});
  std::vector<std::int32_t> want = before;
  // Record 3, the notice in area B, is the only one read.
  ++want.at(3);
  EXPECT_EQ(node.times_read(), want);
}

// Private mail between others goes only to a caller whose level is the
// mail sysop's (or the sysop's) exactly: user 256 at 100 gets all four
// private messages, user 0 at 120 none of them.
TEST(Msgxport, PrivateOnlyGivesOthersMailToTheExactSysopLevels) {
  Node node;
  // "O" asks for private messages only. Records 1, 2, 10 and 11 are the private ones, and none of
  // them is addressed to user 256.
  RunResult r = node.run({"256", "*", "U", "O", "01/01/1990", "12/31/2100", "out.msg"}, "");
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(references_read(slurp(node.work + "/out.msg")),
            (std::vector<std::string>{"A0000000002", "A0000000003", "A0000000011", "A0000000012"}));
  // None of the private messages is addressed to user 0 either. The run still succeeds and writes
  // a packet with a header and no messages.
  r = node.run({"0", "*", "U", "O", "01/01/1990", "12/31/2100", "out.msg"}, "");
  ASSERT_EQ(r.code, 0) << r.out;
  const std::string packet = slurp(node.work + "/out.msg");
  EXPECT_NE(packet.find("PRIVATE messages from 01/01/1990 thru 12/31/2100 for message areas:"), std::string::npos);
  EXPECT_EQ(references_read(packet), std::vector<std::string>{});
}

// Another base: its own msg.dat and texts, its conference names, and its
// levels: conference B needs level 50, which user 5 reaches only through
// his message group's grant.
TEST(Msgxport, AnotherBaseGivesTheConferencesItsLevelsAllow) {
  Node node;
  fs::create_directories(node.tmp / "tech/A");
  fs::create_directories(node.tmp / "tech/B");
  msgbase_rec b{};
  // User 5 has level 10, enough for the base as a whole and for conference A, but short of the 50
  // set for B.
  b.READ_LEVEL = 5;
  b.WRITE_LEVEL = 5;
  b.LIST_LEVEL = 5;
  set_field_text(b.BASE_NAME, "Harbour Tech");
  set_field_text(b.TEXT_DIR, node.tmp / "tech");
  set_field_text(b.MSG_DAT, node.tmp / "tech/msg.dat");
  set_field_text(b.CONF_NAMES[0], "Radios");
  set_field_text(b.CONF_NAMES[1], "Engines");
  b.CONF_LEVELS[1] = 50;
  RecordFile<msgbase_rec> vln;
  ASSERT_EQ(vln.open(node.bbs + "/msgbase.vln", "BASES"), 0);
  // The base is stored under number 1. The messages below carry the same number in MSGBASE, and
  // the last program argument selects it.
  ASSERT_EQ(write_vln_base(vln, 1, b), 0);
  RecordFile<msg_rec> db;
  ASSERT_EQ(db.open(node.tmp / "tech/msg.dat", "MSG"), 0);
  for (char conf : {'A', 'B'}) {
    msg_rec m = message(conf, 7, -1, "Tech talk", "03/05/2025", "12:00", conf == 'A' ? "A0000001.001" : "B0000001.002");
    m.MSGBASE = 1;
    std::uint32_t n = 0;
    ASSERT_EQ(db.append(m, n), 0);
    spit(node.tmp / "tech" + "/" + conf + "/" + std::string(field_text(m.FILENAME)), "On base one\r\n");
  }
  const std::vector<std::string> args{"5", "*", "U", "Y", "01/01/1990", "12/31/2100", "out.msg", "1"};
  RunResult r = node.run(args);
  ASSERT_EQ(r.code, 0) << r.out;
  std::string packet = slurp(node.work + "/out.msg");
  EXPECT_NE(packet.find("MSGBASE: 1 (Harbour Tech)\r\n"), std::string::npos) << packet;
  EXPECT_NE(packet.find("CONF: A Radios\r\n"), std::string::npos);
  // Conference B is left out without an error, since 10 is below 50.
  EXPECT_EQ(references_read(packet), std::vector<std::string>{"A0000001001"});

  // The line names base 1. Nothing else changes between the two runs, so the second message in the
  // next packet comes from this grant alone. A0000001001 appears again, which shows that an
  // earlier export does not hold a message back.
  spit(node.bbs + "/MSG0.GRP", "1 R\r\n");
  ASSERT_EQ(node.run(args).code, 0);
  EXPECT_EQ(references_read(slurp(node.work + "/out.msg")), (std::vector<std::string>{"A0000001001", "B0000001002"}));
}

}  // namespace offline
