#pragma once
// The session's message state and the helpers every message command
// shares: the current message (with the position it was read from), its
// spare copy, REF#s, the new-message test against the caller's markers,
// the expiry test and the purges, and the creation of a new text.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/msg_rec.h"
#include "common/msg_ref.h"
#include "platform/rc.h"

inline constexpr std::uint32_t NO_MSG_POS = 0xFFFFFFFF;

struct messages_state {
  // The message being read or built, and where it lies in the current
  // msg.dat (NO_MSG_POS: not stored yet).  Every rewrite goes there.
  msg_rec cur_msg{};
  std::uint32_t cur_msg_pos = NO_MSG_POS;
  msg_rec spare_msg{};
  std::uint32_t spare_pos = NO_MSG_POS;
  // REF#s of this session; the last one made.
  ref_maker refs;
  std::string refnum;
  // Set while a file description is being written: its text is named by
  // the described file, not by a REF#.
  bool writing_file_description = false;
  // The marker of bases other than 0, built on first need.
  std::string last_logon_ref;
};
[[nodiscard]] messages_state& messages();
// Part of reset_session.
void reset_messages();

// The REF# (file-name form) of a new message of conference LETTER, also
// kept in messages().refnum.  While a file description is written it is
// cur_msg's FILENAME (the file's name), upper-cased and copied into
// FROM_FILENAME (FROM_MSGBASE takes MSGBASE for this system's messages).
[[nodiscard]] std::string make_refnum(char letter);

// The key byte of scrambled texts, from the system number.
[[nodiscard]] std::uint8_t msg_text_key();

// Creates cur_msg's text in the current base's folder of its conference,
// exclusively (a name that exists gets the next REF#), scrambled when the
// node scrambles new mail; FILENAME takes the name.  The code of the
// creation.
[[nodiscard]] platform::rc_t create_cur_msg_text(std::string_view text);

// 1 when cur_msg is newer than the caller's marker for it: the base-0
// marker of its conference in base 0, the previous call elsewhere.
[[nodiscard]] int newer_than_marker();
void make_last_logon_ref();
// After the reader showed cur_msg: the marker of its conference takes its
// REF# when it is newer, and only while base 0 (whose markers they are)
// is current and the message is base 0's.
void move_last_read_marker();

void keep_cur_msg();
void restore_cur_msg();

// 1 when cur_msg has expired (the clock read now).
[[nodiscard]] int msg_expired();
// cur_msg, just read from the current msg.dat at cur_msg_pos: purged when
// deleted or expired (its text removed from its own base's folder); 1 when
// purged.
[[nodiscard]] int purge_msg();
// The description message of the file NAME (upper-cased in place) in the
// current base into cur_msg with its position; 1 when found, else 0 (also
// for one that has expired, which is purged).
[[nodiscard]] int find_file_description(std::string& name);
// "Allowed conferences you can LIST:" and a line per listable conference.
void show_list_confs();

// What a deleted user left behind, cleared for the new owner of ID.
void purge_user_id(std::uint32_t id);
