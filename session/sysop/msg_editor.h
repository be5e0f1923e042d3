#pragma once
// The sysop's message-record editor: the current base's msg.dat one
// record at a time, deleted records too, narrowed by a base and one search
// criterion, the text viewed or copied to a hardcopy in SYSOUT_DIR, and
// any stored field changed by its name, the record written back in place
// at once.  A conference or base change moves the message's text with it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The lowest system number a message may name (FROM_PSERNUM, TO_PSERNUM).
inline constexpr std::uint32_t SERIAL_MIN_MSG = 1000000000;

void msgdb_editor();

// Edits the one field NAME (upper case, blanks removed) of the current
// message (messages().cur_msg, read from cur_msg_pos of the current
// msg.dat): the number of changes, 0 also for a name that is no field.  A
// conference or base change has moved the text and written the record
// already.
int msg_field_edit(std::string_view name);

// The 21 lines of the record screen of M (record RECNO of its msg.dat).
[[nodiscard]] std::vector<std::string> msg_record_lines(const struct msg_rec& m, std::uint32_t recno);
