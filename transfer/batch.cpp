/*
 * Walks the file slots of a batch, opens each file and announces it to the receiver. send_batch
 * calls send_one_file for a slot, which has send_file_header build the header from the name,
 * length, time and mode. Without ZMODEM, send_blocks then sends the data; with it, zfile_offer is
 * the last sending step for the file. The receiver's start character, read in await_start, can
 * change the check, the block size and the protocol for what follows. opened_ and not_opened_
 * carry the outcome of a file back to send_batch, and times_ its start and end.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/file.h"
#include "platform/process.h"
#include "transfer/sender.h"

namespace zsend {
namespace {

constexpr unsigned char NAK = 0x15;

}  // namespace

// Slots 0 to n-1.  The count booked for the session is the run of slots,
// from the first, that were sent whole or that the receiver skipped; the
// first slot that could not be opened (or is a directory) ends that run,
// though the files after it are still sent.
Step Sender::send_batch() {
  z_->file_count = 0;
  crc_ = false;
  first_block_ = true;
  for (int i = 0; i < slots_; ++i) {
    // send_one_file also returns ok for a file it could not open, so the counters before and after
    // the call tell what happened. A directory changes neither counter and therefore counts as not
    // sent.
    int before_not = not_opened_, before_opened = opened_;
    Step r = send_one_file(std::string(field_name(i)));
    if (r == Step::fail) return Step::fail;
    bool sent = opened_ > before_opened && not_opened_ == before_not;
    // Stays set for the later slots: with slot 0 sent, slot 1 missing and slot 2 sent, file_count
    // ends at 1.
    if (!sent) count_stopped_ = true;
    if (sent && !count_stopped_) {
      // Each booked slot overwrites the times, so the session keeps those of the last one booked.
      z_->start_hour = times_[0];
      z_->start_min = times_[1];
      z_->start_sec = times_[2];
      z_->end_hour = times_[3];
      z_->end_min = times_[4];
      z_->end_sec = times_[5];
      z_->file_count = static_cast<std::uint16_t>(z_->file_count + 1);
    }
  }
  // Failing here makes run() send the cancel sequence, so the receiver does not wait for a batch
  // that has no files.
  if (opened_ == 0) {
    to_stderr("\r\nCan't open any requested files.\r\n");
    return Step::fail;
  }
  // The batch needs an explicit end: zfinish under ZMODEM, otherwise a header with an empty name.
  if (zmodem_) zfinish();
  else (void)send_file_header("");
  return Step::ok;
}

// Returns ok whenever the batch may go on, even if this file was missing, a directory or skipped;
// fail ends the whole batch.
Step Sender::send_one_file(const std::string& path) {
  std::string name = path.substr(0, 255);
  if (set_.restricted &&
      (name.find("../") != std::string::npos ||
       (!name.empty() && name[0] == '/' && name.rfind("/usr/spool/uucppublic", 0) != 0))) {
    send_cancel();
    to_stderr("\r\nzsend:\tSecurity Violation\r\n");
    return Step::fail;
  }
  file_is_stdin_ = path == "-";
  file_path_ = path;
  // The reading state belongs to one file. Left over, read-ahead bytes or a carried line feed of
  // the last file would turn up at the start of this one.
  read_failed_ = false;
  read_at_ = 0;
  eof_ = false;
  ahead_at_ = ahead_len_ = 0;
  ascii_carry_.clear();
  if (file_is_stdin_) {
    // Standard input has no name to send, so ONAME supplies it; without that, process 4711 would
    // send s4711.zsend.
    const char* oname = std::getenv("ONAME");
    name = oname ? oname : "s" + std::to_string(platform::own_pid()) + ".zsend";
    // Read through a handle of its own, so that closing it leaves 0 open.
    if (platform::os_dup(0, file_) != 0) {
      ++not_opened_;
      log_error("zsend: cannot read standard input\r\n");
      return Step::ok;
    }
    file_regular_ = platform::os_is_regular_file(file_.fd());
    stdin_at_ = 0;
  } else {
    platform::FileInfo info;
    if (platform::os_file_info(path, info) == 0 && (info.attributes & platform::FILE_DIRECTORY))
      return Step::ok;  // a directory: nothing sent, not counted as missing
    if (platform::os_open(path, platform::OPEN_ACTION_OPEN_IF_EXISTS,
                          platform::OPEN_ACCESS_READONLY | platform::OPEN_SHARE_DENYNONE,
                          file_) != 0) {
      ++not_opened_;
      log_error("zsend: cannot open " + path + "\r\n");
      return Step::ok;
    }
    file_regular_ = platform::os_is_regular_file(file_.fd());
  }
  // Counted before the header goes out, so a file the receiver skips still counts as opened, and
  // send_batch books it.
  ++opened_;
  if (std::size_t b = name.rfind('\\'); b != std::string::npos && b > 0) name = name.substr(b + 1);
  Step r = send_file_header(name);
  if (r == Step::fail) {
    file_.close();
    return Step::fail;
  }
  // Returning here also passes by the delete below, so a skipped file stays on disk.
  if (r == Step::skipped) {
    file_.close();
    return Step::ok;
  }
  if (!zmodem_) {
    r = send_blocks();
    file_.close();
    if (r == Step::fail) return Step::fail;
  }
  file_.close();
  // Failures and skips have returned above, so the delete is reached only for a file that went
  // through.
  if (set_.unlink_after && !file_is_stdin_) (void)platform::os_delete(path);
  return Step::ok;
}

// The receiver's first known character picks the way of sending: NAK leaves crc_ as it is, C asks
// for CRC, G for CRC with 1024-byte blocks and no wait for answers, and an asterisk may open
// ZMODEM.
Step Sender::await_start() {
  // Bytes that keep coming without a start hold it no longer than the
  // wait it asks for (800 tenths).
  WaitBound bound(*this, 80000);
  for (;;) {
    int c = line_getc(800);
    switch (c) {
      case NAK:
        return Step::ok;
      case 'C':
        crc_ = true;
        return Step::ok;
      case 'G':
        set_.block_len = 1024;
        crc_ = true;
        ymodem_g_ = true;
        return Step::ok;
      case '*': {
        Step r = zawait_rinit();
        if (r == Step::fail) return r;
        // With ascii off, send_file_header also puts length, time and mode into the header.
        set_.ascii = false;
        return Step::ok;
      }
      case CAN:
        // One CAN may be line noise; two in a row are a cancel.
        if (last_byte_ == CAN) return Step::fail;
        break;
      case LINE_TIMEOUT_CODE:
        log_error("Timeout on pathname\n");
        return Step::fail;
      default:
        break;
    }
    last_byte_ = c;
  }
}

// With dots_to_slashes, src.verylongname becomes src/verylongname, and a last part of more than 8
// characters gets a dot after the eighth: src/verylong.name. Without full_path only the part after
// the last slash is kept.
std::string Sender::sent_name(const std::string& name) const {
  std::string n = name;
  if (set_.dots_to_slashes) {
    bool had = n.find_first_of("./") != std::string::npos;
    for (char& c : n)
      if (c == '.') c = '/';
    std::size_t last = n.rfind('/');
    if (had && last != std::string::npos && n.size() - last - 1 > 8) n.insert(last + 9, ".");
  }
  if (!set_.full_path) {
    std::size_t last = n.rfind('/');
    if (last != std::string::npos) n = n.substr(last + 1);
  }
  return n;
}

Step Sender::send_file_header(const std::string& name) {
  if (set_.xmodem) {
    if (!file_is_stdin_ && !name.empty()) {
      std::int64_t size = 0;
      (void)platform::os_size(file_.fd(), size);
      to_stderr("Sending " + name + ", " + std::to_string(size / 128) + " blocks: ");
    }
    return Step::ok;
  }
  log_error("\r\nAwaiting pathname nak for " + (name.empty() ? std::string("<END>") : name) +
            "\r\n");
  if (!zmodem_) {
    if (Step r = await_start(); r == Step::fail) return r;
  }
  unsigned char buf[1024] = {};
  std::string sent = sent_name(name);
  std::size_t len = sent.size() < 1000 ? sent.size() : 1000;
  std::memcpy(buf, sent.data(), len);
  std::size_t pos = len + 1;
  bool took_length = false;
  std::int64_t size = 0;
  if (!set_.ascii && !file_is_stdin_ && !name.empty()) {
    platform::FileInfo info;
    (void)platform::os_file_info(file_.fd(), info);
    size = info.size;
    // The mode is a regular file's, read-only or writable by its owner. The text gives the length
    // in decimal but time and mode in octal, separated by spaces.
    unsigned mode = (info.attributes & platform::FILE_READONLY) ? 0100444 : 0100644;
    char text[64];
    int n = std::snprintf(text, sizeof text, "%lld %llo %o", static_cast<long long>(size),
                          static_cast<unsigned long long>(info.write_time), mode);
    std::memcpy(buf + pos, text, static_cast<std::size_t>(n));
    pos += static_cast<std::size_t>(n) + 1;
    took_length = true;
  }
  if (buf[125] != 0) {
    set_.block_len = 1024;
  } else {
    if (zmodem_) set_.block_len = 128;
    if (took_length) {
      std::int64_t blocks = size / 128;
      // The length in whole 128-byte blocks, high byte first: 100000 bytes make 781 blocks, stored
      // as 3 and 13.
      buf[126] = static_cast<unsigned char>((blocks / 256) & 0xFF);
      buf[127] = static_cast<unsigned char>(blocks % 256);
    }
  }
  if (zmodem_) {
    // zfile_offer is timed as a whole here; without ZMODEM, send_blocks takes the times itself.
    stamp_start();
    Step r = zfile_offer(buf, pos);
    stamp_end();
    return r;
  }
  return put_block(buf, 0, 128);
}

}  // namespace zsend
