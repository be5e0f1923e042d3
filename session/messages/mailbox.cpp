#include "session/messages/mailbox.h"

#include <cstdint>
#include <string>

#include "common/caller_text.h"
#include "common/record_file.h"
#include "common/text.h"
#include "common/user_db.h"
#include "common/user_rec.h"
#include "session/core/globals.h"
#include "session/line/input.h"
#include "session/line/output.h"
#include "session/menus/bases.h"
#include "session/menus/menu.h"
#include "session/messages/messages.h"
#include "session/messages/msg_menu.h"
#include "session/messages/msgmon.h"

namespace {

node_config& cfg() { return *session().node_cfg; }

void drop_first_dot(std::string& s) {
  if (auto at = s.find('.'); at != std::string::npos) s.erase(at, 1);
}

bool listed(const msg_rec& m) {
  return m.TO == cfg().CALLER_ID && m.DELETED == 0 && m.TO_PSERNUM == cfg().PARENT_SERNUM &&
         m.RECEIVED == 0 && msg_expired() == 0;
}

std::string local_sender(std::int32_t id) {
  std::string names = "(  )";
  RecordFile<user_rec> users;
  user_rec u{};
  if (id >= 0 &&
      users.open(user_dat_path(config_text(cfg().SESSION_DIR)), "USER",
                 platform::OPEN_ACTION_OPEN_IF_EXISTS | platform::OPEN_ACTION_FAIL_IF_NEW,
                 platform::OPEN_ACCESS_READONLY | platform::OPEN_SHARE_DENYNONE) == 0 &&
      users.read(static_cast<std::uint32_t>(id), u) == 0) {
    names = str_printf("(%s %s %s)", std::string(field_text(u.FIRSTNAME)).c_str(),
                       std::string(field_text(u.MIDDLENAME)).c_str(), std::string(field_text(u.LASTNAME)).c_str());
    squeeze_once(names);
  }
  return str_printf("/%lu ", static_cast<unsigned long>(static_cast<std::uint32_t>(id))) + names;
}

char key_of(char k) { return to_upper(k); }

void show_hint() {
  const char main_key = key_of(cfg().MAINMENU_KEY[OPT_MSG]);
  const char read_key = key_of(cfg().MSGMENU_KEY[MSG_READ]);
  const bool in_check = mailbox_check_from_menu();
  std::string chain = in_check ? str_printf("\";%c;V\"", read_key) : str_printf("\";%c;%c;V\"", main_key, read_key);
  put_line("Enter " + chain + " (without quotes) AT THE MENU PROMPT to read your personal mail.");
  std::string how = "The 1st ; will cause a \"Chain => \" prompt to appear, then enter ";
  if (!in_check) how += str_printf("%c;", main_key);
  how += str_printf("%c;V   (V=View)\r\n", read_key);
  put_line(how);
  (void)press_enter();
  put_string("\r\n");
}

}  // namespace

std::string mailbox_from_line(const msg_rec& m) {
  std::string line = str_printf("MSGBASE %03u - REF# %s  FROM ", unsigned(m.MSGBASE),
                                std::string(field_text(m.FILENAME)).c_str());
  drop_first_dot(line);
  const std::uint32_t system = cfg().PARENT_SERNUM;
  if (m.FROM == -1)
    line += m.FROM_PSERNUM == system ? std::string("VORLAN BBS") : shown_caller_text(field_text(m.FROM_USERNAME));
  else if (m.FROM_PSERNUM == system)
    line += local_sender(m.FROM);
  else
    line += str_printf("$%lu/%lu [%s]", static_cast<unsigned long>(m.FROM_PSERNUM),
                       static_cast<unsigned long>(static_cast<std::uint32_t>(m.FROM)),
                       shown_caller_text(field_text(m.FROM_USERNAME)).c_str());
  return line;
}

std::string mailbox_subject_line(const msg_rec& m) {
  std::string subject = shown_caller_text(field_text(m.SUBJECT));
  if (m.FROM == -1) drop_first_dot(subject);  // a receipt's subject is a REF#
  return std::string("SUBJ: ") + (m.ISREPLY ? "(R) " : "") + subject;
}

void check_mailbox(char mode) {
  mode = to_upper(mode);
  if (mode == 'A') {
    put_string("Check Your Mailbox? (Y/N) => ");
    set_colour(15, 0);
    if (get_key() == 'N') {
      put_string("\r\n");
      return;
    }
  } else if (mode != 'F') {
    return;
  }
  RecordFile<msg_rec>& db = bases().msgdb;
  const std::uint32_t count = db.is_open() ? db.count() : 0;
  set_colour(14, 0);
  put_line("\r\n Checking for UNREAD mail addressed to you ...\r\n");
  messages_state& ms = messages();
  bool any = false;
  for (std::uint32_t n = 0; n < count && !session().session_ending.load(); ++n) {
    if (db.read(n, ms.cur_msg) != 0) break;
    ms.cur_msg_pos = n;
    if (!listed(ms.cur_msg)) continue;
    if (!any) {
      set_colour(10, 0);
      put_line("You haven't read the following mail addressed to you:\r\n");
      any = true;
    }
    set_colour(11, 0);
    put_line(mailbox_from_line(ms.cur_msg));
    put_line(mailbox_subject_line(ms.cur_msg));
    put_string("\r\n");
  }
  if (!any) {
    put_line("No UNREAD mail found for you today.\r\n");
    return;
  }
  show_hint();
}

void mailbox_after_logon() {
  check_mailbox(cfg().NEW_MAIL);
  start_msgmon();
}
