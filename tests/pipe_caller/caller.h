#pragma once
// The pipe caller: the far end of a pipe node.  It opens the node's pipe,
// answers the greeting byte 0xFF with its kind ('F' sends input as it is
// typed, 'H' waits for each read request 0xFF 0x01), then relays between
// the pipe and its terminal, or runs a caller script.
#include <cstdint>
#include <string>
#include <string_view>

namespace pipecall {

// Splits the byte stream from the system into text and control sequences
// (0xFF and the byte after it).
class ControlFilter {
 public:
  struct Out {
    std::string text;
    int greetings = 0;      // a 0xFF at the very start of the call
    int read_requests = 0;  // 0xFF 0x01
    int others = 0;         // 0xFF and another byte (transfer announcements)
    // 0xFF 0x02: the system sends a file; what followed the announcement
    // is the transfer's and is not filtered.
    bool download = false;
    // 0xFF 0x03: the system asks for a file, likewise.
    bool upload = false;
    std::string rest;
  };
  void feed(std::string_view bytes, Out& out);

 private:
  bool started_ = false;
  bool after_ff_ = false;
};

// What the terminal is told when the system hangs up.
inline constexpr std::string_view CALL_ENDED = "\r\n[The system hung up: the call has ended.]\r\n";

int run_pipe_caller(int argc, char** argv);

}  // namespace pipecall
