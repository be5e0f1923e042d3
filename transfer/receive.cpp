/*
 * Receives one uploaded file over an open line and stores it under its final name. run() reads the
 * target path, the line handle and the protocol letter from the shared segment, has a receiver
 * work in a fresh folder beside the target, and then looks at what that folder holds to decide
 * whether there is a file to move into place. Results go back through the segment, so file_count
 * is cleared before the transfer and set only after the rename has worked. parse_options() has to
 * come first, because run() attaches to the segment name it fills in.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/zstruct.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/log_file.h"
#include "platform/runtime.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/segment.h"
#include "platform/transfer_line.h"
#include "transfer/receiver.h"

namespace zrecv {
namespace {

constexpr int EXIT_WRONG_USE = 2;
constexpr int EXIT_FAILED = 1;
constexpr long WATCH_MS = 250;

// Told on standard error, and into zrecvlog in the runtime directory
// (never through a link) for the sysop.
void say(const std::string& text) {
  std::fputs(("zrecv: " + text + "\r\n").c_str(), stderr);
  std::fflush(stderr);
  platform::File log;
  if (platform::open_private_log(platform::runtime_dir() + "/zrecvlog", log) != 0) return;
  const std::string line = "zrecv: " + text + "\n";
  std::size_t put = 0;
  (void)platform::os_write(log.fd(), line.data(), line.size(), put);
}

// A variable that is set but empty counts as unset, so the fallback still applies.
std::string setting(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

std::string folder_of(const std::string& path) {
  std::size_t at = path.find_last_of('/');
  // "up/a.zip" gives "up", "/a.zip" gives "/" and a bare "a.zip" gives ".", so the result can
  // always be put before "/name".
  return at == std::string::npos ? "." : at == 0 ? "/" : path.substr(0, at);
}

std::string name_of(const std::string& path) {
  std::size_t at = path.find_last_of('/');
  return at == std::string::npos ? path : path.substr(at + 1);
}

bool same_upper(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  // The casts matter: toupper on a negative char is undefined, and bytes above 127 may be
  // negative.
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// A name of DIR that is NAME in another letter case (or NAME itself).
bool taken(const std::string& dir, std::string name) {
  // One trailing dot is dropped on both sides of the comparison, so "README." and "readme" count
  // as the same name.
  if (!name.empty() && name.back() == '.') name.pop_back();
  platform::FindHandle h;
  platform::FindEntry e;
  // Directories and hidden entries are searched too, because they occupy a name just as a plain
  // file does.
  if (platform::os_find_first(dir + "/*", platform::FILE_DIRECTORY | platform::FILE_HIDDEN, h, e) != 0) return false;
  bool found = false;
  do {
    std::string n = e.name;
    if (!n.empty() && n.back() == '.') n.pop_back();
    found = same_upper(n, name);
  } while (!found && platform::os_find_next(h, e) == 0);
  platform::os_find_close(h);
  return found;
}

// A folder only this run uses, beside the target so that the file can be
// given its name there without a copy; removed with what is left in it.
class private_folder {
 public:
  explicit private_folder(const std::string& beside) {
    // Process 812 tries .zrecv.812.0, then .zrecv.812.1 and so on up to .99. If none can be made,
    // path_ stays empty, and the caller must test for that before using the folder.
    for (int i = 0; i < 100 && path_.empty(); ++i) {
      std::string p = beside + "/.zrecv." + std::to_string(platform::own_pid()) + "." + std::to_string(i);
      if (platform::os_mkdir(p) == 0) path_ = p;
    }
  }
  ~private_folder() {
    if (path_.empty()) return;
    platform::FindHandle h;
    platform::FindEntry e;
    if (platform::os_find_first(path_ + "/*", platform::FILE_HIDDEN, h, e) == 0) {
      do (void)platform::os_delete(path_ + "/" + e.name);
      while (platform::os_find_next(h, e) == 0);
      platform::os_find_close(h);
    }
    (void)platform::os_rmdir(path_);
  }
  private_folder(const private_folder&) = delete;
  private_folder& operator=(const private_folder&) = delete;
  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The line blocking for the receiver (which fails on a non-blocking
// line), as it was again afterwards.
class blocking_line {
 public:
  // was_ takes the mode the line had before. It starts as true, so if the call leaves it untouched
  // the destructor changes nothing.
  explicit blocking_line(int fd) : fd_(fd) { (void)platform::os_set_blocking(fd_, true, &was_); }
  ~blocking_line() {
    if (!was_) (void)platform::os_set_blocking(fd_, false);
  }
  blocking_line(const blocking_line&) = delete;
  blocking_line& operator=(const blocking_line&) = delete;

 private:
  int fd_;
  bool was_ = true;
};

// Runs the receiver on the line in DIR, ending it when the carrier drops.
bool run_receiver(char proto, int line, const std::string& dir) {
  // YMODEM-G is received inside this process, so the child, its wait loop and the carrier check
  // below do not apply to it.
  if (proto == 'G') return ymodem_g_receive(line, dir) == 0;
  platform::ProcessOptions o;
  o.inherit_std = false;
  // The external receivers talk over standard input and output, so the line is given to the child
  // as both 0 and 1.
  o.inherit_as(line, 0).inherit_as(line, 1);
  o.new_group = true;
  // The ZMODEM and YMODEM receivers are given no path and store into their current directory,
  // which therefore has to be the private folder.
  o.cwd = dir;
  pid_t pid = 0;
  // Only the XMODEM forms use "upload": that protocol carries no file name, and run() renames
  // whatever arrives anyway.
  const std::vector<std::string> argv = receiver_argv(proto, "upload");
  if (platform::run_async(argv, o, pid) != 0) {
    say("cannot start " + argv[0]);
    return false;
  }
  int code = -1;
  for (;;) {
    // Each wait is limited to WATCH_MS so that the carrier is looked at about four times a second.
    // Result 0 means the child has ended and code is valid; 129 is the one other result that keeps
    // the loop going.
    platform::rc_t rc = platform::wait_process(pid, WATCH_MS, code);
    if (rc == 0) return code == 0;
    if (rc != 129) return false;
    bool on = true;
    // Only a successful query that says "off" ends the transfer; a line whose carrier cannot be
    // read is left running.
    if (platform::line_carrier(line, on) == 0 && !on) {
      // The child is killed and waited for before returning, since the caller then resets the
      // line's mode and empties the folder the child was writing in.
      say("carrier lost");
      (void)platform::kill_process_tree(pid, true);
      (void)platform::wait_process(pid, -1, code);
      return false;
    }
  }
}

// The clock into a transfer segment's three time fields, each written by
// value (the segment's fields are packed, never bound to a reference).
struct clock_fields {
  std::int32_t hour, minute, second;
};
clock_fields now_fields() {
  const platform::DateTime t = platform::now_local();
  return {t.hour, t.minute, t.second};
}

}  // namespace

int parse_options(const std::vector<std::string>& args, Settings& out) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Both "-@SEG" and "-@ SEG" are accepted. A final "-@" with nothing after it gives an empty
    // name, which the test after the loop turns into the usage message.
    if (a.rfind("-@", 0) == 0) out.segment_name = a.size() > 2 ? a.substr(2) : (i + 1 < args.size() ? args[++i] : "");
    else if (a == "-b" || a == "-u" || a == "-k" || a == "-c") continue;
    else {
      say("unknown option " + a);
      return EXIT_WRONG_USE;
    }
  }
  if (out.segment_name.empty()) {
    say("usage: zrecv [-b] [-u] [-k|-c] -@segment");
    return EXIT_WRONG_USE;
  }
  return 0;
}

std::vector<std::string> receiver_argv(char proto, const std::string& file) {
  // G is handled before this is called from run_receiver(). The letters 1 and C share the default
  // branch and differ from X by the added -c.
  switch (proto) {
    case 'Z': return {setting("ZRECV_RZ", "rz"), "-R", "-b", "-q"};
    case 'Y': return {setting("ZRECV_RB", "rb"), "-R", "-b", "-q"};
    case 'X': return {setting("ZRECV_RX", "rx"), "-R", "-b", "-q", file};
    default: return {setting("ZRECV_RX", "rx"), "-R", "-b", "-q", "-c", file};
  }
}

std::string single_file(const std::string& dir) {
  platform::FindHandle h;
  platform::FindEntry e;
  // The search includes directories and hidden entries so that they count against the "one file"
  // rule: an upload with a hidden file beside it gives an empty result.
  if (platform::os_find_first(dir + "/*", platform::FILE_DIRECTORY | platform::FILE_HIDDEN, h, e) != 0) return {};
  std::string name = e.name;
  const bool regular = (e.info.attributes & platform::FILE_DIRECTORY) == 0;
  const bool more = platform::os_find_next(h, e) == 0;
  platform::os_find_close(h);
  return regular && !more ? name : std::string();
}

int run(const Settings& s) {
  platform::Segment seg;
  zstruct* z = nullptr;
  if (platform::Segment::attach(s.segment_name, seg) != 0 || !(z = seg.as<zstruct>())) {
    say("Error getting shared segment \"" + s.segment_name + "\"");
    return EXIT_WRONG_USE;
  }
  z->file_count = 0;
  // The slot may be filled to its last byte without a terminator, hence strnlen. The path is
  // copied out once, so the later checks and the rename work on the same string even if the
  // segment changes meanwhile.
  const std::string target = platform::resolve_path(std::string(z->file_names[0], strnlen(z->file_names[0], ZSTRUCT_NAME_SIZE)));
  const int line = z->line_handle;
  if (target.empty() || !platform::os_is_open(line)) {
    say("no target or no line");
    return EXIT_WRONG_USE;
  }
  const std::string dir = folder_of(target), name = name_of(target);
  // Tested before the transfer to spare the caller a useless upload, and again after it because
  // the name may have been taken in the meantime.
  if (taken(dir, name)) {
    say(name + " exists already");
    return EXIT_FAILED;
  }
  private_folder work(dir);
  if (work.path().empty()) {
    say("cannot make a folder in " + dir);
    return EXIT_FAILED;
  }
  char proto = static_cast<char>(std::toupper(static_cast<unsigned char>(z->proto_letter)));
  // strchr also finds the string's terminating zero, so a zero letter needs its own test. An
  // unknown letter such as "q" ends up as Z.
  if (std::strchr("ZYG1XC", proto) == nullptr || proto == 0) proto = 'Z';
  clock_fields t = now_fields();
  z->start_hour = t.hour;
  z->start_min = t.minute;
  z->start_sec = t.second;
  bool ok = false;
  {
    // The inner scope puts the line's old mode back as soon as the receiver is done, before the
    // results are dealt with.
    blocking_line blocking(line);
    ok = run_receiver(proto, line, work.path());
  }
  t = now_fields();
  z->end_hour = t.hour;
  z->end_min = t.minute;
  z->end_sec = t.second;
  // What arrived decides, not the receiver's word for it.
  const std::string got = single_file(work.path());
  // ok only picks the message here. Leaving through this return also runs the folder's destructor,
  // which clears away partial files.
  if (got.empty()) {
    say(ok ? "no single file arrived" : "nothing received");
    return EXIT_FAILED;
  }
  if (taken(dir, name) || platform::os_rename(work.path() + "/" + got, target) != 0) {
    say(name + " exists already");
    return EXIT_FAILED;
  }
  z->file_count = 1;
  return 0;
}

}  // namespace zrecv
