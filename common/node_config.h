#pragma once
// node_config: the configuration of one node, the file TARNINIT.n and the
// supervisor's shared segment image of it.  Bytes 0-9586 are written by
// maketarn from STARTUP.n; bytes 9587-14522 are the run-time part through
// which the supervisor and the node's session talk (one slot per node for
// the who-is-on lines, the group chat and the line handles).
//
// Layout only, plus small bounded accessors.  Integers are little-endian,
// texts NUL-terminated inside their field; the record has no padding.
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "common/field_text.h"

inline constexpr int NODE_COUNT = 17;           // nodes 1..17
inline constexpr int CONSOLE_NODE = NODE_COUNT; // the last node is the console
inline constexpr std::size_t NODE_CONFIG_SIZE = 14523;
inline constexpr std::size_t NODE_CONFIG_PART_SIZE = 9587;  // configuration part
inline constexpr char TARN_VERSION_TEXT[] = "6.00D2";
inline constexpr std::size_t VERSION_CHECK_LEN = sizeof TARN_VERSION_TEXT;  // 7, terminator included

// 8-bit flags that may be left unset hold this (ENCRYPT_MAIL, GEO_PRIVACY,
// TRACK_UTILIZATION, BADCMDMSG, NOANSI, NOXFRTIME).
inline constexpr std::uint8_t FLAG_NOT_GIVEN = 255;
// PRTY_LEVEL and PRTY_CLASS before maketarn fills them.
inline constexpr std::int16_t PRTY_NOT_GIVEN = -1;

inline constexpr std::size_t DIR_FIELD_SIZE = 66;    // 65 characters and the zero
inline constexpr std::size_t DIR_MAX_LEN = 65;
inline constexpr std::size_t AREA_LIST_SIZE = 26;    // full list has no terminator
inline constexpr std::size_t MODEM_CMD_SIZE = 81;
inline constexpr std::size_t MENU_TEXT_SIZE = 41;
inline constexpr std::size_t MENU_HDR_SIZE = 61;
inline constexpr std::size_t STATUS_LINE_SIZE = 77;
inline constexpr std::size_t NODE_LINE_SIZE = 81;    // WHO_LINE1/2, CHAT_LINE

// Result-code speeds, in slot order (RC_ and the ERC families).
inline constexpr int RC_SPEED_COUNT = 11;
inline constexpr std::uint16_t RC_SPEEDS[RC_SPEED_COUNT] = {
    110, 150, 300, 600, 1200, 2400, 4800, 9600, 12000, 14400, 19200};
inline constexpr std::size_t RC_SLOT_SIZE = 4;       // RC_ codes: 3 characters
// ERC, ERCA, ERCB: 62-byte blocks; 12000 and 14400 hold 3 characters, the
// others 5.
inline constexpr std::size_t ERC_BLOCK_SIZE = 62;
inline constexpr std::size_t ERC_SLOT_OFFSET[RC_SPEED_COUNT] = {
    0, 6, 12, 18, 24, 30, 36, 42, 48, 52, 56};
inline constexpr std::size_t ERC_SLOT_SIZE[RC_SPEED_COUNT] = {
    6, 6, 6, 6, 6, 6, 6, 6, 4, 4, 6};

// The twelve system directories, in field order (index k of the family).
enum dir_index : int {
  PROGRAM_DIR_K, SESSION_DIR_K, BULLETIN_DIR_K, MENU_DIR_K, HELP_DIR_K,
  DISPLAY_DIR_K, EXTERNAL_DIR_K, RJE_DIR_K, MSG_DIR_K, WORK_DIR_K,
  USERS_DIR_K, SYSOUT_DIR_K, DIR_COUNT
};
inline constexpr const char* DIR_NAMES[DIR_COUNT] = {
    "PROGRAM_DIR", "SESSION_DIR", "BULLETIN_DIR", "MENU_DIR", "HELP_DIR",
    "DISPLAY_DIR", "EXTERNAL_DIR", "RJE_DIR", "MSG_DIR", "WORK_DIR",
    "USERS_DIR", "SYSOUT_DIR"};

// SESSION_STATE values.
inline constexpr std::uint8_t SESSION_IDLE = 0;
inline constexpr std::uint8_t SESSION_SERIAL = 1;
inline constexpr std::uint8_t SESSION_PIPE = 253;
inline constexpr std::uint8_t SESSION_LOCAL = 254;
inline constexpr std::uint8_t SESSION_END_NOW = 255;
// SESSION_ACTIVITY values: who owns the caller's line.
inline constexpr std::uint8_t ACTIVITY_MENUS = 0;
inline constexpr std::uint8_t ACTIVITY_TRANSFER = 1;   // transfer, archive viewer
inline constexpr std::uint8_t ACTIVITY_EDITOR = 2;     // message editor, child program
// USER_WRITEBACK values.
inline constexpr std::uint8_t WRITEBACK_USER = 1;
inline constexpr std::uint8_t WRITEBACK_IGNORE_STOP = 2;
// RMAIL_STATE values.
inline constexpr char RMAIL_RUNNING = 'M';
inline constexpr char RMAIL_IDLE = 'U';
// CLIENT_KIND values.
inline constexpr char CLIENT_ASK = 'H';   // must be asked (0xFF 0x01) before each read
inline constexpr char CLIENT_FULL = 'F';

#pragma pack(push, 1)

// One ERC, ERCA or ERCB block; slot k as ERC_SLOT_OFFSET/ERC_SLOT_SIZE.
struct erc_block {
  char S110[6];
  char S150[6];
  char S300[6];
  char S600[6];
  char S1200[6];
  char S2400[6];
  char S4800[6];
  char S9600[6];
  char S12000[4];
  char S14400[4];
  char S19200[6];
};

struct node_config {
  // ---- configuration part (maketarn) ----
  char ACTIVE;                        // 'y' / 'n'
  char TARN_VERSION[10];              // "6.00D2"
  char TARN_MODEM[26];
  char TARN_COUNTRY[21];
  char DATEFORMAT;                    // 'E' / 'U'
  char ANNOUNCE_ONLY;                 // 'y' / 'n'
  std::uint8_t NODE;
  std::uint16_t BAUDRATE;
  char PARITY;                        // n e o m s
  std::uint8_t DATABITS;
  char STOPBITS[4];                   // "1", "1.5", "2"
  std::uint8_t WAITCARRIER;
  char MODEMRESET[81];
  char STARTUP1[81];
  char STARTUP2[81];
  char STARTUP3[81];
  char REINIT[81];
  std::int16_t DELAY1;
  std::int16_t DELAY2;
  std::int16_t DELAY3;
  char DTELOCKED;                     // 'y' / 'n'
  char ANSWERTYPE;                    // 'r' / 'a' / 'c'
  char OPENMODE;                      // 's' / 'n'
  char ANSWERCMD[11];
  char ONHOOK[11];
  char OFFHOOK[11];
  char ESC_CMDMODE[11];
  std::int16_t ESC_GRDTIME;
  char GO_ONLINE[11];
  char END_OFFHOOK;                   // 'Y' / 'N'
  char RC[RC_SPEED_COUNT][4];         // RC_110 .. RC_19200
  char ERRORCHECK;                    // 'y' / 'n'
  erc_block ERC;
  erc_block ERCA;
  erc_block ERCB;
  char DEVICENAME[31];
  char PROGRAM_DIR[66];
  char SESSION_DIR[66];
  char BULLETIN_DIR[66];
  char MENU_DIR[66];
  char HELP_DIR[66];
  char DISPLAY_DIR[66];
  char EXTERNAL_DIR[66];
  char RJE_DIR[66];
  char MSG_DIR[66];
  char WORK_DIR[66];
  char USERS_DIR[66];
  char SYSOUT_DIR[66];
  char FILEDIR[26][66];               // FILEDIR_A .. FILEDIR_Z
  char FILEDES[26][41];               // FILEDES_A .. FILEDES_Z
  char MSGDES[26][41];                // MSGDES_A .. MSGDES_Z
  char BBS_NAME[41];
  char BBS_STARTED[21];
  std::int32_t TTL_CALLS;
  char SYSOP_FIRST[21];
  char SYSOP_MIDDLE[11];
  char SYSOP_LAST[21];
  std::uint32_t PAGING_BEGIN;         // seconds of the day
  std::uint32_t PAGING_END;
  char OPEN_BOARD;
  char REUSE_DEL;
  std::int16_t NEWUSER_LVL;
  char GET_PHONE;
  char GET_DOB;
  char GET_COMPUTER;
  char GET_QUESTION;
  char GET_COMPANY;
  char GET_ADDRESS;
  std::int32_t NEWUSER_TIME;
  std::int16_t LINES_SCREEN;
  std::int16_t LOWEST_BAUD;
  char FILE_U_AREAS[26];              // area lists: letters, 0-ended if < 26
  char FILE_D_AREAS[26];
  char FILE_L_AREAS[26];
  char MSG_R_AREAS[26];
  char MSG_W_AREAS[26];
  char MSG_L_AREAS[26];
  char DISP_CMDS[26];
  char RJE_AREA;
  char COMMENT_AREA;
  char STARTUP_TYPE;                  // 'F' / 'W'
  char FILEDES_AREA;
  char PRIVMSG_AREA;
  char PRIVATE_MSGS;
  std::uint8_t VERIFY_PHONE;
  std::uint8_t VERIFY_DOB;
  char DEL_MSGS;
  char LOG_MSGS;
  std::int16_t SYSOP_LVL;
  std::int16_t SYSOP_MAIL_LVL;
  char DISPLAY_PW_FILES;
  std::uint8_t UPLOAD_COMP;
  std::uint8_t MSG_COMP;
  std::uint8_t UL_DL_RATIO;
  std::uint32_t DL_BYTES;
  std::int16_t DL_FILES;
  std::int16_t MAX_TIME_CALL;
  std::int16_t DAILY_TIME;
  char TIME_UNIT;                     // d w m y
  char PRORATE;
  char PRINTER[21];
  std::uint8_t SUB_FILEDEL;
  char FREE_DL_AREAS[26];
  std::uint8_t BLOCK_WRITES;
  char NEW_MAIL;                      // 'A' / 'F' / 'B'
  std::uint8_t VERIFY_GOODBYE;
  std::uint32_t PARENT_SERNUM;
  std::uint8_t ENCRYPT_MAIL;          // 1 / 0, 255 not given
  std::uint8_t GEO_PRIVACY;           // 1 / 0, 255 not given
  std::uint32_t INACTIVITY_TIMER;
  std::uint8_t TRACK_UTILIZATION;     // only 1 is on
  std::uint8_t CMDIO;
  std::int16_t PRTY_LEVEL;
  std::int16_t PRTY_CLASS;
  std::uint8_t LOG_TIME;
  std::uint8_t YMODEMG;
  char VERBOSE_CONNECT[21];
  char SERVERNAME[41];
  char MAINMENU_HDR[61];
  char FILEMENU_HDR[61];
  char MSGMENU_HDR[61];
  char RJEMENU_HDR[61];
  char SYSMENU_HDR[61];
  char GET_DATEFMT;
  char GET_INTERESTS;
  std::int8_t MORE_ADJUST;
  char CPUTYPE_OVERRIDE[41];
  std::uint8_t DATEPROMPT_MIXED;
  char XCMD_CHAR;
  std::uint8_t SHOW_CALLERNUM;
  std::uint8_t SHOW_DLS;
  std::uint8_t REMOTE_MAIL;
  std::uint8_t CONFIRM_NEWRESP;
  char MAINMENU_KEY[21];
  std::int16_t MAINMENU_LVL[21];
  char MAINMENU_TXT[21][41];
  char MSGMENU_KEY[13];
  std::int16_t MSGMENU_LVL[13];
  char MSGMENU_TXT[13][41];
  char FILEMENU_KEY[18];
  std::int16_t FILEMENU_LVL[18];
  char FILEMENU_TXT[18][41];
  char RJEMENU_KEY[10];
  std::int16_t RJEMENU_LVL[10];
  char RJEMENU_TXT[10][41];
  char SYSMENU_KEY[13];
  std::int16_t SYSMENU_LVL[13];
  char SYSMENU_TXT[13][41];

  // ---- run-time part (supervisor and session) ----
  std::uint8_t SESSION_STATE;
  std::uint8_t EC_CONNECT;
  std::uint16_t CONNECT_BAUD;        // rates up to 65535 (faster lines give 65535)
  std::int16_t NODE_INDEX;            // node number - 1
  std::uint16_t LINE_HANDLE;
  char CALLER_NAME[63];
  char CALLER_PLACE[63];
  char CALLER_PHONE1[21];
  char CALLER_PHONE2[21];
  char CALLER_FIRSTCALL[11];
  char CALLER_LASTCALL[11];
  char CALLER_LOGON[6];               // "HH:MM"
  char CALLER_COMMENT[61];
  std::uint8_t CALLER_AGE;
  std::int16_t CALLER_LEVEL;
  std::uint8_t reserved_9855[4];
  std::int32_t CALL_MINUTES_LEFT;
  std::int32_t PERIOD_MINUTES_LEFT;
  std::int32_t CALLER_ID;
  std::int32_t CALL_MINUTES;
  char CALLER_PERIODTYPE;             // D W M Y
  std::uint8_t STATUS_NEW[3];
  char STATUS_LINE[3][77];
  std::uint8_t OPCMD_NEW[3];
  char OPCMD_TEXT[3][77];
  std::uint8_t reserved_10344;
  std::uint8_t PRINT_ON;
  std::uint8_t SESSION_ACTIVITY;
  std::uint8_t NOBELL;
  char WHO_LINE1[NODE_COUNT][81];
  char WHO_LINE2[NODE_COUNT][81];
  char CHAT_LINE[NODE_COUNT][81];
  std::uint16_t NODE_HANDLE[NODE_COUNT];
  std::uint8_t LOCAL_DISPLAY;
  std::uint8_t BADCMDMSG;             // configuration flag: not 0 is on
  std::uint8_t NOANSI;                // configuration flag: only 1 is on
  std::uint8_t NOXFRTIME;             // configuration flag: only 1 is on
  std::uint8_t USER_WRITEBACK;
  char RMAIL_STATE;
  std::uint8_t NOYELL;
  std::uint8_t reserved_14520[2];
  char CLIENT_KIND;
};

#pragma pack(pop)

static_assert(std::endian::native == std::endian::little,
              "node_config is stored little-endian; this build assumes a little-endian host");
static_assert(sizeof(erc_block) == ERC_BLOCK_SIZE);
#define ERC_AT(field, k)                                                   \
  static_assert(offsetof(erc_block, field) == ERC_SLOT_OFFSET[k], #field); \
  static_assert(sizeof(erc_block::field) == ERC_SLOT_SIZE[k], #field)
ERC_AT(S110, 0);
ERC_AT(S150, 1);
ERC_AT(S300, 2);
ERC_AT(S600, 3);
ERC_AT(S1200, 4);
ERC_AT(S2400, 5);
ERC_AT(S4800, 6);
ERC_AT(S9600, 7);
ERC_AT(S12000, 8);
ERC_AT(S14400, 9);
ERC_AT(S19200, 10);
#undef ERC_AT
static_assert(sizeof(node_config) == NODE_CONFIG_SIZE);
static_assert(alignof(node_config) == 1);

#define NC_AT(field, off) static_assert(offsetof(node_config, field) == (off), #field)
NC_AT(ACTIVE, 0);
NC_AT(TARN_VERSION, 1);
NC_AT(TARN_MODEM, 11);
NC_AT(TARN_COUNTRY, 37);
NC_AT(DATEFORMAT, 58);
NC_AT(ANNOUNCE_ONLY, 59);
NC_AT(NODE, 60);
NC_AT(BAUDRATE, 61);
NC_AT(PARITY, 63);
NC_AT(DATABITS, 64);
NC_AT(STOPBITS, 65);
NC_AT(WAITCARRIER, 69);
NC_AT(MODEMRESET, 70);
NC_AT(STARTUP1, 151);
NC_AT(STARTUP2, 232);
NC_AT(STARTUP3, 313);
NC_AT(REINIT, 394);
NC_AT(DELAY1, 475);
NC_AT(DELAY2, 477);
NC_AT(DELAY3, 479);
NC_AT(DTELOCKED, 481);
NC_AT(ANSWERTYPE, 482);
NC_AT(OPENMODE, 483);
NC_AT(ANSWERCMD, 484);
NC_AT(ONHOOK, 495);
NC_AT(OFFHOOK, 506);
NC_AT(ESC_CMDMODE, 517);
NC_AT(ESC_GRDTIME, 528);
NC_AT(GO_ONLINE, 530);
NC_AT(END_OFFHOOK, 541);
NC_AT(RC, 542);
NC_AT(ERRORCHECK, 586);
NC_AT(ERC, 587);
NC_AT(ERCA, 649);
NC_AT(ERCB, 711);
NC_AT(DEVICENAME, 773);
NC_AT(PROGRAM_DIR, 804);
NC_AT(SESSION_DIR, 870);
NC_AT(BULLETIN_DIR, 936);
NC_AT(MENU_DIR, 1002);
NC_AT(HELP_DIR, 1068);
NC_AT(DISPLAY_DIR, 1134);
NC_AT(EXTERNAL_DIR, 1200);
NC_AT(RJE_DIR, 1266);
NC_AT(MSG_DIR, 1332);
NC_AT(WORK_DIR, 1398);
NC_AT(USERS_DIR, 1464);
NC_AT(SYSOUT_DIR, 1530);
NC_AT(FILEDIR, 1596);
NC_AT(FILEDES, 3312);
NC_AT(MSGDES, 4378);
NC_AT(BBS_NAME, 5444);
NC_AT(BBS_STARTED, 5485);
NC_AT(TTL_CALLS, 5506);
NC_AT(SYSOP_FIRST, 5510);
NC_AT(SYSOP_MIDDLE, 5531);
NC_AT(SYSOP_LAST, 5542);
NC_AT(PAGING_BEGIN, 5563);
NC_AT(PAGING_END, 5567);
NC_AT(OPEN_BOARD, 5571);
NC_AT(REUSE_DEL, 5572);
NC_AT(NEWUSER_LVL, 5573);
NC_AT(GET_PHONE, 5575);
NC_AT(GET_DOB, 5576);
NC_AT(GET_COMPUTER, 5577);
NC_AT(GET_QUESTION, 5578);
NC_AT(GET_COMPANY, 5579);
NC_AT(GET_ADDRESS, 5580);
NC_AT(NEWUSER_TIME, 5581);
NC_AT(LINES_SCREEN, 5585);
NC_AT(LOWEST_BAUD, 5587);
NC_AT(FILE_U_AREAS, 5589);
NC_AT(FILE_D_AREAS, 5615);
NC_AT(FILE_L_AREAS, 5641);
NC_AT(MSG_R_AREAS, 5667);
NC_AT(MSG_W_AREAS, 5693);
NC_AT(MSG_L_AREAS, 5719);
NC_AT(DISP_CMDS, 5745);
NC_AT(RJE_AREA, 5771);
NC_AT(COMMENT_AREA, 5772);
NC_AT(STARTUP_TYPE, 5773);
NC_AT(FILEDES_AREA, 5774);
NC_AT(PRIVMSG_AREA, 5775);
NC_AT(PRIVATE_MSGS, 5776);
NC_AT(VERIFY_PHONE, 5777);
NC_AT(VERIFY_DOB, 5778);
NC_AT(DEL_MSGS, 5779);
NC_AT(LOG_MSGS, 5780);
NC_AT(SYSOP_LVL, 5781);
NC_AT(SYSOP_MAIL_LVL, 5783);
NC_AT(DISPLAY_PW_FILES, 5785);
NC_AT(UPLOAD_COMP, 5786);
NC_AT(MSG_COMP, 5787);
NC_AT(UL_DL_RATIO, 5788);
NC_AT(DL_BYTES, 5789);
NC_AT(DL_FILES, 5793);
NC_AT(MAX_TIME_CALL, 5795);
NC_AT(DAILY_TIME, 5797);
NC_AT(TIME_UNIT, 5799);
NC_AT(PRORATE, 5800);
NC_AT(PRINTER, 5801);
NC_AT(SUB_FILEDEL, 5822);
NC_AT(FREE_DL_AREAS, 5823);
NC_AT(BLOCK_WRITES, 5849);
NC_AT(NEW_MAIL, 5850);
NC_AT(VERIFY_GOODBYE, 5851);
NC_AT(PARENT_SERNUM, 5852);
NC_AT(ENCRYPT_MAIL, 5856);
NC_AT(GEO_PRIVACY, 5857);
NC_AT(INACTIVITY_TIMER, 5858);
NC_AT(TRACK_UTILIZATION, 5862);
NC_AT(CMDIO, 5863);
NC_AT(PRTY_LEVEL, 5864);
NC_AT(PRTY_CLASS, 5866);
NC_AT(LOG_TIME, 5868);
NC_AT(YMODEMG, 5869);
NC_AT(VERBOSE_CONNECT, 5870);
NC_AT(SERVERNAME, 5891);
NC_AT(MAINMENU_HDR, 5932);
NC_AT(FILEMENU_HDR, 5993);
NC_AT(MSGMENU_HDR, 6054);
NC_AT(RJEMENU_HDR, 6115);
NC_AT(SYSMENU_HDR, 6176);
NC_AT(GET_DATEFMT, 6237);
NC_AT(GET_INTERESTS, 6238);
NC_AT(MORE_ADJUST, 6239);
NC_AT(CPUTYPE_OVERRIDE, 6240);
NC_AT(DATEPROMPT_MIXED, 6281);
NC_AT(XCMD_CHAR, 6282);
NC_AT(SHOW_CALLERNUM, 6283);
NC_AT(SHOW_DLS, 6284);
NC_AT(REMOTE_MAIL, 6285);
NC_AT(CONFIRM_NEWRESP, 6286);
NC_AT(MAINMENU_KEY, 6287);
NC_AT(MAINMENU_LVL, 6308);
NC_AT(MAINMENU_TXT, 6350);
NC_AT(MSGMENU_KEY, 7211);
NC_AT(MSGMENU_LVL, 7224);
NC_AT(MSGMENU_TXT, 7250);
NC_AT(FILEMENU_KEY, 7783);
NC_AT(FILEMENU_LVL, 7801);
NC_AT(FILEMENU_TXT, 7837);
NC_AT(RJEMENU_KEY, 8575);
NC_AT(RJEMENU_LVL, 8585);
NC_AT(RJEMENU_TXT, 8605);
NC_AT(SYSMENU_KEY, 9015);
NC_AT(SYSMENU_LVL, 9028);
NC_AT(SYSMENU_TXT, 9054);
NC_AT(SESSION_STATE, 9587);
NC_AT(EC_CONNECT, 9588);
NC_AT(CONNECT_BAUD, 9589);
NC_AT(NODE_INDEX, 9591);
NC_AT(LINE_HANDLE, 9593);
NC_AT(CALLER_NAME, 9595);
NC_AT(CALLER_PLACE, 9658);
NC_AT(CALLER_PHONE1, 9721);
NC_AT(CALLER_PHONE2, 9742);
NC_AT(CALLER_FIRSTCALL, 9763);
NC_AT(CALLER_LASTCALL, 9774);
NC_AT(CALLER_LOGON, 9785);
NC_AT(CALLER_COMMENT, 9791);
NC_AT(CALLER_AGE, 9852);
NC_AT(CALLER_LEVEL, 9853);
NC_AT(reserved_9855, 9855);
NC_AT(CALL_MINUTES_LEFT, 9859);
NC_AT(PERIOD_MINUTES_LEFT, 9863);
NC_AT(CALLER_ID, 9867);
NC_AT(CALL_MINUTES, 9871);
NC_AT(CALLER_PERIODTYPE, 9875);
NC_AT(STATUS_NEW, 9876);
NC_AT(STATUS_LINE, 9879);
NC_AT(OPCMD_NEW, 10110);
NC_AT(OPCMD_TEXT, 10113);
NC_AT(reserved_10344, 10344);
NC_AT(PRINT_ON, 10345);
NC_AT(SESSION_ACTIVITY, 10346);
NC_AT(NOBELL, 10347);
NC_AT(WHO_LINE1, 10348);
NC_AT(WHO_LINE2, 11725);
NC_AT(CHAT_LINE, 13102);
NC_AT(NODE_HANDLE, 14479);
NC_AT(LOCAL_DISPLAY, 14513);
NC_AT(BADCMDMSG, 14514);
NC_AT(NOANSI, 14515);
NC_AT(NOXFRTIME, 14516);
NC_AT(USER_WRITEBACK, 14517);
NC_AT(RMAIL_STATE, 14518);
NC_AT(NOYELL, 14519);
NC_AT(reserved_14520, 14520);
NC_AT(CLIENT_KIND, 14522);
#undef NC_AT

// ---- single shared bytes ----

// Single bytes of the shared records, read and written whole, so a
// thread never sees a torn value and the race checker knows it.  Wider
// fields are packed (misaligned) and are read and written by value; a
// field another process is to read is written first, and then a one-byte
// flag with release order, which the reader takes with acquire order
// before it reads the field.
inline std::uint8_t shared_byte(const std::uint8_t& b,
                                std::memory_order order = std::memory_order_relaxed) {
  return std::atomic_ref<std::uint8_t>(const_cast<std::uint8_t&>(b)).load(order);
}
inline void set_shared_byte(std::uint8_t& b, std::uint8_t v,
                            std::memory_order order = std::memory_order_relaxed) {
  std::atomic_ref<std::uint8_t>(b).store(v, order);
}
inline char shared_char(const char& c) {
  return std::atomic_ref<char>(const_cast<char&>(c)).load(std::memory_order_relaxed);
}

// ---- bounded text access ----

// The text of a field: up to its first zero byte, never past the field
// (an area list of 26 letters has no terminator).
template <std::size_t N>
[[nodiscard]] inline std::string_view config_text(const char (&field)[N]) {
  return field_text(field);
}

// Stores text into a field, cut to N-1 characters, always terminated and
// zero-filled behind.  Answers false when the text had to be cut.
template <std::size_t N>
inline bool set_config_text(char (&field)[N], std::string_view text) {
  return set_field_text(field, text);
}

// Stores an area list: up to 26 letters, no terminator when full.
inline bool set_config_areas(char (&field)[AREA_LIST_SIZE], std::string_view letters) {
  return set_field_letters(field, letters);
}

// ---- families addressed by index ----

// Directory k of the twelve (k = dir_index).
inline constexpr char (node_config::*const DIR_FIELDS[DIR_COUNT])[DIR_FIELD_SIZE] = {
    &node_config::PROGRAM_DIR, &node_config::SESSION_DIR, &node_config::BULLETIN_DIR,
    &node_config::MENU_DIR,    &node_config::HELP_DIR,    &node_config::DISPLAY_DIR,
    &node_config::EXTERNAL_DIR, &node_config::RJE_DIR,    &node_config::MSG_DIR,
    &node_config::WORK_DIR,    &node_config::USERS_DIR,   &node_config::SYSOUT_DIR};
[[nodiscard]] inline char (&config_dir(node_config& c, int k))[DIR_FIELD_SIZE] {
  return c.*DIR_FIELDS[k];
}
[[nodiscard]] inline const char (&config_dir(const node_config& c, int k))[DIR_FIELD_SIZE] {
  return c.*DIR_FIELDS[k];
}

// ERC-family result codes: family 0 ERC, 1 ERCA, 2 ERCB; slot k by speed.
inline constexpr int ERC_FAMILY_COUNT = 3;
inline constexpr const char* ERC_FAMILY_NAMES[ERC_FAMILY_COUNT] = {"ERC", "ERCA", "ERCB"};
[[nodiscard]] inline erc_block& erc_family(node_config& c, int f) {
  return f == 0 ? c.ERC : f == 1 ? c.ERCA : c.ERCB;
}
[[nodiscard]] inline const erc_block& erc_family(const node_config& c, int f) {
  return f == 0 ? c.ERC : f == 1 ? c.ERCA : c.ERCB;
}
[[nodiscard]] inline std::string_view erc_code(const erc_block& b, int k) {
  const char* p = reinterpret_cast<const char*>(&b) + ERC_SLOT_OFFSET[k];
  const void* z = std::memchr(p, 0, ERC_SLOT_SIZE[k]);
  return {p, z ? static_cast<std::size_t>(static_cast<const char*>(z) - p) : ERC_SLOT_SIZE[k]};
}
// Stores a code into slot k; false (slot unchanged) when it does not fit.
inline bool set_erc_code(erc_block& b, int k, std::string_view code) {
  if (code.size() > ERC_SLOT_SIZE[k] - 1) return false;
  char* p = reinterpret_cast<char*>(&b) + ERC_SLOT_OFFSET[k];
  std::memset(p, 0, ERC_SLOT_SIZE[k]);
  std::memcpy(p, code.data(), code.size());
  return true;
}

// ---- menus ----

enum class menu_id : int { MAIN, MSG, FILES, RJE, SYS };
inline constexpr int MENU_COUNT = 5;
inline constexpr menu_id MENU_ORDER[MENU_COUNT] = {menu_id::MAIN, menu_id::MSG, menu_id::FILES,
                                                   menu_id::RJE, menu_id::SYS};

// Item indices of each menu (the index into its letter, level and text arrays).
namespace mainmenu {
enum : int { MSG, FILE, RJE, BULLETIN, QUESTION, COMMENT, PAGESYS, WHO, CHAT, INITIAL, USERS,
             PARMS, STATS, CHILD, NEWS, GOODBYE, EXPERT, HELP, SYSOP, OPT1, OPT2, COUNT };
}
namespace msgmenu {
enum : int { QUIT, UPDT, READ, SCAN, ENTER, KILL, SRCH, CHECK, GOODBYE, HELP, BASE, OPT1, OPT2,
             COUNT };
}
namespace filemenu {
enum : int { QUIT, INFO, LIST, DL, UL, NEW, SRCH, STATS, GOODBYE, HELP, EXT, READ, CHANGE,
             MAKELIST, BASE, OPT1, OPT2, UTILS, COUNT };
}
namespace rjemenu {
enum : int { QUIT, STATUS, LIST, DELETE, FILES, SYSOP, HELP, GOODBYE, OPT1, OPT2, COUNT };
}
namespace sysmenu {
enum : int { QUIT, CMD, PRINT, MSG, USER, FILE, ACTIVITY, REMOTE, STATS, HELP, GOODBYE, OPT1,
             OPT2, COUNT };
}

struct menu_info {
  const char* prefix;           // "MAINMENU_"
  int count;                    // number of items
  const char* const* items;     // item names in index order ("MSG", ...)
};

namespace menu_detail {
inline constexpr const char* MAIN_ITEMS[] = {
    "MSG", "FILE", "RJE", "BULLETIN", "QUESTION", "COMMENT", "PAGESYS", "WHO", "CHAT",
    "INITIAL", "USERS", "PARMS", "STATS", "CHILD", "NEWS", "GOODBYE", "EXPERT", "HELP",
    "SYSOP", "OPT1", "OPT2"};
inline constexpr const char* MSG_ITEMS[] = {"QUIT", "UPDT", "READ", "SCAN", "ENTER",
                                            "KILL", "SRCH", "CHECK", "GOODBYE", "HELP",
                                            "BASE", "OPT1", "OPT2"};
inline constexpr const char* FILE_ITEMS[] = {
    "QUIT", "INFO", "LIST", "DL", "UL", "NEW", "SRCH", "STATS", "GOODBYE",
    "HELP", "EXT", "READ", "CHANGE", "MAKELIST", "BASE", "OPT1", "OPT2", "UTILS"};
inline constexpr const char* RJE_ITEMS[] = {"QUIT", "STATUS", "LIST", "DELETE", "FILES",
                                            "SYSOP", "HELP", "GOODBYE", "OPT1", "OPT2"};
inline constexpr const char* SYS_ITEMS[] = {"QUIT", "CMD", "PRINT", "MSG", "USER",
                                            "FILE", "ACTIVITY", "REMOTE", "STATS", "HELP",
                                            "GOODBYE", "OPT1", "OPT2"};
inline constexpr menu_info INFO[MENU_COUNT] = {
    {"MAINMENU_", mainmenu::COUNT, MAIN_ITEMS}, {"MSGMENU_", msgmenu::COUNT, MSG_ITEMS},
    {"FILEMENU_", filemenu::COUNT, FILE_ITEMS}, {"RJEMENU_", rjemenu::COUNT, RJE_ITEMS},
    {"SYSMENU_", sysmenu::COUNT, SYS_ITEMS}};
static_assert(sizeof MAIN_ITEMS / sizeof *MAIN_ITEMS == mainmenu::COUNT);
static_assert(sizeof MSG_ITEMS / sizeof *MSG_ITEMS == msgmenu::COUNT);
static_assert(sizeof FILE_ITEMS / sizeof *FILE_ITEMS == filemenu::COUNT);
static_assert(sizeof RJE_ITEMS / sizeof *RJE_ITEMS == rjemenu::COUNT);
static_assert(sizeof SYS_ITEMS / sizeof *SYS_ITEMS == sysmenu::COUNT);

inline constexpr std::size_t KEY_OFFSET[MENU_COUNT] = {6287, 7211, 7783, 8575, 9015};
}  // namespace menu_detail

[[nodiscard]] inline const menu_info& menu_of(menu_id m) {
  return menu_detail::INFO[static_cast<int>(m)];
}

// Letter, level and text of item i of menu m.  Levels are read and written
// byte-wise: the 16-bit arrays are not aligned inside the record.
[[nodiscard]] inline char menu_key(const node_config& c, menu_id m, int i) {
  return reinterpret_cast<const char*>(&c)[menu_detail::KEY_OFFSET[static_cast<int>(m)] + i];
}
inline void set_menu_key(node_config& c, menu_id m, int i, char key) {
  reinterpret_cast<char*>(&c)[menu_detail::KEY_OFFSET[static_cast<int>(m)] + i] = key;
}
namespace menu_detail {
inline std::size_t level_offset(menu_id m, int i) {
  return KEY_OFFSET[static_cast<int>(m)] + menu_of(m).count + 2 * static_cast<std::size_t>(i);
}
inline std::size_t text_offset(menu_id m, int i) {
  return KEY_OFFSET[static_cast<int>(m)] + 3 * menu_of(m).count +
         MENU_TEXT_SIZE * static_cast<std::size_t>(i);
}
}  // namespace menu_detail
[[nodiscard]] inline std::int16_t menu_level(const node_config& c, menu_id m, int i) {
  std::int16_t v;
  std::memcpy(&v, reinterpret_cast<const char*>(&c) + menu_detail::level_offset(m, i), 2);
  return v;
}
inline void set_menu_level(node_config& c, menu_id m, int i, std::int16_t level) {
  std::memcpy(reinterpret_cast<char*>(&c) + menu_detail::level_offset(m, i), &level, 2);
}
[[nodiscard]] inline char (&menu_text_field(node_config& c, menu_id m, int i))[MENU_TEXT_SIZE] {
  return *reinterpret_cast<char (*)[MENU_TEXT_SIZE]>(reinterpret_cast<char*>(&c) +
                                                     menu_detail::text_offset(m, i));
}
[[nodiscard]] inline std::string_view menu_text(const node_config& c, menu_id m, int i) {
  return config_text(*reinterpret_cast<const char (*)[MENU_TEXT_SIZE]>(
      reinterpret_cast<const char*>(&c) + menu_detail::text_offset(m, i)));
}

// ---- flag readings ----

// TRACK_UTILIZATION, NOANSI, NOXFRTIME: only 1 is on (255 = not given = off).
[[nodiscard]] inline bool flag_is_one(std::uint8_t v) { return v == 1; }
// BADCMDMSG: every non-zero value, 255 included, is on.
[[nodiscard]] inline bool badcmdmsg_on(const node_config& c) { return c.BADCMDMSG != 0; }
[[nodiscard]] inline bool is_pipe_device(const node_config& c) {
  std::string_view d = config_text(c.DEVICENAME);
  for (std::size_t i = 0; i + 6 <= d.size(); ++i) {
    bool hit = true;
    for (std::size_t j = 0; j < 6 && hit; ++j) {
      char ch = d[i + j];
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
      hit = ch == "\\PIPE\\"[j];
    }
    if (hit) return true;
  }
  return false;
}

// The 7 bytes at offset 1 hold "6.00D2" and its terminator.
[[nodiscard]] inline bool version_ok(const node_config& c) {
  return std::memcmp(c.TARN_VERSION, TARN_VERSION_TEXT, VERSION_CHECK_LEN) == 0;
}

// Clears the run-time part as maketarn does before writing node n's file;
// BADCMDMSG, NOANSI, NOXFRTIME, USER_WRITEBACK, RMAIL_STATE and CLIENT_KIND
// are left as they are.
void clear_runtime_part(node_config& c, int node);
