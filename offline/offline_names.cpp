/*
 * Turns user records, the sysop's configured name and calendar numbers into the words that the
 * offline mail programs print. The functions share no state; user_line takes names already joined,
 * such as those user_names returns.
 */
#include "offline/offline_names.h"

#include "common/offline_text.h"
#include "common/text.h"

namespace offline {

std::string user_names(const user_rec& u) {
  std::string names = std::string(user_text(u.FIRSTNAME)) + " " + std::string(user_text(u.MIDDLENAME)) + " " +
                      std::string(user_text(u.LASTNAME));
  // An empty middle name leaves two blanks in a row, which become one here.
  collapse_blanks(names);
  return names;
}

std::string user_line(std::uint32_t id, std::string_view names, bool mail_sysop, bool cut) {
  std::string line = str_printf("/%lu (%s)", static_cast<unsigned long>(id), std::string(names).c_str());
  if (mail_sysop) line += id == 0 ? " [Sysop]" : " [CoSysop]";
  // The cut comes last, so a very long name can lose part of the bracketed title.
  if (cut && line.size() > 79) line.resize(79);
  return line;
}

std::string sysop_line(const node_config& c) {
  std::string_view middle = config_text(c.SYSOP_MIDDLE);
  // "X" stands for no middle name, so one that really begins with X is dropped too.
  const bool none = middle.empty() || to_upper(middle[0]) == 'X' || middle[0] == ' ';
  return std::string(config_text(c.SYSOP_FIRST)) + " " + (none ? std::string() : std::string(middle)) + " " +
         std::string(config_text(c.SYSOP_LAST));
}

const char* weekday_name(int weekday) {
  static const char* const names[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  return weekday >= 0 && weekday < 7 ? names[weekday] : "???";
}

const char* month_name(int month) {
  static const char* const names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return month >= 1 && month <= 12 ? names[month - 1] : "???";
}

}  // namespace offline
