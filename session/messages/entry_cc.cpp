// Carbon copies of a saved message: further records, each with its own
// REF# and its own copy of the text, from typed entries or a note.
#include <cstdio>
#include <string>

#include "common/file_layer.h"
#include "common/msg_text.h"
#include "common/text.h"
#include "session/core/globals.h"
#include "session/line/input.h"
#include "session/line/output.h"
#include "session/logon/logon.h"
#include "session/menus/bases.h"
#include "session/menus/user_search.h"
#include "session/messages/entry.h"
#include "session/messages/entry_parts.h"
#include "session/messages/messages.h"

using namespace entry_parts;

namespace {

msg_rec& msg() { return messages().cur_msg; }

// The saved message every copy starts from, and its text.
struct cc_run {
  // Kept apart from cur_msg because store_copy alters that record in place for each copy.
  msg_rec original{};
  std::string saved;
};

// The stored bytes of the text at PATH, as they are (scrambled or not).
bool read_raw(const std::string& path, std::string& bytes) {
  // Reads up to 4096 bytes at a time until a read yields none: a text of 10000 bytes comes as
  // 4096, 4096 and 1808. After a failed read BYTES may hold a part of the text, so only a true
  // result makes it usable.
  int h = platform::NO_HANDLE;
  if (open_file(path, h, platform::OPEN_ACTION_OPEN_IF_EXISTS | platform::OPEN_ACTION_FAIL_IF_NEW,
                platform::OPEN_ACCESS_READONLY | platform::OPEN_SHARE_DENYNONE) != 0)
    return false;
  bytes.clear();
  char buf[4096];
  bool ok = true;
  for (;;) {
    std::size_t got = 0;
    if (file_read(h, buf, sizeof buf, got) != 0) {
      ok = false;
      break;
    }
    if (got == 0) break;
    bytes.append(buf, got);
  }
  (void)close_file(h);
  return ok;
}

// One copy of the saved message (its text at SAVED) to TO; a remote copy
// keeps the addressee the remote-address check set.  False when the text
// could not be copied (nothing is stored then).
bool store_copy(const cc_run& run, std::int32_t to, bool remote) {
  msg_rec& m = msg();
  if (!remote) {
    // A local copy starts again from the original, dropping what the copy before it changed. For a
    // remote one copy_remote has already done this and the new address must survive.
    m = run.original;
    m.TO = to;
  }
  // Counts as sent when it stays on this system; a copy to another serial number is still to go
  // out.
  m.SENT = m.FROM_PSERNUM == m.TO_PSERNUM ? 1 : 0;
  m.CC = 1;
  // Copies ask for no receipt, even if the original did.
  m.RECEIPT = 0;
  m.RECNUM = MSG_RECNUM_NEW;
  std::string bytes, name;
  // A name another node takes meanwhile is passed over: the copy never
  // lands on someone else's text.
  if (!read_raw(run.saved, bytes) ||
      create_msg_text(bases().msg_text_dir, m.CONF, messages().refs, bytes, name) != 0) {
    put_line("\r\n\a Error saving CC\r\n");
    return false;
  }
  messages().refnum = name;
  // The record takes the name create_msg_text settled on. The text is created before the record is
  // appended, so a failure to write it leaves no record pointing at nothing.
  set_field_text(m.FILENAME, name);
  (void)bases().msgdb.flush();
  std::uint32_t n = 0;
  if (bases().msgdb.append(m, n) != 0) return false;
  (void)bases().msgdb.flush();
  // From here cur_msg and its position stand for this copy, no longer for the original message.
  messages().cur_msg_pos = n;
  put_line("CC sent.");
  return true;
}

// end stops the whole carbon-copy dialogue; next goes on with the following entry.
enum class cc_step { next, end };

// A local copy to the user of "/ID" TEXT; TYPED asks the question.
cc_step copy_to_id(const cc_run& run, std::string_view text, bool typed) {
  // TEXT must be digits throughout, so a sign or an empty ID is refused with the valid range. An
  // ID that cannot be read from the user file is passed over silently.
  const std::uint32_t count = logon().userdb.count();
  long long id = -1;
  bool number = !text.empty();
  id = 0;
  for (char c : text) {
    if (c < '0' || c > '9') {
      number = false;
      break;
    }
    if (id < 100000000000LL) id = id * 10 + (c - '0');
  }
  // The count is widened before 1 is taken off, so an empty user file gives a limit of -1 and
  // refuses even ID 0.
  if (!number || id > static_cast<long long>(count) - 1) {
    put_char('\a');
    char line[64];
    std::snprintf(line, sizeof line, "Invalid /ID. Valid range is /0 to /%lu",
                  static_cast<unsigned long>(count ? count - 1 : 0));
    put_line(line);
    return cc_step::next;
  }
  user_rec u{};
  if (logon().userdb.read(static_cast<std::uint32_t>(id), u) != 0) return cc_step::next;
  put_string("CC to \"" + names_of(u) + "\" (Y/N) => ");
  // A typed entry needs a Y; a note's entry is taken as confirmed, and the Y is printed to make
  // the screen read alike.
  if (typed) {
    if (get_key() != 'Y') return cc_step::next;
  } else {
    put_line("Y");
  }
  // A failed copy ends the dialogue for a typed entry, while a note's list carries on with its
  // next ID.
  if (!store_copy(run, static_cast<std::int32_t>(id), false)) return typed ? cc_step::end : cc_step::next;
  return cc_step::next;
}

void copy_remote(const cc_run& run, std::string_view entry, bool typed) {
  // Restored before the check, which writes the remote address straight into cur_msg; store_copy
  // then keeps that record as it is.
  msg() = run.original;
  int r = check_remote_address(entry);
  if (r == -1) {
    put_line("\r\nSorry, you are unauthorized to send remote mail!");
    // Only a typed entry waits for Enter, so a bad line in a note does not hold up the rest of its
    // list.
    if (typed) (void)press_enter();
  } else if (r == 0) {
    put_line("\r\nInvalid RMAIL address!");
    if (typed) (void)press_enter();
  } else if (r == 1) {
    (void)store_copy(run, 0, true);
  }
}

// A note's lines as a CC list.
void copies_from_note(const cc_run& run, std::string_view entry) {
  long long n = -1;
  // ENTRY begins with "#", and at least one digit must follow it.
  bool number = entry.size() > 1;
  n = 0;
  for (char c : entry.substr(1)) {
    if (c < '0' || c > '9') {
      number = false;
      break;
    }
    // Growth stops once n reaches 1000, which the limit of 99 refuses anyway.
    if (n < 1000) n = n * 10 + (c - '0');
  }
  if (!number || n > 99) {
    put_line("\a\r\nValid Range is 0 to 99\r\n");
    return;
  }
  char name[40];
  // The name joins the caller's ID and the two-digit note number: "#5" from user 12 opens
  // "ID12.N05".
  std::snprintf(name, sizeof name, "ID%lu.N%02u", static_cast<unsigned long>(logon().user_id),
                static_cast<unsigned>(n));
  std::string path = dir_file(config_text(cfg().USERS_DIR), name);
  int h = platform::NO_HANDLE;
  if (open_file(path, h, platform::OPEN_ACTION_OPEN_IF_EXISTS | platform::OPEN_ACTION_FAIL_IF_NEW,
                platform::OPEN_ACCESS_READONLY | platform::OPEN_SHARE_DENYNONE) != 0) {
    char text[48];
    std::snprintf(text, sizeof text, "\a\r\nNotepad %02u not found!\r\n", static_cast<unsigned>(n));
    put_line(text);
    return;
  }
  std::string line;
  while (read_text_line(line, 80, h) != 0 && !session().session_ending.load()) {
    if (std::size_t z = line.find_first_of("\r\x1a"); z != line.npos) line.resize(z);
    remove_spaces(line);
    // Commas between IDs go, as the slashes alone separate them: "/12,/7" becomes "/12/7".
    std::erase(line, ',');
    if (line.empty()) continue;
    if (line[0] == '$') {
      copy_remote(run, line, false);
      continue;
    }
    // Other lines are skipped, so a note may hold ordinary text beside its list.
    if (line[0] != '/') continue;
    std::size_t at = 0;
    // Takes the text between one slash and the next. In "/12/7" the first round finds the next
    // slash at 3 and copies to 12; the second finds none, copies to 7 and stops.
    while (at < line.size() && line[at] == '/') {
      std::size_t next = line.find('/', at + 1);
      std::string id = line.substr(at + 1, next == line.npos ? line.npos : next - at - 1);
      (void)copy_to_id(run, id, false);
      if (next == line.npos) break;
      at = next;
    }
  }
  (void)close_file(h);
}

void list_systems() {
  char text[48];
  std::snprintf(text, sizeof text, " %lu (this system)", static_cast<unsigned long>(cfg().PARENT_SERNUM));
  put_line(" Known system serial numbers:");
  put_line(text);
}

void cc_help() {
  // Without the right to remote mail serial numbers are of no use, so the user search opens at
  // once.
  if (!me().RMAIL) {
    user_search();
    return;
  }
  put_string("\r\nList Users on this System? (Y=Yes, N=List Serial#'s) => ");
  char k = get_key();
  put_string("\r\n");
  if (k == 'N') list_systems();
  else user_search();
}

}  // namespace

// cur_msg must still be the message just saved, with its CONF and FILENAME, since the record and
// the path of its text are taken from it before any copy is made.
void entry_parts::carbon_copies() {
  cc_run run;
  run.original = msg();
  run.saved = msg_text_path(bases().msg_text_dir, run.original.CONF, field_text(run.original.FILENAME));
  if (me().RMAIL) put_line("\r\n For CC to a remote system, enter $serialnum/idnum or ? for help\r\n");
  put_line("Enter CC (Carbon Copies) below - blank entry quits");
  for (;;) {
    if (session().session_ending.load()) return;
    put_string("\r\nCC to (/ID, ?=HelpList, #nn=Notepad w/CC list, blank quits) => ");
    std::string a = answer_line(20);
    put_string("\r\n");
    remove_spaces(a);
    if (a.empty()) return;
    if (a == "?") {
      cc_help();
    } else if (a[0] == '$') {
      copy_remote(run, a, true);
    } else if (a[0] == '#') {
      copies_from_note(run, a);
    } else if (a[0] == '/') {
      if (copy_to_id(run, std::string_view(a).substr(1), true) == cc_step::end) return;
    } else {
      // An entry that starts with none of the known signs ends the list just as a blank one does.
      return;
    }
  }
}
