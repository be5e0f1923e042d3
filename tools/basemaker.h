#pragma once
// basemaker: the sysop's means of making the base files.  It compiles a
// text description of the message bases, the file bases and the callback
// list into msgbase.vln, filebase.vln and CALLBACK.VLN, and lists those
// files back as text that compiles to the same bytes.
//
//   MSGBASE n            (1-255) ... END
//     NAME, READ_LEVEL, WRITE_LEVEL, LIST_LEVEL, TEXT_DIR, MSG_DAT,
//     CONF_NAME x, CONF_LEVEL x                      (x = A-Z)
//   FILEBASE n           ... END
//     NAME, UL_LEVEL, DL_LEVEL, LIST_LEVEL, FILE_DAT, NEED_MEMO1, NEED_MEMO2,
//     AREA_DESC x, AREA_DIR x, AREA_LEVEL x
//   CALLBACK             one list line per text line ... END
//
// Fields are "KEY: value"; a value with blanks at either end is written in
// double quotes.  ';' starts a comment line outside CALLBACK.  What a
// listing could not give back (a NUL in a value, bytes no field holds) is
// refused by make and by list alike.
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "common/filebase_rec.h"
#include "common/msgbase_rec.h"

namespace tools {

struct base_text {
  std::map<unsigned, msgbase_rec> msgbases;
  std::map<unsigned, filebase_rec> filebases;
  bool has_callback = false;
  std::vector<std::string> callback_lines;
};

// Parses a description; false with one message per bad line ("line N: ...").
[[nodiscard]] bool parse_bases(const std::string& text, base_text& out, std::vector<std::string>& errors);
// The description of what OUT holds (bases in number order; records of
// zero bytes only between others are left out, the last one never).
[[nodiscard]] std::string list_bases(const base_text& bases);

// Writes the files of what BASES holds into DIR (base n at (n - 1) *
// record size, scrambled; the records between bases are bases not in
// use), and reads those that exist back.  False with a message naming the
// file that failed.
[[nodiscard]] bool write_base_files(const base_text& bases, const std::string& dir, std::uint32_t serial,
                                    std::string& error);
[[nodiscard]] bool read_base_files(const std::string& dir, std::optional<std::uint32_t> serial, base_text& out,
                                   std::string& error);

// "basemaker make [-s SYSTEM-NUMBER | -t TARNINIT] TEXT DIR" and
// "basemaker list [-s ... | -t ...] DIR": exit code 0, or 1 with messages.
[[nodiscard]] int basemaker(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace tools
