#include "session/logon/usage.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "common/file_layer.h"
#include "common/record_file.h"
#include "common/text.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "session/core/globals.h"

using namespace platform;

namespace {

// The session's usage record in memory, usechart.dat (its handle is also
// the session's usedb_handle) and the record's number there.
struct usage_state {
  std::mutex usage_mx;  // all three
  usage_rec usage{};
  RecordFile<usage_rec> file;
  std::int64_t recno = -1;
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

void open_usage(const std::string& dir, int node, std::uint32_t serial, std::string& error) {
  std::string path = dir_file(dir, "usechart.dat");
  usage_state& room = usage_room();
  std::lock_guard lk(room.usage_mx);
  const bool exists = file_exists(path);
  rc_t rc = room.file.open(path, "USAGE",
                           exists ? OPEN_ACTION_OPEN_IF_EXISTS
                                  : OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW);
  if (rc != NO_ERROR) {
    error = std::string(exists ? "Error opening \"" : "Error creating \"") + path + "\" (rc=" +
            std::to_string(rc) + ")\r\n";
    return;
  }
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
  if (room.file.append(usage, recno) != NO_ERROR) {
    (void)room.file.close();
    return;
  }
  room.recno = recno;
  (void)room.file.flush();
  session().usedb_handle = room.file.handle();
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
  return room.recno;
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
  usage_state& room = usage_room();
  std::lock_guard lk(room.usage_mx);
  if (!room.file.is_open() || room.recno < 0) return;
  usage_rec& usage = room.usage;
  usage.STOPTIME = stamp(usage.STOPDATE);
  (void)room.file.write(static_cast<std::uint32_t>(room.recno), usage);  // under the record's lock
  (void)room.file.flush();
}

void finish_usage() {
  update_usage([](usage_rec& u) {
    if (u.NODE < 0) u.NODE = static_cast<std::int8_t>(-u.NODE);
  });
  write_usage();
}

void close_usage() {
  usage_state& room = usage_room();
  std::lock_guard lk(room.usage_mx);
  session().usedb_handle = NO_HANDLE;
  (void)room.file.close();
  room.recno = -1;
}

void reset_usage() {
  close_usage();
  std::lock_guard lk(usage_room().usage_mx);
  usage_room().usage = usage_rec{};
}
