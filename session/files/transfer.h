#pragma once
// The transfer front end, the sending half: the queue (or one file) goes
// to the caller by the kind of his line.  A modem line runs zsend with
// the line and the transfer segment; a pipe line speaks the pipe protocol
// and the console copies on disk, the other side naming each target.
// Afterwards files().files_done, files().slot_done and last_xfer hold
// what was delivered.
#include <string>

#include "platform/serial.h"
#include "session/files/pipe_transfer.h"

// The longest path a transfer segment slot takes.
inline constexpr std::size_t XFER_PATH_MAX = 60;

// PATH is the single file; empty in batch mode (the queue is sent).
// 0 success, non-zero failure.
[[nodiscard]] int download_files(const std::string& path);

// The zsend arguments for protocol letter PROTO and segment SEG (the
// connect rate RATE for ZMODEM); the title's name and the wait before the
// start.
struct zsend_setup {
  std::string args;
  std::string title;
  int wait_ms = 0;
};
[[nodiscard]] zsend_setup zsend_for(char proto, unsigned rate, const std::string& seg);

// The caller's line for the pipe protocol.
[[nodiscard]] pipe_link caller_pipe();

// After a transfer on a modem line: the line's settings SAVED (when
// SAVED_OK) put back, DTR raised (a failure reported with MODEM_ERROR,
// a printf text of its code), output started again with an XON both
// ways.  False when the line could not be put back.
[[nodiscard]] bool restore_transfer_line(const platform::SerialDcb& saved, bool saved_ok, const char* modem_error);
