/*
 * Sends files to the caller and records the outcome in the shared files() state. download_files
 * collects the paths, fills a segment for the node and branches on the line type. On a serial line
 * com_download starts zsend with the segment's name and reads the file count back from it, so the
 * segment must be filled first. On other lines local_transfers asks for a target name for each
 * file, then sends it through the pipe or copies it on disk. The transfer times go to last_xfer in
 * both branches, from the segment or from the clock.
 */
#include "session/files/transfer.h"

#include <cstring>

#include "common/node_config.h"
#include "common/run_program.h"
#include "common/text.h"
#include "common/zstruct.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/npipe.h"
#include "platform/segment.h"
#include "platform/serial.h"
#include "session/core/globals.h"
#include "session/files/files.h"
#include "session/files/pipe_transfer.h"
#include "session/line/activity.h"
#include "session/line/input.h"
#include "session/line/line_io.h"
#include "session/line/output.h"

using namespace platform;

namespace {

node_config& cfg() { return *session().node_cfg; }

void activity(std::uint8_t v) { set_shared_byte(cfg().SESSION_ACTIVITY, v); }

std::string base_name(const std::string& path) {
  // Both separators count: "D:\UP/A.TXT" gives "A.TXT". A path without one comes back whole, and
  // one that ends in a separator gives an empty string.
  std::size_t at = path.find_last_of("\\/");
  return at == std::string::npos ? path : path.substr(at + 1);
}

// The paths of this transfer in slot order.
std::vector<std::string> slot_paths(const std::string& path) {
  std::vector<std::string> v;
  files_state& f = files();
  // dl_slot is 0 for a single file; otherwise it is one more than the number queued. With dl_slot
  // 3 the loop below takes entries 0 and 1; with 1 the list is empty.
  if (f.dl_slot == 0) {
    v.push_back(path);
    return v;
  }
  for (int i = 0; i < f.dl_slot - 1 && i < DL_QUEUE_SIZE; ++i) v.push_back(f.dl_queue[i].path);
  return v;
}

std::string remove_blanks(std::string s) {
  // Inner blanks go too, so "MY FILE" becomes "MYFILE", and an answer of blanks alone ends up
  // empty, which local_transfers takes as a skip.
  std::erase(s, ' ');
  return s;
}

// The caller's pipe taken straight for a download: a packet and its
// answer are one write and one read each, the read waiting in one step.
class transfer_pipe {
 public:
  transfer_pipe() {
    ok_ = PipeConnection::adopt(session().caller_handle.load(), pipe_) == NO_ERROR;
    if (ok_) (void)pipe_.set_one_step_reads(true);
  }
  ~transfer_pipe() {
    (void)pipe_.set_one_step_reads(false);
    (void)pipe_.release();
  }
  // A copy would release the same pipe a second time, and the callbacks made by link() hold the
  // address of this very object.
  transfer_pipe(const transfer_pipe&) = delete;
  transfer_pipe& operator=(const transfer_pipe&) = delete;

  // Starts from caller_pipe() and replaces just the write and read callbacks, so the text
  // callbacks stay as they were. When the handle could not be adopted, the ordinary line callbacks
  // are used throughout. The returned link must not outlive this object.
  pipe_link link() {
    pipe_link l = caller_pipe();
    if (!ok_) return l;
    l.write = [this](const void* buf, std::size_t len) {
      std::size_t put = 0;
      // A short write counts as a failure, even when the call itself reports no error.
      return pipe_.write(buf, len, put) == NO_ERROR && put == len;
    };
    l.read_byte = [this](int ms) {
      std::uint8_t b = 0;
      std::size_t got = 0;
      if (pipe_.read_within(&b, 1, got, ms) != NO_ERROR) return PIPE_GONE;
      return got == 1 ? int(b) : PIPE_NOTHING;
    };
    return l;
  }

 private:
  PipeConnection pipe_;
  bool ok_ = false;
};

// Console and pipe: each slot copied or sent in turn, the operator or the
// caller naming the target.
int local_transfers(const std::vector<std::string>& paths) {
  files_state& f = files();
  const bool pipe = session().line_type.load() == LINE_PIPE;
  put_string("\r\n Local Copy (download)\r\n");
  // An empty list, or one where each file is skipped, returns 1. Otherwise the result is that of
  // the last file tried: a good copy followed by a skip still gives 0.
  int result = 1;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    put_string("Copy \"" + base_name(paths[i]) + "\" to [d:][path]filename[.ext] => ");
    // The activity byte shows menus while the answer is typed, then gets back the value it had.
    const std::uint8_t was = shared_byte(cfg().SESSION_ACTIVITY);
    activity(ACTIVITY_MENUS);
    std::string answer = remove_blanks(read_line_as(70, false));
    activity(was);
    put_string("\r\n");
    if (answer.empty()) {
      put_string("\r\n\a Skipped!\r\n");
      continue;
    }
    if (pipe) {
      activity(ACTIVITY_TRANSFER);
      // Made for one file and gone at the end of this block, so one-step reads are off again
      // before the next prompt reads its answer from the line.
      transfer_pipe line;
      pipe_link link = line.link();
      result = pipe_send(link, paths[i], answer);
      activity(ACTIVITY_MENUS);
    } else {
      result = local_copy(paths[i], answer, [](std::string_view t) { put_string(t); },
                          [] {
                            std::string k = read_line_as(1, false);
                            // Just Enter means yes; N or n is the one answer that means no.
                            return k.empty() || to_upper(k[0]) != 'N';
                          });
    }
    if (result == 0) {
      // i is the queue slot as well, because slot_paths keeps the queue's order; a single file is
      // slot 0.
      f.slot_done[i] = true;
      ++f.files_done;
    }
  }
  return result;
}

// The line as zsend wants it, put back as it was afterwards.
class download_line {
 public:
  download_line() {
    // Read before anything is changed, so restore() has the caller's own settings to put back.
    saved_ok_ = serial_get_dcb(saved_) == NO_ERROR;
    if (serial_modem_control(SIG_DTR | SIG_RTS, 0xFF) != NO_ERROR) {
      local_printf("Modem control error [commerr=%d]\r\n", 1);
      return;
    }
    // Works on a copy of the saved settings, so fields not set below keep their values.
    SerialDcb d = saved_;
    d.write_timeout = 300;
    d.read_timeout = 3000;
    d.handshake = DCB_DTR_ON | DCB_CTS_OUTPUT;
    d.flow = DCB_RTS_ON;
    d.timeouts = DCB_READ_WAIT_SOME;
    d.error_char = d.break_char = 0;
    d.xon_char = 0x11;
    d.xoff_char = 0x13;
    // Without a good read, d would be built on an empty block, so the line is ready only when both
    // the read and the write worked.
    ready_ = saved_ok_ && serial_set_dcb(d) == NO_ERROR;
  }
  // False when the line could not be put back.
  bool restore() { return restore_transfer_line(saved_, saved_ok_, "Modem control error [comerr=%d]\r\n"); }
  [[nodiscard]] bool ready() const { return ready_; }

 private:
  SerialDcb saved_{};
  bool saved_ok_ = false, ready_ = false;
};

int com_download(zstruct& z, const std::string& seg) {
  files_state& f = files();
  download_line line;
  // Stays -1 when the line was not ready; zsend is then not started.
  int result = -1;
  if (line.ready()) {
    const zsend_setup how = zsend_for(f.xfer_protocol, cfg().CONNECT_BAUD, seg);
    z.proto_letter = f.xfer_protocol;
    std::string title = how.title + " Download ";
    if (how.title.find("Batch") != std::string::npos) {
      title += str_printf("in Progress (%d files queued)", f.dl_slot - 1);
    } else {
      // Takes off the closing blank so that the colon follows the word directly, as in "Xmodem
      // Download: " and the first slot's path.
      title.pop_back();
      title += ": " + std::string(z.file_names[0]);
    }
    put_line(title);
    log_activity(title);
    // The title has to leave before zsend takes over the line, or it would mix with the protocol's
    // data.
    flush_output();
    const std::string program = dir_file(config_text(cfg().PROGRAM_DIR), "zsend.exe");
    sleep_ms(how.wait_ms);
    const int handle = session().caller_handle.load();
    // Starts as true so that, if the call fails without setting it, the mode is not touched
    // afterwards.
    bool was_blocking = true;
    (void)os_set_blocking(handle, true, &was_blocking);
    // The flag is on only around run_program; exchange hands back the earlier value, which is put
    // back whatever the run returned.
    const bool saved = file_state().inherit_line.exchange(true);
    // zsend.exe runs the program zsend; nothing goes through a shell.
    run_options opts;
    result_codes codes;
    rc_t rc = run_program(nullptr, EXEC_SYNC, how.args, "", &codes, program, opts);
    file_state().inherit_line = saved;
    if (!was_blocking) (void)os_set_blocking(handle, false);
    if (rc != NO_ERROR) {
      local_printf("\r\n << SYSOP NOTE: Error with DosExecPgm() - rc = %u >>\r\n", unsigned(rc));
      result = -1;
    } else {
      // A run that started is judged by the count in the segment and not by its exit codes: no
      // file completed gives 1, one or more give 0.
      result = z.file_count != 0 ? 0 : 1;
    }
  }
  // Runs on each path, also when zsend never started. A line that cannot be put back turns a good
  // transfer into -1, yet the files sent are still counted below.
  if (!line.restore()) result = -1;
  f.files_done = z.file_count;
  // zsend counts the files it completed from the first slot on.
  for (int i = 0; i < DL_QUEUE_SIZE; ++i) f.slot_done[i] = i < z.file_count;
  return result;
}

// The segment was zeroed beforehand, so the times stay 0:00:00 when nothing wrote them.
void copy_times(const zstruct& z) {
  xfer_times& t = files().last_xfer;
  t.start_hour = z.start_hour;
  t.start_minute = z.start_min;
  t.start_second = z.start_sec;
  t.end_hour = z.end_hour;
  t.end_minute = z.end_min;
  t.end_second = z.end_sec;
}

}  // namespace

bool restore_transfer_line(const SerialDcb& saved, bool saved_ok, const char* modem_error) {
  // Settings that were never saved are left alone, and that by itself is no failure. The later
  // steps run even when an earlier one failed.
  bool ok = !saved_ok || serial_set_dcb(saved) == NO_ERROR;
  if (rc_t rc = serial_modem_control(SIG_DTR, 0xFF)) {
    local_printf(modem_error, int(rc));
    ok = false;
  }
  (void)serial_start_transmit();
  put_char(0x11);
  flush_output();
  (void)serial_send_xon();
  put_string("\r\n");
  return ok;
}

// The caller's line for the pipe protocol.
pipe_link caller_pipe() {
  pipe_link link;
  link.write = [](const void* buf, std::size_t len) {
    std::size_t put = 0;
    return line_write(buf, len, put) == NO_ERROR && put == len;
  };
  link.read_byte = [](int ms) {
    std::uint8_t b = 0;
    std::size_t got = 0;
    // Tries a read at once and waits up to ms only when no byte is there. If the wait ends without
    // input, got is still 0 from this first read.
    if (line_read(&b, 1, got) != NO_ERROR) return PIPE_GONE;
    if (got == 1) return int(b);
    if (line_wait_input(ms) && line_read(&b, 1, got) != NO_ERROR) return PIPE_GONE;
    if (got == 1) return int(b);
    // With no byte, the carrier tells a quiet line from a lost one.
    return line_carrier() ? PIPE_NOTHING : PIPE_GONE;
  };
  link.to_caller = [](std::string_view t) { put_string(t); };
  // The length is passed along because a string_view need not end in a zero.
  link.local = [](std::string_view t) { local_printf("%.*s", int(t.size()), t.data()); };
  return link;
}

// The word "Batch" in the title is also what com_download tests to choose its wording. Letters are
// matched in upper case, and an unlisted one falls to plain Xmodem. With 'Z', rate 9600 and
// segment S the arguments are "-b -s9600 -@S dummynam."; the other protocols ignore the rate.
zsend_setup zsend_for(char proto, unsigned rate, const std::string& seg) {
  switch (proto) {
    case 'Z': return {str_printf("-b -s%u -@%s dummynam.", rate, seg.c_str()), "Zmodem Batch", 2500};
    case 'Y': return {"-b -k -@" + seg + " dummynam.", "Ymodem Batch", 3500};
    case 'G': return {"-b -k -@" + seg + " dummynam.", "Ymodem-G Batch", 3500};
    case '1': return {"-b -k -X -@" + seg + " dummynam.", "Xmodem-1K", 4500};
    case 'C': return {"-b -X -@" + seg + " dummynam.", "Xmodem-CRC", 4500};
    default: return {"-b -X -@" + seg + " dummynam.", "Xmodem", 4500};
  }
}

int download_files(const std::string& path) {
  files_state& f = files();
  // Cleared before the segment is made, so a failure there reports nothing sent instead of the
  // last transfer's results.
  f.files_done = 0;
  for (bool& d : f.slot_done) d = false;
  const std::vector<std::string> paths = slot_paths(path);
  const std::string seg_name = zstruct_name(session().node_number.load());
  Segment seg;
  // Owner-only and made anew: nobody else's segment is ever used.
  (void)Segment::remove_unheld(seg_name);
  if (Segment::allocate_private(seg_name, ZSTRUCT_SIZE, seg) != NO_ERROR || seg.as<zstruct>() == nullptr) {
    local_printf("Error - can't get shared segment '%s'\r\n", seg_name.c_str());
    return 1;
  }
  zstruct& z = *seg.as<zstruct>();
  // Zeroing gives a file count of 0 and ends each name: the copy below stops one byte short of the
  // slot, leaving a zero last.
  std::memset(&z, 0, sizeof z);
  z.line_handle = static_cast<std::uint16_t>(session().caller_handle.load());
  for (std::size_t i = 0; i < paths.size() && i < ZSTRUCT_SLOTS; ++i)
    std::strncpy(z.file_names[i], paths[i].c_str(), ZSTRUCT_NAME_SIZE - 1);
  int result = 1;
  if (session().line_type.load() == LINE_SERIAL) {
    result = com_download(z, seg_name);
    copy_times(z);
  } else {
    // The clock around the transfers, so the rate is measured on a line
    // that has no bit rate of its own.
    const DateTime t0 = now_local();
    result = local_transfers(paths);
    const DateTime t1 = now_local();
    files().last_xfer = xfer_times{t0.hour, t0.minute, t0.second, t1.hour, t1.minute, t1.second};
  }
  return result;
}
