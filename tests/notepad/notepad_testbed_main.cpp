// Test helper: vsession wired as the program is, with a stand-in for the
// full-screen editor the notepad runs: it shows how many lines it was
// given ("EDITOR HAS n LINES"), then takes lines typed one by one after
// them until "/s" (save: the note stays to be written) or "/a" (abandon).
// With $TESTBED_DESCRIBE the main menu, before its first run, calls the
// file change menu's description seam twice for the file of that name
// (a new description, then the one saved edited) and shows after each
// the file record's DESFILE and whether the description is found again.
#include <cstdlib>
#include <string>

#include "common/field_text.h"
#include "common/file_rec.h"
#include "common/text.h"

#include "session/core/globals.h"
#include "session/core/hooks.h"
#include "session/core/startup.h"
#include "session/line/input.h"
#include "session/line/output.h"
#include "session/messages/messages.h"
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

void describe_twice(const char* name) {
  // File records keep their names upper-cased; the name is looked for as typed.
  std::string upper(name);
  upper_string(upper);
  file_rec f{};
  set_field_text(f.NAME, upper);
  for (int pass = 0; pass < 2; ++pass) {
    session_hooks().file_description_hook(f);
    std::string look(name);
    int found = find_file_description(look);
    put_line("DESFILE=" + std::to_string(f.DESFILE) + " FOUND=" + std::to_string(found) + " AS " + look);
  }
}

using menu_fn = int (*)();
menu_fn& real_main_menu() {
  static menu_fn menu = nullptr;
  return menu;
}

int main_menu_after_describing() {
  static bool described = false;
  if (!described) {
    described = true;
    if (const char* name = std::getenv("TESTBED_DESCRIBE")) describe_twice(name);
  }
  return real_main_menu() ? real_main_menu()() : 0;
}

}  // namespace

int main(int argc, char** argv) {
  wire_session();
  editor_seams().ansi_editor = stand_in_editor;
  real_main_menu() = startup_seams().main_menu;
  startup_seams().main_menu = main_menu_after_describing;
  return vsession_main(argc, argv);
}
