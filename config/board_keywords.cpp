// The STARTUP keywords from BBS_NAME to the menu statements.
#include "config/startup_keywords.h"

namespace {

using K = keyword_table;
using namespace keyword_forms;

// A number whose first character must be a digit, at most MAX_LEN long.
template <typename Set>
void add_first_digit(K& k, const char* key, const char* msg, std::size_t max_len,
                     const char* msg_len, std::int64_t max_value, Set set) {
  // The handler runs when a line is read, after this function has returned, so it captures by
  // value. key, msg and msg_len are copied as pointers only; the callers pass literals, whose text
  // stays in place. A refused number yields no result, set is not called and the config field
  // keeps what it had.
  add_keyword(k, std::string(key) + ":", [=](reader_state& s, std::string_view v) {
    if (auto n = rule_first_digit(s, v, msg, max_len, msg_len, max_value)) set(s.cfg, n->value);
  });
}

void add_board_names(K& k) {
  add_text(k, "BBS_NAME", SQUEEZED, 0, 40, "BBS_NAME definition exceeds 40 chars", NC_FIELD(BBS_NAME));
  add_text(k, "BBS_STARTED", SQUEEZED, 0, 20, "BBS_STARTED definition exceeds 20 chars", NC_FIELD(BBS_STARTED));
  // The counters are refused when they would not fit their fields.
  add_first_digit(k, "TTL_CALLS", "TTL_CALLS not a valid number", 0, nullptr, INT32_MAX, NC_SET(TTL_CALLS));
  add_text(k, "SYSOP_FIRST", BLANK_FREE, 0, 20, "SYSOP_FIRST exceeds 20 chars", NC_FIELD(SYSOP_FIRST));
  // SYSOP_MIDDLE is the one name of the three that check_board does not ask for, so a sysop
  // without a middle name can leave it out.
  add_text(k, "SYSOP_MIDDLE", BLANK_FREE, 0, 10, "SYSOP_MIDDLE exceeds 10 chars", NC_FIELD(SYSOP_MIDDLE));
  add_text(k, "SYSOP_LAST", BLANK_FREE, 0, 20, "SYSOP_LAST exceeds 20 chars", NC_FIELD(SYSOP_LAST));
  // Each bound is stored by itself, whichever comes first in the file. check_board compares the
  // two once the whole file has been read.
  add_first_digit(k, "PAGING_BEGIN", "Invalid digit for PAGING_BEGIN", 0, nullptr, UINT32_MAX, NC_SET(PAGING_BEGIN));
  add_first_digit(k, "PAGING_END", "Invalid digit for PAGING_END", 0, nullptr, UINT32_MAX, NC_SET(PAGING_END));
}

// The fields set through add_letter hold the letter itself, so zero there can mean "not given",
// and check_board reports it as missing.
void add_new_user_keywords(K& k) {
  add_letter(k, "OPEN_BOARD", LOWER, "yn", "Invalid OPEN_BOARD parm", NC_SET(OPEN_BOARD));
  add_letter(k, "REUSE_DEL", LOWER, "yn", "Invalid REUSE_DEL parm", NC_SET(REUSE_DEL));
  // Here the length of 4 does the limiting and INT64_MAX leaves the value open; TTL_CALLS does the
  // reverse, with no length message and a limit on the value. A level of 0 counts as not given in
  // check_board.
  add_first_digit(k, "NEWUSER_LVL", "NEWUSER_LVL not a valid number", 4,
                  "NEWUSER_LVL parm exceeds 4 digits", INT64_MAX, NC_SET(NEWUSER_LVL));
  // Matched without its colon.
  add_keyword(k, "CONFIRM_NEWRESP", [](reader_state& s, std::string_view v) {
    // The test asks whether a value came back, not whether the answer was yes, so a given "n" is
    // stored too. After a refusal the 0 from set_config_defaults stays.
    if (auto f = rule_yes_no(s, v, LOWER, "Invalid CONFIRM_NEWRESP parm")) s.cfg.CONFIRM_NEWRESP = *f;
  });
  add_letter(k, "GET_PHONE", LOWER, "yn", "Invalid GET_PHONE parm", NC_SET(GET_PHONE));
  add_letter(k, "GET_DOB", LOWER, "yn", "Invalid GET_DOB parm", NC_SET(GET_DOB));
  add_letter(k, "GET_COMPUTER", LOWER, "yn", "Invalid GET_COMPUTER parm", NC_SET(GET_COMPUTER));
  add_letter(k, "GET_QUESTION", LOWER, "yn", "Invalid GET_QUESTION parm", NC_SET(GET_QUESTION));
  add_letter(k, "GET_ADDRESS", LOWER, "yn", "Invalid GET_ADDRESS parm", NC_SET(GET_ADDRESS));
  add_letter(k, "GET_COMPANY", LOWER, "yn", "Invalid GET_COMPANY parm", NC_SET(GET_COMPANY));
  add_letter(k, "GET_DATEFMT", LOWER, "yn", "Invalid GET_DATEFMT parm", NC_SET(GET_DATEFMT));
  add_letter(k, "GET_INTERESTS", LOWER, "yn", "Invalid GET_INTERESTS parm", NC_SET(GET_INTERESTS));
  add_keyword(k, "MORE_ADJUST:", [](reader_state& s, std::string_view v) {
    // Only the low byte is kept and then read as signed, without a range check or message: 200 is
    // stored as -56, and 300 (0x12C) as 0x2C, which is 44.
    s.cfg.MORE_ADJUST = static_cast<std::int8_t>(read_number(blank_free(v)).bits & 0xFF);
  });
  // The add_yes_no fields hold a flag in which "no" is a real answer, so check_board does not
  // demand them the way it demands the letter fields.
  add_yes_no(k, "DATEPROMPT_MIXED", LOWER, "Invalid DATEPROMPT_MIXED parm", NC_SET(DATEPROMPT_MIXED));
  add_keyword(k, "XCMD_CHAR:", [](reader_state& s, std::string_view v) {
    // Only the first character left after blank_free counts. An empty value becomes a zero byte,
    // which fails the lower limit of 33 and so takes the same error path as a bad character.
    std::string b = blank_free(v);
    char c = b.empty() ? '\0' : b[0];
    // The cast keeps bytes from 128 up from comparing as negative where char is signed. '@' (64)
    // and '#' (35) pass; '!' (33) meets the limit but is in the list of refused punctuation.
    bool ok = static_cast<unsigned char>(c) >= 33 && !is_upper(c) && !is_lower(c) && !is_digit(c) &&
              c != '"' && std::string_view("!'(),.:;?").find(c) == std::string_view::npos;
    // A zero byte is shown as a blank, since %c would otherwise put a NUL into the message.
    // Nothing is stored on this path, and check_board supplies '@' if the field is still zero at
    // the end.
    if (!ok)
      return s.whole("Error, line %d: Invalid XCMD_CHAR '%c' parm in STARTUP.%d\r\n", s.line,
                     c == '\0' ? ' ' : c, s.node);
    s.cfg.XCMD_CHAR = c;
  });
  add_yes_no(k, "SHOW_CALLERNUM", LOWER, "Invalid SHOW_CALLERNUM parm", NC_SET(SHOW_CALLERNUM));
  add_yes_no(k, "SHOW_DLS", LOWER, "Invalid SHOW_DLS parm", NC_SET(SHOW_DLS));
  add_yes_no(k, "REMOTE_MAIL", LOWER, "Invalid REMOTE_MAIL parm", NC_SET(REMOTE_MAIL));
  // Nine digits pass (the field holds them); the message keeps its text.
  add_first_digit(k, "NEWUSER_TIME", "NEWUSER_TIME not a valid number", 9,
                  "NEWUSER_TIME parm exceeds 3 digits", INT64_MAX, NC_SET(NEWUSER_TIME));
  add_first_digit(k, "LINES_SCREEN", "LINES_SCREEN not a valid number", 3,
                  "LINES_SCREEN parm exceeds 3 digits", INT64_MAX, NC_SET(LINES_SCREEN));
  add_first_digit(k, "LOWEST_BAUD", "LOWEST_BAUD not a valid number", 4,
                  "LOWEST_BAUD parm exceeds 4 digits", INT64_MAX, NC_SET(LOWEST_BAUD));
}

// field is called with the config when a line is handled and returns the array to fill, so one
// helper serves FILE_U_AREAS through DISP_CMDS. key both names the keyword and goes to rule_areas.
template <typename Field>
void add_areas(K& k, const char* key, Field field) {
  add_keyword(k, std::string(key) + ":",
              [=](reader_state& s, std::string_view v) { rule_areas(s, v, key, field(s.cfg)); });
}

template <typename Set>
void add_area_letter(K& k, const char* key, Set set) {
  // The letter is tested after upper_letter, so what reaches the field is a capital A to Z.
  // Anything else is reported under the keyword's name and leaves the field alone.
  add_keyword(k, std::string(key) + ":", [=](reader_state& s, std::string_view v) {
    char c = upper_letter(v);
    if (!is_upper(c)) return s.error("%s not an alphabetic char", key);
    set(s.cfg, c);
  });
}

void add_area_keywords(K& k) {
  add_areas(k, "FILE_U_AREAS", NC_FIELD(FILE_U_AREAS));
  add_areas(k, "FILE_D_AREAS", NC_FIELD(FILE_D_AREAS));
  add_areas(k, "FILE_L_AREAS", NC_FIELD(FILE_L_AREAS));
  add_areas(k, "MSG_R_AREAS", NC_FIELD(MSG_R_AREAS));
  add_areas(k, "MSG_W_AREAS", NC_FIELD(MSG_W_AREAS));
  add_areas(k, "MSG_L_AREAS", NC_FIELD(MSG_L_AREAS));
  add_areas(k, "DISP_CMDS", NC_FIELD(DISP_CMDS));
  add_area_letter(k, "RJE_AREA", NC_SET(RJE_AREA));
  add_area_letter(k, "COMMENT_AREA", NC_SET(COMMENT_AREA));
  add_letter(k, "STARTUP_TYPE", UPPER, "FW", "STARTUP_TYPE not one of F or W", NC_SET(STARTUP_TYPE));
  add_area_letter(k, "FILEDES_AREA", NC_SET(FILEDES_AREA));
  add_area_letter(k, "PRIVMSG_AREA", NC_SET(PRIVMSG_AREA));
  add_letter(k, "PRIVATE_MSGS", LOWER, "yn", "y/n required for PRIVATE_MSGS parm", NC_SET(PRIVATE_MSGS));
  // Zero is an allowed value and also what an absent keyword leaves behind; check_board therefore
  // does not ask for VERIFY_PHONE or VERIFY_DOB.
  add_range(k, "VERIFY_PHONE", 0, 255, "VERIFY_PHONE out of range (0-255)", NC_SET(VERIFY_PHONE));
  add_range(k, "VERIFY_DOB", 0, 255, "VERIFY_DOB out of range (0-255)", NC_SET(VERIFY_DOB));
  add_letter(k, "DEL_MSGS", LOWER, "yn", "y/n required for DEL_MSGS", NC_SET(DEL_MSGS));
  add_letter(k, "LOG_MSGS", LOWER, "yn", "y/n required for LOG_MSGS", NC_SET(LOG_MSGS));
  add_yes_no(k, "LOG_TIME", LOWER, "y/n required for LOG_TIME", NC_SET(LOG_TIME));
}

// SYSOP_LVL and SYSOP_MAIL_LVL: at most 4 characters, first a digit.
template <typename Set>
void add_sysop_level(K& k, const char* key, Set set) {
  add_keyword(k, std::string(key) + ":", [=](reader_state& s, std::string_view v) {
    std::string b = blank_free(v);
    // The length is tested first, after blanks are gone, so "-1000" is reported as too long while
    // "-10" gets past this line and fails on its first character.
    if (b.size() > 4) return s.error("%s exceeds 4 digits", key);
    if (b.empty() || !is_digit(b[0])) return s.error("Invalid digit in %s parm", key);
    startup_number n = read_number(b);
    if (n.value < 0) return s.error("Invalid %s", key);
    set(s.cfg, n.value);
  });
}

void add_limit_keywords(K& k) {
  add_sysop_level(k, "SYSOP_LVL", NC_SET(SYSOP_LVL));
  add_sysop_level(k, "SYSOP_MAIL_LVL", NC_SET(SYSOP_MAIL_LVL));
  add_letter(k, "DISPLAY_PW_FILES", LOWER, "yn", "y/n required for DISPLAY_PW_FILES", NC_SET(DISPLAY_PW_FILES));
  add_range(k, "UPLOAD_COMP", 0, 255, "UPLOAD_COMP out of range (0-255)", NC_SET(UPLOAD_COMP));
  add_range(k, "MSG_COMP", 0, 255, "MSG_COMP out of range (0-255)", NC_SET(MSG_COMP));
  add_range(k, "UL_DL_RATIO", 0, 255, "UL_DL_RATIO out of range (0-255)", NC_SET(UL_DL_RATIO));
  // 2000000000 stays below the signed 32-bit limit of 2147483647. Zero lies inside the range for
  // DL_BYTES and DL_FILES, yet check_board treats a zero in either as not given.
  add_range(k, "DL_BYTES", 0, 2000000000, "DL_BYTES out of range (0-2000000000)", NC_SET(DL_BYTES));
  add_range(k, "DL_FILES", 0, 32767, "DL_FILES out of range (0-32767)", NC_SET(DL_FILES));
  // Both ranges start at 1, so a zero in these two fields can only mean that no valid value was
  // given, which is how check_board reads it.
  add_range(k, "MAX_TIME_CALL", 1, 1440, "MAX_TIME_CALL out of range (1-1440)", NC_SET(MAX_TIME_CALL));
  add_range(k, "DAILY_TIME", 1, 1440, "DAILY_TIME out of range (1-1440)", NC_SET(DAILY_TIME));
  add_letter(k, "TIME_UNIT", LOWER, "dwmy", "Invalid TIME_UNIT", NC_SET(TIME_UNIT));
  add_letter(k, "PRORATE", LOWER, "yn", "Invalid PRORATE", NC_SET(PRORATE));
  add_keyword(k, "PRINTER:", [](reader_state& s, std::string_view v) {
    std::string b = blank_free(v);
    // The empty case is caught here because the message handed to rule_text speaks only of length.
    if (b.empty()) return s.error("Invalid PRINTER");
    rule_text(s, b, BLANK_FREE, 1, 20, "PRINTER parm exceeds 20 characters", s.cfg.PRINTER);
  });
  add_keyword(k, "DEVICENAME:", [](reader_state& s, std::string_view v) {
    std::string b = blank_free(v);
    // An empty name is a note, not an error. Returning before rule_text leaves the field as it
    // was, so the name from set_config_defaults stands unless an earlier line replaced it.
    if (b.empty()) {
      s.out.say("Note: line %d: Using default \"COM%d\" for DEVICENAME in STARTUP.%d\r\n", s.line,
                s.node, s.node);
      return;
    }
    rule_text(s, b, BLANK_FREE, 1, 30, "DEVICENAME parm exceeds 30 characters", s.cfg.DEVICENAME);
  });
  add_yes_no(k, "SUB_FILEDEL", LOWER, "Invalid SUB_FILEDEL", NC_SET(SUB_FILEDEL));
  add_keyword(k, "FREE_DL_AREAS:", [](reader_state& s, std::string_view v) {
    std::string b = blank_free(v);
    // A list that is too long is refused before anything is stored, so the field keeps its earlier
    // content, unlike the bad-letter case below.
    if (b.size() > AREA_LIST_SIZE) return s.error("Invalid FREE_DL_AREAS");
    std::string letters;
    for (char c : b) {
      if (!is_upper(to_upper(c))) {
        // The letters read before the bad one are kept: "ab3c" stores "AB" and then reports the
        // error. An earlier list is overwritten.
        set_config_areas(s.cfg.FREE_DL_AREAS, letters);
        return s.error("Invalid FREE_DL_AREAS");
      }
      letters.push_back(to_upper(c));
    }
    set_config_areas(s.cfg.FREE_DL_AREAS, letters);
  });
}

void add_flag_and_title_keywords(K& k) {
  add_yes_no(k, "BLOCK_WRITES", LOWER, "Invalid BLOCK_WRITES:", NC_SET(BLOCK_WRITES));
  add_keyword(k, "NEW_MAIL:", [](reader_state& s, std::string_view v) {
    // The letters are matched as a, f or b but stored as capitals, so code reading NEW_MAIL must
    // compare with 'A', 'F' or 'B'.
    if (auto c = rule_letter(s, v, LOWER, "afb", "Invalid NEW_MAIL:")) s.cfg.NEW_MAIL = to_upper(*c);
  });
  add_yes_no(k, "VERIFY_GOODBYE", LOWER, "Invalid VERIFY_GOODBYE:", NC_SET(VERIFY_GOODBYE));
  // BADCMDMSG, NOANSI and NOXFRTIME start out as FLAG_NOT_GIVEN, so a given "n" can be told from a
  // keyword that was left out.
  add_yes_no(k, "BADCMDMSG", LOWER, "Invalid BADCMDMSG:", NC_SET(BADCMDMSG));
  add_yes_no(k, "NOANSI", LOWER, "Invalid NOANSI:", NC_SET(NOANSI));
  add_yes_no(k, "NOXFRTIME", LOWER, "Invalid NOXFRTIME:", NC_SET(NOXFRTIME));
  // An empty title keeps the default.
  add_text(k, "MAINMENU_HDR", SQUEEZED, 0, 60, "MAINMENU_HDR parm exceeds 60 chars", NC_FIELD(MAINMENU_HDR), true);
  add_text(k, "FILEMENU_HDR", SQUEEZED, 0, 60, "FILEMENU_HDR parm exceeds 60 chars", NC_FIELD(FILEMENU_HDR), true);
  add_text(k, "MSGMENU_HDR", SQUEEZED, 0, 60, "MSGMENU_HDR parm exceeds 60 chars", NC_FIELD(MSGMENU_HDR), true);
  add_text(k, "RJEMENU_HDR", SQUEEZED, 0, 60, "RJEMENU_HDR parm exceeds 60 chars", NC_FIELD(RJEMENU_HDR), true);
  add_text(k, "SYSMENU_HDR", SQUEEZED, 0, 60, "SYSMENU_HDR parm exceeds 60 chars", NC_FIELD(SYSMENU_HDR), true);
  add_text(k, "CPUTYPE_OVERRIDE", SQUEEZED, 0, 40, "CPUTYPE_OVERRIDE parm exceeds 40 chars",
           NC_FIELD(CPUTYPE_OVERRIDE), true);
  // One entry per menu serves all its items: the table holds just the menu's prefix, and the
  // handler passes the line on with the menu's id. m is captured by value because the loop
  // variable is gone by the time a line is read.
  for (menu_id m : MENU_ORDER)
    k.push_back({menu_of(m).prefix,
                 [m](reader_state& s, std::string_view line) { rule_menu_statement(s, line, m); }});
}

}  // namespace

// Appends to K in the order of these calls, which leaves the menu prefixes behind all the full
// keywords added here.
void add_board_keywords(K& k) {
  add_board_names(k);
  add_new_user_keywords(k);
  add_area_keywords(k);
  add_limit_keywords(k);
  add_flag_and_title_keywords(k);
}
