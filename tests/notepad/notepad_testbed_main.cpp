// Test helper: vsession wired as the program is, with a stand-in for the
// full-screen editor the notepad runs: it shows how many lines it was
// given ("EDITOR HAS n LINES"), then takes lines typed one by one after
// them until "/s" (save: the note stays to be written) or "/a" (abandon).
#include <string>

#include "session/core/globals.h"
#include "session/core/input.h"
#include "session/core/output.h"
#include "session/core/startup.h"
#include "session/messages/workspace.h"
#include "session/wiring.h"

namespace {

void stand_in_editor() {
  workspace_state& w = workspace();
  put_line("EDITOR HAS " + std::to_string(w.editing_text ? w.line_count : 0) + " LINES");
  if (!w.editing_text) w.line_count = 0;
  for (;;) {
    char line[81] = {};
    bool need = session().need_text.exchange(false);
    put_string("> ");
    get_line(line, 80);
    session().need_text = need;
    std::string text(line);
    if (text == "/s") return;
    if (text == "/a") {
      w.note_save = false;
      return;
    }
    if (w.line_count < w.max_lines) set_msg_line(w.line_count++, text);
  }
}

}  // namespace

int main(int argc, char** argv) {
  wire_session();
  editor_seams().ansi_editor = stand_in_editor;
  return vsession_main(argc, argv);
}
