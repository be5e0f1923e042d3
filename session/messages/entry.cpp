#include "session/messages/entry.h"

#include <string>

#include "common/text.h"
#include "session/core/bases.h"
#include "session/core/globals.h"
#include "session/core/input.h"
#include "session/core/output.h"
#include "session/messages/messages.h"
#include "session/messages/workspace.h"

namespace {

user_rec& me() { return *session().online_user; }

// The yes/no answer length: one key with HOTKEYS.
std::uint16_t yes_no_len() { return me().HOTKEYS ? 1 : 2; }

// get_line in answer mode: an empty line is taken, no CR LF of its own.
std::string answer_line(std::uint16_t max) {
  bool need = session().need_text.exchange(false);
  bool nl = session().no_newline.exchange(true);
  std::string buf(max + 1u, '\0');
  get_line(buf.data(), max);
  session().need_text = need;
  session().no_newline = nl;
  buf.resize(std::char_traits<char>::length(buf.c_str()));
  return buf;
}

// get_line in command mode: an empty Enter is ignored, CR LF echoed.
std::string command_line(std::uint16_t max) {
  bool need = session().need_text.exchange(true);
  bool nl = session().no_newline.exchange(false);
  std::string buf(max + 1u, '\0');
  get_line(buf.data(), max);
  session().need_text = need;
  session().no_newline = nl;
  buf.resize(std::char_traits<char>::length(buf.c_str()));
  return buf;
}

void show_confs(const char* title, const letter_list& list) {
  put_line(title);
  for (char c : list) {
    char up = to_upper(c);
    if (up < 'A' || up > 'Z') continue;
    put_line(std::string(1, up) + " = " + bases().conf_names[up - 'A']);
  }
  put_string("\r\n");
}

bool in_list(const letter_list& list, char letter) {
  for (char c : list)
    if (to_upper(c) == letter) return true;
  return false;
}

}  // namespace

entry_seams_t& entry_seams() {
  static entry_seams_t seams;
  return seams;
}

void reset_entry() { entry_seams() = entry_seams_t{}; }

void show_read_confs() { show_confs("\r\n Allowed conferences you can READ from:\r\n", bases().read_confs); }
void show_write_confs() { show_confs("\r\n Allowed conferences you can WRITE to:\r\n", bases().write_confs); }

char choose_conf(char mode) {
  mode = to_upper(mode);
  if (mode == 'W') {
    char pre = to_upper(static_cast<char>(bases().conf_choice));
    if (pre >= 'A' && pre <= 'Z' && in_list(bases().write_confs, pre)) return pre;
  }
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

void choose_editor(char conf) {
  if (conf == 0) conf = choose_conf('W');
  if (conf == 0) return;
  msg_rec& m = messages().cur_msg;
  m.MSGXCMD = session().node_cfg->XCMD_CHAR;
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
    workspace().line_count = 0;
    if (k == 'A') {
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

// Filled in by the entry dialogue's own commits.
void enter_msg() {}
int store_msg() { return 0; }
std::uint16_t count_words() { return 0; }
int preview_msg() { return 0; }
void comment_to_sysop() {}
void comment_at_logoff(std::string_view) {}
int check_remote_address(std::string_view) { return -1; }
