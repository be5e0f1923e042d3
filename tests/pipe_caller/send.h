#pragma once
// The caller's side of an upload to a pipe node (the system announced it
// with 0xFF 0x03): wait for the invitation ENQ, take the name the system
// asks for, then send the file in data packets of at most 256 bytes and
// the end packet with its size, each answered with ACK, NAK (sent again)
// or CAN.
#include <cstdint>
#include <string>

#include "tests/pipe_caller/receive.h"

namespace pipecall {

inline constexpr std::size_t SEND_PACKET = 256;
inline constexpr int SEND_RESENDS = 10;  // NAKs one packet may get

struct Sent {
  bool ok = false;
  std::uint64_t bytes = 0;
  std::string asked;  // the name the system asked for
  std::string why;    // for a failure
};

// Sends the local file PATH in data packets of PACKET bytes (more than the
// system takes makes a faulty sender, for tests).
[[nodiscard]] Sent send_file(ReceiveLink& link, const std::string& path, std::size_t packet = SEND_PACKET);

}  // namespace pipecall
