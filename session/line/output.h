#pragma once
// Everything the session sends its caller goes through put_char, which
// collects lines of up to 80 characters, watches the caller's flow
// control and stop keys, pads carriage returns for slow terminals, feeds
// the snoop ring and echoes on the local screen.
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

inline constexpr std::size_t OUT_BUFFER_SIZE = 80;

void put_char(char c);
// The date-prompt mask is applied to a copy; the caller's text stays as it is.
void put_string(std::string_view text);
void put_line(std::string_view text);
void flush_output();
void drain_output();
void clear_screen();
// Foreground and background 0-31; nothing for callers without COLOR or
// with the node's NOANSI.
void set_colour(int fore, int back);
void centre_line(std::string_view text);
// To the local screen only; no fixed-size buffer.
void local_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void set_screen_rows(int rows);
[[nodiscard]] int screen_rows();

// The output layer has one writer at a time: put_char, put_string,
// put_line and flush_output hold it for their whole text.  Another thread
// holds it for what it writes past them (the menu block, say).
[[nodiscard]] std::unique_lock<std::recursive_timed_mutex> output_writer();
// A notice of a thread beside the main one (new mail, the operator's
// text, a page): after what the main thread has buffered, whole, to the
// caller's line and to the session's window when echoed there.  False
// when the session ended before the output was free.
bool put_notice(std::string_view text);

// The output buffer emptied (unsent) and the screen rows back to 25.
// Part of reset_session.
void reset_output();

// The SGR sequence set_colour sends for a colour pair.
[[nodiscard]] std::string colour_sequence(int fore, int back);
// put_string's date-prompt mask: the first "MM/DD/YYYY" (else the first
// "DD.MM.YYYY") shown as mM/dD/yyyy (dD.mM.yyyy).
[[nodiscard]] std::string date_mask(std::string_view text);

// Handles one byte the caller sent while output ran: the stop keys set
// their flags, XOFF holds the output until XON, anything else is dropped.
// hold_ends_on_end: the hold also ends when the session is ending.
void take_flow_byte(std::uint8_t b, bool hold_ends_on_end);
