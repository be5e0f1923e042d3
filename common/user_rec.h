#pragma once
// One record of user.dat (record i = user i, at i * 1484), also the image
// of the online caller in the node's user segment.  Layout only: the
// database logic lives with the user database code.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "common/field_text.h"

#pragma pack(push, 1)
struct user_rec {
  std::uint8_t DELETED;              // 1 = deleted (mirrored in the key files)
  std::int8_t ID;                    // record number, one signed byte
  char LASTNAME[21];
  char FIRSTNAME[21];
  char MIDDLENAME[11];               // "" or "X" = none
  char STREET1[41];                  // company name
  char STREET2[41];
  char CITY[21];
  char STATE[21];
  char ZIP[21];
  char COUNTRY[21];
  char PASSWORD[21];                 // bytes 0-19 scrambled, byte 20 zero
  char FIRSTCALL[11];                // "MM/DD/YYYY"
  char LASTCALL[11];
  char TIMELAST[6];                  // "HH:MM"
  char DOB[11];
  char PHONE1[21];
  char PHONE2[21];
  char area_dates[26][11];           // one date per letter A-Z
  char CPUTYPE[21];
  char CONFERENCES[26];              // area list: letters, zero-ended if < 26
  char MEMODATE1[11];
  char MEMODATE2[11];
  char SYSOP_COMMENT[61];
  char XFERTYPE;
  char PERIODTYPE;                   // D, W, M or Y
  std::uint8_t EXPERT;
  std::uint8_t LOCKED_OUT;
  std::uint8_t COLOR;                // ANSI colour wanted
  std::uint8_t DISPLAY_MORE;
  std::uint8_t ERASE_MORE;
  std::uint8_t HOTKEYS;
  std::uint8_t LINES_PAGE;
  std::uint16_t LEVEL;
  std::uint16_t UPLOADS;
  std::uint16_t DOWNLOADS;
  std::int16_t CPS;
  std::uint16_t UDRATIO;
  std::uint32_t TTL_CALLS;
  std::int32_t REMAINING;            // minutes left this call
  std::int32_t REMAINING_PERIOD;     // minutes left this period
  std::int32_t K_UL;
  std::int32_t K_DL;
  std::int32_t PERIOD_DL;
  std::int32_t PERIOD_K_DL;
  std::int32_t DL_THIS_PERIOD;
  std::int32_t K_DL_THIS_PERIOD;
  std::int32_t DAILY_TIME;
  std::int32_t DAILY_DL;
  std::int32_t DAILY_K_DL;
  std::int16_t LAST_BAUD;
  std::uint8_t LAST_EC;
  std::uint8_t DELMSG;
  std::uint8_t PRIVMSG;
  std::uint8_t PRIVACY;
  char FILE_U_AREAS[26];
  char FILE_D_AREAS[26];
  char FILE_L_AREAS[26];
  char MSG_R_AREAS[26];
  char MSG_W_AREAS[26];
  char MSG_L_AREAS[26];
  char DISP_CMDS[26];
  char lastread_refs[26][13];        // last-read reference per conference
  char I[81];                        // interests
  char COMPRESS;                     // 'A' or 'Z'
  char NEWFILES_DATE[11];
  std::uint8_t reserved_1425[2];
  std::uint8_t END_NULL_LINE;
  std::uint16_t PUBLM;
  std::uint16_t PRIVM;
  char DATEFORMAT;                   // 'U' month first, 'E' day first
  std::uint8_t reserved_1433;
  std::uint8_t SUB_FILEDEL;
  char FREE_DL_AREAS[26];
  std::uint16_t FREE_DOWNLOADS;
  std::uint16_t RJEJOBS;
  std::uint8_t SENDNULLS;            // NULs after each CR
  std::uint8_t FILELIST_PREF;
  std::uint8_t REUSE;
  std::uint8_t MSGGROUP;
  std::uint8_t FILEGROUP;
  char TYPE;                         // 'U' caller, 'M' remote-mail account
  std::uint8_t FILEBASE;
  std::uint8_t MSGBASE;
  std::uint8_t RMAIL;
  std::uint8_t reserved_1474[10];
};
#pragma pack(pop)

inline constexpr std::size_t USER_REC_SIZE = 1484;

static_assert(sizeof(user_rec) == USER_REC_SIZE);
static_assert(offsetof(user_rec, DELETED) == 0);
static_assert(offsetof(user_rec, ID) == 1);
static_assert(offsetof(user_rec, LASTNAME) == 2);
static_assert(offsetof(user_rec, FIRSTNAME) == 23);
static_assert(offsetof(user_rec, MIDDLENAME) == 44);
static_assert(offsetof(user_rec, STREET1) == 55);
static_assert(offsetof(user_rec, STREET2) == 96);
static_assert(offsetof(user_rec, CITY) == 137);
static_assert(offsetof(user_rec, STATE) == 158);
static_assert(offsetof(user_rec, ZIP) == 179);
static_assert(offsetof(user_rec, COUNTRY) == 200);
static_assert(offsetof(user_rec, PASSWORD) == 221);
static_assert(offsetof(user_rec, FIRSTCALL) == 242);
static_assert(offsetof(user_rec, LASTCALL) == 253);
static_assert(offsetof(user_rec, TIMELAST) == 264);
static_assert(offsetof(user_rec, DOB) == 270);
static_assert(offsetof(user_rec, PHONE1) == 281);
static_assert(offsetof(user_rec, PHONE2) == 302);
static_assert(offsetof(user_rec, area_dates) == 323);
static_assert(offsetof(user_rec, CPUTYPE) == 609);
static_assert(offsetof(user_rec, CONFERENCES) == 630);
static_assert(offsetof(user_rec, MEMODATE1) == 656);
static_assert(offsetof(user_rec, MEMODATE2) == 667);
static_assert(offsetof(user_rec, SYSOP_COMMENT) == 678);
static_assert(offsetof(user_rec, XFERTYPE) == 739);
static_assert(offsetof(user_rec, PERIODTYPE) == 740);
static_assert(offsetof(user_rec, EXPERT) == 741);
static_assert(offsetof(user_rec, LOCKED_OUT) == 742);
static_assert(offsetof(user_rec, COLOR) == 743);
static_assert(offsetof(user_rec, DISPLAY_MORE) == 744);
static_assert(offsetof(user_rec, ERASE_MORE) == 745);
static_assert(offsetof(user_rec, HOTKEYS) == 746);
static_assert(offsetof(user_rec, LINES_PAGE) == 747);
static_assert(offsetof(user_rec, LEVEL) == 748);
static_assert(offsetof(user_rec, UPLOADS) == 750);
static_assert(offsetof(user_rec, DOWNLOADS) == 752);
static_assert(offsetof(user_rec, CPS) == 754);
static_assert(offsetof(user_rec, UDRATIO) == 756);
static_assert(offsetof(user_rec, TTL_CALLS) == 758);
static_assert(offsetof(user_rec, REMAINING) == 762);
static_assert(offsetof(user_rec, REMAINING_PERIOD) == 766);
static_assert(offsetof(user_rec, K_UL) == 770);
static_assert(offsetof(user_rec, K_DL) == 774);
static_assert(offsetof(user_rec, PERIOD_DL) == 778);
static_assert(offsetof(user_rec, PERIOD_K_DL) == 782);
static_assert(offsetof(user_rec, DL_THIS_PERIOD) == 786);
static_assert(offsetof(user_rec, K_DL_THIS_PERIOD) == 790);
static_assert(offsetof(user_rec, DAILY_TIME) == 794);
static_assert(offsetof(user_rec, DAILY_DL) == 798);
static_assert(offsetof(user_rec, DAILY_K_DL) == 802);
static_assert(offsetof(user_rec, LAST_BAUD) == 806);
static_assert(offsetof(user_rec, LAST_EC) == 808);
static_assert(offsetof(user_rec, DELMSG) == 809);
static_assert(offsetof(user_rec, PRIVMSG) == 810);
static_assert(offsetof(user_rec, PRIVACY) == 811);
static_assert(offsetof(user_rec, FILE_U_AREAS) == 812);
static_assert(offsetof(user_rec, FILE_D_AREAS) == 838);
static_assert(offsetof(user_rec, FILE_L_AREAS) == 864);
static_assert(offsetof(user_rec, MSG_R_AREAS) == 890);
static_assert(offsetof(user_rec, MSG_W_AREAS) == 916);
static_assert(offsetof(user_rec, MSG_L_AREAS) == 942);
static_assert(offsetof(user_rec, DISP_CMDS) == 968);
static_assert(offsetof(user_rec, lastread_refs) == 994);
static_assert(offsetof(user_rec, I) == 1332);
static_assert(offsetof(user_rec, COMPRESS) == 1413);
static_assert(offsetof(user_rec, NEWFILES_DATE) == 1414);
static_assert(offsetof(user_rec, reserved_1425) == 1425);
static_assert(offsetof(user_rec, END_NULL_LINE) == 1427);
static_assert(offsetof(user_rec, PUBLM) == 1428);
static_assert(offsetof(user_rec, PRIVM) == 1430);
static_assert(offsetof(user_rec, DATEFORMAT) == 1432);
static_assert(offsetof(user_rec, reserved_1433) == 1433);
static_assert(offsetof(user_rec, SUB_FILEDEL) == 1434);
static_assert(offsetof(user_rec, FREE_DL_AREAS) == 1435);
static_assert(offsetof(user_rec, FREE_DOWNLOADS) == 1461);
static_assert(offsetof(user_rec, RJEJOBS) == 1463);
static_assert(offsetof(user_rec, SENDNULLS) == 1465);
static_assert(offsetof(user_rec, FILELIST_PREF) == 1466);
static_assert(offsetof(user_rec, REUSE) == 1467);
static_assert(offsetof(user_rec, MSGGROUP) == 1468);
static_assert(offsetof(user_rec, FILEGROUP) == 1469);
static_assert(offsetof(user_rec, TYPE) == 1470);
static_assert(offsetof(user_rec, FILEBASE) == 1471);
static_assert(offsetof(user_rec, MSGBASE) == 1472);
static_assert(offsetof(user_rec, RMAIL) == 1473);
static_assert(offsetof(user_rec, reserved_1474) == 1474);

// Bounded access to the text fields: a read never runs past the field,
// even when a damaged record holds no terminator; a write always
// terminates and cuts what does not fit.
template <std::size_t N>
[[nodiscard]] inline std::string_view user_text(const char (&field)[N]) {
  return field_text(field);
}

template <std::size_t N>
inline void set_user_text(char (&field)[N], std::string_view text) {
  (void)set_field_text(field, text);
}

// An area list holds up to 26 letters and is zero-ended only when shorter,
// so its write may fill the field; read it with user_text.
inline void set_user_areas(char (&field)[26], std::string_view letters) {
  (void)set_field_letters(field, letters);
}
