#pragma once
// Writing messages: the entry dialogue with its addressee and read-right
// checks, the conference choice, the saving of the workspace into a text
// file and a msg.dat record, the carbon copies, the comments to the sysop
// and the preview.  The editors (workspace.h) call store_msg and
// preview_msg.
#include <cstdint>
#include <string>
#include <string_view>

// The message menu's ENTER command.
void enter_msg();

// MODE 'R', 'W' or 'L' (any case): the chosen conference letter, upper
// case, or 0 when the caller gave none.
[[nodiscard]] char choose_conf(char mode);
void show_read_confs();
void show_write_confs();

// Saves cur_msg and the workspace: 1 when saved, 0 when not (an empty
// message, no words, no text file).
[[nodiscard]] int store_msg();
// Words of at least two characters in the workspace.
[[nodiscard]] std::uint16_t count_words();
// Shows the workspace as readers will see it: 1 when shown.
int preview_msg();

// The main menu's comment; the logoff's and the logon's comment with its
// reason.
void comment_to_sysop();
void comment_at_logoff(std::string_view reason);

// An address on another system ("$system/ID"): -1 the caller may not send
// remote mail, 0 malformed, 1 accepted (cur_msg's TO_PSERNUM and TO set).
[[nodiscard]] int check_remote_address(std::string_view entry);

// What entry reaches that is built elsewhere.  Empty: every text passes.
struct entry_seams_t {
  // The scan of a saved text for harmful keyboard redefinitions: 1 when
  // one was found (the scan has locked the caller out and told the
  // sysop), 2 when the scan could not run (the message is taken back).
  int (*ansi_check_upload)(const std::string& path) = nullptr;
};
[[nodiscard]] entry_seams_t& entry_seams();

// Part of reset_session.
void reset_entry();

// The reader's reply: the editor for the reply prepared in cur_msg in
// conference CONF; true when it was saved.
[[nodiscard]] bool reply_editor(char conf);
// The reader's edit of cur_msg's text at PATH: its lines into the
// workspace and an editor; the save rewrites the text and the record.
void edit_msg_text(const std::string& path);
