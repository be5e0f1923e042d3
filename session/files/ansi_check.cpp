/*
 * Runs an outside scanner over an uploaded file and turns its outcome into one of three results.
 * ansi_check_upload() first consults a list of extensions that are exempt, then starts the scanner
 * under a time limit and reads its exit code. A harmful verdict locks the caller out before it is
 * returned; a run that gives no usable verdict is logged and reported as ANSI_UNCHECKED, leaving
 * the decision to the calling code.
 */
#include "session/files/ansi_check.h"

#include <sstream>

#include "common/file_layer.h"
#include "common/node_config.h"
#include "common/outside_program.h"
#include "common/text.h"
#include "common/user_rec.h"
#include "platform/file.h"
#include "platform/path.h"
#include "session/core/caller_guard.h"
#include "session/core/globals.h"
#include "session/files/file_seams.h"
#include "session/line/activity.h"
#include "session/line/output.h"

namespace {

constexpr int SCANNER_HARMFUL = 4;
constexpr int SCANNER_SEQUENCES = 3;  // sequences, none of them a re-map
constexpr int SCANNER_TIME_LIMIT_MS = 60000;

node_config& cfg() { return *session().node_cfg; }
user_rec& me() { return *session().online_user; }

std::string extension_of(std::string_view name) {
  // The directory part goes first, so a dot in a directory name is not taken for the extension:
  // "a.b/readme" has none, and "x.tar.gz" gives "GZ".
  std::size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string ext(name.substr(dot + 1));
  remove_spaces(ext);
  upper_string(ext);
  return ext;
}

// The list's text; false when it is there but cannot be read.
bool read_list(const std::string& path, std::string& text, int& rc) {
  platform::File f;
  rc = int(platform::os_open(platform::resolve_path(path), platform::OPEN_ACTION_OPEN_IF_EXISTS | platform::OPEN_ACTION_FAIL_IF_NEW,
                             platform::OPEN_ACCESS_READONLY | platform::OPEN_SHARE_DENYNONE, f));
  if (rc != 0) return false;
  char buf[4096];
  std::size_t got = 0;
  while (platform::os_read(f.fd(), buf, sizeof buf, got) == 0 && got > 0) text.append(buf, got);
  return true;
}

void lock_out(const std::string& path) {
  if (file_seams().notice_locked_out)
    file_seams().notice_locked_out(str_printf("Harmful ANSI Escape sequences in \"%s\"", path.c_str()));
  if (cfg().CALLER_ID != 0) {
    // The guard's scope covers just the change to the user record and ends before the warning is
    // written to the line.
    caller_segment_guard g;
    me().LOCKED_OUT = 1;
  }
  set_colour(12, 0);
  put_line("\a\r\n WARNING!! Harmful ANSI Escape Sequence Detected - You are being Locked Out!!");
}

}  // namespace

bool unchecked_extension(std::string_view list, std::string_view name) {
  const std::string ext = extension_of(name);
  std::istringstream in{std::string(list)};
  std::string line;
  while (std::getline(in, line)) {
    // Cuts the line at a carriage return or Ctrl-Z, as lists with DOS line ends leave these behind
    // after getline().
    std::size_t end = line.find_first_of("\r\n\x1a");
    if (end != std::string::npos) line.resize(end);
    remove_spaces(line);
    std::string t;
    for (char c : line)
      if (c != '\t') t += c;
    // Entries may be written with or without the dot: " .gif" and "GIF" both match "x.Gif".
    if (!t.empty() && t[0] == '.') t.erase(0, 1);
    upper_string(t);
    // Blank lines are passed over, so a file without an extension never matches and is scanned.
    if (!t.empty() && t == ext) return true;
  }
  return false;
}

int ansi_check_upload(const std::string& path) {
  const std::string list = dir_file(config_text(cfg().SESSION_DIR), "noanschk.lst");
  if (file_exists(list)) {
    std::string text;
    int rc = 0;
    // An unreadable list exempts nothing: the error is logged and the scan goes ahead.
    if (!read_list(list, text, rc)) log_activity(str_printf("<< Error %u opening %s >>", unsigned(rc), list.c_str()));
    else if (unchecked_extension(text, path)) return ANSI_CLEAN;
  }
  outside_run how;
  how.time_limit_ms = SCANNER_TIME_LIMIT_MS;
  std::string scanner = dir_file(config_text(cfg().PROGRAM_DIR), "ansiscan");
  outside_result r = run_outside({scanner, platform::resolve_path(path), "/r"}, how);
  put_string("\r\n");
  // The exit code counts only when the scanner started and finished in time.
  if (r.rc == 0 && !r.timed_out && r.exit_code == SCANNER_HARMFUL) {
    lock_out(path);
    return ANSI_HARMFUL;
  }
  if (r.rc == 0 && !r.timed_out && (r.exit_code == 0 || r.exit_code == SCANNER_SEQUENCES)) return ANSI_CLEAN;
  // The time limit is named first, then a start error, then the exit code; an unexpected code 2 is
  // logged as "exit code 2", a timeout as "time limit 60".
  log_activity(str_printf("<< ANSI check of \"%s\" could not run: %s %d >>", path.c_str(),
                          r.timed_out ? "time limit" : r.rc != 0 ? "error" : "exit code",
                          r.timed_out ? SCANNER_TIME_LIMIT_MS / 1000 : r.rc != 0 ? r.rc : r.exit_code));
  return ANSI_UNCHECKED;
}
