#pragma once
// The caller's side of a download from a pipe node (the system announced
// it with 0xFF 0x02): invite with ENQ, take the name, the data packets and
// the end packet, answering each with ACK, NAK (a bad sum) or CAN.  The
// file goes into a directory of the person's choosing, under the target
// name's base name, never over a file that is there (a numbered name
// instead); a transfer that fails leaves nothing behind.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pipecall {

inline constexpr std::size_t RECEIVE_MAX = 1024;  // data bytes one packet may carry
inline constexpr int RECEIVE_WAIT_MS = 10000;     // for each packet or byte
inline constexpr int RECEIVE_ATTEMPTS = 10;       // bad packets in a row

struct ReceiveLink {
  // A byte, or -1 after MS without one, -2 when the line is gone.
  std::function<int(int ms)> get;
  // Optional, for speed: up to N bytes into OUT, waiting as get does for
  // the first; how many, or -1 / -2 as get.
  std::function<long(unsigned char* out, std::size_t n, int ms)> get_some;
  std::function<bool(std::string_view)> put;
  // What the person is shown (the start, the progress, the end).
  std::function<void(const std::string&)> show;
};

struct Received {
  bool ok = false;
  std::string path;     // where it was stored
  std::uint64_t bytes = 0;
  std::string why;      // for a failure
  std::vector<std::size_t> packets;  // the data packets' lengths as taken
};

// A name safe to store under: the part after the last '/' or '\', with
// anything but a plain name ("", ".", "..", control bytes) made "download".
[[nodiscard]] std::string safe_base_name(std::string_view target);
// DIR/NAME, or DIR/NAME.1, DIR/NAME.2 ... when taken.
[[nodiscard]] std::string free_name(const std::string& dir, const std::string& name);

[[nodiscard]] Received receive_file(ReceiveLink& link, const std::string& dir);

}  // namespace pipecall
