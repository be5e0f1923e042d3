#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/clock.h"
#include "platform/process.h"
#include "platform/signal_flags.h"
#include "transfer/sender.h"

namespace zsend {
namespace {

// Headers in a row that bring no progress before the sender gives up.
constexpr int kFruitless = 10;
// Rounds of data from one position, each sent back to it, before giving up.
constexpr int kRounds = 10;
// A ZRPOS to the position of a restart whose first subpacket has not been
// answered may be a repeat for what was still in flight; the line must
// stay quiet this many times the longest answer seen before it counts.
constexpr int kQuietFactor = 4;
constexpr std::int64_t kQuietMinMs = 20;
constexpr std::int64_t kQuietMaxMs = 12000;
// The most the line is filled by at once while streaming, and the most
// written at once (so the receiver has the first of it early).
constexpr std::size_t kBatchMax = 256 * 1024;
constexpr std::size_t kChunk = 32 * 1024;
// How long the closing ZFIN exchange may take beyond the line's time for it.
constexpr std::int64_t kFinishMs = 3000;

std::string hex32(std::uint32_t v) {
  char t[16];
  std::snprintf(t, sizeof t, "%lx", static_cast<unsigned long>(v));
  return t;
}

}  // namespace

void Sender::zshhdr(int type, const HeaderBytes& h) {
  log_verbose(std::string("zshhdr: ") + frame_name(type) + " " + hex32(header_position(h)));
  (void)line_write(enc_.hex_header(type, h));
}

bool Sender::zsbhdr(int type, const HeaderBytes& h) {
  log_verbose(std::string("zsbhdr: ") + frame_name(type) + " " + hex32(header_position(h)));
  return line_write(enc_.binary_header(type, h));
}

bool Sender::zputdata(const unsigned char* p, std::size_t n, unsigned char end) {
  out_len_ = 0;
  zqueue_data(p, n, end);
  return zflush();
}

// One subpacket after those already waiting to be written.
void Sender::zqueue_data(const unsigned char* p, std::size_t n, unsigned char end) {
  char t[40];
  std::snprintf(t, sizeof t, "Bytes sent: %lu\r", static_cast<unsigned long>(bytepos_));
  progress(t);
  // The buffer only grows (and is cleared only then), once to the most a
  // write holds.
  if (out_.size() < out_len_ + 2 * n + 6) out_.resize(out_len_ + 2 * n + 6);
  out_len_ += enc_.subpacket_at(out_.data() + out_len_, p, n, end);
}

bool Sender::zflush() {
  if (out_len_ == 0) return true;
  bool ok = line_write(out_.data(), out_len_);
  // A clean stream deepens the line's queue again, slowly: by a 128th of
  // what goes.
  if (depth_ < SIZE_MAX / 2) depth_ += out_len_ / 128;
  out_len_ = 0;
  return ok;
}

// The size of the next write while streaming.  A socket is kept filled to
// the depth (a fast receiver then never waits for the sender); after a
// resend that is shallow, so that little is in flight when the next is
// asked for: a subpacket at a time whenever the line wants more.  A serial
// line takes a subpacket at a time.
std::size_t Sender::zbatch(std::size_t L) {
  std::size_t size = line_.send_buffer();
  if (size == 0) return L;
  depth_ = std::min(depth_, size);
  std::size_t queued = line_.send_queued();
  return depth_ > queued ? std::clamp(depth_ - queued, L, kBatchMax) : L;
}

// What the receiver has said, without waiting: up to a "*".  The line has
// just taken a write whole.
Sender::Room Sender::zpoll_input() {
  last_room_ms_ = platform::monotonic_ms();
  for (std::size_t w = line_.waiting(); w > 0; --w)
    if (line_.get_byte(0) == ZPAD) return Room::resync;
  return Room::ready;
}

// Waits until the line wants more output, reading what the receiver says
// meanwhile ("*" asks for a resynchronisation).  A line that takes nothing
// for its write time-out is stalled, however it reports room.
Sender::Room Sender::zawait_room() {
  for (;;) {
    std::int64_t left = last_room_ms_ + write_timeout_ms_ - platform::monotonic_ms();
    if (left <= 0) {
      to_stderr("\r\nzsend: the line took nothing for " + std::to_string(write_timeout_ms_ / 1000) +
                " s\r\n");
      // The cancel sequence cannot wait for it either.
      line_.set_write_timeout(0);
      return Room::stalled;
    }
    int ready = line_.wait_ready(static_cast<int>(left));
    if (ready & platform::LINE_INPUT) {
      std::size_t w = line_.waiting();
      // Hung up or closed: the write finds out.
      if (w == 0) return Room::ready;
      // Up to the first "*": the header behind it is read whole.
      for (; w > 0; --w)
        if (line_.get_byte(0) == ZPAD) return Room::resync;
    }
    if (ready & platform::LINE_ROOM) {
      last_room_ms_ = platform::monotonic_ms();
      return Room::ready;
    }
    check_signals();
    if (interrupted_) return Room::ready;
  }
}

// The time a header takes at the line's rate.
std::int64_t Sender::header_line_ms() const { return 64 * 10 * 1000 / static_cast<std::int64_t>(rate_ ? rate_ : 1); }

// A header must come within the line's time-out, with time for a header
// at the line's rate: bytes that keep coming without one (noise, flow
// control) do not hold the wait open.
std::int64_t Sender::header_wait_ms() const { return kLineTimeoutMs + header_line_ms(); }

Header Sender::zgethdr(int echo) {
  WaitBound bound(*this, header_wait_ms());
  reader_.log = [this](const std::string& t) { log_verbose(t); };
  reader_.echo_garbage = [this](unsigned char c) {
    if (set_.verbosity != 0) std::fputc(c, stderr);
  };
  Header h = reader_.read(echo);
  if (reader_.seen_header()) zmodem_ = true;
  if (h.type == ZNAK || h.type == ZCAN || h.type < 0)
    log_verbose(std::string("ZMODEM: Got ") + frame_name(h.type) + " header");
  log_verbose(std::string("zgethdr: ") + frame_name(h.type) + " " + hex32(h.position));
  rx_ = h;
  return h;
}

Step Sender::zawait_rinit() {
  for (int n = 0; n < 10; ++n) {
    Header h = zgethdr(1);
    switch (h.type) {
      case ZRINIT: {
        rx_buflen_ = h.bytes[0] + 256u * h.bytes[1];
        // ESC8 is not honoured: the escape cannot encode 0xA0-0xFE.
        enc_.set_escape_controls((h.bytes[3] & ESCCTL) != 0);
        if (sigint_caught_) platform::ignore_signal(SIGINT);
        int in = set_.stdout_flag ? 1 : 0;
        if (!platform::is_character_device(in) && (rx_buflen_ == 0 || rx_buflen_ > 4096))
          rx_buflen_ = 4096;
        if (file_.is_open() && !file_regular_ && (rx_buflen_ == 0 || rx_buflen_ > 1024))
          rx_buflen_ = 1024;
        return Step::ok;
      }
      case ZCHALLENGE:
        zshhdr(ZACK, h.bytes);
        break;
      case ZCOMMAND:
        zshhdr(ZRQINIT, HeaderBytes{});
        break;
      case ZRQINIT:
        if (h.bytes[3] == 0x12) break;
        zshhdr(ZNAK, tx_);
        break;
      case ZCAN:
      case ZTIMEOUT:
        return Step::fail;
      default:
        zshhdr(ZNAK, tx_);
        break;
    }
  }
  log_verbose("no ZRINIT after 10 headers");
  return Step::fail;
}

Step Sender::zfile_offer(const unsigned char* hdr, std::size_t len) {
  int fruitless = 0;
  for (;;) {
    tx_ = {0, 0, set_.management, set_.conversion};
    std::int64_t offered = platform::monotonic_ms();
    if (!zsbhdr(ZFILE, tx_) || !zputdata(hdr, len, ZCRCW)) return Step::fail;
    for (bool again = true; again;) {
      again = false;
      Header h = zgethdr(1);
      switch (h.type) {
        case ZRINIT:
          if (++fruitless >= kFruitless) return Step::fail;
          again = true;
          break;
        case ZSKIP:
          file_.close();
          return Step::skipped;
        case ZRPOS:
          note_answer_time(platform::monotonic_ms() - offered);
          if (!zposition(h.position)) return Step::fail;
          max_rpos_ = h.position;
          rounds_ = 0;
          data_since_rpos_ = false;
          restart_ = restart_open_ = false;
          return zstream_data();
        case ZABORT:
        case ZFIN:
        case ZCAN:
        case ZTIMEOUT:
          return Step::fail;
        default:
          if (++fruitless >= kFruitless) {
            log_verbose("ZFILE refused 10 times");
            return Step::fail;
          }
          break;
      }
    }
  }
}

// Up to LEN bytes of the file, through a read-ahead buffer.
std::size_t Sender::zfill(unsigned char* p, std::size_t len) {
  std::size_t n = 0;
  while (n < len) {
    if (ahead_at_ == ahead_len_) {
      ahead_at_ = ahead_len_ = 0;
      if (ahead_.empty()) ahead_.resize(64 * 1024);
      if (platform::rc_t rc = platform::os_read(file_.fd(), ahead_.data(), ahead_.size(), ahead_len_)) {
        // Not the end of the file: what follows cannot be had.
        read_failed_ = true;
        read_rc_ = rc;
        ahead_len_ = 0;
        break;
      }
      if (ahead_len_ == 0) break;
      read_at_ += ahead_len_;
    }
    std::size_t take = std::min(len - n, ahead_len_ - ahead_at_);
    std::memcpy(p + n, ahead_.data() + ahead_at_, take);
    ahead_at_ += take;
    n += take;
  }
  return n;
}

bool Sender::zposition(std::uint32_t pos) {
  eof_ = false;
  if (file_is_stdin_ && !file_regular_) {
    // Standard input from a pipe cannot go back: it goes on only from the
    // point it has reached, whatever was read ahead kept.
    if (pos != stdin_at_) {
      log_error("zsend: standard input cannot go back to " + std::to_string(pos) + "\r\n");
      return false;
    }
    bytepos_ = pos;
    return true;
  }
  bytepos_ = pos;
  ahead_at_ = ahead_len_ = 0;
  read_at_ = pos;
  return platform::os_seek(file_.fd(), pos, platform::FILE_BEGIN) == 0;
}

// The receiver's longest answer so far (the file offer's, each restart's)
// sets how long a possible repeat is held.
void Sender::note_answer_time(std::int64_t ms) {
  if (ms > answer_ms_) answer_ms_ = ms;
}

// Takes a ZRPOS: the bounds on rounds that make no progress, then the file
// is positioned there and the next round opens as a restart.
int Sender::ztake_rpos(std::uint32_t pos) {
  // Progress is a position beyond any asked for before: a receiver going
  // back and forth between two positions makes none.
  if (pos > max_rpos_) {
    rounds_ = 0;
    max_rpos_ = pos;
  } else if (data_since_rpos_) {
    if (++rounds_ >= kRounds) {
      log_verbose("ZRPOS to " + std::to_string(pos) + " 10 times");
      return ZERROR;
    }
  }
  data_since_rpos_ = false;
  depth_ = 0;
  if (!zposition(pos)) return ZERROR;
  restart_ = true;
  return ZRPOS;
}

// After a restart the receiver answers its first subpacket (ZCRCW, or the
// ZEOF after a last short one) only once it has read past what was still
// in flight; the ZRPOS it sends for that stale stretch carry the restart's
// position and come first.  Such a ZRPOS is held: an answer behind it
// settles it, a quiet line makes it count (the restart itself was hit).
int Sender::zresync(bool after_eof) {
  int timeouts = 0, fruitless = 0;
  bool held = false;
  // The whole wait: the time-outs it may wait out, and one more for what
  // comes between them.
  const std::int64_t whole = (after_eof ? eof_patience_ + 1 : 2) * header_wait_ms();
  const std::int64_t until = platform::monotonic_ms() + whole;
  WaitBound bound(*this, whole);
  for (;;) {
    if (set_.test_mode) {
      to_stdout("\r\n\n\n***** Signal Caught *****\r\n");
      if (!zposition(0)) return ZERROR;
      return ZRPOS;
    }
    if (platform::monotonic_ms() >= until) {
      log_verbose("no answer within " + std::to_string(whole / 1000) + " s");
      if (held) {
        restart_open_ = false;
        return ztake_rpos(restart_pos_);
      }
      return ZERROR;
    }
    if (held) {
      const std::int64_t quiet =
          std::clamp<std::int64_t>(kQuietFactor * answer_ms_, kQuietMinMs, kQuietMaxMs);
      // The tail of the last header (its XON) and noise are passed over;
      // a header or a cancel is read.
      bool came = false;
      for (long noise = 0; noise < static_cast<long>(rate_); ++noise) {
        std::int64_t wait = std::clamp<std::int64_t>(until - platform::monotonic_ms(), 0, quiet);
        if (!line_.wait_input(static_cast<int>(wait))) break;
        if (line_.peek() == ZPAD || line_.peek() == CAN) {
          came = true;
          break;
        }
        (void)line_.get_byte(0);
      }
      if (!came) {
        restart_open_ = false;
        return ztake_rpos(restart_pos_);
      }
    }
    Header h = zgethdr(0);
    if (restart_open_ && h.type != ZRPOS && h.type != ZERROR && h.type != ZTIMEOUT) {
      restart_open_ = false;
      note_answer_time(platform::monotonic_ms() - restart_ms_);
    }
    switch (h.type) {
      case ZRPOS:
        if (restart_open_ && h.position == restart_pos_) {
          held = true;
          continue;
        }
        restart_open_ = false;
        return ztake_rpos(h.position);
      case ZACK:
        return ZACK;
      case ZRINIT:
      case ZSKIP:
        file_.close();
        return h.type;
      case ZABORT:
      case ZFIN:
      case ZCAN:
        return ZERROR;
      case ZTIMEOUT:
        if (held) {
          restart_open_ = false;
          return ztake_rpos(restart_pos_);
        }
        if (after_eof && ++timeouts < eof_patience_) continue;
        return ZERROR;
      default:
        (void)zsbhdr(ZNAK, tx_);
        if (++fruitless >= kFruitless) return ZERROR;
        break;
    }
  }
}

Step Sender::zstream_data() {
  std::size_t L = static_cast<std::size_t>(set_.block_len);
  if (rate_ >= 2400) L = 1024;
  else if (rate_ >= 1200) L = 512;
  else if (rate_ >= 300) L = 256;
  if (rx_buflen_ != 0 && rx_buflen_ < L) L = rx_buflen_;
  if (!eof_patience_set_) {
    eof_patience_ = rate_ >= 1200 ? 4 : rate_ >= 300 ? 8 : 1;
    eof_patience_set_ = true;
  }
  std::vector<unsigned char> data(L);
  for (;;) {
    // Step 3: a new ZDATA from the byte position.
    bool resync = false;
    if (sigint_caught_) {
      streaming_int_ = true;
      platform::catch_signal(SIGINT);
    }
    long budget = static_cast<long>(rx_buflen_);
    if (!zsbhdr(ZDATA, position_bytes(bytepos_))) return Step::fail;
    data_since_rpos_ = true;
    // A restart asks for an answer to its first subpacket: behind it come
    // any repeats of the ZRPOS, so that the stream restarts once.
    bool first = restart_;
    restart_ = false;
    if (set_.test_mode) test_mode_step(test_counter_, test_chars_);
    // Subpackets go out in batches of what the line has room for, so that
    // little is in flight when the receiver asks for a resend, and few
    // writes and wake-ups carry a fast line.
    last_room_ms_ = platform::monotonic_ms();
    std::size_t batch = L;
    out_len_ = 0;
    std::size_t n = 0;
    do {
      n = 0;
      if (!eof_) {
        if (file_is_stdin_ || file_.is_open()) n = zfill(data.data(), L);
        if (read_failed_) {
          out_len_ = 0;
          return read_failed();
        }
        if (n < L) eof_ = true;
      }
      unsigned char end = ZCRCG;
      if (n < L) end = ZCRCE;
      else if (rx_buflen_ != 0 && (budget -= static_cast<long>(n)) <= 0) end = ZCRCW;
      else if (first) end = ZCRCW;
      if (first) {
        restart_open_ = true;
        restart_pos_ = bytepos_;
        restart_ms_ = platform::monotonic_ms();
        first = false;
      }
      zqueue_data(data.data(), n, end);
      bytepos_ += static_cast<std::uint32_t>(n);
      stdin_at_ += static_cast<std::uint32_t>(n);
      check_signals();
      if (interrupted_ || end == ZCRCW) {
        resync = true;
        break;
      }
      if (n < L || out_len_ + L < batch) continue;
      // The next write is made before the line is asked for room, so that
      // it goes the moment there is: at once while the line is below its
      // depth, else when the line wants more.  What the receiver says is
      // read as it comes.
      Room room = zbatch(L) > L ? zpoll_input() : zawait_room();
      if (room == Room::stalled) return Step::fail;
      if (!zflush()) return Step::fail;
      if (room == Room::resync) resync = true;
      batch = zbatch(L);
      // A deep line wants a whole chunk when it next wants more.
      if (batch <= L && depth_ > line_.send_buffer() / 2) batch = kChunk;
      batch = std::min(batch, kChunk);
    } while (!resync && n == L);
    if (!zflush()) return Step::fail;
    streaming_int_ = false;
    interrupted_ = false;
    if (sigint_caught_) platform::ignore_signal(SIGINT);
    int r;
    if (!resync) {
      // Step 6: the end of the file.
      if (!zsbhdr(ZEOF, position_bytes(bytepos_))) return Step::fail;
      r = zresync(true);
      if (r == ZRINIT || r == ZSKIP) return Step::ok;
      if (r == ZRPOS) continue;
      return Step::fail;
    }
    // Step 7: the receiver says where to go on.
    r = zresync(false);
    if (r == ZACK || r == ZRPOS) continue;
    if (r == ZSKIP) return Step::ok;
    return Step::fail;
  }
}

void Sender::test_mode_step(int& counter, long& chars) {
  static constexpr char kLine[] = "The quick brown fox jumped over the lazy dog's back 1234567890\r\n";
  --counter;
  while (counter != 0 && chars < 20000) {
    to_stdout(kLine);
    chars += static_cast<long>(sizeof kLine - 1);
    check_signals();
    if (interrupted_) return;
  }
  platform::ignore_signal(SIGINT);
  send_cancel();
  platform::sleep_ms(3);
  to_stdout("\nsenfiles: Tcount = " + std::to_string(chars) + "\n");
  if (counter == 0) std::exit(0);
  to_stdout("ERROR: Interrupts Not Caught\n");
  std::exit(1);
}

// Every file has been acknowledged when the batch ends, so the end
// exchange has nothing left to lose: it ends within a few seconds (and
// the time of two headers at the line's rate) whatever comes, answer or
// not.  The session waits for zsend all that time, with the caller's keys
// unanswered; a receiver that has already gone never answers at all.
void Sender::zfinish() {
  WaitBound bound(*this, kFinishMs + 2 * header_line_ms());
  for (int n = 0; n < kFruitless; ++n) {
    if (!zsbhdr(ZFIN, HeaderBytes{})) return;
    Header h = zgethdr(0);
    if (h.type == ZFIN) {
      unsigned char oo[2] = {static_cast<unsigned char>('O' & set_.mask),
                             static_cast<unsigned char>('O' & set_.mask)};
      (void)line_write(oo, 2);
      return;
    }
    if (h.type == ZCAN || h.type == ZTIMEOUT) return;
  }
}

Step Sender::zremote_command() {
  reader_.set_wait(100);
  if (zawait_rinit() == Step::fail) return Step::fail;
  int errors = 0;
  std::vector<unsigned char> text(set_.command.begin(), set_.command.end());
  text.push_back(0);
  for (;;) {
    tx_ = position_bytes(static_cast<std::uint32_t>(platform::own_pid()));
    tx_[3] = set_.command_ack;
    if (!zsbhdr(ZCOMMAND, tx_) || !zputdata(text.data(), text.size(), ZCRCW)) return Step::fail;
    for (bool again = true; again;) {
      again = false;
      Header h = zgethdr(1);
      switch (h.type) {
        case ZCOMPL:
          failure_ = static_cast<int>(h.position);
          zfinish();
          return Step::ok;
        case ZRINIT:
          if (++errors > kFruitless) return Step::fail;
          break;
        case ZTIMEOUT:
        case ZERROR:
          if (++errors > set_.command_allowance) return Step::fail;
          break;
        case ZSKIP:
        case ZABORT:
        case ZFIN:
        case ZRPOS:
        case ZCAN:
          return Step::fail;
        default:
          // A ZRQINIT here (the receiver wanting to send) runs nothing
          // on this side: it is one more wrong answer.
          if (h.type == ZRQINIT) log_verbose("ZRQINIT during command mode");
          if (++errors > kFruitless) return Step::fail;
          break;
      }
    }
  }
}

}  // namespace zsend
