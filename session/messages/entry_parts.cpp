/*
 * Gives the parts of message entry their common access to the node's config and the caller's
 * record, their two ways of reading a line, and small helpers for names, stamps and base records.
 * cfg and me follow pointers held in the session without a test, so both must be set before any
 * entry code runs.
 */
#include "session/messages/entry_parts.h"

#include <cstdio>

#include "common/field_text.h"
#include "common/record_file.h"
#include "common/text.h"
#include "session/core/globals.h"
#include "session/line/input.h"
#include "session/logon/logon.h"
#include "session/menus/bases.h"
#include "session/messages/messages.h"

namespace entry_parts {

node_config& cfg() { return *session().node_cfg; }
user_rec& me() { return *session().online_user; }

std::int32_t caller_id() { return static_cast<std::int32_t>(logon().user_id); }

std::uint16_t yes_no_len() { return me().HOTKEYS ? 1 : 2; }

namespace {
// The two flags are opposites, so a line is read in exactly one of the modes.
std::string read_in_mode(std::uint16_t max, bool command) { return read_line_as(max, command, !command); }
}  // namespace

std::string answer_line(std::uint16_t max) { return read_in_mode(max, false); }
std::string command_line(std::uint16_t max) { return read_in_mode(max, true); }

std::string names_of(const user_rec& u) {
  std::string s = std::string(field_text(u.FIRSTNAME)) + " " + std::string(field_text(u.MIDDLENAME)) + " " +
                  std::string(field_text(u.LASTNAME));
  // An empty middle name leaves two blanks: "JOHN  DOE" becomes "JOHN DOE".
  squeeze_once(s);
  return s;
}

// The date is stored month first, whatever DATEFORMAT says.
void stamp_date_time(const platform::DateTime& t) {
  char date[16], time[8];
  std::snprintf(date, sizeof date, "%02d/%02d/%04d", t.month, t.day, t.year);
  std::snprintf(time, sizeof time, "%02d:%02d", t.hour, t.minute);
  set_field_text(messages().cur_msg.DATE, date);
  set_field_text(messages().cur_msg.TIME, time);
}

bool read_msgbase(unsigned base, msgbase_rec& r) {
  RecordFile<msgbase_rec> f;
  if (f.open(msgbase_vln_path(), "MSGBASE", platform::OPEN_ACTION_OPEN_IF_EXISTS | platform::OPEN_ACTION_FAIL_IF_NEW,
             platform::OPEN_ACCESS_READONLY | platform::OPEN_SHARE_DENYNONE) != 0)
    return false;
  return f.read(base, r) == 0;
}

}  // namespace entry_parts
