/*
 * Supplies the starting values of a node's configuration and judges it once STARTUP has been read
 * into it. set_config_defaults has to run before the reading, because it clears the whole
 * structure and the checks take a zero, or a special marker, to mean "not given". check_config
 * then passes one checker through the groups of checks; each prints its findings to the report and
 * adds to the shared totals, which are returned to the caller. It also changes the configuration,
 * filling in priorities and XCMD_CHAR and trimming directories.
 */
#include "config/config_checks.h"

#include <string>

#include "config/startup_text.h"
#include "platform/version.h"

namespace {

// Holds references, so it must not outlive the check_config call that builds it. The config is
// const through this type; a group that has to change it takes a separate writable reference.
struct checker {
  const node_config& c;
  int node;
  report& out;
  check_totals t;

  void missing(const char* name) {
    out.say("Error: Missing %s in STARTUP.%d\r\n", name, node);
    ++t.errors;
  }
  void need(bool present, const char* name) {
    if (!present) missing(name);
  }
  // Messages with fewer than two %c leave the spare arguments unused, which is why both default to
  // 0.
  void warn(const char* fmt, char a = 0, char b = 0) {
    out.say(fmt, a, b);
    ++t.warnings;
  }
  // Looks at the form of the path only, not at the disk: "C:\files" and "/srv" pass, "files" is an
  // error.
  void drive_check(const char* dir) {
    if (!has_drive_or_root(dir)) {
      out.say("Error: No Drive letter in parameter \"%s\"\r\n", dir);
      ++t.errors;
    }
  }
};

bool any_rc(const node_config& c) {
  for (const auto& code : c.RC)
    if (code[0] != 0) return true;
  return false;
}

bool any_erc(const erc_block& b) {
  for (int k = 0; k < RC_SPEED_COUNT; ++k)
    if (!erc_code(b, k).empty()) return true;
  return false;
}

void check_serial(checker& k) {
  const node_config& c = k.c;
  // Text fields are passed by their first character. The array itself would convert to a non-null
  // pointer and so count as present even when empty.
  k.need(c.TARN_MODEM[0], "TARN_MODEM");
  k.need(c.TARN_COUNTRY[0], "TARN_COUNTRY");
  k.need(c.DATEFORMAT, "DATEFORMAT");
  k.need(c.ANNOUNCE_ONLY, "ANNOUNCE_ONLY");
  k.need(c.NODE, "NODE");
  k.need(c.BAUDRATE, "BAUDRATE");
  k.need(c.PARITY, "PARITY");
  k.need(c.DATABITS, "DATABITS");
  k.need(c.STOPBITS[0], "STOPBITS");
  k.need(c.WAITCARRIER, "WAITCARRIER");
  k.need(c.MODEMRESET[0], "MODEMRESET");
  k.need(c.STARTUP1[0] && c.STARTUP2[0] && c.STARTUP3[0], "STARTUP1, STARTUP2 or STARTUP3");
  k.need(c.REINIT[0], "REINIT");
  k.need(c.DELAY1, "DELAY1");
  k.need(c.DELAY2, "DELAY2");
  k.need(c.DELAY3, "DELAY3");
  k.need(c.DTELOCKED, "DTELOCKED");
  k.need(c.ANSWERTYPE, "ANSWERTYPE");
  k.need(c.OPENMODE, "OPENMODE");
  // "present or not needed": the command is demanded only when ANSWERTYPE is 'a'. The ERRORCHECK
  // test below has the same shape.
  k.need(c.ANSWERCMD[0] || c.ANSWERTYPE != 'a', "ANSWERCMD (auto answer chosen)");
  k.need(c.ONHOOK[0], "ONHOOK");
  k.need(c.OFFHOOK[0], "OFFHOOK");
  k.need(c.ESC_CMDMODE[0], "ESC_CMDMODE");
  k.need(c.ESC_GRDTIME, "ESC_GRDTIME");
  k.need(c.GO_ONLINE[0], "GO_ONLINE");
  k.need(c.END_OFFHOOK, "END_OFFHOOK");
  // Codes from RC and from all three ERC blocks make ERRORCHECK necessary, whereas the mismatch
  // warnings in check_result_codes look at ERC alone.
  bool codes = any_rc(c) || any_erc(c.ERC) || any_erc(c.ERCA) || any_erc(c.ERCB);
  k.need(c.ERRORCHECK || !codes, "ERRORCHECK");
}

void check_result_codes(checker& k) {
  const node_config& c = k.c;
  if (!any_rc(c) && !c.VERBOSE_CONNECT[0]) {
    k.out.say("Warning: No RC_xxxx RESULT CODES defined in STARTUP.%d\r\n", k.node);
    k.out.say("         Ensure V1 appears in one of the modem init strings!\r\n");
    ++k.t.warnings;
  }
  // An ERRORCHECK that was not given matches neither 'n' nor 'y', so both mismatch warnings stay
  // silent for it.
  if (c.ERRORCHECK == 'n' && any_erc(c.ERC)) {
    k.out.say("Warning: ERRORCHECK=N but ERC_xxxx RESULT CODE(s) found in STARTUP.%d\r\n", k.node);
    ++k.t.warnings;
  }
  if (c.ERRORCHECK == 'y' && !any_erc(c.ERC)) {
    k.out.say("Warning: ERRORCHECK=Y but No ERC_xxxx RESULT CODES defined in STARTUP.%d\r\n", k.node);
    ++k.t.warnings;
  }
}

void check_directories(checker& k) {
  const node_config& c = k.c;
  for (int d = 0; d < DIR_COUNT; ++d) {
    const char* dir = config_dir(c, d);
    // An empty directory is reported once, as missing; the drive test would only add a second
    // error for the same field.
    if (!dir[0])
      k.missing(DIR_NAMES[d]);
    else
      k.drive_check(dir);
  }
  bool any_dir = false, any_des = false, any_msg = false;
  for (int a = 0; a < 26; ++a) {
    if (c.FILEDIR[a][0]) {
      any_dir = true;
      k.drive_check(c.FILEDIR[a]);
    }
    any_des |= c.FILEDES[a][0] != 0;
    any_msg |= c.MSGDES[a][0] != 0;
  }
  if (!any_dir) k.warn("Warning: No path information for FILEDIR_x fields\r\n");
  if (!any_des) k.warn("Warning: No description information for FILEDES_x fields\r\n");
  // A second pass, so that the general warnings come before those for single letters. A directory
  // without a description is only a warning, but a description without a directory is an error.
  for (int a = 0; a < 26; ++a) {
    char l = static_cast<char>('A' + a);
    if (c.FILEDIR[a][0] && !c.FILEDES[a][0])
      k.warn("Warning: No matching FILEDES_%c for FILEDIR_%c\r\n", l, l);
    if (c.FILEDES[a][0] && !c.FILEDIR[a][0]) {
      k.out.say("Error: No matching FILEDIR_%c for FILEDES_%c\r\n", l, l);
      ++k.t.errors;
    }
  }
  if (!any_msg) k.warn("Warning: No description information for MSGDES_x fields\r\n");
}

// c is the same object as k.c, passed again because it is writable here; only XCMD_CHAR is
// changed.
void check_board(checker& k, node_config& c) {
  k.need(c.BBS_NAME[0], "BBS_NAME");
  k.need(c.BBS_STARTED[0], "BBS_STARTED");
  if (c.TTL_CALLS == 0) k.warn("Warning: TTL_CALLS is at Zero!\r\n");
  k.need(c.SYSOP_FIRST[0], "SYSOP_FIRST");
  k.need(c.SYSOP_LAST[0], "SYSOP_LAST");
  // Equal values pass, and so do two absent ones (0 and 0). With PAGING_BEGIN alone the end is
  // still 0, so a begin above 0 is an error.
  if (c.PAGING_BEGIN > c.PAGING_END) {
    k.out.say("Error: PAGING_BEGIN is greater than PAGING_END in STARTUP.%d\r\n", k.node);
    ++k.t.errors;
  }
  k.need(c.OPEN_BOARD, "OPEN_BOARD");
  k.need(c.REUSE_DEL, "REUSE_DEL");
  k.need(c.NEWUSER_LVL, "NEWUSER_LVL");
  k.need(c.GET_PHONE, "GET_PHONE");
  k.need(c.GET_DOB, "GET_DOB");
  k.need(c.GET_COMPUTER, "GET_COMPUTER");
  k.need(c.GET_QUESTION, "GET_QUESTION");
  k.need(c.GET_ADDRESS, "GET_ADDRESS");
  k.need(c.GET_COMPANY, "GET_COMPANY");
  k.need(c.GET_DATEFMT, "GET_DATEFMT");
  k.need(c.GET_INTERESTS, "GET_INTERESTS");
  if (c.XCMD_CHAR == 0) c.XCMD_CHAR = '@';
  k.need(c.NEWUSER_TIME, "NEWUSER_TIME");
  k.need(c.LINES_SCREEN, "LINES_SCREEN");
  k.need(c.LOWEST_BAUD, "LOWEST_BAUD");
  const struct { const char* name; const char* list; } lists[] = {
      {"FILE_U_AREAS", c.FILE_U_AREAS}, {"FILE_D_AREAS", c.FILE_D_AREAS},
      {"FILE_L_AREAS", c.FILE_L_AREAS}, {"MSG_R_AREAS", c.MSG_R_AREAS},
      {"MSG_W_AREAS", c.MSG_W_AREAS},   {"MSG_L_AREAS", c.MSG_L_AREAS},
      {"DISP_CMDS", c.DISP_CMDS}};
  for (const auto& l : lists)
    if (!is_upper(l.list[0])) {
      k.out.say("Warning: No areas listed for %s\r\n", l.name);
      ++k.t.warnings;
    }
  k.need(c.RJE_AREA, "RJE_AREA");
  k.need(c.COMMENT_AREA, "COMMENT_AREA");
  k.need(c.STARTUP_TYPE, "STARTUP_TYPE");
  k.need(c.FILEDES_AREA, "FILEDES_AREA");
  k.need(c.PRIVMSG_AREA, "PRIVMSG_AREA");
  k.need(c.PRIVATE_MSGS, "PRIVATE_MSGS");
  k.need(c.DEL_MSGS, "DEL_MSGS");
  k.need(c.LOG_MSGS, "LOG_MSGS");
  k.need(c.SYSOP_LVL, "SYSOP_LVL");
  k.need(c.SYSOP_MAIL_LVL, "SYSOP_MAIL_LVL");
  k.need(c.DISPLAY_PW_FILES, "DISPLAY_PW_FILES");
  k.need(c.DL_BYTES, "DL_BYTES");
  k.need(c.DL_FILES, "DL_FILES");
  k.need(c.MAX_TIME_CALL, "MAX_TIME_CALL");
  k.need(c.DAILY_TIME, "DAILY_TIME");
  k.need(c.TIME_UNIT, "TIME_UNIT");
  k.need(c.PRORATE, "PRORATE");
  k.need(c.PRINTER[0], "PRINTER");
  k.need(c.NEW_MAIL, "NEW_MAIL");
}

std::string item_keyword(menu_id m, int i) {
  const menu_info& info = menu_of(m);
  return std::string(info.prefix) + info.items[i] + ":";
}

void check_menus(checker& k) {
  for (menu_id m : MENU_ORDER)
    for (int i = 0; i < menu_of(m).count; ++i)
      if (!menu_key(k.c, m, i) || !menu_level(k.c, m, i) || menu_text(k.c, m, i).empty())
        k.missing(item_keyword(m, i).c_str());
}

// A trailing '\' goes ("C:\" becomes "C:"); so does a trailing '/' of a
// Linux path other than the root itself.  All of them go, so that a stored
// directory reads back the same.
template <std::size_t N>
void drop_trailing_backslash(char (&dir)[N]) {
  // Walks back from the end and stops at the first character to keep: "/srv//" loses two slashes
  // and becomes "/srv". The n > 1 test keeps "/" itself, and "C:/" keeps its slash because it does
  // not start with one.
  for (std::size_t n = config_text(dir).size(); n > 0; --n) {
    char last = dir[n - 1];
    if (last != '\\' && !(last == '/' && n > 1 && dir[0] == '/')) break;
    dir[n - 1] = 0;
  }
}

// Compares each pair within one menu once, ignoring case, so 'q' and 'Q' clash while two menus may
// share a letter. Three equal letters make three pairs and count as three errors.
void check_duplicates(checker& k) {
  for (menu_id m : MENU_ORDER) {
    int n = menu_of(m).count;
    for (int i = 0; i < n; ++i)
      for (int j = i + 1; j < n; ++j) {
        char a = to_upper(menu_key(k.c, m, i)), b = to_upper(menu_key(k.c, m, j));
        if (a != b || a == 0) continue;  // an unset letter is reported missing
        k.out.say("Error: File STARTUP.%d: Duplicate menu selection letters:\r\n", k.node);
        k.out.say("       %s %c\r\n", item_keyword(m, i).c_str(), a);
        k.out.say("       %s %c\r\n", item_keyword(m, j).c_str(), b);
        ++k.t.errors;
      }
  }
}

}  // namespace

const char* default_menu_header(menu_id m) {
  // The titles name the host the system runs on.
  static const std::string prefix = "VORLAN " + platform::os_version().name + " BBS - ";
  // The order must follow the numeric values of menu_id, which index the array. Being static, the
  // strings outlive the call, so the returned pointer stays valid.
  static const std::string hdr[MENU_COUNT] = {prefix + "MAIN MENU", prefix + "MESSAGE MENU", prefix + "FILE MENU",
                                              prefix + "RJE MENU", prefix + "SYSOP MENU"};
  return hdr[static_cast<int>(m)].c_str();
}

// Returns a reference to the array rather than a pointer, so its size stays known to templates
// such as set_config_text.
char (&menu_header_field(node_config& c, menu_id m))[MENU_HDR_SIZE] {
  switch (m) {
    case menu_id::MAIN: return c.MAINMENU_HDR;
    case menu_id::MSG: return c.MSGMENU_HDR;
    case menu_id::FILES: return c.FILEMENU_HDR;
    case menu_id::RJE: return c.RJEMENU_HDR;
    case menu_id::SYS: break;
  }
  return c.SYSMENU_HDR;
}

const char (&menu_header_field(const node_config& c, menu_id m))[MENU_HDR_SIZE] {
  // The cast only lets both overloads share one switch; nothing is written, and the result is
  // const again.
  return menu_header_field(const_cast<node_config&>(c), m);
}

void set_config_defaults(node_config& c, int node) {
  // Must come first, as it would wipe any default set before it.
  std::memset(&c, 0, sizeof c);
  set_config_text(c.TARN_VERSION, TARN_VERSION_TEXT);
  // Zero cannot stand for "not given" in these flags, because it is a valid answer; check_config
  // tests for the marker instead.
  c.ENCRYPT_MAIL = c.GEO_PRIVACY = c.TRACK_UTILIZATION = FLAG_NOT_GIVEN;
  c.CMDIO = 5;
  c.PRTY_LEVEL = c.PRTY_CLASS = PRTY_NOT_GIVEN;
  for (menu_id m : MENU_ORDER) set_config_text(menu_header_field(c, m), default_menu_header(m));
  set_config_text(c.CPUTYPE_OVERRIDE, DEFAULT_CPUTYPE);
  set_config_text(c.DEVICENAME, node == CONSOLE_NODE ? "nul" : "COM" + std::to_string(node));
  c.SHOW_CALLERNUM = c.SHOW_DLS = 1;
  c.REMOTE_MAIL = c.CONFIRM_NEWRESP = 0;
  c.BADCMDMSG = c.NOANSI = c.NOXFRTIME = FLAG_NOT_GIVEN;
}

bool has_drive_or_root(const char* dir) {
  if (dir[0] == '/') return true;
  // An empty string fails on its first character, so dir[1] is not read past the terminator.
  return (is_upper(dir[0]) || is_lower(dir[0])) && dir[1] == ':';
}

check_totals check_config(node_config& c, int node, report& out) {
  checker k{c, node, out, {}};
  k.need(c.ACTIVE, "ACTIVE");
  k.need(c.PARENT_SERNUM, "PARENT_SERNUM");
  k.need(c.ENCRYPT_MAIL != FLAG_NOT_GIVEN, "ENCRYPT_MAIL");
  k.need(c.GEO_PRIVACY != FLAG_NOT_GIVEN, "GEO_PRIVACY");
  k.need(c.INACTIVITY_TIMER, "INACTIVITY_TIMER");
  bool console = node == CONSOLE_NODE;
  // Class and level are filled in separately and without a message, so a class that was given can
  // be joined by a default level.
  if (c.PRTY_CLASS == PRTY_NOT_GIVEN) c.PRTY_CLASS = console ? 1 : 2;
  if (c.PRTY_LEVEL == PRTY_NOT_GIVEN) c.PRTY_LEVEL = console ? 31 : 0;
  check_serial(k);
  check_result_codes(k);
  check_directories(k);
  check_board(k, c);
  check_menus(k);
  // Trimming comes after check_directories, so its messages quote the paths as they were given.
  for (int d = 0; d < DIR_COUNT; ++d) drop_trailing_backslash(config_dir(c, d));
  for (auto& dir : c.FILEDIR) drop_trailing_backslash(dir);
  check_duplicates(k);
  if (k.t.errors) out.say("%d Errors found in STARTUP.%d\r\n", k.t.errors, node);
  if (k.t.warnings) out.say("%d Warnings issued for STARTUP.%d\r\n", k.t.warnings, node);
  if (!k.t.errors) out.say("\r\n");
  return k.t;
}
