/*
 * Checks the frame encoder against the header reader and against CRCs and escapes worked out
 * separately. Headers built by Encoder go through read_one, which plays a byte vector to a fresh
 * HeaderReader and hands back the first Header it reports. Subpackets have no reader here, so
 * their bytes are compared with a vector built by put_escaped and the CRC functions. No state
 * passes from one test to the next.
 */
#include "transfer/zframe.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zsend {
namespace {

// A reader over a fixed byte string; the end reads as a time-out.
struct Bytes {
  std::vector<unsigned char> data;
  std::size_t at = 0;
  // The returned source holds a pointer to this object and moves its index, so the object must
  // stay in place and outlive the reader. Past the end it gives ZTIMEOUT on every call, so a read
  // cannot run off the data.
  ByteSource source() {
    return [this](int) { return at < data.size() ? int(data[at++]) : ZTIMEOUT; };
  }
};

Header read_one(const std::vector<unsigned char>& bytes, long allowance = 2400) {
  Bytes b{bytes};
  HeaderReader r(b.source(), allowance);
  return r.read(0);
}

// The string is built from a C literal in these tests, so a zero byte in it would end the input
// there.
std::vector<unsigned char> text(const std::string& s) { return {s.begin(), s.end()}; }

TEST(ZFrame, CrcIsTheXmodemCrc) {
  EXPECT_EQ(crc16(reinterpret_cast<const unsigned char*>("123456789"), 9), 0x31C3);
}

TEST(ZFrame, HexHeaderReadsBackAndUpperCaseDigitsAreRefused) {
  Encoder enc;
  HeaderBytes h = {0xc0, 0x04, 0x00, 0x23};  // buffer 1216, flags 0x23
  std::vector<unsigned char> wire = enc.hex_header(ZRINIT, h);
  // The literal is split because "B" is a hex digit and would otherwise join the \x18 escape.
  EXPECT_EQ(std::string(wire.begin(), wire.begin() + 4), "**\x18" "B");
  EXPECT_EQ(wire.back(), XON);
  Header got = read_one(wire);
  EXPECT_EQ(got.type, ZRINIT);
  EXPECT_EQ(got.bytes, h);

  std::vector<unsigned char> upper = wire;
  bool changed = false;
  // The 14 digits after the four-byte prefix are type, four data bytes and two CRC bytes, two
  // digits each.
  for (std::size_t i = 4; i < 18; ++i)
    if (upper[i] >= 'a' && upper[i] <= 'f') {
      upper[i] = static_cast<unsigned char>(upper[i] - 'a' + 'A');
      changed = true;
    }
  // The data byte 0xc0 gives at least one letter; without a change the refusal below would prove
  // nothing.
  ASSERT_TRUE(changed);
  EXPECT_EQ(read_one(upper).type, ZERROR);
  EXPECT_TRUE(enc.hex_header(ZFIN, h).back() == '\n');  // no XON after ZFIN
}

TEST(ZFrame, BinaryHeadersAndEscapes) {
  struct Case {
    bool escctl;
    unsigned char byte;
    std::vector<unsigned char> wire;
  };
  // 0xA0 and 0x20 lie just past the two control ranges, so they go plain even with all controls
  // escaped.
  const Case cases[] = {
      {false, 0x90, {0x90}},         {false, 0x93, {ZDLE, 0xD3}}, {false, 0x18, {ZDLE, 0x58}},
      {false, 0x10, {ZDLE, 0x50}},   {false, 0x0D, {0x0D}},       {false, 0x8D, {0x8D}},
      {false, 0x00, {0x00}},         {true, 0x00, {ZDLE, 0x40}},  {true, 0x0D, {ZDLE, 0x4D}},
      {true, 0x9F, {ZDLE, 0xDF}},    {true, 0xA0, {0xA0}},        {true, 0x20, {0x20}},
  };
  for (const Case& c : cases) {
    Encoder enc;
    enc.set_escape_controls(c.escctl);
    std::vector<unsigned char> out;
    enc.put_escaped(out, c.byte);
    EXPECT_EQ(out, c.wire) << std::hex << int(c.byte) << " escctl " << c.escctl;
  }
  for (bool escctl : {false, true}) {
    Encoder enc;
    enc.set_escape_controls(escctl);
    // The first three bytes are escaped in both sets, 0x00 only in the wider one. The lowest byte
    // comes first, hence position 0x00931118.
    HeaderBytes h = {0x18, 0x11, 0x93, 0x00};
    Header got = read_one(enc.binary_header(ZRPOS, h));
    EXPECT_EQ(got.type, ZRPOS);
    EXPECT_EQ(got.position, 0x00931118u);
  }
}

TEST(ZFrame, SubpacketCarriesTheCrcOfDataAndFrameEnd) {
  Encoder enc;
  const unsigned char data[] = {'a', 0x18, 'b'};
  std::vector<unsigned char> out;
  enc.subpacket(out, data, 3, ZCRCE);
  std::uint16_t crc = crc16(data, 3);
  // The CRC takes the data before escaping, then the frame end without its ZDLE; it is sent high
  // byte first.
  crc = crc16_update(crc, ZCRCE);
  std::vector<unsigned char> want = {'a', ZDLE, 0x58, 'b', ZDLE, ZCRCE};
  enc.put_escaped(want, static_cast<unsigned char>(crc >> 8));
  enc.put_escaped(want, static_cast<unsigned char>(crc));
  EXPECT_EQ(out, want);

  // Every byte value, in both escape sets, as the byte-at-a-time escape
  // and CRC have it.
  std::vector<unsigned char> all(256);
  for (int i = 0; i < 256; ++i) all[static_cast<std::size_t>(i)] = static_cast<unsigned char>(i);
  for (bool escctl : {false, true}) {
    enc.set_escape_controls(escctl);
    std::vector<unsigned char> fast = {0x55};  // appends after what is there
    enc.subpacket(fast, all.data(), all.size(), ZCRCG);
    std::vector<unsigned char> slow = {0x55};
    std::uint16_t c = 0;
    for (unsigned char b : all) {
      enc.put_escaped(slow, b);
      for (int k = 0; k < 8; ++k) {  // the CRC bit by bit
        // The byte enters the high half once, before its eight shifts, so this loop checks the
        // table without using it.
        if (k == 0) c ^= static_cast<std::uint16_t>(b << 8);
        c = static_cast<std::uint16_t>((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
      }
    }
    slow.push_back(ZDLE);
    slow.push_back(ZCRCG);
    c = crc16_update(c, ZCRCG);
    enc.put_escaped(slow, static_cast<unsigned char>(c >> 8));
    enc.put_escaped(slow, static_cast<unsigned char>(c));
    EXPECT_EQ(fast, slow) << "escctl " << escctl;
  }
}

TEST(ZFrame, ReaderCancelsGarbageAndBadCrc) {
  EXPECT_EQ(read_one(text("\x18\x18")).type, ZCAN);
  EXPECT_EQ(read_one(text("")).type, ZTIMEOUT);
  // Ten bytes against an allowance of 5: the error comes before the input can end as a time-out.
  EXPECT_EQ(read_one(text("xxxxxxxxxx"), 5).type, ZERROR);  // the allowance runs out
  Encoder enc;
  std::vector<unsigned char> wire = enc.binary_header(ZACK, {1, 2, 3, 4});
  // Index 5 follows the three-byte prefix, the type and the first data byte: 2 becomes 3, and the
  // CRC no longer matches.
  wire[5] ^= 0x01;  // a data byte, not escaped
  EXPECT_EQ(read_one(wire).type, ZERROR);
  // Leading noise and XON/XOFF are passed over.
  std::vector<unsigned char> noisy = text("\x11\x13zz");
  std::vector<unsigned char> hdr = enc.hex_header(ZSKIP, {});
  noisy.insert(noisy.end(), hdr.begin(), hdr.end());
  EXPECT_EQ(read_one(noisy).type, ZSKIP);
}

}  // namespace
}  // namespace zsend
