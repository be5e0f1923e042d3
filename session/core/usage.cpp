#include "session/core/usage.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "common/file_layer.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "session/core/globals.h"

using namespace platform;

namespace {

// The session's usage record in memory and where it lies in the file
// (its handle is the session's usedb_handle).
struct usage_state {
  std::mutex usage_mx;  // the record and its position
  usage_rec usage{};
  std::int64_t usage_pos = -1;
};

usage_state& usage_room() {
  static usage_state state;
  return state;
}

// Today's date into DATE; the seconds of the day are the answer (the
// time fields are packed, so they are assigned, never bound).
std::uint32_t stamp(char (&date)[11]) {
  DateTime now = now_local();
  char text[24];
  std::snprintf(text, sizeof text, "%02d/%02d/%04d", now.month, now.day, now.year);
  std::memcpy(date, text, sizeof date - 1);
  date[sizeof date - 1] = 0;
  return static_cast<std::uint32_t>(seconds_since_midnight());
}

}  // namespace

std::string session_path(std::string_view dir, std::string_view name) {
  std::string p(dir);
  if (!p.empty() && p.back() != '\\' && p.back() != '/') p += '\\';
  p += name;
  return p;
}

void open_usage(const std::string& dir, int node, std::uint32_t serial, std::string& error) {
  std::string path = session_path(dir, "usechart.dat");
  int h = NO_HANDLE;
  rc_t rc;
  if (file_exists(path)) {
    rc = open_file(path, h, OPEN_ACTION_OPEN_IF_EXISTS, OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE);
    if (rc != NO_ERROR) error = "Error opening \"" + path + "\" (rc=" + std::to_string(rc) + ")\r\n";
  } else {
    rc = open_file(path, h, OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW,
                   OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE);
    if (rc != NO_ERROR) error = "Error creating \"" + path + "\" (rc=" + std::to_string(rc) + ")\r\n";
  }
  if (rc != NO_ERROR) return;
  register_database(h, sizeof(usage_rec), "USAGE");
  usage_state& room = usage_room();
  std::lock_guard lk(room.usage_mx);
  usage_rec& usage = room.usage;
  std::memset(&usage, 0, sizeof usage);
  usage.NODE = static_cast<std::int8_t>(-node);
  usage.STARTTIME = stamp(usage.STARTDATE);
  std::memcpy(usage.STOPDATE, usage.STARTDATE, sizeof usage.STOPDATE);
  usage.STOPTIME = usage.STARTTIME;
  usage.SERIALNUM = serial;
  std::uint32_t recno = 0;
  // Sessions of several nodes append at once: the append claims its
  // record under a lock, so each session knows where its own one lies.
  if (file_append(h, &usage, sizeof usage, recno) != NO_ERROR) {
    (void)close_file(h);
    return;
  }
  room.usage_pos = std::int64_t{recno} * static_cast<std::int64_t>(sizeof usage);
  (void)os_flush(h);
  session().usedb_handle = h;
}

void update_usage(const std::function<void(usage_rec&)>& change) {
  std::lock_guard lk(usage_room().usage_mx);
  change(usage_room().usage);
}

usage_rec current_usage() {
  std::lock_guard lk(usage_room().usage_mx);
  return usage_room().usage;
}

std::int64_t usage_record_number() {
  usage_state& room = usage_room();
  std::lock_guard lk(room.usage_mx);
  return room.usage_pos < 0 ? -1 : room.usage_pos / static_cast<std::int64_t>(sizeof(usage_rec));
}

void complete_usage(std::int32_t id, std::uint16_t connect_baud, bool error_corrected,
                    std::int16_t level) {
  // The sign tells an error-corrected line, so the rate must stay clear of it.
  auto rate = static_cast<std::int16_t>(std::min<unsigned>(connect_baud, INT16_MAX));
  update_usage([&](usage_rec& u) {
    u.IDNUM = id;
    u.BAUDRATE = static_cast<std::int16_t>(error_corrected ? -rate : rate);
    u.LEVEL = level;
  });
  write_usage();
}

void write_usage() {
  int fd = session().usedb_handle.load();
  if (fd == NO_HANDLE) return;
  usage_state& room = usage_room();
  std::lock_guard lk(room.usage_mx);
  if (room.usage_pos < 0) return;
  usage_rec& usage = room.usage;
  usage.STOPTIME = stamp(usage.STOPDATE);
  std::size_t put = 0;
  (void)file_write_at(fd, room.usage_pos, &usage, sizeof usage, put);  // under the record's lock
  (void)os_flush(fd);
}

void finish_usage() {
  update_usage([](usage_rec& u) {
    if (u.NODE < 0) u.NODE = static_cast<std::int8_t>(-u.NODE);
  });
  write_usage();
}

void close_usage() {
  int fd = session().usedb_handle.exchange(NO_HANDLE);
  if (fd != NO_HANDLE) (void)close_file(fd);
  std::lock_guard lk(usage_room().usage_mx);
  usage_room().usage_pos = -1;
}

void reset_usage() {
  close_usage();
  std::lock_guard lk(usage_room().usage_mx);
  usage_room().usage = usage_rec{};
}
