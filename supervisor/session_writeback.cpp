/*
 * Puts a finished call's user record back into user.dat and words the outcome for the operator.
 * write_back_record tests and clears the mark in the node image, then leaves the file work to
 * write_marked, which checks the ID against the record count before it writes. The result carries
 * status, error code and ID on to writeback_note.
 */
#include "supervisor/session_writeback.h"

#include <cstdio>

#include "common/record_file.h"
#include "common/user_db.h"
#include "platform/file.h"

using namespace platform;

namespace {

writeback_result write_marked(node_config& cfg, user_rec& caller, std::string_view call_date,
                              std::string_view call_time) {
  writeback_result r;
  r.id = cfg.CALLER_ID;
  RecordFile<user_rec> users;
  r.rc = users.open(user_dat_path(config_text(cfg.SESSION_DIR)), "USER",
                    OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW);
  if (r.rc != NO_ERROR) {
    r.status = writeback_status::NO_USER_FILE;
    return r;
  }
  r.records = users.count();
  if (r.id < 0) {
    r.status = writeback_status::NO_CALLER_ID;
    return r;
  }
  // IDs count from 0: with 3 records, 0 to 2 are valid and 3 is refused.
  if (r.id >= r.records) {
    r.status = writeback_status::ID_OUT_OF_RANGE;
    return r;
  }
  // Stamped only after the checks, so a refused write-back leaves the caller's record as it was.
  set_user_text(caller.LASTCALL, call_date);
  set_user_text(caller.TIMELAST, call_time);
  r.rc = users.write(static_cast<std::uint32_t>(r.id), caller);  // under the record's lock
  r.status = r.rc == NO_ERROR ? writeback_status::WRITTEN : writeback_status::WRITE_FAILED;
  return r;
}

}  // namespace

writeback_result write_back_record(node_config& cfg, user_rec& caller, std::string_view call_date,
                                   std::string_view call_time) {
  writeback_result r;
  const bool marked = shared_byte(cfg.USER_WRITEBACK, std::memory_order_acquire) == WRITEBACK_USER;
  r.id = cfg.CALLER_ID;  // read after the mark, which the session writes last
  if (marked) {
    // Cleared before the write, so a second call finds no mark and cannot write the record twice,
    // even when the first write failed.
    set_shared_byte(cfg.USER_WRITEBACK, 0);
    r = write_marked(cfg, caller, call_date, call_time);
  }
  // The ID is set with or without a mark, so the marker goes even if nothing was written. A
  // negative ID names no marker.
  if (r.id >= 0)
    (void)os_delete(marker_path(config_text(cfg.SESSION_DIR), static_cast<std::uint32_t>(r.id)));
  return r;
}

std::string writeback_note(int node, const writeback_result& r) {
  char buf[160];
  switch (r.status) {
    case writeback_status::NO_CALLER_ID:
      std::snprintf(buf, sizeof buf, "<< Node%02d: no caller ID - user record not written back >>",
                    node);
      return buf;
    case writeback_status::ID_OUT_OF_RANGE:
      std::snprintf(buf, sizeof buf,
                    "<< Node%02d: caller ID %ld is not in user.dat (%lld records) - not written back >>",
                    node, static_cast<long>(r.id), static_cast<long long>(r.records));
      return buf;
    case writeback_status::WRITE_FAILED:
      std::snprintf(buf, sizeof buf, "<< Error %u writing user record /%ld of Node%02d >>", r.rc,
                    static_cast<long>(r.id), node);
      return buf;
    default:
      return {};
  }
}
