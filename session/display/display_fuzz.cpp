// The display-file interpreter over arbitrary files (questionnaires and
// saved variables included), shown to a caller on
// a socket who answers every question with "c" and Enter.  The first byte
// of the input picks the caller's settings and the way of showing; the rest
// is the file.  Every file command stays inside a scratch directory (the
// node's directories); the end of the session only ends the display; a
// display still running after its time (a file may loop for ever, as a
// real one may until the caller stops it) is ended as a sysop chat ends it.
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "common/file_layer.h"
#include "common/node_config.h"
#include "common/user_rec.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "session/core/globals.h"
#include "session/display/display.h"
#include "session/display/display_ask.h"
#include "session/line/input.h"
#include "session/line/line_io.h"

namespace {

namespace fs = std::filesystem;

// How long one file may run.
constexpr std::int64_t RUN_MS = 60;

struct harness {
  std::string dir;
  node_config cfg{};
  user_rec user{};
  int far = -1;
  std::atomic<std::int64_t> deadline{0};
};

// The caller: reads everything, answers "c" and Enter, as fast as the
// session takes them.
void caller(int fd) {
  const char keys[] = "c\r";
  std::size_t k = 0;
  for (;;) {
    pollfd p{fd, POLLIN | POLLOUT, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    if (p.revents & POLLIN) {
      char buf[4096];
      if (::read(fd, buf, sizeof buf) <= 0) return;
    }
    if (p.revents & POLLOUT) {
      if (::write(fd, &keys[k], 1) == 1) k = (k + 1) % 2;
      ::usleep(200);
    }
  }
}

void watchdog(harness* h) {
  for (;;) {
    platform::sleep_ms(5);
    std::int64_t d = h->deadline.load();
    if (d != 0 && platform::monotonic_ms() > d) session().chat_request = true;
  }
}

harness& fuzz_harness() {
  static harness* h = [] {
    auto* x = new harness;
    std::string t = (fs::temp_directory_path() / "display_fuzz_XXXXXX").string();
    if (!::mkdtemp(t.data())) std::abort();
    x->dir = t;
    // Files named without a directory ("fuzz", "other") are the scratch ones.
    if (::chdir(t.c_str()) != 0) std::abort();
    ::setenv("TARN_RUNTIME", (t + "/run").c_str(), 1);
    node_config& c = x->cfg;
    c.NODE = 1;
    c.XCMD_CHAR = '@';
    c.DATEFORMAT = 'U';
    c.CLIENT_KIND = 'F';
    c.NOANSI = 0;
    c.CALLER_ID = 0;
    c.PARENT_SERNUM = 12345;
    for (int k = 0; k < DIR_COUNT; ++k) set_config_text(config_dir(c, k), t);
    set_config_text(c.FILEDIR[0], t);
    set_config_text(c.FILEDES[0], "Area A");
    set_config_text(c.MSGDES[0], "Conference A");
    user_rec& u = x->user;
    set_user_text(u.FIRSTNAME, "ADA");
    set_user_text(u.LASTNAME, "LOVELACE");
    set_user_text(u.FIRSTCALL, "12/10/1995");
    u.TYPE = 'U';
    u.LEVEL = 10;
    u.DATEFORMAT = 'U';
    session().node_cfg = &x->cfg;
    session().online_user = &x->user;
    session().node_number = 1;
    wire_file_layer_hooks();
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) std::abort();
    session().line_type = LINE_PIPE;
    if (attach_caller_line(sv[0]) != platform::NO_ERROR) std::abort();
    x->far = sv[1];
    std::thread(caller, sv[1]).detach();
    std::thread(watchdog, x).detach();
    // A file to nest and hand over to, beside the one fuzzed.
    std::ofstream(t + "/other.bbs", std::ios::binary) << "other @U3@P1@K1(N1<3);@#\r\n@C16";
    return x;
  }();
  return *h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  harness& h = fuzz_harness();
  if (size == 0) return 0;
  std::uint8_t opts = data[0];
  std::string path = h.dir + "/fuzz.bbs";  // "fuzz" in the file names itself
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));

  reset_display();
  reset_display_ask();
  reset_input();
  wire_display_ask();
  display_seams().end_session = [] { session().chat_request = true; };
  user_rec& u = h.user;
  u.COLOR = opts & 1;
  u.DISPLAY_MORE = (opts >> 1) & 1;
  u.ERASE_MORE = (opts >> 2) & 1;
  u.HOTKEYS = (opts >> 3) & 1;
  u.LINES_PAGE = 4;
  h.cfg.BLOCK_WRITES = (opts >> 4) & 1;
  display_state& d = display();
  d.message_mode = (opts >> 5) & 1;
  d.msg_cmd_char = '@';
  d.msg_from = (opts & 0x40) ? 0 : -1;
  d.msg_from_sernum = h.cfg.PARENT_SERNUM;
  int copy = platform::NO_HANDLE;
  if (opts & 0x80) {
    if (open_file(h.dir + "/copy.out", copy, platform::OPEN_ACTION_REPLACE_IF_EXISTS | platform::OPEN_ACTION_CREATE_IF_NEW,
                  platform::OPEN_ACCESS_READWRITE | platform::OPEN_SHARE_DENYNONE) == platform::NO_ERROR) {
      d.copy_mode = true;
      d.copy_handle = copy;
    }
  }
  session().chat_request = false;
  session().quiet_output = false;
  session().time_hold = false;
  session().cur_colour = colour_pair{};
  h.deadline = platform::monotonic_ms() + RUN_MS;
  std::uint16_t shown = show_file(path);
  h.deadline = 0;
  session().chat_request = false;
  if (copy != platform::NO_HANDLE) (void)close_file(copy);
  d.copy_mode = false;
  d.copy_handle = NO_COPY_HANDLE;
  if (shown > 1) __builtin_trap();
  return 0;
}
