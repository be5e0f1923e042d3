// The STARTUP keywords from ACTIVE to the file and message areas.
#include "config/startup_keywords.h"

#include <cstdio>

namespace {

using K = keyword_table;
using namespace keyword_forms;

void add_system_keywords(K& k) {
  // ACTIVE stores the letter itself, 'y' or 'n', whereas the add_yes_no keywords below store 1 or
  // 0.
  add_letter(k, "ACTIVE", LOWER, "yn", "Invalid ACTIVE parm", NC_SET(ACTIVE));
  // The value is not looked at: the program's own version is stored.
  add_keyword(k, "TARN_VERSION:", [](reader_state& s, std::string_view) {
    set_config_text(s.cfg.TARN_VERSION, TARN_VERSION_TEXT);
  });
  // The length and digit checks do not return, so one bad value can count several errors and a
  // number may still be stored. That number goes no further, because make_node writes no record
  // once an error is counted.
  add_keyword(k, "PARENT_SERNUM:", [](reader_state& s, std::string_view v) {
    std::string b = blank_free(v);
    if (b.size() != 10) s.error("Not a 10-digit string for PARENT_SERNUM");
    if (!all_digits(b)) s.error("Non-digit in string for PARENT_SERNUM");
    // 9999999999 has ten digits and passes both checks above, so the range test below is what
    // keeps it from being cut down by the 32-bit cast.
    startup_number n = read_number(b);
    if (n.value == 0)
      s.error("Invalid value for PARENT_SERNUM");
    else if (n.value < 0 || n.value > 4294967295LL)  // would not fit the field
      s.error("PARENT_SERNUM out of range (1-4294967295)");
    else
      s.cfg.PARENT_SERNUM = static_cast<std::uint32_t>(n.value);
  });
  add_yes_no(k, "ENCRYPT_MAIL", UPPER, "Invalid ENCRYPT_MAIL parm", NC_SET(ENCRYPT_MAIL));
  add_yes_no(k, "GEO_PRIVACY", UPPER, "Invalid GEO_PRIVACY parm", NC_SET(GEO_PRIVACY));
  // A value that is not all digits and one outside the range get different messages. Either way
  // nothing is returned and the field keeps its earlier value.
  add_keyword(k, "INACTIVITY_TIMER:", [](reader_state& s, std::string_view v) {
    if (auto n = rule_digits_range(s, v, 180, 1800, "Invalid INACTIVITY_TIMER parm",
                                   "INACTIVITY TIMER parm not in range of 180 to 1800"))
      s.cfg.INACTIVITY_TIMER = static_cast<std::uint32_t>(*n);
  });
  add_keyword(k, "PRTY_CLASS:", [](reader_state& s, std::string_view v) {
    if (auto n = rule_digits_range(s, v, 0, 4, "Invalid PRTY_CLASS parm",
                                   "PRTY_CLASS parm not in range of 0 to 4"))
      s.cfg.PRTY_CLASS = static_cast<std::int16_t>(*n);
  });
  add_keyword(k, "PRTY_LEVEL:", [](reader_state& s, std::string_view v) {
    if (auto n = rule_digits_range(s, v, 0, 31, "Invalid PRTY_LEVEL parm",
                                   "PRTY_LEVEL parm not in range of 0 to 31"))
      s.cfg.PRTY_LEVEL = static_cast<std::int16_t>(*n);
  });
  add_yes_no(k, "YMODEMG", UPPER, "Invalid YMODEMG parm", NC_SET(YMODEMG));
  // Only the first character has to be a digit here, unlike the rule_digits_range keywords, which
  // test the whole value.
  add_keyword(k, "CMDIO:", [](reader_state& s, std::string_view v) {
    if (auto n = rule_first_digit(s, v, "Invalid CMDIO parm"))
      s.cfg.CMDIO = static_cast<std::uint8_t>(n->bits);
  });
  add_text(k, "VERBOSE_CONNECT", BLANK_FREE, 0, 20, "Length exceeds 20 characters",
           NC_FIELD(VERBOSE_CONNECT), true);
  // An empty value leaves the field as it was. The 40-character limit applies after the leading
  // backslashes are gone, so \\HOST counts as four characters.
  add_keyword(k, "SERVERNAME:", [](reader_state& s, std::string_view v) {
    std::string b = blank_free(v);
    if (b.empty()) return;
    // Stored without any leading backslash, so that the listing reads back alike.
    std::size_t lead = b.find_first_not_of('\\');
    // A value of backslashes alone becomes an empty text; calling substr with npos would throw.
    b = lead == std::string::npos ? std::string() : b.substr(lead);
    rule_text(s, b, BLANK_FREE, 0, 40, "Length exceeds 40 characters", s.cfg.SERVERNAME);
  });
  add_yes_no(k, "TRACK_UTILIZATION", UPPER, "Invalid TRACK_UTILIZATION parm",
             NC_SET(TRACK_UTILIZATION));
  add_text(k, "TARN_MODEM", SQUEEZED, 1, 25, "Invalid TARN_MODEM parm", NC_FIELD(TARN_MODEM));
  // TARN_COUNTRY and DATEFORMAT are matched without their colon.
  add_keyword(k, "TARN_COUNTRY", [](reader_state& s, std::string_view v) {
    rule_text(s, v, SQUEEZED, 1, 20, "Invalid TARN_COUNTRY parm", s.cfg.TARN_COUNTRY);
  });
  // Goes through add_keyword directly, as TARN_COUNTRY does, because add_letter and add_text would
  // append a colon to the key.
  add_keyword(k, "DATEFORMAT", [](reader_state& s, std::string_view v) {
    if (auto c = rule_letter(s, v, UPPER, "EU", "Invalid DATEFORMAT parm")) s.cfg.DATEFORMAT = *c;
  });
  add_letter(k, "ANNOUNCE_ONLY", LOWER, "yn", "Invalid ANNOUNCE_ONLY parm", NC_SET(ANNOUNCE_ONLY));
}

void add_line_keywords(K& k) {
  // The number must equal the node being read, which catches a file copied from another node. It
  // is compared at full width before the cast: 257 would otherwise turn into 1 in eight bits and
  // pass for node 1.
  add_keyword(k, "NODE:", [](reader_state& s, std::string_view v) {
    startup_number n = read_number(blank_free(v));
    if (n.value != s.node)
      return s.whole("Error, line %d: STARTUP.%d does not match NODE %lld\r\n", s.line, s.node,
                     static_cast<long long>(n.value));
    s.cfg.NODE = static_cast<std::uint8_t>(n.value);
  });
  add_keyword(k, "BAUDRATE:", [](reader_state& s, std::string_view v) {
    // Only these exact rates are accepted. The largest, 38400, fits the 16-bit field; a rate above
    // 65535, such as 115200, would need a wider field as well as an entry here.
    static constexpr std::int64_t rates[] = {110, 150, 300, 600, 1200, 2400, 4800, 9600, 19200, 38400};
    startup_number n = read_number(blank_free(v));
    for (std::int64_t r : rates)
      if (n.value == r) {
        s.cfg.BAUDRATE = static_cast<std::uint16_t>(r);
        return;
      }
    s.error("Invalid BAUDRATE");
  });
  add_letter(k, "PARITY", LOWER, "neoms", "Invalid PARITY", NC_SET(PARITY));
  add_range(k, "DATABITS", 5, 8, "Invalid DATABITS", NC_SET(DATABITS));
  // Kept as text because 1.5 is a legal value. The comparison is exact, so "1.0" and "01" are
  // refused.
  add_keyword(k, "STOPBITS:", [](reader_state& s, std::string_view v) {
    std::string b = blank_free(v);
    if (b != "1" && b != "1.5" && b != "2") return s.error("Invalid STOPBITS");
    set_config_text(s.cfg.STOPBITS, b);
  });
  add_range(k, "WAITCARRIER", 5, 255, "Invalid WAITCARRIER", NC_SET(WAITCARRIER));
  // The modem strings hold 80 characters; a longer one is refused rather
  // than let into the next field.
  add_text(k, "MODEMRESET", SQUEEZED, 0, 80, "MODEMRESET definition exceeds 80 chars", NC_FIELD(MODEMRESET));
  add_text(k, "STARTUP1", SQUEEZED, 0, 80, "STARTUP1 definition exceeds 80 chars", NC_FIELD(STARTUP1));
  add_text(k, "STARTUP2", SQUEEZED, 0, 80, "STARTUP2 definition exceeds 80 chars", NC_FIELD(STARTUP2));
  add_text(k, "STARTUP3", SQUEEZED, 0, 80, "STARTUP3 definition exceeds 80 chars", NC_FIELD(STARTUP3));
  add_text(k, "REINIT", SQUEEZED, 0, 80, "REINIT definition exceeds 80 chars", NC_FIELD(REINIT));
  add_range(k, "DELAY1", 0, 2500, "Invalid DELAY1", NC_SET(DELAY1));
  add_range(k, "DELAY2", 0, 2500, "Invalid DELAY2", NC_SET(DELAY2));
  add_range(k, "DELAY3", 0, 2500, "Invalid DELAY3", NC_SET(DELAY3));
  add_letter(k, "DTELOCKED", LOWER, "yn", "Invalid DTELOCKED", NC_SET(DTELOCKED));
  add_letter(k, "ANSWERTYPE", LOWER, "rac", "Invalid ANSWERTYPE", NC_SET(ANSWERTYPE));
  add_letter(k, "OPENMODE", LOWER, "sn", "Invalid OPENMODE", NC_SET(OPENMODE));
  add_text(k, "ANSWERCMD", BLANK_FREE, 0, 10, "ANSWERCMD definition exceeds 10 chars", NC_FIELD(ANSWERCMD));
  add_text(k, "ONHOOK", BLANK_FREE, 0, 10, "ONHOOK definition exceeds 10 chars", NC_FIELD(ONHOOK));
  add_text(k, "OFFHOOK", BLANK_FREE, 0, 10, "OFFHOOK definition exceeds 10 chars", NC_FIELD(OFFHOOK));
  add_text(k, "ESC_CMDMODE", SQUEEZED, 0, 10, "ESC_CMDMODE definition exceeds 10 chars", NC_FIELD(ESC_CMDMODE));
  add_range(k, "ESC_GRDTIME", 0, 32767, "ESC_GRDTIME definition out of range", NC_SET(ESC_GRDTIME));
  add_text(k, "GO_ONLINE", SQUEEZED, 0, 10, "GO_ONLINE exceeds 10 chars", NC_FIELD(GO_ONLINE));
  add_letter(k, "END_OFFHOOK", UPPER, "YN", "END_OFFHOOK not 'Y' or 'N'", NC_SET(END_OFFHOOK));
}

// Registers one RC_ keyword for each speed and one keyword for each pair of ERC family and speed.
// An over-long code in any of them sets s.fatal through rule_code, which ends the run instead of
// just adding an error.
void add_result_code_keywords(K& k) {
  // The colon closes the number, so a key like RC_1200: cannot take a line that begins RC_12000:.
  // The handler captures i by value because it is called long after this loop has ended.
  for (int i = 0; i < RC_SPEED_COUNT; ++i)
    add_keyword(k, "RC_" + std::to_string(RC_SPEEDS[i]) + ":", [i](reader_state& s, std::string_view v) {
      if (auto c = rule_code(s, v, RC_SLOT_SIZE)) set_config_text(s.cfg.RC[i], *c);
    });
  add_letter(k, "ERRORCHECK", LOWER, "yn", "Invalid ERRORCHECK", NC_SET(ERRORCHECK));
  // ERC_ lists 14400 before 12000; with the colon in each keyword the order
  // decides nothing, but it is kept.
  static constexpr int erc_order[] = {0, 1, 2, 3, 4, 5, 6, 7, 9, 8, 10};
  // The entries are slot numbers, which pick the speed, the size limit and the place stored. Each
  // list must name every slot once; a slot left out would make its keyword unrecognized.
  static constexpr int plain_order[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  for (int f = 0; f < ERC_FAMILY_COUNT; ++f)
    for (int slot : f == 0 ? erc_order : plain_order)
      add_keyword(k, std::string(ERC_FAMILY_NAMES[f]) + "_" + std::to_string(RC_SPEEDS[slot]) + ":",
                  [f, slot](reader_state& s, std::string_view v) {
                    // The limit differs from slot to slot, so it is looked up by slot and not
                    // shared by the family.
                    if (auto c = rule_code(s, v, ERC_SLOT_SIZE[slot]))
                      (void)set_erc_code(erc_family(s.cfg, f), slot, *c);
                  });
}

// FILEDIR_x, FILEDES_x and MSGDES_x, whose messages are given whole.
template <std::size_t N>
void area_text(reader_state& s, std::string_view v, text_form form, std::size_t max,
               const char* family, char letter, char (&field)[N]) {
  // Any form other than SQUEEZED is treated as BLANK_FREE.
  std::string t = form == SQUEEZED ? squeeze(v) : blank_free(v);
  if (t.size() > max)
    return s.whole("Error, line %d: %s_%c definition exceeds %d chars in STARTUP.%d\r\n", s.line,
                   family, letter, static_cast<int>(max), s.node);
  set_config_text(field, t);
}

void add_directory_keywords(K& k) {
  for (int d = 0; d < DIR_COUNT; ++d)
    add_keyword(k, std::string(DIR_NAMES[d]) + ":", [d](reader_state& s, std::string_view v) {
      // Built at each call because the text names the directory. snprintf cuts a longer message at
      // 63 characters, and the buffer lives until rule_text has returned.
      char msg[64];
      std::snprintf(msg, sizeof msg, "%s definition exceeds %d chars", DIR_NAMES[d],
                    static_cast<int>(DIR_MAX_LEN));
      rule_text(s, v, BLANK_FREE, 0, DIR_MAX_LEN, msg, config_dir(s.cfg, d));
    });
  // The index picks the array element and the letter makes the key and the message: a = 2 gives
  // FILEDIR_C and FILEDIR[2]. Both are captured by value, as the handlers outlive the loop.
  for (int a = 0; a < 26; ++a) {
    char l = static_cast<char>('A' + a);
    add_keyword(k, std::string("FILEDIR_") + l + ":", [a, l](reader_state& s, std::string_view v) {
      area_text(s, v, BLANK_FREE, DIR_MAX_LEN, "FILEDIR", l, s.cfg.FILEDIR[a]);
    });
    add_keyword(k, std::string("FILEDES_") + l + ":", [a, l](reader_state& s, std::string_view v) {
      area_text(s, v, SQUEEZED, 40, "FILEDES", l, s.cfg.FILEDES[a]);
    });
  }
  // No FILEDIR_, FILEDES_ or MSGDES_ key begins another, so adding these in a separate loop does
  // not change which one matches.
  for (int a = 0; a < 26; ++a) {
    char l = static_cast<char>('A' + a);
    add_keyword(k, std::string("MSGDES_") + l + ":", [a, l](reader_state& s, std::string_view v) {
      area_text(s, v, SQUEEZED, 40, "MSGDES", l, s.cfg.MSGDES[a]);
    });
  }
}

}  // namespace

// The table is built on the first call and then shared by all nodes; this works because the
// handlers get their node and record through reader_state. Lines are tried against the keys in the
// order added, so a key that begins another must come after it. This matters most for TARN_COUNTRY
// and DATEFORMAT, which have no colon and take any line starting with those letters.
const std::vector<startup_keyword>& startup_keywords() {
  static const K table = [] {
    K k;
    add_system_keywords(k);
    add_line_keywords(k);
    add_result_code_keywords(k);
    add_directory_keywords(k);
    add_board_keywords(k);
    return k;
  }();
  return table;
}
