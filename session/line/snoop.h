#pragma once
// The snoop ring: the node's last 1023 characters of output in the shared
// segment "\sharemem\remsnoop.%d", which the operator's snoop reads from
// another process.  A single zero byte marks where the next character
// goes; the text after it (wrapping) is the output, oldest first.
#include <cstddef>
#include <cstdint>
#include <string_view>

inline constexpr std::size_t SNOOP_SIZE = 1024;

// Allocates and clears the ring; on failure a local note and no ring.
void snoop_alloc();
// Appends to the ring (allocating it at first use), then echoes the text
// on the local screen (not on the console line, whose output is the screen).
void snoop_add(std::string_view text);
// Appends to the ring without the echo.
void snoop_store(std::string_view text);
// Flushes the output and takes a copy of the ring for redraw_screen.
void snoop_copy();
// Sends the caller the copy taken by snoop_copy again, from its oldest
// complete line on.
void redraw_screen();

// Forgets the ring (its segment is the line layer's, freed by
// reset_line_layer) and the copy.  Part of reset_session.
void reset_snoop();

// True once the ring has been tried (the session's first output).
[[nodiscard]] bool snoop_started();
// The ring itself (nullptr when there is none).
[[nodiscard]] const std::uint8_t* snoop_ring();
// Name of node n's ring segment.
[[nodiscard]] std::string_view snoop_segment_name(int node, char (&buf)[40]);
