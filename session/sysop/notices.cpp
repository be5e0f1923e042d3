/*
 * Builds and stores the private message that tells user 0 of this system that a caller was locked
 * out. The notice is made in the shared current message, so notice_locked_out first keeps that
 * message, switches to base 0, and lets fill_notice set the header. The text is created next and
 * the record appended only if that worked. Finally the earlier base and message are put back.
 */
#include "session/sysop/notices.h"

#include <string>

#include "common/field_text.h"
#include "common/msg_rec.h"
#include "common/node_config.h"
#include "common/text.h"
#include "common/user_rec.h"
#include "platform/clock.h"
#include "session/core/globals.h"
#include "session/line/output.h"
#include "session/menus/bases.h"
#include "session/messages/messages.h"
#include "session/messages/reader.h"

namespace {

node_config& cfg() { return *session().node_cfg; }
user_rec& me() { return *session().online_user; }

void fill_notice(msg_rec& m, std::uint32_t caller) {
  const platform::DateTime now = platform::now_local();
  const std::uint32_t here = cfg().PARENT_SERNUM;
  m.RECNUM = MSG_RECNUM_NEW;
  m.DELETED = m.RECEIVED = 0;
  m.CONF = to_upper(cfg().PRIVMSG_AREA);
  m.PRIVATE = 1;
  m.FROM = -1;
  m.TO = 0;
  m.NUM = m.TIMESREAD = 0;
  // The caller's number goes in the subject; FROM is -1, the system itself.
  set_field_text(m.SUBJECT, str_printf("User /%lu Locked Out!", static_cast<unsigned long>(caller)));
  // The month comes first here whatever date format the caller has chosen.
  set_field_text(m.DATE, str_printf("%02d/%02d/%04d", now.month, now.day, now.year));
  set_field_text(m.TIME, str_printf("%02d:%02d", now.hour, now.minute));
  m.EXPDATE[0] = m.RCVDATE[0] = m.RCVTIME[0] = 0;
  m.CC = m.FORWARD = m.RECEIPT = m.REPLIES = m.ISREPLY = 0;
  m.MSGBASE = m.FROM_MSGBASE = 0;
  m.FROM_PSERNUM = m.TO_PSERNUM = here;
  m.SENT = 1;
  set_field_text(m.FROM_USERNAME, str_printf("Vorlan BBS - System %lu", static_cast<unsigned long>(here)));
}

}  // namespace

void notice_locked_out(std::string_view reason) {
  keep_cur_msg();
  const std::uint8_t before = session().cur_msgbase.load();
  if (before != 0) use_msgbase(0);
  messages_state& s = messages();
  const std::uint32_t caller = static_cast<std::uint32_t>(cfg().CALLER_ID);
  fill_notice(s.cur_msg, caller);
  // The caller's names and the upload's name are shown as text, never run.
  const char cmd = s.cur_msg.MSGXCMD;
  // Built from the online user's record, while the number comes from CALLER_ID.
  std::string names = str_printf("%s %s %s", std::string(field_text(me().FIRSTNAME)).c_str(),
                                 std::string(field_text(me().MIDDLENAME)).c_str(),
                                 std::string(field_text(me().LASTNAME)).c_str());
  squeeze_once(names);
  std::string text = str_printf("User \"/%lu\" (", static_cast<unsigned long>(caller)) + inert_text(names, cmd) +
                     ")\r\nHas been Locked Out of the System!\r\n" + inert_text(reason, cmd) + "\r\n";
  // The text comes first, so that no record is appended for a message whose text could not be
  // created.
  if (create_cur_msg_text(text) != 0) {
    put_string("\a");
  } else {
    std::uint32_t n = 0;
    if (bases().msgdb.append(s.cur_msg, n) != 0) put_string("\a");
    (void)bases().msgdb.flush();
  }
  if (before != 0 && before != 255) use_msgbase(before);
  restore_cur_msg();
}
