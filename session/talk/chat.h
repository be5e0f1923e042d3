#pragma once
// Talking: the sysop chat between the caller and the sysop at the
// session's own keyboard, kept in syschat.log, and the group chat of the
// callers of all nodes over the nodes' chat slots.
#include <atomic>
#include <cstdint>
#include <mutex>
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
  // Its writes, from the chat thread and from the end of the chat.
  std::mutex log_mutex;
  std::atomic<int> chat_thread{0};  // the thread running syschat, 0 none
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

// The session ends (the line dropped) during the sysop chat: the chat
// thread is stopped, the line being typed and the chat's end go into
// syschat.log.  Called by end_session; nothing when no chat runs.
void end_chat_for_hang_up();
// The end lines and Ctrl-Z of the chat into syschat.log and the log
// closed; once, by whichever end comes first.
void finish_chat_log();

// What a caller types for others is text: printable bytes only, never
// 0xFF, ESC, BEL or another control byte, nor an 8-bit control
// introducer (the chats' own editing keys, BS, DEL and CR, work the line
// and are not part of it).
[[nodiscard]] bool chat_text_byte(std::uint8_t c);
// TEXT with every byte chat_text_byte refuses dropped; a CR LF stays.
[[nodiscard]] std::string chat_text(std::string_view text);

// syschat.log: opened for the next chat, positioned so that only a final
// Ctrl-Z is written over; the handle, or NO_HANDLE when it cannot be
// opened or created.  The opening and closing lines of a chat.
[[nodiscard]] int open_chat_log(const std::string& path);
void chat_log_begin(int h, std::string_view caller_name, std::uint32_t id);
void chat_log_line(int h, std::string_view text);
void chat_log_end(int h);

// Puts TEXT (cut to the slot) into this node's own group-chat slot once
// the line before is taken: the supervisor empties the slot when every
// node in a call has its line.  Waits for that up to CHAT_SLOT_WAIT_MS,
// so a wrapped part or a quick next line never writes over one not yet
// relayed; false when the wait ran out (the line is written anyway, and
// that is logged).
inline constexpr int CHAT_SLOT_WAIT_MS = 8000;  // the supervisor visits every node in about 2 s
inline constexpr int CHAT_SLOT_STEP_MS = 20;
bool put_chat_slot(std::string_view text);

// The text a group-chat line puts into the own slot ("" for none), and
// what a slot of another node shows this node ("" for nothing).
[[nodiscard]] std::string group_slot_text(int node, std::string_view line);
[[nodiscard]] std::string group_shown_text(int slot, int node, std::string_view text);
