/*
 * Runs a transfer from start to exit code and holds the services the sending code shares. run
 * opens the log, attaches the shared segment, adopts the line named in it, sets up rate and
 * signals, and then sends a batch or a command. That order matters: the slots and the line handle
 * come from the segment, and the rate and the announcement need the line. Reads and writes through
 * line_getc and line_write look for caught signals first, so a signal is acted on in ordinary
 * code. A separate thread watches the carrier and ends the process when it drops.
 */
#include <signal.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "platform/log_file.h"
#include "platform/runtime.h"
#include "platform/signal_flags.h"
#include "platform/thread.h"
#include "transfer/sender.h"

namespace zsend {
namespace {

// A null pointer, as getenv gives for an unset variable, becomes an empty text. The cast keeps
// characters above 127 from reaching toupper as negative values.
std::string upper(const char* s) {
  std::string out = s ? s : "";
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// False also when either descriptor can't be identified.
bool same_device(int a, int b) {
  platform::FileId x, y;
  return platform::os_file_id(a, x) == 0 && platform::os_file_id(b, y) == 0 && x == y;
}

// Writes past stdio, so the carrier thread neither waits for stderr's buffer nor mixes with it.
void write_fd(int fd, const char* text) {
  std::size_t put = 0;
  (void)platform::os_write(fd, text, std::strlen(text), put);
}

}  // namespace

int Sender::run() {
  // setvbuf has to come before anything is written to stderr. With the full buffer, progress()
  // costs no write each time, while to_stderr flushes at once.
  std::setvbuf(stderr, nullptr, _IOFBF, 4096);
  if (set_.verbosity > 0 && !open_log()) return FAILURE_CODE;
  // When output and errors go to different places and no level was given, messages are turned on.
  // This comes after open_log, so level 2 set here does not open the log.
  if (!same_device(1, 2) && !set_.quiet && set_.verbosity == 0) set_.verbosity = 2;
  start_carrier_watch();
  if (!attach_segment()) return EXIT_WRONG_USE;
  // Counts the used slots, but send_batch takes slots 0 to slots_ - 1, so the names must fill the
  // table from its start without gaps.
  slots_ = 0;
  for (const auto& slot : z_->file_names)
    if (slot[0] != 0) ++slots_;
  if (platform::TransferLine::adopt(z_->line_handle, line_) != 0) {
    to_stderr("\r\nzsend: handle " + std::to_string(z_->line_handle) + " is no line\r\n");
    return EXIT_WRONG_USE;
  }
  line_handle_ = z_->line_handle;
  take_line_rate();
  set_up_line();
  set_up_signals();
  announce();
  Step result = set_.command_mode ? zremote_command() : send_batch();
  // Any failure sends the cancel sequence, so the receiver stops too.
  if (result == Step::fail) {
    failure_ = FAILURE_CODE;
    send_cancel();
  }
  // Files that could not be opened set the lowest bit even when the others were sent; a failure
  // adds its own code to it.
  return (not_opened_ > 0 ? 1 : 0) | failure_;
}

// The verbose log: zsendlog in the runtime directory, never through a link.
bool Sender::open_log() {
  std::string path = platform::runtime_dir() + "/zsendlog";
  // Descriptor 2 itself becomes the log, so both stdio messages and those of write_fd land there.
  // The error text therefore goes to stdout.
  if (platform::open_private_log(path, log_) != 0 || platform::os_dup_to(log_.fd(), 2) != 0) {
    std::printf("Can't open log file %s\n", path.c_str());
    std::fflush(stdout);
    return false;
  }
  return true;
}

void Sender::start_carrier_watch() {
  std::string v = upper(std::getenv("DCDXFR"));
  // Monitoring is on unless the variable holds one of these words in upper or lower case; unset or
  // unknown text leaves it on.
  bool on = !(v == "FALSE" || v == "NO" || v == "OFF" || v == "0" || v == "N");
  if (!on) {
    write_fd(2, "\r\n DCD monitoring is OFF\r\n");
    return;
  }
  write_fd(2, "\r\n DCD monitoring is ON\r\n");
  platform::rc_t rc = platform::start_thread([this] {
    for (;;) {
      bool carrier = true;
      // Only a successful query that reports no carrier counts as a drop; a failed query is tried
      // again after two seconds.
      if (platform::line_carrier(line_handle(), carrier) == 0 && !carrier) {
        write_fd(2, "\r\n\a Dropped Carrier!\r\n");
        // _Exit runs no exit handlers or destructors, which the main thread could still be relying
        // on.
        std::_Exit(1);
      }
      platform::sleep_ms(2000);
    }
  });
  if (rc != 0) {
    write_fd(2, "Error starting dcd_thread()\r\n");
    std::_Exit(1);
  }
}

bool Sender::attach_segment() {
  // z_ points into the segment held by seg_, so it is valid only while seg_ stays attached.
  if (platform::Segment::attach(set_.segment_name, seg_) != 0 || !(z_ = seg_.as<zstruct>())) {
    to_stderr("Error getting shared segment \"" + set_.segment_name + "\"");
    return false;
  }
  to_stderr("Got shared segment \"" + set_.segment_name + "\"");
  return true;
}

// The line's own rate counts unless another was asked for, and a request of 2400 does not override
// it. A 9600 line with 19200 requested gives 19200, with 2400 requested it stays 9600; with no
// rate from either side the result is 2400.
void Sender::take_line_rate() {
  std::uint32_t rate = 0;
  if (line_.bit_rate(rate) != 0 || rate == 0) rate = set_.requested_rate;
  if (set_.requested_rate != 2400 && set_.requested_rate != 0) rate = set_.requested_rate;
  rate_ = rate ? rate : 2400;
  set_.requested_rate = rate_;
  reader_.set_allowance(static_cast<long>(rate_));
}

void Sender::set_up_line() {
  if (!line_.is_serial()) {
    // A socket takes the write time-out a serial line's control block
    // holds: what the far end does not read for that long ends the
    // transfer.
    write_timeout_ms_ = kLineTimeoutMs;
    line_.set_write_timeout(write_timeout_ms_);
    return;
  }
  platform::SerialDcb old{};
  platform::SerialDcb dcb{};
  dcb.write_timeout = 1200;
  dcb.read_timeout = 1200;
  dcb.handshake = platform::DCB_DTR_ON | platform::DCB_CTS_OUTPUT;
  dcb.flow = platform::DCB_RTS_ON;
  dcb.timeouts = platform::DCB_WRITE_INFINITE | platform::DCB_READ_NORMAL;
  dcb.error_char = dcb.break_char = 0;
  dcb.xon_char = old.xon_char;
  dcb.xoff_char = old.xoff_char;
  (void)line_.set_dcb(dcb);
  (void)line_.set_line_control(platform::LineControl{8, platform::PARITY_NONE, platform::STOP_1});
}

void Sender::set_up_signals() {
  // A SIGINT ignored at the start stays ignored, and SIGABRT is then not caught either.
  if (!platform::signal_ignored(SIGINT)) {
    platform::catch_signal(SIGINT);
    sigint_caught_ = true;
    platform::catch_signal(SIGABRT);
  }
  platform::catch_signal(SIGTERM);
  platform::catch_signal(SIGHUP);
}

void Sender::announce() {
  if (set_.xmodem) return;
  if (!set_.command_mode) to_stdout("zsend\r");
  if (!set_.command_mode && !set_.quiet && set_.verbosity != 1) {
    std::string t = "zsend: " + std::to_string(slots_) + " file" + (slots_ > 1 ? "s" : "") +
                    " requested:\r\n";
    for (int i = 0; i < slots_; ++i)
      t += std::string(field_name(i)) + " ";
    to_stderr(t + "\r\n");
    to_stdout("\r\nSending in Batch Mode\r\n");
  }
  // The text rz and a carriage return start the receiving program when the far end sits at a shell
  // prompt; the ZRQINIT header then asks the receiver to begin.
  if (z_->proto_letter == 'Z' || z_->proto_letter == 'z') {
    (void)line_write("rz\r", 3);
    tx_ = {0, 0, 0, static_cast<unsigned char>(set_.command_mode ? 0x12 : 0)};
    zshhdr(ZRQINIT, tx_);
  }
}

// A name that fills its field has no terminating zero, so its length is limited to the field. The
// result points into the shared segment and is no copy.
std::string_view Sender::field_name(int slot) const {
  const char* f = z_->file_names[slot];
  const void* end = std::memchr(f, 0, ZSTRUCT_NAME_SIZE);
  return {f, end ? static_cast<std::size_t>(static_cast<const char*>(end) - f) : ZSTRUCT_NAME_SIZE};
}

// Two asterisks, eight CANs and ten backspaces. It writes to line_ directly, because line_write
// would check signals first and could come back here through on_signal.
void Sender::send_cancel() {
  static const unsigned char seq[20] = {'*', '*', CAN, CAN, CAN, CAN, CAN, CAN, CAN, CAN,
                                        8,   8,   8,   8,   8,   8,   8,   8,   8,   8};
  (void)line_.write(seq, sizeof seq);
  to_stdout("\r\n Cancelled! \r\n");
}

// Acts on a caught signal.  SIGINT while streaming ZMODEM only stops the
// stream (the sender then waits for the receiver to say where to go on).
void Sender::check_signals() {
  // Takes all pending signals, not just the first.
  for (int sig; (sig = platform::take_signal()) != 0;) {
    if (sig == SIGINT && streaming_int_) {
      // line_getc then returns a time-out at once, which brings the sender out of its wait.
      interrupted_ = true;
      continue;
    }
    if (sig == SIGINT && platform::signal_ignored(SIGINT)) continue;
    on_signal(sig);
  }
}

void Sender::on_signal(int sig) {
  send_cancel();
  std::fflush(stdout);
  std::fflush(stderr);
  to_stderr("zsend: caught signal " + std::to_string(sig) + "; exiting\n");
  if (sig == SIGABRT) {
    ::signal(SIGABRT, SIG_DFL);
    // The default action was restored just above, so abort ends the process by the signal itself.
    std::abort();
  }
  // Follows the shell's custom of 128 plus the signal: SIGTERM, 15, gives 143.
  std::exit(128 + sig);
}

void Sender::log_error(const std::string& text) {
  if (set_.verbosity != 0) to_stderr(text);
}

void Sender::log_verbose(const std::string& text) {
  if (set_.verbosity > 1) to_stderr(text + "\n");
}

void Sender::to_stderr(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

// The running count goes out with the next message or a full buffer.
void Sender::progress(const char* text) { std::fputs(text, stderr); }

void Sender::to_stdout(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// Returns a byte or LINE_TIMEOUT_CODE. WAIT, in tenths of a second, appears only in the trace; the
// read waits kLineTimeoutMs, or less when deadline_ is nearer.
int Sender::line_getc(int wait) {
  if (set_.verbosity > 3) {
    int secs = wait / 10 < 2 ? 2 : wait / 10;
    to_stderr("Timeout=" + std::to_string(wait) + " Calling alarm(" + std::to_string(secs) + ") ");
  }
  for (;;) {
    check_signals();
    if (interrupted_) return LINE_TIMEOUT_CODE;
    int ms = kLineTimeoutMs;
    if (deadline_ != 0) {
      // With 500 ms left to the deadline the read waits at most 500 ms, so a steady flow of bytes
      // can't stretch the bound set by WaitBound.
      std::int64_t left = deadline_ - platform::monotonic_ms();
      if (left <= 0) return LINE_TIMEOUT_CODE;
      if (left < ms) ms = static_cast<int>(left);
    }
    int c = line_.get_byte(ms);
    // The read was interrupted without a byte; going round again lets check_signals act on the
    // cause.
    if (c == platform::LINE_WOKEN) continue;
    if (set_.verbosity > 5) {
      char t[48];
      std::snprintf(t, sizeof t, "ret cnt=%d %x %x\n", c >= 0 ? 1 : 0, c >= 0 ? c : 0, 0);
      to_stderr(t);
    }
    // Any other negative result is reported as a time-out, so callers can't tell a line error from
    // silence.
    return c >= 0 ? c : LINE_TIMEOUT_CODE;
  }
}

// A nested bound can only shorten the wait: with 10 seconds left outside, an inner bound of 40
// seconds changes nothing. saved_ keeps the outer deadline, 0 meaning none.
Sender::WaitBound::WaitBound(Sender& s, std::int64_t ms) : s_(s), saved_(s.deadline_) {
  std::int64_t until = platform::monotonic_ms() + ms;
  if (saved_ == 0 || until < saved_) s_.deadline_ = until;
}

// A read of the file failed: the file cannot be sent whole, so it is not
// sent at all (the batch ends, the receiver gets the cancel sequence).
Step Sender::read_failed() {
  // Gives the reason on stderr whatever the verbosity, and always returns fail so that a caller
  // can pass the result on.
  to_stderr("\r\nzsend: cannot read " + (file_is_stdin_ ? std::string("standard input") : file_path_) +
            " at byte " + std::to_string(read_at_) + " (error " + std::to_string(read_rc_) +
            "): file cancelled\r\n");
  file_.close();
  return Step::fail;
}

// A caught signal can end the program here before any byte goes out. False means that the line
// refused the write.
bool Sender::line_write(const void* p, std::size_t n) {
  check_signals();
  return line_.write(p, n) == 0;
}

bool Sender::line_write(const std::vector<unsigned char>& bytes) {
  return line_write(bytes.data(), bytes.size());
}

// Places 0 to 2 of times_ hold the start and 3 to 5 the end, the order in which send_batch copies
// them to the segment.
void Sender::stamp_start() {
  platform::DateTime t = platform::now_local();
  times_[0] = t.hour;
  times_[1] = t.minute;
  times_[2] = t.second;
}

void Sender::stamp_end() {
  platform::DateTime t = platform::now_local();
  times_[3] = t.hour;
  times_[4] = t.minute;
  times_[5] = t.second;
}

}  // namespace zsend
