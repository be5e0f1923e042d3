#pragma once
// The message workspace: the lines of the text being written or edited,
// held by one activity at a time (an editor run through choose_editor,
// the notepad, a file description), and the flags the editors and their
// callers pass between them.  The two editors fill it; store_msg and
// preview_msg (entry.h) read it.
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

inline constexpr std::uint16_t MSG_MAX_LINES = 150;
// 80 characters and the terminator.
inline constexpr std::size_t MSG_LINE_SIZE = 81;
// What the editors let the caller type on one line.
inline constexpr std::size_t MSG_TYPED_MAX = 72;

using msg_line_t = std::array<char, MSG_LINE_SIZE>;

struct workspace_state {
  // The lines, MSG_MAX_LINES of them between alloc_msg_lines and
  // free_msg_lines, none otherwise; each zero-terminated.
  std::vector<msg_line_t> msg_lines;
  std::uint16_t line_count = 0;
  std::uint16_t max_lines = MSG_MAX_LINES;

  // Set by store_msg when it appended a new record; cleared before an
  // editor runs.
  bool msg_saved = false;
  // An existing text is edited (notepad, file description, the reader's
  // edit): the editors start from the lines already here, store_msg
  // grants no typing compensation and clears TIMESREAD.
  bool editing_text = false;
  // A comment that explains a verification mismatch: it keeps its
  // subject and cannot be abandoned.
  bool forced_comment = false;

  // The notepad: running, its note to be written by the notepad itself
  // when the editor's save ends it (a confirmed abandon clears it), the
  // note's number.
  bool in_notepad = false;
  bool note_save = false;
  std::uint16_t note_number = 0;

  // While a file description is written or edited
  // (messages().writing_file_description), the editors leave here 1 when
  // its text was saved and 0 when not; the file record's DESFILE takes it.
  std::int32_t desfile = 0;
};
[[nodiscard]] workspace_state& workspace();
// Part of reset_session.
void reset_workspace();

// The 150 lines, each emptied; MSGXCMD of cur_msg takes the node's
// XCMD_CHAR.  A failed allocation ends the session as out of memory.
void alloc_msg_lines();
void free_msg_lines();
[[nodiscard]] bool msg_lines_held();

// Line I (from 0) of the workspace; an empty view outside the workspace.
[[nodiscard]] std::string_view msg_line(std::size_t i);
// Line I takes TEXT, cut to 80 characters; nothing outside the workspace.
void set_msg_line(std::size_t i, std::string_view text);

// The editors' end of a save: msg_saved and, for a file description,
// desfile follow SAVED.
void note_editor_saved(bool saved);

// What another room serves to the editors.  Empty: choosing the ANSI
// editor does nothing (the text stays empty).
struct editor_seams_t {
  // The full-screen editor over the workspace, for cur_msg.
  void (*ansi_editor)() = nullptr;
};
[[nodiscard]] editor_seams_t& editor_seams();

// The line editor over the workspace, for cur_msg (line_editor.cpp).
void line_editor();

// Runs the editor of the caller's choice on cur_msg in conference CONF
// (0: asked first, and 0 from that returns at once).  The caller prepares
// cur_msg; CONF, MSGXCMD and FILENAME are set here, and the workspace is
// held for the editor's run.
void choose_editor(char conf);
