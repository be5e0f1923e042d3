#pragma once
// File listings: the LIST dialogue over the areas of the current file
// base, its More prompt with the marked-files utilities, the space check,
// and the output routines that write either to the caller or, for the
// downloadable file list, into a file.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/file_rec.h"

// The number of areas listed (0 when none).
[[nodiscard]] int file_list();
// 'c' continue, 'n' nonstop or 's' stop; 'u' opens the utilities.
[[nodiscard]] char list_more_prompt();
// 1 after "STOPPED" when the caller pressed the space bar.
[[nodiscard]] int list_stop_check();

void list_out_colour(int fore, int back);
void list_out_char(char c);
void list_out_text(std::string_view text);
void list_out_line(std::string_view text);

// More after a listing's line: false when the listing is to end (the
// caller chose Stop; CR LF is printed).  Nonstop asks no more.
struct list_more {
  bool nonstop = false;
  bool stopped = false;
  bool line();
};
// The caller's list letters, upper case, in table order.
[[nodiscard]] std::string list_letters();
[[nodiscard]] std::string area_name(char letter);
// '?' at an area prompt: "+ or * = LIST ALL AREAS" and the letters with
// their names, paged.
void list_area_help(bool with_all_line = true);
// One entry as the listing prints it (to the caller or the list file);
// false when the caller stopped.
bool show_list_entry(const file_rec& r, std::uint32_t pos, list_more& more);
// The mark and the date of an entry, and its name column.
[[nodiscard]] std::string mark_and_date(const file_rec& r);
[[nodiscard]] std::string name_column(const file_rec& r);

// The figures part of an entry: size, expiry and downloads, tidied,
// padded to 42 columns, and "#n" with the record's position.
[[nodiscard]] std::string entry_figures(const file_rec& r, std::uint32_t pos, char dateformat, bool show_dls);
// Whether a caller sees a record: its base and area, not deleted, and a
// protected one only for its uploader, user 0, or, outside the RJE area,
// everyone when the node shows protected files.
struct list_viewer {
  std::uint8_t base = 0;
  char area = 0;
  std::int64_t caller_id = -1;
  char rje_area = 0;
  bool show_protected = false;
};
[[nodiscard]] bool listed_for(const file_rec& r, const list_viewer& v);
// The viewer of the caller on line for area AREA of the current base.
[[nodiscard]] list_viewer caller_viewer(char area);
