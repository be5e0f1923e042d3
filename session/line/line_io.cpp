/*
 * Routes the session's reads, writes, waits and state queries to the console, serial port or pipe,
 * choosing by the line type loaded afresh at the call. attach_caller_line has to run once that
 * type is set and before the line is used, because it stores the handle and adopts the port or
 * pipe into one shared line_state. Serial traffic goes through the adopted port under
 * serial_mutex, while pipe bytes travel through the file layer on caller_handle and the adopted
 * pipe serves for peeking and waiting. The same state owns the shared segments and the remembered
 * priority, and reset_line_layer puts all of it back to its starting values.
 */
#include "session/line/line_io.h"

#include <memory>
#include <string>
#include <mutex>
#include <vector>

#include "common/file_layer.h"
#include "common/file_layer_hooks.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/file.h"
#include "platform/npipe.h"
#include "platform/process.h"
#include "platform/segment.h"
#include "platform/serial.h"
#include "session/core/globals.h"
#include "session/line/input.h"
#include "session/line/activity.h"
#include "session/line/output.h"
#include "session/core/session_end.h"

namespace {

// The line layer's own state: the caller's line as the port or pipe it
// is, the shared segments the session allocated, and its priority.
struct line_state {
  // A serial line keeps state of its own (the event word), so its calls
  // are serialised.
  std::mutex serial_mutex;
  platform::SerialLine serial_line;
  // The main thread adopts the pipe while dcd_thread may already peek at it.
  std::mutex pipe_mutex;
  platform::PipeConnection pipe_line;

  std::mutex segments_mutex;
  // Held by pointer so that a Segment stays where it is when the vector grows; the addresses
  // alloc_shared hands out last until clear() destroys their owners.
  std::vector<std::unique_ptr<platform::Segment>> segments;

  std::mutex priority_mutex;
  bool priority_known = false;  // else the start-up's, in node_config
  // This class and the level below are what get_priority reports while there is no node_config to
  // read.
  int priority_class = 2;
  int priority_level = 0;
};

// Built on the first call; the language makes that first construction safe between threads, so a
// watch thread may get here before the main thread.
line_state& line_layer() {
  static line_state state;
  return state;
}

bool on(std::uint8_t kind) { return session().line_type.load() == kind; }

}  // namespace

platform::rc_t attach_caller_line(int handle) {
  // Stored before the type is looked at, since a pipe's reads and writes use this handle and not
  // the adopted object. It stays stored even when adopting fails.
  session().caller_handle = handle;
  if (on(LINE_SERIAL)) {
    std::lock_guard g(line_layer().serial_mutex);
    platform::rc_t rc = platform::SerialLine::adopt(handle, line_layer().serial_line);
    if (rc != platform::NO_ERROR) return rc;
    platform::SerialDcb dcb = line_layer().serial_line.dcb();
    // Replaces just the read mode bits and keeps the other timeout flags. line_read holds
    // serial_mutex during its read, so a read that waited for bytes would also hold up every other
    // thread asking the port for its queues or signals.
    dcb.timeouts = static_cast<std::uint8_t>((dcb.timeouts & ~platform::DCB_READ_MODE_MASK) |
                                             platform::DCB_READ_NO_WAIT);
    return line_layer().serial_line.set_dcb(dcb);
  }
  if (on(LINE_PIPE)) {
    std::lock_guard g(line_layer().pipe_mutex);
    return platform::PipeConnection::adopt(handle, line_layer().pipe_line);
  }
  return platform::NO_ERROR;
}

platform::rc_t line_write(const void* buf, std::size_t len, std::size_t& written) {
  written = 0;
  if (on(LINE_CONSOLE)) {
    platform::vio_wrt_tty(std::string_view(static_cast<const char*>(buf), len));
    // The full length is reported, so send_buffer sees no short count and does not write a
    // remainder.
    written = len;
    return platform::NO_ERROR;
  }
  if (on(LINE_SERIAL)) {
    std::lock_guard g(line_layer().serial_mutex);
    return line_layer().serial_line.write(buf, len, written);
  }
  return file_write(session().caller_handle.load(), buf, len, written);
}

platform::rc_t line_read(void* buf, std::size_t len, std::size_t& got) {
  got = 0;
  if (on(LINE_CONSOLE)) {
    platform::KeyInfo k;
    // No key is not an error: the result is NO_ERROR with got at 0, so callers have to test got.
    // One call yields at most one byte here, whatever len is.
    if (!platform::kbd_char_in(k, false)) return platform::NO_ERROR;
    *static_cast<std::uint8_t*>(buf) = k.ch;
    got = 1;
    return platform::NO_ERROR;
  }
  if (on(LINE_SERIAL)) {
    std::lock_guard g(line_layer().serial_mutex);
    return line_layer().serial_line.read(buf, len, got);
  }
  return file_read(session().caller_handle.load(), buf, len, got);
}

bool line_wait_input(int ms) {
  if (on(LINE_CONSOLE)) return platform::kbd_wait(ms);
  if (on(LINE_PIPE)) return line_layer().pipe_line.wait_input(ms);
  // The wait itself holds no lock: the watch threads ask the port for its
  // queues while the main thread waits for a key, and must not starve.
  return line_layer().serial_line.wait_input(ms);
}

// While this holds, hold_until_xon skips line_wait_input and goes straight to line_read; a client
// that sends nothing until asked would otherwise leave it waiting in vain.
bool line_needs_asking() {
  return on(LINE_PIPE) && shared_char(session().node_cfg->CLIENT_KIND) == CLIENT_ASK &&
         shared_byte(session().node_cfg->SESSION_ACTIVITY) != ACTIVITY_TRANSFER;
}

bool line_carrier() {
  if (on(LINE_CONSOLE)) return true;
  if (on(LINE_PIPE)) {
    // A failed peek counts as a lost far end. pipe_peek takes pipe_mutex itself, so it must not be
    // held here: the mutex is not recursive.
    pipe_look p = pipe_peek();
    return p.rc == platform::NO_ERROR && !p.closing;
  }
  std::lock_guard g(line_layer().serial_mutex);
  return line_layer().serial_line.carrier();
}

bool serial_char_arrived() {
  if (!on(LINE_SERIAL)) return false;
  std::lock_guard g(line_layer().serial_mutex);
  std::uint16_t ev = 0;
  platform::QueueCount q;
  bool event =
      line_layer().serial_line.com_event(ev) == platform::NO_ERROR && (ev & platform::EV_RXCHAR);
  // The queue is the second test, so bytes already received still count when the event bit is not
  // set or the event call fails.
  return event || (line_layer().serial_line.receive_queue(q) == platform::NO_ERROR && q.count > 0);
}

// True needs CTS handshaking enabled, CTS down and the carrier still up. The carrier test lets
// drain_output leave its 5 ms polling loop when the caller hangs up with CTS down. The port's own
// carrier() is called because line_carrier would lock serial_mutex a second time.
bool serial_cts_hold() {
  if (!on(LINE_SERIAL)) return false;
  std::lock_guard g(line_layer().serial_mutex);
  platform::SerialDcb dcb = line_layer().serial_line.dcb();
  if (!(dcb.handshake & platform::DCB_CTS_OUTPUT)) return false;
  std::uint8_t sig = 0;
  return line_layer().serial_line.input_signals(sig) == platform::NO_ERROR &&
         !(sig & platform::SIG_CTS) && line_layer().serial_line.carrier();
}

std::uint16_t serial_receive_count() {
  if (!on(LINE_SERIAL)) return 0;
  std::lock_guard g(line_layer().serial_mutex);
  platform::QueueCount q;
  // A failed query also gives 0, so the caller cannot tell it from an empty queue.
  return line_layer().serial_line.receive_queue(q) == platform::NO_ERROR ? q.count : 0;
}

std::uint16_t serial_transmit_count() {
  if (!on(LINE_SERIAL)) return 0;
  std::lock_guard g(line_layer().serial_mutex);
  platform::QueueCount q;
  return line_layer().serial_line.transmit_queue(q) == platform::NO_ERROR ? q.count : 0;
}

void serial_wait_sent() {
  if (!on(LINE_SERIAL)) return;
  std::lock_guard g(line_layer().serial_mutex);
  (void)line_layer().serial_line.drain_output();
}

void serial_flush_input() {
  if (!on(LINE_SERIAL)) return;
  std::lock_guard g(line_layer().serial_mutex);
  (void)line_layer().serial_line.flush_input();
}

// On a line without a port dcb is left untouched, so test the code before using it.
// serial_start_transmit and serial_send_xon instead succeed there without doing anything.
platform::rc_t serial_get_dcb(platform::SerialDcb& dcb) {
  if (!on(LINE_SERIAL)) return platform::ERROR_INVALID_FUNCTION;
  std::lock_guard g(line_layer().serial_mutex);
  dcb = line_layer().serial_line.dcb();
  return platform::NO_ERROR;
}

platform::rc_t serial_set_dcb(const platform::SerialDcb& dcb) {
  if (!on(LINE_SERIAL)) return platform::ERROR_INVALID_FUNCTION;
  std::lock_guard g(line_layer().serial_mutex);
  return line_layer().serial_line.set_dcb(dcb);
}

platform::rc_t serial_modem_control(std::uint8_t on_mask, std::uint8_t off_mask) {
  if (!on(LINE_SERIAL)) return platform::ERROR_INVALID_FUNCTION;
  std::lock_guard g(line_layer().serial_mutex);
  return line_layer().serial_line.set_modem_control(on_mask, off_mask);
}

platform::rc_t serial_start_transmit() {
  if (!on(LINE_SERIAL)) return platform::NO_ERROR;
  std::lock_guard g(line_layer().serial_mutex);
  return line_layer().serial_line.start_transmit();
}

platform::rc_t serial_send_xon() {
  if (!on(LINE_SERIAL)) return platform::NO_ERROR;
  std::lock_guard g(line_layer().serial_mutex);
  return line_layer().serial_line.transmit_xon_now();
}

// Look at rc first: after a failed peek closing is still false and the counts are 0. With five
// bytes in the pipe, has_byte is true, byte holds the first and waiting is 5.
pipe_look pipe_peek() {
  pipe_look out;
  platform::PipePeek p;
  std::uint8_t b = 0;
  {
    std::lock_guard g(line_layer().pipe_mutex);
    out.rc = line_layer().pipe_line.peek(&b, 1, p);
  }
  if (out.rc != platform::NO_ERROR) return out;
  out.closing = p.state == platform::NP_CLOSING || p.state == platform::NP_DISCONNECTED;
  out.has_byte = p.peeked > 0;
  out.byte = b;
  out.waiting = p.available;
  return out;
}

platform::rc_t handle_write(int h, const void* buf, std::size_t len, std::size_t& written) {
  written = 0;
  return file_write(h, buf, len, written);
}

platform::rc_t handle_read(int h, void* buf, std::size_t len, std::size_t& got) {
  got = 0;
  if (h == platform::NO_HANDLE) return platform::ERROR_INVALID_HANDLE;
  return file_read(h, buf, len, got);
}

// The handle comes by value, so the caller has to set its own copy to NO_HANDLE or a second call
// would close the same number again.
void handle_close(int h) {
  if (h != platform::NO_HANDLE) (void)close_file(h);
}

platform::rc_t handle_open(const std::string& path, bool create, bool write_only, int& h) {
  // The two cases exclude each other: creating fails on an existing file, so nothing is
  // overwritten, and opening fails on a missing one.
  unsigned flag = create ? platform::OPEN_ACTION_FAIL_IF_EXISTS | platform::OPEN_ACTION_CREATE_IF_NEW
                         : platform::OPEN_ACTION_OPEN_IF_EXISTS | platform::OPEN_ACTION_FAIL_IF_NEW;
  unsigned mode = (write_only ? platform::OPEN_ACCESS_WRITEONLY : platform::OPEN_ACCESS_READWRITE) |
                  platform::OPEN_SHARE_DENYNONE;
  return open_file(path, h, flag, mode);
}

void wire_file_layer_hooks() {
  file_layer_hooks& h = file_hooks();
  h.put_string = [](std::string_view t) { put_string(t); };
  h.local_print = [](std::string_view t) { local_write(t); };
  h.log_activity = [](std::string_view t) { log_activity(t); };
  h.check_input = [] { return check_input() != 0; };
  h.end_session = [] { end_session(); };
  // The configuration pointer is read now, unlike the hooks, which look up the session when
  // called; node_cfg must therefore be set beforehand.
  file_state().config = session().node_cfg;
}

std::uint8_t* alloc_shared(std::string_view name, std::size_t size, platform::rc_t& rc) {
  auto seg = std::make_unique<platform::Segment>();
  rc = platform::Segment::allocate(name, size, *seg);
  if (rc != platform::NO_ERROR) return nullptr;
  // Fetched before the move below, which leaves seg null. On failure the Segment is destroyed on
  // return and the list stays unchanged.
  auto* data = static_cast<std::uint8_t*>(seg->data());
  std::lock_guard g(line_layer().segments_mutex);
  line_layer().segments.push_back(std::move(seg));
  return data;
}

void local_write(std::string_view text) { platform::vio_wrt_tty(text); }

void stdout_write(std::string_view text) {
  std::size_t n = 0;
  (void)platform::os_write(1, text.data(), text.size(), n);
}

void local_cursor(int& row, int& col) {
  platform::vio_get_cur_pos(row, col);
  // The platform counts from 0, so its top left corner (0, 0) becomes (1, 1).
  ++row;
  ++col;
}

bool local_set_rows(int rows) { return rows >= 25 && rows <= 255; }

bool kbd_peek(local_key& k) {
  platform::KeyInfo key;
  if (!platform::kbd_peek(key)) return false;
  k.ch = key.ch;
  k.scan = key.scan;
  return true;
}

bool kbd_read(local_key& k, int ms) {
  platform::KeyInfo key;
  // Zero skips the wait and just tries the keyboard; a negative ms becomes 1 << 30 ms, about 12
  // days.
  if (ms != 0 && !platform::kbd_wait(ms < 0 ? 1 << 30 : ms)) return false;
  if (!platform::kbd_char_in(key, false)) return false;
  k.ch = key.ch;
  k.scan = key.scan;
  return true;
}

platform::rc_t get_priority(int& klass, int& level) {
  std::lock_guard g(line_layer().priority_mutex);
  // Without a configuration the defaults are returned but not marked as known, so a later call can
  // still pick up the configured values.
  if (!line_layer().priority_known && session().node_cfg) {
    line_layer().priority_class = session().node_cfg->PRTY_CLASS;
    line_layer().priority_level = session().node_cfg->PRTY_LEVEL;
    line_layer().priority_known = true;
  }
  klass = line_layer().priority_class;
  level = line_layer().priority_level;
  return platform::NO_ERROR;
}

platform::rc_t set_priority(int klass, int level) {
  platform::rc_t rc = platform::set_priority(platform::PRIORITY_SCOPE_PROCESS, klass, level);
  // A refused change leaves the record alone, so get_priority keeps reporting the last accepted
  // values. Once one is accepted, priority_known stops the configuration from replacing it.
  if (rc != platform::NO_ERROR) return rc;
  std::lock_guard g(line_layer().priority_mutex);
  line_layer().priority_known = true;
  line_layer().priority_class = klass;
  line_layer().priority_level = level;
  return platform::NO_ERROR;
}

// Each lock is released before the next is taken, so no lock order arises. Clearing the segments
// ends every address alloc_shared returned, so their users must have finished first. The priority
// values repeat the initialisers in line_state and have to change with them.
void reset_line_layer() {
  line_state& l = line_layer();
  {
    std::lock_guard g(l.serial_mutex);
    l.serial_line = platform::SerialLine();
  }
  {
    std::lock_guard g(l.pipe_mutex);
    l.pipe_line = platform::PipeConnection();
  }
  {
    std::lock_guard g(l.segments_mutex);
    l.segments.clear();
  }
  std::lock_guard g(l.priority_mutex);
  l.priority_known = false;
  l.priority_class = 2;
  l.priority_level = 0;
}

std::int32_t seconds_of_day() { return platform::seconds_since_midnight(); }
