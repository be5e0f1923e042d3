// The settings that TEST mode shows and changes.
#include "supervisor/modem_test_mode.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/node_config.h"

namespace {

// Feeds a table of /CHANGE lines to one image in order, comparing each answer, then checks what
// the image holds and how the listing shows it. Refused lines sit among accepted ones, so a
// refusal that altered a field would show afterwards.
TEST(ModemChange, KeywordsAreMatchedWholeAndValuesCutToTheirFields) {
  auto c = std::make_unique<node_config>();
  struct Case {
    const char* line;
    const char* answer;  // "" taken
  } cases[] = {
      {"REINIT=\"AT Z\"", ""},
      {" RC_12000 = \"CONNECT 12000\"", ""},
      {"RC_1200=\"CONNECT\"", ""},
      {"ERC_4800=\"48ARQ\"", ""},
      {"ERC_14400=\"1440\"", ""},
      {"ONHOOK=\"ATH0 AND MORE TEXT\"", ""},
      {"DELAY2=\"2500\"", ""},
      {"DELAY3=\"2501\"", "\r\n Invalid DELAY3. Only 0 to 2500 accepted (milliseconds)\r\n"},
      {"DELAY3=\"-1\"", "\r\n Invalid DELAY3. Only 0 to 2500 accepted (milliseconds)\r\n"},
      {"ANSWERTYPE=\"C\"", "\r\n Invalid Answertype. Only R or A accepted (Ring, Autoanswer)\r\n"},
      {"ANSWERTYPE=\"A\"", ""},
      {"STARTUP_TYPE=\"x\"", "\r\n Invalid Startup Type. Only W or F accepted (Windowed, Fullscreen)\r\n"},
      {"REINITX=\"AT\"", "\r\n Unknown keyword \"REINITX\"\r\n"},
      {"REINIT=AT", "\r\n Syntax is: /CHANGE KEYWORD=\"string\"\r\n"},
  };
  // A known value set beforehand, so that the check for 100 below proves that "2501" and "-1" left
  // the field alone.
  c->DELAY3 = 100;
  for (const Case& k : cases) EXPECT_EQ(apply_modem_change(*c, k.line), k.answer) << k.line;
  EXPECT_EQ(config_text(c->REINIT), "AT Z");
  // RC slots keep three characters, so "CONNECT 12000" and "CONNECT" both end as "CON", each under
  // its own index.
  EXPECT_EQ(std::string(c->RC[8]), "CON") << "RC_12000";
  EXPECT_EQ(std::string(c->RC[4]), "CON") << "RC_1200 on its own";
  EXPECT_EQ(std::string(c->ERC.S4800), "48AR");
  EXPECT_EQ(std::string(c->ERC.S14400), "144");
  EXPECT_EQ(config_text(c->ONHOOK), "ATH0 AND M");
  EXPECT_EQ(+c->DELAY2, 2500);
  EXPECT_EQ(+c->DELAY3, 100);
  EXPECT_EQ(c->ANSWERTYPE, 'a');
  std::string shown = modem_settings_text(*c);
  EXPECT_NE(shown.find("     REINIT=\"AT Z\"\r\n"), std::string::npos) << shown;
  // Slots are right-aligned to four columns: "CON" appears as " CON", and an empty slot as four
  // blanks.
  EXPECT_NE(shown.find("    RC_1200=\" CON\"   ERC_1200=\"    \"   RC_2400=\"    \"   ERC_2400=\"    \"\r\n"),
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find("   RC_19200=\"    \"  ERC_19200=\"    \"\r\n"), std::string::npos) << shown;
}

}  // namespace
