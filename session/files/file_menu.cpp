/*
 * Runs the file menu as a loop: build the prompt for the current base, draw the menu, wait for a
 * choice and hand its number to run_option. A true result from run_option leaves the menu with the
 * code it set; after a false one the loop starts again. Some commands are called directly, others
 * through the function pointers of file_seams. The listings share two stop flags, which the
 * listing helper raises around a command and the loop clears before each drawing.
 */
#include "session/files/file_menu.h"

#include <string>

#include "common/node_config.h"
#include "common/text.h"
#include "common/user_rec.h"
#include "session/line/activity.h"
#include "session/menus/bases.h"
#include "session/display/display.h"
#include "session/core/globals.h"
#include "session/line/input.h"
#include "session/logon/logon.h"
#include "session/menus/menu.h"
#include "session/line/output.h"
#include "session/files/file_info.h"
#include "session/files/file_seams.h"
#include "session/files/find_files.h"
#include "session/files/files.h"
#include "session/files/listing.h"
#include "session/files/marked.h"

namespace {

node_config& cfg() { return *session().node_cfg; }
user_rec& me() { return *session().online_user; }

// Taken as 16 unsigned bits, a level of -1 would read as 65535, so a negative setting raises the
// bar for an option instead of lowering it.
std::uint16_t option_level(int i) { return static_cast<std::uint16_t>(cfg().FILEMENU_LVL[i]); }
bool allowed(int i) { return option_level(i) <= me().LEVEL; }

unsigned cur_base() { return session().cur_filebase.load(); }
const char* base_name() { return bases().filebase_name.c_str(); }

option_menu file_menu_spec() {
  option_menu m;
  m.options = FILE_OPTIONS;
  m.keys = cfg().FILEMENU_KEY;
  m.texts = cfg().FILEMENU_TXT;
  m.header = config_text(cfg().FILEMENU_HDR);
  m.file = dir_file(config_text(cfg().MENU_DIR), "FILEMENU");
  m.probe = dir_file(config_text(cfg().MENU_DIR), "filemenu");
  m.allowed = allowed;
  return m;
}

void show_display(std::string_view name) { (void)show_file(dir_file(config_text(cfg().DISPLAY_DIR), name)); }

// A listing command, with the stop checks on while it runs.
template <class F>
void listing(F run) {
  // Both flags must be up before RUN starts. Clearing them afterwards keeps later prompts of the
  // same command, such as the save after new files, out of the stop checks.
  files().list_stop_enabled = true;
  session().stop_checking = true;
  run();
  files().list_stop_enabled = false;
  session().stop_checking = false;
}

void run_seam(void (*seam)()) {
  if (seam) seam();
}

void change_filebase() {
  put_string("\r\n");
  // The result of choose_filebase is ignored: comparing the base before and after decides, so
  // choosing the same base again logs nothing.
  const unsigned before = cur_base();
  (void)choose_filebase();
  if (cur_base() != before) log_activity(str_printf("Changed FILEBASE to %u (%s)", cur_base(), base_name()));
  put_string("\r\n");
}

// The option's action; true when the menu is left with CODE.
bool run_option(int i, int& code) {
  const file_seams_t& s = file_seams();
  switch (i) {
    case FILE_QUIT: code = 0; return true;
    case FILE_INFO: file_info(); break;
    case FILE_LIST: listing([] { (void)file_list(); }); break;
    case FILE_DL:
      // An empty pointer falls through to the menu; a nonzero result from the download ends the
      // session.
      if (s.file_download && s.file_download() != 0) {
        code = -1;
        return true;
      }
      break;
    case FILE_UL: run_seam(s.file_upload); break;
    case FILE_NEW:
      listing(new_files);
      // Of the three listings, only this one is followed by saving the caller's record.
      save_user();
      break;
    case FILE_SRCH: listing(file_search); break;
    case FILE_STATS: file_stats(); break;
    case FILE_GOODBYE:
      if (cfg().VERIFY_GOODBYE) {
        put_string("Disconnect? (Y/N) => ");
        if (get_key() != 'Y') break;
      }
      code = -1;
      return true;
    case FILE_HELP:
      if (show_file(dir_file(config_text(cfg().HELP_DIR), "FILEHELP")) == 0) put_line("Help not available!");
      put_string("\r\n");
      (void)press_enter();
      break;
    case FILE_EXT: run_seam(s.archive_viewer); break;
    case FILE_READ: read_text_file(); break;
    case FILE_CHANGE: run_seam(s.file_change); break;
    case FILE_MAKELIST: run_seam(s.make_file_list); break;
    case FILE_BASE: change_filebase(); break;
    case FILE_OPT1: show_display("FILEOPT1"); break;
    case FILE_OPT2: show_display("FILEOPT2"); break;
    case FILE_UTILS: marked_utilities(); break;
    default: put_line("Invalid Command"); break;
  }
  return false;
}

}  // namespace

int file_menu() {
  display().message_mode = false;
  log_activity(str_printf("IN FILE MENU (FileBase %u)", cur_base()));
  menu().block_state = 0;
  option_menu spec = file_menu_spec();
  find_menu_files(spec);
  for (;;) {
    if (session().session_ending.load()) return 0;
    reset_stop_flags();
    session().stop_checking = false;
    files().list_stop_enabled = false;
    if (session().chat_request.load()) return 0;
    // Built anew each round because a command may have changed the base; %03u shows base 2 as 002.
    std::string prompt = str_printf("FileBase %03u \"%s\"\r\nFile Menu (", cur_base(), base_name());
    // When nothing was drawn, going round again repeats the session and chat checks before the
    // next attempt.
    if (!draw_option_menu(spec, prompt)) continue;
    int option = -1;
    for (;;) {
      send_menu_prompt(prompt);
      option = read_menu_choice(spec);
      if (option == MENU_CHAT) return 0;
      // FILE_QUIT is 0, so this ends the inner loop too; other negative answers ask again.
      if (option == MENU_ENDING) option = FILE_QUIT;
      if (option >= 0) break;
    }
    // The session may have ended while the prompt waited, and then the chosen command must not
    // run.
    if (session().session_ending.load()) return 0;
    put_string("\r\n");
    int code = 0;
    if (run_option(option, code)) return code;
  }
}
