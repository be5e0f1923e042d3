#include "offline/quill.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "offline/reader.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/console_signals.h"
#include "platform/file.h"

namespace offline {

namespace {

constexpr const char* QUILL_VERSION = "3.00";

void usage() {
  std::printf(
      "Syntax:  QUILL  infile[.msg]\r\n\r\n"
      "Where: infile[.msg] is the name of the file containing the messages\r\n"
      "       you downloaded from a Vorlan BBS System. In order for the QUILL\r\n"
      "       program to work correctly, do not alter the .MSG file!!\r\n"
      "\r\n");
}

std::string packet_name(std::string name) {
  auto slash = name.find_last_of("/\\");
  std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  if (base.find('.') != std::string::npos) return name;
  // Names are case-sensitive here: a packet saved as name.msg is found too.
  if (!platform::os_exists(name + ".MSG") && platform::os_exists(name + ".msg")) return name + ".msg";
  return name + ".MSG";
}

// The packet's bytes; false after its message.
bool load_packet(const std::string& name, std::string& bytes) {
  if (!platform::os_exists(name)) {
    std::printf("File \"%s\" not found!\r\n", name.c_str());
    return false;
  }
  platform::File f;
  platform::rc_t rc = platform::os_open(name, platform::OPEN_ACTION_OPEN_IF_EXISTS,
                                        platform::OPEN_ACCESS_READONLY | platform::OPEN_SHARE_DENYNONE, f);
  if (rc != platform::NO_ERROR) {
    std::printf("Error %u opening \"%s\"\r\n", static_cast<unsigned>(rc), name.c_str());
    return false;
  }
  char buf[65536];
  std::size_t got = 0;
  while ((rc = platform::os_read(f.fd(), buf, sizeof buf, got)) == platform::NO_ERROR && got > 0) bytes.append(buf, got);
  if (rc != platform::NO_ERROR) {
    std::printf("Error %u opening \"%s\"\r\n", static_cast<unsigned>(rc), name.c_str());
    return false;
  }
  if (bytes.empty()) {
    std::printf("File \"%s\" is empty!\r\n", name.c_str());
    return false;
  }
  return true;
}

// Keys are waited for in short rounds; input that has ended, or a stop
// asked by a signal, ends the wait (and the program) instead of a wait
// that would never end.
bool next_console_key(platform::KeyInfo& k) {
  for (;;) {
    if (platform::kbd_char_in(k, false)) return true;
    if (platform::kbd_input_ended() || platform::stop_requested()) return false;
    (void)platform::kbd_wait(133);
  }
}

}  // namespace

int quill_main(int argc, char** argv) {
  std::printf("\r\nQUILL offline mail reader, version %s\r\n\r\n", QUILL_VERSION);
  std::fflush(stdout);
  if (argc < 2) {
    usage();
    return 0;
  }
  ReaderSetup setup;
  std::string name = packet_name(argv[1]);
  if (argc > 2) {
    int n = std::atoi(argv[2]);
    if (n >= 10 && n <= 99) setup.lines_per_page = n;
  }
  if (!load_packet(name, setup.packet)) return 0;
  if (!read_packet_header(setup.packet, setup.header)) {
    std::printf("File \"%s\" has been altered - unable to process!\r\n", name.c_str());
    return 0;
  }
  setup.reply_path = reply_packet_name(setup.header.user_id);
  platform::console_open();
  Screen screen(next_console_key);
  int code = 0;
  try {
    Reader reader(std::move(setup), screen);
    code = reader.run();
  } catch (const InputEnded&) {
    code = 0;  // no key will come: the caller's terminal or input has gone
  }
  platform::console_close();
  return code;
}

}  // namespace offline
