#pragma once
// The current message base and file base: the choice from a list, making
// a base current (its database opened, the caller's conference or area
// lists derived from the base's levels, his level and his group file),
// the group files MSG%u.GRP and FILE%u.GRP, and rje.dat.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/file_rec.h"
#include "common/filebase_rec.h"
#include "common/group_file.h"
#include "common/msg_rec.h"
#include "common/msgbase_rec.h"
#include "common/record_file.h"
#include "common/rje_rec.h"

inline constexpr int BASE_COUNT = GROUP_BASE_COUNT;
inline constexpr int AREA_COUNT = 26;


// Letters in 26 slots; a slot that is not a letter is empty.
using letter_list = std::string;

struct base_state {
  // ---- message base ----
  std::string msgbase_name;
  RecordFile<msg_rec> msgdb;
  std::string msgdb_path;
  std::string msg_text_dir;
  letter_list read_confs, write_confs, list_confs;
  letter_list group_confs;
  std::string conf_names[AREA_COUNT];
  std::uint8_t conf_choice = 0;
  bool msgdb_opened_once = false;
  bool msg_saved_taken = false;
  // ---- file base ----
  std::string filebase_name;
  RecordFile<file_rec> filedb;
  std::string filedb_path;
  letter_list file_dl_areas, file_ul_areas, file_list_areas;
  letter_list file_free_areas;  // by slot; bases other than 0
  std::string area_names[AREA_COUNT];
  std::string area_dirs[AREA_COUNT];  // base 0: the node's whole FILEDIR_x
  bool filedb_opened_once = false;
  bool file_saved_taken = false;
  // ---- remote jobs ----
  RecordFile<rje_rec> rjedb;
};
[[nodiscard]] base_state& bases();
// Handles closed, everything back to its start.  Part of reset_session.
void reset_bases();

// The caller chooses from the list: the base number, or -1 for an empty
// answer.
[[nodiscard]] int choose_filebase();
[[nodiscard]] int choose_msgbase();
// Makes base N current without asking (a base without a whole record in
// its .vln file, or not in use, changes nothing).
void use_filebase(std::uint8_t n);
void use_msgbase(std::uint8_t n);
// Base 0 current for both kinds, rje.dat opened or created.
void open_rje_dat();
// After the logon: base 0, then the caller's saved bases.
void select_bases();

// What the display values show of the current bases: base 0 (or none yet)
// from the node's configuration, another from its record.
enum class base_item;
[[nodiscard]] std::string base_display_text(base_item item, int index);

// 1 when DATE ("MM/DD/YYYY", blanks ignored) is today or later; 0 when it
// has passed or is empty or malformed.
[[nodiscard]] int date_not_passed(std::string_view date);
[[nodiscard]] int date_not_passed(std::string_view date, int year, int month, int day);

// The paths of the two .vln files and the group files.
[[nodiscard]] std::string msgbase_vln_path();
[[nodiscard]] std::string filebase_vln_path();
[[nodiscard]] std::string msg_group_path(unsigned group);
[[nodiscard]] std::string file_group_path(unsigned group);
