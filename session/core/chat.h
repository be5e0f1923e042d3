#pragma once
// Talking: the sysop chat between the caller and the sysop at the
// session's own keyboard, kept in syschat.log, and the group chat of the
// callers of all nodes over the nodes' chat slots.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/node_config.h"
#include "platform/rc.h"
#include "platform/sem.h"

inline constexpr std::size_t CHAT_WRAP_AT = 72;  // a longer line is wrapped

struct chat_state {
  // The line being typed in either chat: only the thread that runs the
  // chat touches it (syschat, or the main thread in group chat).
  std::string line;
  int speaker = 0;  // 0 none yet, 32 the caller, 36 the sysop
  std::string caller_colour, sysop_colour;
  std::atomic<bool> chat_end{false};
  std::atomic<bool> keyboard_busy{false};
  int log_handle = platform::NO_HANDLE;  // syschat.log, or none
  // Group chat: the slot texts last acted on.
  std::string seen[NODE_COUNT];
  // The sysop's F7 runs the chat from line entry.
  std::atomic<bool> f7_call{false};
  // Set while the sysop chat runs; the main thread waits for its clear.
  platform::RamSemaphore sysop_sem;
  // Set by the main menu for the time of group chat, cleared by it.
  platform::RamSemaphore group_sem;
};
[[nodiscard]] chat_state& chat();
// Part of reset_session.
void reset_chat();

// The sysop chat: from the main menu (the page answered, the operator's
// request) or the sysop's F7.  Runs until the sysop ends it with F7.
void sysop_chat();
// F7 at the session's keyboard during line entry: the chat at once.
void answer_f7();
// The group chat, from the main menu's chat option (which sets and waits
// for the group-chat semaphore around it).
void group_chat();
void group_chat_section();

// The chat thread and its pieces (the tests drive them).
void syschat();
void chat_keyboard();
// Word wrap of the chat line after each character.
void chat_wrap();

// syschat.log: opened for the next chat, positioned so that only a final
// Ctrl-Z is written over; the handle, or NO_HANDLE when it cannot be
// opened or created.  The opening and closing lines of a chat.
[[nodiscard]] int open_chat_log(const std::string& path);
void chat_log_begin(int h, std::string_view caller_name, std::uint32_t id);
void chat_log_line(int h, std::string_view text);
void chat_log_end(int h);

// The text a group-chat line puts into the own slot ("" for none), and
// what a slot of another node shows this node ("" for nothing).
[[nodiscard]] std::string group_slot_text(int node, std::string_view line);
[[nodiscard]] std::string group_shown_text(int slot, int node, std::string_view text);
