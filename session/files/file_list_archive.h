#pragma once
// The downloadable file list: the caller's listing written into a work
// file, packed into an archive of his own in the RJE area of base 0,
// recorded there as a private file (his logon password opens it) that
// expires tomorrow, and marked for download.
#include <string>
#include <string_view>

// The file menu's MAKELIST.
void make_file_list();
// The first free archive name of the caller in the RJE area, as its full
// path (asking ARC or ZIP first when COMPRESS is neither); false after
// the refusal text when all 16 are taken.
[[nodiscard]] bool rje_archive_name(std::string& path);
// Packs the work file U<id>.out of WORK_DIR into a new archive, records
// it with TITLE as its description and marks it; the work file is gone
// afterwards, whatever happened.
void make_rje_archive(std::string_view title);
// TEXT in a box of asterisks, through the listing's output.
void print_boxed_title(std::string_view text);
