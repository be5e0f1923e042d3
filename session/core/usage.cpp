#include "session/core/usage.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/clock.h"
#include "platform/file.h"
#include "platform/lock.h"

using namespace platform;

std::atomic<int> usedb_handle{NO_HANDLE};

namespace {

constexpr int LOCK_TRIES = 16;
constexpr long RETRY_MS = 250;
// Sessions of several nodes append to one file: the append itself is
// serialised by a lock on one byte far past any real record.
constexpr std::int64_t APPEND_GATE = std::int64_t{1} << 40;

std::mutex usage_mx;  // the record and its position
usage_rec usage{};
std::int64_t usage_pos = -1;

void stamp(char (&date)[11], std::uint32_t& time) {
  DateTime now = now_local();
  char text[24];
  std::snprintf(text, sizeof text, "%02d/%02d/%04d", now.month, now.day, now.year);
  std::memcpy(date, text, sizeof date - 1);
  date[sizeof date - 1] = 0;
  time = static_cast<std::uint32_t>(seconds_since_midnight());
}

// Takes a range lock, up to 16 tries 250 ms apart; false when not had
// (the write then goes ahead without it).
bool lock_with_retries(int fd, std::int64_t offset, std::int64_t len) {
  for (int i = 0; i < LOCK_TRIES; ++i) {
    rc_t rc = lock_range(fd, offset, len);
    if (rc == NO_ERROR) return true;
    if (rc != ERROR_LOCK_VIOLATION) return false;
    sleep_ms(RETRY_MS);
  }
  return false;
}

// Appends the record; its position in usage_pos.  Caller holds usage_mx.
rc_t append_record(int fd) {
  bool gate = lock_with_retries(fd, APPEND_GATE, 1);
  std::int64_t end = 0;
  std::size_t put = 0;
  rc_t rc = os_seek(fd, 0, FILE_END, &end);
  if (rc == NO_ERROR) rc = os_write(fd, &usage, sizeof usage, put);
  if (rc == NO_ERROR) usage_pos = end;
  if (gate) (void)unlock_range(fd, APPEND_GATE, 1);
  (void)os_flush(fd);
  return rc;
}

}  // namespace

void open_usage(const std::string& dir, int node, std::uint32_t serial, std::string& error) {
  std::string path = dir;
  if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
  path += "usechart.dat";
  File f;
  rc_t rc;
  if (os_exists(path)) {
    rc = os_open(path, OPEN_ACTION_OPEN_IF_EXISTS, OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE, f);
    if (rc != NO_ERROR) error = "Error opening \"" + path + "\" (rc=" + std::to_string(rc) + ")\r\n";
  } else {
    rc = os_open(path, OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW,
                 OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE, f);
    if (rc != NO_ERROR) error = "Error creating \"" + path + "\" (rc=" + std::to_string(rc) + ")\r\n";
  }
  if (rc != NO_ERROR) return;
  std::lock_guard lk(usage_mx);
  std::memset(&usage, 0, sizeof usage);
  usage.NODE = static_cast<std::int8_t>(-node);
  stamp(usage.STARTDATE, usage.STARTTIME);
  std::memcpy(usage.STOPDATE, usage.STARTDATE, sizeof usage.STOPDATE);
  usage.STOPTIME = usage.STARTTIME;
  usage.SERIALNUM = serial;
  rc = append_record(f.fd());
  if (rc != NO_ERROR) {
    error = "Error writing \"" + path + "\" (rc=" + std::to_string(rc) + ")\r\n";
    return;
  }
  usedb_handle = f.release();
}

void update_usage(const std::function<void(usage_rec&)>& change) {
  std::lock_guard lk(usage_mx);
  change(usage);
}

usage_rec current_usage() {
  std::lock_guard lk(usage_mx);
  return usage;
}

std::int64_t usage_record_number() {
  std::lock_guard lk(usage_mx);
  return usage_pos < 0 ? -1 : usage_pos / static_cast<std::int64_t>(sizeof(usage_rec));
}

void complete_usage(std::int32_t id, std::int16_t connect_baud, bool error_corrected,
                    std::int16_t level) {
  update_usage([&](usage_rec& u) {
    u.IDNUM = id;
    u.BAUDRATE = static_cast<std::int16_t>(error_corrected ? -connect_baud : connect_baud);
    u.LEVEL = level;
  });
  write_usage();
}

void write_usage() {
  int fd = usedb_handle.load();
  if (fd == NO_HANDLE) return;
  std::lock_guard lk(usage_mx);
  if (usage_pos < 0) return;
  stamp(usage.STOPDATE, usage.STOPTIME);
  bool locked = lock_with_retries(fd, usage_pos, sizeof usage);
  std::size_t put = 0;
  if (os_seek(fd, usage_pos, FILE_BEGIN) == NO_ERROR) (void)os_write(fd, &usage, sizeof usage, put);
  if (locked) (void)unlock_range(fd, usage_pos, sizeof usage);
  (void)os_flush(fd);
}

void finish_usage() {
  update_usage([](usage_rec& u) {
    if (u.NODE < 0) u.NODE = static_cast<std::int8_t>(-u.NODE);
  });
  write_usage();
}

void close_usage() {
  int fd = usedb_handle.exchange(NO_HANDLE);
  if (fd != NO_HANDLE) (void)os_close(fd);
  std::lock_guard lk(usage_mx);
  usage_pos = -1;
}
