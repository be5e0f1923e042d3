// The end of a call: the caller written back and released, the node's
// run-time fields reset, the line re-armed.
#include <cstdio>
#include <cstring>

#include "common/caller_lock.h"
#include "common/text.h"
#include "platform/named_lock.h"
#include "platform/file.h"
#include "platform/segment.h"
#include "supervisor/session_control.h"
#include "supervisor/session_host.h"
#include "supervisor/session_writeback.h"

using namespace platform;

namespace {

node_config* image_of(int index) {
  auto& h = session_host();
  return h.image ? h.image(index) : nullptr;
}

bool is_console(int index) {
  auto& h = session_host();
  return (h.kind ? h.kind(index) : (index == NODE_COUNT - 1 ? NODE_KIND_CONSOLE : NODE_KIND_SERIAL)) ==
         NODE_KIND_CONSOLE;
}

void panel(int index, int row, std::string_view text) {
  if (session_host().panel_write) session_host().panel_write(index, row, text);
}

// The playback file the session of the node reads at its local logon
// (PROGRAM_DIR\vplay.<NODE>): used for one call only.
void delete_vplay(int index) {
  node_config* c = image_of(index);
  char name[32];
  std::snprintf(name, sizeof name, "vplay.%d", c ? int(c->NODE) : index + 1);
  (void)os_delete(c ? dir_file(config_text(c->PROGRAM_DIR), name) : std::string(name));
}

// A text field that holds its terminator within its bytes.
template <std::size_t N>
bool terminated(const char (&field)[N]) {
  return std::memchr(field, 0, N) != nullptr;
}

std::string cut76(const char* text) { return std::string(text).substr(0, 76); }

// Only a caller who logged on is named: one who hung up at the logon
// left the name he typed but no ID.
void show_last_caller(int index, const node_config& c, bool logged_on) {
  bool named = logged_on && c.CALLER_NAME[0] != 0;
  char buf[320];
  if (named && terminated(c.CALLER_NAME) && terminated(c.CALLER_PLACE)) {
    std::snprintf(buf, sizeof buf, "Last: (/%lu) %s - %s",
                  static_cast<unsigned long>(static_cast<std::uint32_t>(c.CALLER_ID)), c.CALLER_NAME,
                  c.CALLER_PLACE);
    panel(index, 1, cut76(buf));
  } else {
    panel(index, 1, " ");
  }
  if (named && terminated(c.CALLER_LASTCALL) && terminated(c.CALLER_LOGON)) {
    std::snprintf(buf, sizeof buf, "Called on %s at %s for %lu minutes", c.CALLER_LASTCALL,
                  c.CALLER_LOGON, static_cast<unsigned long>(c.CALL_MINUTES));
    panel(index, 2, cut76(buf));
  } else {
    panel(index, 2, " ");
  }
}

// The session's snoop ring: the session ends without freeing it.
void remove_snoop_ring(int index) {
  (void)Segment::remove_unheld(str_printf("\\sharemem\\remsnoop.%d", index + 1));
}

}  // namespace

void write_back_user(int index) {
  node_session& s = session_of(index);
  node_config* c = image_of(index);
  if (!s.user_seg_allocated || !c) return;
  user_rec* caller = s.user_seg.as<user_rec>();
  if (!caller) return;
  // tarnexec and the sysop's tools change the online caller's record in
  // the segment under this lock: the record goes back with their change.
  // They hold it for moments; without it the record goes back all the same.
  NamedLock held;
  (void)lock_caller_segment(index + 1, held);
  writeback_result r = write_back_record(*c, *caller, s.call_date, s.call_time);
  held.release();
  std::string note = writeback_note(index + 1, r);
  if (!note.empty() && session_host().show_message) session_host().show_message(note);
}

void reset_node_runtime(int index) {
  delete_vplay(index);
  // Again after the re-arm: a program the session started at its end
  // (prockill) may have held the snoop ring a moment after the session.
  remove_snoop_ring(index);
  node_config* c = image_of(index);
  if (!c) return;
  set_shared_byte(c->SESSION_STATE, SESSION_IDLE);
  for (int i = 0; i < 3; ++i) {
    c->STATUS_NEW[i] = 0;
    c->STATUS_LINE[i][0] = 0;
    c->OPCMD_NEW[i] = 0;
    c->OPCMD_TEXT[i][0] = 0;
  }
  c->CALL_MINUTES = 0;
  c->SESSION_ACTIVITY = ACTIVITY_MENUS;
  for (auto& line : c->CHAT_LINE) line[0] = 0;
  // Until the next caller is known no write-back can name a record.
  c->CALLER_ID = CALLER_ID_NONE;
}

void release_caller(int index) {
  delete_vplay(index);
  remove_snoop_ring(index);
  if (node_config* c = image_of(index); c && c->RMAIL_STATE == RMAIL_RUNNING) c->RMAIL_STATE = RMAIL_IDLE;
  write_back_user(index);
  free_user_seg(index);
}

void send_reinit(int index) {
  auto& h = session_host();
  node_config* c = image_of(index);
  const bool logged_on = c && session_of(index).user_seg_allocated &&
                         shared_byte(c->USER_WRITEBACK) == WRITEBACK_USER && c->CALLER_ID >= 0;
  release_caller(index);
  bool console = is_console(index);
  if (!console) {
    bool pipe = h.kind && h.kind(index) == NODE_KIND_PIPE;
    panel(index, 0, pipe ? "ACTIVE - REINITIALIZING PIPE" : "ACTIVE - REINITIALIZING MODEM");
  }
  // Shown before the reset, so the panel names the caller by his ID and
  // minutes, not by what the reset leaves.
  if (c) show_last_caller(index, *c, logged_on);
  if (console) {
    reset_node_runtime(index);
    return;
  }
  auto finish = [index] {
    reset_node_runtime(index);
    if (session_host().redraw_clock) session_host().redraw_clock();
  };
  if (h.rearm_line) h.rearm_line(index, finish);
  else finish();
}
