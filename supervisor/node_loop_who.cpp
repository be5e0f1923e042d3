// Who is on, the group-chat relay and grpchat.log, as the node loop
// writes them into each image during a call.
#include <cstdio>
#include <cstring>
#include <string>

#include "common/text.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "supervisor/node_loop.h"
#include "supervisor/node_loop_util.h"

using namespace platform;

namespace {

template <std::size_t N>
void store(char (&field)[N], const std::string& text, std::size_t cut) {
  set_config_text(field, std::string_view(text).substr(0, cut));
}

std::string line1_of(int j, const node_config& n_image) {
  const node_state& nj = node(j);
  const node_config& cj = *nj.image;
  char buf[400];
  const bool console = is_console_node(j);
  // A node no TARNINIT configured is not listed.
  if (config_text(cj.TARN_VERSION).empty()) return {};
  // No caller yet (0xFFFFFFFF) while one is still at the logon.
  const bool identified = static_cast<std::uint32_t>(cj.CALLER_ID) != 0xFFFFFFFFu;
  if (nj.in_call) {
    if (n_image.WHO_LINE2[j][0] != 0 && identified)
      std::snprintf(buf, sizeof buf, console ? "Node%d: [CONSOLE] (/%lu) %s - %s" : "Node%d: (/%lu) %s - %s",
                    j + 1, static_cast<unsigned long>(static_cast<std::uint32_t>(cj.CALLER_ID)),
                    std::string(config_text(cj.CALLER_NAME)).c_str(),
                    std::string(config_text(cj.CALLER_PLACE)).c_str());
    else
      std::snprintf(buf, sizeof buf, console ? "Node%d: [CONSOLE] caller logging on" : "Node%d: caller logging on",
                    j + 1);
  } else if (cj.ACTIVE == 'y') {
    std::snprintf(buf, sizeof buf, console ? "Node%d: [CONSOLE] AVAILABLE" : "Node%d: ONLINE  (waiting for calls)",
                  j + 1);
  } else {
    std::snprintf(buf, sizeof buf, console ? "Node%d: [CONSOLE] OFFLINE" : "Node%d: OFFLINE (inactive)", j + 1);
  }
  return buf;
}

std::string line2_of(int j) {
  const node_config& cj = *node(j).image;
  std::string text = "         " + std::string(config_text(cj.STATUS_LINE[2]));
  if (auto at = text.find("MENU"); at != std::string::npos) return text.substr(0, at) + "Section";
  if (cj.SESSION_ACTIVITY == ACTIVITY_TRANSFER) return "       Xfering file";
  if (cj.SESSION_ACTIVITY != 0) return "   Entering Message";
  char buf[40];
  std::snprintf(buf, sizeof buf, "       %u Baud", static_cast<unsigned>(cj.CONNECT_BAUD));
  return buf;
}

// True when node J's chat line is in the image of every other node in a
// call: it has reached them all.
bool relayed_everywhere(int j) {
  const node_config& cj = *node(j).image;
  if (shared_char(cj.CHAT_LINE[j][0]) == 0) return false;
  std::string_view line = config_text(cj.CHAT_LINE[j]);
  for (int k = 0; k < NODE_COUNT; ++k) {
    const node_state& nk = node(k);
    if (k == j || !nk.in_call || !nk.image) continue;
    if (config_text(nk.image->CHAT_LINE[j]) != line) return false;
  }
  return true;
}

}  // namespace

void update_who_lines(int n) {
  node_config& mine = *node(n).image;
  for (int j = 0; j < NODE_COUNT; ++j) {
    node_state& nj = node(j);
    if (!nj.image) continue;
    if (nj.in_call) {
      std::string_view theirs = config_text(nj.image->CHAT_LINE[j]);
      // A slot emptied once its line went round leaves each node's copy
      // of the line as it is, until the next line replaces it.
      if (j != n && !theirs.empty() && config_text(mine.CHAT_LINE[j]) != theirs) {
        set_config_text(mine.CHAT_LINE[j], theirs);
        if (node_loop_state().logged_chat[j] != theirs) {
          node_loop_state().logged_chat[j] = std::string(theirs);
          log_grpchat(j);
        }
      }
      mine.NODE_HANDLE[j] = static_cast<std::uint16_t>(nj.line_handle);
      if (relayed_everywhere(j)) {
        // Taken: the slot is free for the session's next line.
        set_shared_byte(reinterpret_cast<std::uint8_t&>(nj.image->CHAT_LINE[j][0]), 0, std::memory_order_release);
        node_loop_state().logged_chat[j].clear();
      }
    } else {
      mine.CHAT_LINE[j][0] = 0;
      node_loop_state().logged_chat[j].clear();
      mine.NODE_HANDLE[j] = nj.image->ACTIVE == 'y' ? static_cast<std::uint16_t>(nj.line_handle) : 0;
    }
    store(mine.WHO_LINE1[j], line1_of(j, mine), 80);
    if (nj.in_call) store(mine.WHO_LINE2[j], line2_of(j), 76);
    else mine.WHO_LINE2[j][0] = 0;
  }
}

void log_grpchat(int j) {
  const node_config& c = *node(j).image;
  File& grpchat = node_loop_state().grpchat;
  if (!grpchat) {
    std::string path = dir_file(config_text(c.SYSOUT_DIR), "grpchat.log");
    File f;
    if (os_open(path, OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW,
                OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE | OPEN_FLAGS_NOINHERIT, f) != NO_ERROR)
      return;  // nothing logged; the next chat line tries again
    if (os_seek(f.fd(), 0, FILE_END) != NO_ERROR) return;
    grpchat = std::move(f);
  }
  static constexpr const char* months[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                           "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  DateTime now = now_local();
  char head[200];
  std::snprintf(head, sizeof head, "%02d %s %04d - %02d:%02d - /%lu (%s)\r\n", now.day,
                months[(now.month + 11) % 12], now.year, now.hour, now.minute,
                static_cast<unsigned long>(static_cast<std::uint32_t>(c.CALLER_ID)),
                std::string(config_text(c.CALLER_NAME)).c_str());
  std::string entry = head + std::string(config_text(c.CHAT_LINE[j])) + "\r\n\r\n";
  std::size_t put = 0;
  (void)os_write(grpchat.fd(), entry.data(), entry.size(), put);
  (void)os_flush(grpchat.fd());
}
