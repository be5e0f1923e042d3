/*
 * Turns the argument list into Settings and returns 0, or prints the reason with the banner and
 * returns EXIT_WRONG_USE. Letters can share one dash, and an option that takes a value ends its
 * group. File arguments are only counted here, not stored. Options take effect from left to right,
 * and those set before an error stay set.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/version.h"
#include "transfer/sender.h"

namespace zsend {
namespace {

// Returns the exit code so that a caller can report and leave in one statement; a null WHY prints
// the banner alone.
int wrong_use(const char* why) {
  if (why) std::fputs(why, stderr);
  std::fputs(usage_banner().c_str(), stderr);
  return EXIT_WRONG_USE;
}

// The whole text must be a number: 12x and an empty text are refused. strtol takes a sign, so -s
// tests for a positive value itself.
bool decimal(const std::string& text, long& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  out = std::strtol(text.c_str(), &end, 10);
  return end && *end == 0;
}

}  // namespace

std::string usage_banner() {
  platform::OsVersion os = platform::os_version();
  return "ZSEND v1.0 for VORLAN " + (os.name.empty() ? std::string("Linux") : os.name) + " BBS\n";
}

int parse_options(const std::vector<std::string>& args, Settings& s) {
  if (const char* shell = std::getenv("SHELL"); shell && std::strstr(shell, "rsh"))
    s.restricted = true;
  if (args.empty()) return wrong_use("argc < 2\n");
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Anything without a dash, or a lone dash, is a file argument; empty arguments are passed
    // over.
    if (a.size() < 2 || a[0] != '-') {
      if (!a.empty()) {
        if (s.file_args == 0 && a == "-") s.stdout_flag = true;
        ++s.file_args;
      }
      continue;
    }
    // -ky sets both the block length and management 4, while -s9600 takes the rest of the argument
    // as its value.
    for (std::size_t k = 1; k < a.size(); ++k) {
      char c = a[k];
      std::string rest = a.substr(k + 1);
      bool ends = false;
      switch (c) {
        case '+': s.management = 3; break;
        case '1': s.stdout_flag = true; break;
        case '7': s.mask = 0x7F; break;
        case '@': s.segment_name = rest.substr(0, 63); ends = true; break;
        case 'p': ends = true; break;
        case 's': {
          long v = 0;
          // A bad or zero rate becomes 0, which take_line_rate reads as no request.
          s.requested_rate = decimal(rest, v) && v > 0 ? static_cast<std::uint32_t>(v) : 0;
          ends = true;
          break;
        }
        case 'C': {
          long v = 0;
          if (i + 1 >= args.size() || !decimal(args[i + 1], v))
            return wrong_use("-C parameter is invalid\n");
          s.command_allowance = static_cast<int>(v);
          ++i;
          ends = true;
          break;
        }
        case 'c':
        case 'i':
          // The command must be the very last argument, so the option has to stand just before it.
          if (i + 2 != args.size()) return wrong_use("-c parameter is invalid\n");
          s.command_mode = true;
          s.command = args[i + 1];
          if (c == 'i') s.command_ack = 1;
          ++i;
          ends = true;
          break;
        case 'N': s.management = 2; break;
        case 'T': s.test_mode = true; break;
        case 'X': s.xmodem = true; break;
        case 'a': s.conversion = 2; s.ascii = true; break;
        case 'b': s.conversion = 1; break;
        case 'd': s.dots_to_slashes = true; s.full_path = true; break;
        case 'f': s.full_path = true; break;
        case 'k': s.block_len = 1024; break;
        case 'n': s.management = 1; break;
        case 'q': s.quiet = true; s.verbosity = 0; break;
        case 'r': s.conversion = 3; s.quiet = true; s.verbosity = 0; break;
        case 'u': s.unlink_after = true; break;
        // Each v adds one, but q and r set the level back to 0: -vq ends at 0 and -qv at 1.
        case 'v': ++s.verbosity; s.verbosity_given = true; break;
        case 'y': s.management = 4; break;
        default: return wrong_use("unrecognized option\n");
      }
      if (ends) break;
    }
  }
  if (s.file_args == 0 && !s.command_mode) return wrong_use("the number of arguments is incorrect\n");
  return 0;
}

}  // namespace zsend
