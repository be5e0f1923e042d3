/*
 * Runs the interactive session over one export packet held in memory and writes the user's
 * messages to a reply file. run() opens that file first, then loops on a menu that leads to a scan
 * or to a new message. A scan keeps the current message's subject, reference and sender in
 * members, and a reply started after that message copies them. Replies and new messages both pass
 * through run_editor() to save_message(), which writes at the file's current position. A failed
 * write throws SaveFailed, which run() turns into exit code 1.
 */
#include "offline/reader.h"

#include "common/offline_text.h"
#include "common/text.h"
#include "offline/editor.h"
#include "offline/message_view.h"

namespace offline {

namespace {

// Carries the error code of a failed write up to run(), so the menus in between need no error
// returns.
struct SaveFailed {
  platform::rc_t rc;
};

}  // namespace

// Leaves reply_ positioned where the next message goes: behind the old messages when appending,
// otherwise behind a fresh header. False means the file could not be opened.
bool Reader::open_reply_packet() {
  const std::string& name = r_.reply_path;
  bool append = false;
  if (platform::os_exists(name)) {
    s_.outf("Output File \"%s\" exists! [O]verwrite, [A]ppend (O,A) => ", name.c_str());
    append = to_upper(s_.char_key()) == 'A';
    s_.out("\r\n");
    // Every key other than A counts as overwrite.
    if (!append) (void)platform::os_delete(name);
  }
  platform::rc_t rc = platform::os_open(name, platform::OPEN_ACTION_OPEN_IF_EXISTS | platform::OPEN_ACTION_CREATE_IF_NEW,
                                        platform::OPEN_ACCESS_READWRITE | platform::OPEN_SHARE_DENYWRITE, reply_);
  if (rc != platform::NO_ERROR) {
    s_.outf("Error %u opening OutputFile \"%s\"\r\n", static_cast<unsigned>(rc), name.c_str());
    return false;
  }
  std::int64_t size = 0;
  (void)platform::os_size(reply_.fd(), size);
  // An empty file has no header yet, so it is treated as new even when the user chose to append.
  if (append && size > 0) {
    char last = 0;
    std::size_t got = 0;
    // A final Ctrl-Z marks the end of the text and must not stay in the middle of it. In a
    // 500-byte file that ends with one, writing resumes at offset 499, on top of the mark.
    if (platform::os_pread(reply_.fd(), &last, 1, size - 1, got) == platform::NO_ERROR && got == 1 && last == '\x1a')
      size -= 1;
    (void)platform::os_seek(reply_.fd(), size, platform::FILE_BEGIN);
    return true;
  }
  (void)platform::os_truncate(reply_.fd(), 0);
  std::string head = reply_packet_header(r_.header);
  std::size_t put = 0;
  rc = platform::os_write(reply_.fd(), head.data(), head.size(), put);
  if (rc != platform::NO_ERROR) throw SaveFailed{rc};
  return true;
}

void Reader::show_menu_head() const {
  const PacketHeader& h = r_.header;
  s_.out("\r\n");
  auto item = [&](const char* label, const std::string& value) {
    s_.color(14);
    s_.out(label);
    s_.color(13);
    s_.out(shown_text_line(value));
  };
  item("     BBS: ", h.system_name);
  item("   SYSOP: ", h.sysop_name);
  item("USERNAME: ", h.user_name + str_printf(" (/%lu)", static_cast<unsigned long>(h.user_id)));
  s_.color(14);
  s_.out("MSG AREAS: ");
  s_.color(13);
  bool first = true;
  for (const std::string& a : h.areas) {
    if (a.empty()) continue;
    // Eleven blanks match the width of "MSG AREAS: ", which lines up the later areas under the
    // first.
    if (!first) s_.out(std::string(11, ' '));
    s_.out(shown_text_line(a));
    first = false;
  }
  if (first) s_.out("\r\n");
}

// Returns 0 after E or when the reply file cannot be opened, and 1 after a failed write.
// InputEnded is not caught here but passes on to quill_main().
int Reader::run() {
  try {
    if (!open_reply_packet()) return 0;
    for (;;) {
      show_menu_head();
      s_.color(11);
      s_.out("[S]elect Conf Area, [C]reate New Message, [E]xit Pgm (S,C,E) => ");
      char c = to_upper(s_.char_key());
      if (c == 'S') select_area();
      else if (c == 'C') new_message();
      else if (c == 'E') break;
    }
  } catch (const SaveFailed& f) {
    s_.color(12);
    s_.bell();
    s_.outf("\r\n<<Error %u Saving Message>>\r\n", static_cast<unsigned>(f.rc));
    return 1;
  }
  s_.color(7);
  s_.out("\r\n");
  return 0;
}

void Reader::select_area() {
  std::string letters = area_letters(r_.header);
  s_.outf("\r\nAvailable Conference Areas: %s", letters.c_str());
  char area = 0;
  for (;;) {
    s_.out("\r\n Area (* = all conferences) => ");
    char c = to_upper(s_.char_key());
    if (c == '*' || (c >= 'A' && c <= 'Z' && letters.find(c) != std::string::npos)) {
      area = c;
      break;
    }
    s_.out("\a\r\n Invalid Message Area!");
  }
  s_.out("\r\nScanning...");
  // The count includes the message at which the user quit, so the total below is right for a scan
  // cut short too.
  unsigned shown = scan_messages(area);
  if (area == '*') s_.outf("\r\n%u messages processed ... Strike any key ...", shown);
  else s_.outf("\r\n%u messages processed for Conf '%c' ... Strike any key...", shown, area);
  s_.wait_key();
  s_.clear();
}

// Counts one printed line and pauses once a page is full, then starts again from 0. The prompt is
// erased afterwards so that the text goes on in its place.
void Reader::page_line(int& counter) const {
  if (++counter < r_.lines_per_page) return;
  s_.color(12);
  s_.out(" - - - MORE - - - press any key");
  s_.wait_key();
  s_.out("\r\x1b[K");
  s_.color(11);
  counter = 0;
}

// Walks the packet from the end of its header and returns how many messages were shown, not
// counting repeats of the same one.
unsigned Reader::scan_messages(char area) {
  const std::string& p = r_.packet;
  std::size_t pos = r_.header.header_end;
  std::string line;
  unsigned shown = 0;
  while (pos < p.size()) {
    // Kept from before the line is read, because a repeated display and the editor need the offset
    // of the CONF line itself.
    std::size_t start = pos;
    if (!take_packet_line(p, pos, line, PACKET_LINE_MAX)) break;
    // A message begins with its CONF line; one of another area is passed
    // over whole, so that nothing in its header or text starts one.
    if (!line.starts_with("CONF: ")) continue;
    // The area letter stands right behind "CONF: ", at index 6: "CONF: B Programming" belongs to
    // B. The size test must come first, as the line may end there.
    if (area != '*' && (line.size() <= 6 || to_upper(line[6]) != area)) {
      while (take_packet_line(p, pos, line, PACKET_LINE_MAX) && !is_message_end(line)) {
      }
      continue;
    }
    ++shown;
    for (bool again = true; again;) {
      again = false;
      s_.clear();
      MessageHead m = show_message_header(s_, p, start);
      subject_ = m.subject;
      reference_ = m.reference;
      reply_to_ = m.reply_to;
      reply_system_ = m.reply_system;
      // Moves to the first text line. On a repeat this also brings the position back from the end
      // of the message.
      pos = m.text_pos;
      // With 23 lines a page, a start at 6 puts the first pause after 17 text lines and later ones
      // after 23.
      int counter = 6;
      while (take_packet_line(p, pos, line, PACKET_LINE_MAX)) {
        s_.out(shown_text_line(line));
        page_line(counter);
        if (is_message_end(line)) break;
      }
      if (!after_message(start, again)) return shown;
    }
  }
  return shown;
}

// Returning true with again set shows the same message once more, true without it moves to the
// next, and false ends the whole scan. Unknown keys are ignored without a new prompt.
bool Reader::after_message(std::size_t start, bool& again) {
  s_.color(12);
  s_.out(reply_to_ < 0 ? "[A]gain, (N)ext, [Q]uit => " : "[A]gain, (N)ext, [R]eply, [Q]uit => ");
  for (;;) {
    char c = to_upper(s_.char_key());
    // A blank is skipped and the key after it is taken as the answer.
    if (c == ' ') c = to_upper(s_.char_key());
    if (c == 'A') {
      again = true;
      return true;
    }
    if (c == 'N' || c == '\r') return true;
    if (c == 'R' && reply_to_ >= 0) {
      reply_message(start);
      again = true;  // back to the message replied to
      return true;
    }
    if (c == 'Q') {
      for (;;) {
        s_.out("\r\n Quit? (Y/N) => ");
        char q = to_upper(s_.char_key());
        if (q == 'Y') return false;
        if (q == 'N') return true;
        s_.bell();
      }
    }
  }
}

// Relies on the members set by scan_messages() for the message on screen. Passing the address of
// start tells run_editor() that there is an original to refer to.
void Reader::reply_message(std::size_t start) {
  OutgoingMessage m;
  m.subject = subject_;
  m.to = reply_to_;
  m.to_system = reply_system_;
  m.reference = reference_;
  s_.out("\r\n Private Message? (Y/N) => ");
  m.is_private = s_.yes_no() == 'Y';
  s_.out("\r\n Receipt Wanted? (Y/N) => ");
  m.receipt = s_.yes_no() == 'Y';
  run_editor(std::move(m), &start);
  s_.out("\r\n Returning to original message...");
}

// Nothing reaches the reply file until the editor accepts the text, so a blank addressee or
// subject can simply return.
void Reader::new_message() {
  std::string letters = area_letters(r_.header);
  char conf = 0;
  for (;;) {
    s_.outf("\r\n Conference Letter (%s) => ", letters.c_str());
    conf = to_upper(s_.char_key());
    if (conf >= 'A' && conf <= 'Z' && letters.find(conf) != std::string::npos) break;
    s_.out("Invalid Conference Area!");
  }
  OutgoingMessage m;
  for (;;) {
    s_.out("\r\n Message is TO (/IDnum, ALL, SYSOP, or blank to quit) => ");
    std::string to = s_.input_line(8);
    remove_spaces(to);
    if (to.empty()) return;
    // "/12" and "12" both give user 12. A leading minus is caught here too, so "-5" is refused as
    // a number rather than as an unknown name.
    if ((to[0] >= '0' && to[0] <= '9') || to[0] == '/' || to[0] == '-') {
      std::string digits = to[0] == '/' ? to.substr(1) : to;
      long id = std::strtol(digits.c_str(), nullptr, 10);
      if (id < 0 || digits.empty() || digits.find_first_not_of("0123456789-") != std::string::npos) {
        s_.out("Invalid IDnum");
        continue;
      }
      m.to = static_cast<std::int32_t>(id);
      break;
    }
    upper_string(to);
    if (to == "ALL") m.to = -1;
    else if (to == "SYSOP") m.to = 0;
    else {
      s_.out("Invalid Addressee");
      continue;
    }
    break;
  }
  for (;;) {
    s_.out("\r\n Subject (blank to quit) => ");
    std::string subj = s_.input_line(60);
    collapse_blanks(subj);
    if (is_blank(subj)) return;
    if (subj.size() < 3) {
      s_.out("Too Short!");
      continue;
    }
    m.subject = subj;
    break;
  }
  // A message to ALL skips both questions and keeps the defaults, neither private nor with a
  // receipt.
  if (m.to != -1) {
    s_.out("\r\n Private Message? (Y/N) => ");
    m.is_private = s_.yes_no() == 'Y';
    s_.out("\r\n Receipt Wanted? (Y/N) => ");
    m.receipt = s_.yes_no() == 'Y';
  }
  // The chosen letter and ten zeros, such as B0000000000, is the form is_new_message_ref()
  // recognises, so the letter carries the conference.
  m.reference = str_printf("%c0000000000", conf);
  run_editor(std::move(m), nullptr);
}

// A null original means a new message. When the editor returns false, the message is dropped
// without being saved.
void Reader::run_editor(OutgoingMessage m, const std::size_t* original) {
  EditorSetup e;
  e.packet = r_.packet;
  e.has_original = original != nullptr;
  e.original = original ? *original : 0;
  e.lines_per_page = r_.lines_per_page;
  Editor ed(e, s_);
  std::vector<std::string> lines;
  if (ed.run(lines)) {
    m.lines = std::move(lines);
    save_message(std::move(m));
  }
}

void Reader::save_message(OutgoingMessage m) {
  if (m.lines.empty()) {
    s_.out("\r\n Nothing to save!! ... Press Any Key ...");
    s_.wait_key();
    s_.out("\r\n");
    return;
  }
  std::string text = reply_packet_message(m);
  std::size_t put = 0;
  platform::rc_t rc = platform::os_write(reply_.fd(), text.data(), text.size(), put);
  if (rc != platform::NO_ERROR) throw SaveFailed{rc};
}

}  // namespace offline
