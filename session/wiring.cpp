/*
 * Connects the session's core and lower rooms to the functions that serve them by filling their
 * tables of function pointers. A lower room calls through its seam and so needs no header of the
 * room above it. It has to run before the session starts, since the seams are called from then on.
 * Lambdas stand where the signature of a seam and its function differ or an argument is fixed.
 */
#include "session/wiring.h"

#include "common/file_layer_hooks.h"
#include "session/menus/bases.h"
#include "session/talk/chat.h"
#include "session/menus/child.h"
#include "session/display/display.h"
#include "session/display/display_ask.h"
#include "session/core/globals.h"
#include "session/core/hooks.h"
#include "session/logon/logon.h"
#include "session/logon/logon_screens.h"
#include "session/logon/logon_steps.h"
#include "session/menus/menu.h"
#include "session/talk/monitor.h"
#include "session/menus/settings.h"
#include "session/core/startup.h"
#include "session/files/ansi_check.h"
#include "session/files/archive_viewer.h"
#include "session/files/download.h"
#include "session/files/file_change.h"
#include "session/files/file_list_archive.h"
#include "session/files/upload.h"
#include "session/files/file_menu.h"
#include "session/files/file_seams.h"
#include "session/files/files.h"
#include "session/jobs/jobs.h"
#include "session/messages/ansi_editor.h"
#include "session/messages/entry.h"
#include "session/messages/file_desc.h"
#include "session/messages/mailbox.h"
#include "session/messages/messages.h"
#include "session/messages/msg_menu.h"
#include "session/messages/msg_search.h"
#include "session/messages/notepad.h"
#include "session/messages/reader.h"
#include "session/messages/workspace.h"
#include "session/sysop/notices.h"
#include "session/sysop/sysop_menu.h"

void wire_session() {
  // A reference to the shared table, so each assignment through s takes effect there.
  startup_seams_t& s = startup_seams();
  s.login = login;
  s.new_user_rec = fresh_online_record;
  s.open_rje_dat = open_rje_dat;
  s.select_bases = select_bases;
  s.logon_screens = logon_screens;
  s.main_menu = main_menu;
  s.file_menu = file_menu;
  lookup_seams().find_file = find_file_record;
  entry_seams().ansi_check_upload = ansi_check_upload;
  file_seams().notice_locked_out = notice_locked_out;
  file_seams().file_download = file_download;
  file_seams().make_file_list = make_file_list;
  file_seams().archive_viewer = archive_viewer;
  file_seams().file_upload = file_upload;
  file_seams().new_file_description = new_file_description;
  file_seams().drop_file_description = drop_file_description;
  // The seam takes no argument, so the mode is fixed here to CHANGE_OWNER.
  file_seams().file_change = [] { file_change(CHANGE_OWNER); };
  s.logoff = logoff;
  s.start_monitor_cmd = start_monitor_cmd;
  menu_seams().sysop_chat = sysop_chat;
  // The wrapper, not group_chat itself, since it sets the group semaphore before the chat and
  // waits on it afterwards.
  menu_seams().group_chat = group_chat_section;
  session_hooks().sysop_chat_hook = answer_f7;
  msg_menu_seams().check_mailbox = check_mailbox;
  logoff_seams().after_logon_screens = mailbox_after_logon;
  // Converts the menu's result to the plain int the seam returns.
  s.msg_menu = [] { return int(msg_menu()); };
  msg_menu_seams().reader = read_msgs;
  msg_menu_seams().scan = scan_msgs;
  msg_menu_seams().search = search_msgs;
  msg_menu_seams().kill = kill_msg;
  ansi_editor_seams().show_msg_header = show_msg_header;
  logon_seams().purge_user_id = purge_user_id;
  // The seam passes an int but bases are numbered in one byte, so only 0 to 255 come through
  // unchanged; 256 would arrive as 0.
  logon_seams().use_msgbase = [](int base) { use_msgbase(static_cast<std::uint8_t>(base)); };
  wire_display();
  wire_jobs();
  wire_sysop();
  wire_display_ask();
  // Assigned after wire_display, so for the seams named here these values are the ones that stand.
  // The result of choose_filebase is dropped.
  display_seams().choose_filebase = [] { (void)choose_filebase(); };
  display_seams().use_filebase = [](int base) { use_filebase(static_cast<std::uint8_t>(base)); };
  display_seams().choose_msgbase = [] { (void)choose_msgbase(); };
  display_seams().use_msgbase = [](int base) { use_msgbase(static_cast<std::uint8_t>(base)); };
  display_seams().base_value = base_display_text;
  // Read at each call, not copied now, so the hook gives the directory as it is at that moment.
  session_hooks().msg_text_dir_hook = [] { return bases().msg_text_dir; };
  session_hooks().period_accounting_hook = [] { (void)login(1); };
  session_hooks().notepad_hook = notepad;
  session_hooks().file_description_hook = describe_file;
  logon_seams().settings_pages = user_settings;
  menu_seams().user_settings = user_settings;
  // run_child gives nothing back that is used here, so the seam reports 0 each time.
  s.child_menu = [] { run_child(); return 0; };
  display_seams().run_child = run_child;
  file_hooks().child_started = [](pid_t pid) { child_pushed(pid); };
  // The pid is dropped: child_popped is not told which child ended, so starts and ends have to
  // come in nested order.
  file_hooks().child_ended = [](pid_t) { child_popped(); };
  editor_seams().ansi_editor = ansi_editor;
  ansi_editor_seams().list_notes = list_notes;
  // Note numbers are narrowed to 16 bits signed, so they must not go above 32767.
  ansi_editor_seams().set_note_title = [](unsigned n) { set_note_title(static_cast<std::int16_t>(n)); };
  msg_menu_seams().enter_msg = enter_msg;
  menu_seams().comment_to_sysop = comment_to_sysop;
  logoff_seams().comment_at_logoff = comment_at_logoff;
  logon_seams().comment_at_logoff = comment_at_logoff;
  reader_seams().reply_editor = reply_editor;
  reader_seams().check_remote_address = check_remote_address;
  reader_seams().edit = edit_msg_text;
}
