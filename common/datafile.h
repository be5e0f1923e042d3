#pragma once
// The datafile: all 100 TALLY and 100 STRING variables as an assignment
// text, 200 CR LF lines, "@TALLY%d=%ld" for 0-99 and then
// "@STRING%d=\"%s\"" for 0-99 (a double quote inside a string is written as
// it is).  Display files ($ and &) and database scripts (SAVE_DATA and
// RESTORE_DATA) write and read the same form.
//
// The reader is looser than the writer: lines in any order, any subset of
// them, blank and other lines passed over, leading spaces, a missing '@',
// lower case and spaces before the value's first double quote accepted.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rc.h"

inline constexpr int DATAFILE_VARS = 100;

struct datafile_values {
  std::int32_t tally[DATAFILE_VARS] = {};
  std::string string[DATAFILE_VARS];
};

// The file a statement names: a leading double quote dropped, the text cut
// at the next double quote.
[[nodiscard]] std::string datafile_name(std::string_view text);

// A decimal number as the datafile and the display language read one:
// leading spaces, an optional sign, the digits up to the first other
// character (none: 0), wrapped to 32 bits when it does not fit.
[[nodiscard]] std::int32_t read_signed32(std::string_view text);

// The 200 lines.
[[nodiscard]] std::string datafile_text(const datafile_values& values);

// What one line of a datafile assigns.
struct datafile_line {
  enum kind_t { SKIP, TALLY, STRING, BAD } kind = SKIP;
  int index = 0;
  std::int32_t number = 0;
  std::string text;
};
// ROOM is the most characters the reader's string variables hold: a longer
// quoted value is cut to it.  BAD: a number outside 0-99 (or none), or a
// string value that is not quoted.
[[nodiscard]] datafile_line parse_datafile_line(std::string_view line, std::size_t room);

enum class datafile_status { OK, CREATE_FAILED, MISSING, OPEN_FAILED, BAD_ASSIGNMENT };
struct datafile_result {
  datafile_status status = datafile_status::OK;
  platform::rc_t rc = 0;
  std::string line;  // BAD_ASSIGNMENT: the line as read
};

// Deletes a file of that name, creates it and writes the 200 lines.
[[nodiscard]] datafile_result write_datafile(std::string_view path, const datafile_values& values);
// Applies the file's assignments to VALUES in the order of its lines.  A
// bad one stops the reading; the values read before it stay.  Lines are
// taken whole, however long.
[[nodiscard]] datafile_result read_datafile(std::string_view path, std::size_t room,
                                            datafile_values& values);

// The message of a failed result, without line end and without the bad
// line: "\r\n<< Error %d creating file \"%s\" >>", "\r\n<< Error: File
// \"%s\" does not exist >>", "\r\n<< Error %d opening file \"%s\" >>" or
// "<< Error: Bad Assignment in datafile: >>".  Empty for OK.
[[nodiscard]] std::string datafile_error_text(const datafile_result& result, std::string_view name);
