#include "session/messages/messages.h"

#include <cstring>

#include "common/msg_db.h"
#include "common/msg_text.h"
#include "common/scramble.h"
#include "common/text.h"
#include "session/core/globals.h"
#include "session/line/output.h"
#include "session/menus/bases.h"

namespace {

node_config& cfg() { return *session().node_cfg; }
user_rec& me() { return *session().online_user; }

platform::DateTime today() { return platform::now_local(); }

// A conference letter's slot 0-25, or -1.
int conf_slot(char letter) {
  char up = to_upper(letter);
  return up >= 'A' && up <= 'Z' ? up - 'A' : -1;
}

// Runs WORK over base 0's database of kind T when BASE_DB is not open
// (the logon before any base was made current).
template <class T, class F>
void with_db(RecordFile<T>& base_db, const char* name, const char* label, F work) {
  if (base_db.is_open()) {
    work(base_db);
    return;
  }
  RecordFile<T> db;
  if (db.open(dir_file(config_text(cfg().SESSION_DIR), name), label,
              platform::OPEN_ACTION_OPEN_IF_EXISTS | platform::OPEN_ACTION_FAIL_IF_NEW) == 0)
    work(db);
}

}  // namespace

messages_state& messages() {
  static messages_state state;
  return state;
}

void reset_messages() {
  messages_state& m = messages();
  m.cur_msg = msg_rec{};
  m.cur_msg_pos = NO_MSG_POS;
  m.spare_msg = msg_rec{};
  m.spare_pos = NO_MSG_POS;
  m.refs.reset();
  m.refnum.clear();
  m.writing_file_description = false;
  m.last_logon_ref.clear();
}

std::string make_refnum(char letter) {
  messages_state& s = messages();
  if (s.writing_file_description) {
    msg_rec& m = s.cur_msg;
    std::string name(field_text(m.FILENAME));
    upper_string(name);
    set_field_text(m.FILENAME, name);
    set_field_text(m.FROM_FILENAME, name);
    if (m.FROM_PSERNUM == cfg().PARENT_SERNUM) m.FROM_MSGBASE = m.MSGBASE;
    s.refnum = name;
    return name;
  }
  s.refnum = s.refs.make(letter);
  return s.refnum;
}

std::uint8_t msg_text_key() { return digit_sum_key(cfg().PARENT_SERNUM); }

platform::rc_t create_cur_msg_text(std::string_view text) {
  messages_state& s = messages();
  std::string bytes = cfg().ENCRYPT_MAIL == 1 ? scramble_msg_text(text, msg_text_key()) : std::string(text);
  std::string name;
  platform::rc_t rc = create_msg_text(bases().msg_text_dir, s.cur_msg.CONF, s.refs, bytes, name);
  if (rc != 0) return rc;
  s.refnum = name;
  set_field_text(s.cur_msg.FILENAME, name);
  return 0;
}

void make_last_logon_ref() {
  messages().last_logon_ref = last_logon_ref(field_text(me().LASTCALL), field_text(me().TIMELAST));
}

int newer_than_marker() {
  messages_state& s = messages();
  std::string marker;
  if (session().cur_msgbase.load() == 0) {
    int slot = conf_slot(s.cur_msg.CONF);
    if (slot >= 0) marker = field_text(me().lastread_refs[slot]);
  } else {
    if (s.last_logon_ref.empty()) make_last_logon_ref();
    marker = s.last_logon_ref;
  }
  return ref_newer(field_text(s.cur_msg.FILENAME), marker) ? 1 : 0;
}

void move_last_read_marker() {
  messages_state& s = messages();
  if (session().cur_msgbase.load() != 0 || s.cur_msg.MSGBASE != 0) return;
  int slot = conf_slot(s.cur_msg.CONF);
  if (slot < 0 || newer_than_marker() == 0) return;
  set_field_text(me().lastread_refs[slot], field_text(s.cur_msg.FILENAME));
}

void keep_cur_msg() {
  messages_state& s = messages();
  s.spare_msg = s.cur_msg;
  s.spare_pos = s.cur_msg_pos;
}

void restore_cur_msg() {
  messages_state& s = messages();
  s.cur_msg = s.spare_msg;
  s.cur_msg_pos = s.spare_pos;
}

int msg_expired() { return ::msg_expired(messages().cur_msg, today()) ? 1 : 0; }

int purge_msg() {
  messages_state& s = messages();
  if (s.cur_msg_pos == NO_MSG_POS) return 0;
  std::uint8_t base = s.cur_msg.MSGBASE;
  // The record's own base: bases may share one msg.dat.
  std::string dir = base == session().cur_msgbase.load() ? bases().msg_text_dir : msg_base_text_dir(cfg(), base);
  return ::purge_msg(bases().msgdb, s.cur_msg_pos, s.cur_msg, dir, today());
}

int find_file_description(std::string& name) {
  upper_string(name);
  messages_state& s = messages();
  std::uint32_t n = 0;
  msg_rec m{};
  if (!::find_file_description(bases().msgdb, session().cur_msgbase.load(), name, n, m)) return 0;
  s.cur_msg = m;
  s.cur_msg_pos = n;
  // An expired description is purged on the way, and not found.
  return purge_msg() ? 0 : 1;
}

void show_list_confs() {
  put_string("\r\n Allowed conferences you can LIST:\r\n");
  for (char c : bases().list_confs) {
    int slot = conf_slot(c);
    if (slot < 0) continue;
    put_line(std::string(1, to_upper(c)) + " = " + bases().conf_names[slot]);
  }
}

void purge_user_id(std::uint32_t id) {
  put_line("\r\n One moment please ...");
  delete_notepads(config_text(cfg().USERS_DIR), id);
  const std::uint32_t serial = cfg().PARENT_SERNUM;
  with_db(bases().msgdb, "MSG.DAT", "MSG",
          [&](RecordFile<msg_rec>& db) { (void)delete_user_messages(db, id, serial); });
  with_db(bases().filedb, "FILE.DAT", "FILE",
          [&](RecordFile<file_rec>& db) { (void)disown_user_files(db, id); });
}
