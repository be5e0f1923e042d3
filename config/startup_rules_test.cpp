// One STARTUP line at a time through the keyword table.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "config/config_checks.h"
#include "config/startup_reader.h"
#include "platform/version.h"

namespace {

// The record is left out here because run_line changes it in place; the caller looks at its own
// copy.
struct line_result {
  std::string out;
  int errors;
  bool fatal;
};

line_result run_line(node_config& c, int node, const std::string& line) {
  std::string buf;
  report out(&buf);
  reader_state s{c, node, out};
  // The messages quote the line number. err() has the same 7 written in, so the two must change
  // together.
  s.line = 7;
  handle_startup_line(s, line);
  // The text is copied out of buf while the report still exists, so the cases rely on it writing
  // straight into buf.
  return {buf, s.errors, s.fatal};
}

std::string err(const std::string& text) { return "Error, line 7: " + text + " in STARTUP.1\r\n"; }

// The expected error count and fatal flag are not fields: the loop derives them from the expected
// output. A null STORED means that only the messages are checked for that line.
struct rule_case {
  std::string line;
  std::string out;                                  // exact output
  std::function<bool(const node_config&)> stored;   // what the record holds after
};

}  // namespace

// Each case gets a record of its own with the defaults of node 1, so none depends on a case before
// it and the order of the table is free.
TEST(StartupRules, EachFamilyStoresOrRefuses) {
  const std::string unrecognized = "Error, line 7: Unrecognized Keyword in STARTUP.1\r\n";
  // The one message in the table that must also set fatal. The limit belongs to the slot:
  // ERCA_12000, RC_9600 and ERC_14400 refuse four characters, while ERCA_9600 takes the five of
  // 12345.
  const std::string rc_too_long3 = "Error: RC_xxxx exceeds maximum string length of 3 in STARTUP.1\r\n";
  // Holds 81 letters, one more than the limit of 80: STARTUP1 refuses it, and REINIT takes the 80
  // that substr(1) leaves.
  const std::string long80(81, 'A');
  // Several values show whether a number is tested whole or cut to its field. BAUDRATE 65646 is
  // 65536 + 110 and would look like 110 in 16 bits, yet must be refused. MORE_ADJUST 200 is
  // accepted and wraps to 200 - 256 = -56. A refusal does not imply an untouched field:
  // PARENT_SERNUM 12345x7890 still stores 12345, and FILE_U_AREAS abC1D keeps the ABC before the
  // digit. FILEDIR_A gets 3 + 63 = 66 characters against a limit of 65.
  const rule_case cases[] = {
      {"ACTIVE: yes", "", [](auto& c) { return c.ACTIVE == 'y'; }},
      {"ACTIVE: x", err("Invalid ACTIVE parm"), [](auto& c) { return c.ACTIVE == 0; }},
      {"active: y", unrecognized, [](auto& c) { return c.ACTIVE == 0; }},
      {"ACTIVE : y", unrecognized, [](auto& c) { return c.ACTIVE == 0; }},
      {"TARN_VERSION: 1.0", "", [](auto& c) { return version_ok(c); }},
      {"BBS_NAME: Word; more words", "", [](auto& c) { return config_text(c.BBS_NAME) == "Word"; }},
      {"PARENT_SERNUM: 123456789", err("Not a 10-digit string for PARENT_SERNUM"),
       [](auto& c) { return c.PARENT_SERNUM == 123456789u; }},
      {"PARENT_SERNUM: 12345x7890", err("Non-digit in string for PARENT_SERNUM"),
       [](auto& c) { return c.PARENT_SERNUM == 12345u; }},
      {"PARENT_SERNUM: 0000000000", err("Invalid value for PARENT_SERNUM"),
       [](auto& c) { return c.PARENT_SERNUM == 0; }},
      {"PARENT_SERNUM: 0000000042", "", [](auto& c) { return c.PARENT_SERNUM == 42u; }},
      {"PARENT_SERNUM: 4294967296", err("PARENT_SERNUM out of range (1-4294967295)"),
       [](auto& c) { return c.PARENT_SERNUM == 0; }},
      {"PARENT_SERNUM: 4294967295", "", [](auto& c) { return c.PARENT_SERNUM == 4294967295u; }},
      {"INACTIVITY_TIMER:", err("INACTIVITY TIMER parm not in range of 180 to 1800"), nullptr},
      {"INACTIVITY_TIMER: 18O", err("Invalid INACTIVITY_TIMER parm"), nullptr},
      {"BAUDRATE: 38400", "", [](auto& c) { return c.BAUDRATE == 38400; }},
      {"BAUDRATE: 65646", err("Invalid BAUDRATE"), [](auto& c) { return c.BAUDRATE == 0; }},
      {"WAITCARRIER: 4", err("Invalid WAITCARRIER"), nullptr},
      {"WAITCARRIER: 5", "", [](auto& c) { return c.WAITCARRIER == 5; }},
      {"DELAY1: 2500", "", [](auto& c) { return c.DELAY1 == 2500; }},
      {"DELAY1: 2501", err("Invalid DELAY1"), nullptr},
      {"STOPBITS: 1.5", "", [](auto& c) { return config_text(c.STOPBITS) == "1.5"; }},
      {"STOPBITS: 1.", err("Invalid STOPBITS"), nullptr},
      {"STARTUP1: " + long80, err("STARTUP1 definition exceeds 80 chars"),
       [](auto& c) { return c.STARTUP1[0] == 0 && c.STARTUP2[0] == 0; }},
      {"REINIT: " + long80.substr(1), "", [](auto& c) { return config_text(c.REINIT).size() == 80; }},
      {"ERCA_9600: 12345", "", [](auto& c) { return erc_code(c.ERCA, 7) == "12345"; }},
      {"ERCA_12000: 1234", rc_too_long3, [](auto& c) { return erc_code(c.ERCA, 8).empty(); }},
      {"RC_9600: 1234", rc_too_long3, nullptr},
      {"ERC_14400: 1234", rc_too_long3, nullptr},
      {"XCMD_CHAR: #", "", [](auto& c) { return c.XCMD_CHAR == '#'; }},
      {"XCMD_CHAR: !", "Error, line 7: Invalid XCMD_CHAR '!' parm in STARTUP.1\r\n", nullptr},
      {"XCMD_CHAR: A", "Error, line 7: Invalid XCMD_CHAR 'A' parm in STARTUP.1\r\n", nullptr},
      {"DEVICENAME:", "Note: line 7: Using default \"COM1\" for DEVICENAME in STARTUP.1\r\n",
       [](auto& c) { return config_text(c.DEVICENAME) == "COM1"; }},
      {"NODE: 3", "Error, line 7: STARTUP.1 does not match NODE 3\r\n", [](auto& c) { return c.NODE == 0; }},
      {"NODE: 1", "", [](auto& c) { return c.NODE == 1; }},
      {"FILE_U_AREAS: abC1D", err("Non-Alphabetic char in FILE_U_AREAS"),
       [](auto& c) { return config_text(c.FILE_U_AREAS) == "ABC"; }},
      {"MSG_W_AREAS: ABCDEFGHIJKLMNOPQRSTUVWXYZA", err("MSG_W_AREAS exceeds 26 characters"), nullptr},
      {"MSG_W_AREAS: ABCDEFGHIJKLMNOPQRSTUVWXYZ", "",
       [](auto& c) { return config_text(c.MSG_W_AREAS).size() == 26 && c.RJE_AREA == 0; }},
      {"SERVERNAME: \\\\\\srv", "", [](auto& c) { return config_text(c.SERVERNAME) == "srv"; }},
      {"TARN_COUNTRY: The Netherlands", "",
       [](auto& c) { return config_text(c.TARN_COUNTRY) == "The Netherlands"; }},
      {"FILEDES_AREA: q", "", [](auto& c) { return c.FILEDES_AREA == 'Q'; }},
      {"FILEDIR_A: C:\\" + std::string(63, 'x'),
       "Error, line 7: FILEDIR_A definition exceeds 65 chars in STARTUP.1\r\n", nullptr},
      {"PROGRAM_DIR: C:\\" + std::string(63, 'x'), err("PROGRAM_DIR definition exceeds 65 chars"), nullptr},
      {"MSGDES_Z: " + std::string(41, 'm'),
       "Error, line 7: MSGDES_Z definition exceeds 40 chars in STARTUP.1\r\n", nullptr},
      {"NEW_MAIL: f", "", [](auto& c) { return c.NEW_MAIL == 'F'; }},
      {"TTL_CALLS: 2147483648", err("TTL_CALLS not a valid number"), nullptr},
      {"MORE_ADJUST: 200", "", [](auto& c) { return c.MORE_ADJUST == -56; }},
      {"NEWUSER_LVL: 12345", err("NEWUSER_LVL parm exceeds 4 digits"), nullptr},
      {"NEWUSER_TIME: 1234567890", err("NEWUSER_TIME parm exceeds 3 digits"), nullptr},
      {"SYSOP_LVL: x", err("Invalid digit in SYSOP_LVL parm"), nullptr},
      {"PRINTER:", err("Invalid PRINTER"), nullptr},
      {"BLOCK_WRITES: q", err("Invalid BLOCK_WRITES:"), nullptr},
      {"MAINMENU_HDR:", "", [](auto& c) { return config_text(c.MAINMENU_HDR) == "VORLAN " + platform::os_version().name + " BBS - MAIN MENU"; }},
      {"NOANSI: Y", "", [](auto& c) { return c.NOANSI == 1; }},
      {"MAINMENU_MSG: M , 10 , Message menu", "",
       [](auto& c) {
         // Blanks around the commas do not reach the key, the level or the text, while the single
         // blank inside the text stays.
         return menu_key(c, menu_id::MAIN, mainmenu::MSG) == 'M' &&
                menu_level(c, menu_id::MAIN, mainmenu::MSG) == 10 &&
                menu_text(c, menu_id::MAIN, mainmenu::MSG) == "Message menu";
       }},
      {"MSGMENU_READ: r,Read", "",
       [](auto& c) {
         // With two parts the second is the text and the level is 0, although a level written out
         // as 0 is refused in a MAINMENU_MSG case below. The key keeps its lower case.
         return menu_key(c, menu_id::MSG, msgmenu::READ) == 'r' &&
                menu_level(c, menu_id::MSG, msgmenu::READ) == 0 &&
                menu_text(c, menu_id::MSG, msgmenu::READ) == "Read";
       }},
      {"FILEMENU_MAKELIST: K,5,List, all", "",
       [](auto& c) { return menu_text(c, menu_id::FILES, filemenu::MAKELIST) == "List,all"; }},
      {"MAINMENU_MSG: M,0,x", err("Invalid MAINMENU_ statement"), nullptr},
      {"MAINMENU_MSG: M,10000,x", err("Invalid MAINMENU_ statement"), nullptr},
      {"MAINMENU_MSG: M,,x", err("Invalid MAINMENU_ statement"), nullptr},
      {"SYSMENU_MSG: MM,1,x", err("Invalid SYSMENU_ statement"), nullptr},
      {"RJEMENU_FOO: M,1,x", err("Invalid RJEMENU_ statement"), nullptr},
      {"MSGMENU_HELP: H,1," + std::string(41, 'h'), err("Invalid MSGMENU_ statement"), nullptr},
  };
  for (const auto& rc : cases) {
    auto c = std::make_unique<node_config>();
    set_config_defaults(*c, 1);
    line_result r = run_line(*c, 1, rc.line);
    EXPECT_EQ(r.out, rc.out) << rc.line;
    // A refusal counts exactly one error, the fatal one included; a note about a default prints
    // text but counts none.
    EXPECT_EQ(r.errors, rc.out.empty() || rc.out.starts_with("Note") ? 0 : 1) << rc.line;
    EXPECT_EQ(r.fatal, rc.out == rc_too_long3) << rc.line;
    if (rc.stored) {
      EXPECT_TRUE(rc.stored(*c)) << rc.line;
    }
  }
}

// The same empty DEVICENAME gives COM1 for node 1 in the table above; the console node must end up
// with nul instead. The printed text is not compared, so a note is neither required nor ruled out.
TEST(StartupRules, ConsoleDeviceDefaultStaysNul) {
  auto c = std::make_unique<node_config>();
  set_config_defaults(*c, CONSOLE_NODE);
  std::string buf;
  report out(&buf);
  reader_state s{*c, CONSOLE_NODE, out};
  handle_startup_line(s, "DEVICENAME:");
  EXPECT_EQ(s.errors, 0);
  EXPECT_EQ(config_text(c->DEVICENAME), "nul");
}
