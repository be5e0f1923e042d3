/*
 * Lets a script read and change a file record through @-names. The NAMES table ties a name to an
 * offset, a size and a kind, which is what the shared database code gets to work with; the
 * password and @DESFILE carry OWN_FORMS and have their forms in the three custom methods instead.
 * A pass builds the database over the run's file.dat and hands it to run_pass().
 */
#include "script/file_db.h"

#include <cstddef>

#include "script/pass.h"
#include "script/runner.h"

namespace script {
namespace {

using enum field_kind;

#define FIELD(name, member, kind, ...) \
  db_name { name, offsetof(file_rec, member), sizeof(file_rec::member), kind, __VA_ARGS__ }

// Own forms: the download password prints as a mask (conditions read its
// text), and @DESFILE is a number shown as a flag.
constexpr db_name NAMES[] = {
    FIELD("@DELETED", DELETED, flag),
    FIELD("@AREA", AREA, chr),
    FIELD("@PRIVATE", PRIVATE, flag),
    FIELD("@UL_METHOD", UL_METHOD, chr),
    FIELD("@NAME", NAME, text),
    FIELD("@PASSWORD", PASSWORD, text, OWN_FORMS),
    FIELD("@DATE", DATE, date),
    FIELD("@TIME", TIME, text),
    FIELD("@EXPDATE", EXPDATE, date),
    FIELD("@BRIEF", BRIEF, text),
    FIELD("@DATELAST", DATELAST, date),
    FIELD("@WHO", WHO, number, LOG_SIGNED | LITERAL_SIGNED),
    FIELD("@DESFILE", DESFILE, number, OWN_FORMS),
    FIELD("@SIZE", SIZE, number),
    FIELD("@DL", DL, number),
    SPECIAL_NAMES[0], SPECIAL_NAMES[1], SPECIAL_NAMES[2], SPECIAL_NAMES[3], SPECIAL_NAMES[4], SPECIAL_NAMES[5],
    FIELD("@FILEBASE", FILEBASE, byte),
};
#undef FIELD
static_assert(std::size(NAMES) == 22);

// @DATELAST before @DATE, whose number is followed by a blank.
constexpr date_name DATES[] = {
    {"@EXPDATE", offsetof(file_rec, EXPDATE)},
    {"@DATELAST", offsetof(file_rec, DATELAST)},
    {"@DATE", offsetof(file_rec, DATE), true},
};

// Goes by offset. The else branches of the custom methods stand for @DESFILE, the one other name
// with OWN_FORMS, so a third such name would need a branch of its own.
bool is_password(const db_name& n) { return n.offset == offsetof(file_rec, PASSWORD); }

}  // namespace

std::span<const db_name> file_database::names() const { return NAMES; }
std::span<const date_name> file_database::date_names() const { return DATES; }

bool file_database::custom_literal(const db_name& n, std::string& out) {
  if (is_password(n)) {
    out += '"';
    out += field_string(record(), n);
    out += '"';
  } else {
    // @DESFILE reads as TRUE or FALSE in expressions too, the same word LOG prints.
    custom_log(n, out);
  }
  return true;
}

void file_database::custom_log(const db_name& n, std::string& out) {
  if (is_password(n)) out += "********";
  else out += field_u32(record(), n.offset) != 0 ? "TRUE" : "FALSE";
}

void file_database::custom_assign(const db_name& n, std::string_view, std::string_view value) {
  if (is_password(n)) parse_text_value(record(), n, value);
  else parse_number_value(record(), n, value);
}

void run_file_pass(exec_run& run) {
  file_database db(run.file_dat);
  run_pass(run, db);
}

}  // namespace script
