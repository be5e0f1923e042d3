/*
 * Shows a message's header in colour and hands back what a reply and the text display need from
 * it. show_message_header takes packet lines one at a time, passes each line it knows to its own
 * display step and stops after the "REF #" line, so the position it returns is the first line of
 * the text. What comes from the packet passes through safe on its way to the screen, while the
 * subject in MessageHead is kept as the packet has it.
 */
#include "offline/message_view.h"

#include "common/caller_text.h"
#include "common/offline_text.h"
#include "offline/packet.h"

namespace offline {

namespace {

// An offset at or past the end gives an empty string, so a line that stops right after its label
// does not make substr throw.
std::string from(std::string_view line, std::size_t at) {
  return at < line.size() ? std::string(line.substr(at)) : std::string();
}

std::string safe(std::string_view text) { return shown_caller_colour_text(text); }

// "FROM:" / "  TO:" lines: label, then the rest.
void show_party(const Screen& s, std::string_view line, std::string_view key, MessageHead* m) {
  auto p = line.find(key);
  s.color(10);
  // KEY ends with a blank that is left off here and sent on its own: "FROM: " goes out as "FROM:"
  // and then " ".
  s.out(key.substr(0, key.size() - 1));
  s.out(" ");
  s.color(15);
  s.out(safe(from(line, p + key.size())));
  s.out("\r\n");
  if (m) {
    const ReplyTarget t = reply_target_of(line.substr(p));
    m->reply_to = t.id;
    m->reply_system = t.system;
  }
}

// "DATE: 06/01/2025  TIME: 12:00 (RECEIVED 06/02/2025 09:15)" splits at "TIME: " and then at the
// bracket, into the date, "12:00" and the received part. Without "TIME: " the whole rest counts as
// the date.
void show_date(const Screen& s, std::string_view line) {
  std::string rest = from(line, line.find("DATE: ") + 6);
  std::string date = rest, time, received;
  if (auto t = rest.find("TIME: "); t != std::string::npos) {
    date = rest.substr(0, t);
    time = rest.substr(t + 6);
    if (auto b = time.find('('); b != std::string::npos) {
      received = time.substr(b);
      time.resize(b);
    }
  }
  while (!date.empty() && date.back() == ' ') date.pop_back();
  while (!time.empty() && time.back() == ' ') time.pop_back();
  s.color(10);
  s.out("DATE:  ");
  s.color(15);
  s.out(safe(date));
  s.out(" ");
  s.color(10);
  s.out("TIME: ");
  s.color(15);
  s.out(safe(time));
  if (!received.empty()) {
    s.out(" ");
    s.color(14);
    s.out(safe(received));
  }
  s.out("\r\n");
}

// LINE must contain "REF #", which the caller has checked. "TIMES READ: 3   REF # B0000001234" is
// split after its colon into label and value; "<PRIVATE>" has no colon and is shown whole in
// colour 4.
void show_reference(const Screen& s, std::string_view line) {
  auto r = line.find("REF #");
  std::string before(line.substr(0, r));
  if (auto colon = before.find(": "); colon != std::string::npos) {
    s.color(10);
    s.out(safe(before.substr(0, colon + 2)));
    s.color(15);
    s.out(safe(before.substr(colon + 2)));
  } else {
    s.color(4);
    s.out(safe(before));
  }
  s.color(10);
  s.out("REF #");
  s.out(" ");
  s.color(15);
  std::string rest = from(line, r + 5);
  if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
  s.out(safe(rest));
}

}  // namespace

std::string shown_text_line(std::string_view line) { return safe(line) + "\r\n"; }

MessageHead show_message_header(const Screen& s, std::string_view packet, std::size_t pos) {
  MessageHead m;
  std::string line;
  // The header's keywords begin their lines, as the exporter writes them:
  // a subject or a name that holds one stays what it is.
  while (take_packet_line(packet, pos, line, PACKET_LINE_MAX)) {
    if (line.starts_with("CONF: ")) {
      s.color(10);
      s.out("CONF:");
      s.out(" ");
      s.color(11);
      s.out(safe(from(line, 6).substr(0, 1)));
      s.out(" ");
      s.color(15);
      s.out(safe(from(line, 8)));
      s.out("\r\n");
    } else if (line.starts_with("SUBJ: ")) {
      std::string subj = from(line, 6);
      // One reply mark is taken off both the shown and the returned subject; a second one would
      // stay.
      if (subj.starts_with("(R) ")) subj.erase(0, 4);
      s.color(10);
      s.out("SUBJ:");
      s.out(" ");
      s.color(15);
      s.out(safe(subj));
      s.out("\r\n");
      m.subject = subj;
    } else if (line.starts_with("FROM: ")) {
      show_party(s, line, "FROM: ", &m);
    } else if (line.starts_with("  TO: ")) {
      show_party(s, line, "  TO: ", nullptr);
    } else if (line.starts_with("DATE: ")) {
      // This test looks anywhere in the line, so it must come after the others: a subject with
      // "REF #" in it has already been taken as a subject.
      show_date(s, line);
    } else if (line.find("REF #") != std::string::npos) {
      show_reference(s, line);
      m.reference = reference_of(line);
      break;
    }
  }
  s.out("\r\n");
  s.color(11);
  // POS was moved on by each line taken, so it now stands behind the "REF #" line, or where the
  // lines ran out if there was none.
  m.text_pos = pos;
  return m;
}

}  // namespace offline
