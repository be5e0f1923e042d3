/*
 * Checks the modem code that can run without a port: reading rates from result lines, collecting
 * bytes into lines, and the small conversions around them. Settings start from a zero-filled
 * node_config, so a code that a test does not set is empty. In the rates, a positive value is a
 * plain connect, a negative one an error-corrected connect, and 0 means no rate was found.
 */
#include "supervisor/modem.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace {

// k is a speed index, turned into a byte offset inside the block. strcpy checks no length, so the
// code and its NUL must fit the slot.
void set_erc(erc_block& block, int k, const char* code) {
  std::strcpy(reinterpret_cast<char*>(&block) + ERC_SLOT_OFFSET[k], code);
}

// The codes overlap on purpose: "5" stands for two speeds, "1" begins "10" and "13", and "10"
// begins "10/R". Only the order of the tests decides between them.
node_config result_code_config() {
  node_config c{};
  std::strcpy(c.RC[4], "5");    // 1200
  std::strcpy(c.RC[5], "10");   // 2400
  std::strcpy(c.RC[2], "1");    // 300
  std::strcpy(c.RC[8], "5");    // 12000 (tested before 1200)
  std::strcpy(c.RC[9], "25");   // 14400
  set_erc(c.ERC, 7, "13");      // 9600
  set_erc(c.ERCA, 9, "26");     // 14400
  set_erc(c.ERCB, 5, "10/R");   // 2400
  c.ERRORCHECK = 'y';
  return c;
}

TEST(ModemResults, ResultLinesGiveTheirRates) {
  // VERBOSE_CONNECT is empty in this configuration, and both CONNECT and CARRIER lines yield their
  // number.
  node_config c = result_code_config();
  const struct { const char* line; std::int32_t rate; } table[] = {
      {"CONNECT 2400", 2400},
      {"CONNECT 14400/ARQ", 14400},       // the number decides: a plain connect
      {"CONNECT 38400", 38400},           // rates past 16 bits are rates
      {"CONNECT 57600/V42BIS", 57600},
      {"CARRIER 9600", 9600},
      {"CONNECT 1 2 0 0", 1200},          // blanks are removed
      {"CONNECT 99999999999", 0},         // no 32-bit number: the codes decide
      {"CONNECT", 0},
      {"CONNECT ", 0},
      {"RING", 0},
      {"OK", 0},
      {"", 0},
      {"5", 12000},                       // 12000 is tried before 1200
      {"10", 2400},
      {"1", 300},
      {"13", -9600},                      // an error-corrected code
      {"26", -14400},
      {"10/R", -2400},                    // ERCB; the RC code "10" comes later
      {"25", 14400},
  };
  for (const auto& row : table) EXPECT_EQ(result_line_rate(row.line, c), row.rate) << row.line;

  c.ERRORCHECK = 'n';
  EXPECT_EQ(result_line_rate("13", c), 300) << "no error-corrected codes: RC_300 \"1\" starts the line";
  // Both "10" and "1" begin this line. The result is 2400, not 300, so the code of the higher
  // speed is tried first.
  EXPECT_EQ(result_line_rate("10/R", c), 2400);
}

TEST(ModemResults, VerboseConnectWord) {
  node_config c{};
  set_config_text(c.VERBOSE_CONNECT, "CONNECT");
  // This code begins "CONNECT", so the same line gives 0 from the number parser and 2400 from the
  // code match.
  std::strcpy(c.RC[5], "CON");
  EXPECT_EQ(parse_connect_speed("CONNECT 19200", c), 19200);
  EXPECT_EQ(parse_connect_speed("CONNECT", c), 0);
  EXPECT_EQ(match_rc_codes("CONNECT", c), 2400) << "then the result codes decide";
  EXPECT_EQ(parse_connect_speed("CONNECT  ", c), 0);
  // The configured word must stand alone; a longer word that merely starts with it does not count.
  EXPECT_EQ(parse_connect_speed("CONNECTED 2400", c), 0);
  EXPECT_EQ(parse_connect_speed("CARRIER 2400", c), 0) << "only the configured word counts";
  set_config_text(c.VERBOSE_CONNECT, "BPS");
  // The word may also come in the middle of the line, with the number after it.
  EXPECT_EQ(parse_connect_speed("LINK BPS 4800", c), 4800);
}

TEST(ModemResults, LongResultLinesAreCutNotOverrun) {
  result_collector rc;
  std::string long_line(300, 'X');
  for (char ch : long_line) EXPECT_FALSE(rc.feed(ch));
  ASSERT_TRUE(rc.feed('\r'));
  EXPECT_EQ(std::strlen(rc.line), 99u);
  // The position is back at 0 while the finished text is still readable, so a line must be used
  // before the next byte is fed.
  EXPECT_EQ(rc.pos, 0);
  for (char ch : std::string("CONNECT 2400")) rc.feed(ch);
  ASSERT_TRUE(rc.feed('\n'));
  EXPECT_STREQ(rc.line, "CONNECT 2400");
}

TEST(ModemResults, RatesAndTheirFields) {
  EXPECT_EQ(connect_baud_value(2400), 2400);
  EXPECT_EQ(connect_baud_value(-9600), 9600);
  EXPECT_EQ(connect_baud_value(57600), 57600);
  // The value is capped at 65535, the most 16 bits hold, rather than wrapping round to 49664.
  EXPECT_EQ(connect_baud_value(115200), 65535);
  EXPECT_TRUE(is_port_rate(9600));
  EXPECT_TRUE(is_port_rate(38400));
  // 12000 and 14400 are rates a modem can report, but not rates the port can be set to.
  EXPECT_FALSE(is_port_rate(12000));
  EXPECT_FALSE(is_port_rate(14400));
  EXPECT_FALSE(is_port_rate(0));
}

TEST(ModemResults, RingWaitCountsAcrossMidnight) {
  EXPECT_EQ(ring_wait_elapsed(100, 130), 30);
  // The later time is the smaller number, so a day is added: 5 + 86400 - 86390 = 15.
  EXPECT_EQ(ring_wait_elapsed(86390, 5), 15);  // 23:59:50 to 00:00:05
  EXPECT_EQ(ring_wait_elapsed(86399, 86399), 0);
  EXPECT_EQ(ring_wait_elapsed(0, 86399), 86399);
}

TEST(ModemResults, LineParameterCodes) {
  const struct { char letter; std::uint8_t code; } parity[] = {
      {'n', 0}, {'o', 1}, {'E', 2}, {'m', 3}, {'S', 4}, {'x', 0}, {0, 0}};
  // Letters count in either case, and an unknown letter or a zero byte gives the same code as 'n'.
  for (const auto& p : parity) EXPECT_EQ(parity_code(p.letter), p.code) << p.letter;
  EXPECT_EQ(stop_bits_code("2"), 2);
  EXPECT_EQ(stop_bits_code("1.5"), 1);
  EXPECT_EQ(stop_bits_code("1"), 0);
  // The text must match exactly; with a trailing blank it falls back to 0, the code for one stop
  // bit.
  EXPECT_EQ(stop_bits_code("2 "), 0);
  // COM ports count from 1 and the device names from 0.
  EXPECT_EQ(serial_device_path("COM2"), "/dev/ttyS1");
}

TEST(ModemResults, BannerNamesTheHostSystem) {
  platform::OsVersion os{"Linux", 6, 1};
  EXPECT_EQ(banner_text(os), "\fVORLAN BBS (r) ver 6.00D2 - Running under Linux v6.1");
}

}  // namespace
