#pragma once
// What the reader's files share: the caller as addressee or sender, the
// answers, the record written back, and the prompt's commands.
#include <functional>
#include <cstdint>
#include <string>

#include "common/msg_rec.h"
#include "session/messages/reader.h"

namespace reader_detail {

[[nodiscard]] std::uint32_t here();
[[nodiscard]] std::int32_t caller_id();
// The caller as the pair (ID, this system).
[[nodiscard]] bool is_addressee(const msg_rec& m);
[[nodiscard]] bool is_sender(const msg_rec& m);
// LEVEL at least SYSOP_MAIL_LVL (signed).
[[nodiscard]] bool mail_sysop();
// A file description: base 0, the FILEDES_AREA conference.
[[nodiscard]] bool file_description(const msg_rec& m);
// cur_msg's conference is one the caller chose to read.
[[nodiscard]] bool conference_passes(const msg_rec& m);
// LETTER (any case) is in the current base's readable conferences.
[[nodiscard]] bool conf_readable(char letter);
// A kill of M: user 0 and the sysop mail level may; anyone else only as
// its addressee or sender whose right to read its conference holds.
[[nodiscard]] bool may_kill(const msg_rec& m);

// A line typed in answer mode (an empty line is an answer).
[[nodiscard]] std::string answer(std::uint16_t max);
// ANSWER with its blanks removed.
[[nodiscard]] std::string answer_no_blanks(std::uint16_t max);
// The caller's date mask.
[[nodiscard]] const char* date_mask_text();
// The conference line of the submenu and the listings; false when no
// conference is chosen.
bool show_conference_line();

// cur_msg's changes back to its position in msg.dat: the record is read
// again under its lock, gets the showings made since it was read and what
// OWN sets (the fields this step changed), and becomes cur_msg; so a kill
// or a reply another node made meanwhile stays.
void write_cur_msg(reader_run& r, const std::function<void(msg_rec& stored)>& own = {});
// The path of cur_msg's text in the current base.
[[nodiscard]] std::string text_path(const msg_rec& m);
// The text of cur_msg through the display in message mode.
[[nodiscard]] bool show_text(const std::string& path);
void start_continuous(reader_run& r);
void end_continuous(reader_run& r);
// True when the reader is to end (a chat requested, the session ending).
[[nodiscard]] bool must_leave();

// The prompt's outcome.
enum class after { next, prompt, again, submenu, leave };
// The prompt and the command typed at it.
[[nodiscard]] after prompt(reader_run& r);

}  // namespace reader_detail
