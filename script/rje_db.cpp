/*
 * Ties the @-names a script may use to the fields of an rje.dat record. The name table gives each
 * field's offset, size and kind, and a second table marks the expiry date as a date name. Both are
 * constant data handed out as spans. run_rje_pass builds the database from the run's record file
 * and day count, then leaves the record loop to run_pass.
 */
#include "script/rje_db.h"

#include <cstddef>

#include "common/dates.h"
#include "script/pass.h"
#include "script/runner.h"

namespace script {
namespace {

using enum field_kind;

// Offset and size are taken from the same record member, so a row follows a change of the record
// layout.
#define FIELD(name, member, kind, ...) \
  db_name { name, offsetof(rje_rec, member), sizeof(rje_rec::member), kind, __VA_ARGS__ }

// The start and stop dates compare as their text (no names of the date
// pass); every number prints unsigned.
constexpr db_name NAMES[] = {
    FIELD("@RECNUM", RECNUM, number),
    FIELD("@DELETED", DELETED, flag),
    FIELD("@STATUS", STATUS, flag),
    FIELD("@NAME", NAME, text),
    FIELD("@STARTDATE", STARTDATE, date),
    FIELD("@STOPDATE", STOPDATE, date),
    FIELD("@EXPDATE", EXPDATE, date),
    FIELD("@PGMNAME", PGMNAME, text),
    FIELD("@PARMS", PARMS, text),
    FIELD("@USERID", USERID, number),
    FIELD("@STARTTIME", STARTTIME, number),
    FIELD("@STOPTIME", STOPTIME, number),
    FIELD("@SECONDS", SECONDS, number),
    FIELD("@PRTYCLASS", PRTYCLASS, word),
    FIELD("@PRTYLEVEL", PRTYLEVEL, word),
    FIELD("@COMPLETIONCODE", COMPLETIONCODE, word),
    FIELD("@PID", PID, word),
    SPECIAL_NAMES[0], SPECIAL_NAMES[1], SPECIAL_NAMES[2], SPECIAL_NAMES[3], SPECIAL_NAMES[4], SPECIAL_NAMES[5],
    db_name{"@TODAY", 0, 0, special, OWN_FORMS},
};
#undef FIELD
// 17 record fields, 6 special names and @TODAY make 24.
static_assert(std::size(NAMES) == 24);

constexpr date_name DATES[] = {{"@EXPDATE", offsetof(rje_rec, EXPDATE)}};

}  // namespace

std::span<const db_name> rje_database::names() const { return NAMES; }
std::span<const date_name> rje_database::date_names() const { return DATES; }

// Appends to OUT, so text already gathered there stays in front of the date.
bool rje_database::custom_literal(const db_name&, std::string& out) {
  out += day_count_date(std::int32_t(today()));
  return true;
}
void rje_database::custom_log(const db_name&, std::string& out) { out += day_count_date(std::int32_t(today())); }

void run_rje_pass(exec_run& run) {
  rje_database db(run.rje_dat, run.today);
  run_pass(run, db);
}

}  // namespace script
