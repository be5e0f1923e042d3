#pragma once
// zsend: sends the files named in the transfer segment over the caller's
// line with ZMODEM, YMODEM (batch, G) or XMODEM (checksum, CRC, 1K).
// Everything one run knows lives in Sender; main only builds one and runs it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/zstruct.h"
#include "platform/file.h"
#include "platform/segment.h"
#include "platform/transfer_line.h"
#include "transfer/zframe.h"

namespace zsend {

// Exit codes.
inline constexpr int EXIT_WRONG_USE = 1;
inline constexpr int FAILURE_CODE = 128;
// line_getc: nothing came within the line's time-out.
inline constexpr int LINE_TIMEOUT_CODE = -2;
// The line's read time-out, 1200 hundredths of a second.
inline constexpr int kLineTimeoutMs = 12000;

// What the options set.
struct Settings {
  int verbosity = 0;
  bool verbosity_given = false;
  bool quiet = false;
  bool restricted = false;
  bool xmodem = false;
  bool ascii = false;
  bool full_path = false;
  bool dots_to_slashes = false;
  bool unlink_after = false;
  unsigned char mask = 0xFF;
  int block_len = 128;
  unsigned char conversion = 0;  // ZF0 of ZFILE
  unsigned char management = 0;  // ZF1 of ZFILE
  bool command_mode = false;
  std::string command;
  unsigned char command_ack = 0;
  int command_allowance = 11;
  bool test_mode = false;
  std::uint32_t requested_rate = 2400;
  bool stdout_flag = false;
  std::string segment_name;
  int file_args = 0;
};

// Parses the command line into S.  0 when it may go on; else the exit code
// after the message and the usage banner have been written.
[[nodiscard]] int parse_options(const std::vector<std::string>& args, Settings& s);
// The usage banner (names the host).
[[nodiscard]] std::string usage_banner();

enum class Step { ok, fail, skipped };

class Sender {
 public:
  explicit Sender(Settings s) : set_(std::move(s)) {}
  // Steps 5 to 15 of the start; the exit code.
  [[nodiscard]] int run();

  // For the watch thread: the line handle, taken afresh each round.
  [[nodiscard]] int line_handle() const { return line_handle_; }

 private:
  // program.cpp
  bool open_log();
  void start_carrier_watch();
  bool attach_segment();
  void take_line_rate();
  void set_up_line();
  void set_up_signals();
  void announce();
  [[nodiscard]] std::string_view field_name(int slot) const;
  void send_cancel();
  void check_signals();
  [[noreturn]] void on_signal(int sig);
  void log_error(const std::string& text);
  void log_verbose(const std::string& text);
  void to_stderr(const std::string& text);
  void progress(const char* text);
  void to_stdout(const std::string& text);
  int line_getc(int wait);
  // Bounds the waits of line_getc from now until its end: none of them
  // goes on past now + MS (nor past a bound already in force).
  class WaitBound {
   public:
    WaitBound(Sender& s, std::int64_t ms);
    ~WaitBound() { s_.deadline_ = saved_; }
    WaitBound(const WaitBound&) = delete;
    WaitBound& operator=(const WaitBound&) = delete;

   private:
    Sender& s_;
    std::int64_t saved_;
  };
  Step read_failed();
  bool line_write(const std::vector<unsigned char>& bytes);
  bool line_write(const void* p, std::size_t n);
  void stamp_start();
  void stamp_end();

  // batch.cpp
  Step send_batch();
  Step send_one_file(const std::string& path);
  Step await_start();
  Step send_file_header(const std::string& name);
  std::string sent_name(const std::string& path) const;

  // zmodem.cpp
  void zshhdr(int type, const HeaderBytes& h);
  bool zsbhdr(int type, const HeaderBytes& h);
  bool zputdata(const unsigned char* p, std::size_t n, unsigned char end);
  void zqueue_data(const unsigned char* p, std::size_t n, unsigned char end);
  bool zflush();
  enum class Room { ready, resync, stalled };
  Room zawait_room();
  Room zpoll_input();
  std::size_t zbatch(std::size_t L);
  Header zgethdr(int echo);
  [[nodiscard]] std::int64_t header_line_ms() const;
  [[nodiscard]] std::int64_t header_wait_ms() const;
  Step zawait_rinit();
  Step zfile_offer(const unsigned char* hdr, std::size_t len);
  Step zstream_data();
  int zresync(bool after_eof);
  bool zposition(std::uint32_t pos);
  std::size_t zfill(unsigned char* p, std::size_t len);
  int ztake_rpos(std::uint32_t pos);
  void note_answer_time(std::int64_t ms);
  void zfinish();
  Step zremote_command();
  void test_mode_step(int& counter, long& chars);

  // blocks.cpp
  Step send_blocks();
  Step await_data_start();
  Step put_block(const unsigned char* buf, int number, int len);
  int fill_block(unsigned char* buf, int len);

  Settings set_;
  platform::Segment seg_;
  zstruct* z_ = nullptr;
  platform::TransferLine line_;
  int line_handle_ = -1;
  std::uint32_t rate_ = 2400;
  int slots_ = 0;
  int opened_ = 0;
  int not_opened_ = 0;
  int failure_ = 0;
  platform::File log_;

  // The file being sent.
  platform::File file_;
  std::string file_path_;
  bool read_failed_ = false;  // a read of it failed: the file is cancelled
  platform::rc_t read_rc_ = 0;
  std::uint64_t read_at_ = 0;  // the file's offset of the next read
  // line_getc waits until then at most (monotonic ms; 0: no bound).
  std::int64_t deadline_ = 0;
  // The line's write time-out: a line that takes nothing for so long ends
  // the transfer.
  int write_timeout_ms_ = 60000;
  std::int64_t last_room_ms_ = 0;
  bool file_is_stdin_ = false;
  std::uint32_t stdin_at_ = 0;  // standard input: the bytes of it sent
  bool file_regular_ = true;
  bool eof_ = false;
  std::int32_t times_[6] = {};
  // The count of files booked: stops at the first slot that could not be
  // opened; the batch goes on after it.
  bool count_stopped_ = false;
  int booked_ = 0;

  // ZMODEM.
  Encoder enc_;
  HeaderReader reader_{[this](int w) { return line_getc(w); }, 2400};
  Header rx_{};
  bool sigint_caught_ = false;
  HeaderBytes tx_{};
  bool zmodem_ = false;
  std::uint32_t bytepos_ = 0;
  std::vector<unsigned char> ahead_;  // file read-ahead
  std::size_t ahead_at_ = 0, ahead_len_ = 0;
  std::vector<unsigned char> out_;    // the subpackets of one write: the first
  std::size_t out_len_ = 0;           // out_len_ bytes
  // How full a socket line is kept while streaming (as the kernel counts):
  // a resend empties it, a clean stream fills it again.
  std::size_t depth_ = SIZE_MAX;
  int sub_len_ = 1024;
  unsigned rx_buflen_ = 0;
  int eof_patience_ = 4;
  bool eof_patience_set_ = false;
  bool streaming_int_ = false;  // SIGINT resynchronises the stream
  bool interrupted_ = false;
  int test_counter_ = 6;
  long test_chars_ = 0;
  // Bounds on exchanges that make no progress.
  std::uint32_t max_rpos_ = 0;  // the furthest position asked for in this file
  int rounds_ = 0;
  bool data_since_rpos_ = true;
  // The round after a ZRPOS: its first subpacket asks for an answer.
  bool restart_ = false;
  bool restart_open_ = false;  // that answer has not come yet
  std::uint32_t restart_pos_ = 0;
  std::int64_t restart_ms_ = 0;
  std::int64_t answer_ms_ = 0;  // the receiver's longest answer so far

  // XMODEM / YMODEM.
  bool crc_ = false;
  bool ymodem_g_ = false;
  bool first_block_ = true;
  int last_byte_ = 0;
  long units_ = 0;
  std::vector<unsigned char> ascii_carry_;
};

}  // namespace zsend
