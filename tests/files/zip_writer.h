#pragma once
// Test helper: ZIP archives written byte by byte.
#include <cstdint>
#include <string>
#include <vector>

namespace demo {

// A ZIP of stored members written by hand, so that a test can hold what
// the zip program would not store (a "../" name); MODE is the Unix mode
// (0120777 a link whose data is its target).
struct zip_member {
  std::string name, data;
  std::uint32_t mode = 0100644;
};
inline std::uint32_t crc32(const std::string& s) {
  std::uint32_t c = 0xFFFFFFFF;
  for (unsigned char b : s) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320 & (0 - (c & 1)));
  }
  return ~c;
}
inline void put16(std::string& o, std::uint32_t v) { o += char(v & 0xFF), o += char((v >> 8) & 0xFF); }
inline void put32(std::string& o, std::uint32_t v) { put16(o, v & 0xFFFF), put16(o, v >> 16); }
inline std::string make_zip(const std::vector<zip_member>& members) {
  std::string out, central;
  for (const zip_member& m : members) {
    const std::uint32_t offset = std::uint32_t(out.size()), crc = crc32(m.data), n = std::uint32_t(m.data.size());
    put32(out, 0x04034b50), put16(out, 10), put16(out, 0), put16(out, 0), put16(out, 0), put16(out, 0x5921);
    put32(out, crc), put32(out, n), put32(out, n), put16(out, std::uint32_t(m.name.size())), put16(out, 0);
    out += m.name + m.data;
    put32(central, 0x02014b50), put16(central, 0x031E), put16(central, 10), put16(central, 0), put16(central, 0);
    put16(central, 0), put16(central, 0x5921), put32(central, crc), put32(central, n), put32(central, n);
    put16(central, std::uint32_t(m.name.size())), put16(central, 0), put16(central, 0), put16(central, 0);
    put16(central, 0), put32(central, m.mode << 16), put32(central, offset);
    central += m.name;
  }
  const std::uint32_t at = std::uint32_t(out.size());
  out += central;
  put32(out, 0x06054b50), put16(out, 0), put16(out, 0), put16(out, std::uint32_t(members.size()));
  put16(out, std::uint32_t(members.size())), put32(out, std::uint32_t(central.size())), put32(out, at), put16(out, 0);
  return out;
}

}  // namespace demo
