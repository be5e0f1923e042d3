/*
 * Receives one file from the caller and stores it at a given path. upload_file sets up a zstruct
 * in a segment named for the node, then branches on the line type: a serial line is switched to
 * transfer settings and handed to zrecv.exe, while other lines go through a pipe transfer or a
 * local copy. Both branches report through the file count in the zstruct, from which the result
 * and the files_state fields are set.
 */
#include <cstring>

#include "common/node_config.h"
#include "common/run_program.h"
#include "common/text.h"
#include "common/zstruct.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/segment.h"
#include "platform/serial.h"
#include "session/core/globals.h"
#include "session/files/files.h"
#include "session/files/pipe_receive.h"
#include "session/files/transfer.h"
#include "session/files/upload.h"
#include "session/line/activity.h"
#include "session/line/input.h"
#include "session/line/line_io.h"
#include "session/line/output.h"

using namespace platform;

namespace {

constexpr int UPLOAD_WAIT_MS = 4800;

node_config& cfg() { return *session().node_cfg; }
void activity(std::uint8_t v) { set_shared_byte(cfg().SESSION_ACTIVITY, v); }

std::string base_name(const std::string& path) {
  std::size_t at = path.find_last_of("\\/");
  return at == std::string::npos ? path : path.substr(at + 1);
}

const char* upload_word(char proto) {
  switch (proto) {
    case 'Z': return "Zmodem";
    case 'Y': return "Ymodem";
    case 'G': return "Ymodem-G";
    case '1': return "Xmodem-1K";
    case 'C': return "Xmodem-CRC";
    default: return "Xmodem";
  }
}

// Console and pipe: the other side names the file to take.
int local_upload(zstruct& z, const std::string& path) {
  put_string("\r\n Local Copy (upload)\r\n");
  put_string("Copy \"" + base_name(path) + "\" from [d:][path]filename[.ext] => ");
  // The caller counts as being in the menus while he types; the earlier activity is put back
  // before the transfer starts.
  const std::uint8_t was = shared_byte(cfg().SESSION_ACTIVITY);
  activity(ACTIVITY_MENUS);
  std::string answer = read_line_as(70, false);
  activity(was);
  // An answer of nothing but blanks becomes empty and counts as skipped.
  std::erase(answer, ' ');
  put_string("\r\n");
  if (answer.empty()) {
    put_string("\r\n\a Skipped!\r\n");
    return 1;
  }
  int result = 1;
  if (session().line_type.load() == LINE_PIPE) {
    pipe_link link = caller_pipe();
    result = pipe_receive(link, answer, path);
    activity(ACTIVITY_MENUS);
  } else {
    // The target was checked free: a file there now is not written over.
    result = local_copy(answer, path, [](std::string_view t) { put_string(t); }, [] { return false; });
  }
  // No zrecv fills the structure in here, so the count that upload_file looks at is set by hand.
  if (result == 0) z.file_count = 1;
  return result;
}

// The line as the receiver wants it, put back as it was afterwards.
class upload_line {
 public:
  // Reads the settings, applies a first set, raises DTR, then applies the transfer set. Any step
  // that fails leaves ready_ false. There is no destructor to undo this: whoever makes an
  // upload_line must call restore().
  upload_line() {
    saved_ok_ = serial_get_dcb(saved_) == NO_ERROR;
    SerialDcb first = saved_;
    first.flow = static_cast<std::uint8_t>((first.flow | DCB_RTS_ON) & ~0x1F);
    first.error_char = first.break_char = first.xon_char = first.xoff_char = 0;
    if (saved_ok_) (void)serial_set_dcb(first);
    if (rc_t rc = serial_modem_control(SIG_DTR, 0xFF)) {
      local_printf("Modem control error [commerr=%d]\r\n", int(rc));
      return;
    }
    SerialDcb d = first;
    d.write_timeout = 200;
    d.read_timeout = 500;
    d.handshake = DCB_DTR_ON | DCB_DSR_INPUT;
    d.flow = DCB_RTS_ON;
    d.timeouts = DCB_READ_WAIT_SOME;
    ready_ = saved_ok_ && serial_set_dcb(d) == NO_ERROR;
  }
  bool restore() { return restore_transfer_line(saved_, saved_ok_, "Modem control error on [comerr=%d]\r\n"); }
  [[nodiscard]] bool ready() const { return ready_; }

 private:
  SerialDcb saved_{};
  bool saved_ok_ = false, ready_ = false;
};

int com_upload(zstruct& z, const std::string& seg, const std::string& path) {
  files_state& f = files();
  upload_line line;
  // Stays in force when the line could not be prepared; the program is then not started.
  int result = -1;
  if (line.ready()) {
    const std::string title = "Uploading " + path + " with " + upload_word(f.xfer_protocol) + " protocol";
    put_line(title);
    log_activity(title);
    flush_output();
    z.proto_letter = f.xfer_protocol;
    const std::string program = dir_file(config_text(cfg().PROGRAM_DIR), "zrecv.exe");
    sleep_ms(UPLOAD_WAIT_MS);
    const int handle = session().caller_handle.load();
    // Starts as true so that a call which fails without storing the old mode does not lead to a
    // change of mode afterwards.
    bool was_blocking = true;
    (void)os_set_blocking(handle, true, &was_blocking);
    // Switched on just for this start; the old value goes back before the outcome is looked at.
    const bool saved = file_state().inherit_line.exchange(true);
    // zrecv.exe runs the program zrecv; nothing goes through a shell.
    run_options opts;
    result_codes codes;
    // Runs synchronously, so zrecv has ended before the count is read. That count decides success;
    // the program's result codes are not consulted.
    rc_t rc = run_program(nullptr, EXEC_SYNC, zrecv_args(f.xfer_protocol, seg), "", &codes, program, opts);
    file_state().inherit_line = saved;
    if (!was_blocking) (void)os_set_blocking(handle, false);
    if (rc != NO_ERROR) {
      local_printf("\r\n << SYSOP NOTE: Error with DosExecPgm() - rc = %u >>\r\n", unsigned(rc));
      result = -1;
    } else {
      result = z.file_count != 0 ? 0 : 1;
    }
    // Sent before restore(), while the line still has its transfer settings.
    if (result != 0) {
      static const std::uint8_t cancel[6] = {0x18, 0x18, 0x18, 0x08, 0x08, 0x08};
      std::size_t put = 0;
      (void)line_write(cancel, sizeof cancel, put);
    }
  }
  // Reached on every path. A line that cannot be put back makes the upload a failure, even when
  // the file arrived.
  if (!line.restore()) result = -1;
  f.list_stop_enabled = false;
  return result;
}

}  // namespace

int upload_file(const std::string& path) {
  files_state& f = files();
  // Cleared first, so a return before the transfer leaves no count from an earlier one.
  f.files_done = 0;
  const std::string seg_name = zstruct_name(session().node_number.load());
  Segment seg;
  (void)Segment::remove_unheld(seg_name);
  if (Segment::allocate_private(seg_name, ZSTRUCT_SIZE, seg) != NO_ERROR || seg.as<zstruct>() == nullptr) {
    local_printf("Error - can't get shared segment '%s'\r\n", seg_name.c_str());
    return 1;
  }
  zstruct& z = *seg.as<zstruct>();
  // The zeros make an unreported transfer count as no file, and they end the name below, where
  // strncpy copies at most one byte less than the field.
  std::memset(&z, 0, sizeof z);
  z.line_handle = static_cast<std::uint16_t>(session().caller_handle.load());
  std::strncpy(z.file_names[0], path.c_str(), ZSTRUCT_NAME_SIZE - 1);
  int result = 1;
  if (session().line_type.load() == LINE_SERIAL) {
    result = com_upload(z, seg_name, path);
    xfer_times& t = f.last_xfer;
    t = xfer_times{z.start_hour, z.start_min, z.start_sec, z.end_hour, z.end_min, z.end_sec};
    // Keeps the true count even when the result is a failure: with two files com_upload returns 0,
    // files_done becomes 2 and the result below becomes -1.
    f.files_done = z.file_count;
    // Exactly one file is an upload; anything else is not.
    result = z.file_count == 1 && result == 0 ? 0 : -1;
  } else {
    // Timed here because no receiver writes the times; they include the caller's typing of the
    // file name.
    const DateTime t0 = now_local();
    result = local_upload(z, path);
    const DateTime t1 = now_local();
    f.last_xfer = xfer_times{t0.hour, t0.minute, t0.second, t1.hour, t1.minute, t1.second};
    if (z.file_count != 0) {
      result = 0;
      f.files_done = 1;
    }
  }
  return result;
}
