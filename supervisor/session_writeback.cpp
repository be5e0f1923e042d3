#include "supervisor/session_writeback.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/clock.h"
#include "platform/file.h"
#include "platform/lock.h"

using namespace platform;

namespace {

constexpr int LOCK_TRIES = 16;
constexpr long RETRY_MS = 250;

void set_text(char* field, std::size_t size, std::string_view text) {
  std::size_t n = std::min(text.size(), size - 1);
  std::memcpy(field, text.data(), n);
  field[n] = 0;
}

// Up to 16 tries: taken or an invalid handle ends them, a lock held by
// another waits 250 ms, anything else is tried again at once.  Writing
// goes ahead without the lock after the last try.
void lock_record(int fd, std::int64_t offset) {
  for (int i = 0; i < LOCK_TRIES; ++i) {
    rc_t rc = lock_range(fd, offset, sizeof(user_rec));
    if (rc == NO_ERROR || rc == ERROR_INVALID_HANDLE) return;
    if (rc == ERROR_LOCK_VIOLATION) sleep_ms(RETRY_MS);
  }
}

rc_t write_record(int fd, std::int64_t offset, const user_rec& rec) {
  rc_t rc = NO_ERROR;
  for (int i = 0; i < LOCK_TRIES; ++i) {
    std::size_t put = 0;
    rc = os_seek(fd, offset, FILE_BEGIN);
    if (rc == NO_ERROR) rc = os_write(fd, &rec, sizeof rec, put);
    if (rc != ERROR_ACCESS_DENIED && rc != ERROR_LOCK_VIOLATION) return rc;
    sleep_ms(RETRY_MS);
  }
  return rc;
}

writeback_result write_marked(node_config& cfg, user_rec& caller, std::string_view call_date,
                              std::string_view call_time) {
  writeback_result r;
  r.id = cfg.CALLER_ID;
  File f;
  r.rc = os_open(dir_file(config_text(cfg.SESSION_DIR), "user.dat"), OPEN_ACTION_OPEN_IF_EXISTS,
                 OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE, f);
  if (r.rc != NO_ERROR) {
    r.status = writeback_status::NO_USER_FILE;
    return r;
  }
  std::int64_t size = 0;
  r.rc = os_size(f.fd(), size);
  r.records = size / static_cast<std::int64_t>(sizeof(user_rec));
  if (r.id < 0) {
    r.status = writeback_status::NO_CALLER_ID;
    return r;
  }
  if (r.id >= r.records) {
    r.status = writeback_status::ID_OUT_OF_RANGE;
    return r;
  }
  set_text(caller.LASTCALL, sizeof caller.LASTCALL, call_date);
  set_text(caller.TIMELAST, sizeof caller.TIMELAST, call_time);
  std::int64_t offset = static_cast<std::int64_t>(r.id) * sizeof(user_rec);
  lock_record(f.fd(), offset);
  r.rc = write_record(f.fd(), offset, caller);
  r.status = r.rc == NO_ERROR ? writeback_status::WRITTEN : writeback_status::WRITE_FAILED;
  f.close();  // also releases the lock
  return r;
}

}  // namespace

std::string dir_file(std::string_view dir, std::string_view name) {
  std::string p(dir);
  if (!p.empty() && p.back() != '\\' && p.back() != '/') p += '\\';
  p += name;
  return p;
}

writeback_result write_back_record(node_config& cfg, user_rec& caller, std::string_view call_date,
                                   std::string_view call_time) {
  writeback_result r;
  const bool marked = shared_byte(cfg.USER_WRITEBACK, std::memory_order_acquire) == WRITEBACK_USER;
  r.id = cfg.CALLER_ID;  // read after the mark, which the session writes last
  if (marked) {
    set_shared_byte(cfg.USER_WRITEBACK, 0);
    r = write_marked(cfg, caller, call_date, call_time);
  }
  if (r.id >= 0) {
    char marker[16];
    std::snprintf(marker, sizeof marker, "%lu.usr", static_cast<unsigned long>(r.id));
    (void)os_delete(dir_file(config_text(cfg.SESSION_DIR), marker));
  }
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
