#pragma once
// What the files of the ask commands share among themselves.
#include <cstdint>
#include <string>
#include <string_view>

// STRING n as a text, and set (cut to its 129 characters).
[[nodiscard]] std::string_view string_value(int n);
void set_string_value(int n, std::string_view text);

struct answer_options {
  bool accept_empty = false;  // an empty answer returns
  bool keep_line = false;     // no CR LF after the answer
  bool dots = false;          // dots echoed
};
// One answer of at most MAX characters through get_line.
[[nodiscard]] std::string ask_answer(std::uint16_t max, answer_options options);

// The session-wide state of the ask commands.
struct ask_state {
  unsigned char xcmd_table[256] = {};
  bool xcmd_read = false;
  bool xcmd_pending = true;
  bool slots_cleared = false;
  bool slot_used[100] = {};
};
[[nodiscard]] ask_state& ask();
