// Saving the workspace as a message, counting its words, the preview, and
// the check of a saved text for harmful keyboard redefinitions.
#include <cstdio>
#include <string>

#include "common/caller_text.h"
#include "common/file_layer.h"
#include "common/msg_ref.h"
#include "common/msg_text.h"
#include "common/remap.h"
#include "common/text.h"
#include "platform/file.h"
#include "platform/path.h"
#include "platform/process.h"
#include "session/core/globals.h"
#include "session/core/session_end.h"
#include "session/display/display.h"
#include "session/line/activity.h"
#include "session/line/input.h"
#include "session/line/output.h"
#include "session/logon/logon.h"
#include "session/logon/usage.h"
#include "session/menus/bases.h"
#include "session/messages/entry.h"
#include "session/messages/entry_parts.h"
#include "session/messages/messages.h"
#include "session/messages/workspace.h"

using namespace entry_parts;

namespace {

msg_rec& msg() { return messages().cur_msg; }

// The text is built in a 200-byte buffer, so snprintf cuts a longer result to 199 characters. A
// caller's own text of unknown length, such as the path in store_msg, is joined as a std::string
// instead.
std::string printf_text(const char* format, auto... args) {
  char text[200];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

// The workspace as stored: every line, made safe for its readers, and
// CR LF.  ENDS gets the end of each line in the text (before any
// scrambling marker).
std::string workspace_text(std::vector<std::size_t>* ends) {
  std::string text;
  for (std::size_t i = 0; i < workspace().line_count; ++i) {
    text.append(shown_caller_text(msg_line(i))).append("\r\n");
    // The offset is taken after the CR LF is added, so an entry counts a line as whole only with
    // its line end. Lines "ab" and "cd" give 4 and 8; write_text compares these with the bytes
    // that were written.
    if (ends) ends->push_back(text.size());
  }
  return text;
}

// Opens cur_msg's text for writing: a new message's text is created
// through the one exclusive creation (a name another node took meanwhile
// gives the next REF# at once); an edited text (or a file description) is
// replaced.  PATH gets the path.
platform::rc_t open_text(bool replace, int& h, std::string& path) {
  msg_rec& m = msg();
  path = msg_text_path(bases().msg_text_dir, m.CONF, field_text(m.FILENAME));
  // A rewritten text keeps its name, so the file is replaced under FILENAME and the record needs
  // no change. Other openers are kept from writing while the handle is open.
  if (replace)
    return open_file(path, h, platform::OPEN_ACTION_REPLACE_IF_EXISTS | platform::OPEN_ACTION_CREATE_IF_NEW,
                     platform::OPEN_ACCESS_READWRITE | platform::OPEN_SHARE_DENYWRITE);
  std::string name(field_text(m.FILENAME));
  platform::rc_t rc = create_msg_text_file(bases().msg_text_dir, m.CONF, messages().refs, name, h);
  if (rc != 0) return rc;
  // The creation may have settled on another name than the one proposed. The record has to take it
  // here, before store_msg copies FILENAME into FROM_FILENAME and refnum, or the record would
  // point at a text that is not its own.
  set_field_text(m.FILENAME, name);
  path = msg_text_path(bases().msg_text_dir, m.CONF, name);
  return 0;
}

// Writes the workspace into H; a failing write is reported with the lines
// that made it.
void write_text(int h) {
  // A failure is only reported, not returned: store_msg still closes the file and writes the
  // record, so the message keeps the part that was written.
  std::vector<std::size_t> ends;
  std::string text = workspace_text(&ends);
  std::size_t skip = 0;
  while (skip < text.size() && text[skip] == MSG_TEXT_MARK) ++skip;
  const bool scrambled = cfg().ENCRYPT_MAIL == 1;
  // A plain text beginning with MSG_TEXT_MARK would be read back as a scrambled one, so leading
  // marks are left out of it.
  std::string bytes = scrambled ? scramble_msg_text(text, msg_text_key()) : text.substr(skip);
  std::size_t put = 0;
  platform::rc_t rc = bytes.empty() ? 0 : file_write(h, bytes.data(), bytes.size(), put);
  if (rc == 0 && put == bytes.size()) return;
  // A write can end short without an error code. It gets one here so that the report below has a
  // number to show.
  if (rc == 0) rc = platform::ERROR_WRITE_FAULT;
  // Bytes of the text that made it: the marker is not one of them.
  std::size_t plain = put + skip - (scrambled && put > 0 ? 1 : 0);
  // Counts the line ends that lie within the written part. With ends 4 and 8 and a scrambled write
  // of 7 bytes, the marker comes off, plain is 6, and one whole line is reported.
  int whole = 0;
  while (whole < static_cast<int>(ends.size()) && ends[static_cast<std::size_t>(whole)] <= plain) ++whole;
  set_colour(4, 0);
  put_char('\a');
  put_line(printf_text("\r\n Error %u Saving Message - only first %d lines saved.\r\n", static_cast<unsigned>(rc),
                       whole));
  set_colour(3, 0);
}

// MSG_COMP is seconds per word, and the product is rounded to whole minutes at the half: 29
// seconds give 0, 30 and 89 give 1, 90 give 2. Private messages and edited texts earn nothing, and
// a result of 0 prints nothing.
void grant_compensation(std::uint16_t words) {
  const unsigned comp = cfg().MSG_COMP;
  if (comp == 0 || msg().PRIVATE) return;
  const unsigned long seconds = static_cast<unsigned long>(comp) * words;
  unsigned long minutes = seconds / 60 + (seconds % 60 >= 30 ? 1 : 0);
  if (minutes == 0 || workspace().editing_text) return;
  set_colour(13, 0);
  put_line(printf_text("%d words compensated at %d seconds/word = %lu seconds", int(words), int(comp), seconds));
  put_line(printf_text("Granting Typing compensation of %lu minutes", minutes));
  set_colour(3, 0);
  // The minutes are credited by lowering CALL_MINUTES. Reading it and writing it back happen under
  // one lock, so that a change made under the same guard is not lost in between.
  std::lock_guard g(session().node_guard);
  cfg().CALL_MINUTES = cfg().CALL_MINUTES - static_cast<std::int32_t>(minutes);
}

// Reached only from the branch of write_record that appends, so that editing a message does not
// raise the counters again. The user record is saved last, after its PRIVM or PUBLM has changed.
void count_message_written() {
  if (msg().PRIVATE) ++me().PRIVM;
  else ++me().PUBLM;
  update_usage([](usage_rec& u) { ++u.MSGS_WRITTEN; });
  save_user();
}

// An existing message's record and text are rewritten in place; anything
// else is a new message (RECNUM keeps only the low bits of a position, so
// it alone cannot tell).
bool rewriting() {
  // Without a position there is nothing to rewrite, whatever the other fields say. With one,
  // editing_text decides on its own, even where RECNUM happens to equal MSG_RECNUM_NEW. store_msg
  // asks before opening the text and write_record asks again, so the three inputs must not change
  // between the two.
  const msg_rec& m = messages().cur_msg;
  return messages().cur_msg_pos != NO_MSG_POS && (workspace().editing_text || m.RECNUM != MSG_RECNUM_NEW);
}

// The record goes to whichever msgdb is current; BASE is used only in the log line. store_msg must
// therefore have switched to the message's base before the call. False means the record was not
// appended or written.
bool write_record(std::uint8_t base) {
  msg_rec& m = msg();
  RecordFile<msg_rec>& db = bases().msgdb;
  const int lines = workspace().line_count;
  (void)db.flush();
  if (!rewriting()) {
    m.RECNUM = MSG_RECNUM_NEW;
    // A sender of -1 stands for the system itself and is named by its serial number; otherwise the
    // three name fields of the current user are joined.
    if (m.FROM == -1)
      set_field_text(m.FROM_USERNAME,
                     printf_text("Vorlan BBS - System %lu", static_cast<unsigned long>(cfg().PARENT_SERNUM)));
    else
      set_field_text(m.FROM_USERNAME, std::string(field_text(me().FIRSTNAME)) + " " +
                                          std::string(field_text(me().MIDDLENAME)) + " " +
                                          std::string(field_text(me().LASTNAME)));
    // A message whose sender and addressee share one system serial is marked as sent from the
    // start; one for another system starts at 0.
    m.SENT = m.FROM_PSERNUM == m.TO_PSERNUM ? 1 : 0;
    std::uint32_t n = 0;
    if (db.append(m, n) != 0) return false;
    (void)db.flush();
    // The position is kept because withdraw_saved needs it to find the new record again if the
    // check turns the message down.
    messages().cur_msg_pos = n;
    log_activity(printf_text("%d line message entered in conference '%c' (MSGBASE %u)", lines, m.CONF, unsigned(base)));
    workspace().msg_saved = true;
    count_message_written();
    return true;
  }
  // A changed text counts as unread again. Rewriting a record without editing its text leaves the
  // count alone.
  if (workspace().editing_text) m.TIMESREAD = 0;
  if (db.write(messages().cur_msg_pos, m) != 0) return false;
  (void)db.flush();
  log_activity(printf_text("Modified %d line message in conference '%c' (MSGBASE %u)", lines, m.CONF, unsigned(base)));
  return true;
}

// The record is marked and written back at its own place, not removed, so the positions of other
// records stay as they are. This works only while the message's own base is current and
// cur_msg_pos is the one write_record left.
void withdraw_saved() {
  msg().DELETED = 1;
  if (messages().cur_msg_pos != NO_MSG_POS) (void)bases().msgdb.write(messages().cur_msg_pos, msg());
  (void)bases().msgdb.flush();
}

// The scan of the saved text: a harmful result ends the session; a scan
// that could not run takes the message back rather than pass it unchecked.
void check_validity(const std::string& path) {
  set_colour(13, 0);
  put_line("Checking Validity ...");
  // With no check installed the result is 0 and the message passes. 1 means a harmful text, 2 a
  // scan that could not run; other values pass like 0.
  const int result = entry_seams().ansi_check_upload ? entry_seams().ansi_check_upload(path) : 0;
  if (result == 2) {
    withdraw_saved();
    (void)platform::os_delete(platform::resolve_path(path));
    set_colour(12, 0);
    put_line("\a\r\n << The message could not be checked and was not saved >>");
    set_colour(3, 0);
    return;
  }
  if (result != 1) return;
  // The message is withdrawn and the reason logged before the session is ended, so that neither
  // depends on what end_session does.
  withdraw_saved();
  log_activity("### LOCKED OUT - REASON: MESSAGE ENTERED CONTAINS ANSI KEYBOARD REDEF ###");
  end_session();
}

}  // namespace

entry_seams_t& entry_seams() {
  // One object for the whole program, built on first use. Since a reference is returned, a test
  // can put its own function in, and reset_entry puts the defaults back.
  static entry_seams_t seams;
  return seams;
}

void reset_entry() { entry_seams() = entry_seams_t{}; }

std::uint16_t count_words() {
  std::uint16_t words = 0;
  for (std::size_t i = 0; i < workspace().line_count; ++i) {
    std::string l(msg_line(i));
    if (is_blank(l)) continue;
    squeeze_spaces(l);
    trim_spaces(l);
    // A single character cannot be a word, and the next line reads l[0] and l[1], so shorter lines
    // must be passed over first.
    if (l.size() < 2) continue;
    if (l[0] != ' ' && l[1] != ' ') ++words;
    // The bound is written k + 2 < size because size - 2 would wrap round for a short string.
    // Looking at a blank and the two characters after it counts each later run once.
    for (std::size_t k = 0; k + 2 < l.size(); ++k)
      if (l[k] == ' ' && l[k + 1] != ' ' && l[k + 2] != ' ') ++words;
  }
  return words;
}

// Returns 1 once the record is stored, even if the check then takes the message back, and 0 when
// it was refused or a step failed. Texts without lines or words are refused before anything is
// credited, opened or switched.
int store_msg() {
  msg_rec& m = msg();
  const std::uint8_t remembered = session().cur_msgbase.load();
  if (m.FROM_PSERNUM == cfg().PARENT_SERNUM) m.FROM_MSGBASE = m.MSGBASE;
  if (workspace().line_count == 0) {
    put_char('\a');
    put_line("\r\n Can't save a zero-line message!\r\n");
    return 0;
  }
  const std::uint16_t words = count_words();
  if (words == 0) {
    put_char('\a');
    put_line("\r\n Can't save a message without any words!\r\n");
    return 0;
  }
  grant_compensation(words);
  // The text folder and the record file are both taken from bases() further down, so the switch
  // has to come before open_text and write_record.
  if (m.MSGBASE != remembered) use_msgbase(m.MSGBASE);
  // A position left over from an earlier message is dropped here. Saving twice with RECNUM set
  // back to MSG_RECNUM_NEW thus appends two records instead of touching the first.
  if (!rewriting()) messages().cur_msg_pos = NO_MSG_POS;
  auto back = [&] {
    // Base 255 is not gone back to, and nothing is switched when the remembered base is still
    // current. Each exit after the switch has to call this.
    if (session().cur_msgbase.load() != remembered && remembered != 255) use_msgbase(remembered);
  };
  // A file description is named by the file it describes, not by a new REF#, so even a new one
  // replaces a text of that name instead of going through the exclusive creation.
  const bool replace = rewriting() || messages().writing_file_description;
  int h = platform::NO_HANDLE;
  std::string path;
  if (platform::rc_t rc = open_text(replace, h, path); rc != 0) {
    set_colour(4, 0);
    put_char('\a');
    put_line(printf_text("\r\nSystem Error %u - Can't save message!\r\n", static_cast<unsigned>(rc)));
    put_line("Filename=\"" + path + "\"");
    put_line(printf_text("ErrorCode=%u", static_cast<unsigned>(rc)));
    set_colour(3, 0);
    back();
    return 0;
  }
  set_field_text(m.FROM_FILENAME, field_text(m.FILENAME));
  messages().refnum = std::string(field_text(m.FILENAME));
  write_text(h);
  (void)close_file(h);
  m.NUM = m.TO;
  if (!write_record(m.MSGBASE)) {
    back();
    return 0;
  }
  display().last_message_text = path;
  std::string ref(field_text(m.FILENAME));
  upper_string(ref);
  std::erase(ref, '.');
  set_colour(10, 0);
  put_string("\r\n Message saved as REF# ");
  set_colour(15, 0);
  put_line(ref);
  // The check runs before back() because withdrawing writes to the msgdb that is current, which
  // must still be the message's own.
  check_validity(path);
  back();
  set_colour(11, 0);
  (void)press_enter();
  return 1;
}

// The workspace goes into a scratch file and is shown by show_file under message settings, then
// the file is deleted. Nothing is added to the message base. Returns 0 for a text without lines or
// words, or when the file cannot be opened.
int preview_msg() {
  display().msg_cmd_char = cfg().XCMD_CHAR;
  if (workspace().line_count == 0) {
    put_char('\a');
    put_line("\r\n Empty message!\r\n");
    return 0;
  }
  if (count_words() == 0) {
    put_char('\a');
    put_line("\r\n 0 words in message!\r\n");
    return 0;
  }
  // The user id is part of the name, for example u12.msg for user 12, so previews of different
  // users do not share a file in WORK_DIR.
  std::string path = dir_file(config_text(cfg().WORK_DIR), printf_text("u%lu.msg", static_cast<unsigned long>(logon().user_id)));
  int h = platform::NO_HANDLE;
  if (open_file(path, h, platform::OPEN_ACTION_REPLACE_IF_EXISTS | platform::OPEN_ACTION_CREATE_IF_NEW,
                platform::OPEN_ACCESS_READWRITE | platform::OPEN_SHARE_DENYWRITE) != 0) {
    set_colour(4, 0);
    put_char('\a');
    put_line("\r\n System Workspace Error!\r\n");
    set_colour(3, 0);
    return 0;
  }
  for (std::size_t i = 0; i < workspace().line_count; ++i) {
    std::string line = std::string(msg_line(i)) + "\r\n";
    std::size_t put = 0;
    if (file_write(h, line.data(), line.size(), put) != 0 || put != line.size()) {
      set_colour(4, 0);
      put_char('\a');
      put_line(printf_text("\r\n Error Saving Message - only first %d lines saved.\r\n", static_cast<int>(i)));
      set_colour(3, 0);
      break;
    }
  }
  (void)close_file(h);
  set_colour(11, 0);
  display_state& d = display();
  const bool mode = d.message_mode;
  const std::int32_t from = d.msg_from;
  const std::uint32_t sernum = d.msg_from_sernum;
  // show_file gets the text as a message from this caller on this system. The three values were
  // saved above and are put back afterwards, since the display state is shared with whatever is
  // shown next.
  d.message_mode = true;
  d.msg_from = caller_id();
  d.msg_from_sernum = cfg().PARENT_SERNUM;
  (void)show_file(path);
  d.message_mode = mode;
  d.msg_from = from;
  d.msg_from_sernum = sernum;
  std::string gone = path;
  remap_path(gone);
  (void)platform::os_delete(gone);
  set_colour(11, 0);
  (void)press_enter();
  return 1;
}

