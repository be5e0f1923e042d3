/*
 * Ends a process, or a process with its descendants, by a number given as text. The entry function
 * cuts the arguments to length and hands the first to the parser, which passes it on to the
 * decimal or the hexadecimal reader. A number outside the usable range is refused before anything
 * is signalled. The rest goes to a routine that asks the processes to end, waits, and forces those
 * still alive. Refusals from either step are printed in the same form.
 */
#include "tools/prockill.h"

#include <cctype>
#include <cstdio>
#include <limits>
#include <string>

#include "platform/clock.h"
#include "platform/process.h"
#include "platform/version.h"

namespace tools {
namespace {

constexpr std::size_t kArgLength = 81;  // each argument's buffer holds 81 characters
constexpr long kGraceMs = 2000;         // before a process that ignored the request is forced
// A value below this can be multiplied by 16 and take one more digit without overflowing 64 bits.
constexpr std::int64_t kCap = std::numeric_limits<std::int64_t>::max() / 16;

void usage(std::ostream& out) {
  const std::string host = platform::os_version().name;
  const std::string lines[] = {
      "\r\n",
      "PROCKILL - Process Killer\r\n",
      "Ends a process, or with PROCTREE the process and all its descendants.\r\n",
      "Part of the tarn bulletin board system.\r\n",
      "\r\n",
      "Syntax:  PROCKILL  PID\r\n",
      "\r\n",
      "Where PID is the Process IDentification # of the process to kill.\r\n",
      "The PID is to be supplied as a decimal number, or can be a hex number\r\n",
      "if you start with the 'X' character. Examples:\r\n",
      "\r\n",
      "   PROCKILL   91\r\n",
      "   PROCKILL  x5B\r\n",
      "\r\n",
      "On " + host + ", the command \"ps -e\" lists all currently active processes\r\n",
      "and their PID's.\r\n",
  };
  for (const std::string& line : lines) out << line;
}

std::int64_t decimal(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::int64_t value = 0;
  // Stops at the first other character, so "  +42abc" gives 42. Once value has reached kCap,
  // further digits leave it at kCap.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = value >= kCap ? kCap : value * 10 + (text[i] - '0');
  return negative ? -value : value;
}

void fail(std::ostream& out, std::int64_t pid, unsigned rc) {
  char line[96];
  std::snprintf(line, sizeof line, "\r\nUnable to Kill Process %lld (rc=%u)\r\n",
                static_cast<long long>(pid), rc);
  out << line;
}

// Asks the processes to end; those still there after the grace time are forced.
platform::rc_t end_processes(pid_t pid, bool tree) {
  // The descendants are collected before the request, because children of a parent that has ended
  // get a new parent and can no longer be found from pid.
  std::vector<pid_t> all{pid};
  if (tree)
    for (pid_t p : platform::process_descendants(pid)) all.push_back(p);
  platform::rc_t rc = tree ? platform::kill_process_tree(pid) : platform::kill_process(pid);
  if (rc != platform::NO_ERROR) return rc;
  std::int64_t deadline = platform::monotonic_ms() + kGraceMs;
  for (;;) {
    bool left = false;
    for (pid_t p : all) left = left || platform::process_alive(p);
    if (!left) return platform::NO_ERROR;
    // Tested after the look at the processes, so they are checked at least once even when the time
    // is already up.
    if (platform::monotonic_ms() >= deadline) break;
    platform::sleep_ms(20);
  }
  for (pid_t p : all)
    if (platform::process_alive(p)) (void)platform::kill_process(p, true);
  return platform::NO_ERROR;
}

}  // namespace

std::int64_t hexval(std::string& text) {
  for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
  std::int64_t value = 0, place = 1;
  for (auto it = text.rbegin(); it != text.rend(); ++it) {
    // '0' and foreign characters count as 0 but still take up a place: "1G" gives 16.
    int digit = (*it >= '1' && *it <= '9') ? *it - '0' : (*it >= 'A' && *it <= 'F') ? *it - 'A' + 10 : 0;
    // Zero digits pass at any place, so leading zeros do not change the result.
    if (digit && place >= kCap) return kCap;  // far beyond any process number
    value += digit * place;
    if (value >= kCap) return kCap;
    if (place < kCap) place *= 16;
  }
  return value;
}

bool parse_pid(const std::string& arg, std::int64_t& pid) {
  if (!arg.empty() && std::isalpha(static_cast<unsigned char>(arg[0]))) {
    if (std::toupper(static_cast<unsigned char>(arg[0])) != 'X') return false;
    // A copy, since hexval upper-cases its text and arg is const.
    std::string digits = arg.substr(1);
    pid = hexval(digits);
    return true;
  }
  pid = decimal(arg);
  return true;
}

int prockill(const std::vector<std::string>& args, std::ostream& out) {
  std::int64_t pid = 0;
  if (args.empty() || !parse_pid(args[0].substr(0, kArgLength), pid)) {
    usage(out);
    return 1;
  }
  bool tree = false;
  if (args.size() > 1) {
    std::string scope = args[1].substr(0, kArgLength);
    for (char& c : scope) c = char(std::toupper(static_cast<unsigned char>(c)));
    tree = scope == "PROCTREE";
  }
  // 0 and 1 (and what lies outside the system's range) would reach a
  // process group or init: never signalled.
  if (pid <= 1 || pid > platform::max_pid()) {
    fail(out, pid, platform::ERROR_INVALID_PROCID);
    return 2;
  }
  // The narrowing to pid_t relies on the range check above.
  if (platform::rc_t rc = end_processes(pid_t(pid), tree)) {
    fail(out, pid, rc);
    return 2;
  }
  return 0;
}

}  // namespace tools
