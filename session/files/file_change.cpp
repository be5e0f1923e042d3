/*
 * Lets a caller change the catalogue record of a file he uploaded, or a sysop that of the current
 * file, and keeps the file on disk and its description message in step. file_change calls choose,
 * which settles the record and hands it to run; run shows it, reads an item number and calls that
 * item. The items share cur_file and cur_file_pos of files() and write through store, which needs
 * that position. Items that search or switch the file base must restore both before storing. A
 * moved file is moved back when its record cannot be written.
 */
#include "session/files/file_change.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

#include "common/archive_types.h"
#include "common/copy_file.h"
#include "common/dates.h"
#include "common/field_text.h"
#include "common/msg_db.h"
#include "common/node_config.h"
#include "common/text.h"
#include "common/user_rec.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/path.h"
#include "session/core/globals.h"
#include "session/core/hooks.h"
#include "session/display/display.h"
#include "session/files/archive_viewer.h"
#include "session/files/file_menu.h"
#include "session/files/file_seams.h"
#include "session/files/files.h"
#include "session/files/upload.h"
#include "session/line/activity.h"
#include "session/line/input.h"
#include "session/line/output.h"
#include "session/logon/logon.h"
#include "session/menus/bases.h"
#include "session/menus/user_search.h"

namespace {

// Stands in for the password on the screen and in the activity log alike; eight stars whatever its
// length.
constexpr const char* PASSWORD_MASK = "********";

node_config& cfg() { return *session().node_cfg; }
user_rec& me() { return *session().online_user; }
file_rec& cur() { return files().cur_file; }
void colour(int c) { set_colour(c, 0); }

std::string upper(std::string_view s) {
  std::string out(s);
  upper_string(out);
  return out;
}
std::string name_of(const file_rec& r) { return std::string(field_text(r.NAME)); }
char area_of(const file_rec& r) { return to_upper(r.AREA); }
std::string user_date(std::string_view stored) { return date_to_user(stored, me().DATEFORMAT); }
std::string date_form() { return to_upper(me().DATEFORMAT) == 'U' ? "MM/DD/YYYY" : "DD.MM.YYYY"; }

// An answer of blanks alone comes back empty, which the prompts take as a wish to quit or as no
// choice.
std::string answer(std::uint16_t max) {
  std::string a = read_line_as(max, false);
  remove_spaces(a);
  return a;
}
// One character with hot keys, otherwise up to two; the callers look at the first one only.
std::string key_answer() { return answer(me().HOTKEYS ? 1 : 2); }

// An RJE_AREA of 0 means that there is no such area, so it must be ruled out before the letters
// are compared.
bool is_rje(const file_rec& r) { return cfg().RJE_AREA != 0 && area_of(r) == to_upper(cfg().RJE_AREA); }
bool is_letter(char c) { return c >= 'A' && c <= 'Z'; }

// Letters map to slots 0 to 25, so 'c' gives slot 2. Anything else gives an empty string instead
// of an index outside the table, and the items that move a file to another area refuse an empty
// folder.
std::string area_dir(char letter) {
  letter = to_upper(letter);
  return is_letter(letter) ? bases().area_dirs[letter - 'A'] : std::string();
}
std::string area_file(char letter, std::string_view name) { return dir_file(area_dir(letter), name); }
// Whether a file of NAME is in the folder of area LETTER, in any letter
// case (the path lookup ignores case).
bool on_disk(char letter, std::string_view name) {
  return platform::os_exists(platform::resolve_path(area_file(letter, name)));
}

// The description texts lie in a folder of MSG_DIR named by the FILEDES_AREA letter, each under
// the name of the file it describes. Renaming or deleting a file therefore has to touch this
// folder too.
std::string desc_dir() { return dir_file(config_text(cfg().MSG_DIR), std::string(1, to_upper(cfg().FILEDES_AREA))); }

// The change applied to the record at its position under its lock; the
// buffer gets the record as written (another node's changes to the other
// fields included).  False when it could not be written.
template <class F>
bool store(F change) {
  // CHANGE runs on the stored record, not on the caller's copy, so it should set just the fields
  // its item is about. After a success cur() shows the new values; a caller that still needs the
  // old name or area must copy it first.
  files_state& f = files();
  if (f.cur_file_pos == NO_FILE_POS) return false;
  return bases().filedb.update(f.cur_file_pos, [&](file_rec& r) { change(r); }, &f.cur_file) == 0;
}

void not_written() {
  colour(4);
  put_line("\aThe file's record cannot be written - nothing was changed");
  colour(3);
}

// The description message of NAME in message base 0: its position and
// record; false when there is none.
bool find_description(std::string_view name, std::uint32_t& n, msg_rec& m) {
  // The switch to message base 0 stays in force after the call, and the callers' msgdb.update
  // relies on that: the position N is only good in this base.
  if (session().cur_msgbase.load() != 0) use_msgbase(0);
  return ::find_file_description(bases().msgdb, 0, upper(name), n, m);
}

// The message is marked first, and the text file goes only when that worked, so a message that
// stays keeps its text. The file record's DESFILE is left alone; clearing it is up to the caller.
bool drop_description(const file_rec& r) {
  std::uint32_t n = 0;
  msg_rec m{};
  if (!find_description(field_text(r.NAME), n, m)) return false;
  if (bases().msgdb.update(n, [](msg_rec& x) { x.DELETED = 1; }) != 0) return false;
  (void)platform::os_delete(platform::resolve_path(dir_file(desc_dir(), field_text(r.NAME))));
  return true;
}

// ---- the uploader's counters ----

void lower_counts(user_rec& u, std::uint32_t size) {
  // Both counters stop at zero. K_UL falls by whole K: a file of 2500 bytes takes 2, one under
  // 1024 bytes takes none. The subtraction is done in 64 bits so that a K_UL of 1 less 2 gives -1,
  // which max turns into 0, and does not wrap.
  u.UPLOADS = static_cast<std::uint16_t>(u.UPLOADS > 0 ? u.UPLOADS - 1 : 0);
  if (size >= 1024) u.K_UL = static_cast<std::int32_t>(std::max<std::int64_t>(0, std::int64_t(u.K_UL) - size / 1024));
}

// The upload credit of a deleted file goes from its uploader (the caller
// himself in owner mode); a deleted or missing uploader has none.
void take_back_credit(const file_rec& r) {
  const std::uint32_t who = static_cast<std::uint32_t>(r.WHO);
  // A negative WHO names no user; without this test the cast above would turn it into a huge ID.
  if (r.WHO < 0) return;
  // The caller's own record is held in memory for the session, so the counts are lowered there and
  // then saved. Changing only the database would leave me() with the old figures.
  if (who == logon().user_id) {
    lower_counts(me(), r.SIZE);
    save_user();
  } else if (who < logon().userdb.count()) {
    (void)logon().userdb.update(who, [&](user_rec& u) {
      if (!u.DELETED) lower_counts(u, r.SIZE);
    });
  } else {
    // An ID beyond the user file has no record to lower, so the message below is skipped as well.
    return;
  }
  put_line("\r\n Subtracting 1 upload credit");
}

// ---- the dialogue ----

// What badupld.lst of SESSION_DIR tells a caller about NAME, when it
// refuses it.
std::optional<std::string> badupld_refusal(const std::string& name) {
  // A list that cannot be opened refuses nothing. Otherwise the whole text is gathered before
  // matching, so that an entry lying across two 4096-byte reads is seen in one piece.
  const std::string list = platform::resolve_path(dir_file(config_text(cfg().SESSION_DIR), "badupld.lst"));
  platform::File f;
  if (platform::os_open(list, platform::OPEN_ACTION_OPEN_IF_EXISTS | platform::OPEN_ACTION_FAIL_IF_NEW,
                        platform::OPEN_ACCESS_READONLY | platform::OPEN_SHARE_DENYNONE, f) != 0)
    return std::nullopt;
  std::string text;
  char buf[4096];
  std::size_t got = 0;
  while (platform::os_read(f.fd(), buf, sizeof buf, got) == 0 && got > 0) text.append(buf, got);
  if (auto hit = badupld_match(text, name)) return hit->message;
  return std::nullopt;
}

// One pass of the dialogue over the current file. A mode other than CHANGE_SYSOP is owner mode,
// with items 0 to 7 only. view_offered is set by show and read by choice, so show has to run first
// in each round.
struct change_menu {
  int mode;
  bool view_offered = false;

  bool sysop() const { return mode == CHANGE_SYSOP; }
  bool choose();
  void run();
  void show();
  int choice();
  // Each item: true when the file is done.
  bool delete_file(bool from_rje);
  bool change_area();
  void privacy();
  void rename();
  void expiry();
  void brief();
  void detailed();
  void upload_method();
  void date_item(bool last_access);
  void time_item();
  void uploader();
  void drop_detailed();
  void number_item(bool size);
  void file_base();
  void view();
};

// Returns false only when the name prompt is left blank or the session ends, which stops
// file_change's loop. A file that is not found, not the caller's, deleted or expired still gives
// true, so that the caller is asked for another one. The sysop gets no prompt.
bool change_menu::choose() {
  std::string spec;
  if (sysop()) {
    spec = name_of(cur());
  } else {
    for (;;) {
      put_string("\r\n");
      colour(3);
      put_string("File (or #nnnn) to change? (? for list, blank quits) => ");
      colour(7);
      spec = answer(13);
      colour(3);
      put_string("\r\n");
      if (spec.empty() || session().session_ending.load()) return false;
      if (spec == "?") {
        // The listing overwrites the current file and its position as it walks the catalogue, so
        // the name must be asked again afterwards.
        list_user_uploads(static_cast<std::int32_t>(logon().user_id));
        continue;
      }
      if (spec[0] == '?') continue;
      break;
    }
  }
  if (spec.find('.') == std::string::npos) spec += '.';
  // The sysop's file is the one current, at its own position.
  const bool found = sysop() ? files().cur_file_pos != NO_FILE_POS : find_file(spec) != 0;
  if (!found) {
    put_string("\r\n");
    colour(4);
    put_line("File not found!");
    colour(3);
    return true;
  }
  const file_rec& r = cur();
  // The ownership test comes before the RJE branch, because that branch already offers to delete
  // the file.
  if (!sysop() && static_cast<std::uint32_t>(r.WHO) != logon().user_id) {
    colour(12);
    put_string("\a\r\nYou can only change a file that YOU uploaded to this system!\r\n");
    colour(3);
    return true;
  }
  // These files may be deleted but not altered, so run is bypassed. The result of delete_file does
  // not matter here, since both outcomes end with this file.
  if (is_rje(r)) {
    colour(4);
    put_line("\aSorry, RJE or System-created files are not alterable");
    colour(2);
    put_line("You can, however, delete this file in order to make room for more.");
    (void)delete_file(true);
    return true;
  }
  if (r.DELETED) {
    colour(4);
    put_line("\aThat file has been deleted");
    colour(3);
    return true;
  }
  if (file_expired()) {
    colour(4);
    put_line("\aThat file expired on" + user_date(field_text(r.EXPDATE)));
    colour(3);
    return true;
  }
  put_string("\r\n");
  colour(2);
  put_line(std::string("File was found in area \"") + char(r.AREA) + "\"");
  run();
  return true;
}

// Drawn afresh from cur() in each round, so it shows what the last item stored. Item numbers
// printed here must agree with the switch in run and the upper limit in choice.
void change_menu::show() {
  const file_rec& r = cur();
  colour(3);
  put_string("\r\n");
  colour(6);
  put_string(" FileName: \"" + name_of(r) + "\"  -  Area: \"" + char(r.AREA) + "\"  -  ");
  if (r.PRIVATE) put_line("Private (password protected)\r\n" + std::string(41, ' ') + "[PW=\"" + PASSWORD_MASK + "\"]");
  else put_line("Public");
  const std::string exp(field_text(r.EXPDATE));
  put_line("        Expiration Date: " + (exp.empty() ? std::string("None") : user_date(exp)));
  put_line(std::string("   Detailed Description: ") + (r.DESFILE ? "Exists" : "Does not exist"));
  colour(7);
  put_line("1-line Description:");
  put_line(field_text(r.BRIEF));
  put_string("\r\n");
  colour(13);
  put_line("0) Quit");
  put_line("1) Delete");
  put_line(std::string("2) Change Area (") + area_of(r) + ")");
  put_line(r.PRIVATE ? "3) Make Public" : "3) Make Private (password protect)");
  put_line(str_printf("4) Change FileName (%s) [#%lu]", name_of(r).c_str(), static_cast<unsigned long>(files().cur_file_pos)));
  put_line("5) Change Expiration Date (" + (exp.empty() ? std::string() : user_date(exp)) + ")");
  put_line("6) Change Brief (1-line) description");
  put_line(r.DESFILE ? "7) Change Detailed Description" : "7) Add Detailed Description");
  colour(6);
  // Decided anew on each drawing, since a rename may turn the file into an archive or make it stop
  // being one.
  view_offered = false;
  if (sysop()) {
    put_line(std::string("8) Upload method (") + to_upper(r.UL_METHOD ? r.UL_METHOD : ' ') + ")");
    put_line("9) File Date (" + user_date(field_text(r.DATE)) + ")");
    put_line("10) File Time (" + std::string(field_text(r.TIME)) + ")");
    put_line("11) Last Accessed (" + user_date(field_text(r.DATELAST)) + ")");
    put_line(str_printf("12) ID# of uploader (/%lu)", static_cast<unsigned long>(static_cast<std::uint32_t>(r.WHO))));
    put_line(std::string("13) Delete detailed description (") + (r.DESFILE ? "Applicable" : "NonApplicable") + ")");
    put_line(str_printf("14) Size of file (%lu)", static_cast<unsigned long>(r.SIZE)));
    put_line(str_printf("15) Number of downloads (%lu)", static_cast<unsigned long>(r.DL)));
    put_string(str_printf("16) FileBase (%03u)         ", unsigned(r.FILEBASE)));
    const std::string name = upper(name_of(r));
    if (is_archive(name)) {
      view_offered = true;
      std::string type = name.find(".ZIP") != std::string::npos   ? "ZIP"
                         : name.find(".ARC") != std::string::npos ? "ARC"
                                                                  : archive_extension(name).substr(1);
      put_string("17) View " + type);
    }
    put_string("\r\n");
  }
}

// Returns a number from 0 to the highest item on offer, and 0, the quit item, when the session
// ends. Leading digits count and the rest is ignored, so "12x" gives 12, while "x1" leaves n at -1
// and is asked again with a beep.
int change_menu::choice() {
  // Item 17 exists only when show has just printed it; otherwise a 17 is refused like any other
  // number out of range.
  const int top = sysop() ? (view_offered ? 17 : 16) : 7;
  for (;;) {
    put_string("\r\n");
    colour(2);
    put_string(sysop() ? str_printf("Choice (0-%d) => ", top) : std::string("Choice (0-7) => "));
    colour(7);
    std::string a = sysop() ? answer(3) : key_answer();
    colour(3);
    if (session().session_ending.load()) return 0;
    // Owner items have one digit: "12" is read as 1, so the sysop items cannot be reached from
    // here.
    if (!sysop() && a.size() > 1) a.resize(1);
    int n = -1;
    if (!a.empty() && a[0] >= '0' && a[0] <= '9') {
      n = 0;
      // A sysop answer has at most three characters, so n stays at 999 or below and cannot
      // overflow.
      for (char c : a) {
        if (c < '0' || c > '9') break;
        n = n * 10 + (c - '0');
      }
    }
    if (n < 0 || n > top) {
      put_string("\a");
      continue;
    }
    put_string("\r\n");
    return n;
  }
}

// Repeats show and choice until item 0, the end of the session, or an item that reports the file
// as done. Only deletion and the area change can report that; after the others the menu is drawn
// again with the stored values.
void change_menu::run() {
  for (;;) {
    show();
    switch (choice()) {
      case 0: colour(3); return;
      case 1:
        if (delete_file(false)) return;
        break;
      case 2:
        if (change_area()) return;
        break;
      case 3: privacy(); break;
      case 4: rename(); break;
      case 5: expiry(); break;
      case 6: brief(); break;
      case 7: detailed(); break;
      case 8: upload_method(); break;
      case 9: date_item(false); break;
      case 10: time_item(); break;
      case 11: date_item(true); break;
      case 12: uploader(); break;
      case 13: drop_detailed(); break;
      case 14: number_item(true); break;
      case 15: number_item(false); break;
      case 16: file_base(); break;
      case 17: view(); break;
    }
    if (session().session_ending.load()) return;
  }
}

// ---- owner items ----

bool change_menu::delete_file(bool from_rje) {
  // Worked out once, before anything changes, so that the warning at the prompt and the
  // subtraction at the end agree. Files of the RJE area never cost credit.
  const bool credit = !is_rje(cur()) && cfg().SUB_FILEDEL;
  for (;;) {
    colour(2);
    put_string("\r\n");
    if (credit) put_line("\a\r\n NOTE: Upload Credit will be subtracted!\r\n\r\n");
    put_string("Delete File? (Y/N) => ");
    colour(7);
    std::string a = key_answer();
    colour(3);
    put_string("\r\n");
    // When the session ends at the prompt nothing has been touched yet and the file stays.
    if (session().session_ending.load()) return true;
    const char c = a.empty() ? 0 : char(std::tolower(static_cast<unsigned char>(a[0])));
    // A no leads back to the menu when delete_file was called from it; the RJE path has no menu,
    // so there the file counts as done.
    if (c == 'n') return from_rje;
    if (c == 'y') break;
    put_string("\a\r\n");
  }
  // The record first: a file whose record still lists it stays on disk.
  if (!store([](file_rec& r) { r.DELETED = 1; })) {
    not_written();
    return true;
  }
  // A copy of the record as just written, so that the disk, log, description and credit steps
  // below all speak of the same file even if the current one changes.
  const file_rec r = cur();
  (void)platform::os_delete(platform::resolve_path(area_file(r.AREA, name_of(r))));
  put_string("\r\n");
  log_activity(str_printf("Deleted file \"%s\" from area %c", name_of(r).c_str(), r.AREA));
  put_line("File has been Deleted");
  if (r.DESFILE) {
    put_line("Scanning Message Database for detailed description...");
    if (drop_description(r)) {
      const std::string text =
          str_printf("\r\n Deleted detailed description of file \"%s\" (area=%c)", name_of(r).c_str(), r.AREA);
      log_activity(text);
      put_line(text);
    }
  }
  // Comes after the record is marked deleted, so a failed write has returned earlier and costs the
  // uploader nothing.
  if (credit) take_back_credit(r);
  return true;
}

void list_upload_areas() {
  put_string("\r\n");
  const std::string& slots = bases().file_ul_areas;
  // Kept at 1 or more, because the modulo below would otherwise divide by zero. With MORE_ADJUST 0
  // and 24 lines a page is 23 slots. Slots are counted, empty ones too, and there is no prompt
  // after the last one.
  const int page = std::max(1, int(cfg().MORE_ADJUST) + int(me().LINES_PAGE) - 1);
  bool nonstop = false;
  for (int i = 0; i < AREA_COUNT; ++i) {
    // The slot string may be shorter than AREA_COUNT; the missing slots are treated as blank.
    const char c = i < int(slots.size()) ? to_upper(slots[i]) : ' ';
    if (is_letter(c)) put_line(std::string(1, c) + " = " + bases().area_names[c - 'A']);
    if (!nonstop && (i + 1) % page == 0 && i + 1 < AREA_COUNT) {
      const char m = more_prompt();
      if (m == 's') {
        put_string("\r\n");
        return;
      }
      if (m == 'n') nonstop = true;
    }
  }
  (void)press_enter();
}

// C must already be in upper case; only the slot letters are converted here.
bool may_upload_to(char c) {
  for (char s : bases().file_ul_areas)
    if (to_upper(s) == c) return true;
  return false;
}

// True leaves the menu: on a blank answer, at the end of the session, or when the file is already
// in the chosen area. After a move, or one that failed, false brings the menu back, showing the
// area now stored.
bool change_menu::change_area() {
  for (;;) {
    colour(2);
    put_string("\r\nNew File Area (? for list) => ");
    colour(7);
    std::string a = key_answer();
    colour(3);
    put_string("\r\n");
    if (a.empty() || session().session_ending.load()) return true;
    const char c = to_upper(a[0]);
    if (c == '?') {
      list_upload_areas();
      continue;
    }
    if (!is_letter(c)) {
      put_string("\a");
      continue;
    }
    const file_rec r = cur();
    if (c == area_of(r)) {
      put_line("\a File is already in that area!");
      return true;
    }
    // Two conditions: the letter must be among the caller's upload areas, and a folder must be set
    // for it, since an empty folder would leave just the bare file name as the target.
    if (!may_upload_to(c) || area_dir(c).empty()) {
      put_line("Sorry, you are not authorized to change to that area!");
      continue;
    }
    const std::string name = name_of(r);
    // Looks at the disk and not at the catalogue, so a file that no record lists blocks the move
    // too.
    if (on_disk(c, name)) {
      colour(4);
      put_line(std::string("\aSorry, that file already exists in area '") + c + "'");
      colour(3);
      return false;
    }
    // The source is resolved to the name as it is really spelled on disk; the target does not
    // exist yet and is taken as built.
    const std::string from = platform::resolve_path(area_file(r.AREA, name)), to = area_file(c, name);
    if (movefile(from, to) != 0) {
      colour(4);
      put_line("\aFile cannot be moved - try again later");
      colour(3);
      return false;
    }
    // The file has moved by now. If the record cannot follow, the file goes back, so that the
    // record never points to a folder the file has left.
    if (!store([&](file_rec& x) { x.AREA = c; })) {
      (void)movefile(platform::resolve_path(to), from);
      not_written();
      return false;
    }
    put_string("\r\n");
    put_line("File successfully moved");
    log_activity(str_printf("Moved file \"%s\" from area %c to area %c", name.c_str(), area_of(r), c));
    return false;
  }
}

// Switches between the two states. The flag and the password change in one update both ways, so no
// stored record is private without a password or public with one left over from here.
void change_menu::privacy() {
  colour(2);
  const std::string name = name_of(cur());
  const char area = cur().AREA;
  if (cur().PRIVATE) {
    put_string("File is currently private (password) - Make Public? (Y/N) => ");
    if (get_key() != 'Y') return;
    put_string("\r\n");
    if (!store([](file_rec& r) {
          r.PRIVATE = 0;
          std::memset(r.PASSWORD, 0, sizeof r.PASSWORD);
        })) {
      not_written();
      return;
    }
    put_string("\r\n");
    put_line("File is now Public (no password required)");
    log_activity(str_printf("Changed \"%s\" (area %c) from Private to PUBLIC", name.c_str(), area));
    return;
  }
  put_string("File is currently public. Password protect this file? (Y/N) => ");
  colour(2);
  if (get_key() != 'Y') return;
  std::string pw;
  for (;;) {
    put_string("\r\nEnter New Password => ");
    colour(7);
    // The dots hide the password while it is typed. The former setting is put back at once, before
    // the test for the session's end can return.
    const bool was = session().echo_dots.exchange(true);
    pw = answer(10);
    session().echo_dots = was;
    colour(3);
    if (session().session_ending.load()) return;
    // A private file needs a password, so an empty one is refused and asked again; only the end of
    // the session leaves this loop.
    if (!pw.empty()) break;
    colour(4);
    put_line("\aUnacceptable Password!");
    colour(2);
  }
  // The password is stored in upper case, "secret" as SECRET, so whatever compares it has to
  // convert the answer as well.
  upper_string(pw);
  const bool ok = store([&](file_rec& r) {
    set_field_text(r.PASSWORD, pw);
    r.PRIVATE = 1;
  });
  std::fill(pw.begin(), pw.end(), '\0');
  if (!ok) {
    not_written();
    return;
  }
  put_string("\r\n");
  put_line("File is now Private (password protected)");
  log_activity(str_printf("Changed \"%s\" (area %c) to PRIVATE (password=\"%s\")", name.c_str(), area, PASSWORD_MASK));
}

// Asks until the name passes both checks, makes sure neither the catalogue nor the folder has it,
// then changes the file on disk, the record, the description text and the description message, in
// that order. Nothing is changed before the name is known to be free.
void change_menu::rename() {
  std::string name;
  for (;;) {
    colour(2);
    put_string("\r\nEnter New Filename (blank quits) => ");
    colour(7);
    name = answer(13);
    colour(3);
    put_string("\r\n");
    if (name.empty() || session().session_ending.load()) return;
    upper_string(name);
    put_string("\r\n");
    put_line("Checking new FileName request ...");
    // The check may also shorten the name: "README." comes back as "README". The steps below use
    // that form.
    if (!bad_new_file_name(name).empty()) {
      put_string("\r\n");
      colour(4);
      put_line("\aInvalid Filename!");
      colour(2);
      continue;
    }
    if (const auto hit = badupld_refusal(name)) {
      put_string("\a\r\n");
      colour(4);
      put_line(*hit);
      colour(2);
      continue;
    }
    break;
  }
  files_state& f = files();
  // The search below works on the same current record and base as this item. Position, base and
  // record are kept so that the file being renamed can be made current again.
  const std::uint32_t pos = f.cur_file_pos;
  const std::uint8_t base = session().cur_filebase.load();
  const file_rec before = cur();
  const char area = before.AREA;
  std::string look = name;
  char found_area = find_file(look);
  const file_rec found = cur();
  // The base goes first, because the position is only good in the catalogue it was taken from.
  // Without this restoring, store below would write the new name into the record the search ended
  // on.
  if (session().cur_filebase.load() != base) use_filebase(base);
  f.cur_file = before;
  f.cur_file_pos = pos;
  (void)read_cur_file(pos);
  // A file lying in the folder without a catalogue record also counts as taken, or the move could
  // hit it.
  if (found_area == 0 && on_disk(area, name)) found_area = area;
  if (found_area != 0) {
    put_string("\r\n");
    colour(4);
    put_line(std::string("\aSorry, that file already exists in area '") + found_area + "'");
    colour(3);
    const int change_item = FILE_CHANGE;
    // The hint is for the caller's own upload and only if his level opens the change item. The
    // name is compared as well, since a clash found on disk alone leaves in FOUND whatever record
    // was current after the search.
    if (found_area != 0 && static_cast<std::uint32_t>(found.WHO) == logon().user_id &&
        std::int32_t(me().LEVEL) >= cfg().FILEMENU_LVL[change_item] && name == upper(name_of(found))) {
      colour(13);
      put_line("You originally uploaded that file and you may change it");
      put_line(std::string("with the [") + cfg().FILEMENU_KEY[change_item] +
               "] option if you wish to reupload it with the same name.");
      colour(3);
      put_string("\r\n");
    }
    put_string("\r\n");
    (void)press_enter();
    return;
  }
  // Taken before store, which puts the new name into cur(); the move, the log and the search for
  // the description still need the old one.
  const std::string old = name_of(cur());
  const std::string from = platform::resolve_path(area_file(area, old)), to = area_file(area, name);
  if (movefile(from, to) != 0) {
    colour(4);
    put_line("\aFile cannot be moved - try again later");
    colour(3);
    return;
  }
  // As with a change of area, the file gets its old name back when the record cannot be written.
  if (!store([&](file_rec& r) { set_field_text(r.NAME, name); })) {
    (void)movefile(platform::resolve_path(to), from);
    not_written();
    return;
  }
  put_string("\r\n");
  const bool described = cur().DESFILE != 0;
  if (described) {
    const std::string text = platform::resolve_path(dir_file(desc_dir(), old));
    // A missing text or a failed move does not undo the rename; the file and its record are
    // already changed.
    if (platform::os_exists(text)) (void)movefile(text, dir_file(desc_dir(), name));
  }
  put_line("FileName was successfully changed!");
  log_activity(str_printf("Changed filename from \"%s\" to \"%s\" (area=%c)", old.c_str(), name.c_str(), area));
  if (described) {
    put_line("Scanning Message Directory for detailed description...");
    std::uint32_t n = 0;
    msg_rec m{};
    // The message still carries the old file name, so it is searched by that, and only then are
    // FILENAME and SUBJECT set to the new one.
    if (find_description(old, n, m) && bases().msgdb.update(n, [&](msg_rec& x) {
          set_field_text(x.FILENAME, name);
          set_field_text(x.SUBJECT, str_printf("Description of file \"%s\"", name.c_str()));
        }) == 0) {
      log_activity("\r\n Updated detailed description.");
      put_line("\r\n Updated detailed description.");
    } else {
      put_line("Detailed Description not found!");
    }
  }
}

// Whether MM/DD/YYYY lies after TODAY.
bool after_today(const std::string& d) {
  const platform::DateTime t = platform::now_local();
  // Month, day and year are read from fixed columns 0, 3 and 6. Year decides first, then month,
  // then day, and today itself is not after today: on 03/15/2024 the date 03/16/2024 passes and
  // 03/15/2024 does not.
  const int m = std::atoi(d.substr(0, 2).c_str()), day = std::atoi(d.substr(3, 2).c_str()),
            y = std::atoi(d.substr(6, 4).c_str());
  if (y != t.year) return y > t.year;
  if (m != t.month) return m > t.month;
  return day > t.day;
}

void change_menu::expiry() {
  std::string d;
  for (;;) {
    colour(2);
    put_string("\r\nEnter expiration date (" + date_form() + ") (blank quits) => ");
    colour(7);
    d = answer(11);
    colour(3);
    put_string("\r\n");
    if (d.empty() || session().session_ending.load()) return;
    // The order matters: a text of exactly 10 characters is what makes the fixed columns in
    // after_today exist, as substr throws when it starts beyond the end.
    if (valid_date(d) && d.size() == 10 && after_today(d)) break;
    colour(4);
    put_line("\aInvalid Expiration Date");
    colour(2);
  }
  if (!store([&](file_rec& r) { set_field_text(r.EXPDATE, d); })) {
    not_written();
    return;
  }
  const file_rec r = cur();
  put_string("\r\n");
  put_line("Expiration Date was successfully changed!");
  log_activity(str_printf("Changed Expiration date of \"%s\" (area=%c) to %s", name_of(r).c_str(), r.AREA, d.c_str()));
  // The description message has an expiration date of its own and is given the same one, so that
  // the two do not drift apart. If it is not found, the file's new date still stands.
  if (r.DESFILE) {
    put_line("Updating detailed description Expiration Date ...");
    std::uint32_t n = 0;
    msg_rec m{};
    if (find_description(name_of(r), n, m) &&
        bases().msgdb.update(n, [&](msg_rec& x) { set_field_text(x.EXPDATE, d); }) == 0)
      log_activity(str_printf("\r\n Changed EXP DATE of detailed description for \"%s\" (area=%c) to %s",
                              name_of(r).c_str(), r.AREA, d.c_str()));
  }
}

void change_menu::brief() {
  colour(2);
  put_string("\r\n");
  put_line("Enter new 1-line description below:");
  colour(7);
  // Read without answer(), which would take the spaces out of the description. Fewer than two
  // characters, a blank line included, change nothing.
  std::string text = read_line_as(78, false);
  colour(3);
  put_string("\r\n");
  if (text.size() < 2) {
    colour(4);
    put_line("\aInvalid Description - no changes made!");
    colour(3);
    return;
  }
  if (!store([&](file_rec& r) { set_field_text(r.BRIEF, text); })) {
    not_written();
    return;
  }
  put_string("\r\n");
  put_line("1-line Description was successfully changed!");
  log_activity(str_printf("Changed 1-line Description of \"%s\" (area=%c) to:", name_of(cur()).c_str(), cur().AREA));
  log_activity(text);
}

// The hook works on a copy and only its DESFILE is stored; other fields it may alter in the copy
// are dropped. Without a hook the item does nothing.
void change_menu::detailed() {
  colour(3);
  auto hook = session_hooks().file_description_hook;
  if (!hook) return;
  file_rec copy = cur();
  hook(copy);
  const std::uint8_t desfile = copy.DESFILE;
  if (!store([&](file_rec& r) { r.DESFILE = desfile; })) {
    not_written();
    return;
  }
  // The flag must not promise a text that is not there, so it is cleared when the description
  // folder has no file of this name.
  if (cur().DESFILE && !platform::os_exists(platform::resolve_path(dir_file(desc_dir(), name_of(cur())))))
    (void)store([](file_rec& r) { r.DESFILE = 0; });
}

// ---- sysop items ----

// The pattern of items 8 to 15: the answer asked until TAKE accepts it
// (or it is empty); then stored.
template <class Take, class Put>
void field_item(const std::string& prompt, std::uint16_t max, Take take, Put put, const std::string& done,
                const std::string& logged) {
  for (;;) {
    colour(2);
    put_string("\r\n" + prompt);
    colour(7);
    std::string a = answer(max);
    colour(3);
    put_string("\r\n");
    if (a.empty() || session().session_ending.load()) return;
    if (!take(a)) continue;
    if (!store([&](file_rec& r) { put(r, a); })) {
      not_written();
      return;
    }
    put_string("\r\n");
    put_line(done);
    log_activity(logged + a + " ");
    return;
  }
}

// Must be called before the store: it reads the name and area from the current record.
std::string log_head(const char* what) {
  return str_printf("Changed %s of \"%s\" (area=%c) to ", what, name_of(cur()).c_str(), cur().AREA);
}

void change_menu::upload_method() {
  colour(2);
  put_string("\r\n");
  put_line("X=Xmodem, C=Xmodem-CRC, 1=Xmodem-1K, Y=Ymodem, G=Ymodem-G, Z=Zmodem");
  put_string("Upload Method (X,C,1,Y,G,Z) => ");
  colour(7);
  std::string a = key_answer();
  colour(3);
  put_string("\r\n");
  const char c = a.empty() ? 0 : to_upper(a[0]);
  // The test for 0 has to come first, since strchr finds the closing zero of the list and would
  // accept an empty answer. Any other character leaves the item without a message.
  if (c == 0 || std::strchr("XC1YGZ", c) == nullptr) return;
  if (!store([&](file_rec& r) { r.UL_METHOD = c; })) {
    not_written();
    return;
  }
  put_string("\r\n");
  put_line("Upload method was successfully changed!");
  log_activity(str_printf("Changed upload method of \"%s\" (area=%c) to '%c'", name_of(cur()).c_str(), cur().AREA, c));
}

// Serves both dates of the record; last_access picks the field and the texts. Whatever valid_date
// leaves in the answer is what gets stored and logged.
void change_menu::date_item(bool last_access) {
  field_item(
      std::string(last_access ? "Date Last Accessed (" : "New File Date (") + date_form() + ") => ", 11,
      [](std::string& a) {
        if (valid_date(a)) return true;
        colour(4);
        put_string("\a\r\n");
        put_line("Invalid Date!");
        put_string("\r\n");
        return false;
      },
      [&](file_rec& r, const std::string& a) { set_field_text(last_access ? r.DATELAST : r.DATE, a); },
      last_access ? "\"Last accessed\" date was successfully changed!" : "File date was successfully changed!",
      log_head(last_access ? "last access date" : "date"));
}

void change_menu::time_item() {
  field_item(
      "New File Time (HH:MM) => ", 6,
      [](std::string& a) {
        auto digit = [&](int i) { return a[i] >= '0' && a[i] <= '9'; };
        // The length is tested first, so the digit tests stay within the text. "09:30" passes;
        // "9:30" fails for its length and "24:00" because 24 is above 23.
        if (a.size() == 5 && digit(0) && digit(1) && a[2] == ':' && digit(3) && digit(4) &&
            (a[0] - '0') * 10 + (a[1] - '0') <= 23 && (a[3] - '0') * 10 + (a[4] - '0') <= 59)
          return true;
        colour(4);
        put_string("\r\n\a");
        put_line("Invalid Time. Reenter as HH:MM where HH=0-23, MM=0-59");
        colour(3);
        put_string("\r\n");
        return false;
      },
      [](file_rec& r, const std::string& a) { set_field_text(r.TIME, a); }, "File time was successfully changed!",
      log_head("time"));
}

// Digits only, within a signed 32-bit value, from LOWEST; else -1.
std::int64_t count_of(const std::string& a, std::int64_t lowest) {
  // Ten digits hold the largest value allowed and cannot overflow 64 bits. "2147483647" passes,
  // "2147483648" gives -1, and so does "0" when LOWEST is 1.
  if (a.empty() || a.size() > 10) return -1;
  std::int64_t v = 0;
  for (char c : a) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v >= lowest && v <= 0x7FFFFFFF ? v : -1;
}

void change_menu::number_item(bool size) {
  field_item(
      size ? "New File Size => " : "New Number of Downloads => ", 11,
      [&](std::string& a) {
        // A size must be at least 1, while a download count may be set back to 0.
        if (count_of(a, size ? 1 : 0) >= 0) return true;
        colour(4);
        put_string("\a\r\n");
        put_line(size ? "Invalid Size!" : "Invalid Number!");
        put_string("\r\n");
        return false;
      },
      [&](file_rec& r, const std::string& a) {
        // The answer has already passed the test above, so the result here cannot be -1 and the
        // lower limit need not be repeated.
        const auto v = static_cast<std::uint32_t>(count_of(a, 0));
        if (size) r.SIZE = v;
        else r.DL = v;
      },
      size ? "\"File size\" was successfully changed!" : "\"# of Downloads\" was successfully changed!",
      log_head(size ? "size" : "# of Downloads"));
}

void uploader_refused(const char* why) {
  colour(4);
  put_string("\a\r\n");
  put_line(why);
  put_string("\r\a");
  colour(2);
}

// Accepts only the ID of an existing user who is not deleted, written as /10. Six characters leave
// room for the slash and five digits.
void change_menu::uploader() {
  field_item(
      "New Uploader ID (/ID or '?' for list) => ", 6,
      [](std::string& a) {
        // An empty answer has already left field_item, so there is a first character to look at.
        // The question mark runs the user search, and false then brings the prompt back.
        if (a[0] == '?') {
          user_search();
          return false;
        }
        if (a[0] != '/') {
          colour(4);
          put_string("\a\r\n");
          put_line("Enter Uploader's USER ID beginning with a forward slash (IE: /10)");
          put_string("\r\n");
          return false;
        }
        const std::string digits = a.substr(1);
        if (!digits.empty() && digits[0] == '-') {
          uploader_refused("Invalid User ID");
          return false;
        }
        const std::int64_t id = count_of(digits, 0);
        if (id < 0) {
          uploader_refused("Invalid User ID");
          return false;
        }
        // The ID is held against the number of records before the read, so the two refusals can
        // tell an unknown user from a deleted one.
        if (id >= std::int64_t(logon().userdb.count())) {
          uploader_refused("Nonexistent User ID");
          return false;
        }
        user_rec u{};
        if (logon().userdb.read(static_cast<std::uint32_t>(id), u) != 0 || u.DELETED) {
          uploader_refused("That ID has been deleted");
          return false;
        }
        // Drops the slash and leading zeros, "/007" becoming "7", so that the store step can read
        // it as a number and the log shows it plainly.
        a = std::to_string(id);
        return true;
      },
      [](file_rec& r, const std::string& a) { r.WHO = static_cast<std::int32_t>(count_of(a, 0)); },
      "Uploader ID# was successfully changed!", log_head("Uploader ID#"));
}

void change_menu::drop_detailed() {
  const file_rec r = cur();
  if (!r.DESFILE) {
    put_line("\a No Description exists!");
    return;
  }
  std::uint32_t n = 0;
  msg_rec m{};
  // With no message found there is nothing to confirm, and the flag is simply cleared below. When
  // there is one, any key but Y leaves both the message and the flag as they are.
  if (find_description(name_of(r), n, m)) {
    put_string("Delete Detailed Description? (Y/N) => ");
    if (get_key() != 'Y') return;
    if (drop_description(r))
      log_activity(str_printf("\r\n Deleted detailed description of file \"%s\" (area=%c)", name_of(r).c_str(), r.AREA));
  }
  if (!store([](file_rec& x) { x.DESFILE = 0; })) not_written();
}

// Switches to BASE and leaves it current, which file_base also uses for the folders of that base.
// Gives an empty string when the switch did not take effect. Real path, upper case and the cut of
// closing slashes make different spellings of one catalogue compare equal.
std::string catalogue_of(std::uint8_t base) {
  use_filebase(base);
  if (session().cur_filebase.load() != base) return {};
  std::string p = platform::real_path(platform::resolve_path(bases().filedb_path));
  upper_string(p);
  while (!p.empty() && (p.back() == '/' || p.back() == '\\')) p.pop_back();
  return p;
}

// Moves the file into an area of another file base. The record is changed in place and not copied,
// so both bases must use the same catalogue. Everything that depends on the target base is
// collected while it is current; then the original base is restored for the move and the store.
void change_menu::file_base() {
  std::string a;
  int target = -1;
  for (;;) {
    put_string("\r\nNew FILEBASE (0-255) => ");
    a = answer(4);
    put_string("\r\n");
    if (a.empty() || session().session_ending.load()) return;
    // At most four characters are read, so the value fits an int; a bad number comes back as -1
    // and is asked again like one above 255.
    target = int(count_of(a, 0));
    if (target >= 0 && target <= 255) break;
    put_string("\a");
  }
  files_state& f = files();
  const file_rec r = cur();
  if (target == r.FILEBASE) return;
  const std::uint8_t was = session().cur_filebase.load();
  const std::uint32_t pos = f.cur_file_pos;
  // Has to run before each return once catalogue_of has switched the base, or the menu would go on
  // with a position in the wrong base.
  auto back = [&] {
    use_filebase(was);
    f.cur_file_pos = pos;
    (void)read_cur_file(pos);
  };
  const std::string source_db = catalogue_of(r.FILEBASE), target_db = catalogue_of(std::uint8_t(target));
  if (source_db.empty() || target_db.empty() || source_db != target_db) {
    put_line("\r\n\aSource Database: \"" + source_db + "\"");
    put_line("\r\nTarget Database: \"" + target_db + "\"");
    put_line("Can't move between different databases!");
    back();
    (void)press_enter();
    return;
  }
  (void)catalogue_of(r.FILEBASE);
  // area_file uses the folders of the current base, hence the switch to the record's own base just
  // before and to the target base right after.
  const std::string source = area_file(r.AREA, name_of(r));
  (void)catalogue_of(std::uint8_t(target));
  for (int i = 0; i < AREA_COUNT; ++i)
    if (!bases().area_dirs[i].empty()) put_line(str_printf("%c: %s", 'A' + i, bases().area_names[i].c_str()));
  put_string("\r\n File Area => ");
  std::string l = key_answer();
  const char c = l.empty() ? 0 : to_upper(l[0]);
  if (!is_letter(c) || area_dir(c).empty()) {
    put_string("\a");
    back();
    return;
  }
  const std::string target_path = area_file(c, name_of(r));
  // Asked now, while the target base is current, and reported only after the original one is back;
  // later the same letter would mean a folder of the old base.
  const bool exists = on_disk(c, name_of(r));
  // Two bases may share a folder, so the real paths are compared. This comes before the report of
  // an existing file, because the file itself would then be the one that exists.
  if (upper(platform::real_path(platform::resolve_path(source))) == upper(platform::real_path(platform::resolve_path(target_path)))) {
    put_line("\aSource & Target filespecs identical: \"" + target_path + "\"");
    back();
    return;
  }
  // From here on the original record is current again, as store needs it; the two paths are
  // already complete and no longer depend on the base.
  back();
  if (exists) {
    put_line(std::string("\r\n\aSorry, that file already exists in area '") + c + "' of that base");
    (void)press_enter();
    return;
  }
  const std::string from = platform::resolve_path(source);
  if (movefile(from, target_path) != 0) {
    put_line("\r\n\a Error Moving File");
    (void)press_enter();
    return;
  }
  // Base and area change in one update, since the area letter only has a meaning within its base.
  // On failure the file goes back to its old folder.
  if (!store([&](file_rec& x) {
        x.FILEBASE = static_cast<std::uint8_t>(target);
        x.AREA = c;
      })) {
    (void)movefile(platform::resolve_path(target_path), from);
    not_written();
    return;
  }
  put_line("\r\n FileBase successfully changed");
  // Keeps the message in view for a moment before run draws the menu again.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

// The viewer is given just a name and may leave another base or record current, so base, position
// and record are put back for the next item.
void change_menu::view() {
  files_state& f = files();
  const std::uint32_t pos = f.cur_file_pos;
  const std::uint8_t base = session().cur_filebase.load();
  view_archive_named(name_of(cur()));
  if (session().cur_filebase.load() != base) use_filebase(base);
  f.cur_file_pos = pos;
  (void)read_cur_file(pos);
}

}  // namespace

// Returns the reason for a refusal, or an empty string for a good name. It may shorten NAME by a
// closing dot, so callers should go on with the changed text.
std::string bad_new_file_name(std::string& name) {
  // The cast keeps characters above 127 from counting as negative, and so as control characters. A
  // zero byte is caught by the first test and never reaches strchr, which would find it.
  for (char c : name)
    if (static_cast<unsigned char>(c) <= 32 || std::strchr("&*/:?|<>\\\"", c) != nullptr) return "a forbidden character";
  // Tested before the closing dot is dropped, so "A.." is refused and not shortened to "A.".
  if (name.find("..") != std::string::npos) return "\"..\"";
  if (!name.empty() && name[0] == '-') return "a leading \"-\"";
  if (!name.empty() && name.back() == '.') name.pop_back();
  if (name.empty() || name[0] == '.') return "no name";
  const std::size_t dot = name.find('.');
  const std::string stem = name.substr(0, dot);
  if (dot != std::string::npos) {
    if (name.find('.', dot + 1) != std::string::npos) return "a second \".\"";
    // The dot's index is the length of the stem. "ABCDEFGH.TXT" has it at 8 and 12 - 8 - 1 = 3
    // characters after it, which passes; "ABCDEFGHI.TXT" has it at 9 and is refused.
    if (dot > 8 || name.size() - dot - 1 > 3) return "more than 8.3 characters";
  } else if (stem.size() > 8) {
    return "more than 8 characters";
  }
  // Only the stem is tested, so that an extension does not hide a device name, as in CON.TXT.
  if (is_device_name(stem)) return "a device name";
  const std::string u = upper(name);
  if (u == "COMMAND.COM" || u == "CMD.EXE") return "a command processor";
  // And what an upload's name must be.
  if (check_upload_name(name) != upload_name::ok) return "no upload name";
  return {};
}

// Walks the whole catalogue and prints the files of user ID that are not deleted. Each record
// visited becomes the current file, so a caller must choose its file again afterwards.
void list_user_uploads(std::int32_t id) {
  if (bases().filedb.count() == 0) return;
  session().more_count = 0;
  // Switched on for the walk only, and off again after it on every way out, as the callback ends
  // the walk by returning false and does not leave this function.
  session().stop_checking = true;
  int listed = 0;
  bool nonstop = false;
  for_each_file_record(false, [&](const file_rec& r, std::uint32_t pos) {
    files().cur_file = r;
    files().cur_file_pos = pos;
    // Asked for every record, not only those listed, so a long stretch of other people's files can
    // be interrupted too.
    if (check_stop()) return false;
    if (r.DELETED || r.WHO != id) return true;
    // The heading waits for the first hit, so a user without uploads sees just the count of 0.
    if (listed == 0) put_line(str_printf("\r\n Files uploaded by ID /%lu\r\n", static_cast<unsigned long>(std::uint32_t(id))));
    ++listed;
    put_line(user_date(field_text(r.DATE)) + "  " + upper(field_text(r.NAME)));
    if (nonstop) return true;
    const char m = more_prompt();
    if (m == 'n') nonstop = true;
    if (m == 's') {
      put_string("\r\n");
      return false;
    }
    return true;
  });
  session().stop_checking = false;
  put_line(str_printf("\r\n %d filenames listed\r\n", listed));
  if (listed) (void)press_enter();
}

// In sysop mode the caller must have made the file current with its position set, and the menu
// runs once for it. In owner mode files are asked for one after another until a blank name or the
// end of the session.
void file_change(int mode) {
  change_menu menu{mode};
  put_string("\r\n");
  if (mode == CHANGE_SYSOP) {
    (void)menu.choose();
    return;
  }
  while (menu.choose() && !session().session_ending.load()) {
  }
  colour(3);
}
