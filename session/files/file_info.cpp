/*
 * Shows a caller what is recorded about a file, types a text file to the screen, and prints the
 * caller's own transfer totals. The information and read commands first settle on a record, either
 * the current file in marked mode or one looked up from a typed name, then refuse it if it is
 * deleted, expired or in an area the caller lacks. Reading goes further: a private file needs its
 * password, and binary files are turned away before the bytes are shown in literal form. The
 * commands share the session's configuration, online user, area letters and current file, so those
 * must be set up before a command runs.
 */
#include "session/files/file_info.h"

#include <cstring>

#include "common/caller_text.h"
#include "common/dates.h"
#include "common/field_text.h"
#include "common/node_config.h"
#include "common/password.h"
#include "common/text.h"
#include "common/user_rec.h"
#include "platform/file.h"
#include "platform/path.h"
#include "session/core/globals.h"
#include "session/display/display.h"
#include "session/files/files.h"
#include "session/files/listing.h"
#include "session/line/activity.h"
#include "session/line/input.h"
#include "session/line/output.h"
#include "session/logon/logon.h"
#include "session/menus/bases.h"

namespace {

constexpr std::uint16_t NAME_ANSWER = 18;
// Only this many typed characters are compared with a file's own password, although the prompt
// accepts longer input because a logon password may be the one wanted.
constexpr std::size_t OWN_PASSWORD_CHARS = 10;
constexpr int PASSWORD_TRIES = 3;
constexpr std::size_t READ_BLOCK = 4096;

// Both accessors dereference session pointers without a check, so they may be used only once the
// node configuration and the online user are set.
node_config& cfg() { return *session().node_cfg; }
user_rec& me() { return *session().online_user; }

std::string upper(std::string_view s) {
  std::string out(s);
  upper_string(out);
  return out;
}

// The letters may be in either case, but c must already be upper case. The range test comes first
// so that a blank or other filler in the letters can never match: ' ' is refused even if the
// string contains one.
bool in_letters(const std::string& letters, char c) {
  return c >= 'A' && c <= 'Z' && upper(letters).find(c) != std::string::npos;
}

// Keeps just the letters, in upper case and in their order, dropping whatever fills the unused
// slots: "a C" gives "AC". A result that is empty therefore means no areas at all.
std::string letters_of(const std::string& slots) {
  std::string out;
  for (char c : slots)
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) out += to_upper(c);
  return out;
}

// Reads a line while the echo_dots flag is on. The earlier value is put back afterwards rather
// than simply cleared, so a caller that had already switched it on keeps it.
std::string read_dots(std::uint16_t max) {
  const bool was = session().echo_dots.exchange(true);
  std::string typed = read_line_as(max, false);
  session().echo_dots = was;
  return typed;
}

// The name the caller typed, ready for the lookup: blanks removed, a '.'
// added when it has none.
std::string typed_name(std::string typed) {
  remove_spaces(typed);
  // A blank answer must stay empty, because the prompts take empty as quit. Anything else without
  // a dot gets one, so "README" becomes "README." and "#12" becomes "#12.".
  if (!typed.empty() && typed.find('.') == std::string::npos) typed += '.';
  return typed;
}

// The default carries its own article because the result is set between "Uploaded with " and "
// protocol".
const char* protocol_name(char letter) {
  switch (to_upper(letter)) {
    case '1': return "XMODEM-1K";
    case 'C': return "XMODEM-CRC";
    case 'G': return "YMODEM-G";
    case 'X': return "XMODEM";
    case 'Y': return "YMODEM";
    case 'Z': return "ZMODEM";
    default: return "an Unknown";
  }
}

// A counter of the record by value (its packed field is never bound to a
// reference), never below 0.
unsigned long nonneg(std::int32_t v) { return v < 0 ? 0ul : static_cast<unsigned long>(v); }

std::string user_date(std::string_view stored) { return date_to_user(stored, me().DATEFORMAT); }

// ---- information ----

// The file to show: asked for (again after a refusal) or, in marked
// mode, the current one; false when there is none.
bool info_file_chosen() {
  const bool marked = files().marked_mode;
  for (;;) {
    if (!marked) {
      set_colour(10, 0);
      put_string("Information on which file (or #nnnn) (blank quits) => ");
      set_colour(15, 0);
      std::string spec = typed_name(read_line_as(NAME_ANSWER, false));
      if (spec.empty() || session().session_ending.load()) return false;
      // A pattern could stand for several files while this screen shows one, so it is refused
      // before the lookup and the question is asked again.
      if (spec.find_first_of("*?") != std::string::npos) {
        set_colour(4, 0);
        put_string("Wildcards not allowed!\r\n");
        continue;
      }
      // A failed lookup ends the command, unlike a wildcard or a refused record, which lead back
      // to the prompt.
      if (find_file(spec) == 0) {
        set_colour(4, 0);
        put_line("File not found. You may have misspelled the name.");
        return false;
      }
    }
    // From here both modes are alike: the record judged is the current file, and file_expired()
    // takes no argument, so r has to be that same record.
    const file_rec& r = files().cur_file;
    set_colour(4, 0);
    if (r.DELETED) put_line("\aThat file has been deleted");
    else if (!in_letters(bases().file_list_areas, to_upper(r.AREA)))
      put_line("\a Info Not Available for \"" + std::string(field_text(r.NAME)) + "\"");
    else if (file_expired())
      put_line("\aThat file expired on" + user_date(field_text(r.EXPDATE)));
    else
      return true;
    // In marked mode another pass would meet the same refused record and never end.
    if (marked) return false;
  }
}

// Falls back in steps: -1 marks a deleted user, a negative or unreadable number is shown as the
// bare number, and otherwise the name follows it. The sign is tested before the cast, since a
// negative value would turn into a huge record number.
void show_uploader(const file_rec& r) {
  if (r.WHO == -1) {
    put_line("Uploader: Unknown (deleted user)");
    return;
  }
  user_rec u{};
  if (r.WHO < 0 || logon().userdb.read(static_cast<std::uint32_t>(r.WHO), u) != 0) {
    put_line(str_printf("Uploader: /%lu", static_cast<unsigned long>(static_cast<std::uint32_t>(r.WHO))));
    return;
  }
  std::string names = std::string(field_text(u.FIRSTNAME)) + " " + std::string(field_text(u.MIDDLENAME)) + " " +
                      std::string(field_text(u.LASTNAME));
  // An empty middle name leaves two blanks in a row, hence the squeeze.
  squeeze_once(names);
  put_line(str_printf("Uploader: /%lu (", static_cast<unsigned long>(r.WHO)) + names + ")");
}

// The description a caller wrote is his text: it runs only what any
// message may.
void show_description(const file_rec& r) {
  // The description is stored under the file's own name, in the one-letter subfolder of the
  // message directory that belongs to the description area.
  std::string dir = dir_file(config_text(cfg().MSG_DIR), std::string(1, to_upper(cfg().FILEDES_AREA)));
  display_state& d = display();
  d.message_mode = true;
  d.msg_cmd_char = 0;
  d.msg_from = r.WHO;
  d.msg_from_sernum = cfg().PARENT_SERNUM;
  set_colour(11, 0);
  // The result is kept so that message_mode is switched off on success and failure alike, before
  // anything else is printed.
  const bool shown = show_file(dir_file(dir, field_text(r.NAME))) != 0;
  d.message_mode = false;
  if (!shown) put_string("\r\n Error: Can't locate detailed file for \"" + std::string(field_text(r.NAME)) + "\"");
}

// ---- reading ----

bool read_file_chosen() {
  if (files().marked_mode) {
    set_colour(2, 0);
    put_string("\r\n\r\n");
    return true;
  }
  put_string("\r\n\r\n");
  set_colour(2, 0);
  put_string("Name of file (or #nnnn) to read? (blank quits) => ");
  set_colour(7, 0);
  std::string spec = typed_name(read_line_as(NAME_ANSWER, false));
  if (spec.empty() || session().session_ending.load() || find_file(spec) == 0) {
    put_string("\r\n");
    (void)press_enter();
    return false;
  }
  return true;
}

// The refusals of READ; true when the file may be shown.
bool readable(const file_rec& r) {
  set_colour(4, 0);
  if (r.DELETED) {
    put_line("\aThat file has been deleted");
    return false;
  }
  if (file_expired()) {
    put_line("\aThat file expired on" + std::string(field_text(r.EXPDATE)));
    return false;
  }
  // The download areas count here, not the list areas used for information. Passing this test also
  // proves that the area is a letter from A to Z, which read_text_file() relies on when it indexes
  // the area folders.
  if (!in_letters(bases().file_dl_areas, to_upper(r.AREA))) {
    put_string("\a\r\n");
    put_line(std::string("Sorry, you do not have READ or DOWNLOAD priveleges in file area '") + to_upper(r.AREA) + "'");
    return false;
  }
  return true;
}

}  // namespace

// Types a file line by line. Blocks do not end where lines do, so an unfinished line is carried
// over to the next block, and output can stop only after a complete line. A missing file produces
// just the note through local_printf.
void show_literally(const std::string& path) {
  platform::File f;
  if (platform::os_open(platform::resolve_path(path), platform::OPEN_ACTION_OPEN_IF_EXISTS | platform::OPEN_ACTION_FAIL_IF_NEW,
                        platform::OPEN_ACCESS_READONLY | platform::OPEN_SHARE_DENYNONE, f) != 0) {
    local_printf("<< SYSOP NOTE: File \"%s\" Not Found >>\r\n", path.c_str());
    return;
  }
  set_colour(6, 0);
  // Paging starts counting from the first line of this text, not from what was already on the
  // screen.
  session().more_count = 0;
  list_more more;
  files().list_stop_enabled = true;
  session().stop_checking = true;
  char buf[READ_BLOCK];
  std::size_t got = 0;
  std::string line;
  while (platform::os_read(f.fd(), buf, sizeof buf, got) == 0 && got > 0) {
    std::string shown = literal_text(std::string_view(buf, got));
    for (char c : shown) {
      line += c;
      if (c != '\n') continue;
      put_string(line);
      line.clear();
      if (list_stop_check() || check_stop() || !more.line() || session().session_ending.load()) return;
    }
  }
  // Prints a last line that has no newline; it is empty when the file ended with one.
  put_string(line);
}

// A file's own password, when set, is the only one accepted, ignoring case and anything typed past
// ten characters: "abcdefghijkl" opens "ABCDEFGHIJ". Without one, the uploader's logon password is
// checked exactly as typed, and user 0 must type it too. A missing or unreadable uploader means
// refusal.
bool file_password_opens(const file_rec& r, std::string_view typed, std::int64_t caller) {
  std::string_view own = field_text(r.PASSWORD);
  if (!own.empty()) {
    std::string t = upper(typed.substr(0, std::min(typed.size(), OWN_PASSWORD_CHARS)));
    return !t.empty() && t == upper(own);
  }
  // No password of its own: the owner's logon password, for the owner
  // and user 0; nobody else can try another caller's password here.
  if (caller != std::int64_t(r.WHO) && caller != 0) return false;
  user_rec owner{};
  if (r.WHO < 0 || logon().userdb.read(static_cast<std::uint32_t>(r.WHO), owner) != 0) return false;
  // Any result other than NO_MATCH counts as a match, so the other outcomes of the check need no
  // separate handling here.
  return verify_pw(owner.PASSWORD, typed, cfg().PARENT_SERNUM) != pw_check::NO_MATCH;
}

// Gives three tries. Blanks are removed first, so an answer of blanks alone quits like an empty
// one. Quitting is not logged; three wrong answers are, and the two results let the caller of this
// function treat them differently.
file_pw ask_file_password(const file_rec& r, std::string_view prompt) {
  for (int tries = 0; tries < PASSWORD_TRIES; ++tries) {
    set_colour(14, 0);
    put_string(prompt);
    std::string typed = read_dots(PASSWORD_MAX + 1);
    remove_spaces(typed);
    if (typed.empty() || session().session_ending.load()) return file_pw::quit;
    const bool right = file_password_opens(r, typed, cfg().CALLER_ID);
    // The typed text is overwritten as soon as it has been checked, before either outcome is acted
    // on.
    std::fill(typed.begin(), typed.end(), '\0');
    if (right) return file_pw::right;
    set_colour(12, 0);
    put_line("\r\n\aIncorrect Password!");
  }
  log_activity(str_printf("Wrong password %d times for file \"%s\"", PASSWORD_TRIES,
                          std::string(field_text(r.NAME)).c_str()));
  return file_pw::wrong;
}

// Turns control bytes into visible text, keeping only CR, LF and tab. Adding 64 gives the caret
// letter: byte 27 becomes "^[", so an escape sequence is displayed instead of acted on. Bytes are
// handled singly, so the result does not depend on where a block was cut.
std::string literal_text(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\r' || c == '\n' || c == '\t') out += ch;
    else if (c < 32) out += std::string("^") + char(c + 64);
    else if (c == 127) out += "^?";
    else if (!caller_text_byte_kept(c)) out += '.';
    else out += ch;
  }
  return out;
}

// Judges by name alone, ignoring case: "game.zip" is binary, while a name without a dot is taken
// as text.
bool binary_extension(std::string_view name) {
  static const char* const BINARY[] = {"ARC", "ZIP", "EXE", "COM", "ZOO", "PAK", "ICO",
                                       "GIF", "PCX", "OBJ", "LIB", "LBR", "OVL", "DLL"};
  std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return false;
  std::string ext = upper(name.substr(dot + 1));
  for (const char* b : BINARY)
    if (ext == b) return true;
  return false;
}

void file_info() {
  if (!info_file_chosen()) return;
  // A copy, so the whole screen describes one record even if the current file changes while it is
  // being shown.
  const file_rec r = files().cur_file;
  const char area = to_upper(r.AREA);
  set_colour(14, 0);
  put_line("Filename: " + std::string(field_text(r.NAME)));
  put_line(std::string("File area: ") + area + " (" + area_name(area) + ")");
  // Only a notice: the information is shown without asking for the password.
  if (r.PRIVATE) {
    set_colour(13, 0);
    put_line("** Password is required! **");
    set_colour(14, 0);
  }
  put_line(std::string("Uploaded with ") + protocol_name(r.UL_METHOD) + " protocol");
  put_line("Uploaded on " + user_date(field_text(r.DATE)) + " at " + std::string(field_text(r.TIME)));
  show_uploader(r);
  if (!field_text(r.EXPDATE).empty()) put_line("File expires on " + user_date(field_text(r.EXPDATE)));
  put_line(str_printf("Size is %lu bytes", static_cast<unsigned long>(r.SIZE)));
  put_line(str_printf("File was downloaded %lu times", static_cast<unsigned long>(r.DL)));
  put_line("Date of last access or download was " + user_date(field_text(r.DATELAST)));
  // Without a measured rate the line speed is used at ten bits per character, so 2400 gives 240.
  // The value stays in the online user's record, where file_stats() will also show it.
  if (me().CPS == 0) me().CPS = cap_i16(cfg().CONNECT_BAUD / 10);
  dl_estimate e = estimate_download(r.SIZE, me().CPS, cfg().CONNECT_BAUD);
  put_line(str_printf("Estimated download time: %lu minutes, %lu seconds", static_cast<unsigned long>(e.minutes),
                      static_cast<unsigned long>(e.seconds)));
  put_string("\r\n");
  put_line("Brief (1-line) description:");
  put_line(field_text(r.BRIEF));
  put_string("\r\n");
  if (r.DESFILE) {
    set_colour(10, 0);
    put_string("Detailed Description Exists. Would you like to view it? (Y/N) => ");
    if (get_key() == 'Y') show_description(r);
  }
  log_activity(str_printf("Displayed file INFO on \"%s\" (area=%c)", std::string(field_text(r.NAME)).c_str(), area));
  (void)press_enter();
  set_colour(3, 0);
}

void read_text_file() {
  for (;;) {
    if (!read_file_chosen()) return;
    const file_rec r = files().cur_file;
    // Where the name was typed, a refusal leads back to the prompt; in marked mode it must return,
    // or the same record would be refused forever.
    const bool again = !files().marked_mode;
    if (!readable(r)) {
      if (again) continue;
      return;
    }
    const char area = to_upper(r.AREA);
    set_colour(14, 0);
    put_line("Filename: " + std::string(field_text(r.NAME)));
    put_line(std::string("File area: ") + area + " (" + area_name(area) + ")");
    if (r.PRIVATE) {
      set_colour(13, 0);
      put_line("** File is password protected! **");
      file_pw pw = ask_file_password(r, "Password (blank quits) => ");
      // Using up the tries ends the command in both modes, so the caller is not taken straight
      // back to the prompt for three more.
      if (pw == file_pw::wrong) return;
      if (pw == file_pw::quit) {
        if (again) continue;
        return;
      }
    }
    if (binary_extension(field_text(r.NAME))) {
      set_colour(4, 0);
      put_line("\r\n\aSorry, " + std::string(field_text(r.NAME)) + " is a binary (unreadable) file");
      if (again) continue;
      return;
    }
    // A bare name inside the area's own folder.
    std::string name(field_text(r.NAME));
    // The name comes from the record and is joined to a folder, so a separator or a dot name,
    // which could lead outside it, ends the command without a message.
    if (name.find_first_of("/\\") != std::string::npos || name == "." || name == "..") return;
    show_literally(dir_file(bases().area_dirs[area - 'A'], name));
    set_colour(3, 0);
    put_string("\r\n");
    (void)press_enter();
    return;
  }
}

void file_stats() {
  put_string("\r\n\r\n");
  log_activity("Displaying File Statistics");
  put_line("  Your File Statistics:");
  put_string("\r\n");
  set_colour(2, 0);
  const user_rec& u = me();
  if (u.UDRATIO) put_line(str_printf("Your required UPLOAD to DOWNLOAD ratio is %d to 1", u.UDRATIO));
  put_line(str_printf("Your adjusted CPS (characters/second) transfer rate is: %d", u.CPS));
  put_line("Your upload areas: " + letters_of(bases().file_ul_areas));
  put_line("Your download areas: " + letters_of(bases().file_dl_areas));
  // The user's own letters decide whether the free-area lines appear at all. In file base 0 they
  // are also the list printed; in another base the list comes from that base's free areas.
  const std::string own_free = letters_of(std::string(field_text(u.FREE_DL_AREAS)));
  if (!own_free.empty()) {
    const std::string free = session().cur_filebase.load() == 0 ? own_free : letters_of(bases().file_free_areas);
    put_line("FREE download areas (not affecting UL/DL ratio): " + free);
  }
  put_line("Your list areas: " + letters_of(bases().file_list_areas));
  put_line("Totals: ");
  // Stored totals may be negative and would print as huge unsigned numbers, so nonneg() shows them
  // as 0.
  put_line(str_printf("   You've uploaded about %lu Kbytes in %d files", static_cast<unsigned long>(nonneg(u.K_UL)),
                      u.UPLOADS));
  put_line(str_printf("   You've downloaded about %lu Kbytes in %d files",
                      static_cast<unsigned long>(nonneg(u.K_DL)), u.DOWNLOADS));
  if (!own_free.empty()) put_line(str_printf("   You've downloaded %u files from FREE download areas", u.FREE_DOWNLOADS));
  // An unrecognised period type still gives a readable heading, "Your totals for the period:".
  const char* period = u.PERIODTYPE == 'D' ? "day:" : u.PERIODTYPE == 'W' ? "week:" : u.PERIODTYPE == 'M' ? "month:"
                                                   : u.PERIODTYPE == 'Y' ? "year:" : "period:";
  put_line(std::string("Your totals for the ") + period);
  put_line(str_printf("   You've downloaded about %lu Kbytes in %lu files",
                      static_cast<unsigned long>(nonneg(u.K_DL_THIS_PERIOD)),
                      static_cast<unsigned long>(nonneg(u.DL_THIS_PERIOD))));
  put_line(str_printf("   Maximum allowed: %lu Kbytes or %lu files", static_cast<unsigned long>(nonneg(u.PERIOD_K_DL)),
                      static_cast<unsigned long>(nonneg(u.PERIOD_DL))));
  put_string("\r\n");
  set_colour(3, 0);
  (void)press_enter();
}
