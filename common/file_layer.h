#pragma once
// The file and record layer every program goes through: opening (always
// through the directory remapping of remapdir.n), closing, whole records
// written under byte-range locks, appends, positions and sizes, single
// bytes and text lines.
//
// Handles are plain numbers; NO_HANDLE (999) in a handle variable means
// nothing is open.  Routines return the system's codes (0 = success) and
// leave messages to their callers unless said otherwise.
//
// Databases: a handle registered with register_database is written under
// the lock of one record (from the write position, the record's length,
// whatever the write length), 16 tries 250 ms apart, and written without
// the lock after the 16th refusal.  Reads take no lock; they retry sharing
// and lock errors 16 times 250 ms apart.
//
// Appends: file_append is the one way to add a record to a database: it
// locks the range at the end of the file, checks the size again under the
// lock, moves on while the range is taken, writes, and answers the new
// record's 32-bit number.  It waits as long as other writers keep the file
// growing; only a failing write or lock call ends it early.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/file.h"
#include "platform/rc.h"

using platform::rc_t;

// Code of file_write / file_append given the handle NO_HANDLE.
inline constexpr rc_t NOT_OPEN_RC = 255;

// Marks HANDLE as a database of RECORD_LENGTH-byte records; LABEL names it
// in messages ("USER", "FILE", "MSG", "RJE", "USAGE").  close_file forgets it.
void register_database(int handle, std::uint32_t record_length, std::string_view label);
void forget_database(int handle);
// The record length of a database handle, 0 for any other handle.
[[nodiscard]] std::uint32_t database_record_length(int handle);

// Opens PATH after remapping it (the caller's text is not changed).
// OPEN_FLAG / OPEN_MODE are platform's OPEN_ACTION_* / OPEN_ACCESS_* |
// OPEN_SHARE_*; the handle is never inherited by child programs.  On
// failure HANDLE is NO_HANDLE and the code is returned.
[[nodiscard]] rc_t open_file(std::string_view path, int& handle, unsigned open_flag,
                             unsigned open_mode, unsigned* action = nullptr,
                             std::uint32_t initial_size = 0,
                             unsigned attribute = platform::FILE_NORMAL);
// Closes HANDLE; the caller sets its variable back to NO_HANDLE.
rc_t close_file(int handle);

// Writes LEN bytes at the handle's position.  The caller's line on a pipe
// node is written until every byte is taken (a broken pipe answers 109);
// the caller's line on other nodes and the standard handles get one plain
// write; NO_HANDLE answers NOT_OPEN_RC with WRITTEN untouched; databases
// are written under the record lock; errors 5 and 33 are retried 16 times
// 250 ms apart.
[[nodiscard]] rc_t file_write(int handle, const void* buf, std::size_t len, std::size_t& written);
// The same at OFFSET, without using or moving the handle's position.
[[nodiscard]] rc_t file_write_at(int handle, std::int64_t offset, const void* buf,
                                 std::size_t len, std::size_t& written);

// Rewrites LEN bytes at OFFSET of database HANDLE as a change of the
// record there: under the record lock the bytes are read again into BUF,
// CHANGE edits them and they are written back, so what another session
// wrote meanwhile into other fields stays.  ERROR_HANDLE_EOF when the file
// holds fewer bytes there.
[[nodiscard]] rc_t file_update_at(int handle, std::int64_t offset, void* buf, std::size_t len,
                                  const std::function<void()>& change);

// Reads up to LEN bytes at the handle's position (errors 5 and 33 retried
// 16 times 250 ms apart).  On the caller's pipe line a client that must be
// asked gets the read request first and is waited for; a broken pipe shows
// "<< Broken Pipe! >>" locally and ends the session.
[[nodiscard]] rc_t file_read(int handle, void* buf, std::size_t len, std::size_t& got);
// The same at OFFSET, without using or moving the handle's position.
[[nodiscard]] rc_t file_read_at(int handle, std::int64_t offset, void* buf, std::size_t len,
                                std::size_t& got);

// Adds one record at the end of the database HANDLE (record length from
// register_database, else LEN).  STAMP, when given, is called under the
// lock with the new record's number and the buffer, to store the number in
// the record before it is written.  RECNO is the new record's number.  A
// failure is also reported ("Error - unable to add record %u to %s
// database!") to the caller, the local console and the log.
using record_stamp = std::function<void(std::uint32_t recno, void* record)>;
[[nodiscard]] rc_t file_append(int handle, void* record, std::size_t len, std::uint32_t& recno,
                               const record_stamp& stamp = {});

// Position services.  METHOD: 0 from the start, 1 from the position, 2 from
// the end.  file_tell and file_size answer 0 when the handle is not open.
[[nodiscard]] rc_t file_seek(int handle, std::int32_t distance, int method);
[[nodiscard]] std::uint32_t file_tell(int handle);
[[nodiscard]] std::uint32_t file_size(int handle);

// One byte.  read_byte reports no end of file (it answers 0 there);
// callers check positions or sizes.
[[nodiscard]] std::uint8_t read_byte(int handle);
rc_t write_byte(int handle, std::uint8_t byte);

// Reads one text line: up to a NUL, LF or ^Z, or the end of the file.  A
// line longer than MAX comes in chunks of MAX bytes.  The text is cut at
// its first CR, LF or ^Z.  Answers the bytes consumed, line end included:
// an empty line gives 2, the end of the file 0.
[[nodiscard]] std::size_t read_text_line(std::string& line, std::size_t max, int handle);
// Writes TEXT and CR LF.
rc_t write_text_line(int handle, std::string_view text);

// True when the remapped PATH names a normal file (no directory, no hidden
// file); wildcards are allowed.
[[nodiscard]] bool file_exists(std::string_view path);

// "\r\n<< Error %u writing to USER.DAT >>\r\n" on the local console.
void user_write_error(rc_t rc);
