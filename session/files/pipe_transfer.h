#pragma once
// The pipe node's own transfer protocol, the sending side, and the
// console's local copy.
//
// Packet: a type byte (SOH name, STX data, ETX end with the size as
// decimal text), the length as 16 bits low byte first, the data, and the
// sum of the data bytes modulo 256.  The receiver invites with ENQ and
// answers each packet with ACK, NAK (send it again) or CAN.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

inline constexpr std::uint8_t PIPE_SOH = 0x01;
inline constexpr std::uint8_t PIPE_STX = 0x02;
inline constexpr std::uint8_t PIPE_ETX = 0x03;
inline constexpr std::uint8_t PIPE_ENQ = 0x05;
inline constexpr std::uint8_t PIPE_ACK = 0x06;
inline constexpr std::uint8_t PIPE_NAK = 0x15;
inline constexpr std::uint8_t PIPE_CAN = 0x18;
inline constexpr std::size_t PIPE_DATA_MAX = 256;  // data bytes the session sends in one packet
inline constexpr int PIPE_ROUNDS = 10;             // waits for one answer
inline constexpr int PIPE_RESENDS = 10;            // NAKs one packet may get

inline constexpr int PIPE_NOTHING = -1;  // read_byte: nothing within the time
inline constexpr int PIPE_GONE = -2;     // read_byte: the line has failed or closed

// The caller's line and the two screens, as the protocol needs them.
struct pipe_link {
  std::function<bool(const void* buf, std::size_t len)> write;
  std::function<int(int ms)> read_byte;
  std::function<void(std::string_view)> to_caller;
  std::function<void(std::string_view)> local;
  int enq_round_ms = 500;
  int answer_round_ms = 1000;
};

[[nodiscard]] std::uint8_t pipe_checksum(const void* buf, std::size_t len);

// Sends SOURCE to the caller's side, stored there under TARGET: 0 sent and
// acknowledged, 1 failed or cancelled (CAN written for what the session
// found wrong itself).
[[nodiscard]] int pipe_send(pipe_link& link, const std::string& source, const std::string& target);

// Copies SOURCE to TARGET on disk; ASK_OVERWRITE answers the question for
// an existing target (false keeps it).  0 copied, 1 not.
[[nodiscard]] int local_copy(const std::string& source, const std::string& target,
                             const std::function<void(std::string_view)>& say,
                             const std::function<bool()>& ask_overwrite);
