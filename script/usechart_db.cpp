/*
 * Gives scripts their view of usage records: a table ties the names to record bytes, and the names
 * marked OWN_FORMS have their text and assignment worked out here, told apart through which().
 * Literals and log text share one path except for words, which differ in sign. A pass builds the
 * database from the run's file and day and hands it to run_pass, which works through these
 * overrides.
 */
#include "script/usechart_db.h"

#include <cstddef>

#include "common/dates.h"
#include "common/day_counts.h"
#include "common/field_text.h"
#include "script/pass.h"
#include "script/runner.h"

namespace script {
namespace {

using enum field_kind;

#define FIELD(name, member, kind, ...) \
  db_name { name, offsetof(usage_rec, member), sizeof(usage_rec::member), kind, __VA_ARGS__ }

// Own forms: the signed node byte and connect rate, the words that print
// signed but are literals unsigned, the computed @TTLTIME and @TODAY.
constexpr db_name NAMES[] = {
    FIELD("@NODE", NODE, byte, OWN_FORMS),
    FIELD("@STARTDATE", STARTDATE, date),
    FIELD("@STOPDATE", STOPDATE, date),
    FIELD("@STARTTIME", STARTTIME, number),
    FIELD("@STOPTIME", STOPTIME, number),
    FIELD("@IDNUM", IDNUM, number),
    FIELD("@BAUDRATE", BAUDRATE, word, OWN_FORMS),
    FIELD("@LEVEL", LEVEL, word, OWN_FORMS),
    FIELD("@MSGS_READ", MSGS_READ, word, OWN_FORMS),
    FIELD("@MSGS_WRITTEN", MSGS_WRITTEN, word, OWN_FORMS),
    FIELD("@FILES_UL", FILES_UL, byte),
    FIELD("@FILES_DL", FILES_DL, byte),
    FIELD("@RJEJOBS", RJEJOBS, byte),
    FIELD("@SERIALNUM", SERIALNUM, number),
    db_name{"@TTLTIME", 0, 0, number, OWN_FORMS},
    SPECIAL_NAMES[0], SPECIAL_NAMES[1], SPECIAL_NAMES[2], SPECIAL_NAMES[3], SPECIAL_NAMES[4], SPECIAL_NAMES[5],
    db_name{"@TODAY", 0, 0, special, OWN_FORMS},
};
#undef FIELD
static_assert(std::size(NAMES) == 22);

constexpr date_name DATES[] = {
    {"@STARTDATE", offsetof(usage_rec, STARTDATE)},
    {"@STOPDATE", offsetof(usage_rec, STOPDATE)},
};

enum class own { node, baudrate, word_signed_log, ttltime, today };

// Both computed names carry offset 0 and size 0, so the kind and then the size are tested before
// any offset; otherwise they could be taken for a field at offset 0. What is left over counts as a
// word, so a new OWN_FORMS field of another shape needs a case of its own.
own which(const db_name& n) {
  if (n.kind == special) return own::today;
  if (n.size == 0) return own::ttltime;
  if (n.offset == offsetof(usage_rec, NODE)) return own::node;
  if (n.offset == offsetof(usage_rec, BAUDRATE)) return own::baudrate;
  return own::word_signed_log;
}

}  // namespace

std::span<const db_name> usechart_database::names() const { return NAMES; }
std::span<const date_name> usechart_database::date_names() const { return DATES; }

// A word holding 65535 gives 65535 here but -1 in custom_log; the other own forms read the same in
// both.
bool usechart_database::custom_literal(const db_name& n, std::string& out) {
  if (which(n) == own::word_signed_log) out += std::to_string(field_u16(record(), n.offset));
  else custom_log(n, out);
  return true;
}

void usechart_database::custom_log(const db_name& n, std::string& out) {
  switch (which(n)) {
    case own::node: out += std::to_string(int(rec_.NODE)); break;
    case own::baudrate:
    case own::word_signed_log: out += std::to_string(std::int16_t(field_u16(record(), n.offset))); break;
    case own::ttltime:
      out += std::to_string(
          seconds_between(::field_text(rec_.STARTDATE), rec_.STARTTIME, ::field_text(rec_.STOPDATE), rec_.STOPTIME));
      break;
    case own::today: out += day_count_date(std::int32_t(today())); break;
  }
}

// The computed names have no bytes in the record, so an assignment to them is dropped before
// parse_number_value could write at offset 0.
void usechart_database::custom_assign(const db_name& n, std::string_view, std::string_view value) {
  if (which(n) != own::ttltime && which(n) != own::today) parse_number_value(record(), n, value);
}

void run_usechart_pass(exec_run& run) {
  usechart_database db(run.usechart_dat, run.today);
  run_pass(run, db);
}

}  // namespace script
