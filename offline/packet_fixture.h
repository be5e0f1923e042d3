#pragma once
// A small export packet for the tests, laid out as the exporter writes
// it: user 5 of system 4711, areas A and B, three messages (a reply to
// user 12, a message from the system itself that tries to drive the
// terminal, and one with an expiry date).
#include <string>

namespace offline::testing {

inline std::string boxed(const std::string& title) {
  std::size_t n = title.size();
  std::string k(n + 4 <= 76 ? (74 - n) / 2 : 0, ' ');
  std::string stars = k + std::string(n + 4, '*') + "\r\n";
  std::string sides = k + "*" + std::string(n + 2, ' ') + "*\r\n";
  return "\r\n" + stars + sides + k + "* " + title + " *\r\n" + sides + stars;
}

inline std::string message_block(const std::string& conf, const std::string& subj, const std::string& from,
                                 const std::string& to, const std::string& ref_line, const std::string& text) {
  return "\r\nCONF: " + conf + "\r\nSUBJ: " + subj + "\r\nFROM: " + from + "\r\n  TO: " + to +
         "\r\nDATE: 03/05/1991  TIME: 12:34\r\n" + ref_line + "\r\n \r\n" + text + std::string(77, '-') + "\r\n";
}

inline std::string test_packet() {
  std::string p = "MSGXPORT ver 6.00D2\r\nOffline mail packet\r\n\r\n";
  p += boxed("Harbour Light BBS");
  p += "\r\nPSERNUM: 4711\r\n\r\nMSGBASE: 0 (MAIN)\r\n\r\nSysop: Anna  Berg\r\n\r\n";
  p += "PRIVATE and PUBLIC messages from 01/01/1980 thru 12/31/2100 for message areas:\r\n\r\n";
  p += std::string(18, ' ') + "A - General\r\n" + std::string(18, ' ') + "B - Programming\r\n\r\n";
  p += "Created on Sun, 3 Mar 1991 at 10:20.30\r\n\r\n";
  p += "Created for /5 (Carl Five)\r\n\r\n";
  p += boxed("General");
  p += message_block("A General", "(R) Hello there", "/12 (John Smith)", "/5 (Carl Five)",
                     "TIMES READ: 2   REF # A0000000001",
                     "First line of the message\r\nsecond line\r\nthird line of it\r\n");
  p += boxed("Programming");
  p += message_block("B Programming", "Notice", "VORLAN BBS", "ALL", "<PRIVATE>   REF # B0000000002",
                     "Before\x1b[2J\x1b]0;x\a after\r\n");
  p += message_block("B Programming", "Expiring", "/7 (Dora Seven)", "ALL",
                     "TIMES READ: 0   REF # B0000000003   EXPIRES: 04/01/1991", "Short one for \x9c" "5\r\n");
  p += "\r\n\x1a";
  return p;
}

}  // namespace offline::testing
