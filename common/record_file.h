#pragma once
// RecordFile<T>: one database file of fixed-size records T (a packed
// layout), located by 32-bit record numbers from their file position
// (record n at n * sizeof(T)).  Owns its handle (move-only; the destructor
// closes it) and registers it as a database, so every write of it, also a
// raw file_write through handle(), takes the record lock.
//
//   RecordFile<usage_rec> usage;
//   if (usage.open(path, "USAGE") == 0) usage.append(rec, n);
//
// Reads and writes name their position, so threads sharing one RecordFile
// never move each other's position.  A record type with a RECNUM field
// gets the new record's number stored there on append (cut to the field's
// width: such fields keep only the low bits, for older files).
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/file_layer.h"

template <class T>
class RecordFile {
  static_assert(std::is_trivially_copyable_v<T>, "records are plain bytes");

 public:
  static constexpr std::uint32_t RECORD_SIZE = sizeof(T);

  RecordFile() = default;
  ~RecordFile() { (void)close(); }
  RecordFile(RecordFile&& other) noexcept : handle_(std::exchange(other.handle_, platform::NO_HANDLE)) {}
  RecordFile& operator=(RecordFile&& other) noexcept {
    if (this != &other) {
      (void)close();
      handle_ = std::exchange(other.handle_, platform::NO_HANDLE);
    }
    return *this;
  }
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  // Opens (creating it when missing, unless OPEN_FLAG says otherwise)
  // through open_file; LABEL names the database in messages.
  [[nodiscard]] rc_t open(std::string_view path, std::string_view label,
                          unsigned open_flag = platform::OPEN_ACTION_OPEN_IF_EXISTS |
                                               platform::OPEN_ACTION_CREATE_IF_NEW,
                          unsigned open_mode = platform::OPEN_ACCESS_READWRITE |
                                               platform::OPEN_SHARE_DENYNONE) {
    (void)close();
    rc_t rc = open_file(path, handle_, open_flag, open_mode);
    if (rc == 0) register_database(handle_, RECORD_SIZE, label);
    return rc;
  }

  rc_t close() {
    if (handle_ == platform::NO_HANDLE) return 0;
    return close_file(std::exchange(handle_, platform::NO_HANDLE));
  }

  [[nodiscard]] bool is_open() const { return handle_ != platform::NO_HANDLE; }
  [[nodiscard]] int handle() const { return handle_; }

  // Record N; ERROR_HANDLE_EOF (38) when the file holds no whole record N.
  [[nodiscard]] rc_t read(std::uint32_t n, T& out) const {
    std::size_t got = 0;
    rc_t rc = file_read_at(handle_, offset(n), &out, RECORD_SIZE, got);
    if (rc == 0 && got != RECORD_SIZE) rc = platform::ERROR_HANDLE_EOF;
    return rc;
  }

  // Up to COUNT whole records from record FIRST, in one read: OUT holds
  // those the file has (fewer at its end).
  [[nodiscard]] rc_t read_range(std::uint32_t first, std::uint32_t count, std::vector<T>& out) const {
    out.resize(count);
    std::size_t got = 0;
    rc_t rc = count ? file_read_at(handle_, offset(first), out.data(), std::size_t(count) * RECORD_SIZE, got)
                    : 0;
    out.resize(rc == 0 ? got / RECORD_SIZE : 0);
    return rc;
  }

  // Writes record N under its lock (the file grows when N is past its end).
  [[nodiscard]] rc_t write(std::uint32_t n, const T& rec) {
    std::size_t put = 0;
    rc_t rc = file_write_at(handle_, offset(n), &rec, RECORD_SIZE, put);
    if (rc == 0 && put != RECORD_SIZE) rc = platform::ERROR_WRITE_FAULT;
    return rc;
  }

  // Writes LEN bytes at FIELD_OFFSET inside record N (a field update),
  // under the lock of one record's length from the field on, as every
  // database write does; it keeps out any writer of record N.
  [[nodiscard]] rc_t write_part(std::uint32_t n, std::size_t field_offset, const void* data,
                                std::size_t len) {
    std::size_t put = 0;
    rc_t rc = file_write_at(handle_, offset(n) + std::int64_t(field_offset), data, len, put);
    if (rc == 0 && put != len) rc = platform::ERROR_WRITE_FAULT;
    return rc;
  }

  // Changes record N in place: under its lock the record is read again,
  // CHANGE(T&) edits what this writer owns, and it is written back; OUT,
  // when given, gets the record as written.
  template <class F>
  [[nodiscard]] rc_t update(std::uint32_t n, F change, T* out = nullptr) {
    T rec{};
    rc_t rc = file_update_at(handle_, offset(n), &rec, RECORD_SIZE, [&] { change(rec); });
    if (rc == 0 && out) *out = rec;
    return rc;
  }

  // Adds REC at the end (see file_append); N is its record number.  STAMP,
  // when given, replaces the RECNUM store.
  [[nodiscard]] rc_t append(T& rec, std::uint32_t& n, const record_stamp& stamp = {}) {
    if (stamp) return file_append(handle_, &rec, RECORD_SIZE, n, stamp);
    return file_append(handle_, &rec, RECORD_SIZE, n, [](std::uint32_t recno, void* p) {
      if constexpr (requires(T t) { t.RECNUM; }) {
        auto* r = static_cast<T*>(p);
        r->RECNUM = static_cast<decltype(r->RECNUM)>(recno);
      }
    });
  }

  // Whole records in the file.
  [[nodiscard]] std::uint32_t count() const { return file_size(handle_) / RECORD_SIZE; }

  // Hands what was written to the system (the file's buffers flushed).
  [[nodiscard]] rc_t flush() { return platform::os_flush(handle_); }

 private:
  static std::int64_t offset(std::uint32_t n) { return std::int64_t(n) * RECORD_SIZE; }
  int handle_ = platform::NO_HANDLE;
};
