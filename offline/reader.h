#pragma once
// quill's reader: the main menu over an export packet, the scan of its
// messages, replies and new messages into the reply packet.
#include <cstdint>
#include <string>
#include <vector>

#include "offline/packet.h"
#include "offline/screen.h"
#include "platform/file.h"

namespace offline {

struct ReaderSetup {
  std::string packet;  // the export packet's bytes
  PacketHeader header;
  int lines_per_page = 23;
  std::string reply_path;  // ID<id>.QIL
};

class Reader {
 public:
  Reader(ReaderSetup setup, const Screen& screen) : r_(std::move(setup)), s_(screen) {}
  // Opens the reply packet (asking before it overwrites one) and runs the
  // menu until E; the program's exit code.
  [[nodiscard]] int run();

 private:
  [[nodiscard]] bool open_reply_packet();
  void show_menu_head() const;
  void select_area();
  [[nodiscard]] unsigned scan_messages(char area);
  // After a message: false when the scan ends.
  [[nodiscard]] bool after_message(std::size_t start, bool& again);
  void reply_message(std::size_t start);
  void new_message();
  void run_editor(OutgoingMessage m, const std::size_t* original);
  void save_message(OutgoingMessage m);
  void page_line(int& counter) const;

  ReaderSetup r_;
  const Screen& s_;
  platform::File reply_;
  std::string subject_, reference_;
  std::int32_t reply_to_ = -1;
  std::uint32_t reply_system_ = 0;
};

}  // namespace offline
