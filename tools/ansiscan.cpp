/*
 * Finds the ANSI escape sequences in a file, explains each in words and returns an exit code for
 * the gravest kind found. ansiscan checks the arguments, reads the file whole and gives the bytes
 * to scan_ansi, which cuts out each sequence from ESC [ to its final letter. A sequence ending in
 * 'p' re-maps a key and goes to describe_remap; the others go to report unless only re-mappings
 * are wanted. Both paths turn digits into numbers with the same tolerant parser, so malformed
 * input yields some value or an "unknown" line, not a failure. Nothing is kept between calls
 * except what scan_ansi returns in its totals.
 */
#include "tools/ansiscan.h"

#include <cstdio>
#include <string>

#include "platform/clock.h"
#include "platform/file.h"
#include "platform/version.h"

namespace tools {
namespace {

constexpr char kEsc = 0x1B;
constexpr const char* kVersion = "2.2";

// Compares ASCII ranges directly, so the locale cannot change which byte ends a sequence.
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::string rule() { return std::string(78, '-') + "\n"; }

// Decimal value of TEXT: blanks skipped, one sign, digits up to the first
// other character; kept inside int.
int decimal(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Digits are taken only while the value is below 100000000, so it ends at 999999999 at most and
  // fits an int with either sign. Later digits are stepped over: "12345678901" gives 123456789.
  // Text without digits gives 0.
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    if (value < 100000000) value = value * 10 + (text[i] - '0');
  return static_cast<int>(negative ? -value : value);
}

// Splits TEXT at the ';' that lie outside double quotes.
std::vector<std::string_view> split_items(std::string_view text) {
  // The items are views into TEXT and live only as long as it does. Empty items are kept: 1;;2
  // gives three. An unclosed quote keeps all that follows in one item.
  std::vector<std::string_view> items;
  bool quoted = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"') quoted = !quoted;
    if (text[i] == ';' && !quoted) {
      items.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  // The last piece is added even when empty, so the result has at least one item and
  // describe_remap may use items[0] unchecked.
  items.push_back(text.substr(start));
  return items;
}

// FMT must hold exactly one %d, as the callers' literals do; text beyond the buffer is cut by
// snprintf.
std::string format(const char* fmt, int a) {
  char buf[96];
  std::snprintf(buf, sizeof buf, fmt, a);
  return buf;
}

std::string format(const char* fmt, int a, int b) {
  char buf[96];
  std::snprintf(buf, sizeof buf, fmt, a, b);
  return buf;
}

// Modes 0 to 6 name a screen format and read the same for set and reset; mode 7 and the unknown
// ones depend on SET.
std::string mode_line(int mode, bool set) {
  static const char* const kModes[] = {
      "40x25 black and white", "40x25 color",           "80x25 black and white",
      "80x25 color",           "320x200 color",         "320x200 black and white",
      "640x200 black and white"};
  if (mode >= 0 && mode <= 6) return std::string("      ") + kModes[mode] + "\n";
  if (mode == 7)
    return set ? "      wrap at end of line (continue on new line)\n"
               : "      no wrap at end of line (discard chars at eol)\n";
  return set ? "      *** Unknown SM parameter\n" : "      *** Unknown RM parameter\n";
}

// Foreground and background share one colour table, indexed by the distance from 30 or 40: both 34
// and 44 reach entry 4, Blue.
std::string sgr_line(int p) {
  static const char* const kColours[] = {"Black", "Red",     "Green", "Yellow",
                                         "Blue",  "Magenta", "Cyan",  "White"};
  switch (p) {
    case 0: return "      All attributes off (normal white on black)\n";
    case 1: return "      Bold On (high intensity)\n";
    case 4: return "      Underscore On (IBM Monochrome Display only)\n";
    case 5: return "      Blink On\n";
    case 7: return "      Reverse video On\n";
    case 8: return "      Cancelled On (invisible)\n";
    default: break;
  }
  if (p >= 30 && p <= 37) return std::string("      ") + kColours[p - 30] + " foreground\n";
  if (p >= 40 && p <= 47) return std::string("      ") + kColours[p - 40] + " background\n";
  return "      *** Unknown SGR parameter\n";
}

constexpr const char* kUnknown = "*** - Unknown escape sequence detected!\n";

// The report lines of one sequence other than a re-mapping.
std::string report(std::string_view seq) {
  // Data that stop in the middle of a sequence may leave no letter at the end. Then nothing is cut
  // off, and the default case below reports the sequence as unknown.
  char final = seq.empty() ? '\0' : seq.back();
  std::string_view body = is_letter(final) ? seq.substr(0, seq.size() - 1) : seq;
  std::vector<int> p = parse_params(body);
  std::string out;
  switch (final) {
    case 'A':
      out = "CUU - Cursor Up\n";
      // The second line needs exactly one parameter: 5A adds "Move up 5 lines", while a bare A
      // gets the heading only. The other cursor movements follow the same pattern.
      if (p.size() == 1) out += format("      Move up %d lines\n", p[0]);
      break;
    case 'B':
      out = "CUD - Cursor Down\n";
      if (p.size() == 1) out += format("      Move down %d lines\n", p[0]);
      break;
    case 'C':
      out = "CUF - Cursor Forward\n";
      if (p.size() == 1) out += format("      Move forward %d columns\n", p[0]);
      break;
    case 'D':
      out = "CUB - Cursor Backward\n";
      if (p.size() == 1) out += format("      Move backward %d columns\n", p[0]);
      break;
    case 'H':
      out = "CUP - Cursor Position\n";
      if (p.size() == 2) out += format("      Move to line %d, column %d\n", p[0], p[1]);
      break;
    case 'f':
      out = "HVP - Move Cursor to Vert/Horiz position\n";
      if (p.size() == 2) out += format("      Move to row %d, column %d\n", p[0], p[1]);
      break;
    case 'J':
      out = p.size() == 1 && p[0] == 2 ? "ED  - Erase in Display (clear the screen)\n" : kUnknown;
      break;
    case 'K': out = "EL  - Erase from cursor to EOL\n"; break;
    // Without a parameter a mode sequence is taken as mode 0, as a terminal
    // takes a missing parameter.
    case 'h': out = "SM  - Set Mode\n" + mode_line(p.empty() ? 0 : p[0], true); break;
    case 'l': out = "RM  - Reset Mode\n" + mode_line(p.empty() ? 0 : p[0], false); break;
    case 'm':
      if (p.empty()) {
        out = kUnknown;
      } else {
        out = "SGR - Set Graphics Rendition\n";
        // One sequence may carry several attributes, each with a line of its own: 1;31m gives
        // bold, then red foreground.
        for (int v : p) out += sgr_line(v);
      }
      break;
    case 'n': out = p.size() == 1 && p[0] == 6 ? "DSR - Device Status Report\n" : kUnknown; break;
    case 'R': out = p.size() == 2 ? "CPR - Cursor Position Report\n" : kUnknown; break;
    case 's': out = "SCP - Save Cursor Position\n"; break;
    case 'u': out = "RCP - Restore Cursor Position\n"; break;
    default: out = kUnknown; break;
  }
  return out;
}

}  // namespace

// Only an empty TEXT gives an empty list, which lets report tell "no parameter" from a zero. Once
// there is a ';', a missing number counts as 0: "5;" gives 5 and 0.
std::vector<int> parse_params(std::string_view text) {
  std::vector<int> params;
  if (text.empty()) return params;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = text.find(';', start);
    std::string_view piece = text.substr(start, end == std::string_view::npos ? end : end - start);
    // The cut comes before the '=' or '?' is dropped, so that mark takes up one place of the room.
    if (piece.size() > kPieceRoom) piece = piece.substr(0, kPieceRoom);
    if (!piece.empty() && (piece[0] == '=' || piece[0] == '?')) piece.remove_prefix(1);
    // Parameters beyond the room are dropped while the loop still runs to the end of the text.
    if (params.size() < kParamRoom) params.push_back(decimal(piece));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return params;
}

// The named keys must be tried first: 8, 9 and 13 also lie in the range 1 to 26 and would come out
// as Ctrl-H, Ctrl-I and Ctrl-M.
std::string char_key_name(int code) {
  switch (code) {
    case 27: return "<ESC>";
    case 8: return "<Backspace>";
    case 9: return "<Tab>";
    case 13: return "<CR>";
    default: break;
  }
  // Adding 64 turns a control code into its letter: 3 becomes 67, 'C', hence <Ctrl-C>.
  if (code >= 1 && code <= 26) return std::string("<Ctrl-") + char(code + 64) + ">";
  // Whatever is left is reduced to one byte, so a code above 255 wraps: 321 shows as 'A' (65).
  return std::string("'") + char(static_cast<unsigned char>(code)) + "'";
}

// Names a key by the number that follows a 0 in a re-mapping. Codes in no range or case below come
// out as unknown.
std::string ext_key_name(int code) {
  static const char* const kAltTop = "QWERTYUIOP";
  static const char* const kAltMid = "ASDFGHJKL";
  static const char* const kAltLow = "ZXCVBNM";
  static const char* const kCtrlRow[] = {"<Ctrl-Prtscrn>", "<Ctrl-LeftArrow>", "<Ctrl-RightArrow>",
                                         "<Ctrl-End>",     "<Ctrl-PgDn>",      "<Ctrl-Home>"};
  if (code == 3) return "<Attempted Nul character>";
  if (code == 15) return "<Tab>";
  // The strings hold the letters in keyboard order, not alphabetical order, because the codes run
  // along the rows: 16 is Q, 30 is A and 44 is Z.
  if (code >= 16 && code <= 25) return std::string("<Alt-") + kAltTop[code - 16] + ">";
  if (code >= 30 && code <= 38) return std::string("<Alt-") + kAltMid[code - 30] + ">";
  if (code >= 44 && code <= 50) return std::string("<Alt-") + kAltLow[code - 44] + ">";
  // Function keys come in runs of ten, each with its own offset: 59 is F1, 84 is Shift-F1, 94 is
  // Ctrl-F1 and 104 is Alt-F1.
  if (code >= 59 && code <= 68) return format("<F%d>", code - 58);
  switch (code) {
    case 71: return "<Home>";
    case 72: return "<Up-arrow>";
    case 73: return "<PgUp>";
    case 75: return "<Left-arrow>";
    case 77: return "<Right-arrow>";
    case 79: return "<End>";
    case 80: return "<Down-arrow>";
    case 81: return "<PgDn>";
    case 82: return "<Ins>";
    case 83: return "<Del>";
    case 129: return "<Alt-0>";
    case 130: return "<Alt-->";
    case 131: return "<Alt-=>";
    case 132: return "<Ctrl-PgUp>";
    default: break;
  }
  if (code >= 84 && code <= 93) return format("<Shift-F%d>", code - 83);
  if (code >= 94 && code <= 103) return format("<Ctrl-F%d>", code - 93);
  if (code >= 104 && code <= 113) return format("<Alt-F%d>", code - 103);
  if (code >= 114 && code <= 119) return kCtrlRow[code - 114];
  // 120 to 128 are Alt-1 to Alt-9; Alt-0 follows at 129 and is handled in the switch above.
  if (code >= 120 && code <= 128) return format("<Alt-%d>", code - 119);
  return "<**Unknown**>";
}

// Turns the replacement part of a re-mapping into readable text: "dir";13p becomes dir<CR>. Quoted
// text is copied and numbers become key names.
std::string render_remap(std::string_view list) {
  std::string text;
  bool quoted = false;
  for (char c : list) {
    if (c == '"') quoted = !quoted;
    // Blanks between items carry no meaning, but those inside quotes belong to the text that the
    // key would type.
    if (c == ' ' && !quoted) continue;
    text += c;
  }
  // Takes off the final 'p' and a ';' before it, two characters at most: 13;p leaves 13. A 'p'
  // inside closed quotes is shielded by the quote after it.
  for (int i = 0; i < 2 && !text.empty() && (text.back() == 'p' || text.back() == ';'); ++i)
    text.pop_back();
  std::string out;
  // Set by a 0, which prints nothing itself but makes the next number an extended key: 0;59 gives
  // <F1>.
  bool extended = false;
  for (std::string_view item : split_items(text)) {
    if (item.empty()) continue;
    if (item[0] == '"') {
      std::string_view inner = item.substr(1);
      // Without a closing quote the position is npos, and the substr below then takes the rest of
      // the item.
      std::size_t close = inner.find('"');
      out += inner.substr(0, close);
      continue;
    }
    int code = decimal(item);
    if (extended) {
      out += ext_key_name(code);
      extended = false;
    } else if (code == 0) {
      extended = true;
    } else {
      out += char_key_name(code);
    }
  }
  if (out.size() > kRenderRoom) out.resize(kRenderRoom);
  return out;
}

// Splits a re-mapping into the key and its new meaning: 65;66p gives 'A' redefinition to 'B'. With
// too few items it returns an empty string, and scan_ansi then prints its heading alone.
std::string describe_remap(std::string_view seq) {
  std::vector<std::string_view> items = split_items(seq);
  if (items.size() < 2) return "";
  std::string_view rest = seq.substr(items[0].size() + 1);
  int code = decimal(items[0]);
  std::string name;
  if (code != 0) {
    name = char_key_name(code);
  } else {
    // The third item also guarantees a ';' after items[1], so that remove_prefix below stays
    // within the text.
    if (items.size() < 3) return "";
    name = ext_key_name(decimal(items[1]));
    // A leading 0 makes the key two items long, so the second must go as well: in 0;59;"dir";13p
    // this skips 59; and leaves "dir";13p.
    rest.remove_prefix(items[1].size() + 1);
  }
  std::string rendering = render_remap(rest);
  // A rendering that starts with a character name brings its own quote, so no double quotes are
  // put around it.
  if (!rendering.empty() && rendering[0] == '\'') return "      " + name + " redefinition to " + rendering + "\n";
  return "      " + name + " redefinition to \"" + rendering + "\"\n";
}

// Walks the data once and counts each sequence, including those that REPORT_ONLY keeps out of the
// output, so the totals do not depend on that choice.
ScanTotals scan_ansi(std::string_view data, bool report_only, std::ostream& out) {
  ScanTotals totals;
  std::size_t i = 0;
  const std::size_t n = data.size();
  while (i < n) {
    // An ESC that is not followed by '[' is passed over alone: the next
    // byte, another ESC included, is looked at afresh.
    if (data[i] != kEsc || i + 1 >= n || data[i + 1] != '[') {
      ++i;
      continue;
    }
    i += 2;
    ++totals.sequences;
    std::string seq;
    bool quoted = false;
    char last = '\0';
    while (i < n) {
      last = data[i++];
      // Only the stored text is limited. Reading goes on to the real end, or the tail of a long
      // sequence would be scanned as ordinary data.
      if (seq.size() < kSeqRoom) seq += last;
      if (last == '"') quoted = !quoted;
      // A letter inside quotes is part of the new key text, so the r in "dir" does not end the
      // sequence. If a quote is never closed, the sequence runs to the end of the data.
      if (is_letter(last) && !quoted) break;
    }
    // A text cut at the buffer's end still ends with the character that
    // ended the sequence, which decides the report.
    if (!seq.empty() && seq.back() != last) seq.back() = last;
    if (last == 'p') {
      ++totals.remaps;
      out << "!!! - Keyboard Key Reassignment\n" << describe_remap(seq);
    } else if (!report_only) {
      out << report(seq);
    }
  }
  totals.bytes = n;
  return totals;
}

namespace {

// The prompt has no newline and the caller then waits for input, so the flush is what makes sure
// it is seen first.
void help(std::ostream& out) {
  out << "Syntax:  ANSISCAN  filespec  [/r]\n\n"
      << "  Where \"filespec\" is a complete filename which may contain drive and path.\n"
      << "  [/r] (optional) Report keyboard redefinitions only (don't enter the brackets)\n\n"
      << "ANSISCAN will check text or other display files which can be \"typed\" on\n"
      << "your computer screen for the presence of ANSI escape sequences which may\n"
      << "re-map any of your keyboard keys.\n\n"
      << "Exit Codes: 0 = File checks out ok.\n"
      << "            1 = No filename specified (this help screen presented).\n"
      << "            2 = Filename could not be opened or checked (empty).\n"
      << "            3 = ANSI escape sequence(s) were detected.\n"
      << "            4 = ANSI escape sequence(s) to re-map keys were detected.\n\n"
      << "All output is written to stdout (console); is redirectible to a file or device.\n\n"
      << "   - - - - - Strike any key - - - - -" << std::flush;
}

// Changes ASCII letters only; it serves to compare the switch, and the file name is never replaced
// by its result.
std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return s;
}

std::string started_line(const std::string& host) {
  static const char* const kDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                      "Thursday", "Friday", "Saturday"};
  static const char* const kMonths[] = {"January", "February", "March",     "April",
                                        "May",     "June",     "July",      "August",
                                        "September", "October", "November", "December"};
  platform::DateTime t = platform::now_local();
  // Both tables are indexed only after a range check; weekdays count from 0 for Sunday, months
  // from 1.
  const char* day = t.weekday >= 0 && t.weekday <= 6 ? kDays[t.weekday] : "xxxday";
  const char* month = t.month >= 1 && t.month <= 12 ? kMonths[t.month - 1] : "";
  char buf[200];
  std::snprintf(buf, sizeof buf, "Program started under %s on %s, %s %2d, %04d at %02d:%02d:%02d.%02d\n",
                host.c_str(), day, month, t.day, t.year, t.hour, t.minute, t.second, t.hundredths);
  return buf;
}

// Returns false if the file cannot be opened, measured or read. An empty file returns true with
// DATA empty, so the caller can give it a message of its own.
bool read_whole(const std::string& name, std::string& data) {
  platform::File f;
  if (platform::os_open(name, platform::OPEN_ACTION_OPEN_IF_EXISTS | platform::OPEN_ACTION_FAIL_IF_NEW,
                        platform::OPEN_ACCESS_READONLY | platform::OPEN_SHARE_DENYNONE, f) != 0)
    return false;
  std::int64_t size = 0;
  if (platform::os_size(f.fd(), size) != 0) return false;
  data.resize(static_cast<std::size_t>(size));
  std::size_t got = 0;
  if (size > 0 && platform::os_read(f.fd(), data.data(), data.size(), got) != 0) return false;
  // Shrinks to what was really read, or a file that got shorter after it was measured would end in
  // zero bytes that get scanned and counted.
  data.resize(got);
  return true;
}

}  // namespace

int ansiscan(const std::vector<std::string>& args, std::ostream& out) {
  const std::string host = platform::os_version().name;
  out << "\nANSISCAN version " << kVersion << " for " << host << "\n";
  if (args.empty()) {
    help(out);
    // Waits for one byte of standard input; its value and the read's result do not matter, so end
    // of input also lets the program finish.
    char key = 0;
    std::size_t got = 0;
    (void)platform::os_read(0, &key, 1, got);
    out << "\n\n";
    return 1;
  }
  // The name keeps its case (Linux names are case-sensitive).  "/R", in
  // either case, is an argument of its own or a trailing " /R" (a command
  // line passed as one word): a path's "/r" (files/rje/...) is the path's.
  std::string name = args[0];
  bool report_only = false;
  // More than three characters are required so that a name remains once the switch is cut off: "a
  // /r" leaves "a".
  if (name.size() > 3 && upper(name.substr(name.size() - 3)) == " /R") {
    report_only = true;
    name.resize(name.size() - 3);
  }
  if (args.size() > 1) {
    if (upper(args[1]) != "/R") {
      out << '\a' << "Error - Invalid Argument: \"" << args[1] << "\"\n";
      return 2;
    }
    report_only = true;
  }
  std::string data;
  if (!read_whole(name, data)) {
    out << "Error - Can't open infile \"" << name << "\"\n\n";
    return 2;
  }
  if (data.empty()) {
    out << "File \"" << name << "\" is empty!\n\n";
    return 2;
  }
  out << rule() << "Checking file \"" << name << "\"\n";
  if (report_only) out << "NOTE: \"/R\" option chosen: only redefinitions will be shown (won't affect ttls)\n";
  out << rule() << started_line(host) << rule() << "\n";
  ScanTotals totals = scan_ansi(data, report_only, out);
  out << "\n" << rule() << "\n";
  if (totals.sequences > 0) {
    out << totals.sequences << " total escape sequences detected\n"
        << totals.remaps << " potentially harmful escape sequences detected\n";
  } else {
    out << "No escape sequences detected\n";
  }
  out << "\ntotal bytes checked=" << totals.bytes << "\n";
  // A re-mapping also counts as a sequence, so it must be tested first or 4 could never be
  // returned.
  return totals.remaps ? 4 : totals.sequences ? 3 : 0;
}

}  // namespace tools
