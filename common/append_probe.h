#pragma once
// The record that the append tests and benchmark write from many processes
// at once: who wrote it, its sequence number, the number the append gave
// it, and a check over the rest, so torn or mixed records show.
#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct append_probe {
  std::uint32_t RECNUM;   // stamped by the append
  std::uint32_t writer;
  std::uint32_t seq;
  std::uint8_t fill[48];  // writer and seq spread over the bytes
  std::uint32_t check;
};
#pragma pack(pop)
static_assert(offsetof(append_probe, RECNUM) == 0);
static_assert(offsetof(append_probe, writer) == 4);
static_assert(offsetof(append_probe, seq) == 8);
static_assert(offsetof(append_probe, fill) == 12);
static_assert(offsetof(append_probe, check) == 60);
static_assert(sizeof(append_probe) == 64);

inline std::uint32_t probe_check(const append_probe& p) {
  std::uint32_t h = 2166136261u ^ p.writer;
  for (std::uint8_t b : p.fill) h = (h ^ b) * 16777619u;
  return h ^ (p.seq * 2654435761u);
}

inline append_probe make_probe(std::uint32_t writer, std::uint32_t seq) {
  append_probe p{};
  p.writer = writer;
  p.seq = seq;
  for (std::size_t i = 0; i < sizeof p.fill; ++i)
    p.fill[i] = static_cast<std::uint8_t>(writer * 31 + seq * 7 + i);
  p.check = probe_check(p);
  return p;
}

inline bool probe_whole(const append_probe& p) {
  return p.check == probe_check(p) && make_probe(p.writer, p.seq).check == p.check &&
         make_probe(p.writer, p.seq).fill[0] == p.fill[0];
}
