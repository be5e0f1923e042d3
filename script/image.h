#pragma once
// The script image: the whole script read once, every line cleaned into
// its canonical form (upper case outside quoted text, no blanks outside
// quotes, comments gone, ELSE in brace form, @INDEX as @TALLY, EQUATE
// aliases replaced by their variables), one entry per source line.  The
// header loop, the record loops and the pre-scans read the script only
// through it, and its byte positions are the script positions that blocks,
// labels and loops note and return to.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace script {

// Biggest script file taken.
inline constexpr std::size_t SCRIPT_MAX_BYTES = 64000;
// Source lines are read in pieces of at most this many characters.
inline constexpr std::size_t SOURCE_LINE_MAX = 130;
// A statement longer than this after alias replacement is refused.
inline constexpr std::size_t STATEMENT_MAX = 130;
// Aliases of one kind (@TALLY or @STRING).
inline constexpr std::size_t ALIAS_MAX = 100;
inline constexpr std::size_t ALIAS_NAME_MAX = 30;
// What the header loop, record loops, listing and line numbers read at once.
inline constexpr std::size_t STATEMENT_READ = 120;

struct alias {
  std::string name;
  int number = 0;
};

// The EQUATE names of a run, longest first within each kind.
struct alias_tables {
  std::vector<alias> tally;
  std::vector<alias> string;
};

class script_image {
 public:
  // The entries as stored: each one's text and its NUL.
  [[nodiscard]] const std::string& bytes() const { return bytes_; }
  [[nodiscard]] std::uint32_t length() const { return std::uint32_t(bytes_.size()); }
  [[nodiscard]] std::uint32_t tell() const { return position_; }
  void seek(std::uint32_t position) { position_ = position < length() ? position : length(); }

  // The next non-empty entry, at most LIMIT characters; the answer is the
  // bytes it used (its characters and NUL), 0 at the end of the image.
  // Empty entries on the way are passed over.  A longer entry comes in
  // parts of LIMIT characters, the rest with the next call; a part is
  // given as stored, a whole entry (or its last part) cleaned with
  // normalise_line.
  std::size_t read_line(std::string& line, std::size_t limit);

  // The number that messages give for the statement that ends just before
  // POSITION: its ordinal among the statements read with STATEMENT_READ,
  // from 1.  0 when POSITION is past the last statement.
  [[nodiscard]] std::uint32_t line_number_at(std::uint32_t position);

  // The listing: one line (CR LF) per statement, "N: " in front when
  // NUMBERED.  The position is left where it was.
  [[nodiscard]] std::string listing(bool numbered);

  void add_entry(std::string_view text) {
    bytes_ += text;
    bytes_ += '\0';
  }

 private:
  std::string bytes_;
  std::uint32_t position_ = 0;
};

// What went wrong while the script was loaded: the error lines as written
// to standard error, each ended by CR LF where the program ends it.
struct load_error {
  std::vector<std::string> lines;
};

// Builds IMAGE and ALIASES from the bytes of a script.  AT_NAMES are the
// field names of the five databases ("@FIRSTNAME", ...), which no EQUATE
// may take.  False with ERROR filled when the script is refused.
[[nodiscard]] bool load_script(std::string_view source, const std::vector<std::string>& at_names,
                               script_image& image, alias_tables& aliases, load_error& error);

// One source line into its canonical form (before comments, ELSE, ';',
// @INDEX and aliases): normalise_line, upper_statement, blanks removed
// outside quotes; a line with LOG(, INPUT( or SYSTEM( keeps the case of
// all its quoted text.
void canonical_statement(std::string& line);

// Cuts the line at its comment: the first '!' outside quotes that is not
// the '!' of "!=" nor the text "!" between two quotes.
void cut_comment(std::string& line);

// Replaces the whole-name occurrences of the aliases outside quotes.
void substitute_aliases(std::string& line, const alias_tables& aliases);

}  // namespace script
