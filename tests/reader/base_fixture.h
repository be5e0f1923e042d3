#pragma once
// A message base for the reader's tests, written through the record layer
// into the demo installation: records of msg.dat and their texts.
#include <filesystem>
#include <fstream>
#include <string>

#include "common/msg_rec.h"
#include "common/msg_ref.h"
#include "common/record_file.h"
#include "common/text.h"
#include "tests/sessions/demo_system.h"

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

}  // namespace reader_test
