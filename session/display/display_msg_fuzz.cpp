// Message mode over arbitrary message texts: a message by an author of full
// rights (the sysop, user 0, every display-command letter) shown to an
// ordinary caller on a socket who answers every question with "c" and
// Enter.  A message may only colour, move, clear and show values, so the
// display may touch no file of its own accord: every file the process
// opens, creates, deletes, renames, lists or looks at while the message is
// shown is recorded here (the calls are interposed below, whoever makes
// them), and one outside the node's folders stops the run.
//
// The first byte of the input picks the reader's settings and the author
// (the sysop, a user of full rights, another system's sysop); the rest is
// the message text.  The node's folders are those of a scratch directory;
// beside them lies a file that no message may reach.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "common/file_layer.h"
#include "common/node_config.h"
#include "common/record_file.h"
#include "common/user_db.h"
#include "common/user_rec.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "session/core/globals.h"
#include "session/display/display.h"
#include "session/display/display_ask.h"
#include "session/line/input.h"
#include "session/line/line_io.h"
#include "session/line/output.h"
#include "session/logon/logon.h"

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t RUN_MS = 60;

// ---- the watch on file names ----

// Set while a message is shown; the scratch directory's folders.
std::atomic<bool> watching{false};
std::string scratch_root;
thread_local bool inside = false;  // a check's own calls are not checked

bool under(const std::string& path, const std::string& dir) {
  return path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 && path[dir.size()] == '/';
}

// An absolute, lexically normal form of PATH (relative to DIRFD's folder
// when that is not the current one).
std::string normal(int dirfd, const char* path) {
  std::string base;
  if (path[0] != '/') {
    if (dirfd == AT_FDCWD) {
      char cwd[4096];
      if (!::getcwd(cwd, sizeof cwd)) return {};
      base = cwd;
    } else {
      char link[64], target[4096];
      std::snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
      ssize_t n = ::readlink(link, target, sizeof target - 1);
      if (n <= 0) return {};
      base.assign(target, static_cast<std::size_t>(n));
    }
    base += '/';
  }
  return fs::path(base + path).lexically_normal().string();
}

void check_name(const char* what, int dirfd, const char* path) {
  if (!watching.load() || inside || !path) return;
  inside = true;
  std::string p = normal(dirfd, path);
  // Looking at a folder above the node's is no harm (a path is resolved
  // through them); anything else must lie in one of the node's folders.
  bool look = what[0] == 'l';
  bool ok = look && (p == "/" || p == scratch_root || under(scratch_root, p));
  for (int k = 0; k < DIR_COUNT && !ok; ++k)
    ok = under(p, scratch_root + "/" + std::to_string(k)) || p == scratch_root + "/" + std::to_string(k);
  if (!ok) {
    std::fprintf(stderr, "display_msg_fuzz: a message made the session %s \"%s\" (as \"%s\")\n", what, p.c_str(),
                 path);
    std::abort();
  }
  inside = false;
}

template <typename F>
F real(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

// ---- the fixture ----

struct harness {
  std::string dir;
  node_config cfg{};
  user_rec user{};
  std::atomic<std::int64_t> deadline{0};
};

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

std::string folder(int k) { return scratch_root + "/" + std::to_string(k); }

harness& fuzz_harness() {
  static harness* h = [] {
    auto* x = new harness;
    std::string t = (fs::temp_directory_path() / "display_msg_fuzz_XXXXXX").string();
    if (!::mkdtemp(t.data())) std::abort();
    x->dir = t;
    scratch_root = fs::canonical(t).string();
    ::setenv("TARN_RUNTIME", (scratch_root + "/run").c_str(), 1);
    node_config& c = x->cfg;
    c.NODE = 1;
    c.XCMD_CHAR = '@';
    c.DATEFORMAT = 'U';
    c.CLIENT_KIND = 'F';
    c.CALLER_ID = 1;
    c.PARENT_SERNUM = 12345;
    c.SYSOP_LVL = 100;
    std::memcpy(c.DISP_CMDS, "ABCDEFIJKLMNOPQRSTUVWYZ", 23);
    for (int k = 0; k < DIR_COUNT; ++k) {
      fs::create_directories(folder(k));
      set_config_text(config_dir(c, k), folder(k));
    }
    set_config_text(c.FILEDIR[0], folder(WORK_DIR_K));
    set_config_text(c.FILEDES[0], "Area A");
    set_config_text(c.MSGDES[0], "Conference A");
    // Names a message might reach for: beside the folders, and above them.
    std::ofstream(scratch_root + "/secret") << "not for messages";
    std::ofstream(scratch_root + "/secret.bbs") << "not for messages @U3";
    if (::chdir(folder(WORK_DIR_K).c_str()) != 0) std::abort();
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
    // The authors: the sysop (0) and a user of full rights and the sysop's level (2).
    user_rec author = u;
    std::memcpy(author.DISP_CMDS, "ABCDEFIJKLMNOPQRSTUVWYZ", 23);
    author.LEVEL = 100;
    std::string users = user_dat_path(config_text(c.SESSION_DIR));
    {
      RecordFile<user_rec> db;
      if (db.open(users, "USER") != 0 || db.write(0, author) != 0 || db.write(1, u) != 0 ||
          db.write(2, author) != 0)
        std::abort();
    }
    if (logon().userdb.open(users, "USER") != 0) std::abort();
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) std::abort();
    session().line_type = LINE_PIPE;
    if (attach_caller_line(sv[0]) != platform::NO_ERROR) std::abort();
    std::thread(caller, sv[1]).detach();
    std::thread(watchdog, x).detach();
    std::ofstream(folder(DISPLAY_DIR_K) + "/other.bbs", std::ios::binary) << "other @U3@C16";
    // The session's own ring of output (in the runtime folder) is made by
    // its first output, before any message.
    put_string("\r\n");
    flush_output();
    return x;
  }();
  return *h;
}

}  // namespace

// Every way the session, its libraries and the C++ library name a file.
extern "C" {

int open(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  mode_t mode = static_cast<mode_t>(va_arg(ap, int));
  va_end(ap);
  check_name("open", AT_FDCWD, path);
  static auto next = real<int (*)(const char*, int, ...)>("open");
  return next(path, flags, mode);
}
int open64(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  mode_t mode = static_cast<mode_t>(va_arg(ap, int));
  va_end(ap);
  check_name("open", AT_FDCWD, path);
  static auto next = real<int (*)(const char*, int, ...)>("open64");
  return next(path, flags, mode);
}
int openat(int dirfd, const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  mode_t mode = static_cast<mode_t>(va_arg(ap, int));
  va_end(ap);
  check_name("open", dirfd, path);
  static auto next = real<int (*)(int, const char*, int, ...)>("openat");
  return next(dirfd, path, flags, mode);
}
int creat(const char* path, mode_t mode) {
  check_name("create", AT_FDCWD, path);
  static auto next = real<int (*)(const char*, mode_t)>("creat");
  return next(path, mode);
}
FILE* fopen(const char* path, const char* mode) {
  check_name("open", AT_FDCWD, path);
  static auto next = real<FILE* (*)(const char*, const char*)>("fopen");
  return next(path, mode);
}
FILE* fopen64(const char* path, const char* mode) {
  check_name("open", AT_FDCWD, path);
  static auto next = real<FILE* (*)(const char*, const char*)>("fopen64");
  return next(path, mode);
}
DIR* opendir(const char* path) {
  check_name("list", AT_FDCWD, path);
  static auto next = real<DIR* (*)(const char*)>("opendir");
  return next(path);
}
int unlink(const char* path) noexcept {
  check_name("delete", AT_FDCWD, path);
  static auto next = real<int (*)(const char*)>("unlink");
  return next(path);
}
int unlinkat(int dirfd, const char* path, int flags) noexcept {
  check_name("delete", dirfd, path);
  static auto next = real<int (*)(int, const char*, int)>("unlinkat");
  return next(dirfd, path, flags);
}
int rename(const char* from, const char* to) noexcept {
  check_name("rename", AT_FDCWD, from);
  check_name("rename to", AT_FDCWD, to);
  static auto next = real<int (*)(const char*, const char*)>("rename");
  return next(from, to);
}
int renameat2(int fromfd, const char* from, int tofd, const char* to, unsigned flags) noexcept {
  check_name("rename", fromfd, from);
  check_name("rename to", tofd, to);
  static auto next = real<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
  return next(fromfd, from, tofd, to, flags);
}
int mkdir(const char* path, mode_t mode) noexcept {
  check_name("make", AT_FDCWD, path);
  static auto next = real<int (*)(const char*, mode_t)>("mkdir");
  return next(path, mode);
}
int rmdir(const char* path) noexcept {
  check_name("remove", AT_FDCWD, path);
  static auto next = real<int (*)(const char*)>("rmdir");
  return next(path);
}
int stat(const char* path, struct stat* st) noexcept {
  check_name("look at", AT_FDCWD, path);
  static auto next = real<int (*)(const char*, struct stat*)>("stat");
  return next(path, st);
}
int lstat(const char* path, struct stat* st) noexcept {
  check_name("look at", AT_FDCWD, path);
  static auto next = real<int (*)(const char*, struct stat*)>("lstat");
  return next(path, st);
}
int access(const char* path, int mode) noexcept {
  check_name("look at", AT_FDCWD, path);
  static auto next = real<int (*)(const char*, int)>("access");
  return next(path, mode);
}

}  // extern "C"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  harness& h = fuzz_harness();
  if (size == 0) return 0;
  std::uint8_t opts = data[0];
  std::string path = folder(MSG_DIR_K) + "/message.txt";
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
  d.message_mode = true;
  d.msg_cmd_char = (opts & 0x80) ? '|' : '@';
  // The sysop, a user of full rights, or another system's sysop (whose
  // rights are the node's DISP_CMDS, every letter here).
  switch ((opts >> 5) & 3) {
    case 0: case 3: d.msg_from = 0; d.msg_from_sernum = h.cfg.PARENT_SERNUM; break;
    case 1: d.msg_from = 2; d.msg_from_sernum = h.cfg.PARENT_SERNUM; break;
    default: d.msg_from = 0; d.msg_from_sernum = h.cfg.PARENT_SERNUM + 1; break;
  }
  session().chat_request = false;
  session().quiet_output = false;
  session().time_hold = false;
  session().cur_colour = colour_pair{};
  h.deadline = platform::monotonic_ms() + RUN_MS;
  watching = true;
  std::uint16_t shown = show_file(path);
  watching = false;
  h.deadline = 0;
  session().chat_request = false;
  d.message_mode = false;
  if (shown > 1) __builtin_trap();
  return 0;
}
