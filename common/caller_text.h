#pragma once
// Text one caller wrote, made safe to show to another caller (messages,
// file descriptions, chat lines).  Colour (SGR) and cursor movement and
// clearing stay; everything that makes the reader's terminal do more than
// draw is dropped: control strings (OSC, DCS, SOS, PM, APC), the terminal
// reset and other lone escapes, the identify, status and attribute
// requests a terminal answers into the reader's input, the 8-bit forms of
// those introducers, control bytes other than BEL, BS, TAB, LF, FF and CR,
// and 0xFF, which a pipe client takes as the start of a control pair.
#include <string>
#include <string_view>

[[nodiscard]] std::string shown_caller_text(std::string_view text);
// The same, keeping colour (SGR) alone: cursor movement, erasing and the
// cursor's save and restore go too, for text drawn into a screen whose
// layout the showing program keeps (the offline reader's message text).
// That screen is cells of the code page, so every 8-bit byte stays.
[[nodiscard]] std::string shown_caller_colour_text(std::string_view text);

// True for a byte the above keeps where it stands on its own (outside an
// escape sequence).
[[nodiscard]] bool caller_text_byte_kept(unsigned char c);
