// The E commands that reach beyond the display: child programs, remote
// jobs, the bases, and the call-back check of a serial line.
#include <cstring>
#include <string>

#include "common/callback_list.h"
#include "common/file_layer.h"
#include "common/field_text.h"
#include "common/node_config.h"
#include "common/remap.h"
#include "common/text.h"
#include "platform/file.h"
#include "session/line/activity.h"
#include "session/display/display.h"
#include "session/core/globals.h"
#include "session/line/output.h"
#include "session/core/session_end.h"

namespace {

// Carries out the numbered E commands, partly through hooks in display_seams and partly through
// session flags. Programs start only after the name in STRING 0 has passed the listing check, and
// the base commands report the resulting base in TALLY 0. The call-back commands work with a
// decoded list and with marker files named after the caller's id. They need the session's node_cfg
// to be set. A hook that is not set is skipped.
node_config& cfg() { return *session().node_cfg; }
std::uint32_t caller_id() { return static_cast<std::uint32_t>(cfg().CALLER_ID); }

std::string session_file(const std::string& name) {
  return dir_file(config_text(cfg().SESSION_DIR), name);
}

void delete_file(std::string path) {
  // Works on the by-value copy, as remap_path changes its argument in place.
  remap_path(path);
  (void)platform::os_delete(path);
}

// The list's lines; empty when it cannot be read.
std::vector<std::string> callback_lines() {
  display_state& d = display();
  // The keys are derived once and kept in the display state, so a later change of PARENT_SERNUM
  // has no effect until the flag is cleared.
  if (!d.callback_keys_ready) {
    d.cb_keys = callback_keys_for(cfg().PARENT_SERNUM);
    d.callback_keys_ready = true;
  }
  int h = platform::NO_HANDLE;
  if (open_file(session_file(CALLBACK_FILE), h, platform::OPEN_ACTION_OPEN_IF_EXISTS | platform::OPEN_ACTION_FAIL_IF_NEW,
                platform::OPEN_ACCESS_READONLY | platform::OPEN_SHARE_DENYNONE) != platform::NO_ERROR)
    return {};
  std::string bytes(file_size(h), 0);
  std::size_t have = 0, got = 0;
  // A read may deliver less than was asked for, so it is repeated until the buffer is full, a read
  // fails or nothing more comes.
  while (have < bytes.size() && file_read(h, bytes.data() + have, bytes.size() - have, got) == platform::NO_ERROR &&
         got > 0)
    have += got;
  (void)close_file(h);
  // Drops the zero bytes after a short read, which the decoder would otherwise take for part of
  // the list.
  bytes.resize(have);
  return decode_callback_list(bytes, d.cb_keys);
}

// "%lu.rb" marks the call that is the call-back itself; without it the
// caller is asked for one (".cb") and the call ends.
void callback_check() {
  std::string base = session_file(str_printf("%lu", static_cast<unsigned long>(caller_id())));
  std::string rb = base + ".rb", cb = base + ".cb";
  if (file_exists(rb)) {
    // The marker counts for one call only; if it stayed, later calls would pass as call-backs too.
    delete_file(rb);
    if (file_exists(cb)) delete_file(cb);
    return;
  }
  int h = platform::NO_HANDLE;
  // Nothing is written: the existence of the file is the request, and one already there is kept.
  if (open_file(cb, h, platform::OPEN_ACTION_OPEN_IF_EXISTS | platform::OPEN_ACTION_CREATE_IF_NEW,
                platform::OPEN_ACCESS_READWRITE | platform::OPEN_SHARE_DENYNONE) == platform::NO_ERROR)
    (void)close_file(h);
  else
    log_activity(str_printf("Cannot ask for a call-back: \"%s\" not created", cb.c_str()));
  flush_output();
  display_end_session();
}

// 255 is reported as 0, so a display file never sees 255 in TALLY 0.
std::int32_t base_number(std::uint8_t b) { return b == 255 ? 0 : b; }

// E0 and E1 take their program from STRING 0: only one the sysop lists.
bool program_from_strings_allowed() {
  std::string_view program(display().STRING[0], strnlen(display().STRING[0], STRING_SIZE));
  if (display_program_listed(program)) return true;
  log_activity(str_printf("Display file asked to run \"%.*s\": not a program of EXTERNAL_DIR or RJE_DIR",
                          static_cast<int>(program.size()), program.data()));
  return false;
}

void from_display(void (*run)()) {
  // The hook is tested first, so an unset one leaves no refusal in the log.
  if (!run || !program_from_strings_allowed()) return;
  display_state& d = display();
  // The earlier value is put back rather than false, so a nested run does not clear the flag for
  // the outer one.
  bool was = d.from_display;
  d.from_display = true;
  run();
  d.from_display = was;
}

}  // namespace

void display_end_session() {
  // A hook replaces the real end of the session altogether, and it may return to the display.
  if (display_seams().end_session) {
    display_seams().end_session();
    return;
  }
  end_session();
}

void extended_command(int code) {
  display_state& d = display();
  display_seams_t& s = display_seams();
  bool serial = session().line_type.load() == LINE_SERIAL;
  switch (code) {
    case 0: from_display(s.run_child); break;
    case 1: from_display(s.run_remote_job); break;
    case 10: session().quiet_output = true; break;
    case 11: session().quiet_output = false; break;
    case 12: session().time_hold = true; break;
    case 13: session().time_hold = false; break;
    case 80:
      if (s.choose_filebase) s.choose_filebase();
      d.TALLY[0] = base_number(session().cur_filebase.load());
      break;
    case 81:
      // Only the low byte is passed on: 257 selects base 1.
      if (s.use_filebase) s.use_filebase(d.TALLY[0] & 0xFF);
      d.TALLY[0] = base_number(session().cur_filebase.load());
      break;
    case 82:
      // While a message is shown the base stays as it is, and TALLY 0 keeps its old value.
      if (d.message_mode) break;
      if (s.choose_msgbase) s.choose_msgbase();
      d.TALLY[0] = base_number(session().cur_msgbase.load());
      break;
    case 83:
      if (d.message_mode) break;
      if (s.use_msgbase) s.use_msgbase(d.TALLY[0] & 0xFF);
      d.TALLY[0] = base_number(session().cur_msgbase.load());
      break;
    case 97:
      // The decoded list is shown only to caller id 0.
      if (caller_id() != 0) break;
      for (const std::string& line : callback_lines()) put_line(line);
      break;
    case 98:
      if (!serial) break;
      for (const std::string& line : callback_lines())
        if (callback_line_names(line, caller_id())) {
          callback_check();
          // Leaves the loop after the first match, so a caller listed twice is checked once; a
          // second check would no longer find the .rb marker.
          break;
        }
      break;
    case 99:
      // The same check for every serial caller, without looking at the list.
      if (serial) callback_check();
      break;
    default: break;
  }
}
