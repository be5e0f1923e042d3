#pragma once
// zrecv: the receiver a session runs for uploads on modem lines.  It
// attaches to the transfer segment named after -@, receives one file over
// the line in the segment with the protocol the segment's letter names
// (Z, Y, G, 1, X, C), and stores it at slot 0's path without replacing
// anything.  The receiving itself is done by the system's own receivers
// (ZRECV_RZ, ZRECV_RB, ZRECV_RX name them; rz, rb and rx by default) in
// a fresh private folder beside the target; YMODEM-G by ymodem_g_receive.
// The segment gets the six times and file_count; the exit code is only
// for people.
#include <string>
#include <vector>

namespace zrecv {

struct Settings {
  std::string segment_name;
};

// 0, or 2 for wrong use (told on standard error).
[[nodiscard]] int parse_options(const std::vector<std::string>& args, Settings& out);

// The receiver's argument vector for protocol letter PROTO; the XMODEM
// receivers are told the name FILE to store under.
[[nodiscard]] std::vector<std::string> receiver_argv(char proto, const std::string& file);

// The one file the receiver left in DIR: its name, or empty when there is
// none, more than one, or anything but a regular file.
[[nodiscard]] std::string single_file(const std::string& dir);

// Receives one YMODEM-G file over FD into DIR under the sender's name,
// made anew; 0 when it arrived whole.
[[nodiscard]] int ymodem_g_receive(int fd, const std::string& dir);

// The whole program: 0 one file received and stored.
[[nodiscard]] int run(const Settings& s);

}  // namespace zrecv
