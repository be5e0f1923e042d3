/*
 * Describes the message record to the script engine as two tables, one of @-names with the place,
 * size and kind of each field, one of the names that stand for day numbers. msg_database hands
 * these tables out through its overrides, and run_msg_pass puts such a database over the run's
 * msg.dat and gives it to run_pass.
 */
#include "script/msg_pass.h"

#include <cstddef>

#include "script/pass.h"
#include "script/runner.h"

namespace script {
namespace {

using enum field_kind;

// Offset and size come from the record member itself, so a row follows a change of the layout. The
// trailing arguments carry extras such as LOG_SIGNED and may be left out.
#define FIELD(name, member, kind, ...) \
  db_name { name, offsetof(msg_rec, member), sizeof(msg_rec::member), kind, __VA_ARGS__ }

constexpr db_name NAMES[] = {
    FIELD("@DELETED", DELETED, flag),
    FIELD("@CONF", CONF, chr),
    FIELD("@PRIVATE", PRIVATE, flag),
    FIELD("@RECEIVED", RECEIVED, flag),
    FIELD("@FROM", FROM, number, LOG_SIGNED),
    FIELD("@TO", TO, number, LOG_SIGNED),
    FIELD("@NUM", NUM, number, LOG_SIGNED),
    FIELD("@TIMESREAD", TIMESREAD, number, LOG_SIGNED),
    FIELD("@SUBJECT", SUBJECT, text),
    FIELD("@DATE", DATE, date),
    FIELD("@TIME", TIME, text),
    FIELD("@EXPDATE", EXPDATE, date),
    FIELD("@CC", CC, flag),
    FIELD("@FORWARD", FORWARD, flag),
    FIELD("@RECEIPT", RECEIPT, flag),
    FIELD("@REPLIES", REPLIES, flag),
    FIELD("@ISREPLY", ISREPLY, flag),
    FIELD("@RCVDATE", RCVDATE, date),
    FIELD("@RCVTIME", RCVTIME, text),
    FIELD("@FILENAME", FILENAME, text),
    SPECIAL_NAMES[0], SPECIAL_NAMES[1], SPECIAL_NAMES[2], SPECIAL_NAMES[3], SPECIAL_NAMES[4], SPECIAL_NAMES[5],
    FIELD("@MSGBASE", MSGBASE, byte),
    FIELD("@FROM_PSERNUM", FROM_PSERNUM, number),
    FIELD("@TO_PSERNUM", TO_PSERNUM, number),
    FIELD("@SENT", SENT, flag),
    FIELD("@FROM_USERNAME", FROM_USERNAME, text),
    FIELD("@FROM_FILENAME", FROM_FILENAME, text),
    FIELD("@FROM_MSGBASE", FROM_MSGBASE, byte),
    FIELD("@MSGXCMD", MSGXCMD, chr),
    FIELD("@ECHO", ECHO, flag),
};
#undef FIELD
// The array takes its length from its rows, so a lost or doubled row would compile unnoticed
// without this count: 20 fields, 6 special names, 9 fields.
static_assert(std::size(NAMES) == 35);

// @RECV_DATE stands for the day number of RCVDATE and is no name of the
// table; @DATE's number is followed by a blank.
constexpr date_name DATES[] = {
    {"@EXPDATE", offsetof(msg_rec, EXPDATE)},
    {"@RECV_DATE", offsetof(msg_rec, RCVDATE)},
    {"@DATE", offsetof(msg_rec, DATE), true},
};

}  // namespace

// The span points into a constant table that lives as long as the program, so callers may keep it.
std::span<const db_name> msg_database::names() const { return NAMES; }
std::span<const date_name> msg_database::date_names() const { return DATES; }

// The database is a local over run.msg_dat and lasts just for this pass.
void run_msg_pass(exec_run& run) {
  msg_database db(run.msg_dat);
  run_pass(run, db);
}

}  // namespace script
