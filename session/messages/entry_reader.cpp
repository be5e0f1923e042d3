// What message entry serves to the reader: the editor of a reply, and the
// edit of a message's stored text.
#include <string>

#include "common/msg_text.h"
#include "common/text.h"
#include "session/core/globals.h"
#include "session/line/input.h"
#include "session/line/output.h"
#include "session/messages/entry.h"
#include "session/messages/messages.h"
#include "session/messages/workspace.h"

bool reply_editor(char conf) {
  // The reply is a new record, whatever was read before it.
  messages().cur_msg_pos = NO_MSG_POS;
  messages().cur_msg.RECNUM = MSG_RECNUM_NEW;
  workspace().msg_saved = false;
  choose_editor(conf);
  return workspace().msg_saved;
}

void edit_msg_text(const std::string& path) {
  std::string text;
  if (read_msg_text(path, msg_text_key(), text) != 0) {
    put_char('\a');
    put_line("\r\n System Error: Can't Edit Message\r\n");
    (void)press_enter();
    return;
  }
  if (std::size_t z = text.find('\x1a'); z != std::string::npos) text.resize(z);
  alloc_msg_lines();
  workspace_state& w = workspace();
  std::size_t n = 0, at = 0;
  bool too_long = false;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? text.size() : end + 1;
    if (std::size_t cr = line.find('\r'); cr != std::string::npos) line.resize(cr);
    // A line longer than a workspace line takes several, as it is read.
    do {
      if (n >= MSG_MAX_LINES) {
        too_long = true;
        break;
      }
      set_msg_line(n++, std::string_view(line).substr(0, MSG_LINE_SIZE - 1));
      line.erase(0, std::min(line.size(), MSG_LINE_SIZE - 1));
    } while (!line.empty());
    if (too_long) break;
  }
  if (too_long) {
    put_char('\a');
    put_line("\r\n System Error: Insufficient memory to edit message!\r\n");
    free_msg_lines();
    return;
  }
  w.line_count = static_cast<std::uint16_t>(n);
  w.editing_text = true;
  put_string("\r\nUse ANSI Editor? (Y/N) => ");
  if (get_key() == 'Y' && editor_seams().ansi_editor) editor_seams().ansi_editor();
  else line_editor();
  w.editing_text = false;
  free_msg_lines();
}
