// msgxport's command line and its run.
#include "offline/msgxport.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "common/file_layer.h"
#include "common/node_config_io.h"
#include "common/rje_archive.h"
#include "common/text.h"
#include "offline/msgxport_run.h"
#include "offline/offline_names.h"

namespace offline {
namespace {

void usage(std::ostream& out) {
  out << "\aSyntax: MSGXPORT tarninit.x ID Areas datefmt priv startdate enddate Outfile base\r\n"
      << "\r\n"
      << "Where: tarninit.x = the COMPLETE FILESPEC of the TARNINIT.x file being used\r\n"
      << "               ID = User ID of user running this program\r\n"
      << "            Areas = one or more alphabetic areas of conference(s) to list\r\n"
      << "          datefmt = U or E (U=US, E=Europe)\r\n"
      << "             priv = Y=Include PRIVATE msgs, N=PUBLIC msgs ONLY, O=Private ONLY\r\n"
      << "        startdate = Starting date (inclusive) MM/DD/YYYY or DD.MM.YYYY\r\n"
      << "          enddate = Ending date (inclusive) MM/DD/YYYY or DD.MM.YYYY\r\n"
      << "          outfile = Name of output file to write the messages to\r\n"
      << "             base = Msgbase (0-255). If not supplied, 0 assumed\r\n"
      << "\r\n"
      << "Examples:\r\n"
      << "MSGXPORT E:\\VORLAN\\PGM_DIR\\TARNINIT.2 0 EHKL U N 03/01/1990 03/31/1990 MARCH.MSG\r\n"
      << "MSGXPORT E:\\VORLAN\\PGM_DIR\\TARNINIT.1 12 ABC E N 01.03.1990 31.03.1990 MARCH.MSG\r\n";
}

// Decimal digits that fit 32 bits, or nothing.
std::optional<std::uint32_t> number_of(std::string_view s) {
  // Ten digits at most keep the value far below the 64-bit limit, so the range test below sees the
  // true number: 4294967295 passes, 4294967296 does not. Signs, blanks and an empty word are
  // refused too.
  if (s.empty() || s.size() > 10 || s.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::uint64_t v = std::strtoull(std::string(s).c_str(), nullptr, 10);
  if (v > 0xFFFFFFFFull) return std::nullopt;
  return std::uint32_t(v);
}

// Takes fixed columns, so it needs the form check_date leaves behind: "03/01/1990" gives month 3,
// day 1 and year 1990, printed with the day first.
std::string spoken_date(std::string_view mmddyyyy) {
  const int month = std::atoi(std::string(mmddyyyy.substr(0, 2)).c_str());
  return str_printf("%d %s %d", std::atoi(std::string(mmddyyyy.substr(3, 2)).c_str()),
                    month_name(month), std::atoi(std::string(mmddyyyy.substr(6, 4)).c_str()));
}

// The command line into REQ; false after its message (and the usage
// where it belongs), so the run ends with 1.
bool read_arguments(const std::vector<std::string>& args, export_request& req, std::ostream& out) {
  // Eight words are required; the ninth, the base, is optional, and words after it are not looked
  // at.
  if (args.size() < 8) {
    usage(out);
    return false;
  }
  if (args.size() > 8) {
    // Tested before narrowing to eight bits: 256 would otherwise turn into base 0.
    std::optional<std::uint32_t> base = number_of(args[8]);
    if (!base || *base > 255) {
      out << "\aInvalid msgBASE. Valid Range is 0 to 255\r\n";
      usage(out);
      return false;
    }
    req.base = std::uint8_t(*base);
  }
  std::optional<std::uint32_t> id = number_of(args[1]);
  if (!id) {
    out << str_printf("\aInvalid ID '%s'\r\n", args[1].c_str());
    usage(out);
    return false;
  }
  req.id = *id;
  // Run for a caller, the program exports only his own mail.
  if (std::optional<std::int64_t> caller = environment_caller_id(); caller && *caller != std::int64_t(req.id)) {
    out << str_printf("\a Error - this program runs for ID /%s: it may not export messages for ID /%s\r\n\r\n",
                      *caller == NOT_A_CALLER ? "?" : std::to_string(*caller).c_str(), args[1].c_str());
    return false;
  }
  std::string areas = args[2];
  // A leading '*' asks for all readable areas, and whatever follows it is dropped. Otherwise each
  // character must be a plain letter. An empty word passes the loop and is caught by the last test
  // of this branch.
  if (areas.empty() || areas[0] != '*') {
    for (char c : areas)
      if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) {
        out << str_printf("\a Error: File 'areas' parm contains a non-alpha character: '%c'\r\n\r\n", c);
        return false;
      }
    upper_string(areas);
    // The limit counts characters, not different letters; a letter given twice is let through here
    // and dropped later by choose_areas.
    if (areas.size() > 26) {
      out << "\a Error: File 'areas' parm exceeds 26-character maximum\r\n\r\n";
      return false;
    }
    if (areas.empty()) {
      usage(out);
      return false;
    }
  } else {
    areas = "*";
  }
  req.areas = areas;
  // Only the first character counts, in either case, so "Europe" works like "E". An empty word
  // becomes a blank, which the test below refuses.
  req.date_format = to_upper(args[3].empty() ? ' ' : args[3][0]);
  if (req.date_format != 'U' && req.date_format != 'E') {
    out << "\a Error - DATEFMT not one of E or U\r\n";
    usage(out);
    return false;
  }
  // Again the first letter decides: Y takes both kinds, N public messages, O private ones.
  switch (to_upper(args[4].empty() ? ' ' : args[4][0])) {
    case 'Y': req.privacy = PRIVACY_BOTH; break;
    case 'N': req.privacy = PRIVACY_PUBLIC; break;
    case 'O': req.privacy = PRIVACY_PRIVATE; break;
    default:
      out << "\a Error - PRIVATE not one of Y or N\r\n";
      usage(out);
      return false;
  }
  req.start = args[5];
  req.end = args[6];
  // check_date rewrites both dates in place as MM/DD/YYYY, the form that spoken_date and the later
  // date comparisons work on. A bad start date ends the test, so only one date message appears.
  if (!check_date(req.start, out) || !check_date(req.end, out)) {
    usage(out);
    return false;
  }
  req.config_path = args[0];
  req.out_path = args[7];
  return true;
}

}  // namespace

int msgxport(const std::vector<std::string>& args, std::ostream& out, const platform::DateTime& now) {
  out << str_printf("\r\n MSGXPORT version %s\r\n\r\n", TARN_VERSION_TEXT);
  export_request req;
  if (!read_arguments(args, req, out)) return 1;
  // Looked up without regard to case, so a name typed in other letters still finds the file. This
  // comes before the dates are announced, which keeps a missing file's message on its own.
  if (!file_exists(find_file_nocase(req.config_path))) {
    out << str_printf("TARNINIT file \"%s\" not found\r\n\r\n", req.config_path.c_str());
    return 1;
  }
  // Safe to cut by columns only because read_arguments has already put both dates through
  // check_date.
  out << str_printf("Requested Message Dates: %s thru %s\r\n\r\n", spoken_date(req.start).c_str(),
                    spoken_date(req.end).c_str());
  return export_messages(req, out, now) ? 0 : 1;
}

}  // namespace offline
