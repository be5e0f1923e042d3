/*
 * Acts as an AT command modem by moving between four states: command, answering, online and
 * online_command. Line bytes are handled by the current state, either as command text or as data
 * for the caller, and leave through the callbacks in io_. Rings, answers and escapes only set a
 * deadline, with -1 for none; tick carries them out and next_due tells how long the owner may
 * sleep. The owner therefore has to keep calling tick, with times from the same clock as it gives
 * to from_line and ring.
 */
#include "tests/modem_emulator/modem.h"

#include <cctype>
#include <cstdio>
#include <utility>

namespace modem {
namespace {

// The cast is needed because toupper is undefined for negative char values.
char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }
bool digit(char c) { return c >= '0' && c <= '9'; }

// Reads a decimal number at cmds[i]; -1 when there is none.
int number(std::string_view cmds, std::size_t& i) {
  if (i >= cmds.size() || !digit(cmds[i])) return -1;
  // Reading stops once n reaches 100000, so n cannot overflow. From "1234567" it takes 123456 and
  // leaves the 7 in the text.
  int n = 0;
  while (i < cmds.size() && digit(cmds[i]) && n < 100000) n = n * 10 + (cmds[i++] - '0');
  return n;
}

// A negative value means no deadline and gives way to the other one.
long min_due(long a, long b) {
  if (a < 0) return b;
  if (b < 0) return a;
  return a < b ? a : b;
}

}  // namespace

Modem::Modem(Options options, Io io) : opt_(std::move(options)), io_(std::move(io)) { reset(); }

// The state of the call is left alone, so ATZ during a call does not end it. Register 0 goes to 0,
// which turns automatic answering off.
void Modem::reset() {
  echo_ = verbose_ = true;
  quiet_ = false;
  regs_.fill(0);
  regs_[2] = '+';
  regs_[3] = '\r';
  regs_[4] = '\n';
  regs_[5] = 8;
  regs_[12] = opt_.s12;
  dtr_mode_ = 2;
}

void Modem::set_connect(std::string verbose, std::string numeric) {
  opt_.connect = std::move(verbose);
  if (!numeric.empty()) opt_.connect_numeric = std::move(numeric);
}

// The values of Result index names and are also the numeric codes: OK is "\r\nOK\r\n" in verbose
// form and "0\r" in numeric form.
void Modem::result(Result r) {
  static constexpr const char* names[] = {"OK", "CONNECT", "RING", "NO CARRIER", "ERROR"};
  std::string text = r == CONNECT ? opt_.connect : names[r];
  std::string code = r == CONNECT ? opt_.connect_numeric : std::to_string(static_cast<int>(r));
  if (quiet_) return;
  io_.log("> " + (verbose_ ? text : code));
  io_.to_line(verbose_ ? "\r\n" + text + "\r\n" : code + "\r");
}

void Modem::from_line(std::string_view bytes, long now_ms) {
  tick(now_ms);  // an escape whose guard time is over is taken before new bytes
  // The state is looked at for each byte, since a byte can change it: after "ATO\r" the rest of
  // the same buffer goes to the caller.
  for (char c : bytes) {
    if (state_ == State::online) online_byte(c, now_ms);
    else command_byte(c, now_ms);
  }
}

void Modem::from_caller(std::string_view bytes) {
  if (state_ == State::online) io_.to_line(bytes);
}

// With register 12 at 50 the guard is 1000 ms. The first '+' counts only after 1000 ms of silence,
// the next two at any pace, and the third sets the escape 1000 ms ahead. Any byte before then,
// even a fourth '+', cancels it.
bool Modem::escape_byte(char c, long now_ms) {
  const long guard = static_cast<long>(regs_[12]) * 20;
  // A value of 128 or more in register 2 turns the escape off.
  const bool counts = regs_[2] < 128 && c == static_cast<char>(regs_[2]) && plus_count_ < 3 &&
                      (plus_count_ > 0 || now_ms - last_rx_ >= guard);
  if (!counts) {
    plus_count_ = 0;
    escape_at_ = -1;
  } else if (++plus_count_ == 3) {
    escape_at_ = now_ms + guard;
  }
  last_rx_ = now_ms;
  return counts;
}

void Modem::online_byte(char c, long now_ms) {
  (void)escape_byte(c, now_ms);
  // The escape characters reach the caller too, as they are data until the guard time is over.
  io_.to_caller(std::string_view(&c, 1));
}

void Modem::command_byte(char c, long now_ms) {
  // Echoed before it is handled, so the echo of the carriage return comes ahead of the result.
  if (echo_) io_.to_line(std::string_view(&c, 1));
  // A guarded "+++" in command mode changes nothing; it is dropped (tick).
  (void)escape_byte(c, now_ms);
  if (state_ == State::answering) {  // a key aborts the answer
    answer_at_ = -1;
    state_ = State::command;
    off_hook_ = false;
    io_.log("* answer aborted");
    result(NO_CARRIER);
    return;
  }
  if (c == static_cast<char>(regs_[3])) {
    // The buffer is emptied before the line runs, ready for the next one.
    std::string line = std::exchange(cmd_buf_, {});
    run_command_line(line, now_ms);
  } else if (c == static_cast<char>(regs_[5])) {
    if (!cmd_buf_.empty()) cmd_buf_.pop_back();
  } else if (c == '\n' && cmd_buf_.empty()) {
    // line ends of the form CR LF
  } else if (cmd_buf_.size() < 255) {
    cmd_buf_ += c;
    // "A/" repeats the last command line at once, without waiting for a carriage return.
    if (cmd_buf_.size() == 2 && upper(cmd_buf_[0]) == 'A' && cmd_buf_[1] == '/') {
      cmd_buf_.clear();
      io_.log("< A/");
      if (!last_cmd_.empty() && !execute(last_cmd_, now_ms)) result(ERROR);
    }
  }
}

void Modem::run_command_line(const std::string& line, long now_ms) {
  std::size_t start = line.find_first_not_of(" \n");
  if (start == std::string::npos) return;  // an empty line draws no answer
  std::string_view text(line);
  text.remove_prefix(start);
  io_.log("< " + std::string(text));
  if (text.size() < 2 || upper(text[0]) != 'A' || upper(text[1]) != 'T') return;  // not for us
  std::string cmds(text.substr(2));
  // Kept before it runs, so "A/" also repeats a line that failed.
  last_cmd_ = cmds;
  if (!execute(cmds, now_ms)) result(ERROR);
}

// Runs the commands after "AT".  Commands that start an answer, a dial or
// the return online give their own result; the others end with OK.
bool Modem::execute(std::string_view cmds, long now_ms) {
  // Commands run from left to right and are not undone: in "ATE0K" the echo is already off when K
  // gives ERROR.
  std::size_t i = 0;
  while (i < cmds.size()) {
    char c = upper(cmds[i++]);
    if (c == ' ') continue;
    int n;
    switch (c) {
      // A missing number counts as 0 here, so "ATE" is "ATE0"; V and Q work the same way.
      case 'E': n = number(cmds, i); if (n > 1) return false; echo_ = n == 1; break;
      case 'V': n = number(cmds, i); if (n > 1) return false; verbose_ = n == 1; break;
      case 'Q': n = number(cmds, i); if (n > 1) return false; quiet_ = n == 1; break;
      case 'Z': (void)number(cmds, i); reset(); break;
      case 'H':
        n = number(cmds, i);
        if (n > 1) return false;
        if (n == 1) off_hook_ = true;
        else {
          if (call_up()) end_call("ATH");
          off_hook_ = false;
          state_ = State::command;
        }
        break;
      case 'S': {
        n = number(cmds, i);
        // The range check also keeps the index inside the 256 registers.
        if (n < 0 || n > 255) return false;
        if (i < cmds.size() && cmds[i] == '?') {
          ++i;
          char buf[8];
          std::snprintf(buf, sizeof buf, "%03d", regs_[static_cast<std::size_t>(n)]);
          io_.to_line(std::string("\r\n") + buf + "\r\n");
        } else if (i < cmds.size() && cmds[i] == '=') {
          ++i;
          int v = number(cmds, i);
          if (v < 0 || v > 255) return false;
          regs_[static_cast<std::size_t>(n)] = v;
        } else {
          return false;
        }
        break;
      }
      // The rest of the line is ignored, and CONNECT follows from tick once the answer delay is
      // over.
      case 'A': start_answer(now_ms); return true;
      case 'D':
        io_.log("* dial: " + std::string(cmds.substr(i)));
        result(NO_CARRIER);
        return true;
      case 'O':
        (void)number(cmds, i);
        if (state_ != State::online_command) return false;
        go_online();
        return true;
      case 'I':
        (void)number(cmds, i);
        io_.to_line("\r\nTEST MODEM EMULATOR\r\n");
        break;
      case '&':
        if (i < cmds.size() && upper(cmds[i]) == 'D') {
          ++i;
          n = number(cmds, i);
          if (n > 3) return false;
          dtr_mode_ = n < 0 ? 0 : n;
          break;
        }
        [[fallthrough]];
      case '\\': case '%':
        if (i >= cmds.size() || !std::isalpha(static_cast<unsigned char>(cmds[i]))) return false;
        ++i;
        (void)number(cmds, i);
        break;
      case '+': i = cmds.size(); break;  // extended commands: accepted whole
      case 'B': case 'L': case 'M': case 'N': case 'P': case 'T': case 'W': case 'X': case 'Y':
        (void)number(cmds, i);
        break;
      default: return false;
    }
  }
  // One OK answers the whole line, and a bare "AT" as well.
  result(OK);
  return true;
}

void Modem::start_answer(long now_ms) {
  off_hook_ = true;
  rings_left_ = 0;
  // Ends the ringing and its pending count reset; tick clears the count when the call comes up.
  next_ring_ = ring_reset_ = -1;
  state_ = State::answering;
  answer_at_ = now_ms + opt_.answer_delay_ms;
  io_.log("* answering");
}

void Modem::go_online() {
  state_ = State::online;
  plus_count_ = 0;
  escape_at_ = -1;
  result(CONNECT);
}

void Modem::end_call(std::string_view why) {
  // Taken before state_ changes, because call_up reads it. An answer broken off before the connect
  // does not report call_ended.
  bool was_up = call_up();
  state_ = State::command;
  off_hook_ = false;
  plus_count_ = 0;
  escape_at_ = -1;
  io_.log("* call ended: " + std::string(why));
  if (was_up && io_.call_ended) io_.call_ended();
}

void Modem::ring(int count, long now_ms) {
  if (state_ != State::command || off_hook_) {
    io_.log("* ring ignored: line busy");
    return;
  }
  rings_left_ = count;
  // The first ring is due at once, so the next tick gives it.
  next_ring_ = now_ms;
  ring_reset_ = -1;
}

void Modem::remote_hang_up() {
  if (!call_up() && state_ != State::answering) return;
  answer_at_ = -1;
  end_call("caller hung up");
  result(NO_CARRIER);
}

void Modem::dtr_dropped() {
  if (dtr_mode_ == 0 && (call_up() || state_ == State::answering)) {
    io_.log("* DTR dropped: ignored (&D0)");
    return;
  }
  if (call_up() || state_ == State::answering) {
    answer_at_ = -1;
    end_call("DTR dropped");
  }
  // Without a call this still puts the phone on hook and throws away a half-typed command.
  state_ = State::command;
  off_hook_ = false;
  cmd_buf_.clear();
}

// The order lets one call do several steps: a ring can start an answer, and with a delay of 0 that
// answer connects in the same tick.
void Modem::tick(long now_ms) {
  if (next_ring_ >= 0 && now_ms >= next_ring_ && rings_left_ > 0) {
    --rings_left_;
    regs_[1] = regs_[1] + 1;
    result(RING);
    // With register 0 at 2, the second ring brings the count to 2 and starts the answer; a third
    // is not given.
    if (regs_[0] > 0 && regs_[1] >= regs_[0]) {
      start_answer(now_ms);
    } else if (rings_left_ > 0) {
      next_ring_ = now_ms + opt_.ring_interval_ms;
    } else {
      next_ring_ = -1;
      ring_reset_ = now_ms + 8000;  // the ring count clears when the ringing stops
    }
  }
  if (ring_reset_ >= 0 && now_ms >= ring_reset_) {
    regs_[1] = 0;
    ring_reset_ = -1;
  }
  if (state_ == State::answering && answer_at_ >= 0 && now_ms >= answer_at_) {
    answer_at_ = -1;
    regs_[1] = 0;
    go_online();
    io_.log("* call up");
    if (io_.call_started) io_.call_started();
  }
  if (state_ != State::answering && escape_at_ >= 0 && now_ms >= escape_at_) {
    escape_at_ = -1;
    plus_count_ = 0;
    if (state_ == State::online) {
      state_ = State::online_command;
      io_.log("* escape");
      result(OK);
    } else {
      // The pluses were also stored as command text, so they are taken off before the next
      // command.
      if (cmd_buf_.ends_with("+++")) cmd_buf_.resize(cmd_buf_.size() - 3);
      io_.log("* escape in command mode");
    }
  }
}

long Modem::next_due(long now_ms) const {
  long due = -1;
  // The conditions match those in tick. A deadline that tick would pass over would give 0 each
  // time and keep the owner from sleeping.
  for (long t : {rings_left_ > 0 ? next_ring_ : -1L, ring_reset_,
                 state_ == State::answering ? answer_at_ : -1L,
                 state_ != State::answering ? escape_at_ : -1L})
    if (t >= 0) due = min_due(due, t > now_ms ? t - now_ms : 0);
  return due;
}

}  // namespace modem
