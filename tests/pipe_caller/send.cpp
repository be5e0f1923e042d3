/*
 * Sends one local file over a byte link as the answering side. It waits for ENQ, takes the name
 * packet and answers it, then sends the file piece by piece, holding each packet until its ACK
 * comes before the next piece is read. The end packet carries the total of acknowledged bytes,
 * which the receiver can compare with its own count. A failure returns with the reason and ok
 * still false.
 */
#include "tests/pipe_caller/send.h"

#include <fstream>
#include <vector>

namespace pipecall {
namespace {

constexpr int SOH = 0x01, STX = 0x02, ETX = 0x03, ENQ = 0x05, ACK = 0x06, NAK = 0x15, CAN = 0x18;

std::string packet(int type, std::string_view data) {
  std::string p;
  p += static_cast<char>(type);
  // Low byte first: 256 bytes give 0x00 0x01. Two bytes hold lengths up to 65535.
  p += static_cast<char>(data.size() & 0xFF);
  p += static_cast<char>(data.size() >> 8);
  p += data;
  unsigned sum = 0;
  for (char c : data) sum += static_cast<unsigned char>(c);
  p += static_cast<char>(sum & 0xFF);
  return p;
}

// Sends P until it is acknowledged: "" when it was, else why not.
std::string exchange(ReceiveLink& link, const std::string& p) {
  // One first send and SEND_RESENDS more, eleven in all. Bytes that are no answer are passed over,
  // and each starts the wait anew.
  for (int resends = 0; resends <= SEND_RESENDS; ++resends) {
    if (!link.put(p)) return "the line is gone";
    for (;;) {
      int b = link.get(RECEIVE_WAIT_MS);
      if (b == -2) return "the line is gone";
      if (b == -1) return "no answer";
      if (b == ACK) return "";
      if (b == CAN) return "cancelled by the system";
      if (b == NAK) break;
    }
  }
  return "too many errors";
}

}  // namespace

Sent send_file(ReceiveLink& link, const std::string& path, std::size_t packet_size) {
  Sent s;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    s.why = "cannot read " + path;
    (void)link.put(std::string(1, static_cast<char>(CAN)));
    return s;
  }
  for (;;) {
    int b = link.get(RECEIVE_WAIT_MS);
    if (b == ENQ) break;
    if (b < 0 || b == CAN) {
      s.why = b == CAN ? "cancelled by the system" : "no invitation";
      return s;
    }
  }
  // The name the system asks for.
  for (int attempt = 0;; ++attempt) {
    int type = 0;
    do {
      type = link.get(RECEIVE_WAIT_MS);
      if (type < 0 || type == CAN) {
        s.why = "no name asked";
        return s;
      }
    } while (type != SOH);
    int lo = link.get(RECEIVE_WAIT_MS), hi = link.get(RECEIVE_WAIT_MS);
    if (lo < 0 || hi < 0) {
      s.why = "no name asked";
      return s;
    }
    const std::size_t len = std::size_t(lo) | std::size_t(hi) << 8;
    if (len > RECEIVE_MAX) {
      (void)link.put(std::string(1, static_cast<char>(CAN)));
      s.why = "name too long";
      return s;
    }
    std::string name;
    unsigned sum = 0;
    for (std::size_t i = 0; i < len; ++i) {
      int c = link.get(RECEIVE_WAIT_MS);
      if (c < 0) {
        s.why = "no name asked";
        return s;
      }
      name += static_cast<char>(c);
      sum += static_cast<unsigned>(c);
    }
    int check = link.get(RECEIVE_WAIT_MS);
    // A check byte that did not come is negative and matches no sum, so it is treated like a bad
    // one.
    if (check == int(sum & 0xFF)) {
      s.asked = name;
      (void)link.put(std::string(1, static_cast<char>(ACK)));
      break;
    }
    if (attempt >= SEND_RESENDS) {
      s.why = "the name never came through";
      return s;
    }
    (void)link.put(std::string(1, static_cast<char>(NAK)));
  }
  link.show("\r\n[Sending " + path + "]\r\n");
  std::vector<char> buf(packet_size);
  for (;;) {
    in.read(buf.data(), std::streamsize(buf.size()));
    const std::size_t got = std::size_t(in.gcount());
    // With packets of 256, a file of 512 bytes ends here after two full ones, while one of 344
    // ends below at its short second. An empty file goes straight to the end packet.
    if (got == 0) break;
    if (std::string why = exchange(link, packet(STX, std::string_view(buf.data(), got))); !why.empty()) {
      s.why = why;
      return s;
    }
    s.bytes += got;
    link.show("Bytes Sent: " + std::to_string(s.bytes) + "\r");
    if (got < buf.size()) break;
  }
  if (std::string why = exchange(link, packet(ETX, std::to_string(s.bytes))); !why.empty()) {
    s.why = why;
    return s;
  }
  link.show("\r\n[Sent " + std::to_string(s.bytes) + " bytes]\r\n");
  s.ok = true;
  return s;
}

}  // namespace pipecall
