// The idle step of the node loop: waiting for a call, the ring and the
// answer, the modem's result line, and the connect.
#include <cstdio>
#include <cstdlib>

#include "common/text.h"
#include "platform/clock.h"
#include "supervisor/modem.h"
#include "supervisor/modem_display.h"
#include "supervisor/modem_line.h"
#include "supervisor/node_loop.h"
#include "supervisor/node_loop_util.h"
#include "supervisor/node_table.h"
#include "supervisor/pipe_node.h"
#include "supervisor/screen.h"
#include "supervisor/session_control.h"
#include "supervisor/session_writeback.h"

using namespace platform;

namespace {

constexpr std::int32_t kLocalRate = 19200;
constexpr std::int32_t kPipeRate = 19200;



// Ring detection (ANSWERTYPE 'r'): answer a ring, then wait for carrier.
// True when the idle step goes on; false when the line was re-armed.
bool ring_step(int index) {
  node_state& n = node(index);
  node_config& c = *n.image;
  SerialLine& port = line_of(index).serial;
  if (!n.answering) {
    std::uint16_t events = 0;
    if (port.com_event(events) == NO_ERROR && (events & EV_RING)) {
      show_message("Ring detected on line %d\r\n", index + 1);
      panel_write(n.panel_row, "RING DETECTED - ANSWERING PHONE");
      send_modem_cmd(line_of(index), config_text(c.ANSWERCMD));
      n.answering = true;
      n.ring_time = seconds_since_midnight();
    }
    return true;
  }
  std::uint8_t sig = 0;
  if (port.input_signals(sig) == NO_ERROR && (sig & SIG_DCD)) {
    sleep_ms(100);
    n.answering = false;
    return true;
  }
  std::int32_t now = seconds_since_midnight();
  std::int32_t elapsed = ring_wait_elapsed(n.ring_time, now);
  if (elapsed < static_cast<std::int32_t>(c.WAITCARRIER)) return true;
  show_message("waitelapsed[x]=%ld, l=%ld, dif=%ld\r\n", static_cast<long>(n.ring_time),
               static_cast<long>(now), static_cast<long>(elapsed));
  n.answering = false;
  send_reinit(index);
  n.result_pos = 0;
  return false;
}

// Reads what the modem sent; the rate of the first result line that
// names one, else 0.  A line that has not ended yet is kept for the next
// visit.
std::int32_t read_result_lines(int index) {
  node_state& n = node(index);
  SerialLine& port = line_of(index).serial;
  result_collector rc;
  rc.pos = n.result_pos;
  std::copy(std::begin(n.result_line), std::end(n.result_line), std::begin(rc.line));
  std::int32_t rate = 0;
  QueueCount q;
  while (rate == 0 && port.receive_queue(q) == NO_ERROR && q.count != 0) {
    char ch;
    std::size_t got = 0;
    if (port.read(&ch, 1, got) != NO_ERROR || got != 1) break;
    if (rc.feed(ch)) rate = result_line_rate(rc.line, *n.image);
  }
  n.result_pos = rc.pos;
  std::copy(std::begin(rc.line), std::end(rc.line), std::begin(n.result_line));
  return rate;
}

// Connect step 2: the carrier must still be there, and DTR or RTS up.
bool serial_carrier_at_connect(int index) {
  node_state& n = node(index);
  SerialLine& port = line_of(index).serial;
  std::uint8_t sig = 0;
  bool dcd = port.input_signals(sig) == NO_ERROR && (sig & SIG_DCD);
  if (!dcd && n.image->RMAIL_STATE != RMAIL_RUNNING) {
    n.in_call = false;
    panel_rows(index, "Dropped Carrier");
    send_reinit(index);
    return false;
  }
  for (int tries = 0; tries < 50; ++tries) {  // bounded: a port may never show them
    if (port.output_signals(sig) == NO_ERROR && (sig & (SIG_DTR | SIG_RTS))) break;
    sleep_ms(10);
  }
  return true;
}

// The end of the idle step: a node marked for deactivation goes now.
void idle_end(int index) {
  node_state& n = node(index);
  node_config& c = *n.image;
  if (!node_active(index) || !n.deactivate_pending) return;
  if (to_lower(c.END_OFFHOOK) == 'y' && !is_console_node(index))
    send_modem_cmd(line_of(index), config_text(c.OFFHOOK));
  c.ACTIVE = 'n';
  n.deactivate_pending = false;
  n.shutdown = shutdown_slot{};
  sleep_ms(200);
  if (is_console_node(index)) return;
  if (is_pipe_node(index)) (void)line_of(index).pipe.disconnect();
  if (line_ops().close_line) line_ops().close_line(index);
  panel_rows(index, "INACTIVE");
}

// The announcement of an announce-only node: PROGRAM_DIR\announce.n.
void default_announce(int i) {
  const node_config& c = *node(i).image;
  std::string name = dir_file(config_text(c.PROGRAM_DIR), "announce." + std::to_string(i + 1));
  (void)send_display_file(line_of(i), i + 1, name);
  line_of(i).flush();
}

// Connect (rate r, negative for an error-corrected connect).  False when
// the visit ends here.
bool connect(int index, std::int32_t r) {
  node_state& n = node(index);
  node_config& c = *n.image;
  node_line& line = line_of(index);
  if (!is_console_node(index)) {
    panel_rows(index, "ACTIVE - CALLER LOGGING ON");
    if (is_serial_node(index) && !serial_carrier_at_connect(index)) return true;
    if (is_pipe_node(index) && !pipe_handshake(line, c)) {
      send_reinit(index);
      return false;
    }
    r = send_connect_banner(line, c, r);
    n.line_handle = line.handle();
  }
  c.CONNECT_BAUD = connect_baud_value(r);
  c.LINE_HANDLE = static_cast<std::uint16_t>(is_console_node(index) ? 0 : n.line_handle);
  c.NODE_INDEX = static_cast<std::int16_t>(index);
  n.in_call = true;
  set_shared_byte(c.SESSION_STATE, is_console_node(index) ? SESSION_LOCAL
                                  : is_pipe_node(index)   ? SESSION_PIPE
                                                          : SESSION_SERIAL);
  if (is_serial_node(index)) {
    std::uint16_t events = 0;
    (void)line.serial.com_event(events);
  }
  if (to_upper(c.ANNOUNCE_ONLY) == 'Y') {
    if (node_loop_hooks().announce) node_loop_hooks().announce(index);
    else default_announce(index);
    sleep_ms(500);
    n.in_call = false;
    send_reinit(index);
    return false;
  }
  if (node_loop_hooks().start_session) node_loop_hooks().start_session(index);
  else (void)start_node_session(index);
  return true;
}

}  // namespace

void idle_step(int index) {
  node_state& n = node(index);
  node_config& c = *n.image;
  if (!n.answering) panel_write(n.panel_row, node_waiting_text(index));
  if (is_console_node(index)) {
    if (tarn_globals().local_logon_pending && !connect(index, kLocalRate)) return;
    idle_end(index);
    return;
  }
  if (is_serial_node(index) && c.ANSWERTYPE == 'r' && !ring_step(index)) return;
  if (is_pipe_node(index)) {
    if (line_of(index).pipe.connect() == NO_ERROR && !connect(index, kPipeRate)) return;
    idle_end(index);
    return;
  }
  if (std::int32_t r = read_result_lines(index); r != 0) {
    std::uint32_t plain = static_cast<std::uint32_t>(std::abs(r));
    if (c.DTELOCKED == 'n' && is_port_rate(plain)) (void)line_of(index).serial.set_bit_rate(plain);
    if (!connect(index, r)) return;
  }
  idle_end(index);
}
