#pragma once
// The message reader: the READ submenu and its selections, the scan of
// the current msg.dat that shows each selected message, the bookkeeping of
// reading (read count, last-read marker, first reading, receipts, system
// mail removed once read), the prompt after each message; and the message
// header, the separator and the thread searches that other rooms use too.
//
// A user is the pair (ID, system): a caller is the addressee or the sender
// of a message only when its system number is this system's.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/msg_rec.h"

// The message menu's READ.
void read_msgs();

// The header of cur_msg; its TIMESREAD grows by 1 in memory.  Written to
// the hardcopy file instead of the caller while a hardcopy is made.
void show_msg_header();
// 59 dashes and CR LF.
void print_separator();

// The first / the nearest earlier message of cur_msg's thread: its
// position, or -1.  Both read records into cur_msg while they search.
[[nodiscard]] std::int64_t find_thread_origin();
[[nodiscard]] std::int64_t find_thread_prev();

// The output of the header: into the hardcopy file while one is made
// (colours dropped, a line gets CR LF), to the caller otherwise.
void hc_colour(int fore, int back);
void hc_string(std::string_view text);
void hc_line(std::string_view text);
void hc_char(char c);

// Whether mail for system SERNUM is held back; asked with 0, the list of
// known systems.  This system keeps no such list: 0, nothing listed.
int known_systems_hook(std::uint32_t sernum);

// TEXT with every COMMAND character doubled, so that a display shows it
// as text (0: no command character, TEXT as it is).
[[nodiscard]] std::string inert_text(std::string_view text, char command);

// What message entry serves to the reader.  Empty: a reply is not saved,
// a remote forward and the edit do nothing.
struct reader_seams_t {
  // The editor for the reply prepared in cur_msg (its REF# made) in
  // conference CONF; true when the reply was saved.
  bool (*reply_editor)(char conf) = nullptr;
  // "$system/ID" into cur_msg's TO_PSERNUM and TO: -1 the caller may not
  // send remote mail, 0 malformed, 1 accepted.
  int (*check_remote_address)(std::string_view entry) = nullptr;
  // The edit of cur_msg's text at PATH (it opens): the lines into the
  // workspace and the editor; the editor's save rewrites text and record.
  void (*edit)(const std::string& path) = nullptr;
};
[[nodiscard]] reader_seams_t& reader_seams();

// Part of reset_session.
void reset_reader();

// ---- the scan, for the tests and the benchmark ----

// One run of the reader.
struct reader_run {
  std::uint32_t count = 0;     // records of msg.dat
  char selection = 0;          // B D M R S U V; T while a thread is followed
  int year = 0, month = 0, day = 0;  // D and U
  std::int32_t user = -1;      // U
  std::string match;           // M, upper-cased
  std::string ref;             // R, file-name form
  std::int64_t index = -1;     // the message shown last
  int direction = 1;           // +1 forward, -1 backward
  bool threading = false;
  std::string thread_subject;
  std::int64_t saved_index = 0;
  char saved_selection = 0;
  bool continuous = false;
  std::uint16_t shown = 0;
  // TIMESREAD of cur_msg as msg.dat held it when last read or written:
  // a write adds only the showings made since.
  std::int32_t timesread_stored = 0;
  bool v_flag = false;
  bool dots = false;
  // Records read ahead in one piece; emptied when the reader writes one.
  std::uint32_t chunk_first = 0;
  std::vector<msg_rec> chunk;
};

// Steps from R.index in R's direction to the next record that passes the
// selection: true with it in cur_msg (its position in cur_msg_pos and
// R.index); false at the end of the records.
bool reader_next(reader_run& r);
