/*
 * Builds a new message in the shared cur_msg record by asking for its fields one after another,
 * then hands it to an editor. enter_msg runs the full dialogue, while the comments to the sysop
 * fill most fields themselves and go through comment_common. Both end in choose_editor, which sets
 * up the workspace lines, names the text and runs the editor. Its outcome comes back through
 * workspace().msg_saved, not as a return value. The order of the questions matters, since later
 * ones depend on the addressee and privacy already stored.
 */
#include "session/messages/entry.h"

#include <cstdio>
#include <string>

#include "common/dates.h"
#include "common/file_layer.h"
#include "common/msg_expiry.h"
#include "common/msg_text.h"
#include "common/msgbase_rec.h"
#include "common/text.h"
#include "session/core/globals.h"
#include "session/line/activity.h"
#include "session/line/input.h"
#include "session/line/output.h"
#include "session/logon/logon.h"
#include "session/menus/bases.h"
#include "session/menus/user_search.h"
#include "session/messages/entry_parts.h"
#include "session/messages/messages.h"
#include "session/messages/workspace.h"

using namespace entry_parts;

namespace {

// A reference to the one shared record: what a helper stores here is at once visible through the m
// that its caller holds.
msg_rec& msg() { return messages().cur_msg; }

// The position goes with the record, so the fresh message is not tied to the place of one read
// before.
void clear_msg() {
  messages().cur_msg = msg_rec{};
  messages().cur_msg_pos = NO_MSG_POS;
}

// A fresh message of this system in the current base.
void local_origin() {
  msg_rec& m = msg();
  m.MSGBASE = session().cur_msgbase.load();
  m.FROM_MSGBASE = m.MSGBASE;
  // Equal FROM and TO serial numbers mark a message as local; ask_echo and the carbon copies
  // compare the two.
  m.FROM_PSERNUM = cfg().PARENT_SERNUM;
  m.TO_PSERNUM = cfg().PARENT_SERNUM;
  m.SENT = 1;
}

void show_confs(const char* title, const letter_list& list) {
  put_line(title);
  for (char c : list) {
    char up = to_upper(c);
    // Only A to Z may index conf_names: 'C' takes slot 2, and other characters in the list are
    // passed over.
    if (up < 'A' || up > 'Z') continue;
    put_line(std::string(1, up) + " = " + bases().conf_names[up - 'A']);
  }
  put_string("\r\n");
}

// LETTER must come in upper case, as only the list's side is folded here.
bool in_list(const letter_list& list, char letter) {
  for (char c : list)
    if (to_upper(c) == letter) return true;
  return false;
}

// A Y/N question whose blank answer counts as DEFAULT; another answer
// rings the bell and asks again.
bool ask_yes_no(std::string_view prompt, bool default_yes) {
  for (;;) {
    put_string(prompt);
    std::string a = answer_line(yes_no_len());
    put_string("\r\n");
    // Tested before the blank answer, so a session that is ending counts as no even where the
    // default is yes.
    if (session().session_ending.load()) return false;
    if (is_blank(a)) return default_yes;
    char k = to_upper(a[0]);
    if (k == 'Y') return true;
    if (k == 'N') return false;
    put_char('\a');
  }
}

// The number after "/" (or "#"): false when it is not one.
bool read_number(std::string_view text, long long& n) {
  if (text.empty()) return false;
  std::size_t i = 0;
  bool neg = false;
  if (text[0] == '-' || text[0] == '+') {
    neg = text[0] == '-';
    i = 1;
  }
  if (i >= text.size()) return false;
  n = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') break;
    // Once n has reached 100000000000 further digits are dropped. The value cannot overflow, yet
    // stays far above any 32-bit user count, so the caller's range check still refuses it.
    if (n < 100000000000LL) n = n * 10 + (text[i] - '0');
  }
  if (neg) n = -n;
  return true;
}

// ---- the addressee ----

enum class addressee { accepted, again, quit };

// The group file MSG<group>.GRP grants reading base BASE.
bool group_grants_read(unsigned group, unsigned base) {
  // Each useful line is a base number followed by its rights: "12R;staff" is cut to "12R", giving
  // n = 12 and rights "R". The first line that names BASE with an R ends the search; a file that
  // is absent or cannot be opened grants nothing.
  std::string path = msg_group_path(group);
  int h = platform::NO_HANDLE;
  if (!file_exists(path) ||
      open_file(path, h, platform::OPEN_ACTION_OPEN_IF_EXISTS | platform::OPEN_ACTION_FAIL_IF_NEW,
                platform::OPEN_ACCESS_READONLY | platform::OPEN_SHARE_DENYNONE) != 0)
    return false;
  bool granted = false;
  std::string line;
  while (!granted && read_text_line(line, 91, h) != 0) {
    for (char& c : line)
      if (c == '\t') c = ' ';
    // Ctrl-Z, the old DOS end-of-text mark, cuts off the rest of its line.
    if (std::size_t z = line.find('\x1a'); z != line.npos) line.resize(z);
    remove_spaces(line);
    if (std::size_t semi = line.find(';'); semi != line.npos) line.resize(semi);
    // Blank lines, pure comments and lines that don't begin with a digit carry no rights.
    if (line.empty() || line[0] < '0' || line[0] > '9') continue;
    std::size_t d = 0;
    unsigned long n = 0;
    while (d < line.size() && line[d] >= '0' && line[d] <= '9') {
      // The cap keeps a long digit string from wrapping round to the number of a real base.
      if (n < 100000) n = n * 10 + static_cast<unsigned long>(line[d] - '0');
      ++d;
    }
    std::string rights = line.substr(d);
    upper_string(rights);
    if (n == base && rights.find('R') != rights.npos) granted = true;
  }
  (void)close_file(h);
  return granted;
}

// Tells whether the addressee U, not the caller, could read conference CONF of the current base.
// Base 0 goes by the letters in the user's own MSG_R_AREAS alone. Other bases go by levels first
// and then by the user's group file, whose grant covers the base whatever the conference.
bool may_read(const user_rec& u, char conf) {
  const unsigned base = session().cur_msgbase.load();
  if (base == 0) {
    for (char c : field_text(u.MSG_R_AREAS))
      if (to_upper(c) == conf) return true;
    return false;
  }
  msgbase_rec r{};
  if (read_msgbase(base, r) && conf >= 'A' && conf <= 'Z') {
    int slot = conf - 'A';
    // A conference level of 0 adds no demand beyond READ_LEVEL. With READ_LEVEL 20 and a
    // conference level of 50, a user of level 30 fails here and depends on the group file.
    std::uint16_t need = r.CONF_LEVELS[slot];
    if (!field_text(r.CONF_NAMES[slot]).empty() && r.READ_LEVEL <= u.LEVEL && (need == 0 || need <= u.LEVEL))
      return true;
  }
  return group_grants_read(u.MSGGROUP, base);
}

// ENTRY starts with the "/" that ask_addressee has seen. A refusal returns again, so the addressee
// question is repeated.
addressee to_user_id(const std::string& entry, std::uint32_t count) {
  long long id = 0;
  // COUNT is widened before the subtraction: with no users the limit is -1 and each ID is refused,
  // where unsigned arithmetic would wrap to a huge limit.
  if (!read_number(std::string_view(entry).substr(1), id) || id < 0 || id > static_cast<long long>(count) - 1) {
    set_colour(12, 0);
    put_char('\a');
    char text[80];
    std::snprintf(text, sizeof text, "Invalid User ID. Range is /0 to /%lu",
                  static_cast<unsigned long>(count ? count - 1 : 0));
    put_line(text);
    return addressee::again;
  }
  user_rec u{};
  if (logon().userdb.read(static_cast<std::uint32_t>(id), u) != 0) return addressee::again;
  const std::string name = names_of(u);
  if (u.DELETED) {
    put_line("User (" + name + ") has been deleted!");
    return addressee::again;
  }
  if (u.LOCKED_OUT) {
    put_line("User (" + name + ") has been locked out!");
    return addressee::again;
  }
  if (!ask_yes_no("To \"" + name + "\" (ENTER=Y) (Y/N) => ", true)) return addressee::again;
  // Stored ahead of the read check; after a refusal the value does no harm, because each way to an
  // accepted addressee sets TO again.
  msg().TO = static_cast<std::int32_t>(id);
  if (!may_read(u, msg().CONF)) {
    char text[96];
    unsigned base = session().cur_msgbase.load();
    if (base == 0)
      std::snprintf(text, sizeof text, "That user does not have READ access to conference %c of MsgBase 0",
                    msg().CONF);
    else
      std::snprintf(text, sizeof text, "That user does not have READ access to conference %c of MsgBase %u",
                    msg().CONF, base);
    put_line(text);
    return addressee::again;
  }
  return addressee::accepted;
}

// One round of the question; enter_msg repeats it until the answer is accepted or quits. CONF must
// be chosen by now, as the read check uses it.
addressee ask_addressee(std::uint32_t count) {
  set_colour(10, 0);
  put_string(me().RMAIL ? "Addressee? (/ID#, ALL, SYSOP, ?=Userlist, $=Int'l, blank quits) => "
                        : "Addressee? (/ID#, ALL, SYSOP, ?=Userlist, blank quits) => ");
  std::string a = answer_line(8);
  put_string("\r\n");
  remove_spaces(a);
  if (a.empty() || session().session_ending.load()) return addressee::quit;
  // Remote addresses are handled before local_origin, which would overwrite the TO_PSERNUM that
  // check_remote_address has just set.
  if (a[0] == '$') {
    int r = check_remote_address(a);
    if (r == -1) {
      put_line("\r\nSorry, you are unauthorized to send remote mail!");
      return addressee::again;
    }
    if (r != 1) {
      put_line("\r\nInvalid RMAIL address!");
      return addressee::again;
    }
    return addressee::accepted;
  }
  local_origin();
  if (a == "?") {
    user_search();
    return addressee::again;
  }
  upper_string(a);
  if (a == "ALL") {
    // -1 addresses everyone; the privacy and receipt questions and the carbon copies are skipped
    // for it.
    msg().TO = -1;
    return addressee::accepted;
  }
  if (a == "SYSOP") {
    // The sysop is user ID 0.
    msg().TO = 0;
    return addressee::accepted;
  }
  if (a[0] == '/') return to_user_id(a, count);
  set_colour(12, 0);
  put_char('\a');
  put_string("Invalid 'TO' parameter. IF using /ID#, make sure you start with ");
  set_colour(0, 12);
  put_string("/");
  set_colour(12, 0);
  put_string("\r\n");
  return addressee::again;
}

// ---- the rest of the header ----

void ask_privacy() {
  // Stays public without a question when the message goes to everyone or the caller lacks PRIVMSG.
  msg().PRIVATE = 0;
  if (msg().TO != -1 && me().PRIVMSG)
    msg().PRIVATE = ask_yes_no("Is this a Private Message (ENTER=N) (Y=yes, N=no(public))? (Y/N) => ", false) ? 1 : 0;
  put_string("\r\n");
}

void ask_echo() {
  msg_rec& m = msg();
  // Needs the addressee and the privacy answer in place: local and private messages are not
  // echoed, so nothing is asked for them.
  if (!me().RMAIL || m.TO_PSERNUM == cfg().PARENT_SERNUM || m.PRIVATE) return;
  // A message to all systems is echoed without asking.
  if (m.TO_PSERNUM == MSG_TO_ALL_SYSTEMS) {
    m.ECHO = 1;
    return;
  }
  put_string("Echo to Other Systems on this network? (Y=Yes, N=Store/Forward) => ");
  m.ECHO = get_key() == 'Y' ? 1 : 0;
}

void ask_subject() {
  put_string("Subject => ");
  // Read in command mode, where an empty Enter is ignored, unlike the blank answers accepted
  // elsewhere in the dialogue.
  std::string s = command_line(60);
  squeeze_spaces(s);
  trim_spaces(s);
  upper_string(s);
  set_field_text(msg().SUBJECT, s);
}

void ask_expiry() {
  for (;;) {
    put_string(std::string("Expiration date (") + (to_upper(me().DATEFORMAT) == 'U' ? "MM/DD/YYYY" : "DD.MM.YYYY") +
               ") or blank for None => ");
    std::string a = answer_line(12);
    put_string("\r\n");
    remove_spaces(a);
    // A session that is ending leaves the loop as a blank answer does, with no expiry date.
    if (a.empty() || session().session_ending.load()) {
      set_field_text(msg().EXPDATE, "");
      return;
    }
    // The check and the record both get the normalised text, not what was typed.
    norm_date(a);
    if (valid_expiry_date(a, platform::now_local()) == 0) {
      set_field_text(msg().EXPDATE, a);
      return;
    }
    put_line("Invalid Expiration Date!");
  }
}

void ask_receipt() {
  msg().RECEIPT = 0;
  // A message to everyone has no single reader to confirm it, so no receipt is offered.
  if (msg().TO == -1) return;
  msg().RECEIPT = ask_yes_no("\r\n Do you want a receipt for this message (ENTER=N) (Y/N) => ", false) ? 1 : 0;
  put_string("\r\n");
}

// Fills a private message from the caller to user 0 in base 0 and runs the editor on it. With
// FROM_LOGOFF the subject is the one the caller of this function left in cur_msg; otherwise a
// dated one replaces it.
void comment_common(bool from_logoff) {
  platform::DateTime t = platform::now_local();
  // Copied out first, because clear_msg wipes the record that holds it.
  std::string subject(field_text(msg().SUBJECT));
  clear_msg();
  msg_rec& m = msg();
  m.RECNUM = MSG_RECNUM_NEW;
  m.MSGXCMD = cfg().XCMD_CHAR;
  m.DELETED = 0;
  m.CONF = to_upper(cfg().COMMENT_AREA);
  m.PRIVATE = 1;
  m.FROM = caller_id();
  m.TO = 0;
  char text[64];
  if (!from_logoff) {
    std::snprintf(text, sizeof text, "Comment to Sysop - %02d/%02d/%04d at %02d:%02d.%02d", t.month, t.day, t.year,
                  t.hour, t.minute, t.second);
    subject = text;
  }
  set_field_text(m.SUBJECT, subject);
  stamp_date_time(t);
  m.MSGBASE = 0;
  m.FROM_MSGBASE = 0;
  m.FROM_PSERNUM = cfg().PARENT_SERNUM;
  m.TO_PSERNUM = cfg().PARENT_SERNUM;
  m.SENT = 1;
  std::uint8_t saved = session().cur_msgbase.load();
  // Base 0 must be current while the editor runs, since choose_editor returns only when editing is
  // over.
  use_msgbase(0);
  choose_editor(m.CONF);
  // Returns to the caller's base unless it was already 0; a saved 255 is not restored, so base 0
  // then stays current.
  if (saved != session().cur_msgbase.load() && saved != 255) use_msgbase(saved);
}

}  // namespace

void show_read_confs() { show_confs("\r\n Allowed conferences you can READ from:\r\n", bases().read_confs); }
void show_write_confs() { show_confs("\r\n Allowed conferences you can WRITE to:\r\n", bases().write_confs); }

char choose_conf(char mode) {
  mode = to_upper(mode);
  // A letter already waiting in conf_choice answers the write question unasked, provided the
  // caller may write there. Otherwise the prompt below appears.
  if (mode == 'W') {
    char pre = to_upper(static_cast<char>(bases().conf_choice));
    if (pre >= 'A' && pre <= 'Z' && in_list(bases().write_confs, pre)) return pre;
  }
  // Any mode other than L or R is treated as writing.
  const letter_list& list = mode == 'L' ? bases().list_confs : mode == 'R' ? bases().read_confs : bases().write_confs;
  const char* what = mode == 'L' ? "list from" : mode == 'R' ? "read from" : "write to";
  put_string("\r\n");
  for (;;) {
    if (session().session_ending.load()) return 0;
    set_colour(2, 0);
    put_string("Which Conference (? for list) => ");
    set_colour(7, 0);
    std::string a = answer_line(yes_no_len());
    put_string("\r\n");
    if (a == "?") {
      if (mode == 'L') show_list_confs();
      else if (mode == 'R') show_read_confs();
      else show_write_confs();
      continue;
    }
    if (is_blank(a)) return 0;
    char c = to_upper(a[0]);
    // A letter outside the caller's list is refused by name and asked again; anything that is not
    // a letter only rings the bell.
    if (c >= 'A' && c <= 'Z') {
      if (in_list(list, c)) {
        set_colour(3, 0);
        return c;
      }
      set_colour(4, 0);
      put_char('\a');
      put_line(std::string("Sorry, You are not authorized to ") + what + " area '" + c + "'.\r\n");
      continue;
    }
    put_char('\a');
  }
}

// CONF 0 means ask for one, and giving none returns before any lines are allocated. From
// alloc_msg_lines on, each way out leaves by break so that free_msg_lines runs.
void choose_editor(char conf) {
  if (conf == 0) conf = choose_conf('W');
  if (conf == 0) return;
  msg_rec& m = msg();
  m.MSGXCMD = cfg().XCMD_CHAR;
  alloc_msg_lines();
  m.CONF = to_upper(conf);
  set_field_text(m.FILENAME, make_refnum(m.CONF));
  for (;;) {
    if (session().session_ending.load()) break;
    put_string("Editor Type: A)nsi or L)ine => ");
    std::string a = command_line(yes_no_len());
    remove_spaces(a);
    if (a.empty()) {
      put_char('\a');
      continue;
    }
    char k = to_upper(a[0]);
    // The editor starts on an empty workspace, whatever an earlier message left there.
    workspace().line_count = 0;
    if (k == 'A') {
      // With no ANSI editor wired the choice ends the loop without editing anything.
      if (editor_seams().ansi_editor) editor_seams().ansi_editor();
      break;
    }
    if (k == 'L') {
      line_editor();
      break;
    }
  }
  free_msg_lines();
}

void enter_msg() {
  const std::uint32_t count = logon().userdb.count();
  set_colour(10, 0);
  put_line("Entering New Message");
  // Taken once at the start, so the stamped DATE and TIME tell when entry began, not when the text
  // was saved.
  const platform::DateTime t = platform::now_local();
  clear_msg();
  msg_rec& m = msg();
  m.RECNUM = MSG_RECNUM_NEW;
  m.DELETED = 0;
  local_origin();
  char pre = static_cast<char>(bases().conf_choice);
  // 0, '0' and '*' in conf_choice name no conference. A letter the caller may not write to leaves
  // CONF at 0, and choose_conf then asks.
  if (pre != 0 && pre != '0' && pre != '*') {
    pre = to_upper(pre);
    bases().conf_choice = static_cast<std::uint8_t>(pre);
    if (in_list(bases().write_confs, pre)) m.CONF = pre;
  }
  if (m.CONF == 0) m.CONF = choose_conf('W');
  if (m.CONF == 0) return;
  for (;;) {
    addressee a = ask_addressee(count);
    if (a == addressee::quit) return;
    if (a == addressee::accepted) break;
  }
  // Privacy comes before echo, because ask_echo reads the PRIVATE set here.
  ask_privacy();
  ask_echo();
  m.RECEIVED = 0;
  m.FROM = caller_id();
  m.NUM = 0;
  m.TIMESREAD = 0;
  ask_subject();
  stamp_date_time(t);
  ask_expiry();
  m.CC = 0;
  m.FORWARD = 0;
  ask_receipt();
  m.REPLIES = 0;
  m.ISREPLY = 0;
  set_field_text(m.RCVDATE, "");
  set_field_text(m.RCVTIME, "");
  // Cleared before the editor, or a flag left from an earlier message would start carbon copies
  // for one that was abandoned.
  workspace().msg_saved = false;
  choose_editor(m.CONF);
  if (session().session_ending.load() || !workspace().msg_saved || m.TO == -1) return;
  carbon_copies();
}

void comment_to_sysop() {
  set_field_text(msg().SUBJECT, "");
  comment_common(false);
}

// REASON picks one of three courses. Exactly "Comment at Logoff" gets the date and time appended;
// another text containing "Comment" becomes the subject unchanged; one without that word makes the
// comment a forced one.
void comment_at_logoff(std::string_view reason) {
  put_char('\a');
  put_line(reason);
  log_activity(reason);
  std::string subject(reason);
  if (reason == "Comment at Logoff") {
    platform::DateTime t = platform::now_local();
    char text[40];
    // The node's DATEFORMAT decides here, not the caller's: 7 March 2024 becomes " - 03/07/2024"
    // under 'U' and " - 07.03.2024" otherwise.
    if (to_upper(cfg().DATEFORMAT) == 'U')
      std::snprintf(text, sizeof text, " - %02d/%02d/%04d, %02d:%02d.%02d", t.month, t.day, t.year, t.hour, t.minute,
                    t.second);
    else
      std::snprintf(text, sizeof text, " - %02d.%02d.%04d, %02d:%02d.%02d", t.day, t.month, t.year, t.hour, t.minute,
                    t.second);
    subject += text;
  } else if (reason.find("Comment") == std::string_view::npos) {
    put_line("You are required to explain in a message why a mismatch occurred!");
    workspace().forced_comment = true;
  }
  clear_msg();
  // The subject travels to comment_common inside cur_msg, so it must be set after the clearing.
  set_field_text(msg().SUBJECT, subject);
  comment_common(true);
  workspace().forced_comment = false;
}

// cur_msg is written only when both numbers have passed, so a refused address leaves it untouched.
// The right to send is tested first, hence -1 even for a malformed entry.
int check_remote_address(std::string_view entry) {
  if (!me().RMAIL) return -1;
  if (entry.empty() || entry[0] != '$') return 0;
  std::string_view rest = entry.substr(1);
  std::size_t slash = rest.find('/');
  // Both sides of the slash must be present: "$12/34" is system 12, ID 34, while "$12", "$/34" and
  // "$12/" are malformed.
  if (slash == rest.npos || slash == 0 || slash + 1 >= rest.size()) return 0;
  unsigned long long system = 0, id = 0;
  for (char c : rest.substr(0, slash)) {
    if (c < '0' || c > '9') return 0;
    system = system * 10 + static_cast<unsigned>(c - '0');
    if (system > 0xFFFFFFFFull) return 0;
  }
  for (char c : rest.substr(slash + 1)) {
    if (c < '0' || c > '9') return 0;
    id = id * 10 + static_cast<unsigned>(c - '0');
    // Checked after each digit, so the sum cannot overflow. The limit keeps the ID within the
    // signed TO, and so -1 for everyone cannot arise from a remote address.
    if (id > 0x7FFFFFFFull) return 0;
  }
  msg().TO_PSERNUM = static_cast<std::uint32_t>(system);
  msg().TO = static_cast<std::int32_t>(id);
  return 1;
}
