/*
 * Takes one file over a byte link and stores it on disk. The receiver speaks first with ENQ, then
 * handles one packet at a time: the name opens the file, data packets are added to it, and the end
 * packet's size must equal the bytes taken before the file is kept. Each packet comes back from
 * the reader as a type, a sum flag and a length flag, which the loops turn into ACK, NAK or CAN.
 * The file belongs to a local object that removes it on a return before it was kept.
 */
#include "tests/pipe_caller/receive.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <vector>

namespace pipecall {
namespace {

constexpr int SOH = 0x01, STX = 0x02, ETX = 0x03, ENQ = 0x05, ACK = 0x06, NAK = 0x15, CAN = 0x18;

struct Packet {
  int type = -1;  // -1 nothing came in time, -2 gone, CAN cancelled
  std::vector<unsigned char> data;
  bool sum_ok = false;
  bool too_long = false;
};

// The next packet: bytes before a type byte are passed over (a bounded
// number of times); every byte must come within the wait.
Packet read_packet(ReceiveLink& link) {
  Packet p;
  for (int skipped = 0;; ++skipped) {
    int b = link.get(RECEIVE_WAIT_MS);
    if (b < 0 || b == CAN) {
      p.type = b;
      return p;
    }
    if (b == SOH || b == STX || b == ETX) {
      p.type = b;
      break;
    }
    if (skipped > 4096) {
      p.type = -1;
      return p;
    }
  }
  // A lost low byte makes hi -1 without a second wait, so the test below looks at lo as well to
  // tell a closed line from silence.
  int lo = link.get(RECEIVE_WAIT_MS), hi = lo < 0 ? -1 : link.get(RECEIVE_WAIT_MS);
  if (hi < 0) {
    p.type = hi == -2 || lo == -2 ? -2 : -1;
    return p;
  }
  // Low byte first: 0xD0 0x07 gives 0x07D0, 2000, which is over the limit. Its data is left
  // unread, as the caller ends the transfer.
  std::size_t len = std::size_t(lo) | std::size_t(hi) << 8;
  if (len > RECEIVE_MAX) {
    p.too_long = true;
    return p;
  }
  p.data.resize(len);
  for (std::size_t have = 0; have < len;) {
    long n = 0;
    if (link.get_some) {
      n = link.get_some(p.data.data() + have, len - have, RECEIVE_WAIT_MS);
    } else {
      int b = link.get(RECEIVE_WAIT_MS);
      if (b >= 0) p.data[have] = static_cast<unsigned char>(b);
      n = b < 0 ? b : 1;
    }
    if (n < 0) {
      p.type = int(n);
      p.data.resize(have);
      return p;
    }
    have += std::size_t(n);
  }
  // The sum covers the data alone, not type or length, and keeps its low byte: 256 times 'a' is
  // 24832, 0x6100, sent as 0.
  unsigned sum = 0;
  for (unsigned char b : p.data) sum += b;
  int s = link.get(RECEIVE_WAIT_MS);
  if (s < 0) {
    p.type = s;
    return p;
  }
  p.sum_ok = (sum & 0xFF) == unsigned(s);
  return p;
}

bool put_byte(ReceiveLink& link, int b) {
  char c = static_cast<char>(b);
  return link.put(std::string_view(&c, 1));
}

// The open target, removed unless kept.
class Target {
 public:
  // After a failed open the path is empty, so a file that belongs to someone else is not removed.
  ~Target() {
    if (fd_ >= 0) ::close(fd_);
    if (!kept_ && !path_.empty()) ::unlink(path_.c_str());
  }
  bool open(const std::string& dir, const std::string& name) {
    // Another process may take the name between free_name and the open; O_EXCL then fails with
    // EEXIST and the next free name is tried. A link to nothing looks free each time, so the tries
    // are bounded.
    for (int tries = 0; tries < 1000; ++tries) {
      path_ = free_name(dir, name);
      fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
      if (fd_ >= 0) return true;
      if (errno != EEXIST) break;
    }
    path_.clear();
    return false;
  }
  // Writes go out in large pieces; keep() puts out the rest.
  bool write(const std::vector<unsigned char>& d) {
    // True may mean only that the bytes wait in memory; a write error can show as late as keep().
    pending_.insert(pending_.end(), d.begin(), d.end());
    return pending_.size() < (64u << 10) || flush();
  }
  bool keep() {
    kept_ = flush() && ::close(fd_) == 0;
    fd_ = -1;
    return kept_;
  }
  const std::string& path() const { return path_; }

 private:
  bool flush() {
    std::size_t done = 0;
    while (done < pending_.size()) {
      ssize_t w = ::write(fd_, pending_.data() + done, pending_.size() - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      done += std::size_t(w);
    }
    pending_.clear();
    return true;
  }

  int fd_ = -1;
  std::string path_;
  bool kept_ = false;
  std::vector<unsigned char> pending_;
};

// R comes back with its path and byte count as they were, though the file goes, so ok must be
// looked at first.
Received fail(ReceiveLink& link, Received r, const std::string& why, bool cancel) {
  if (cancel) {
    (void)put_byte(link, CAN);
    (void)put_byte(link, CAN);
  }
  r.ok = false;
  r.why = why;
  link.show("\r\n[download failed: " + why + "]\r\n");
  return r;
}

std::string why_not(const Packet& p) {
  if (p.type == -2) return "the line closed";
  if (p.type == CAN) return "the system cancelled";
  if (p.too_long) return "a packet longer than 1024 bytes";
  return "nothing came for 10 seconds";
}

}  // namespace

std::string safe_base_name(std::string_view target) {
  std::size_t at = target.find_last_of("/\\");
  std::string name(at == std::string_view::npos ? target : target.substr(at + 1));
  if (name.size() >= 2 && name[1] == ':') name.erase(0, 2);  // a drive letter
  // Tested after the drive letter is cut, so "C:.." is caught too.
  bool plain = !name.empty() && name != "." && name != "..";
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F) plain = false;
  return plain ? name : "download";
}

std::string free_name(const std::string& dir, const std::string& name) {
  std::string base = (dir.empty() ? std::string(".") : dir) + "/" + name;
  // Only ENOENT counts as free. A missing directory gives it too, and the open then fails.
  if (::access(base.c_str(), F_OK) != 0 && errno == ENOENT) return base;
  for (int n = 1;; ++n) {
    std::string p = base + "." + std::to_string(n);
    if (::access(p.c_str(), F_OK) != 0 && errno == ENOENT) return p;
  }
}

Received receive_file(ReceiveLink& link, const std::string& dir) {
  Received r;
  if (!put_byte(link, ENQ)) return fail(link, r, "the line closed", false);
  Target out;
  // The name.
  for (int attempt = 0;; ++attempt) {
    if (attempt == RECEIVE_ATTEMPTS) return fail(link, r, "too many bad packets", true);
    Packet p = read_packet(link);
    if (p.type < 0 || p.type == CAN || p.too_long) return fail(link, r, why_not(p), p.type != -2 && p.type != CAN);
    if (p.type != SOH) continue;
    if (!p.sum_ok) {
      (void)put_byte(link, NAK);
      continue;
    }
    std::string name = safe_base_name(std::string(p.data.begin(), p.data.end()));
    // The file is open before the ACK, so no data is invited that has nowhere to go.
    if (!out.open(dir, name)) return fail(link, r, "cannot create a file in " + dir, true);
    r.path = out.path();
    link.show("\r\n[receiving \"" + name + "\" into " + r.path + "]\r\n");
    (void)put_byte(link, ACK);
    break;
  }
  // The data and the end.
  auto next_show = std::chrono::steady_clock::now();
  // Only a bad sum counts here, and a good data packet sets the count back; a repeated name does
  // neither.
  for (int attempt = 0;;) {
    if (attempt == RECEIVE_ATTEMPTS) return fail(link, r, "too many bad packets", true);
    Packet p = read_packet(link);
    if (p.type < 0 || p.type == CAN || p.too_long) return fail(link, r, why_not(p), p.type != -2 && p.type != CAN);
    if (!p.sum_ok) {
      ++attempt;
      (void)put_byte(link, NAK);
      continue;
    }
    if (p.type == SOH) {  // our ACK of the name was lost
      (void)put_byte(link, ACK);
      continue;
    }
    attempt = 0;
    if (p.type == STX) {
      if (!out.write(p.data)) return fail(link, r, "cannot write " + r.path, true);
      r.bytes += p.data.size();
      r.packets.push_back(p.data.size());
      auto now = std::chrono::steady_clock::now();
      if (now >= next_show) {
        link.show("\r[received " + std::to_string(r.bytes) + " bytes]");
        next_show = now + std::chrono::milliseconds(200);
      }
      (void)put_byte(link, ACK);
      continue;
    }
    std::string text(p.data.begin(), p.data.end());
    // "344 " becomes "344"; an empty text or one with a non-digit fails the transfer.
    text = text.substr(0, text.find(' '));
    unsigned long long size = 0;
    bool number = !text.empty();
    for (char c : text) {
      if (c < '0' || c > '9') number = false;
      else size = size * 10 + unsigned(c - '0');
    }
    if (!number || size != r.bytes)
      return fail(link, r, "the size does not match (" + std::to_string(r.bytes) + " received, " + text + " sent)", true);
    // Kept before the ACK, so a failure of the last write still reaches the sender as CAN.
    if (!out.keep()) return fail(link, r, "cannot write " + r.path, true);
    (void)put_byte(link, ACK);
    r.ok = true;
    link.show("\r\n[download complete: " + r.path + ", " + std::to_string(r.bytes) + " bytes]\r\n");
    return r;
  }
}

}  // namespace pipecall
