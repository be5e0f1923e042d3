// The tests' own receivers: a scripted ZMODEM peer and a YMODEM-G
// receiver, written from the published protocols, sharing no code with
// the sender.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>

#include "tests/transfer/transfer_fixture.h"

namespace xfer_test {
namespace {

// Bitwise CRC-16 with polynomial 0x1021, high bit first, starting from 0. The single byte 0x01 is
// shifted up to 0x8000 and the eighth step turns that into 0x1021. Passing an earlier result as
// crc continues over data held in separate pieces.
std::uint16_t crc_xmodem(const unsigned char* p, std::size_t n, std::uint16_t crc = 0) {
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= static_cast<std::uint16_t>(p[i] << 8);
    for (int k = 0; k < 8; ++k) crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
  }
  return crc;
}

// write may take only part of the bytes, so it repeats with the rest; an error ends it without
// telling the caller.
void put(int fd, const void* p, std::size_t n) {
  const auto* c = static_cast<const unsigned char*>(p);
  while (n > 0) {
    ssize_t w = ::write(fd, c, n);
    if (w <= 0) return;
    c += w;
    n -= static_cast<std::size_t>(w);
  }
}

}  // namespace

// Without a descriptor the bytes come from mem_, which lets the same parser read a recorded
// stream. Timeout, end of input and read errors all give -2, and ms limits the wait for one byte,
// not for a whole message.
int ZPeer::get(int ms) {
  if (fd_ < 0) return mem_at_ < mem_.size() ? mem_[mem_at_++] : -2;
  if (head_ < tail_) return buf_[head_++];
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, ms) <= 0) return -2;
  ssize_t n = ::read(fd_, buf_, sizeof buf_);
  if (n <= 0) return -2;
  head_ = 0;
  tail_ = static_cast<std::size_t>(n);
  return buf_[head_++];
}

// Undoes ZDLE (0x18) escaping. A frame end 'h' to 'k' comes back with 0x100 added, so it cannot be
// mistaken for a data byte; 'l' and 'm' stand for 0x7F and 0xFF, and others have bit 6 flipped:
// 0x18 0x58 yields 0x18.
int ZPeer::escaped(int ms) {
  int c = get(ms);
  if (c != 0x18) return c;
  c = get(ms);
  if (c < 0) return c;
  if (c >= 'h' && c <= 'k') return 0x100 | c;
  if (c == 'l') return 0x7F;
  if (c == 'm') return 0xFF;
  return c ^ 0x40;
}

void ZPeer::send_hex(int type, const unsigned char b[4], bool upper) {
  unsigned char raw[7] = {static_cast<unsigned char>(type), b[0], b[1], b[2], b[3], 0, 0};
  // The CRC covers the type and the four bytes, not its own two places, and goes out high byte
  // first.
  std::uint16_t crc = crc_xmodem(raw, 5);
  raw[5] = static_cast<unsigned char>(crc >> 8);
  raw[6] = static_cast<unsigned char>(crc);
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  // The literal is split because "\x18B" would be read as one longer hex escape.
  std::string s = "**\x18" "B";
  for (unsigned char r : raw) {
    s += digits[r >> 4];
    s += digits[r & 15];
  }
  s += "\r\n\x11";
  send_raw(s);
}

void ZPeer::send_pos(int type, std::uint32_t pos) {
  // Positions travel low byte first: 1000 (0x3E8) is sent as E8 03 00 00.
  unsigned char b[4] = {static_cast<unsigned char>(pos), static_cast<unsigned char>(pos >> 8),
                        static_cast<unsigned char>(pos >> 16), static_cast<unsigned char>(pos >> 24)};
  send_hex(type, b);
}

void ZPeer::send_raw(const std::string& bytes) { put(fd_, bytes.data(), bytes.size()); }

// Skips whatever precedes a '*', so it finds the next header even after abandoned data. Silence
// while looking for one sets type -2; a header that is cut off or fails its CRC returns h as
// constructed.
ZPeer::Hdr ZPeer::read_header(int ms) {
  Hdr h;
  for (int guard = 0; guard < 100000; ++guard) {
    int c = get(ms);
    if (c < 0) {
      h.type = -2;
      return h;
    }
    if (c != '*') continue;
    while ((c = get(ms)) == '*') {
    }
    if (c != 0x18) continue;
    c = get(ms);
    unsigned char raw[7];
    if (c == 'A') {
      for (auto& r : raw) {
        int e = escaped(ms);
        // A frame end (above 0xFF) cannot be part of a header.
        if (e < 0 || e > 0xFF) return h;
        r = static_cast<unsigned char>(e);
      }
    } else if (c == 'B') {
      for (auto& r : raw) {
        int v = 0;
        for (int k = 0; k < 2; ++k) {
          int d = get(ms);
          // Takes lower-case digits: "4f" becomes 4 << 4 | 15 = 0x4F.
          v = v << 4 | (d <= '9' ? d - '0' : d - 'a' + 10);
        }
        r = static_cast<unsigned char>(v);
      }
    } else {
      continue;
    }
    std::uint16_t crc = crc_xmodem(raw, 5);
    if (raw[5] != (crc >> 8) || raw[6] != (crc & 0xFF)) return h;
    h.type = raw[0];
    std::memcpy(h.b, raw + 1, 4);
    return h;
  }
  return h;
}

ZPeer::Sub ZPeer::read_subpacket(int ms) {
  Sub s;
  for (;;) {
    int c = escaped(ms);
    // Must come before the 0x100 test, because a negative value has that bit set too.
    if (c < 0) return s;
    if (c & 0x100) {
      unsigned char end = static_cast<unsigned char>(c & 0xFF);
      int hi = escaped(ms), lo = escaped(ms);
      // The CRC covers the data and then the frame end byte. s.end is set only when it matches, so
      // callers recognise a damaged subpacket by its unchanged end.
      std::uint16_t crc = crc_xmodem(s.data.data(), s.data.size());
      crc = crc_xmodem(&end, 1, crc);
      if (hi == (crc >> 8) && lo == (crc & 0xFF)) s.end = end;
      return s;
    }
    s.data.push_back(static_cast<unsigned char>(c));
  }
}

// 'G' to start each file and its data; blocks are never acknowledged, the
// EOT is.
int ymodem_g_receive(int fd, const std::string& dir) {
  ZPeer line(fd);
  // Returns 1 for a good block, 4 for EOT and -1 for a timeout, a wrong start byte, number or CRC.
  auto block = [&](std::vector<unsigned char>& data, int& number) {
    int c = line.get(15000);
    if (c == 0x04) return 0x04;
    if (c != 0x01 && c != 0x02) return -1;
    std::size_t len = c == 0x02 ? 1024 : 128;
    number = line.get(5000);
    int comp = line.get(5000);
    // The number is followed by its complement: 5 comes with 250.
    if (number < 0 || comp != (255 - number)) return -1;
    data.resize(len);
    for (auto& d : data) {
      int b = line.get(5000);
      if (b < 0) return -1;
      d = static_cast<unsigned char>(b);
    }
    int hi = line.get(5000), lo = line.get(5000);
    std::uint16_t crc = crc_xmodem(data.data(), len);
    if (hi != (crc >> 8) || lo != (crc & 0xFF)) return -1;
    return 1;
  };
  // Each round is one file or the empty header that ends the batch. Result 2 is a bad header
  // block, 3 a bad data block, 4 too many rounds.
  for (int files = 0; files < 20; ++files) {
    line.send_raw("G");
    std::vector<unsigned char> data;
    int number = -1;
    if (block(data, number) != 1 || number != 0) return 2;
    if (data[0] == 0) return 0;  // the end of the batch
    std::string name(reinterpret_cast<const char*>(data.data()));
    // Block 0 holds the name, a NUL and the size in decimal; atoll stops at the first character
    // that is no digit.
    long long size = std::atoll(reinterpret_cast<const char*>(data.data()) + name.size() + 1);
    std::ofstream out(dir + "/" + name, std::ios::binary | std::ios::trunc);
    line.send_raw("G");
    long long got = 0;
    // Data blocks count from 1, and 255 is followed by 0.
    for (int expect = 1;; expect = (expect + 1) & 0xFF) {
      int r = block(data, number);
      if (r == 0x04) break;
      if (r != 1 || number != expect) {
        line.send_raw("\x18\x18\x18\x18\x18");
        return 3;
      }
      // Cuts the padding off the last block: 3000 bytes in 1K blocks are written as 1024, 1024 and
      // 952.
      long long take = size - got < static_cast<long long>(data.size()) ? size - got
                                                                         : static_cast<long long>(data.size());
      out.write(reinterpret_cast<const char*>(data.data()), take);
      got += take;
    }
    line.send_raw("\x06");
  }
  return 4;
}

}  // namespace xfer_test

namespace xfer_test {

// Plays the receiver as the script says and records each header and subpacket it reads in
// out.events. 0 means a finished session or the scripted cancel; 10 no ZRQINIT at the start, 11 a
// damaged subpacket, 12 no closing "OO", 13 silence, 14 too many headers.
int zscript_receive(int fd, const ZScript& s, ZScriptResult& out) {
  ZPeer z(fd);
  auto note = [&](const ZPeer::Hdr& h) { out.events.push_back({true, h.type, h.pos(), 0}); };
  const unsigned char rinit[4] = {static_cast<unsigned char>(s.buflen & 0xFF),
                                  static_cast<unsigned char>(s.buflen >> 8), 0, s.zf0};
  ZPeer::Hdr h = z.read_header();
  note(h);
  if (h.type != 0) return 10;  // ZRQINIT first
  if (s.upper_first) {
    z.send_hex(1, rinit, true);
    note(z.read_header());
  }
  z.send_hex(1, rinit);
  int file = -1;
  std::uint32_t pos = 0;
  int subpackets = 0;
  for (int guard = 0; guard < 100000; ++guard) {
    h = z.read_header();
    note(h);
    switch (h.type) {
      case 4: {  // ZFILE
        ZPeer::Sub info = z.read_subpacket();
        out.events.push_back({false, info.end, 0, info.data.size()});
        out.headers.emplace_back(info.data.begin(), info.data.end());
        if (s.refuse_files) {
          ++out.refusals;
          z.send_pos(6, 0);  // ZNAK
          break;
        }
        ++file;
        // Refused files are not counted, so cancel_file is an index from 0 among the accepted
        // ones.
        if (file == s.cancel_file) {
          z.send_raw(std::string(8, '\x18') + std::string(8, '\x08'));
          // What the sender says after this stays in the relay's record.
          while (z.get(3000) >= 0) {
          }
          return 0;
        }
        out.files.emplace_back();
        pos = 0;
        z.send_pos(9, 0);  // ZRPOS
        break;
      }
      case 10: {  // ZDATA
        // Data from another offset is not stored; its subpackets are left for read_header to skip
        // while it looks for the next header.
        if (h.pos() != pos) {
          z.send_pos(9, pos);
          break;
        }
        for (;;) {
          ZPeer::Sub sub = z.read_subpacket();
          out.events.push_back({false, sub.end, pos, sub.data.size()});
          if (sub.end < 0) return 11;
          // Counts from 0 across all files. The good subpacket is dropped as if damaged and its
          // position asked for s.repeats times; the count has moved on, so the resent one is
          // accepted.
          if (subpackets++ == s.bad_subpacket) {
            for (int i = 0; i < s.repeats; ++i) z.send_pos(9, pos);
            break;
          }
          if (s.rewind_always || s.rewind_alternate) {
            ++out.rewinds;
            out.files.back().clear();
            // Alternating asks for 0, 1000, 0 and so on, otherwise for 0 each time; the file never
            // gets finished.
            pos = s.rewind_alternate && pos == 0 ? 1000 : 0;
            z.send_pos(9, pos);
            break;
          }
          auto& f = out.files.back();
          f.insert(f.end(), sub.data.begin(), sub.data.end());
          pos += static_cast<std::uint32_t>(sub.data.size());
          if (sub.end == 'k') z.send_pos(3, pos);  // ZACK
          // 'h' and 'k' end the frame and a header follows; after other ends the next subpacket
          // comes at once.
          if (sub.end == 'h' || sub.end == 'k') break;
        }
        break;
      }
      case 11:  // ZEOF
        if (h.pos() != pos) break;  // one still in flight from before a resend
        if (s.rewind_always || s.rewind_alternate) {
          ++out.rewinds;
          pos = s.rewind_alternate && pos == 0 ? 1000 : 0;
          z.send_pos(9, pos);
          break;
        }
        // ZRINIT after ZEOF accepts the file and invites the next ZFILE or ZFIN.
        z.send_hex(1, rinit);
        break;
      case 8: {  // ZFIN
        const unsigned char zero[4] = {};
        z.send_hex(8, zero);
        std::string oo;
        // The sender's "OO" comes only after the ZFIN reply above.
        for (int c; oo.size() < 2 && (c = z.get(5000)) >= 0;) oo += static_cast<char>(c);
        return oo == "OO" ? 0 : 12;
      }
      case -2:
        return 13;
      default:
        break;
    }
  }
  return 14;
}

}  // namespace xfer_test
