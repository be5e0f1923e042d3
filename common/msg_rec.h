#pragma once
// One record of a msg.dat: one message of a message base, record i at
// i * 234.  The message's text lies in a file of its own, named by
// FILENAME, in the conference's folder of the base's text directory.
#include <cstddef>
#include <cstdint>

#include "common/field_text.h"

#pragma pack(push, 1)
struct msg_rec {
  std::uint8_t RECNUM;                // own index; 255 = not stored yet
  std::uint8_t DELETED;               // 1 = killed or expired
  char CONF;                          // conference letter 'A'-'Z'
  std::uint8_t PRIVATE;
  std::uint8_t RECEIVED;              // the addressee has read it
  std::int32_t FROM;                  // sender's user ID; -1 = the system
  std::int32_t TO;                    // -1 = ALL, 0 = the sysop
  std::int32_t NUM;                   // first addressee (kept by forwarded copies)
  std::int32_t TIMESREAD;
  char SUBJECT[61];
  char DATE[11];                      // "MM/DD/YYYY"
  char TIME[6];                       // "HH:MM"
  char EXPDATE[11];                   // empty = never expires
  std::uint8_t CC;
  std::uint8_t FORWARD;
  std::uint8_t RECEIPT;
  std::uint8_t REPLIES;
  std::uint8_t ISREPLY;
  char RCVDATE[11];
  char RCVTIME[6];
  char FILENAME[13];                  // the REF# as "XXXXXXXX.XXX"
  std::uint8_t MSGBASE;
  std::uint32_t FROM_PSERNUM;
  std::uint32_t TO_PSERNUM;           // 1999999999 = every system
  std::uint8_t SENT;
  char FROM_USERNAME[53];
  char FROM_FILENAME[13];
  std::uint8_t FROM_MSGBASE;
  std::uint8_t ECHO;
  char MSGXCMD;                       // command character of its text
  std::uint8_t reserved_224[10];
};
#pragma pack(pop)

inline constexpr std::size_t MSG_REC_SIZE = 234;
inline constexpr std::uint8_t MSG_RECNUM_NEW = 255;
inline constexpr std::uint32_t MSG_TO_ALL_SYSTEMS = 1999999999;

static_assert(sizeof(msg_rec) == MSG_REC_SIZE);
static_assert(offsetof(msg_rec, RECNUM) == 0);
static_assert(offsetof(msg_rec, DELETED) == 1);
static_assert(offsetof(msg_rec, CONF) == 2);
static_assert(offsetof(msg_rec, PRIVATE) == 3);
static_assert(offsetof(msg_rec, RECEIVED) == 4);
static_assert(offsetof(msg_rec, FROM) == 5);
static_assert(offsetof(msg_rec, TO) == 9);
static_assert(offsetof(msg_rec, NUM) == 13);
static_assert(offsetof(msg_rec, TIMESREAD) == 17);
static_assert(offsetof(msg_rec, SUBJECT) == 21);
static_assert(offsetof(msg_rec, DATE) == 82);
static_assert(offsetof(msg_rec, TIME) == 93);
static_assert(offsetof(msg_rec, EXPDATE) == 99);
static_assert(offsetof(msg_rec, CC) == 110);
static_assert(offsetof(msg_rec, FORWARD) == 111);
static_assert(offsetof(msg_rec, RECEIPT) == 112);
static_assert(offsetof(msg_rec, REPLIES) == 113);
static_assert(offsetof(msg_rec, ISREPLY) == 114);
static_assert(offsetof(msg_rec, RCVDATE) == 115);
static_assert(offsetof(msg_rec, RCVTIME) == 126);
static_assert(offsetof(msg_rec, FILENAME) == 132);
static_assert(offsetof(msg_rec, MSGBASE) == 145);
static_assert(offsetof(msg_rec, FROM_PSERNUM) == 146);
static_assert(offsetof(msg_rec, TO_PSERNUM) == 150);
static_assert(offsetof(msg_rec, SENT) == 154);
static_assert(offsetof(msg_rec, FROM_USERNAME) == 155);
static_assert(offsetof(msg_rec, FROM_FILENAME) == 208);
static_assert(offsetof(msg_rec, FROM_MSGBASE) == 221);
static_assert(offsetof(msg_rec, ECHO) == 222);
static_assert(offsetof(msg_rec, MSGXCMD) == 223);
static_assert(offsetof(msg_rec, reserved_224) == 224);
