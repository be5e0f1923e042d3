// msgxport over a base of N messages (default 10,000), every one of them
// for the caller (areas A and B, public, each with a text of ten lines):
// the median and worst of five whole runs, the packet written and every
// message counted read.
//   msgxport_bench [N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "common/field_text.h"
#include "common/msg_rec.h"
#include "common/node_config.h"
#include "common/node_config_io.h"
#include "common/record_file.h"
#include "common/text.h"
#include "common/user_db.h"
#include "common/user_rec.h"
#include "offline/msgxport.h"
#include "platform/test_support.h"

namespace {

bool make_node(const std::string& dir, std::uint32_t count) {
  namespace fs = std::filesystem;
  for (const char* d : {"bbs", "msgs/A", "msgs/B", "ext"}) fs::create_directories(dir + "/" + d);
  auto cfg = std::make_unique<node_config>();
  set_config_text(cfg->TARN_VERSION, TARN_VERSION_TEXT);
  cfg->NODE = 1;
  cfg->PARENT_SERNUM = 31415;
  set_config_text(cfg->SESSION_DIR, dir + "/bbs");
  set_config_text(cfg->MSG_DIR, dir + "/msgs");
  set_config_text(cfg->EXTERNAL_DIR, dir + "/ext");
  set_config_text(cfg->BBS_NAME, "Bench BBS");
  // base_zero_read_areas and the export take area letters by index here, so entry 0 names area A
  // and entry 1 area B.
  set_config_text(cfg->MSGDES[0], "General");
  set_config_text(cfg->MSGDES[1], "Programming");
  if (save_node_config(dir + "/bbs/TARNINIT.1", *cfg) != 0) return false;
  RecordFile<user_rec> users;
  if (users.open(user_dat_path(dir + "/bbs"), "USER") != 0) return false;
  // A user's ID is his record number, so records 0 to 5 must all exist: 0 to 3 send the messages,
  // and 5 is the caller the packet is made for.
  for (std::uint32_t id = 0; id <= 5; ++id) {
    user_rec u{};
    set_user_text(u.FIRSTNAME, "USER");
    set_user_text(u.LASTNAME, std::to_string(id));
    set_user_areas(u.MSG_R_AREAS, "AB");
    if (users.write(id, u) != 0) return false;
  }
  std::string text;
  for (int k = 0; k < 10; ++k) text += "A line of the message text, as a caller would write it.\r\n";
  std::vector<msg_rec> all(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    msg_rec& m = all[i];
    // Odd records go to area A and even ones to B, so each area's scan passes over half the base.
    m.CONF = i % 2 ? 'A' : 'B';
    m.FROM = std::int32_t(i % 4);
    // Every third message is addressed to user 5, the others to all.
    m.TO = i % 3 ? -1 : 5;
    // Both system numbers must be the node's own: judge skips a message addressed to another
    // system, and a foreign sender would be shown without a look at the user file.
    m.FROM_PSERNUM = m.TO_PSERNUM = cfg->PARENT_SERNUM;
    set_field_text(m.SUBJECT, str_printf("Subject %lu", static_cast<unsigned long>(i)));
    set_field_text(m.DATE, "06/01/2025");
    set_field_text(m.TIME, "12:00");
    // The number is split into hexadecimal thousands and a three-digit rest, which keeps names
    // unique: record 1234 is "B0000001.234", record 15999 is "A000000F.999".
    const std::string name = str_printf("%c%07lX.%03lu", m.CONF, static_cast<unsigned long>(i / 1000),
                                        static_cast<unsigned long>(i % 1000));
    set_field_text(m.FILENAME, name);
    std::ofstream(dir + "/msgs/" + m.CONF + "/" + name, std::ios::binary) << text;
  }
  RecordFile<msg_rec> db;
  if (db.open(dir + "/bbs/msg.dat", "MSG") != 0) return false;
  std::size_t put = 0;
  // The records go out in one write from offset 0, so a record's place in the file is its index in
  // the vector.
  return file_write_at(db.handle(), 0, all.data(), all.size() * sizeof(msg_rec), put) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The count must be above 0: with an empty base msgxport returns 1 and the bench stops.
  const std::uint32_t count = argc > 1 ? static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 10000;
  platform::testing::TempRuntime tmp;
  if (!make_node(tmp.path, count)) {
    std::fprintf(stderr, "cannot build the base\n");
    return 1;
  }
  // The progress line written for each record is thrown away here, so the speed of a terminal does
  // not enter the times.
  std::ofstream quiet("/dev/null");
  // The wide date range and "Y" let every message through. No base is given, so the run uses the
  // default one.
  const std::vector<std::string> args{tmp / "bbs/TARNINIT.1", "5", "*", "U", "Y", "01/01/1990", "12/31/2100",
                                      tmp / "out.msg"};
  std::vector<double> ms;
  // Each run adds one to every message's read count, so the runs write the counts 0 to 4 and that
  // field stays one digit wide.
  for (int run = 0; run < 5; ++run) {
    auto t0 = std::chrono::steady_clock::now();
    if (offline::msgxport(args, quiet, platform::now_local()) != 0) {
      std::fprintf(stderr, "msgxport failed\n");
      return 1;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  // With five sorted times, index 2 is the median and the last is the worst. The size is that of
  // the last run's packet.
  std::printf("msgxport of %lu messages: median %.1f ms, worst %.1f ms (packet %ju bytes)\n",
              static_cast<unsigned long>(count), ms[2], ms.back(),
              static_cast<std::uintmax_t>(std::filesystem::file_size(tmp / "out.msg")));
  return 0;
}
