#pragma once
// Finding files: the text search over names and descriptions, and the
// new-files scan with the remembered day of the caller's last scan.
#include <string>
#include <string_view>

#include "common/file_rec.h"

void file_search();
void new_files();

// A day as the scans compare it: year, month and day, from "MM/DD/YYYY".
struct scan_day {
  int year = 0, month = 0, day = 0;
  [[nodiscard]] bool operator<=(const scan_day& o) const {
    if (year != o.year) return year < o.year;
    if (month != o.month) return month < o.month;
    return day <= o.day;
  }
};
[[nodiscard]] scan_day day_of(std::string_view mmddyyyy);
// The search's check of a typed date (already normalised): the message of
// its first fault, or empty when it is a day to search from.
[[nodiscard]] std::string search_date_fault(const std::string& date, const scan_day& today);
// The text as the search shows it: NAME in lower case with the match in
// capitals, and the description with the first match in brackets.
[[nodiscard]] std::string highlighted_name(std::string_view name, std::string_view text);
[[nodiscard]] std::string bracketed_brief(std::string_view brief, std::string_view text);
