#include "common/file_layer.h"

#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "common/file_layer_hooks.h"
#include "common/node_config.h"
#include "common/remap.h"
#include "common/text_line.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/lock.h"
#include "platform/lock.h"
#include "platform/npipe.h"

using namespace platform;

namespace {

constexpr int TRIES = 16;
constexpr long RETRY_MS = 250;

struct database_entry {
  std::uint32_t record_length;
  std::string label;
};

// The handles file_write knows as databases, and the one append at a time.
struct database_state {
  std::mutex registry_mutex;
  std::unordered_map<int, database_entry> registry;
  // One process at a time per program: threads sharing a handle share
  // its record locks, which then keep nobody out.
  std::mutex append_mutex;
};

database_state& databases() {
  static database_state state;
  return state;
}
std::mutex& registry_mutex() { return databases().registry_mutex; }
std::unordered_map<int, database_entry>& registry() { return databases().registry; }

std::string database_label(int handle) {
  std::lock_guard g(registry_mutex());
  auto it = registry().find(handle);
  return it == registry().end() ? std::string() : it->second.label;
}

bool is_caller(int handle) {
  return handle != NO_HANDLE && handle == file_state().caller_handle.load();
}
bool is_pipe_caller(int handle) {
  return is_caller(handle) && file_state().line_type.load() == file_layer_state::PIPE_LINE;
}
bool is_std_handle(int handle) { return handle >= 0 && handle <= 2; }

// The caller's pipe, borrowed for one call: the session owns the handle.
class borrowed_pipe {
 public:
  explicit borrowed_pipe(int handle) { ok_ = PipeConnection::adopt(handle, pipe_) == NO_ERROR; }
  ~borrowed_pipe() { (void)pipe_.release(); }
  borrowed_pipe(const borrowed_pipe&) = delete;
  borrowed_pipe& operator=(const borrowed_pipe&) = delete;
  [[nodiscard]] bool ok() const { return ok_; }
  PipeConnection& get() { return pipe_; }

 private:
  PipeConnection pipe_;
  bool ok_ = false;
};

// Every byte goes, however long the far end takes; only a failure stops.
rc_t pipe_write(int handle, const void* buf, std::size_t len, std::size_t& written) {
  borrowed_pipe pipe(handle);
  if (!pipe.ok()) return os_write(handle, buf, len, written);
  const auto* p = static_cast<const char*>(buf);
  written = 0;
  while (written < len) {
    std::size_t n = 0;
    rc_t rc = pipe.get().write(p + written, len - written, n);
    written += n;
    if (rc != NO_ERROR) return rc;
  }
  return NO_ERROR;
}

// Up to 16 writes 250 ms apart while the file is busy (5, 33); a retry
// writes only what is still missing.
rc_t write_retrying(int handle, std::optional<std::int64_t> offset, const void* buf,
                    std::size_t len, std::size_t& written) {
  const auto* p = static_cast<const char*>(buf);
  std::size_t done = 0;
  rc_t rc = NO_ERROR;
  for (int attempt = 0; attempt < TRIES; ++attempt) {
    std::size_t put = 0;
    rc = offset ? os_pwrite(handle, p + done, len - done, *offset + std::int64_t(done), put)
                : os_write(handle, p + done, len - done, put);
    done += put;
    if (rc != ERROR_ACCESS_DENIED && rc != ERROR_LOCK_VIOLATION) break;
    if (attempt + 1 < TRIES) sleep_ms(RETRY_MS);
  }
  written = done;
  return rc;
}

// The record lock of a database write: true when held.  A handle the
// system does not know stops the tries at once; a range that stays locked
// is given up after 16 tries and the record written anyway.
bool lock_record(int handle, std::int64_t offset, std::uint32_t len) {
  for (int attempt = 0; attempt < TRIES; ++attempt) {
    rc_t rc = lock_range(handle, offset, len);
    if (rc == NO_ERROR) return true;
    if (rc == ERROR_INVALID_HANDLE) return false;
    if (rc == ERROR_LOCK_VIOLATION && attempt + 1 < TRIES) sleep_ms(RETRY_MS);
  }
  return false;
}

rc_t database_write(int handle, std::uint32_t reclen, std::optional<std::int64_t> offset,
                    const void* buf, std::size_t len, std::size_t& written) {
  std::int64_t at = 0;
  if (offset) at = *offset;
  else if (os_tell(handle, at) != NO_ERROR) at = 0;
  bool locked = lock_record(handle, at, reclen);
  rc_t rc = write_retrying(handle, offset, buf, len, written);
  if (locked) (void)unlock_range(handle, at, reclen);
  return rc;
}

void broken_pipe() {
  hook_local_print("\r\n<< Broken Pipe! >>\r\n");
  hook_end_session();
}

// Up to 16 reads 250 ms apart while the file is busy.
template <class Read>
rc_t read_retrying(Read read) {
  rc_t rc = NO_ERROR;
  for (int attempt = 0; attempt < TRIES; ++attempt) {
    rc = read();
    if (rc == ERROR_BROKEN_PIPE) {
      broken_pipe();
      return rc;
    }
    if (rc != ERROR_ACCESS_DENIED && rc != ERROR_LOCK_VIOLATION) break;
    if (attempt + 1 < TRIES) sleep_ms(RETRY_MS);
  }
  return rc;
}

// A DOS client of the pipe sends nothing until it is asked (0xFF 0x01),
// except while a transfer owns the line.
bool client_must_be_asked() {
  const node_config* cfg = file_state().config.load();
  return cfg != nullptr && cfg->CLIENT_KIND == CLIENT_ASK &&
         cfg->SESSION_ACTIVITY != ACTIVITY_TRANSFER;
}

rc_t pipe_read(int handle, void* buf, std::size_t len, std::size_t& got) {
  borrowed_pipe pipe(handle);
  if (!pipe.ok()) return os_read(handle, buf, len, got);
  const bool ask = client_must_be_asked();
  if (ask) {
    for (std::uint8_t b : {std::uint8_t(0xFF), std::uint8_t(0x01)}) {
      std::size_t n = 0;
      (void)pipe_write(handle, &b, 1, n);
    }
  }
  for (;;) {
    got = 0;
    rc_t rc = read_retrying([&] { return pipe.get().read(buf, len, got); });
    if (!ask || rc != NO_ERROR || got != 0 || len == 0) return rc;
    do sleep_ms(125);
    while (!hook_check_input());
  }
}

std::int64_t end_slot(std::int64_t size, std::uint32_t reclen) {
  return (size + reclen - 1) / reclen * reclen;
}

std::mutex& append_mutex() { return databases().append_mutex; }

void append_failed(int handle, std::uint32_t recno) {
  std::string label = database_label(handle);
  if (label.empty()) return;
  char text[120];
  std::snprintf(text, sizeof text, "Error - unable to add record %u to %s database!", recno,
                label.c_str());
  hook_put_line(text);
  hook_local_print(std::string(text) + "\r\n");
  hook_log_activity(text);
}

// Holding the lock of [POS, POS+RECLEN): true when the record may go
// there now.  Otherwise the lock is released and POS is the next place to
// try (false with RC set: a failure).
bool my_turn(int handle, std::int64_t& pos, std::uint32_t reclen, rc_t& rc) {
  for (;;) {
    std::int64_t size = 0;
    rc = os_size(handle, size);
    if (rc != NO_ERROR) break;
    std::int64_t end = end_slot(size, reclen);
    if (end == pos) return true;
    // The file grew past us, or a record below us was given up by whoever
    // held it: start again from the real end.
    if (end > pos || !range_locked_by_other(handle, end, pos - end)) {
      (void)unlock_range(handle, pos, reclen);
      pos = end;
      return false;
    }
    // Records below are still being written by their holders; ours comes
    // after them.  Wait for the one right below to let go (each waiter
    // wakes only its successor), then look again.
    const std::int64_t below = pos - reclen;
    if (range_locked_by_other(handle, below, reclen)) rc = wait_range_free(handle, below, reclen);
    else rc = wait_range_free(handle, end, pos - end);
    if (rc != NO_ERROR) break;
  }
  (void)unlock_range(handle, pos, reclen);
  return false;
}

}  // namespace

void register_database(int handle, std::uint32_t record_length, std::string_view label) {
  std::lock_guard g(registry_mutex());
  registry()[handle] = database_entry{record_length, std::string(label)};
}

void forget_database(int handle) {
  std::lock_guard g(registry_mutex());
  registry().erase(handle);
}

std::uint32_t database_record_length(int handle) {
  std::lock_guard g(registry_mutex());
  auto it = registry().find(handle);
  return it == registry().end() ? 0 : it->second.record_length;
}

rc_t open_file(std::string_view path, int& handle, unsigned open_flag, unsigned open_mode,
               unsigned* action, std::uint32_t initial_size, unsigned attribute) {
  handle = NO_HANDLE;
  std::string remapped(path);
  remap_path(remapped);
  File f;
  rc_t rc = os_open(remapped, open_flag, open_mode | OPEN_FLAGS_NOINHERIT, f, action,
                    initial_size, attribute);
  if (rc != NO_ERROR) return rc;
  handle = f.release();
  forget_database(handle);  // a number reused from a closed database
  return NO_ERROR;
}

rc_t close_file(int handle) {
  forget_database(handle);
  return os_close(handle);
}

rc_t file_write(int handle, const void* buf, std::size_t len, std::size_t& written) {
  if (is_pipe_caller(handle)) return pipe_write(handle, buf, len, written);
  if (std::uint32_t reclen = database_record_length(handle))
    return database_write(handle, reclen, std::nullopt, buf, len, written);
  if (is_caller(handle) || is_std_handle(handle)) return os_write(handle, buf, len, written);
  if (handle == NO_HANDLE) return NOT_OPEN_RC;
  return write_retrying(handle, std::nullopt, buf, len, written);
}

rc_t file_write_at(int handle, std::int64_t offset, const void* buf, std::size_t len,
                   std::size_t& written) {
  if (handle == NO_HANDLE) return NOT_OPEN_RC;
  if (std::uint32_t reclen = database_record_length(handle))
    return database_write(handle, reclen, offset, buf, len, written);
  return write_retrying(handle, offset, buf, len, written);
}

rc_t file_update_at(int handle, std::int64_t offset, void* buf, std::size_t len,
                    const std::function<void()>& change) {
  if (handle == NO_HANDLE) return NOT_OPEN_RC;
  std::uint32_t reclen = database_record_length(handle);
  if (reclen == 0) reclen = static_cast<std::uint32_t>(len);
  const bool locked = lock_record(handle, offset, reclen);
  std::size_t got = 0;
  rc_t rc = read_retrying([&] { return os_pread(handle, buf, len, offset, got); });
  if (rc == NO_ERROR && got != len) rc = ERROR_HANDLE_EOF;
  if (rc == NO_ERROR) {
    change();
    std::size_t put = 0;
    rc = write_retrying(handle, offset, buf, len, put);
    if (rc == NO_ERROR && put != len) rc = ERROR_WRITE_FAULT;
  }
  if (locked) (void)unlock_range(handle, offset, reclen);
  return rc;
}

rc_t file_read(int handle, void* buf, std::size_t len, std::size_t& got) {
  got = 0;
  if (is_pipe_caller(handle)) return pipe_read(handle, buf, len, got);
  if (is_caller(handle)) {
    // On the caller's line "would block" (33) only means nothing is waiting.
    rc_t rc = os_read(handle, buf, len, got);
    if (rc == ERROR_LOCK_VIOLATION) return NO_ERROR;
    if (rc == ERROR_BROKEN_PIPE) broken_pipe();
    return rc;
  }
  return read_retrying([&] { return os_read(handle, buf, len, got); });
}

rc_t file_read_at(int handle, std::int64_t offset, void* buf, std::size_t len,
                  std::size_t& got) {
  got = 0;
  return read_retrying([&] { return os_pread(handle, buf, len, offset, got); });
}

rc_t file_append(int handle, void* record, std::size_t len, std::uint32_t& recno,
                 const record_stamp& stamp) {
  if (handle == NO_HANDLE) return NOT_OPEN_RC;
  std::uint32_t reclen = database_record_length(handle);
  if (reclen == 0) reclen = static_cast<std::uint32_t>(len);
  if (reclen == 0) return ERROR_INVALID_PARAMETER;
  std::lock_guard g(append_mutex());
  std::int64_t size = 0;
  rc_t rc = os_size(handle, size);
  std::int64_t pos = end_slot(size, reclen);
  while (rc == NO_ERROR) {
    rc = lock_range(handle, pos, reclen);
    if (rc == ERROR_LOCK_VIOLATION) {  // taken: another writer's record goes there
      pos += reclen;
      rc = NO_ERROR;
      continue;
    }
    if (rc != NO_ERROR) break;
    if (!my_turn(handle, pos, reclen, rc)) continue;
    const auto number = static_cast<std::uint32_t>(pos / reclen);
    if (stamp) stamp(number, record);
    std::size_t written = 0;
    rc = write_retrying(handle, pos, record, len, written);
    (void)unlock_range(handle, pos, reclen);
    if (rc == NO_ERROR && written == len) {
      recno = number;
      return NO_ERROR;
    }
    if (rc == NO_ERROR) rc = ERROR_WRITE_FAULT;
  }
  append_failed(handle, static_cast<std::uint32_t>(pos / reclen));
  return rc;
}

rc_t file_seek(int handle, std::int32_t distance, int method) {
  return os_seek(handle, distance, method);
}

std::uint32_t file_tell(int handle) {
  std::int64_t pos = 0;
  return os_tell(handle, pos) == NO_ERROR ? static_cast<std::uint32_t>(pos) : 0;
}

std::uint32_t file_size(int handle) {
  std::int64_t size = 0;
  return os_size(handle, size) == NO_ERROR ? static_cast<std::uint32_t>(size) : 0;
}

std::uint8_t read_byte(int handle) {
  std::uint8_t b = 0;
  std::size_t got = 0;
  (void)file_read(handle, &b, 1, got);
  return got == 1 ? b : 0;
}

rc_t write_byte(int handle, std::uint8_t byte) {
  std::size_t put = 0;
  return file_write(handle, &byte, 1, put);
}

std::size_t read_text_line(std::string& line, std::size_t max, int handle) {
  return take_text_line(line, max, [handle](char& c) {
    std::size_t got = 0;
    return file_read(handle, &c, 1, got) == NO_ERROR && got == 1;
  });
}

rc_t write_text_line(int handle, std::string_view text) {
  std::string line(text);
  line += "\r\n";
  std::size_t put = 0;
  return file_write(handle, line.data(), line.size(), put);
}

bool file_exists(std::string_view path) {
  std::string remapped(path);
  remap_path(remapped);
  FindHandle h;
  FindEntry entry;
  bool found = os_find_first(remapped, FILE_NORMAL, h, entry) == NO_ERROR;
  os_find_close(h);
  return found;
}

void user_write_error(rc_t rc) {
  char text[64];
  std::snprintf(text, sizeof text, "\r\n<< Error %u writing to USER.DAT >>\r\n", unsigned(rc));
  hook_local_print(text);
}

void reset_file_layer() {
  file_hooks() = {};
  file_layer_state& s = file_state();
  s.caller_handle = platform::NO_HANDLE;
  s.line_type = file_layer_state::MODEM_LINE;
  s.log_handle = platform::NO_HANDLE;
  s.inherit_line = false;
  s.inherit_log = false;
  s.config = nullptr;
  {
    std::lock_guard g(registry_mutex());
    registry().clear();
  }
  remap_reset();
}
