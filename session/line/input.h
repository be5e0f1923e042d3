#pragma once
// All input from the caller comes through get_line: from the line, from
// the local keyboard (the operator may type for the caller) or from a
// playback file; it echoes, edits and limits the line and lets the caller
// chain commands separated by ";".
#include <cstdint>
#include <optional>
#include <string>

// 1 when the caller has input waiting; on a pipe also the line watch (a
// closed pipe ends the session).
[[nodiscard]] int check_input();
// One key as it comes, for the editors: from playback, the local keyboard
// on the console (an extended key: KEY_EXTENDED | its scan code), else the
// caller's line; recorded while the session records.  -1 when the session
// ends or a chat takes the line.
inline constexpr int KEY_EXTENDED = 0x100;
[[nodiscard]] int read_key();
// The line, without CR, zero-terminated in buf (which holds max + 1 bytes).
void get_line(char* buf, std::uint16_t max);
// A line of at most MAX characters read with the session's line modes set
// for it and put back after: NEED_TEXT (an empty line is not taken) and,
// when given, NO_NEWLINE (no line end echoed after it).
[[nodiscard]] std::string read_line_as(std::uint16_t max, bool need_text,
                                       std::optional<bool> no_newline = std::nullopt);
void flush_input();
void clear_chain();
// 'c' continue, 's' stop, 'n' nonstop.
[[nodiscard]] char more_prompt();
void get_cursor(int& row, int& col);
// 'Y' or 'N'.
[[nodiscard]] char get_key();
// "Is this correct? (Y/N) => ": 1 for yes.
[[nodiscard]] int ask_correct();
int press_enter();

// Line entry back to its start (the next get_line is the session's
// first).  Part of reset_session.
void reset_input();

// Recorded in vrecord.n in place of a line typed with dots echoed; met in
// playback, the line is asked of the caller instead.
inline constexpr char RECORD_PLACEHOLDER = 0x01;
