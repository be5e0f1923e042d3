/*
 * Turns a compiled node record back into STARTUP text. list_config loads the record and answers 1
 * with a message if that fails; otherwise it hands the record to print_config, which runs one
 * printer per section in a fixed order. The printers share no state: each reads the const record
 * and appends to the same report. Much of the code decides how an unset value appears, as a blank,
 * as an empty value or by leaving the line out, because the text is meant to be read again into
 * the same record.
 */
#include "config/config_listing.h"

#include <memory>
#include <string>

#include "common/node_config_io.h"
#include "config/config_checks.h"

namespace {

// Longest line the reader takes whole, CR LF not counted (it reads 100
// bytes, and the CR must be among them).
constexpr std::size_t LIST_LINE_MAX = 98;

// The array reference carries the field's size along to config_text. The result is a copy, so
// T(...).c_str() within a say call stays valid until that call has returned.
template <std::size_t N>
std::string T(const char (&field)[N]) {
  return std::string(config_text(field));
}
// A stored letter; an unset one shows as a blank, never as a 0 byte.
char shown(char c) { return c == '\0' ? ' ' : c; }
// For flags stored as numbers: any nonzero value gives Y. Fields that can hold FLAG_NOT_GIVEN are
// compared with it before they come here.
char yn_upper(std::uint8_t v) { return v ? 'Y' : 'N'; }
// The same for the parameters listed with small letters, such as SUB_FILEDEL and BLOCK_WRITES.
char yn_lower(std::uint8_t v) { return v ? 'y' : 'n'; }

// KEY (padded to WIDTH), the value and " ; COMMENT"; the comment is left
// out when the line would be too long to read back.
void text_line(report& out, const std::string& key, int width, const std::string& value,
               const char* comment) {
  std::string head = key;
  // Only a shorter key is resized, since resize would cut a longer one. TARN_COUNTRY: has 13
  // characters, so width 14 leaves one blank before the value.
  if (head.size() < static_cast<std::size_t>(width)) head.resize(static_cast<std::size_t>(width), ' ');
  std::string line = head + value;
  // The 3 stands for " ; ". With a 14-column key and the 21 characters of "Modem Startup Command",
  // a value of 60 just fits (14 + 60 + 3 + 21 = 98) and one of 61 loses the comment. The value
  // itself is not shortened, and a null comment adds nothing.
  if (comment && line.size() + 3 + std::string_view(comment).size() <= LIST_LINE_MAX)
    line += std::string(" ; ") + comment;
  line += "\r\n";
  // The finished line is passed with its length and not as the format of say, so a % in a modem
  // string isn't taken for a conversion.
  out.raw(line.data(), line.size());
}

// Goes through the whole array instead of stopping at a 0 byte, and skips whatever isn't a capital
// letter: the bytes A, 0, C give "AC". A list without letters gives an empty string.
std::string letters_of(const char (&list)[AREA_LIST_SIZE]) {
  std::string s;
  for (char c : list)
    if (c >= 'A' && c <= 'Z') s.push_back(c);
  return s;
}

// Each heading line starts with a semicolon, which makes it a comment in STARTUP text and keeps it
// out of the record.
void print_heading(int x, const platform::DateTime& now, report& out) {
  static const char* const days[] = {"Sunday", "Monday", "Tuesday", "Wednesday",
                                     "Thursday", "Friday", "Saturday"};
  static const char* const months[] = {"January", "February", "March",     "April",
                                       "May",     "June",     "July",      "August",
                                       "September", "October", "November", "December"};
  out.say(";\r\n; DATA as extracted from TARNINIT.%d\r\n;\r\n", x);
  char date[96];
  // Both indexes are folded into their tables even for odd input. The weekday counts from 0 for
  // Sunday, and -1 becomes 6, Saturday; the month counts from 1, so 12 gives index 11, December,
  // and 0 also ends at 11.
  std::snprintf(date, sizeof date, "; Printed on %s - %s %d, %d - %02d:%02d.%02d",
                days[(now.weekday % 7 + 7) % 7], months[((now.month - 1) % 12 + 12) % 12], now.day,
                now.year, now.hour, now.minute, now.second);
  out.say("%s\r\n;\r\n", date);
}

// X is the number the listing was asked for and appears only in the DEVICENAME comment; the NODE
// line shows the number stored in the record.
void print_modem(const node_config& c, int x, report& out) {
  out.say("; ------ Modem Settings ------\r\n;\r\n");
  out.say("ACTIVE:       %c ; y=active, n=inactive\r\n", shown(c.ACTIVE));
  out.say("TARN_VERSION: %s ; TARN Version #\r\n", T(c.TARN_VERSION).c_str());
  // Ten digits, as the reader requires them.
  out.say("PARENT_SERNUM: %010lu ; Serial# of Parent (Main Vorlan board - ie: server)\r\n",
          static_cast<unsigned long>(c.PARENT_SERNUM));
  out.say("ENCRYPT_MAIL: %c ; Encrypt Mail? (Y=yes, N=no)\r\n", yn_upper(c.ENCRYPT_MAIL));
  out.say("GEO_PRIVACY:  %c ; Geographic Privacy? (Y=yes, N=no)\r\n", yn_upper(c.GEO_PRIVACY));
  // The cast gives %lu the unsigned long it expects, whatever the width of the field. The other
  // casts in the printers serve the same purpose for their formats.
  out.say("INACTIVITY_TIMER: %lu ; # seconds (180-1800) of inactivity for autologoff\r\n",
          static_cast<unsigned long>(c.INACTIVITY_TIMER));
  // A flag that was not given gets no line, because Y or N here would turn it into a given one on
  // the next read.
  if (c.TRACK_UTILIZATION != FLAG_NOT_GIVEN)
    out.say("TRACK_UTILIZATION:  %c ; Y=Track BBS utilization, N=do NOT track\r\n",
            yn_upper(c.TRACK_UTILIZATION));
  text_line(out, "TARN_MODEM:", 14, T(c.TARN_MODEM), "Modem description (up to 25 chars)");
  text_line(out, "TARN_COUNTRY:", 14, T(c.TARN_COUNTRY), "Country (up to 20 chars)");
  out.say("DATEFORMAT:   %c ; Date Format (E=Europe, U=USA)\r\n", shown(c.DATEFORMAT));
  if (c.SERVERNAME[0]) text_line(out, "SERVERNAME:", 14, T(c.SERVERNAME), "Server (blank if none)");
  out.say(";\r\n; - - - Remove the following two \"PRTY\" lines for default priorities\r\n;\r\n");
  // Going through uint16_t keeps the number within 0-65535: a stored -1 would print as 65535 and
  // not as a ten-digit value.
  out.say("PRTY_CLASS:   %u ; Priority Class (0=dflt, 1=Idle, 2=Reg, 3=TimeCrit, 4=Fg)\r\n",
          static_cast<unsigned>(static_cast<std::uint16_t>(c.PRTY_CLASS)));
  // Two digits with a leading zero, so level 0 prints as 00 and level 31 as 31.
  out.say("PRTY_LEVEL:  %02u ; Priority Level (0=lowest, 31=highest)\r\n",
          static_cast<unsigned>(static_cast<std::uint16_t>(c.PRTY_LEVEL)));
  out.say(";\r\n");
  out.say("YMODEMG:      %c ; Allow Ymodem-G for non error-correcting modems? (Y/N)\r\n",
          yn_upper(c.YMODEMG));
  // Listed also when 0, so a re-read does not bring back the default 5.
  out.say("CMDIO:        %u ; I/O method for CMD.EXE from Sysop Menu\r\n", c.CMDIO);
  // The key alone takes 16 characters, so the width is 17 here instead of the usual 14.
  if (c.VERBOSE_CONNECT[0])
    text_line(out, "VERBOSE_CONNECT:", 17, T(c.VERBOSE_CONNECT), "Usually CONNECT or CARRIER");
  out.say("ANNOUNCE_ONLY:%c ; y=yes (announce only), n=no (regular BBS operation)\r\n",
          shown(c.ANNOUNCE_ONLY));
  // The console is the highest node number, so NODE_COUNT serves both as the end of the range and
  // as the console's number.
  out.say("NODE:         %d ; communications node 1, 2, ... %d (%d=console)\r\n", c.NODE,
          NODE_COUNT, NODE_COUNT);
  if (c.DEVICENAME[0]) {
    std::string comment = "Device name for node " + std::to_string(x);
    text_line(out, "DEVICENAME:", 14, T(c.DEVICENAME), comment.c_str());
  }
  out.say("BAUDRATE:     %u ; 110,150,300,600,1200,2400,4800,9600,19200,38400\r\n", c.BAUDRATE);
  out.say("PARITY:       %c ; N,E,O,M, or S (None,Even,Odd,Mark,Space)\r\n", shown(c.PARITY));
  out.say("DATABITS:     %d ; 5, 6, 7, or 8\r\n", c.DATABITS);
  out.say("STOPBITS:     %s ; 1, 1.5, or 2\r\n", T(c.STOPBITS).c_str());
  out.say("WAITCARRIER:  %d ; 1 to 255 seconds\r\n", c.WAITCARRIER);
  // The modem strings go through text_line because they can be long: after the 14-column key, 84
  // characters are left up to LIST_LINE_MAX, and a comment that no longer fits is dropped.
  text_line(out, "MODEMRESET:", 14, T(c.MODEMRESET), "Usually AT Z");
  text_line(out, "STARTUP1:", 14, T(c.STARTUP1), "Modem Startup Command");
  text_line(out, "STARTUP2:", 14, T(c.STARTUP2), "Modem Startup Command");
  text_line(out, "STARTUP3:", 14, T(c.STARTUP3), "Modem Startup Command");
  text_line(out, "REINIT:", 14, T(c.REINIT), "Modem Reinitialization string");
  out.say("DELAY1:       %d ; Modem Delay 1\r\n", c.DELAY1);
  out.say("DELAY2:       %d ; Modem Delay 2\r\n", c.DELAY2);
  out.say("DELAY3:       %d ; Modem Delay 3\r\n", c.DELAY3);
  out.say("DTELOCKED:    %c ; y=Lock DTE at BAUDRATE, n=do not lock\r\n", shown(c.DTELOCKED));
  // The letter is printed as stored in both branches; they differ in the comment, which mentions
  // the callback choice just for a node that uses it.
  if (c.ANSWERTYPE == 'c' || c.ANSWERTYPE == 'C')
    out.say("ANSWERTYPE:   %c ; r=ring detect, a=autoanswer, c=dedicated CALLBACK node\r\n",
            shown(c.ANSWERTYPE));
  else
    out.say("ANSWERTYPE:   %c ; r=ring detect, a=autoanswer\r\n", shown(c.ANSWERTYPE));
  out.say("OPENMODE:     %c ; s=shared mode, n=nonshared mode\r\n", shown(c.OPENMODE));
  out.say("ANSWERCMD:    %s ; Modem answer command\r\n", T(c.ANSWERCMD).c_str());
  out.say("ONHOOK:       %s ; Modem command to go onhook (hangup)\r\n", T(c.ONHOOK).c_str());
  out.say("OFFHOOK:      %s ; Modem command to go offhook\r\n", T(c.OFFHOOK).c_str());
  out.say("ESC_CMDMODE:  %s ; Escape Command (enter cmd mode)\r\n", T(c.ESC_CMDMODE).c_str());
  out.say("ESC_GRDTIME:  %d ; Escape Command Guard Time (ms)\r\n", c.ESC_GRDTIME);
  out.say("GO_ONLINE:    %s ; Go back online (leave ESC_CMD)\r\n", T(c.GO_ONLINE).c_str());
  out.say("END_OFFHOOK:  %c ; Place phone offhook at TARN termination (y=yes,n=no)\r\n",
          shown(c.END_OFFHOOK));
}

// Result codes are listed as a whole table or not at all. One code set in RC is enough to list
// each speed, the unset ones with an empty value.
void print_result_codes(const node_config& c, report& out) {
  bool any = false;
  for (const auto& code : c.RC) any |= code[0] != 0;
  if (any)
    for (int k = 0; k < RC_SPEED_COUNT; ++k) {
      std::string key = "RC_" + std::to_string(RC_SPEEDS[k]) + ":";
      out.say("%-14s%s ; Result Code for %u %s\r\n", key.c_str(), T(c.RC[k]).c_str(),
              RC_SPEEDS[k], RC_SPEEDS[k] == 9600 ? "buad" : "baud");
    }
  // Not given (no result codes) stays unlisted: a 0 byte does not read back.
  if (c.ERRORCHECK)
    out.say("ERRORCHECK:   %c ; y=error correcting (EC) modem (ie: MNP/ARQ), n=none\r\n",
            shown(c.ERRORCHECK));
  static const char* const tags[ERC_FAMILY_COUNT] = {"EC Result Code", "EC Result Code A",
                                                     "EC Result Code B"};
  // The same rule is applied to each family by itself: a family without any code is skipped, while
  // one with a single code lists all its speeds.
  for (int f = 0; f < ERC_FAMILY_COUNT; ++f) {
    const erc_block& b = erc_family(c, f);
    bool set = false;
    for (int k = 0; k < RC_SPEED_COUNT; ++k) set |= !erc_code(b, k).empty();
    if (!set) continue;
    for (int k = 0; k < RC_SPEED_COUNT; ++k) {
      std::string key = std::string(ERC_FAMILY_NAMES[f]) + "_" + std::to_string(RC_SPEEDS[k]) + ":";
      // The copy into a std::string supplies the closing 0 byte that %s needs.
      out.say("%-14s%s ; %s for %u baud\r\n", key.c_str(), std::string(erc_code(b, k)).c_str(),
              tags[f], RC_SPEEDS[k]);
    }
  }
}

// Directories and descriptions are listed even when empty, as a key with nothing after it, so each
// section has the same number of lines for any record. The lines carry no comment, which leaves
// the room to the value.
void print_directories(const node_config& c, report& out) {
  out.say(";\r\n; ------ Directory Paths (up to %d chars each) ------\r\n;\r\n",
          static_cast<int>(DIR_MAX_LEN));
  // One index serves both the name and the field, so DIR_NAMES and config_dir must keep the same
  // order; otherwise a path would be listed under another key.
  for (int d = 0; d < DIR_COUNT; ++d) {
    std::string key = std::string(DIR_NAMES[d]) + ":";
    out.say("%-14s%s\r\n", key.c_str(), T(config_dir(c, d)).c_str());
  }
  out.say(";\r\n; ------ File Directories (up to %d chars each) ------\r\n;\r\n",
          static_cast<int>(DIR_MAX_LEN));
  // The sum 'A' + a is the int that %c takes; a runs from 0 to 25, giving A to Z.
  for (int a = 0; a < 26; ++a) out.say("FILEDIR_%c: %s\r\n", 'A' + a, T(c.FILEDIR[a]).c_str());
  out.say(";\r\n; ------ File Directory Descriptions (up to 40 chars each) ------\r\n;\r\n");
  for (int a = 0; a < 26; ++a) out.say("FILEDES_%c: %s\r\n", 'A' + a, T(c.FILEDES[a]).c_str());
  out.say(";\r\n; ------ Message Area Descriptions (up to 40 chars each) ------\r\n;\r\n");
  for (int a = 0; a < 26; ++a) out.say("MSGDES_%c:  %s\r\n", 'A' + a, T(c.MSGDES[a]).c_str());
}

// The fields come in two kinds that must not be mixed up: letters stored as typed go through
// shown, flags stored as numbers through yn_upper. A flag of 1 passed to shown would put a byte of
// value 1 into the text instead of Y.
void print_users(const node_config& c, report& out) {
  out.say(";\r\n; ------ BBS Parameters ------\r\n;\r\n");
  out.say("BBS_NAME:     %s\r\n", T(c.BBS_NAME).c_str());
  out.say("BBS_STARTED:  %s\r\n", T(c.BBS_STARTED).c_str());
  out.say("TTL_CALLS:    %ld\r\n", static_cast<long>(c.TTL_CALLS));
  out.say("SYSOP_FIRST:  %s\r\n", T(c.SYSOP_FIRST).c_str());
  out.say("SYSOP_MIDDLE: %s\r\n", T(c.SYSOP_MIDDLE).c_str());
  out.say("SYSOP_LAST:   %s\r\n", T(c.SYSOP_LAST).c_str());
  out.say("PAGING_BEGIN: %lu ; Beginning Paging time in seconds (0-86399)\r\n",
          static_cast<unsigned long>(c.PAGING_BEGIN));
  out.say("PAGING_END:   %lu ; Ending Paging time in seconds (0-86399)\r\n",
          static_cast<unsigned long>(c.PAGING_END));
  out.say("OPEN_BOARD:   %c ; y=open board, n=closed board\r\n", shown(c.OPEN_BOARD));
  out.say("REUSE_DEL:    %c ; y=reuse deleted IDnums for new users\r\n", shown(c.REUSE_DEL));
  out.say("NEWUSER_LVL:  %d ; Security Level for new users\r\n", c.NEWUSER_LVL);
  out.say("CONFIRM_NEWRESP: %c ; y=confirm new user logon responses, n=don't\r\n",
          yn_upper(c.CONFIRM_NEWRESP));
  out.say("GET_PHONE:    %c ; Get newuser's phone # (y/n)\r\n", shown(c.GET_PHONE));
  out.say("GET_DOB:      %c ; Get newuser's date of birth (y/n)\r\n", shown(c.GET_DOB));
  out.say("GET_COMPUTER: %c ; Get newuser's computer type (y/n)\r\n", shown(c.GET_COMPUTER));
  out.say("GET_QUESTION: %c ; Force newuser's questionairre (y/n)\r\n", shown(c.GET_QUESTION));
  out.say("GET_COMPANY:  %c ; Get newuser's company name (y/n)\r\n", shown(c.GET_COMPANY));
  out.say("GET_ADDRESS:  %c ; Get newuser's address info (y/n)\r\n", shown(c.GET_ADDRESS));
  out.say("GET_DATEFMT:  %c ; Get newuser's Date Format (y/n)\r\n", shown(c.GET_DATEFMT));
  out.say("GET_INTERESTS: %c ; Get newuser's areas of Interest (y/n)\r\n", shown(c.GET_INTERESTS));
  // An adjustment of 0 gets no line.
  if (c.MORE_ADJUST) out.say("MORE_ADJUST: %d ; Adjustment to \"More\" prompt\r\n", c.MORE_ADJUST);
  // The line appears only when the flag is set, so the letter can be a fixed y; a missing line
  // stands for no.
  if (c.DATEPROMPT_MIXED) out.say("DATEPROMPT_MIXED: %c ; Mixed Case for Date Prompts (y/n)\r\n", 'y');
  out.say("XCMD_CHAR: %c ; XCMD command character (default=@)\r\n", shown(c.XCMD_CHAR));
  out.say("SHOW_CALLERNUM: %c ; Show Caller Number for node\r\n", yn_upper(c.SHOW_CALLERNUM));
  out.say("SHOW_DLS: %c ; Show number of Downloads/file during file listings (Y/N)\r\n",
          yn_upper(c.SHOW_DLS));
  out.say("REMOTE_MAIL: %c ; Default RMAIL setting for new users (Y/N)\r\n", yn_upper(c.REMOTE_MAIL));
  out.say("NEWUSER_TIME: %ld ; Newuser Time Limit (minutes)\r\n", static_cast<long>(c.NEWUSER_TIME));
  out.say("LINES_SCREEN: %d ; Newuser default for lines per screen\r\n", c.LINES_SCREEN);
  out.say("LOWEST_BAUD:  %d ; Lowest baud rate allowed\r\n", c.LOWEST_BAUD);
}

void print_areas(const node_config& c, report& out) {
  // The table holds references to the arrays inside C, not copies, so it is built anew on each
  // call and can't be static. The reference type also fixes the array size, which letters_of
  // requires; a list of another size would not compile.
  const struct { const char* head; const char (&list)[AREA_LIST_SIZE]; const char* tail; } lists[] = {
      {"FILE_U_AREAS: ", c.FILE_U_AREAS, " ; File Upload Areas\r\n"},
      {"FILE_D_AREAS: ", c.FILE_D_AREAS, " ; File Download Areas\r\n"},
      {"FILE_L_AREAS: ", c.FILE_L_AREAS, " ; File List Areas\r\n"},
      {"MSG_R_AREAS: ", c.MSG_R_AREAS, " ; Message Read Areas\r\n"},
      {"MSG_W_AREAS: ", c.MSG_W_AREAS, " ; Message Write Areas\r\n"},
      {"MSG_L_AREAS: ", c.MSG_L_AREAS, " ; Message List Areas\r\n"},
      {"DISP_CMDS: ", c.DISP_CMDS, " ; \"Display\" Commands (@A-@Z)\r\n"}};
  // A list without letters still gets its line, with the comment right after the key.
  for (const auto& l : lists) out.say("%s%s%s", l.head, letters_of(l.list).c_str(), l.tail);
  out.say("RJE_AREA:     %c ; File section area letter for placement of RJE results\r\n", shown(c.RJE_AREA));
  out.say("COMMENT_AREA: %c ; Message area for Comments\r\n", shown(c.COMMENT_AREA));
  out.say("STARTUP_TYPE: %c ; Session Startup Type (F=Fullscreen, W=Windowed\r\n", shown(c.STARTUP_TYPE));
  out.say("FILEDES_AREA: %c ; Message area for file descriptions\r\n", shown(c.FILEDES_AREA));
  out.say("PRIVMSG_AREA: %c ; Message area for private messages\r\n", shown(c.PRIVMSG_AREA));
  out.say("PRIVATE_MSGS: %c ; Allow Private Messages (y/n)\r\n", shown(c.PRIVATE_MSGS));
  out.say("VERIFY_PHONE: %d ; Verify Ph# after every x calls (0-255)\r\n", c.VERIFY_PHONE);
  out.say("VERIFY_DOB:   %d ; Verify DOB after every x calls (0-255)\r\n", c.VERIFY_DOB);
  out.say("DEL_MSGS:     %c ; Allow Message deletion (y/n)\r\n", shown(c.DEL_MSGS));
  out.say("LOG_MSGS:     %c ; Report messages read to log (y/n)\r\n", shown(c.LOG_MSGS));
  out.say("LOG_TIME:     %c ; Prefix timestamp (hh:mm.ss) to activity log statments (y/n)\r\n",
          yn_upper(c.LOG_TIME));
}

// Mixes all the ways of printing a value: stored letters, numeric flags in large or small letters,
// area lists and one free text. A new line here must use the helper that fits how its field is
// stored.
void print_limits(const node_config& c, report& out) {
  out.say("SYSOP_LVL:    %d ; Sysop Security Level\r\n", c.SYSOP_LVL);
  out.say("SYSOP_MAIL_LVL:   %d ; Security Level to read private sysop mail\r\n", c.SYSOP_MAIL_LVL);
  out.say("DISPLAY_PW_FILES: %c ; Display Password Protected Files (y/n)\r\n", shown(c.DISPLAY_PW_FILES));
  out.say("UPLOAD_COMP:  %d ; Upload Compensation (0-255) minutes\r\n", c.UPLOAD_COMP);
  out.say("MSG_COMP:     %d ; Message Compensation (0-255) seconds/word\r\n", c.MSG_COMP);
  out.say("UL_DL_RATIO:  %d ; Upload/Download Ratio\r\n", c.UL_DL_RATIO);
  out.say("DL_BYTES:     %lu ; Download Bytes allowed per day\r\n", static_cast<unsigned long>(c.DL_BYTES));
  out.say("DL_FILES:     %d ; Number of files allowed to download per day\r\n", c.DL_FILES);
  out.say("MAX_TIME_CALL: %d ; Maximum time limit for any caller\r\n", c.MAX_TIME_CALL);
  out.say("DAILY_TIME:   %d ; Daily time limit for new user\r\n", c.DAILY_TIME);
  out.say("TIME_UNIT:    %c ; D=Daily, W=Weekly, M=Monthly, Y=Yearly\r\n", shown(c.TIME_UNIT));
  out.say("PRORATE:      %c ; y=Prorate for weekly, monthly & yearly users, n=no prorate\r\n", shown(c.PRORATE));
  // The device name is free text, so it goes through text_line with its length check.
  text_line(out, "PRINTER:", 14, T(c.PRINTER), "printer device name (ie: PRN, COM3, LPT2, etc)");
  out.say("SUB_FILEDEL:  %c ; y=delete upload credit if user deletes file, n=keep ul credit\r\n",
          yn_lower(c.SUB_FILEDEL));
  out.say("FREE_DL_AREAS: %s ; Download Areas not affecting DL/UL ratio\r\n",
          letters_of(c.FREE_DL_AREAS).c_str());
  out.say("BLOCK_WRITES: %c ; Use Block Writes when no XCMD in display file. y=yes, n=no\r\n",
          yn_lower(c.BLOCK_WRITES));
  out.say("NEW_MAIL:     %c ; A=Ask, F=Force, B=Bypass new mail check file.\r\n", shown(c.NEW_MAIL));
  out.say("VERIFY_GOODBYE: %c ; Y=Verify Goodbye, N=No verify (just log off)\r\n",
          yn_upper(c.VERIFY_GOODBYE));
  // This flag and the next two follow the rule of TRACK_UTILIZATION: one that was not given leaves
  // no line, so it is still not given after a re-read.
  if (c.BADCMDMSG != FLAG_NOT_GIVEN)
    out.say("BADCMDMSG:    %c ; Y=Issue Message for unauthorized menu commands, N=don't\r\n",
            yn_upper(c.BADCMDMSG));
  if (c.NOANSI != FLAG_NOT_GIVEN)
    out.say("NOANSI:       %c ; Y=Deactive ANSI color, N=ANSI color ok\r\n", yn_upper(c.NOANSI));
  if (c.NOXFRTIME != FLAG_NOT_GIVEN)
    out.say("NOXFRTIME:    %c ; Y=Timer inactive for file xfers, N=Normal BBS xfr operation\r\n",
            yn_upper(c.NOXFRTIME));
}

void print_menus(const node_config& c, report& out) {
  // Each entry names its own menu, so the order of this table decides nothing but the order of the
  // lines.
  static const struct { menu_id m; const char* key; } hdrs[] = {
      {menu_id::MAIN, "MAINMENU_HDR: "}, {menu_id::FILES, "FILEMENU_HDR: "},
      {menu_id::MSG, "MSGMENU_HDR: "},   {menu_id::RJE, "RJEMENU_HDR: "},
      {menu_id::SYS, "SYSMENU_HDR: "}};
  for (const auto& h : hdrs) {
    std::string t = T(menu_header_field(c, h.m));
    // A title equal to the default is left out, and set_config_defaults must then supply it on a
    // re-read. The std::string on the left makes this a comparison of texts, not of pointers.
    if (t != default_menu_header(h.m)) out.say("%s%s\r\n", h.key, t.c_str());
  }
  // Treated like the menu titles: a line appears just when the text differs from the default.
  if (T(c.CPUTYPE_OVERRIDE) != DEFAULT_CPUTYPE)
    out.say("CPUTYPE_OVERRIDE: %s\r\n", T(c.CPUTYPE_OVERRIDE).c_str());
  // Indexed by the number of the menu_id, so the order must follow the enum, where the message
  // menu stands before the file menu. MENU_ORDER below decides merely in which sequence the menus
  // are printed.
  static const char* const titles[MENU_COUNT] = {"Main", "Message", "File", "RJE", "Sysop"};
  for (menu_id m : MENU_ORDER) {
    out.say(";\r\n; ------ %s Menu Definition ------\r\n;\r\n", titles[static_cast<int>(m)]);
    const menu_info& info = menu_of(m);
    for (int i = 0; i < info.count; ++i) {
      std::string key = std::string(info.prefix) + info.items[i] + ":";
      // Writes the three parts an item needs, as in "MAINMENU_FILE: m,10,File menu": letter,
      // level, text. The level must be there even when it is 0. The key is padded to 20 columns,
      // and an unset letter becomes a blank before the first comma.
      out.say("%-20s %c,%d,%s\r\n", key.c_str(), shown(menu_key(c, m, i)), menu_level(c, m, i),
              std::string(menu_text(c, m, i)).c_str());
    }
  }
}

}  // namespace

// The sections just append to OUT, so the order of these calls is the order of the text. The time
// comes in as a parameter, which lets a caller ask for a fixed heading.
void print_config(const node_config& c, int x, const platform::DateTime& now, report& out) {
  print_heading(x, now, out);
  print_modem(c, x, out);
  print_result_codes(c, out);
  print_directories(c, out);
  print_users(c, out);
  print_areas(c, out);
  print_limits(c, out);
  print_menus(c, out);
}

int list_config(int x, report& out) {
  std::string name = "tarninit." + std::to_string(x);
  // The record lives on the heap and is freed on each of the returns below.
  auto c = std::make_unique<node_config>();
  config_load_result r = load_node_config(name, *c);
  // Each failure prints its own message and returns 1 before anything is listed. There is no
  // default label, so a compiler that warns about unhandled enum values points out a status added
  // later.
  switch (r.status) {
    case config_load_status::OK:
      break;
    case config_load_status::NOT_FOUND:
      out.say("Error: File \"%s\" not found!\r\n", name.c_str());
      return 1;
    case config_load_status::OPEN_FAILED:
      out.say("Error opening file \"%s\"\r\n", name.c_str());
      return 1;
    case config_load_status::BAD_SIZE:
      out.say("Error - \"%s\" is not %d bytes in length!\r\n", name.c_str(),
              static_cast<int>(NODE_CONFIG_SIZE));
      return 1;
    case config_load_status::READ_FAILED:
      out.say("Error reading \"%s\"\r\n", name.c_str());
      return 1;
    // The message quotes the version held in the record, so load_node_config must have filled *c
    // by the time it answers this status.
    case config_load_status::BAD_VERSION:
      out.say("Version Error: TARNINIT.%d is for v%s - MAKETARN.EXE is for v%s\r\n", x,
              T(c->TARN_VERSION).c_str(), TARN_VERSION_TEXT);
      return 1;
  }
  // The clock is read after a successful load, so the heading shows the time of the listing and
  // not that of the record.
  print_config(*c, x, platform::now_local(), out);
  return 0;
}
