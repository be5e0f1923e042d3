// Saves of several callers into one conference at once: WRITERS processes
// (default 4), each saving EACH messages (default 50) back to back through
// the session's save, all started together; the p50, p90, p99 and worst
// time of one save, from its REF# to "Message saved".
//   store_bench [WRITERS [EACH]]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/file_layer.h"
#include "common/text.h"
#include "platform/process.h"
#include "platform/test_support.h"
#include "session/core/globals.h"
#include "session/line/line_io.h"
#include "session/menus/bases.h"
#include "session/messages/entry.h"
#include "session/messages/messages.h"
#include "session/messages/workspace.h"

namespace {

// One writer: EACH saves into DIR's base, the time of each (ms) a line of OUT.
int writer(const std::string& dir, int each, const std::string& tag, const std::string& out) {
  // The session keeps plain pointers to these two records, so static storage keeps them valid
  // after this function returns.
  static node_config cfg{};
  static user_rec user{};
  cfg.NODE = 1;
  cfg.PARENT_SERNUM = 31415;
  set_config_text(cfg.SESSION_DIR, dir);
  set_config_text(cfg.MSG_DIR, dir + "/msgs");
  set_user_text(user.FIRSTNAME, tag);
  user.TYPE = 'U';
  session().node_cfg = &cfg;
  session().online_user = &user;
  session().line_type = LINE_CONSOLE;
  session().quiet_output = true;
  wire_file_layer_hooks();
  // Exit code 2 tells a base that did not open from a failed save, which gives 1; the parent
  // counts either as a failed writer.
  if (bases().msgdb.open(dir + "/MSG.DAT", "MSG") != 0) return 2;
  bases().msg_text_dir = dir + "/msgs";
  session().cur_msgbase = 0;
  std::ofstream times(out);
  for (int i = 0; i < each; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    msg_rec& m = messages().cur_msg;
    // The current message is one record shared through the session, so each pass clears it and
    // marks it as new before filling it in.
    m = msg_rec{};
    messages().cur_msg_pos = NO_MSG_POS;
    m.RECNUM = MSG_RECNUM_NEW;
    m.CONF = 'A';
    m.FROM = 1;
    m.TO = -1;
    m.FROM_PSERNUM = m.TO_PSERNUM = cfg.PARENT_SERNUM;
    set_field_text(m.SUBJECT, tag + " " + std::to_string(i));
    // The line buffer has to exist before set_msg_line fills it, and it is freed only after
    // store_msg has used it.
    alloc_msg_lines();
    set_field_text(m.FILENAME, make_refnum('A'));
    set_msg_line(0, tag + " message " + std::to_string(i));
    workspace().line_count = 1;
    if (store_msg() != 1) return 1;
    free_msg_lines();
    times << std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() << "\n";
  }
  return 0;
}

double at(const std::vector<double>& sorted, double share) {
  std::size_t i = static_cast<std::size_t>(share * double(sorted.size() - 1) + 0.5);
  return sorted[std::min(i, sorted.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
  // The program starts itself again as each writer, so every writer is a process with its own
  // session state.
  if (argc == 6 && std::string(argv[1]) == "--writer") return writer(argv[2], std::atoi(argv[3]), argv[4], argv[5]);
  const int writers = argc > 1 ? std::atoi(argv[1]) : 4;
  const int each = argc > 2 ? std::atoi(argv[2]) : 50;
  platform::testing::TempRuntime tmp;
  const std::string dir = tmp / "data";
  std::filesystem::create_directories(dir + "/msgs/A");
  std::vector<pid_t> pids;
  for (int w = 0; w < writers; ++w) {
    pid_t pid = 0;
    // The order has to match argv[2] to argv[5] as main hands them to writer.
    std::vector<std::string> args = {argv[0], "--writer", dir, std::to_string(each), "W" + std::to_string(w),
                                     tmp / ("times" + std::to_string(w))};
    if (platform::run_async(args, platform::ProcessOptions{}, pid) != 0) return 1;
    pids.push_back(pid);
  }
  int failed = 0;
  for (pid_t pid : pids) {
    int code = -1;
    if (platform::wait_process(pid, 600000, code) != 0 || code != 0) ++failed;
  }
  std::vector<double> ms;
  // Read only after the waits, when the writers that ended have flushed their files. Saves made
  // before a writer failed still count in the percentiles.
  for (int w = 0; w < writers; ++w) {
    std::ifstream in(tmp / ("times" + std::to_string(w)));
    for (double v = 0; in >> v;) ms.push_back(v);
  }
  if (ms.empty()) return 1;
  std::sort(ms.begin(), ms.end());
  std::printf("%d writers x %d saves, one conference: %zu saved, %d writers failed; per save p50 %.1f ms, "
              "p90 %.1f ms, p99 %.1f ms, worst %.1f ms (goal p99 below 1000 ms)\n",
              writers, each, ms.size(), failed, at(ms, 0.5), at(ms, 0.9), at(ms, 0.99), ms.back());
  // Success needs both clean exits and the full count: 4 writers of 50 must give 200 times.
  return failed == 0 && ms.size() == std::size_t(writers * each) ? 0 : 1;
}
