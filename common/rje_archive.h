#pragma once
// The RJE area's archives: a caller's output packed for him to fetch,
// "U<id>@<n>.zip" or ".arc" (n one hexadecimal digit, at most 16 per
// caller), each recorded as a private file of base 0 that opens with its
// owner's logon password.  The session's file list and rjepack, which a
// remote job runs, name, pack and record them through these calls.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/file_rec.h"
#include "common/outside_program.h"
#include "platform/clock.h"

struct archive_table;

inline constexpr int RJE_ARCHIVES_MAX = 16;
inline constexpr char RJE_TOO_MANY_TEXT[] = "\a\r\n Sorry, You have too many RJE files already!";
// The environment variable that names the caller a program runs for.
inline constexpr char CALLER_ID_ENV[] = "TARN_CALLER_ID";

// 'A' for an ARC preference, 'Z' for anything else (COMPRESS, any case).
[[nodiscard]] char rje_archive_kind(char compress);
// "ARC" or "ZIP".
[[nodiscard]] const char* rje_kind_text(char kind);
// "U%lu@%x.arc" or ".zip".
[[nodiscard]] std::string rje_archive_file_name(std::uint32_t id, int index, char kind);
// The first free archive name for ID in DIR (a DOS or Linux directory),
// as DIR plus the name: an index is taken by a file of either extension.
// Nothing when all 16 are taken.
[[nodiscard]] std::optional<std::string> free_rje_archive(std::string_view dir, std::uint32_t id, char kind);

// The argument that names PATH to an outside program: a path that is not
// absolute gets "./" in front, so no name is ever read as an option.
[[nodiscard]] std::string file_argument(std::string_view path);

struct pack_result {
  outside_result run;
  bool packed = false;  // the file was there, the archiver ended with 0, the archive is there
};
// Adds FILE to ARCHIVE (both Linux paths) with the create command of the
// archive's type, FILE as one more argument; the archiver looked for in
// PROGRAM_DIR first.  A missing FILE runs nothing.
[[nodiscard]] pack_result pack_into_archive(archive_table& table, const std::string& archive,
                                            const std::string& file, const std::string& program_dir);

// "MM/DD/YYYY" of the day DAYS after YEAR/MONTH/DAY (Gregorian leap years).
[[nodiscard]] std::string date_after(int year, int month, int day, int days);

// What the record of a new archive says.
struct rje_record_fields {
  std::string name;      // the archive's name without its directory
  std::uint32_t size = 0;
  char area = 'A';       // the RJE area's letter
  std::uint32_t owner = 0;
  std::string brief;
  platform::DateTime now;
  int expire_days = 1;
};
// Private, no password of its own (the owner's logon password opens it),
// uploaded by 'N', of base 0, expiring EXPIRE_DAYS after today.
[[nodiscard]] file_rec rje_archive_record(const rje_record_fields& f);

// The caller's ID from TARN_CALLER_ID: nothing when it is not set;
// NOT_A_CALLER when it is set to anything but a 32-bit number.
inline constexpr std::int64_t NOT_A_CALLER = -1;
[[nodiscard]] std::optional<std::int64_t> environment_caller_id();
