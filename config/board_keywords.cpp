// The STARTUP keywords from BBS_NAME to the menu statements.
#include <cstdio>

#include "config/startup_keywords.h"
#include "config/startup_rules.h"

namespace {

using K = std::vector<startup_keyword>;
using L = letter_form;
using T = text_form;

template <typename F>
void add(K& k, std::string key, F f) {
  add_keyword(k, std::move(key), f);
}

// 'y'/'n' kept as the letter, for the fields that hold it.
template <typename Set>
void add_letter(K& k, const char* key, const char* accepted, const char* msg, Set set) {
  add(k, std::string(key) + ":", [=](reader_state& s, std::string_view v) {
    if (auto c = rule_letter(s, v, L::LOWER, accepted, msg)) set(s.cfg, *c);
  });
}
template <typename Set>
void add_yes_no(K& k, const char* key, const char* msg, Set set) {
  add(k, std::string(key) + ":", [=](reader_state& s, std::string_view v) {
    if (auto f = rule_yes_no(s, v, L::LOWER, msg)) set(s.cfg, *f);
  });
}

void add_board_names(K& k) {
  add(k, "BBS_NAME:", [](reader_state& s, std::string_view v) {
    rule_text(s, v, T::SQUEEZED, 0, 40, "BBS_NAME definition exceeds 40 chars", s.cfg.BBS_NAME);
  });
  add(k, "BBS_STARTED:", [](reader_state& s, std::string_view v) {
    rule_text(s, v, T::SQUEEZED, 0, 20, "BBS_STARTED definition exceeds 20 chars", s.cfg.BBS_STARTED);
  });
  add(k, "TTL_CALLS:", [](reader_state& s, std::string_view v) {
    if (auto n = rule_first_digit(s, v, "TTL_CALLS not a valid number", 0, nullptr, INT32_MAX))
      s.cfg.TTL_CALLS = static_cast<std::int32_t>(n->value);
  });
  add(k, "SYSOP_FIRST:", [](reader_state& s, std::string_view v) {
    rule_text(s, v, T::BLANK_FREE, 0, 20, "SYSOP_FIRST exceeds 20 chars", s.cfg.SYSOP_FIRST);
  });
  add(k, "SYSOP_MIDDLE:", [](reader_state& s, std::string_view v) {
    rule_text(s, v, T::BLANK_FREE, 0, 10, "SYSOP_MIDDLE exceeds 10 chars", s.cfg.SYSOP_MIDDLE);
  });
  add(k, "SYSOP_LAST:", [](reader_state& s, std::string_view v) {
    rule_text(s, v, T::BLANK_FREE, 0, 20, "SYSOP_LAST exceeds 20 chars", s.cfg.SYSOP_LAST);
  });
  add(k, "PAGING_BEGIN:", [](reader_state& s, std::string_view v) {
    if (auto n = rule_first_digit(s, v, "Invalid digit for PAGING_BEGIN", 0, nullptr, UINT32_MAX))
      s.cfg.PAGING_BEGIN = static_cast<std::uint32_t>(n->value);
  });
  add(k, "PAGING_END:", [](reader_state& s, std::string_view v) {
    if (auto n = rule_first_digit(s, v, "Invalid digit for PAGING_END", 0, nullptr, UINT32_MAX))
      s.cfg.PAGING_END = static_cast<std::uint32_t>(n->value);
  });
}

void add_new_user_keywords(K& k) {
  add_letter(k, "OPEN_BOARD", "yn", "Invalid OPEN_BOARD parm", [](node_config& c, char x) { c.OPEN_BOARD = x; });
  add_letter(k, "REUSE_DEL", "yn", "Invalid REUSE_DEL parm", [](node_config& c, char x) { c.REUSE_DEL = x; });
  add(k, "NEWUSER_LVL:", [](reader_state& s, std::string_view v) {
    if (auto n = rule_first_digit(s, v, "NEWUSER_LVL not a valid number", 4,
                                  "NEWUSER_LVL parm exceeds 4 digits"))
      s.cfg.NEWUSER_LVL = static_cast<std::int16_t>(n->value);
  });
  add(k, "CONFIRM_NEWRESP", [](reader_state& s, std::string_view v) {
    if (auto f = rule_yes_no(s, v, L::LOWER, "Invalid CONFIRM_NEWRESP parm")) s.cfg.CONFIRM_NEWRESP = *f;
  });
  add_letter(k, "GET_PHONE", "yn", "Invalid GET_PHONE parm", [](node_config& c, char x) { c.GET_PHONE = x; });
  add_letter(k, "GET_DOB", "yn", "Invalid GET_DOB parm", [](node_config& c, char x) { c.GET_DOB = x; });
  add_letter(k, "GET_COMPUTER", "yn", "Invalid GET_COMPUTER parm", [](node_config& c, char x) { c.GET_COMPUTER = x; });
  add_letter(k, "GET_QUESTION", "yn", "Invalid GET_QUESTION parm", [](node_config& c, char x) { c.GET_QUESTION = x; });
  add_letter(k, "GET_ADDRESS", "yn", "Invalid GET_ADDRESS parm", [](node_config& c, char x) { c.GET_ADDRESS = x; });
  add_letter(k, "GET_COMPANY", "yn", "Invalid GET_COMPANY parm", [](node_config& c, char x) { c.GET_COMPANY = x; });
  add_letter(k, "GET_DATEFMT", "yn", "Invalid GET_DATEFMT parm", [](node_config& c, char x) { c.GET_DATEFMT = x; });
  add_letter(k, "GET_INTERESTS", "yn", "Invalid GET_INTERESTS parm", [](node_config& c, char x) { c.GET_INTERESTS = x; });
  add(k, "MORE_ADJUST:", [](reader_state& s, std::string_view v) {
    s.cfg.MORE_ADJUST = static_cast<std::int8_t>(read_number(blank_free(v)).bits & 0xFF);
  });
  add_yes_no(k, "DATEPROMPT_MIXED", "Invalid DATEPROMPT_MIXED parm", [](node_config& c, std::uint8_t x) { c.DATEPROMPT_MIXED = x; });
  add(k, "XCMD_CHAR:", [](reader_state& s, std::string_view v) {
    std::string b = blank_free(v);
    char c = b.empty() ? '\0' : b[0];
    unsigned char u = static_cast<unsigned char>(c);
    bool ok = u >= 33 && !is_upper(c) && !is_lower(c) && !is_digit(c) && c != '"' &&
              std::string_view("!'(),.:;?").find(c) == std::string_view::npos;
    if (!ok)
      return s.whole("Error, line %d: Invalid XCMD_CHAR '%c' parm in STARTUP.%d\r\n", s.line,
                     c == '\0' ? ' ' : c, s.node);
    s.cfg.XCMD_CHAR = c;
  });
  add_yes_no(k, "SHOW_CALLERNUM", "Invalid SHOW_CALLERNUM parm", [](node_config& c, std::uint8_t x) { c.SHOW_CALLERNUM = x; });
  add_yes_no(k, "SHOW_DLS", "Invalid SHOW_DLS parm", [](node_config& c, std::uint8_t x) { c.SHOW_DLS = x; });
  add_yes_no(k, "REMOTE_MAIL", "Invalid REMOTE_MAIL parm", [](node_config& c, std::uint8_t x) { c.REMOTE_MAIL = x; });
  add(k, "NEWUSER_TIME:", [](reader_state& s, std::string_view v) {
    if (auto n = rule_first_digit(s, v, "NEWUSER_TIME not a valid number", 9,
                                  "NEWUSER_TIME parm exceeds 3 digits"))
      s.cfg.NEWUSER_TIME = static_cast<std::int32_t>(n->value);
  });
  add(k, "LINES_SCREEN:", [](reader_state& s, std::string_view v) {
    if (auto n = rule_first_digit(s, v, "LINES_SCREEN not a valid number", 3,
                                  "LINES_SCREEN parm exceeds 3 digits"))
      s.cfg.LINES_SCREEN = static_cast<std::int16_t>(n->value);
  });
  add(k, "LOWEST_BAUD:", [](reader_state& s, std::string_view v) {
    if (auto n = rule_first_digit(s, v, "LOWEST_BAUD not a valid number", 4,
                                  "LOWEST_BAUD parm exceeds 4 digits"))
      s.cfg.LOWEST_BAUD = static_cast<std::int16_t>(n->value);
  });
}

void add_area_keywords(K& k) {
  add(k, "FILE_U_AREAS:", [](reader_state& s, std::string_view v) { rule_areas(s, v, "FILE_U_AREAS", s.cfg.FILE_U_AREAS); });
  add(k, "FILE_D_AREAS:", [](reader_state& s, std::string_view v) { rule_areas(s, v, "FILE_D_AREAS", s.cfg.FILE_D_AREAS); });
  add(k, "FILE_L_AREAS:", [](reader_state& s, std::string_view v) { rule_areas(s, v, "FILE_L_AREAS", s.cfg.FILE_L_AREAS); });
  add(k, "MSG_R_AREAS:", [](reader_state& s, std::string_view v) { rule_areas(s, v, "MSG_R_AREAS", s.cfg.MSG_R_AREAS); });
  add(k, "MSG_W_AREAS:", [](reader_state& s, std::string_view v) { rule_areas(s, v, "MSG_W_AREAS", s.cfg.MSG_W_AREAS); });
  add(k, "MSG_L_AREAS:", [](reader_state& s, std::string_view v) { rule_areas(s, v, "MSG_L_AREAS", s.cfg.MSG_L_AREAS); });
  add(k, "DISP_CMDS:", [](reader_state& s, std::string_view v) { rule_areas(s, v, "DISP_CMDS", s.cfg.DISP_CMDS); });
  auto area = [&k](const char* key, void (*set)(node_config&, char)) {
    add(k, std::string(key) + ":", [key, set](reader_state& s, std::string_view v) {
      char c = upper_letter(v);
      if (!is_upper(c)) return s.error("%s not an alphabetic char", key);
      set(s.cfg, c);
    });
  };
  area("RJE_AREA", [](node_config& c, char x) { c.RJE_AREA = x; });
  area("COMMENT_AREA", [](node_config& c, char x) { c.COMMENT_AREA = x; });
  add(k, "STARTUP_TYPE:", [](reader_state& s, std::string_view v) {
    if (auto c = rule_letter(s, v, L::UPPER, "FW", "STARTUP_TYPE not one of F or W")) s.cfg.STARTUP_TYPE = *c;
  });
  area("FILEDES_AREA", [](node_config& c, char x) { c.FILEDES_AREA = x; });
  area("PRIVMSG_AREA", [](node_config& c, char x) { c.PRIVMSG_AREA = x; });
  add_letter(k, "PRIVATE_MSGS", "yn", "y/n required for PRIVATE_MSGS parm", [](node_config& c, char x) { c.PRIVATE_MSGS = x; });
  add(k, "VERIFY_PHONE:", [](reader_state& s, std::string_view v) {
    if (auto n = rule_range(s, v, 0, 255, "VERIFY_PHONE out of range (0-255)")) s.cfg.VERIFY_PHONE = static_cast<std::uint8_t>(*n);
  });
  add(k, "VERIFY_DOB:", [](reader_state& s, std::string_view v) {
    if (auto n = rule_range(s, v, 0, 255, "VERIFY_DOB out of range (0-255)")) s.cfg.VERIFY_DOB = static_cast<std::uint8_t>(*n);
  });
  add_letter(k, "DEL_MSGS", "yn", "y/n required for DEL_MSGS", [](node_config& c, char x) { c.DEL_MSGS = x; });
  add_letter(k, "LOG_MSGS", "yn", "y/n required for LOG_MSGS", [](node_config& c, char x) { c.LOG_MSGS = x; });
  add_yes_no(k, "LOG_TIME", "y/n required for LOG_TIME", [](node_config& c, std::uint8_t x) { c.LOG_TIME = x; });
}

// SYSOP_LVL and SYSOP_MAIL_LVL: at most 4 characters, first a digit.
std::optional<std::int16_t> sysop_level(reader_state& s, std::string_view v, const char* key) {
  std::string b = blank_free(v);
  if (b.size() > 4) return s.error("%s exceeds 4 digits", key), std::nullopt;
  if (b.empty() || !is_digit(b[0])) return s.error("Invalid digit in %s parm", key), std::nullopt;
  startup_number n = read_number(b);
  if (n.value < 0) return s.error("Invalid %s", key), std::nullopt;
  return static_cast<std::int16_t>(n.value);
}

void add_limit_keywords(K& k) {
  add(k, "SYSOP_LVL:", [](reader_state& s, std::string_view v) {
    if (auto n = sysop_level(s, v, "SYSOP_LVL")) s.cfg.SYSOP_LVL = *n;
  });
  add(k, "SYSOP_MAIL_LVL:", [](reader_state& s, std::string_view v) {
    if (auto n = sysop_level(s, v, "SYSOP_MAIL_LVL")) s.cfg.SYSOP_MAIL_LVL = *n;
  });
  add_letter(k, "DISPLAY_PW_FILES", "yn", "y/n required for DISPLAY_PW_FILES", [](node_config& c, char x) { c.DISPLAY_PW_FILES = x; });
  add(k, "UPLOAD_COMP:", [](reader_state& s, std::string_view v) {
    if (auto n = rule_range(s, v, 0, 255, "UPLOAD_COMP out of range (0-255)")) s.cfg.UPLOAD_COMP = static_cast<std::uint8_t>(*n);
  });
  add(k, "MSG_COMP:", [](reader_state& s, std::string_view v) {
    if (auto n = rule_range(s, v, 0, 255, "MSG_COMP out of range (0-255)")) s.cfg.MSG_COMP = static_cast<std::uint8_t>(*n);
  });
  add(k, "UL_DL_RATIO:", [](reader_state& s, std::string_view v) {
    if (auto n = rule_range(s, v, 0, 255, "UL_DL_RATIO out of range (0-255)")) s.cfg.UL_DL_RATIO = static_cast<std::uint8_t>(*n);
  });
  add(k, "DL_BYTES:", [](reader_state& s, std::string_view v) {
    if (auto n = rule_range(s, v, 0, 2000000000, "DL_BYTES out of range (0-2000000000)")) s.cfg.DL_BYTES = static_cast<std::uint32_t>(*n);
  });
  add(k, "DL_FILES:", [](reader_state& s, std::string_view v) {
    if (auto n = rule_range(s, v, 0, 32767, "DL_FILES out of range (0-32767)")) s.cfg.DL_FILES = static_cast<std::int16_t>(*n);
  });
  add(k, "MAX_TIME_CALL:", [](reader_state& s, std::string_view v) {
    if (auto n = rule_range(s, v, 1, 1440, "MAX_TIME_CALL out of range (1-1440)")) s.cfg.MAX_TIME_CALL = static_cast<std::int16_t>(*n);
  });
  add(k, "DAILY_TIME:", [](reader_state& s, std::string_view v) {
    if (auto n = rule_range(s, v, 1, 1440, "DAILY_TIME out of range (1-1440)")) s.cfg.DAILY_TIME = static_cast<std::int16_t>(*n);
  });
  add_letter(k, "TIME_UNIT", "dwmy", "Invalid TIME_UNIT", [](node_config& c, char x) { c.TIME_UNIT = x; });
  add_letter(k, "PRORATE", "yn", "Invalid PRORATE", [](node_config& c, char x) { c.PRORATE = x; });
  add(k, "PRINTER:", [](reader_state& s, std::string_view v) {
    std::string b = blank_free(v);
    if (b.empty()) return s.error("Invalid PRINTER");
    rule_text(s, b, T::BLANK_FREE, 1, 20, "PRINTER parm exceeds 20 characters", s.cfg.PRINTER);
  });
  add(k, "DEVICENAME:", [](reader_state& s, std::string_view v) {
    std::string b = blank_free(v);
    if (b.empty()) {
      s.out.say("Note: line %d: Using default \"COM%d\" for DEVICENAME in STARTUP.%d\r\n", s.line,
                s.node, s.node);
      return;
    }
    rule_text(s, b, T::BLANK_FREE, 1, 30, "DEVICENAME parm exceeds 30 characters", s.cfg.DEVICENAME);
  });
  add_yes_no(k, "SUB_FILEDEL", "Invalid SUB_FILEDEL", [](node_config& c, std::uint8_t x) { c.SUB_FILEDEL = x; });
  add(k, "FREE_DL_AREAS:", [](reader_state& s, std::string_view v) {
    std::string b = blank_free(v);
    if (b.size() > AREA_LIST_SIZE) return s.error("Invalid FREE_DL_AREAS");
    std::string letters;
    for (char c : b) {
      if (!is_upper(to_upper(c))) {
        set_config_areas(s.cfg.FREE_DL_AREAS, letters);
        return s.error("Invalid FREE_DL_AREAS");
      }
      letters.push_back(to_upper(c));
    }
    set_config_areas(s.cfg.FREE_DL_AREAS, letters);
  });
}

void add_flag_and_title_keywords(K& k) {
  add_yes_no(k, "BLOCK_WRITES", "Invalid BLOCK_WRITES:", [](node_config& c, std::uint8_t x) { c.BLOCK_WRITES = x; });
  add(k, "NEW_MAIL:", [](reader_state& s, std::string_view v) {
    if (auto c = rule_letter(s, v, L::LOWER, "afb", "Invalid NEW_MAIL:")) s.cfg.NEW_MAIL = to_upper(*c);
  });
  add_yes_no(k, "VERIFY_GOODBYE", "Invalid VERIFY_GOODBYE:", [](node_config& c, std::uint8_t x) { c.VERIFY_GOODBYE = x; });
  add_yes_no(k, "BADCMDMSG", "Invalid BADCMDMSG:", [](node_config& c, std::uint8_t x) { c.BADCMDMSG = x; });
  add_yes_no(k, "NOANSI", "Invalid NOANSI:", [](node_config& c, std::uint8_t x) { c.NOANSI = x; });
  add_yes_no(k, "NOXFRTIME", "Invalid NOXFRTIME:", [](node_config& c, std::uint8_t x) { c.NOXFRTIME = x; });
  add(k, "MAINMENU_HDR:", [](reader_state& s, std::string_view v) {
    rule_text(s, v, T::SQUEEZED, 0, 60, "MAINMENU_HDR parm exceeds 60 chars", s.cfg.MAINMENU_HDR, true);
  });
  add(k, "FILEMENU_HDR:", [](reader_state& s, std::string_view v) {
    rule_text(s, v, T::SQUEEZED, 0, 60, "FILEMENU_HDR parm exceeds 60 chars", s.cfg.FILEMENU_HDR, true);
  });
  add(k, "MSGMENU_HDR:", [](reader_state& s, std::string_view v) {
    rule_text(s, v, T::SQUEEZED, 0, 60, "MSGMENU_HDR parm exceeds 60 chars", s.cfg.MSGMENU_HDR, true);
  });
  add(k, "RJEMENU_HDR:", [](reader_state& s, std::string_view v) {
    rule_text(s, v, T::SQUEEZED, 0, 60, "RJEMENU_HDR parm exceeds 60 chars", s.cfg.RJEMENU_HDR, true);
  });
  add(k, "SYSMENU_HDR:", [](reader_state& s, std::string_view v) {
    rule_text(s, v, T::SQUEEZED, 0, 60, "SYSMENU_HDR parm exceeds 60 chars", s.cfg.SYSMENU_HDR, true);
  });
  add(k, "CPUTYPE_OVERRIDE:", [](reader_state& s, std::string_view v) {
    rule_text(s, v, T::SQUEEZED, 0, 40, "CPUTYPE_OVERRIDE parm exceeds 40 chars", s.cfg.CPUTYPE_OVERRIDE, true);
  });
  for (menu_id m : MENU_ORDER)
    k.push_back({menu_of(m).prefix,
                 [m](reader_state& s, std::string_view line) { rule_menu_statement(s, line, m); }});
}

}  // namespace

void add_board_keywords(K& k) {
  add_board_names(k);
  add_new_user_keywords(k);
  add_area_keywords(k);
  add_limit_keywords(k);
  add_flag_and_title_keywords(k);
}
