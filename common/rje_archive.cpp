/*
 * Names, fills and describes the archives that hold a caller's job output. The usual order is to
 * pick a free name, pack files into it and build the file record. free_rje_archive returns a name
 * that may still be in DOS form, while pack_into_archive wants Linux paths, so the name has to be
 * resolved in between. An index counts as taken once a file with it exists.
 */
#include "common/rje_archive.h"

#include <cstdlib>

#include "common/archive_types.h"
#include "common/dates.h"
#include "common/field_text.h"
#include "common/text.h"
#include "platform/file.h"
#include "platform/path.h"

namespace {

// MONTH must be at least 1, since the table index would be negative for 0; date_after sees to
// that.
int days_in_month(int year, int month) {
  static constexpr int DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : DAYS[(month - 1) % 12];
}

std::string mmddyyyy(int year, int month, int day) { return str_printf("%02d/%02d/%04d", month, day, year); }

}  // namespace

char rje_archive_kind(char compress) { return to_upper(compress) == 'A' ? 'A' : 'Z'; }

const char* rje_kind_text(char kind) { return kind == 'A' ? "ARC" : "ZIP"; }

std::string rje_archive_file_name(std::uint32_t id, int index, char kind) {
  return str_printf("U%lu@%x.%s", static_cast<unsigned long>(id), unsigned(index), kind == 'A' ? "arc" : "zip");
}

std::optional<std::string> free_rje_archive(std::string_view dir, std::uint32_t id, char kind) {
  const char other = kind == 'A' ? 'Z' : 'A';
  for (int n = 0; n < RJE_ARCHIVES_MAX; ++n) {
    std::string mine = dir_file(dir, rje_archive_file_name(id, n, kind));
    std::string twin = dir_file(dir, rje_archive_file_name(id, n, other));
    // The resolved paths serve the test alone; the caller gets DIR plus the name as built.
    if (!platform::os_exists(platform::resolve_path(mine), true) &&
        !platform::os_exists(platform::resolve_path(twin), true))
      return mine;
  }
  return std::nullopt;
}

std::string file_argument(std::string_view path) {
  if (!path.empty() && path[0] == '/') return std::string(path);
  return "./" + std::string(path);
}

pack_result pack_into_archive(archive_table& table, const std::string& archive, const std::string& file,
                              const std::string& program_dir) {
  pack_result p;
  // Tested before the command is built, so a missing file gives its own code and leaves packed
  // false.
  if (!platform::os_exists(file)) {
    p.run.rc = platform::ERROR_FILE_NOT_FOUND;
    return p;
  }
  std::vector<std::string> argv = archive_argv(table, file_argument(archive), KIND_CREATE);
  if (argv.empty()) {
    p.run.rc = platform::ERROR_INVALID_PARAMETER;
    return p;
  }
  // The file is an argument of its own after the archive's words, so blanks in its name do not
  // split it.
  argv.push_back(file_argument(file));
  outside_run how;
  how.program_dir = program_dir;
  how.quiet_errors = true;
  p.run = run_outside(argv, how);
  // A clean exit is not enough: the archive must also be there afterwards.
  p.packed = p.run.rc == 0 && !p.run.timed_out && p.run.exit_code == 0 && platform::os_exists(archive);
  return p;
}

std::string date_after(int year, int month, int day, int days) {
  if (month < 1 || month > 12) month = 1;
  if (day < 1) day = 1;
  // Steps day by day, so month ends and leap days need no special arithmetic. From 01/31/2026, 30
  // days: step 1 gives 02/01, step 28 gives 02/28, step 29 gives 03/01 and step 30 gives 03/02.
  for (int k = 0; k < days; ++k) {
    if (++day > days_in_month(year, month)) {
      day = 1;
      if (++month > 12) {
        month = 1;
        ++year;
      }
    }
  }
  return mmddyyyy(year, month, day);
}

file_rec rje_archive_record(const rje_record_fields& f) {
  // Zero-filling leaves the fields not set below empty, PASSWORD among them.
  file_rec r{};
  r.DELETED = 0;
  r.AREA = to_upper(f.area);
  r.PRIVATE = 1;
  r.UL_METHOD = 'N';
  (void)set_field_text(r.NAME, f.name);
  const std::string today = mmddyyyy(f.now.year, f.now.month, f.now.day);
  (void)set_field_text(r.DATE, today);
  (void)set_field_text(r.TIME, str_printf("%02d:%02d", f.now.hour, f.now.minute));
  (void)set_field_text(r.EXPDATE, date_after(f.now.year, f.now.month, f.now.day, f.expire_days));
  (void)set_field_text(r.BRIEF, f.brief);
  (void)set_field_text(r.DATELAST, today);
  r.WHO = static_cast<std::int32_t>(f.owner);
  r.DESFILE = 0;
  r.SIZE = f.size;
  r.DL = 0;
  r.FILEBASE = 0;
  return r;
}

std::optional<std::int64_t> environment_caller_id() {
  const char* v = std::getenv(CALLER_ID_ENV);
  if (!v) return std::nullopt;
  std::string_view s(v);
  // The digit test refuses signs and blanks, which strtoll would accept. Ten digits are at most
  // 9999999999, which fits 64 bits, so the conversion cannot overflow and the range test after it
  // sees the true value.
  if (s.empty() || s.size() > 10 || s.find_first_not_of("0123456789") != std::string_view::npos)
    return NOT_A_CALLER;
  std::int64_t n = std::strtoll(v, nullptr, 10);
  if (n > 0xFFFFFFFFll) return NOT_A_CALLER;
  return n;
}
