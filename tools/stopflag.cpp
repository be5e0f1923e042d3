/*
 * Holds nodes or job monitors off by writing a one-byte flag file for each configured node,
 * counting down, and deleting the files again. stoptarn and rjestop turn their arguments into a
 * node range and pass run() a countdown of their own; run() does the rest for both. Its order
 * matters: all configurations are checked before the first flag is written, and ending signals are
 * caught before it too. The Flags object then deletes the files on every return.
 */
#include "tools/stopflag.h"

#include <csignal>
#include <cstdio>
#include <cstring>

#include "common/node_config.h"
#include "common/node_config_io.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/signal_flags.h"

namespace tools {
namespace {

// These strings and the countdown are all that differs between the two programs in run().
struct Program {
  const char* banner;   // "STOPTARN"
  const char* flag;     // "stoptarn"
  const char* watcher;  // the program that obeys the flag
};

constexpr Program kStoptarn{"STOPTARN", "stoptarn", "tarn"};
constexpr Program kRjestop{"RJESTOP", "rjestop", "rjewatch"};

void stoptarn_usage(std::ostream& out) {
  out << "Syntax:  stoptarn  x  n\r\n\r\n"
      << "Where: 'x' is the node number to shut down, or '*' for ALL nodes\r\n"
      << "       'n' is the number of minutes you wish to have users kept offline.\r\n"
      << "\r\n"
      << "If 'x' is '*' (all nodes shut down):\r\n"
      << "   All actively running copies of tarn as well as any\r\n"
      << "   online sessions (actively running copies of vsession) will terminate!\r\n"
      << "\r\n"
      << "This program must be started from your PROGRAM DIRectory!\r\n";
}

void rjestop_usage(std::ostream& out) {
  out << "Syntax:  rjestop  x\r\n\r\n"
      << "Where: 'x' is the node number of the rjewatch process to stop\r\n"
      << "        or 'x' is the * (asterisk) character to signify ALL nodes.\r\n"
      << "\r\n"
      << "This program must be started from your PROGRAM DIRectory!\r\n";
}

// A plain comparison holds for every char value, whereas std::isdigit is undefined for negative
// ones.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Leading digits of TEXT, kept below a billion.
unsigned long leading_number(std::string_view text) {
  // Digits after the ninth are skipped, so the value cannot overflow: "1234567890" gives
  // 123456789. Reading stops at the first other character, so "5x" gives 5, and text without
  // leading digits gives 0.
  unsigned long v = 0;
  for (std::size_t i = 0; i < text.size() && is_digit(text[i]); ++i)
    if (v < 100000000UL) v = v * 10 + (text[i] - '0');
  return v;
}

// The nodes of argument X: 1-17 or all; false (after the message for a bad
// number) on wrong use.
bool node_range(std::string_view x, int& first, int& last, std::ostream& out) {
  // Checked before x[0] is read. This and a non-digit return without a message of their own, since
  // the caller prints the usage on every false.
  if (x.empty()) return false;
  if (x[0] == '*') {
    first = 1;
    last = kMaxNode;
    return true;
  }
  if (!is_digit(x[0])) return false;
  unsigned long n = leading_number(x);
  if (n < 1 || n > kMaxNode) {
    out << "Error: Invalid Node#\r\n\r\n";
    return false;
  }
  // A single node is a range of one, so run() needs no special case.
  first = last = static_cast<int>(n);
  return true;
}

// The flag files of one run: removed when it ends, whichever way.
class Flags {
 public:
  Flags() = default;
  // Not copyable: a copy going out of scope would delete the flag files while the original still
  // needs them.
  Flags(const Flags&) = delete;
  Flags& operator=(const Flags&) = delete;
  ~Flags() { remove(); }
  void add(std::string path) { paths_.push_back(std::move(path)); }
  // Failed deletions are ignored, so one file cannot keep the others from being removed. Clearing
  // the list makes the destructor's later call do nothing.
  void remove() {
    for (const std::string& p : paths_) (void)platform::os_delete(p);
    paths_.clear();
  }

 private:
  std::vector<std::string> paths_;
};

// Writes the one-byte flag file at PATH.
bool write_flag(const std::string& path) {
  platform::File f;
  // An existing file is opened as well, so a flag left by an earlier run does not stop this one.
  if (platform::os_open(path, platform::OPEN_ACTION_OPEN_IF_EXISTS | platform::OPEN_ACTION_CREATE_IF_NEW,
                        platform::OPEN_ACCESS_WRITEONLY | platform::OPEN_SHARE_DENYNONE, f) != 0)
    return false;
  std::size_t put = 0;
  if (platform::os_write(f.fd(), " ", 1, put) != 0 || put != 1) return false;
  // The result of the close counts too, since a write error may be reported only then.
  return f.close() == 0;
}

// Sleeps until the monotonic clock reaches DEADLINE; false when an ending
// signal came first.
bool wait_until(std::int64_t deadline) {
  for (;;) {
    // Looked at before the time, so a signal wins even when the deadline has passed. Sleeps are at
    // most 100 ms, which bounds the delay in noticing one: with 250 ms left they are 100, 100 and
    // 50.
    if (platform::take_signal() != 0) return false;
    std::int64_t left = deadline - platform::monotonic_ms();
    if (left <= 0) return true;
    platform::sleep_ms(left < 100 ? left : 100);
  }
}

// The whole run of either program over nodes FIRST..LAST: the flags are
// written, the wait runs (TICK writes the display of each second and
// answers false when the wait is over), the flags are removed.
template <class Countdown>
int run(const Program& p, int first, int last, std::ostream& out, Countdown countdown) {
  const std::string own = cut_version(TARN_VERSION_TEXT);
  // Every configuration is read and checked before any flag is written.
  std::vector<std::string> paths;
  bool found = false;
  for (int n = first; n <= last; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "tarninit.%d", n);
    node_config cfg;
    config_load_result r = load_node_config(name, cfg);
    // A missing configuration is normal with "*", so it is reported and the next node is tried.
    // Only a range without any configuration is an error, handled after the loop.
    if (r.status == config_load_status::NOT_FOUND || r.status == config_load_status::OPEN_FAILED) {
      out << "<< File \"" << name << "\" not found >>\r\n";
      continue;
    }
    found = true;
    // BAD_VERSION goes on to the comparison below, which decides by the cut version: "6.00D1"
    // passes against "6.00D2" because both become "6.00". A node with any other load error gets no
    // flag.
    if (!r.ok() && r.status != config_load_status::BAD_VERSION) continue;
    std::string theirs = cut_version(config_text(cfg.TARN_VERSION));
    if (theirs != own) {
      out << "\r\nVersion Error: TARNINIT=v" << theirs << ", " << p.banner << "=v" << own << "\r\n";
      // One wrong version ends the run for all nodes, and no flag has been written yet.
      return 1;
    }
    paths.push_back(flag_path(config_text(cfg.SESSION_DIR), p.flag, n));
  }
  if (!found) {
    out << "Configuration(s) TARNINIT.x not found\r\n";
    return 1;
  }
  // From here on an ending signal removes the flags before the program ends.
  platform::catch_ending_signals();
  Flags flags;
  for (const std::string& path : paths) {
    // Registered before it is written, so a file that was created but not completed is removed as
    // well, along with the flags of earlier nodes.
    flags.add(path);
    if (!write_flag(path)) {
      out << "Error - Can't create " << path << "\r\n";
      return 1;
    }
  }
  out << "\r\nWARNING: DO NOT STOP THIS PROGRAM!!!\r\n\r\n"
      << "         If this program is stopped prior to its normal completion,\r\n"
      << "         you must re-run this program again, otherwise " << p.watcher << " programs\r\n"
      << "         will fail to run.\r\n\r\n"
      << std::flush;
  if (!countdown()) {
    // Removed explicitly so that the message below is printed after the deletion, not before the
    // destructor runs.
    flags.remove();
    out << "\r\n" << p.banner << " interrupted: flag files removed.\r\n";
    return 1;
  }
  flags.remove();
  out << p.banner << " program completed normally.\r\n";
  return 0;
}

void banner(const Program& p, std::ostream& out) {
  out << "\r\n" << p.banner << " v" << cut_version(TARN_VERSION_TEXT) << "\r\n\r\n";
}

}  // namespace

// A version without letters is returned whole: "6.01" stays "6.01".
std::string cut_version(std::string_view version) {
  std::size_t i = 0;
  while (i < version.size() && !((version[i] >= 'A' && version[i] <= 'Z') || (version[i] >= 'a' && version[i] <= 'z')))
    ++i;
  return std::string(version.substr(0, i));
}

std::string flag_path(std::string_view session_dir, std::string_view flag, int node) {
  std::string path(session_dir);
  if (path.empty() || path.back() != '\\') path += '\\';
  return path + std::string(flag) + "." + std::to_string(node);
}

int stoptarn(const std::vector<std::string>& args, std::ostream& out) {
  banner(kStoptarn, out);
  int first = 0, last = 0;
  // The tests run left to right, so no argument is read before its presence is known. "0" and "-1"
  // are both refused as minutes, the second because it does not start with a digit.
  if (args.size() < 2 || !node_range(args[0], first, last, out) || args[1].empty() ||
      !is_digit(args[1][0]) || leading_number(args[1]) == 0) {
    stoptarn_usage(out);
    return 1;
  }
  const unsigned long minutes = leading_number(args[1]);
  return run(kStoptarn, first, last, out, [&] {
    char line[96];
    std::snprintf(line, sizeof line, "Waiting %lu minutes to resume normal BBS operation\r\n\r\n", minutes);
    out << line << std::flush;
    // Each deadline is the previous one plus a second, not the current time plus a second, so time
    // spent writing output does not add up over a long wait.
    std::int64_t tick = platform::monotonic_ms();
    // The body sees minutes - 1 down to 0. For 1 minute the display runs from 0:59 to 0:00, which
    // is 60 waits of a second.
    for (unsigned long m = minutes; m-- > 0;) {
      // Blanks out the old display first, because "9:59" would otherwise leave the last digit of
      // "10:00" standing.
      out << std::string(17, ' ') << "\r";
      for (int s = 59; s >= 0; --s) {
        std::snprintf(line, sizeof line, "%lu:%02d\r", m, s);
        out << line << std::flush;
        tick += 1000;
        if (!wait_until(tick)) return false;
      }
    }
    return true;
  });
}

int rjestop(const std::vector<std::string>& args, std::ostream& out) {
  banner(kRjestop, out);
  int first = 0, last = 0;
  if (args.empty() || !node_range(args[0], first, last, out)) {
    rjestop_usage(out);
    return 1;
  }
  return run(kRjestop, first, last, out, [&] {
    out << "Waiting 30 seconds for all rjewatch programs to respond...\r\n" << std::flush;
    std::int64_t tick = platform::monotonic_ms();
    // Thirty waits of a second, shown as 30 down to 01; the display does not reach 00.
    for (int s = 30; s >= 1; --s) {
      char line[8];
      std::snprintf(line, sizeof line, "%02d\r", s);
      out << line << std::flush;
      tick += 1000;
      if (!wait_until(tick)) return false;
    }
    return true;
  });
}

}  // namespace tools
