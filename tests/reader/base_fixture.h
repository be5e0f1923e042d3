#pragma once
// A message base for the reader's tests, written through the record layer
// into the demo installation: records of msg.dat and their texts.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/msg_rec.h"
#include "common/msg_ref.h"
#include "common/record_file.h"
#include "common/text.h"
#include "common/user_rec.h"
#include "tests/sessions/demo_system.h"
#include "tests/sessions/user_writer.h"

namespace reader_test {

namespace fs = std::filesystem;

// The demo's system number and base 0's text folder.
inline constexpr std::uint32_t HERE = 1000000001;

// A message written on day 1 + N / 10 of January 2026 at minute N.
inline msg_rec fixture_msg(int n, const char* subject, std::int32_t from, std::int32_t to) {
  msg_rec m{};
  m.RECNUM = MSG_RECNUM_NEW;
  m.CONF = 'A';
  m.FROM = from;
  m.TO = to;
  m.NUM = to;
  m.FROM_PSERNUM = HERE;
  m.TO_PSERNUM = HERE;
  m.SENT = 1;
  m.MSGXCMD = '@';
  set_field_text(m.SUBJECT, subject);
  platform::DateTime t;
  t.year = 2026;
  t.month = 1;
  t.day = 1 + n / 10;
  t.hour = n / 60;
  t.minute = n % 60;
  t.second = 7;
  set_field_text(m.DATE, str_printf("%02d/%02d/%04d", t.month, t.day, t.year));
  set_field_text(m.TIME, str_printf("%02d:%02d", t.hour, t.minute));
  set_field_text(m.FILENAME, format_refnum('A', t));
  set_field_text(m.FROM_FILENAME, field_text(m.FILENAME));
  return m;
}

// Appends M to base 0's msg.dat and writes its text; its position.
inline std::uint32_t store(const demo::DemoSystem& d, msg_rec m, const std::string& text) {
  RecordFile<msg_rec> db;
  EXPECT_EQ(db.open((d.bbs / "MSG.DAT").string(), "MSG"), 0);
  std::uint32_t n = 0;
  EXPECT_EQ(db.append(m, n), 0);
  fs::path dir = d.work / "data" / "msgs" / std::string(1, to_upper(m.CONF));
  fs::create_directories(dir);
  std::ofstream(dir / std::string(field_text(m.FILENAME)), std::ios::binary) << text;
  return n;
}

inline msg_rec record(const demo::DemoSystem& d, std::uint32_t n) {
  RecordFile<msg_rec> db;
  msg_rec m{};
  EXPECT_EQ(db.open((d.bbs / "MSG.DAT").string(), "MSG"), 0);
  EXPECT_EQ(db.read(n, m), 0);
  return m;
}

inline std::uint32_t records(const demo::DemoSystem& d) {
  RecordFile<msg_rec> db;
  EXPECT_EQ(db.open((d.bbs / "MSG.DAT").string(), "MSG"), 0);
  return db.count();
}

// The REF# as a caller types it.
inline std::string shown_ref(const msg_rec& m) { return ref_shown_form(field_text(m.FILENAME)); }


// The 300 messages of the reader's tests (base 0 unless said), each
// "Subject NNN" from user 2 to ALL but these:
//   10 "Boats for sale" with replies, 150 its reply with replies, 290 a
//   reply; 40 from user 1; 120 private to user 1; 200 private to user 3;
//   250 to user 1; 260 to ALL of another system, echoed; 265 private to
//   user 1 of another system (not this system's user 1); 270 from and to
//   another system, not echoed; 280 deleted; 285 expired; 295 to user 1
//   in base 2 (which shares base 0's msg.dat); 297 to user 1 in base 0.
inline std::vector<msg_rec> write_base(const demo::DemoSystem& d) {
  constexpr std::uint32_t OTHER = 2000000002;
  std::vector<msg_rec> all;
  RecordFile<msg_rec> db;
  EXPECT_EQ(db.open((d.bbs / "MSG.DAT").string(), "MSG"), 0);
  for (int i = 0; i < 300; ++i) {
    msg_rec m = fixture_msg(i, str_printf("Subject %03d", i).c_str(), 2, -1);
    fs::path dir = d.work / "data" / "msgs";
    switch (i) {
      case 10: set_field_text(m.SUBJECT, "Boats for sale"); m.REPLIES = 1; break;
      case 150: set_field_text(m.SUBJECT, "Boats for sale"); m.ISREPLY = m.REPLIES = 1; m.FROM = 3; break;
      case 290: set_field_text(m.SUBJECT, "Boats for sale"); m.ISREPLY = 1; break;
      case 40: set_field_text(m.SUBJECT, "Ann's notice"); m.FROM = 1; break;
      case 120: set_field_text(m.SUBJECT, "For Ann"); m.TO = m.NUM = 1; m.PRIVATE = 1; break;
      case 200: set_field_text(m.SUBJECT, "Not for Ann"); m.TO = m.NUM = 3; m.PRIVATE = 1; break;
      case 250: set_field_text(m.SUBJECT, "Hello Ann"); m.TO = m.NUM = 1; m.FROM = 3; break;
      case 260: set_field_text(m.SUBJECT, "Echo out"); m.TO_PSERNUM = OTHER; m.ECHO = 1; break;
      case 265:
        set_field_text(m.SUBJECT, "Ann elsewhere");
        m.TO = m.NUM = 1;
        m.TO_PSERNUM = OTHER;
        m.PRIVATE = m.ECHO = 1;
        break;
      case 270: m.TO_PSERNUM = m.FROM_PSERNUM = OTHER; break;
      case 280: m.DELETED = 1; break;
      case 285: set_field_text(m.EXPDATE, "01/01/2020"); break;
      case 297: set_field_text(m.SUBJECT, "Back in main"); m.TO = m.NUM = 1; break;
      case 295:
        set_field_text(m.SUBJECT, "Base two news");
        m.TO = m.NUM = 1;
        m.MSGBASE = 2;
        dir /= "sysop";
        break;
      default: break;
    }
    std::uint32_t n = 0;
    EXPECT_EQ(db.append(m, n), 0);
    fs::create_directories(dir / "A");
    std::ofstream(dir / "A" / std::string(field_text(m.FILENAME)), std::ios::binary)
        << "Text of " << field_text(m.SUBJECT) << "\r\n";
    all.push_back(m);
  }
  return all;
}

// The logon's check of the mailbox lists the unread mail without asking
// (and says nothing more when there is none).
inline void check_mail_at_logon(demo::DemoSystem& d) {
  d.edit_node(1, [](node_config& c) { c.NEW_MAIL = 'F'; });
}

// Past the logon's list of unread mail.
inline void past_mail_list(demo::Dialogue& g) {
  ASSERT_TRUE(g.step("read your personal mail.", ""));
  ASSERT_TRUE(g.step("Press ENTER to continue ...", "\r"));
}

// A caller of the reader's tests: plain output, no hot keys, no More, may
// kill and write private messages.
inline void reader_caller(user_rec& r) {
  demo::plain_terminal(r);
  r.LINES_PAGE = 23;
  r.DISPLAY_MORE = 0;
  r.DATEFORMAT = 'U';
  r.DELMSG = 1;
  r.PRIVMSG = 1;
}

}  // namespace reader_test
