/*
 * Builds outgoing ZMODEM headers and data subpackets, and finds and checks incoming headers among
 * line noise. Encoder escapes bytes through a table that set_escape_controls() fills, and computes
 * each CRC over the bytes before escaping. HeaderReader pulls bytes from src_, undoes the escaping
 * and pays for skipped bytes out of an allowance, so that noise cannot hold it for ever. Both use
 * the same crc16, sent high byte first, and failures come back as special header types.
 */
#include "transfer/zframe.h"

#include <cstdio>

namespace zsend {
namespace {

// Indexed by frame type, so the order is fixed: ZRPOS, for example, must stay at index 9.
constexpr const char* kNames[] = {
    "ZRQINIT", "ZRINIT", "ZSINIT", "ZACK",  "ZFILE", "ZSKIP",      "ZNAK",
    "ZABORT",  "ZFIN",   "ZRPOS",  "ZDATA", "ZEOF",  "ZFERR",      "ZCRC",
    "ZCHALLENGE", "ZCOMPL", "ZCAN", "ZFREECNT", "ZCOMMAND"};

constexpr char kHex[] = "0123456789abcdef";

// Codes of get_escaped beside the bytes 0-255.
constexpr int kGotCan = 0x200;
// The garbage allowance has run out (get7, get_escaped).
constexpr int kSpent = -3;
// Lies above the byte range, so a caller can tell a frame end from data by testing for more than
// 0xFF.
constexpr int kFrameEnd = 0x100;  // | the frame-end letter

// The high bit is ignored, so 0x11 and 0x91 both count as XON.
bool is_flow(int c) { return (c & 0x7F) == XON || (c & 0x7F) == XOFF; }

}  // namespace

const char* frame_name(int type) {
  if (type >= 0 && type < static_cast<int>(std::size(kNames))) return kNames[type];
  if (type == ZERROR) return "ERROR";
  if (type == ZTIMEOUT) return "TIMEOUT";
  return "UNKNOWN";
}

namespace {

// Slicing by eight: table K holds a byte's CRC followed by K zero bytes.
using SliceTables = std::array<std::array<std::uint16_t, 256>, 8>;
constexpr SliceTables slice_tables() {
  SliceTables t{};
  t[0] = detail::kCrc16Table;
  for (std::size_t k = 1; k < 8; ++k)
    for (std::size_t x = 0; x < 256; ++x) {
      std::uint16_t v = t[k - 1][x];
      // Feeds one more zero byte into the previous table's CRC: the value moves up by eight bits
      // and the byte pushed out is looked up in the basic table.
      t[k][x] = static_cast<std::uint16_t>((v << 8) ^ detail::kCrc16Table[v >> 8]);
    }
  return t;
}
constexpr SliceTables kSlices = slice_tables();

}  // namespace

std::uint16_t crc16(const unsigned char* p, std::size_t n, std::uint16_t crc) {
  for (; n >= 8; p += 8, n -= 8) {
    // The old CRC is folded into the first two bytes. Each byte then uses the table for the number
    // of bytes after it in the group: p[0] has seven behind it and uses table 7, p[7] uses table
    // 0. The result equals eight rounds of the byte loop below.
    crc = static_cast<std::uint16_t>(
        kSlices[7][p[0] ^ (crc >> 8)] ^ kSlices[6][p[1] ^ (crc & 0xFF)] ^ kSlices[5][p[2]] ^
        kSlices[4][p[3]] ^ kSlices[3][p[4]] ^ kSlices[2][p[5]] ^ kSlices[1][p[6]] ^ kSlices[0][p[7]]);
  }
  for (; n > 0; ++p, --n) crc = crc16_update(crc, *p);
  return crc;
}

// Low byte first: 0x12345678 becomes 78 56 34 12. header_position() is the inverse.
HeaderBytes position_bytes(std::uint32_t pos) {
  return {static_cast<unsigned char>(pos), static_cast<unsigned char>(pos >> 8),
          static_cast<unsigned char>(pos >> 16), static_cast<unsigned char>(pos >> 24)};
}

std::uint32_t header_position(const HeaderBytes& h) {
  return std::uint32_t{h[0]} | std::uint32_t{h[1]} << 8 | std::uint32_t{h[2]} << 16 |
         std::uint32_t{h[3]} << 24;
}

void Encoder::set_escape_controls(bool on) {
  escctl_ = on;
  for (int b = 0; b < 256; ++b) {
    // With the option on, all of 0x00-0x1F and 0x80-0x9F are escaped; the six values in the switch
    // are escaped either way.
    bool esc = on && (b & 0x60) == 0;
    switch (b) {
      case 0x10: case 0x11: case 0x13: case 0x18: case 0x91: case 0x93: esc = true; break;
      default: break;
    }
    escape_[static_cast<std::size_t>(b)] = esc;
  }
}

bool Encoder::needs_escape(unsigned char b) const { return escape_[b]; }

void Encoder::put_escaped(std::vector<unsigned char>& out, unsigned char b) const {
  if (needs_escape(b)) {
    out.push_back(ZDLE);
    out.push_back(b ^ 0x40);
  } else {
    out.push_back(b);
  }
}

std::vector<unsigned char> Encoder::hex_header(int type, const HeaderBytes& h) const {
  std::vector<unsigned char> out = {ZPAD, ZPAD, ZDLE, ZHEX};
  // The last two places are filled once the CRC over the first five bytes is known, so that one
  // loop can write all seven as hex digits.
  unsigned char raw[7] = {static_cast<unsigned char>(type), h[0], h[1], h[2], h[3], 0, 0};
  std::uint16_t crc = crc16(raw, 5);
  raw[5] = static_cast<unsigned char>(crc >> 8);
  raw[6] = static_cast<unsigned char>(crc);
  for (unsigned char b : raw) {
    out.push_back(static_cast<unsigned char>(kHex[b >> 4] & mask_));
    out.push_back(static_cast<unsigned char>(kHex[b & 15] & mask_));
  }
  out.push_back(static_cast<unsigned char>('\r' & mask_));
  out.push_back(static_cast<unsigned char>('\n' & mask_));
  // XON releases a peer that a stray XOFF has stopped; ZFIN goes without it.
  if (type != ZFIN) out.push_back(static_cast<unsigned char>(XON & mask_));
  return out;
}

std::vector<unsigned char> Encoder::binary_header(int type, const HeaderBytes& h) const {
  std::vector<unsigned char> out = {ZPAD, ZDLE, ZBIN};
  unsigned char raw[5] = {static_cast<unsigned char>(type), h[0], h[1], h[2], h[3]};
  std::uint16_t crc = crc16(raw, 5);
  for (unsigned char b : raw) put_escaped(out, b);
  // The CRC bytes can be control characters themselves, so they are escaped like the rest.
  put_escaped(out, static_cast<unsigned char>(crc >> 8));
  put_escaped(out, static_cast<unsigned char>(crc));
  return out;
}

void Encoder::subpacket(std::vector<unsigned char>& out, const unsigned char* data, std::size_t n,
                        unsigned char end) const {
  const std::size_t start = out.size();
  // Worst case: every data byte doubles, two bytes mark the end and two CRC bytes double, so 1024
  // bytes need 2054. The second resize cuts OUT to what was really written.
  out.resize(start + 2 * n + 6);
  out.resize(start + subpacket_at(out.data() + start, data, n, end));
}

// The hot path of a transfer: the data go straight into OUT, room for the
// worst case made beforehand.
std::size_t Encoder::subpacket_at(unsigned char* out, const unsigned char* data, std::size_t n,
                                  unsigned char end) const {
  unsigned char* o = out;
  // Without branches: the byte, or ZDLE and the byte ^ 0x40.
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char b = data[i];
    bool esc = escape_[b];
    // Two bytes are stored each time, but o advances by two only for an escaped one; otherwise the
    // next store overwrites the second. OUT must therefore have the worst-case room even when
    // little is escaped.
    o[0] = esc ? ZDLE : b;
    o[1] = b ^ 0x40;
    o += 1 + esc;
  }
  *o++ = ZDLE;
  *o++ = end;
  // The frame-end letter is part of the CRC, but the ZDLE before it is not.
  std::uint16_t crc = crc16_update(crc16(data, n), end);
  for (auto b : {static_cast<unsigned char>(crc >> 8), static_cast<unsigned char>(crc)}) {
    if (escape_[b]) {
      *o++ = ZDLE;
      *o++ = b ^ 0x40;
    } else {
      *o++ = b;
    }
  }
  return static_cast<std::size_t>(o - out);
}

// One byte passed over: false when that was the last the allowance had.
bool HeaderReader::charge() {
  // The byte that brings left_ to zero already fails, so an allowance of 10 lets nine bytes pass.
  if (--left_ > 0) return true;
  if (log) log("ZMODEM Garbage count exceeded");
  return false;
}

int HeaderReader::get7() {
  for (;;) {
    int c = src_(wait_);
    // Any negative result of the source is reported as a time-out.
    if (c < 0) return ZTIMEOUT;
    if (is_flow(c)) {
      if (!charge()) return kSpent;
      continue;
    }
    return c & 0x7F;
  }
}

int HeaderReader::get_escaped() {
  for (;;) {
    int c = src_(wait_);
    if (c < 0) return ZTIMEOUT;
    // Nearly all data leave here: a byte with either of these bits set is neither flow control nor
    // ZDLE.
    if (c & 0x60) return c;
    if (is_flow(c)) {
      if (!charge()) return kSpent;
      continue;
    }
    if (c != ZDLE) return c;
    break;
  }
  // ZDLE and CAN are the same byte, so the ZDLE just read plus four more make the five in a row
  // that cancel. A shorter run followed by something else is an error.
  for (int cans = 0;;) {
    int c = src_(wait_);
    if (c < 0) return ZTIMEOUT;
    if (c == CAN) {
      if (++cans == 4) return kGotCan;
      continue;
    }
    if (cans > 0) return ZERROR;
    if (is_flow(c)) {
      if (!charge()) return kSpent;
      continue;
    }
    if (c >= ZCRCE && c <= ZCRCW) return kFrameEnd | c;
    if (c == ZRUB0) return 0x7F;
    if (c == ZRUB1) return 0xFF;
    // Undoes the encoder's exclusive-or: 0x58 after ZDLE becomes 0x18.
    if ((c & 0x60) == 0x40) return c ^ 0x40;
    return ZERROR;
  }
}

int HeaderReader::hex_pair() {
  int v = 0;
  for (int i = 0; i < 2; ++i) {
    int c = get7();
    // An exhausted allowance is turned into ZERROR here, so kSpent does not reach the caller as a
    // header type.
    if (c < 0) return c == ZTIMEOUT ? ZTIMEOUT : ZERROR;
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else return ZERROR;
    // The high digit comes first: "1a" gives 1, then 1 * 16 + 10 = 26. Upper-case digits are
    // refused.
    v = v << 4 | d;
  }
  return v;
}

int HeaderReader::finish(Header& h, const unsigned char* raw) {
  std::uint16_t crc = crc16(raw, 5);
  // h and seen_ are left untouched unless the CRC matches.
  if (((crc >> 8) & 0xFF) != raw[5] || (crc & 0xFF) != raw[6]) {
    if (log) log("Bad Header CRC");
    return ZERROR;
  }
  h.type = raw[0];
  for (int i = 0; i < 4; ++i) h.bytes[i] = raw[1 + i];
  h.position = header_position(h.bytes);
  seen_ = true;
  return h.type;
}

Header HeaderReader::read(int echo_level) {
  Header h;
  left_ = allowance_ > 0 ? allowance_ : 1;
  // Charges for one skipped byte and perhaps echoes it: level 1 shows only bytes outside the
  // control ranges, higher levels show all. Passing -1 charges without an echo.
  auto garbage = [&](int c) {
    if (!charge()) return false;
    if (echo_garbage && c >= 0 && (echo_level > 1 || (echo_level == 1 && (c & 0x60))))
      echo_garbage(static_cast<unsigned char>(c));
    return true;
  };
  for (;;) {
    int c = get7();
    if (c == ZTIMEOUT) return h;
    if (c == kSpent) break;
    if (c == CAN) {
      // Outside a frame two CANs in a row are enough to cancel.
      int d = get7();
      if (d == CAN) {
        h.type = ZCAN;
        return h;
      }
      if (d == ZTIMEOUT) return h;
      if (d == kSpent || !garbage(d)) break;
      continue;
    }
    if (c != ZPAD) {
      if (!garbage(c)) break;
      continue;
    }
    // A run of "*" is passed over, each after the first paid for.
    bool spent = false;
    for (bool more = false;; more = true) {
      c = get7();
      if (c != ZPAD) break;
      if (more && !charge()) {
        spent = true;
        break;
      }
    }
    if (c == ZTIMEOUT) return h;
    if (spent || c == kSpent) break;
    // A false start is no garbage by itself, but it uses up the allowance
    // too, so that no stream of false starts holds the reader for ever.
    if (c != ZDLE) {
      if (!garbage(-1)) break;
      continue;
    }
    c = get7();
    if (c == ZTIMEOUT) return h;
    if (c == kSpent) break;
    unsigned char raw[7];
    if (c == ZBIN) {
      for (unsigned char& r : raw) {
        int e = get_escaped();
        if (e == ZTIMEOUT) return h;
        // Tested before the range check below, which would otherwise report this code as a plain
        // error.
        if (e == kGotCan) {
          h.type = ZCAN;
          return h;
        }
        // A frame end in the middle of a header lands here too, being above 0xFF.
        if (e < 0 || e > 0xFF) {
          h.type = ZERROR;
          return h;
        }
        r = static_cast<unsigned char>(e);
      }
      h.type = finish(h, raw);
      return h;
    }
    if (c == ZHEX) {
      for (unsigned char& r : raw) {
        int e = hex_pair();
        if (e < 0) {
          h.type = e;
          return h;
        }
        r = static_cast<unsigned char>(e);
      }
      int t = finish(h, raw);
      // Takes the line end after the digits so that the next read does not meet it as garbage. The
      // result is already settled in t, so a missing line end does no harm, and a following XON is
      // skipped by get7().
      int e = src_(1);
      if (e >= 0 && (e & 0x7F) == '\r') (void)src_(1);
      h.type = t;
      return h;
    }
    if (c == CAN) {
      int d = get7();
      if (d == CAN) {
        h.type = ZCAN;
        return h;
      }
      if (d == ZTIMEOUT) return h;
      if (d == kSpent) break;
    }
    if (!garbage(-1)) break;
  }
  // Reached only when the allowance has run out; all other outcomes return from inside the loop.
  h.type = ZERROR;
  return h;
}

}  // namespace zsend
