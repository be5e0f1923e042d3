// The reader's scan for the caller's unread mail ("V") over a msg.dat of
// N messages (default 100,000), five of them his, at the local console:
// the median and worst of five scans from the first record to the last.
//   reader_bench [N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "common/file_layer.h"
#include "common/msg_ref.h"
#include "platform/test_support.h"
#include "session/core/globals.h"
#include "session/line/line_io.h"
#include "session/logon/logon.h"
#include "session/menus/bases.h"
#include "session/messages/messages.h"
#include "session/messages/reader.h"

int main(int argc, char** argv) {
  const std::uint32_t count = argc > 1 ? static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 100000;
  platform::testing::TempRuntime tmp;
  std::filesystem::create_directories(tmp / "data");
  // Static because the session keeps pointers to both structs, so they have to stay valid for as
  // long as it may use them.
  static node_config cfg{};
  static user_rec user{};
  reset_session();
  reset_messages();
  cfg.NODE = NODE_COUNT;
  cfg.PARENT_SERNUM = 31415;
  cfg.SYSOP_MAIL_LVL = 9000;
  set_config_text(cfg.SESSION_DIR, tmp / "data");
  user.TYPE = 'U';
  user.LEVEL = 20;
  session().node_cfg = &cfg;
  session().online_user = &user;
  session().node_number = NODE_COUNT;
  session().line_type = LINE_CONSOLE;
  wire_file_layer_hooks();
  // The same number goes into TO of the caller's messages below; with another id here the scan
  // would count none of them.
  logon().user_id = 7;
  session().cur_msgbase = 0;
  bases().conf_choice = '0';
  // The records alternate between conferences A and B, so both must be readable for the scan to
  // consider all of them.
  bases().read_confs = "AB";
  if (bases().msgdb.open(tmp / "data/MSG.DAT", "MSG") != 0) {
    std::fprintf(stderr, "cannot create msg.dat\n");
    return 1;
  }
  std::vector<msg_rec> all(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    msg_rec& m = all[i];
    m.RECNUM = static_cast<std::uint8_t>(i);
    m.CONF = i % 2 ? 'A' : 'B';
    m.FROM = 3;
    // With 100000 messages the step is 20000, so records 17, 20017, 40017, 60017 and 80017 are
    // his. Below 5 messages the step falls back to 1 to avoid a division by zero, and below 90 no
    // remainder reaches 17, so none are his.
    m.TO = i % (count / 5 ? count / 5 : 1) == 17 ? 7 : -1;
    m.FROM_PSERNUM = m.TO_PSERNUM = cfg.PARENT_SERNUM;
    // The day stays within 1 to 28, which is valid in every month, February included.
    platform::DateTime t{2026, 1 + int(i % 12), 1 + int(i % 28), 0, int(i / 3600 % 24), int(i / 60 % 60), int(i % 60), 0};
    set_field_text(m.FILENAME, format_refnum(m.CONF, t));
  }
  std::size_t n = 0;
  if (file_write(bases().msgdb.handle(), all.data(), all.size() * sizeof(msg_rec), n) != 0 || n != all.size() * sizeof(msg_rec)) {
    std::fprintf(stderr, "cannot write msg.dat\n");
    return 1;
  }
  std::vector<double> ms;
  int found = 0;
  for (int run = 0; run < 5; ++run) {
    // A fresh run each time, so no scan continues from where the previous one ended.
    reader_run r;
    r.count = bases().msgdb.count();
    r.selection = 'V';
    r.v_flag = true;
    r.dots = true;
    found = 0;
    const auto t0 = std::chrono::steady_clock::now();
    while (reader_next(r)) ++found;
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  // Once the five times are sorted, index 2 is the median and the last one the worst.
  std::sort(ms.begin(), ms.end());
  std::printf("\n%u messages, %d unread for the caller: median %.1f ms, worst %.1f ms (goal below 50 ms)\n", count,
              found, ms[2], ms.back());
  (void)bases().msgdb.close();
  return 0;
}
