#pragma once
// Display files: the screens of the system, with their command language.
// show_file finds NAME.scr or NAME.bbs, unscrambles a scrambled file,
// pages plain text with its own More prompt, watches the stop keys and
// runs the commands introduced by the command character.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/callback_list.h"

inline constexpr int DISPLAY_VARS = 100;
inline constexpr std::size_t STRING_SIZE = 130;  // 129 characters and a zero
inline constexpr int CALL_STACK = 50;
inline constexpr int NESTING_CAP = 16;
inline constexpr int NO_COPY_HANDLE = 999;
inline constexpr std::uint32_t NO_RETURN = 0xFFFFFFFFu;

// The variable store and the flags callers set around show_file; one per
// session, shared by every display file.
struct display_state {
  char STRING[DISPLAY_VARS][STRING_SIZE] = {};
  std::int32_t TALLY[DISPLAY_VARS] = {};
  std::uint32_t label_table[DISPLAY_VARS] = {};
  bool keep_vars = false;
  bool share_vars = false;
  std::string display_name;
  bool answer_header_due = false;
  bool plain_values = false;
  std::uint16_t carry_count = 0;
  bool carry_count_in = false;
  bool message_mode = false;
  char msg_cmd_char = 0;
  // The shown message's author: FROM (-1: the system) and FROM_PSERNUM.
  std::int32_t msg_from = -1;
  std::uint32_t msg_from_sernum = 0;
  bool copy_mode = false;
  int copy_handle = NO_COPY_HANDLE;
  bool commands_off = false;
  bool mail_exchange = false;
  bool display_stopped = false;
  // Commands run since the last character shown, in the files of one
  // show_file: too many, and the display gives up.
  long silent_commands = 0;
  std::uint32_t return_slot = NO_RETURN;
  // Nested display files open inside each other (capped).
  int nesting = 0;
  // expand_variable's capture: the value goes here instead of the line.
  bool capture_mode = false;
  char capture_text[132] = {};
  // Set around E0 and E1: the child program or remote job takes its
  // program from STRING 0, its arguments from STRING 1, its flags from TALLY 0.
  bool from_display = false;
  // The callback list's keys, made at their first use.
  bool callback_keys_ready = false;
  // U67 and U68: the last message text the caller saved and the last file
  // he uploaded in this session (message entry and the uploads set them).
  std::string last_message_text;
  std::string last_upload;
  callback_keys cb_keys{};
};
[[nodiscard]] display_state& display();
// Part of reset_session.
void reset_display();

// 1 when the file was found and shown (an empty one counts), 0 when it was
// not found or asked for 0 itself.  NAME is a path with or without an
// extension.
[[nodiscard]] std::uint16_t show_file(std::string_view name);

// A text that holds no command, shown as blocks: a plain file for a
// caller with the More prompt a page at a time, anything else at once; in
// copy mode written to the copy handle.  The line count of the last page.
std::uint8_t show_file_blocks(std::string_view text, bool ansi);

// What the current bases give the display values (V1-V78, V87, U43, U52,
// U56-U61).
enum class base_item {
  file_area_dir,    // area 0-25 of the current file base
  file_area_desc,
  conf_name,        // conference 0-25 of the current message base
  msg_text_dir,
  free_areas,       // letters
  read_confs,
  write_confs,
  list_confs,
  upload_areas,
  download_areas,
  list_areas,
};

// Base 0's tables, from the node's configuration and the caller's record.
[[nodiscard]] std::string base_zero_text(base_item item, int index);

// The commands that belong to other rooms (questionnaires, dates, file
// lookup, saved variables, child programs, bases).  Each starts empty and
// does nothing; N and Z get the text read after their argument.
struct display_seams_t {
  void (*number_command)(int n, std::string_view text) = nullptr;  // N
  void (*string_command)(int n, std::string_view text) = nullptr;  // Z
  // D F J M Q Y $ & by their letter.
  void (*variable_command)(char letter, int n) = nullptr;
  // E0: the child program of STRING 0 (from_display is set around it).
  void (*run_child)() = nullptr;
  // E1: the remote job of the same variables.
  void (*run_remote_job)() = nullptr;
  // E80 / E82: the caller chooses a file / message base; E81 / E83: base
  // n becomes current.  TALLY 0 then takes the current base's number.
  void (*choose_filebase)() = nullptr;
  void (*use_filebase)(int base) = nullptr;
  void (*choose_msgbase)() = nullptr;
  void (*use_msgbase)(int base) = nullptr;
  // Before every display: true the first time of the session (the
  // character table is loaded then).
  bool (*load_xcmd_sub)() = nullptr;
  // The current bases' tables, from the base selection.  Empty: base 0
  // (current from the start) is read from the node's configuration and the
  // caller's record, and another base shows empty values.
  std::string (*base_value)(base_item item, int index) = nullptr;
  // Takes the place of end_session for C17 and E99 (the display then ends);
  // the interpreter's fuzz target keeps its process that way.
  void (*end_session)() = nullptr;
};

// C17 and E99: the session's end, or the seam's in its place.
void display_end_session();
[[nodiscard]] display_seams_t& display_seams();

// Presentation commands: colours (A), the shown values (O, U, V), the
// backslash's character where it is one a message may show, and the C
// codes of paging, clearing, skipping, hiding, literal text and the end
// of the display.  Text one caller wrote for others (message mode) runs
// only these, and only those of them its author's rights allow; every
// other command (files, programs, the command chain, questions,
// assignments, jumps, waits, logging, the session's end) is shown as
// text.  LETTER is upper case; ARG is the command's argument.
[[nodiscard]] bool presentation_command(char letter, int arg);

// The E command of code CODE (E10-E13 here, the others through the seams
// and the callback list).
void extended_command(int code);

// True for a program the sysop lists: a file in EXTERNAL_DIR or RJE_DIR,
// as the child would be started (in EXTERNAL_DIR, never through a shell).
// E0 and E1 start nothing else, whatever a STRING value names.
[[nodiscard]] bool display_program_listed(std::string_view program);

// Prints (or captures) one value of class O, U or V.
void expand_variable(char klass, std::int16_t index);
// The text of a value ("" for an unknown class or index).
[[nodiscard]] std::string variable_text(char klass, std::int16_t index, bool& known);

// A PC text attribute as set_colour's foreground (blink adds 16) and background.
void split_attribute(int attribute, int& fore, int& back);

// Condition of B and K ("N1>5", "Z2~\"ab\"").
[[nodiscard]] bool test_condition(std::string_view text);

// What a display file does with a path it names (a STRING value may hold
// a caller's answer).  write: created, written or deleted; only inside the
// node's SYSOUT_DIR or WORK_DIR.  show: shown as a display file; inside its
// bulletin, menu, help, display, EXTERNAL_DIR and RJE_DIR folders and its
// file areas.  read: read or looked for (& and ?); inside either.  None
// ever reaches the system's own databases, key files or configurations.
enum class path_use { show, read, write };
// The path resolved as the file layer will reach it ("..", links, case,
// remapdir), or "" when USE may not reach it.
[[nodiscard]] std::string display_file_path(std::string_view path, path_use use);
[[nodiscard]] bool display_path_allowed(std::string_view path, path_use use);

// The Ctrl-X stop of listings and the menus' reset.
[[nodiscard]] int check_stop();
void reset_stop_flags();

// The session's seams filled: a base name of DISPLAY_DIR for the start-up,
// a path for the logon.
void wire_display();
