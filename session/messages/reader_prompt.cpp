// The prompt after a message and its commands: threads, again, kill,
// edit, public or private, forward, reply, continuous reading, the answer
// log and the hardcopy.
#include <cstdlib>

#include "common/dates.h"
#include "common/file_layer.h"
#include "common/msg_expiry.h"
#include "common/msg_text.h"
#include "common/text.h"
#include "session/core/globals.h"
#include "session/display/display.h"
#include "session/line/input.h"
#include "session/line/output.h"
#include "session/logon/logon.h"
#include "session/menus/bases.h"
#include "session/menus/user_search.h"
#include "session/messages/messages.h"
#include "session/messages/reader_parts.h"

namespace reader_detail {

namespace {

// Asks what to do after a message has been shown and carries out the answer. The prompt loop lists
// the options, reads one key and calls the matching command, whose result either asks again, moves
// the reader on or ends with a bell for a refused key. Commands work on the shared cur_msg and on
// the run's index, direction and selection, which decide where the reader's next step lands.
// Forward and reply turn cur_msg itself into the new message, so that work must stay between
// keep_cur_msg and restore_cur_msg. Changes to the shown record go to disk through write_cur_msg.
node_config& cfg() { return *session().node_cfg; }
user_rec& me() { return *session().online_user; }
msg_rec& cur() { return messages().cur_msg; }
std::uint16_t key_max() { return me().HOTKEYS ? 1 : 2; }

bool privileged(const msg_rec& m) { return is_addressee(m) || is_sender(m) || mail_sysop(); }

// Mail to one user can be edited until it is received, mail to ALL until someone has read it. The
// header has already added this showing, so a stored count of 0 is 1 here and passes, while a
// stored 1 is 2 and does not.
bool edit_shown(const msg_rec& m) {
  return is_sender(m) && ((m.TO != -1 && m.RECEIVED == 0) || (m.TO == -1 && m.TIMESREAD < 2));
}

// The log bears the message's own FILENAME but lies in USERS_DIR, not with the message texts.
std::string answer_log(const msg_rec& m) {
  return dir_file(config_text(cfg().USERS_DIR), field_text(m.FILENAME));
}

// Zero bytes in the list are skipped, so a conference of 0 matches nothing.
bool in_list(const std::string& list, char c) {
  for (char l : list)
    if (l != 0 && to_upper(l) == to_upper(c)) return true;
  return false;
}

std::string names_of(std::uint32_t id) {
  user_rec u{};
  if (logon().userdb.is_open()) (void)logon().userdb.read(id, u);
  std::string names = str_printf("%s %s %s", std::string(field_text(u.FIRSTNAME)).c_str(),
                                 std::string(field_text(u.MIDDLENAME)).c_str(),
                                 std::string(field_text(u.LASTNAME)).c_str());
  squeeze_once(names);
  return names;
}

std::string now_date() {
  const platform::DateTime t = platform::now_local();
  return str_printf("%02d/%02d/%04d", t.month, t.day, t.year);
}

std::string now_time() {
  const platform::DateTime t = platform::now_local();
  return str_printf("%02d:%02d", t.hour, t.minute);
}

// Round brackets mark the key that ENTER stands for, T inside a thread and N outside, matching the
// default in prompt. Leaving a key out of the list does not disable it; the commands make their
// own tests.
void show_options(const reader_run& r) {
  const msg_rec& m = cur();
  set_colour(13, 0);
  if (m.REPLIES || m.ISREPLY) {
    if (m.REPLIES) {
      put_line("* * * There are replies to this message * * *");
      print_separator();
      put_string(r.threading ? "(T)hread, " : "[T]hread, ");
    }
    if (m.ISREPLY) put_string("[O]rigin, ");
  } else {
    print_separator();
  }
  put_string("[A]gain, ");
  if (privileged(m) && !file_description(m)) {
    if (me().DELMSG) put_string("[K]ill, ");
    if (edit_shown(m)) put_string("[E]dit, ");
  }
  if (privileged(m) && m.TO != -1) {
    if (me().PRIVMSG) put_string(m.PRIVATE ? "[P]ublic, " : "[P]rivate, ");
    put_string("[F]orward, ");
  }
  if (m.ISREPLY) put_string("[B]ackthread, ");
  if (is_sender(m) && file_exists(answer_log(m))) put_string("[V]iew, ");
  put_string("\r\n");
  put_string(r.threading ? "[N]oMoreThread, " : "(N)ext, ");
  // While a thread is followed r.selection is 'T', so the selection the caller started from
  // decides whether -/+ is offered.
  const char sel = r.threading ? r.saved_selection : r.selection;
  put_string(sel == 'S' || sel == 'V' ? "[R]eply, [C]ontinuous, [Q]uit => "
                                      : "[R]eply, [C]ontinuous, [-/+], [Q]uit => ");
}

// Only the first entry saves the index and selection that N puts back. A further T, B or O inside
// the thread changes the subject but must not overwrite them, or the original selection would be
// lost as 'T'.
void begin_thread(reader_run& r, std::string_view subject) {
  std::string s(subject);
  upper_string(s);
  r.thread_subject = s;
  if (!r.threading) {
    r.saved_index = r.index;
    r.saved_selection = r.selection;
    r.threading = true;
  }
  r.selection = 'T';
}

// B and O found a message of the thread at POS: the next step shows it.
void thread_found(reader_run& r, std::int64_t pos) {
  // The reader steps before it reads, so the index is set one step short: for position 12 it is 11
  // going forward and 13 going backward. The search left the found record in cur_msg, so the
  // subject below is that record's.
  r.index = pos - r.direction;
  begin_thread(r, field_text(cur().SUBJECT));
  r.chunk.clear();
}

after back_thread(reader_run& r) {
  // The search reads other records into cur_msg. On a miss the copy and its position are put back,
  // so that the following commands act on the message the caller still sees.
  const msg_rec shown = cur();
  const std::uint32_t pos = messages().cur_msg_pos;
  std::int64_t found = find_thread_prev();
  if (found < 0) {
    put_string("\a");
    messages().cur_msg = shown;
    messages().cur_msg_pos = pos;
    r.index -= r.direction;
    return after::prompt;
  }
  thread_found(r, found);
  return after::next;
}

after origin(reader_run& r) {
  if (!cur().ISREPLY) return after::prompt;
  set_colour(12, 0);
  put_line("\r\n Searching ...");
  set_colour(13, 0);
  const msg_rec shown = cur();
  const std::uint32_t pos = messages().cur_msg_pos;
  std::int64_t found = find_thread_origin();
  if (found < 0) {
    put_line("\r\n No Previous thread.\r\n");
    messages().cur_msg = shown;
    messages().cur_msg_pos = pos;
    // One step back, so that the step caused by after::next comes to this same position again.
    r.index -= r.direction;
    return after::next;
  }
  put_line("\r\n The following is the current Origin (beginning thread) of this subject:\r\n");
  thread_found(r, found);
  return after::next;
}

// False means refused and makes prompt ring the bell. True means the question was asked, so the
// reader moves on to the next message even when the answer was not Y.
bool kill(reader_run& r) {
  msg_rec& m = cur();
  if (file_description(m) || !me().DELMSG || !may_kill(m)) return false;
  put_string("Are you sure you want to delete this message? (Y/N) => ");
  if (get_key() == 'Y') {
    m.DELETED = 1;
    // Only DELETED is set in the stored record; the other fields keep what msg.dat holds by now,
    // including changes from another node.
    write_cur_msg(r, [](msg_rec& stored) { stored.DELETED = 1; });
    put_line("\r\n Message Deleted! \r\n");
  }
  return true;
}

// The conditions of edit_shown are tested again, because E can be typed without being offered.
// Mail already sent to another system is refused, as a change here would not reach the copy that
// left.
bool edit() {
  const msg_rec& m = cur();
  const bool sent_away = m.TO_PSERNUM != here() && m.SENT;
  if (!is_sender(m) || file_description(m) || sent_away) return false;
  if (!((m.TO != -1 && m.RECEIVED == 0) || (m.TO == -1 && m.TIMESREAD < 2))) return false;
  const std::string path = text_path(m);
  int h = platform::NO_HANDLE;
  // Opened only to learn whether the text is there; the handle is closed before the editor gets
  // the path. A failure is reported and still returns true, so the reader goes on to the next
  // message.
  if (open_file(path, h, platform::OPEN_ACTION_OPEN_IF_EXISTS | platform::OPEN_ACTION_FAIL_IF_NEW,
                platform::OPEN_ACCESS_READONLY | platform::OPEN_SHARE_DENYNONE) != 0) {
    put_string("\a");
    put_line("\r\n System Error: Can't Edit Message\r\n");
    (void)press_enter();
    return true;
  }
  (void)close_file(h);
  if (reader_seams().edit) reader_seams().edit(path);
  return true;
}

bool toggle_private(reader_run& r) {
  msg_rec& m = cur();
  if (!privileged(m)) return false;
  // Decided once from the record as shown. If another node switched PRIVATE meanwhile, the stored
  // record still ends up with the value the caller asked for.
  const std::uint8_t made = m.PRIVATE ? 0 : 1;
  m.PRIVATE = made;
  write_cur_msg(r, [&](msg_rec& stored) { stored.PRIVATE = made; });
  put_line(std::string("Message has been changed to ") + (m.PRIVATE ? "Private" : "Public"));
  return true;
}

// A forwarded copy of cur_msg stored; TO, when given, a user of this system.
void store_copy(std::int64_t to) {
  msg_rec& m = cur();
  m.FORWARD = 1;
  // Must come before TO is replaced: a message to user 5 forwarded to user 9 gets NUM 5 and TO 9,
  // and its header says "Original to /5". For a remote copy TO has already been filled in by
  // check_remote_address.
  m.NUM = m.TO;
  if (to >= 0) {
    m.TO = static_cast<std::int32_t>(to);
    m.TO_PSERNUM = here();
    m.SENT = 1;
  }
  m.RECNUM = MSG_RECNUM_NEW;
  m.RECEIVED = 0;
  const std::string old(field_text(m.FILENAME));
  // The first character of the old FILENAME selects where its text is read from; CONF serves when
  // the name is empty.
  const char letter = old.empty() ? m.CONF : old[0];
  const std::string& dir = bases().msg_text_dir;
  // The text as stored (scrambled or not), under a name of its own made
  // the one exclusive way.
  std::string bytes, made;
  // The text is copied before the record is appended, so a failure here leaves no record that
  // points to a missing text.
  if (read_msg_bytes(msg_text_path(dir, letter, old), bytes) != 0 ||
      create_msg_text(dir, letter, messages().refs, bytes, made) != 0) {
    put_string("\a");
    put_line("\r\n System Error - Can't copy the message's text!");
    return;
  }
  messages().refnum = made;
  set_field_text(m.FILENAME, made);
  std::uint32_t n = 0;
  if (bases().msgdb.append(m, n) == 0) put_line("Message forwarded.");
}

// False only when the caller has no right to the message. Otherwise the reader moves on
// afterwards, even if nothing was forwarded. After a copy to a local user the question returns for
// another one, while a remote address ends the loop.
bool forward() {
  if (!privileged(cur())) return false;
  keep_cur_msg();
  messages().cur_msg_pos = NO_MSG_POS;  // the copies are new records
  if (me().RMAIL) put_line("\r\nTo Forward to a remote system, enter $serialnum/idnum or ? for list\r\n");
  for (;;) {
    if (must_leave()) break;
    put_string("/ID of user to forward to (?=HelpList, blank quits) => ");
    std::string a = answer(20);
    put_string("\r\n");
    remove_spaces(a);
    if (a.empty()) break;
    if (a == "?") {
      if (me().RMAIL) {
        put_string("\r\nList Users on this System? (Y=Yes, N=List Serial#'s) => ");
        if (get_key() == 'N') (void)known_systems_hook(0);
        else user_search();
      } else {
        user_search();
      }
      continue;
    }
    if (a[0] == '$') {
      // Without an address checker the result is 2, which neither reports an error nor stores a
      // copy.
      const int v = reader_seams().check_remote_address ? reader_seams().check_remote_address(a) : 2;
      if (v == -1 || v == 0) {
        put_line(v == -1 ? "\r\nSorry, you are unauthorized to send remote mail!" : "\r\nInvalid RMAIL address!");
        (void)press_enter();
        continue;
      }
      if (v == 1) store_copy(-1);
      break;
    }
    // A slash and one to ten digits; anything else ends the forward without a message. Ten digits
    // can exceed 32 bits, but the value is compared with the number of users before it is narrowed
    // to an ID.
    if (a[0] != '/' || a.size() < 2 || a.size() > 11 || a.find_first_not_of("0123456789", 1) != std::string::npos)
      break;
    // A closed user file counts as 0 users, so no ID is accepted.
    const std::uint32_t users = logon().userdb.is_open() ? logon().userdb.count() : 0;
    const unsigned long n = std::strtoul(a.c_str() + 1, nullptr, 10);
    if (n >= users) {
      put_string("\a");
      put_line(str_printf("Invalid /ID. Valid range is /0 to /%lu", users ? users - 1ul : 0ul));
      continue;
    }
    put_string(str_printf("Fwd to \"%s\" (Y/N) => ", names_of(static_cast<std::uint32_t>(n)).c_str()));
    if (get_key() != 'Y') break;
    store_copy(static_cast<std::int64_t>(n));
  }
  // Each way out of the loop passes here, so the shown message returns to cur_msg whatever the
  // copies did to it.
  restore_cur_msg();
  return true;
}

void reply(reader_run& r) {
  msg_rec& m = cur();
  if (m.FROM_PSERNUM != here() && !me().RMAIL) {
    set_colour(12, 0);
    put_line("\r\n\a Sorry, you are not authorized to respond to Remote Mail!");
    (void)press_enter();
    return;
  }
  // Both refusals come before keep_cur_msg, so they can return with nothing to restore.
  if (!in_list(bases().write_confs, m.CONF)) {
    set_colour(12, 0);
    put_line(str_printf("\r\n\a Sorry, you are not authorized to respond to messages in area '%c'", m.CONF));
    (void)press_enter();
    return;
  }
  // The message as it was read. The steps below overwrite sender, addressee and systems in
  // cur_msg, and the reply takes its address from this copy.
  const msg_rec read = m;
  keep_cur_msg();
  messages().cur_msg_pos = NO_MSG_POS;
  m.ISREPLY = 1;
  m.TO = read.FROM;
  m.RECNUM = MSG_RECNUM_NEW;
  m.DELETED = 0;
  // Without the PRIVMSG right the question is skipped and the reply becomes public. With it, ENTER
  // keeps the privacy of the message being answered.
  bool asked_public = !me().PRIVMSG;
  while (me().PRIVMSG && !must_leave()) {
    put_string(str_printf("\r\n Private? (ENTER=%c) (Y/N) => ", read.PRIVATE ? 'Y' : 'N'));
    std::string a = answer_no_blanks(key_max());
    put_string("\r\n");
    const char c = a.empty() ? 0 : to_upper(a[0]);
    if (c == 0) {
      asked_public = m.PRIVATE == 0;
      break;
    }
    if (c == 'Y') {
      m.PRIVATE = 1;
      m.ECHO = 0;
      break;
    }
    if (c == 'N') {
      asked_public = true;
      break;
    }
    put_string("\a");
  }
  if (asked_public) {
    m.PRIVATE = 0;
    // A public reply to a message addressed to all systems is echoed as well; in other public
    // cases ECHO keeps its copied value.
    if (read.TO_PSERNUM == MSG_TO_ALL_SYSTEMS) m.ECHO = 1;
  }
  m.RECEIVED = 0;
  m.FROM = caller_id();
  m.NUM = 0;
  m.TIMESREAD = 0;
  // When the message crossed between systems the reply has to travel too, so it starts as unsent.
  // Otherwise SENT stays as copied.
  if (read.FROM_PSERNUM != read.TO_PSERNUM) m.SENT = 0;
  m.TO_PSERNUM = read.FROM_PSERNUM;
  m.FROM_PSERNUM = here();
  set_field_text(m.DATE, now_date());
  set_field_text(m.TIME, now_time());
  // A blank answer means no expiration, stored as an empty EXPDATE. A date is normalised first and
  // the question repeats until valid_expiry_date returns 0.
  while (!must_leave()) {
    put_string(str_printf("\r\n Expiration Date (%s) or blank for none) => ", date_mask_text()));
    std::string a = answer_no_blanks(12);
    if (a.empty()) {
      m.EXPDATE[0] = 0;
      break;
    }
    norm_date(a);
    if (valid_expiry_date(a, platform::now_local()) == 0) {
      set_field_text(m.EXPDATE, a);
      break;
    }
    put_string("\a");
    put_line("\r\n Invalid Expiration Date!");
  }
  m.CC = m.FORWARD = 0;
  while (!must_leave()) {
    put_string("\r\n Do you want a receipt for this message (ENTER=N) (Y/N) => ");
    std::string a = answer_no_blanks(key_max());
    put_string("\r\n");
    const char c = a.empty() ? 'N' : to_upper(a[0]);
    if (c == 'N' || c == 'Y') {
      m.RECEIPT = c == 'Y' ? 1 : 0;
      break;
    }
    put_string("\a");
  }
  m.REPLIES = 0;
  m.RCVDATE[0] = m.RCVTIME[0] = 0;
  set_field_text(m.FILENAME, make_refnum(m.CONF));
  // The question loops also stop when the session is ending, which can leave the draft half
  // filled; testing must_leave again keeps such a draft from the editor.
  const bool saved = !must_leave() && reader_seams().reply_editor && reader_seams().reply_editor(m.CONF);
  restore_cur_msg();
  if (saved) {
    // Comes after the restore, because write_cur_msg works on the record in cur_msg and REPLIES
    // belongs to the original, not to the reply. It is what makes T available there.
    write_cur_msg(r, [](msg_rec& stored) { stored.REPLIES = 1; });
  }
  put_line("\r\n Returning to original message");
  show_msg_header();
  print_separator();
  if (!cur().PRIVATE) put_line("* * * Please do NOT kill this message if it is of interest to others! * * *");
}

// Anyone but the sender gets no output at all; the sender is told when the log is missing or
// cannot be shown.
void view_answers() {
  const msg_rec& m = cur();
  if (!is_sender(m)) return;
  const std::string path = answer_log(m);
  if (!file_exists(path) || !show_text(path)) put_line("\r\n No Answerlog to view for this message!");
}

void hardcopy() {
  put_string("\r\n Hardcopy device/filename => ");
  const std::string name = answer_no_blanks(41);
  if (!name.empty()) {
    int h = platform::NO_HANDLE;
    // Written over from its start: nothing of an older file is left behind.
    platform::rc_t rc = open_file(name, h, platform::OPEN_ACTION_REPLACE_IF_EXISTS | platform::OPEN_ACTION_CREATE_IF_NEW,
                                  platform::OPEN_ACCESS_READWRITE | platform::OPEN_SHARE_DENYNONE);
    if (rc != 0) {
      local_printf("<< Error %u Opening \"%s\" >>\r\n", unsigned(rc), name.c_str());
    } else {
      // The handle is set before the switch and the switch cleared before the handle. Both are
      // reset before the file is closed, so no later output goes to a closed handle. The local H
      // still closes the file if a failed write has dropped the shared one.
      session().hardcopy_handle = h;
      session().hardcopy_on = true;
      show_msg_header();
      display_state& d = display();
      d.copy_mode = true;
      d.copy_handle = h;
      (void)show_text(text_path(cur()));
      d.copy_mode = false;
      d.copy_handle = NO_COPY_HANDLE;
      session().hardcopy_on = false;
      session().hardcopy_handle = platform::NO_HANDLE;
      (void)close_file(h);
    }
  }
  put_string("\r\n");
}

}  // namespace

// In the switch, break means the key was refused and leads to the bell below, while continue lists
// the options again without it. A return hands the outcome to the reader.
after prompt(reader_run& r) {
  for (;;) {
    if (must_leave()) return after::leave;
    show_options(r);
    std::string a = answer_no_blanks(key_max());
    upper_string(a);
    put_string("\r\n");
    // Tested again because the session may have ended during the input, and an empty answer would
    // otherwise count as ENTER.
    if (must_leave()) return after::leave;
    const char key = a.empty() ? (r.threading ? 'T' : 'N') : a[0];
    const char sel = r.threading ? r.saved_selection : r.selection;
    const bool directions = sel != 'S' && sel != 'V';
    msg_rec& m = cur();
    switch (key) {
      case '-':
      case '+':
        if (!directions) break;
        if (key == '+') {
          r.direction = 1;
          put_line("\r\n Direction changed to FORWARD");
        } else if (r.index <= 0) {
          put_line("\r\n Can't change direction at first message!");
        } else {
          r.direction = -1;
          put_line("\r\n Direction changed to REVERSE");
        }
        // Records read ahead for the old direction are dropped.
        r.chunk.clear();
        put_string("\a");
        continue;
      case 'N':
        // Leaving a thread puts back the saved place and selection, and the next step goes on from
        // there.
        if (r.threading) {
          r.threading = false;
          r.index = r.saved_index;
          r.selection = r.saved_selection;
        }
        return after::next;
      case 'T':
        if (!m.REPLIES) break;
        begin_thread(r, field_text(m.SUBJECT));
        return after::next;
      case 'B':
        if (back_thread(r) == after::next) return after::next;
        continue;
      case 'O':
        if (!m.ISREPLY) break;
        return origin(r);
      case 'A':
        // Showing the message again raises the count once more, so this showing is taken back: 5
        // becomes 4, and the repeated header makes it 5 again.
        m.TIMESREAD = m.TIMESREAD - 1;
        --r.shown;
        return after::again;
      case 'C':
        start_continuous(r);
        put_line("\r\n - PRESS CTRL-X TO STOP CONTINUOUS MESSAGES!\r\n");
        return after::next;
      case 'K':
        if (!kill(r)) break;
        return after::next;
      case 'E':
        if (!edit()) break;
        return after::next;
      case 'P':
        if (!me().PRIVMSG || !toggle_private(r)) break;
        continue;
      case 'F':
        if (!forward()) break;
        return after::next;
      case 'R':
        reply(r);
        continue;
      case 'V':
        view_answers();
        continue;
      case 'H':
        // The key is not listed among the options and works only on the console line, since the
        // file name typed is opened on the machine running the system.
        if (session().line_type.load() != LINE_CONSOLE) break;
        hardcopy();
        continue;
      case 'Q': return after::submenu;
      default: break;
    }
    put_string("\a");
  }
}

}  // namespace reader_detail
