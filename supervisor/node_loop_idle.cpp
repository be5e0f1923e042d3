// The idle step of the node loop: waiting for a call, the ring and the
// answer, the modem's result line, and the connect.
#include <cstdio>
#include <cstdlib>
#include <utility>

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
#include "supervisor/timed_steps.h"

using namespace platform;

namespace {

constexpr std::int32_t kLocalRate = 19200;
constexpr std::int32_t kPipeRate = 19200;



void serial_results(int index);

// Ring detection (ANSWERTYPE 'r'): answer a ring, then wait for carrier.
// True when the idle step goes on; false when the visit ends here.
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
    // Carrier: the result line is read after a short pause.
    n.answering = false;
    n.waits.then_pause(100);
    n.waits.then([index] {
      serial_results(index);
      return step_done();
    });
    return false;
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

// The end of the idle step: a node marked for deactivation goes now
// (after a short pause, as a step).  A node still busy with a connect or
// a re-arm goes at its next idle visit.
void idle_end(int index) {
  node_state& n = node(index);
  node_config& c = *n.image;
  if (!node_active(index) || !n.deactivate_pending || n.waits.busy()) return;
  if (to_lower(c.END_OFFHOOK) == 'y' && !is_console_node(index))
    send_modem_cmd(line_of(index), config_text(c.OFFHOOK));
  n.waits.then_pause(200);
  n.waits.then([index] {
    node_state& n = node(index);
    n.image->ACTIVE = 'n';
    n.deactivate_pending = false;
    n.shutdown = shutdown_slot{};
    if (is_console_node(index)) return step_done();
    if (is_pipe_node(index)) (void)line_of(index).pipe.disconnect();
    if (line_ops().close_line) line_ops().close_line(index);
    panel_rows(index, "INACTIVE");
    return step_done();
  });
}

// The announcement of an announce-only node: PROGRAM_DIR\announce.n.
void default_announce(int i) {
  const node_config& c = *node(i).image;
  std::string name = dir_file(config_text(c.PROGRAM_DIR), "announce." + std::to_string(i + 1));
  (void)send_display_file(line_of(i), i + 1, name);
  line_of(i).flush();
}

// Connect steps 4 (the banner after its pause) to 8, once the line is
// ready: the call's fields, and the announcement or the session.
void finish_connect(int index, std::int32_t r) {
  node_state& n = node(index);
  node_config& c = *n.image;
  node_line& line = line_of(index);
  if (!is_console_node(index)) {
    r = send_connect_text(line, c, r);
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
    n.waits.then_pause(500);
    n.waits.then([index] {
      node(index).in_call = false;
      send_reinit(index);
      return step_done();
    });
    return;
  }
  if (node_loop_hooks().start_session) node_loop_hooks().start_session(index);
  else (void)start_node_session(index);
}

// Connect step 4 on a line node: the preamble, and the rest after the
// banner's pause.
void then_banner(int index, std::int32_t r) {
  send_connect_preamble(line_of(index), r);
  timed_steps& w = node(index).waits;
  w.then_pause(CONNECT_BANNER_PAUSE_MS);
  w.then([index, r] {
    finish_connect(index, r);
    return step_done();
  });
}

// Connect step 3 on a pipe node: the greeting, and the wait for the
// client's answer as a step that polls until it comes or the node gives
// up (then the pipe is re-armed).
void then_greeting(int index) {
  pipe_greeting g;
  if (!g.greet(line_of(index))) {
    send_reinit(index);
    return;
  }
  node(index).waits.then([index, g, giving_up = false]() mutable {
    if (giving_up) {
      send_reinit(index);
      return step_done();
    }
    switch (g.poll(line_of(index), *node(index).image)) {
      case pipe_greeting::state::answered:
        then_banner(index, kPipeRate);
        return step_done();
      case pipe_greeting::state::waiting:
        return step_again(g.pause_ms());
      case pipe_greeting::state::gave_up:
        break;
    }
    if (g.pause_ms() > 0) {
      giving_up = true;
      return step_again(g.pause_ms());
    }
    send_reinit(index);
    return step_done();
  });
}

// Connect (rate r, negative for an error-corrected connect).  A line
// node goes on through its waits.
void connect(int index, std::int32_t r) {
  if (is_console_node(index)) {
    finish_connect(index, r);
    return;
  }
  panel_rows(index, "ACTIVE - CALLER LOGGING ON");
  if (is_pipe_node(index)) {
    then_greeting(index);
    return;
  }
  if (serial_carrier_at_connect(index)) then_banner(index, r);
}

// Idle steps 5 to 7 of a serial node: the modem's result lines, and the
// connect when one names a rate.
void serial_results(int index) {
  node_config& c = *node(index).image;
  std::int32_t r = std::exchange(node(index).answered_rate, 0);
  if (r == 0) r = read_result_lines(index);
  if (r != 0) {
    std::uint32_t plain = static_cast<std::uint32_t>(std::abs(r));
    if (c.DTELOCKED == 'n' && is_port_rate(plain)) (void)line_of(index).serial.set_bit_rate(plain);
    connect(index, r);
  }
  idle_end(index);
}

}  // namespace

void idle_step(int index) {
  node_state& n = node(index);
  node_config& c = *n.image;
  if (!n.answering) panel_write(n.panel_row, node_waiting_text(index));
  if (is_console_node(index)) {
    if (tarn_globals().local_logon_pending) connect(index, kLocalRate);
    idle_end(index);
    return;
  }
  if (is_serial_node(index) && c.ANSWERTYPE == 'r' && !ring_step(index)) return;
  if (is_pipe_node(index)) {
    if (line_of(index).pipe.connect() == NO_ERROR) connect(index, kPipeRate);
    idle_end(index);
    return;
  }
  serial_results(index);
}
