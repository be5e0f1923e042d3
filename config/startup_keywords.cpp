#include "config/startup_keywords.h"

#include <cstdio>

#include "config/startup_rules.h"

namespace {

using K = std::vector<startup_keyword>;
using L = letter_form;
using T = text_form;

template <typename F>
void add(K& k, std::string key, F f) {
  add_keyword(k, std::move(key), f);
}

void add_serial_keywords(K& k) {
  add(k, "ACTIVE:", [](reader_state& s, std::string_view v) {
    if (auto c = rule_letter(s, v, L::LOWER, "yn", "Invalid ACTIVE parm")) s.cfg.ACTIVE = *c;
  });
  add(k, "TARN_VERSION:", [](reader_state& s, std::string_view) {
    set_config_text(s.cfg.TARN_VERSION, TARN_VERSION_TEXT);
  });
  add(k, "PARENT_SERNUM:", [](reader_state& s, std::string_view v) {
    std::string b = blank_free(v);
    if (b.size() != 10) s.error("Not a 10-digit string for PARENT_SERNUM");
    if (!all_digits(b)) s.error("Non-digit in string for PARENT_SERNUM");
    startup_number n = read_number(b);
    if (n.value == 0)
      s.error("Invalid value for PARENT_SERNUM");
    else if (n.value < 0 || n.value > 4294967295LL)
      s.error("PARENT_SERNUM out of range (1-4294967295)");
    else
      s.cfg.PARENT_SERNUM = static_cast<std::uint32_t>(n.value);
  });
  add(k, "ENCRYPT_MAIL:", [](reader_state& s, std::string_view v) {
    if (auto f = rule_yes_no(s, v, L::UPPER, "Invalid ENCRYPT_MAIL parm")) s.cfg.ENCRYPT_MAIL = *f;
  });
  add(k, "GEO_PRIVACY:", [](reader_state& s, std::string_view v) {
    if (auto f = rule_yes_no(s, v, L::UPPER, "Invalid GEO_PRIVACY parm")) s.cfg.GEO_PRIVACY = *f;
  });
  add(k, "INACTIVITY_TIMER:", [](reader_state& s, std::string_view v) {
    if (auto n = rule_digits_range(s, v, 180, 1800, "Invalid INACTIVITY_TIMER parm",
                                   "INACTIVITY TIMER parm not in range of 180 to 1800"))
      s.cfg.INACTIVITY_TIMER = static_cast<std::uint32_t>(*n);
  });
  add(k, "PRTY_CLASS:", [](reader_state& s, std::string_view v) {
    if (auto n = rule_digits_range(s, v, 0, 4, "Invalid PRTY_CLASS parm",
                                   "PRTY_CLASS parm not in range of 0 to 4"))
      s.cfg.PRTY_CLASS = static_cast<std::int16_t>(*n);
  });
  add(k, "PRTY_LEVEL:", [](reader_state& s, std::string_view v) {
    if (auto n = rule_digits_range(s, v, 0, 31, "Invalid PRTY_LEVEL parm",
                                   "PRTY_LEVEL parm not in range of 0 to 31"))
      s.cfg.PRTY_LEVEL = static_cast<std::int16_t>(*n);
  });
  add(k, "YMODEMG:", [](reader_state& s, std::string_view v) {
    if (auto f = rule_yes_no(s, v, L::UPPER, "Invalid YMODEMG parm")) s.cfg.YMODEMG = *f;
  });
  add(k, "CMDIO:", [](reader_state& s, std::string_view v) {
    if (auto n = rule_first_digit(s, v, "Invalid CMDIO parm"))
      s.cfg.CMDIO = static_cast<std::uint8_t>(n->bits);
  });
  add(k, "VERBOSE_CONNECT:", [](reader_state& s, std::string_view v) {
    rule_text(s, v, T::BLANK_FREE, 0, 20, "Length exceeds 20 characters", s.cfg.VERBOSE_CONNECT,
              true);
  });
  add(k, "SERVERNAME:", [](reader_state& s, std::string_view v) {
    std::string b = blank_free(v);
    if (b.empty()) return;
    // Stored without any leading backslash, so the listing reads back alike.
    std::size_t lead = b.find_first_not_of('\\');
    b = lead == std::string::npos ? std::string() : b.substr(lead);
    rule_text(s, b, T::BLANK_FREE, 0, 40, "Length exceeds 40 characters", s.cfg.SERVERNAME);
  });
  add(k, "TRACK_UTILIZATION:", [](reader_state& s, std::string_view v) {
    if (auto f = rule_yes_no(s, v, L::UPPER, "Invalid TRACK_UTILIZATION parm"))
      s.cfg.TRACK_UTILIZATION = *f;
  });
  add(k, "TARN_MODEM:", [](reader_state& s, std::string_view v) {
    rule_text(s, v, T::SQUEEZED, 1, 25, "Invalid TARN_MODEM parm", s.cfg.TARN_MODEM);
  });
  add(k, "TARN_COUNTRY", [](reader_state& s, std::string_view v) {
    rule_text(s, v, T::SQUEEZED, 1, 20, "Invalid TARN_COUNTRY parm", s.cfg.TARN_COUNTRY);
  });
  add(k, "DATEFORMAT", [](reader_state& s, std::string_view v) {
    if (auto c = rule_letter(s, v, L::UPPER, "EU", "Invalid DATEFORMAT parm")) s.cfg.DATEFORMAT = *c;
  });
  add(k, "ANNOUNCE_ONLY:", [](reader_state& s, std::string_view v) {
    if (auto c = rule_letter(s, v, L::LOWER, "yn", "Invalid ANNOUNCE_ONLY parm"))
      s.cfg.ANNOUNCE_ONLY = *c;
  });
  add(k, "NODE:", [](reader_state& s, std::string_view v) {
    startup_number n = read_number(blank_free(v));
    if (n.value != s.node) {
      s.whole("Error, line %d: STARTUP.%d does not match NODE %lld\r\n", s.line, s.node,
              static_cast<long long>(n.value));
      return;
    }
    s.cfg.NODE = static_cast<std::uint8_t>(n.value);
  });
  add(k, "BAUDRATE:", [](reader_state& s, std::string_view v) {
    static constexpr std::int64_t rates[] = {110, 150, 300, 600, 1200, 2400, 4800, 9600, 19200, 38400};
    startup_number n = read_number(blank_free(v));
    for (std::int64_t r : rates)
      if (n.value == r) {
        s.cfg.BAUDRATE = static_cast<std::uint16_t>(r);
        return;
      }
    s.error("Invalid BAUDRATE");
  });
  add(k, "PARITY:", [](reader_state& s, std::string_view v) {
    if (auto c = rule_letter(s, v, L::LOWER, "neoms", "Invalid PARITY")) s.cfg.PARITY = *c;
  });
  add(k, "DATABITS:", [](reader_state& s, std::string_view v) {
    if (auto n = rule_range(s, v, 5, 8, "Invalid DATABITS")) s.cfg.DATABITS = static_cast<std::uint8_t>(*n);
  });
  add(k, "STOPBITS:", [](reader_state& s, std::string_view v) {
    std::string b = blank_free(v);
    if (b != "1" && b != "1.5" && b != "2") return s.error("Invalid STOPBITS");
    set_config_text(s.cfg.STOPBITS, b);
  });
  add(k, "WAITCARRIER:", [](reader_state& s, std::string_view v) {
    if (auto n = rule_range(s, v, 5, 255, "Invalid WAITCARRIER"))
      s.cfg.WAITCARRIER = static_cast<std::uint8_t>(*n);
  });
}

void add_modem_keywords(K& k) {
  // The modem strings hold 80 characters; a longer one is refused rather
  // than cut or let into the next field.
  add(k, "MODEMRESET:", [](reader_state& s, std::string_view v) {
    rule_text(s, v, T::SQUEEZED, 0, 80, "MODEMRESET definition exceeds 80 chars", s.cfg.MODEMRESET);
  });
  add(k, "STARTUP1:", [](reader_state& s, std::string_view v) {
    rule_text(s, v, T::SQUEEZED, 0, 80, "STARTUP1 definition exceeds 80 chars", s.cfg.STARTUP1);
  });
  add(k, "STARTUP2:", [](reader_state& s, std::string_view v) {
    rule_text(s, v, T::SQUEEZED, 0, 80, "STARTUP2 definition exceeds 80 chars", s.cfg.STARTUP2);
  });
  add(k, "STARTUP3:", [](reader_state& s, std::string_view v) {
    rule_text(s, v, T::SQUEEZED, 0, 80, "STARTUP3 definition exceeds 80 chars", s.cfg.STARTUP3);
  });
  add(k, "REINIT:", [](reader_state& s, std::string_view v) {
    rule_text(s, v, T::SQUEEZED, 0, 80, "REINIT definition exceeds 80 chars", s.cfg.REINIT);
  });
  add(k, "DELAY1:", [](reader_state& s, std::string_view v) {
    if (auto n = rule_range(s, v, 0, 2500, "Invalid DELAY1")) s.cfg.DELAY1 = static_cast<std::int16_t>(*n);
  });
  add(k, "DELAY2:", [](reader_state& s, std::string_view v) {
    if (auto n = rule_range(s, v, 0, 2500, "Invalid DELAY2")) s.cfg.DELAY2 = static_cast<std::int16_t>(*n);
  });
  add(k, "DELAY3:", [](reader_state& s, std::string_view v) {
    if (auto n = rule_range(s, v, 0, 2500, "Invalid DELAY3")) s.cfg.DELAY3 = static_cast<std::int16_t>(*n);
  });
  add(k, "DTELOCKED:", [](reader_state& s, std::string_view v) {
    if (auto c = rule_letter(s, v, L::LOWER, "yn", "Invalid DTELOCKED")) s.cfg.DTELOCKED = *c;
  });
  add(k, "ANSWERTYPE:", [](reader_state& s, std::string_view v) {
    if (auto c = rule_letter(s, v, L::LOWER, "rac", "Invalid ANSWERTYPE")) s.cfg.ANSWERTYPE = *c;
  });
  add(k, "OPENMODE:", [](reader_state& s, std::string_view v) {
    if (auto c = rule_letter(s, v, L::LOWER, "sn", "Invalid OPENMODE")) s.cfg.OPENMODE = *c;
  });
  add(k, "ANSWERCMD:", [](reader_state& s, std::string_view v) {
    rule_text(s, v, T::BLANK_FREE, 0, 10, "ANSWERCMD definition exceeds 10 chars", s.cfg.ANSWERCMD);
  });
  add(k, "ONHOOK:", [](reader_state& s, std::string_view v) {
    rule_text(s, v, T::BLANK_FREE, 0, 10, "ONHOOK definition exceeds 10 chars", s.cfg.ONHOOK);
  });
  add(k, "OFFHOOK:", [](reader_state& s, std::string_view v) {
    rule_text(s, v, T::BLANK_FREE, 0, 10, "OFFHOOK definition exceeds 10 chars", s.cfg.OFFHOOK);
  });
  add(k, "ESC_CMDMODE:", [](reader_state& s, std::string_view v) {
    rule_text(s, v, T::SQUEEZED, 0, 10, "ESC_CMDMODE definition exceeds 10 chars", s.cfg.ESC_CMDMODE);
  });
  add(k, "ESC_GRDTIME:", [](reader_state& s, std::string_view v) {
    if (auto n = rule_range(s, v, 0, 32767, "ESC_GRDTIME definition out of range"))
      s.cfg.ESC_GRDTIME = static_cast<std::int16_t>(*n);
  });
  add(k, "GO_ONLINE:", [](reader_state& s, std::string_view v) {
    rule_text(s, v, T::SQUEEZED, 0, 10, "GO_ONLINE exceeds 10 chars", s.cfg.GO_ONLINE);
  });
  add(k, "END_OFFHOOK:", [](reader_state& s, std::string_view v) {
    if (auto c = rule_letter(s, v, L::UPPER, "YN", "END_OFFHOOK not 'Y' or 'N'")) s.cfg.END_OFFHOOK = *c;
  });
}

void add_result_code_keywords(K& k) {
  for (int i = 0; i < RC_SPEED_COUNT; ++i)
    add(k, "RC_" + std::to_string(RC_SPEEDS[i]) + ":", [i](reader_state& s, std::string_view v) {
      if (auto c = rule_code(s, v, RC_SLOT_SIZE)) set_config_text(s.cfg.RC[i], *c);
    });
  add(k, "ERRORCHECK:", [](reader_state& s, std::string_view v) {
    if (auto c = rule_letter(s, v, L::LOWER, "yn", "Invalid ERRORCHECK")) s.cfg.ERRORCHECK = *c;
  });
  // ERC_ lists 14400 before 12000; with the colon in each keyword the order
  // decides nothing, but it is kept.
  static constexpr int erc_order[] = {0, 1, 2, 3, 4, 5, 6, 7, 9, 8, 10};
  static constexpr int plain_order[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  for (int f = 0; f < ERC_FAMILY_COUNT; ++f)
    for (int slot : f == 0 ? erc_order : plain_order)
      add(k, std::string(ERC_FAMILY_NAMES[f]) + "_" + std::to_string(RC_SPEEDS[slot]) + ":",
          [f, slot](reader_state& s, std::string_view v) {
            if (auto c = rule_code(s, v, ERC_SLOT_SIZE[slot]))
              (void)set_erc_code(erc_family(s.cfg, f), slot, *c);
          });
}

void add_directory_keywords(K& k) {
  for (int d = 0; d < DIR_COUNT; ++d)
    add(k, std::string(DIR_NAMES[d]) + ":", [d](reader_state& s, std::string_view v) {
      char msg[64];
      std::snprintf(msg, sizeof msg, "%s definition exceeds %d chars", DIR_NAMES[d],
                    static_cast<int>(DIR_MAX_LEN));
      rule_text(s, v, T::BLANK_FREE, 0, DIR_MAX_LEN, msg, config_dir(s.cfg, d));
    });
  for (int a = 0; a < 26; ++a) {
    char letter = static_cast<char>('A' + a);
    add(k, std::string("FILEDIR_") + letter + ":", [a, letter](reader_state& s, std::string_view v) {
      std::string b = blank_free(v);
      if (b.size() > DIR_MAX_LEN)
        return s.whole("Error, line %d: FILEDIR_%c definition exceeds %d chars in STARTUP.%d\r\n",
                       s.line, letter, static_cast<int>(DIR_MAX_LEN), s.node);
      set_config_text(s.cfg.FILEDIR[a], b);
    });
    add(k, std::string("FILEDES_") + letter + ":", [a, letter](reader_state& s, std::string_view v) {
      std::string t = squeeze(v);
      if (t.size() > 40)
        return s.whole("Error, line %d: FILEDES_%c definition exceeds 40 chars in STARTUP.%d\r\n",
                       s.line, letter, s.node);
      set_config_text(s.cfg.FILEDES[a], t);
    });
  }
  for (int a = 0; a < 26; ++a) {
    char letter = static_cast<char>('A' + a);
    add(k, std::string("MSGDES_") + letter + ":", [a, letter](reader_state& s, std::string_view v) {
      std::string t = squeeze(v);
      if (t.size() > 40)
        return s.whole("Error, line %d: MSGDES_%c definition exceeds 40 chars in STARTUP.%d\r\n",
                       s.line, letter, s.node);
      set_config_text(s.cfg.MSGDES[a], t);
    });
  }
}

}  // namespace

const std::vector<startup_keyword>& startup_keywords() {
  static const K table = [] {
    K k;
    add_serial_keywords(k);
    add_modem_keywords(k);
    add_result_code_keywords(k);
    add_directory_keywords(k);
    add_board_keywords(k);
    return k;
  }();
  return table;
}
