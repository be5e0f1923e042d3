#pragma once
// A Hayes-style modem as the supervisor sees it on its line: AT commands
// answered with OK or ERROR (echo, verbose or numeric results, quiet),
// ATZ, S registers (S0 auto-answer after that many rings, S1 the ring
// count, S12 the escape guard time in 1/50 s), ATA, ATH, ATO, &D (what a
// dropped DTR does), the +++ escape with guard times, RING results, and
// an online state in which bytes pass between the line and the far caller.
//
// The class does no I/O: the program around it feeds it bytes and the
// time and gives it callbacks for what it sends.
#include <array>
#include <functional>
#include <string>
#include <string_view>

namespace modem {

struct Options {
  std::string connect = "CONNECT 2400";  // result text of an answer (verbose)
  std::string connect_numeric = "1";     // the same in numeric form
  long ring_interval_ms = 1000;
  long answer_delay_ms = 100;  // from ATA (or the last ring) to the connect
  int s12 = 50;                // escape guard time after ATZ, in 1/50 s
};

struct Io {
  std::function<void(std::string_view)> to_line;    // bytes to the supervisor
  std::function<void(std::string_view)> to_caller;  // online bytes to the caller
  std::function<void(std::string_view)> log;        // one line, no line end
  std::function<void()> call_started;
  std::function<void()> call_ended;
};

class Modem {
 public:
  enum class State { command, answering, online, online_command };

  Modem(Options options, Io io);

  // Bytes the supervisor wrote to the line.
  void from_line(std::string_view bytes, long now_ms);
  // Bytes the caller sends; they reach the line only while online.
  void from_caller(std::string_view bytes);
  // Runs what is due at now_ms.
  void tick(long now_ms);
  // Milliseconds until tick has something to do; -1 when nothing waits.
  [[nodiscard]] long next_due(long now_ms) const;

  // Control: the phone rings count times (answered after S0 rings when
  // S0 is set); the caller hangs up; the line's DTR drops.
  void ring(int count, long now_ms);
  void remote_hang_up();
  void dtr_dropped();
  void set_connect(std::string verbose, std::string numeric);

  [[nodiscard]] State state() const { return state_; }
  [[nodiscard]] bool call_up() const { return state_ == State::online || state_ == State::online_command; }
  [[nodiscard]] int reg(int n) const { return regs_[static_cast<std::size_t>(n & 0xFF)]; }

 private:
  enum Result { OK = 0, CONNECT = 1, RING = 2, NO_CARRIER = 3, ERROR = 4 };
  void command_byte(char c, long now_ms);
  void run_command_line(const std::string& line, long now_ms);
  bool execute(std::string_view cmds, long now_ms);  // false: ERROR
  void result(Result r);
  void start_answer(long now_ms);
  void go_online();
  void end_call(std::string_view why);
  void reset();
  void online_byte(char c, long now_ms);
  // Counts a guarded "+++"; true when c goes on counting.
  bool escape_byte(char c, long now_ms);

  Options opt_;
  Io io_;
  State state_ = State::command;
  bool echo_ = true, verbose_ = true, quiet_ = false, off_hook_ = false;
  int dtr_mode_ = 2;  // &D0 ignores a dropped DTR; any other value hangs up
  std::array<int, 256> regs_{};
  std::string cmd_buf_, last_cmd_;
  int rings_left_ = 0;
  long next_ring_ = -1, ring_reset_ = -1, answer_at_ = -1;
  // Escape detection: time of the last byte from the line, '+' seen in a
  // row, and when the escape completes.
  long last_rx_ = -1000000;
  int plus_count_ = 0;
  long escape_at_ = -1;
};

}  // namespace modem
