#pragma once
// Writing the caller's record back into user.dat at the end of a call.
//
// The record goes back at the caller's 32-bit user ID as the session
// published it in CALLER_ID, and only when that ID names an existing
// record: a call that ended before a logon (CALLER_ID still "none") or an
// ID past the end of the file never overwrites anybody's record.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/node_config.h"
#include "common/user_rec.h"
#include "platform/rc.h"

// CALLER_ID of a node with no identified caller.
inline constexpr std::int32_t CALLER_ID_NONE = -1;  // 0xFFFFFFFF

enum class writeback_status {
  NOT_MARKED,       // USER_WRITEBACK was not 1: nothing to write
  WRITTEN,
  NO_USER_FILE,     // user.dat missing or not openable (rc)
  NO_CALLER_ID,     // CALLER_ID is "none" (or negative)
  ID_OUT_OF_RANGE,  // CALLER_ID is not a record of user.dat
  WRITE_FAILED,     // rc
};

struct writeback_result {
  writeback_status status = writeback_status::NOT_MARKED;
  platform::rc_t rc = platform::NO_ERROR;
  std::int32_t id = CALLER_ID_NONE;
  std::int64_t records = 0;  // record count of user.dat
};

// The write-back of one node's call: when USER_WRITEBACK is 1 it is
// cleared, LASTCALL and TIMELAST of `caller` become the call's date and
// time, and the record is written at CALLER_ID x 1484 under a record lock
// (16 tries).  In every case the caller's "%lu.usr" marker (named by
// CALLER_ID) is deleted.
[[nodiscard]] writeback_result write_back_record(node_config& cfg, user_rec& caller,
                                                 std::string_view call_date,
                                                 std::string_view call_time);

// The line for the operator's message line about a write-back that was
// skipped or failed; empty when there is nothing to tell.
[[nodiscard]] std::string writeback_note(int node, const writeback_result& r);
