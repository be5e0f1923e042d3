/*
 * Makes a file base or a message base the current one and works out what the caller may do in it.
 * A switch reads the base's record from its .vln file, builds the letter lists for that caller
 * from levels and group rights, then opens the base's database. Base 0, MAIN, takes its names and
 * paths from the node configuration and its rights from the letters in the user record instead.
 * The results live in the single base_state behind bases(), while the current numbers are kept in
 * the session. Menus come in through choose_base, other code through use_filebase and use_msgbase.
 */
#include "session/menus/bases.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "common/file_layer.h"
#include "common/node_config.h"
#include "common/text.h"
#include "common/user_rec.h"
#include "common/vln_scramble.h"
#include "platform/clock.h"
#include "session/core/globals.h"
#include "session/core/session_end.h"
#include "session/display/display.h"
#include "session/line/activity.h"
#include "session/line/input.h"
#include "session/line/output.h"

namespace {

constexpr std::uint16_t CHOICE_MAX = 4;
// Sharing denies nothing, so sessions on other nodes can keep the same files open for reading and
// writing.
constexpr unsigned OPEN_SHARED = platform::OPEN_ACCESS_READWRITE | platform::OPEN_SHARE_DENYNONE;
// Fails rather than creates when the file has gone between the existence check and the open;
// CREATE_NEW likewise fails when the file has appeared meanwhile.
constexpr unsigned OPEN_EXISTING = platform::OPEN_ACTION_OPEN_IF_EXISTS | platform::OPEN_ACTION_FAIL_IF_NEW;
constexpr unsigned CREATE_NEW = platform::OPEN_ACTION_FAIL_IF_EXISTS | platform::OPEN_ACTION_CREATE_IF_NEW;
constexpr unsigned OPEN_OR_CREATE = platform::OPEN_ACTION_OPEN_IF_EXISTS | platform::OPEN_ACTION_CREATE_IF_NEW;

node_config& cfg() { return *session().node_cfg; }
user_rec& me() { return *session().online_user; }
std::string session_path(std::string_view name) { return dir_file(config_text(cfg().SESSION_DIR), name); }

bool is_letter(char c) { return c >= 'A' && c <= 'Z'; }

// The letters of a user record's area list naming areas that exist.
template <std::size_t N, std::size_t M>
std::string existing_letters(const char (&list)[N], const char (&names)[AREA_COUNT][M]) {
  std::string out;
  for (std::size_t i = 0; i < N; ++i) {
    char c = to_upper(list[i]);
    // The letter test has to come first, because the letter is used as an index into the names.
    // Lower case is folded and repeats are dropped: "AaC1" becomes "AC" when both areas have
    // names.
    if (is_letter(c) && !config_text(names[c - 'A']).empty() && out.find(c) == std::string::npos) out += c;
  }
  return out;
}

std::string blanks_removed(std::string_view text) {
  std::string s(text);
  remove_spaces(s);
  return s;
}

// The record of base N from a .vln file; false when the file holds no
// whole record for it or the base is not in use.
template <class T>
bool read_base(const std::string& vln, std::uint8_t n, T& rec) {
  if (!file_exists(vln)) return false;
  RecordFile<T> f;
  if (f.open(vln, "BASES", OPEN_EXISTING, platform::OPEN_ACCESS_READONLY | platform::OPEN_SHARE_DENYNONE) != 0)
    return false;
  // A LIST_LEVEL of 0 marks a base number that is not in use, so such a record counts as absent.
  return read_vln_base(f, n, rec) == 0 && rec.LIST_LEVEL != 0;
}

// Opens (or creates) the database of the current base into DB.
template <class T>
void open_database(RecordFile<T>& db, bool& opened_once, const std::string& path, const char* label,
                   const char* kind, unsigned base) {
  if (opened_once) (void)db.close();
  // Set before the open is tried, so after a failed open the next switch still calls close.
  opened_once = true;
  if (file_exists(path)) {
    rc_t rc = db.open(path, label, OPEN_EXISTING, OPEN_SHARED);
    if (rc != 0) {
      // A failed open is reported on the local console only; the base stays current without an
      // open database.
      local_printf("Error opening \"%s\" (rc=%u)\r\n", path.c_str(), rc);
      return;
    }
    // A length that is not a whole number of records means the record positions cannot be relied
    // on, so the session is ended. The output is flushed first to let the caller see why.
    if (file_size(db.handle()) % sizeof(T) != 0) {
      std::string text = str_printf("<< Fatal Error: %s %u is the wrong size! >>", kind, base);
      put_line(text);
      log_activity(text);
      flush_output();
      end_session();
    }
    return;
  }
  rc_t rc = db.open(path, label, CREATE_NEW, OPEN_SHARED);
  if (rc != 0) local_printf("Error creating \"%s\" (rc=%u)\r\n", path.c_str(), rc);
}

// The file-list rule: level 0, a level reached, or the group's right.
bool list_rule(std::uint16_t area_level, bool group_right) {
  return area_level == 0 || me().LEVEL >= area_level || group_right;
}

// Levels and group rights play no part in base 0: the letters stored with the user decide, limited
// to areas the configuration names.
void file_base_zero() {
  base_state& b = bases();
  node_config& c = cfg();
  b.file_dl_areas = existing_letters(me().FILE_D_AREAS, c.FILEDES);
  b.file_ul_areas = existing_letters(me().FILE_U_AREAS, c.FILEDES);
  b.file_list_areas = existing_letters(me().FILE_L_AREAS, c.FILEDES);
  b.file_free_areas.clear();
  for (int i = 0; i < AREA_COUNT; ++i) {
    b.area_names[i] = std::string(config_text(c.FILEDES[i]));
    b.area_dirs[i] = std::string(config_text(c.FILEDIR[i]));  // all 65 characters
  }
  b.filebase_name = "MAIN";
  b.filedb_path = session_path("FILE.DAT");
}

// Group rights come from the table's row for base N: R stands in for the download level, W for the
// upload level and L for the list level. They also override the level of each area, so a group
// member needs no level at all.
void file_base_n(std::uint8_t n, const filebase_rec& r, const group_table& g) {
  base_state& b = bases();
  b.file_dl_areas.clear();
  b.file_ul_areas.clear();
  b.file_list_areas.clear();
  b.file_free_areas.clear();
  std::uint16_t level = me().LEVEL;
  // A required memo date that is empty or malformed counts as passed, because date_not_passed
  // answers 0 for it. A base that needs the memo is therefore closed to users without a valid
  // date, except for free areas and group rights.
  bool memo_passed = (r.NEED_MEMO1 && !date_not_passed(field_text(me().MEMODATE1))) ||
                     (r.NEED_MEMO2 && !date_not_passed(field_text(me().MEMODATE2)));
  for (int i = 0; i < AREA_COUNT; ++i) {
    b.area_names[i] = std::string(field_text(r.AREA_DESC[i]));
    b.area_dirs[i] = std::string(field_text(r.AREA_DIR[i]));
    // The name and directory are stored before this test, so an area that is unused here also
    // loses the text left from the previous base.
    if (b.area_names[i].empty()) continue;
    char letter = static_cast<char>('A' + i);
    std::uint16_t area = r.AREA_LEVEL[i];
    if (level >= r.DL_LEVEL || g.R[n]) {
      // Level 0 makes an area free: it goes on both lists and the memo dates are not looked at.
      // With area level 40, a caller at 50 gets in only while the memo has not passed.
      if (area == 0) {
        b.file_free_areas += letter;
        b.file_dl_areas += letter;
      } else if (g.R[n] || (!memo_passed && level >= area)) {
        b.file_dl_areas += letter;
      }
    }
    if (level >= r.UL_LEVEL || g.W[n]) {
      if (area == 0 || g.W[n] || (!memo_passed && level >= area)) b.file_ul_areas += letter;
    }
    // Listing ignores the memo dates, so a caller whose memo has run out can still see areas
    // closed to downloading.
    if ((level >= r.LIST_LEVEL || g.L[n]) && list_rule(area, g.L[n])) b.file_list_areas += letter;
  }
  b.filebase_name = std::string(field_text(r.NAME));
  // Blanks are stripped, so a field of spaces counts as empty and falls back to the session
  // directory's FILE.DAT.
  std::string path = blanks_removed(field_text(r.FILE_DAT));
  b.filedb_path = path.empty() ? session_path("FILE.DAT") : path;
}

void msg_base_zero() {
  base_state& b = bases();
  node_config& c = cfg();
  b.read_confs = existing_letters(me().MSG_R_AREAS, c.MSGDES);
  b.write_confs = existing_letters(me().MSG_W_AREAS, c.MSGDES);
  b.list_confs = existing_letters(me().MSG_L_AREAS, c.MSGDES);
  // The conferences in the user record follow the base, so they are rewritten on every switch;
  // here they come from the readable ones.
  set_field_letters(me().CONFERENCES, b.read_confs);
  b.group_confs = b.read_confs;
  for (int i = 0; i < AREA_COUNT; ++i) b.conf_names[i] = std::string(config_text(c.MSGDES[i]));
  b.msgbase_name = "MAIN";
  b.msg_text_dir = std::string(config_text(c.MSG_DIR));
  b.msgdb_path = session_path("MSG.DAT");
}

void msg_base_n(std::uint8_t n, const msgbase_rec& r, const group_table& g) {
  base_state& b = bases();
  b.read_confs.clear();
  b.write_confs.clear();
  b.list_confs.clear();
  // Cleared as a whole because the loop fills only the slots of conferences the caller may list.
  std::memset(me().CONFERENCES, 0, sizeof me().CONFERENCES);
  std::uint16_t level = me().LEVEL;
  for (int i = 0; i < AREA_COUNT; ++i) {
    b.conf_names[i] = std::string(field_text(r.CONF_NAMES[i]));
    if (b.conf_names[i].empty()) continue;
    char letter = static_cast<char>('A' + i);
    std::uint16_t conf = r.CONF_LEVELS[i];
    if ((level >= r.READ_LEVEL || g.R[n]) && list_rule(conf, g.R[n])) b.read_confs += letter;
    if ((level >= r.WRITE_LEVEL || g.W[n]) && list_rule(conf, g.W[n])) b.write_confs += letter;
    if ((level >= r.LIST_LEVEL || g.L[n]) && list_rule(conf, g.L[n])) {
      b.list_confs += letter;
      // The slot follows the conference and not the count so far: C goes into slot 2 even when A
      // and B are missing.
      me().CONFERENCES[i] = letter;
    }
  }
  b.msgbase_name = std::string(field_text(r.BASE_NAME));
  b.msg_text_dir = std::string(field_text(r.TEXT_DIR));
  std::string path = blanks_removed(field_text(r.MSG_DAT));
  b.msgdb_path = path.empty() ? session_path("MSG.DAT") : path;
}

// Makes base N current; false when it could not be.
bool make_filebase_current(std::uint8_t n) {
  if (n == session().cur_filebase.load()) return true;
  if (n == 0) {
    file_base_zero();
  } else {
    filebase_rec r{};
    // The record is read before any state changes, so a failure leaves the previous base, its
    // lists and its database as they were.
    if (!read_base(filebase_vln_path(), n, r)) return false;
    file_base_n(n, r, load_group_file(file_group_path(me().FILEGROUP)));
  }
  // The number is set before the database is opened, so N is current even when that open fails.
  session().cur_filebase = n;
  open_database(bases().filedb, bases().filedb_opened_once, bases().filedb_path, "FILE", "FileBase", n);
  return true;
}

bool make_msgbase_current(std::uint8_t n) {
  if (n == session().cur_msgbase.load()) return true;
  if (n == 0) {
    msg_base_zero();
  } else {
    msgbase_rec r{};
    if (!read_base(msgbase_vln_path(), n, r)) return false;
    msg_base_n(n, r, load_group_file(msg_group_path(me().MSGGROUP)));
  }
  session().cur_msgbase = n;
  // A conference chosen in the old base has no meaning in the new one.
  bases().conf_choice = 0;
  open_database(bases().msgdb, bases().msgdb_opened_once, bases().msgdb_path, "MSG", "MsgBase", n);
  return true;
}

// The list and the choice, for either kind.
template <class T>
int choose_base(const std::string& vln, const std::string& group_path, const char* invalid,
                bool (*make_current)(std::uint8_t)) {
  // The answer is the chosen number, 0 for MAIN or when the .vln file cannot be opened, and -1
  // when the caller enters nothing or the session is ending.
  group_table g = load_group_file(group_path);
  RecordFile<T> f;
  // A missing file is created empty, which leaves MAIN as the only line of the list. It stays open
  // during the choice while the switch opens it a second time, so the shared mode is needed.
  if (f.open(vln, "BASES", OPEN_OR_CREATE, OPEN_SHARED) != 0) return 0;
  put_string("\r\n");
  put_line("000: MAIN");
  session().more_count = 1;
  std::uint32_t count = f.count();
  unsigned long highest = 0;
  bool nonstop = false;
  // BASE_COUNT bounds the index into the group table, however many records the file holds.
  for (std::uint32_t n = 1; n < BASE_COUNT && n <= count; ++n) {
    // A group file with lines restricts the list to the bases it names. Without one the level
    // decides, and the later level test lets a listed base appear even above the caller's level.
    if (g.lines > 0 && !g.listed[n]) continue;
    T r{};
    if (read_vln_base(f, n, r) != 0) break;
    if (r.LIST_LEVEL == 0) continue;
    if (r.LIST_LEVEL > me().LEVEL && !g.listed[n]) continue;
    // The two record types call their name field differently, so the right one is picked at
    // compile time. The view points into r and is valid only within this pass of the loop.
    const auto& name = [&]() -> std::string_view {
      if constexpr (requires { r.BASE_NAME; }) return field_text(r.BASE_NAME);
      else return field_text(r.NAME);
    }();
    put_line(str_printf("%03lu: %s", static_cast<unsigned long>(n), std::string(name).c_str()));
    // The last base shown, used only in the prompt. After stopping the list early a caller may
    // still enter a higher number, which is checked on its own below.
    highest = n;
    if (!nonstop) {
      char a = more_prompt();
      if (a == 's') break;
      if (a == 'n') nonstop = true;
    }
  }
  for (;;) {
    // Tested on every turn, since a session that is ending would otherwise be asked again and
    // again.
    if (session().session_ending.load()) return -1;
    put_string(str_printf("\r\n Choice (0-%lu) => ", highest));
    char buf[CHOICE_MAX + 1] = {};
    {
      // The flag is held false while the answer is read and then put back, so its earlier value
      // survives this prompt.
      bool need = session().need_text.exchange(false);
      get_line(buf, CHOICE_MAX);
      session().need_text = need;
    }
    put_string("\r\n");
    std::string answer = blanks_removed(buf);
    if (answer.empty()) return -1;
    // atol stops at the first non-digit, so "12x" is 12, and text without leading digits gives 0,
    // which is MAIN.
    long n = std::atol(answer.c_str());
    if (n >= BASE_COUNT || n < 0) {
      put_char('\a');
      continue;
    }
    if (n == 0) {
      (void)make_current(0);
      return 0;
    }
    T r{};
    // The record is read again because the number typed need not be one that was listed.
    if (read_vln_base(f, static_cast<std::uint32_t>(n), r) != 0 || r.LIST_LEVEL == 0) {
      put_line(invalid);
      continue;
    }
    if (me().LEVEL < r.LIST_LEVEL && !g.listed[n]) {
      put_line("Insufficient Access Level");
      continue;
    }
    (void)make_current(static_cast<std::uint8_t>(n));
    return static_cast<int>(n);
  }
}

}  // namespace

base_state& bases() {
  static base_state state;
  return state;
}

// The databases are closed before the state is overwritten, as the assignment replaces the objects
// that hold them.
void reset_bases() {
  base_state& b = bases();
  (void)b.msgdb.close();
  (void)b.filedb.close();
  (void)b.rjedb.close();
  b = base_state{};
}

std::string msgbase_vln_path() { return session_path("msgbase.vln"); }
std::string filebase_vln_path() { return session_path("filebase.vln"); }
std::string msg_group_path(unsigned group) { return session_path(str_printf("MSG%u.GRP", group)); }
std::string file_group_path(unsigned group) { return session_path(str_printf("FILE%u.GRP", group)); }

// Before logon this only switches. The first change after logon also brings back the base saved in
// the user record: with 5 saved, a call for 0 makes 0 current and then 5. When the saved base
// cannot be read, N remains. The number that ends up current is saved again, and later calls go
// straight to N. Asking for the base already current returns at once and leaves the restore for a
// later change.
void use_filebase(std::uint8_t n) {
  if (n == session().cur_filebase.load()) return;
  if (!make_filebase_current(n)) return;
  if (!session().logged_on.load()) return;
  if (!bases().file_saved_taken) {
    bases().file_saved_taken = true;
    (void)make_filebase_current(me().FILEBASE);
  }
  me().FILEBASE = session().cur_filebase.load();
}

void use_msgbase(std::uint8_t n) {
  if (n == session().cur_msgbase.load()) return;
  if (!make_msgbase_current(n)) return;
  if (!session().logged_on.load()) return;
  if (!bases().msg_saved_taken) {
    bases().msg_saved_taken = true;
    (void)make_msgbase_current(me().MSGBASE);
  }
  me().MSGBASE = session().cur_msgbase.load();
}

int choose_filebase() {
  return choose_base<filebase_rec>(filebase_vln_path(), file_group_path(me().FILEGROUP),
                                   "Invalid FileBase (not in use)", [](std::uint8_t n) {
                                     use_filebase(n);
                                     // use_filebase reports nothing back, so the answer is fixed;
                                     // choose_base does not look at it.
                                     return true;
                                   });
}

int choose_msgbase() {
  return choose_base<msgbase_rec>(msgbase_vln_path(), msg_group_path(me().MSGGROUP), "Invalid MsgBase (not in use)",
                                  [](std::uint8_t n) {
                                    use_msgbase(n);
                                    return true;
                                  });
}

void open_rje_dat() {
  use_filebase(0);
  use_msgbase(0);
  std::string path = session_path("rje.dat");
  bool exists = file_exists(path);
  rc_t rc = bases().rjedb.open(path, "RJE", exists ? OPEN_EXISTING : CREATE_NEW, OPEN_SHARED);
  if (rc != 0) local_printf("Error %s \"%s\" (rc=%u)\r\n", exists ? "opening" : "creating", path.c_str(), rc);
}

void select_bases() {
  use_filebase(0);
  use_msgbase(0);
}

// Answers 1 for a date that is today or later and 0 for one gone by or not readable as MM/DD/YYYY.
// Against 5 March 2026, "03/05/2026" gives 1 and "03/04/2026" gives 0. Years before 1980 count as
// unreadable.
int date_not_passed(std::string_view date, int year, int month, int day) {
  std::string d = blanks_removed(date);
  if (d.size() < 10 || d[2] != '/' || d[5] != '/') return 0;
  for (std::size_t i : {0, 1, 3, 4, 6, 7, 8, 9})
    if (d[i] < '0' || d[i] > '9') return 0;
  int m = std::atoi(d.substr(0, 2).c_str());
  int dd = std::atoi(d.substr(3, 2).c_str());
  int y = std::atoi(d.substr(6, 4).c_str());
  if (m > 12 || dd > 31 || y < 1980) return 0;
  // The larger unit settles it as soon as it differs; the day matters only within the same month
  // and year.
  if (y != year) return y > year ? 1 : 0;
  if (m != month) return m > month ? 1 : 0;
  return dd >= day ? 1 : 0;
}

int date_not_passed(std::string_view date) {
  platform::DateTime t = platform::now_local();
  return date_not_passed(date, t.year, t.month, t.day);
}

std::string base_display_text(base_item item, int i) {
  const base_state& b = bases();
  // File and message bases change independently, so the item decides which current number counts:
  // file base 0 can go together with message base 3.
  const bool file_item = item == base_item::file_area_dir || item == base_item::file_area_desc ||
                         item == base_item::free_areas || item == base_item::upload_areas ||
                         item == base_item::download_areas || item == base_item::list_areas;
  const std::uint8_t current =
      file_item ? session().cur_filebase.load() : session().cur_msgbase.load();
  // Both 0 and 255 are answered by base_zero_text, so the lists kept here serve only bases read
  // from a .vln file.
  if (current == 0 || current == 255) return base_zero_text(item, i);
  // An index outside the areas yields an empty text instead of reading past the arrays; items that
  // are whole lists ignore it.
  const bool slot = i >= 0 && i < AREA_COUNT;
  switch (item) {
    case base_item::file_area_dir: return slot ? b.area_dirs[i] : std::string();
    case base_item::file_area_desc: return slot ? b.area_names[i] : std::string();
    case base_item::conf_name: return slot ? b.conf_names[i] : std::string();
    case base_item::msg_text_dir: return b.msg_text_dir;
    case base_item::free_areas: return b.file_free_areas;
    case base_item::read_confs: return b.read_confs;
    case base_item::write_confs: return b.write_confs;
    case base_item::list_confs: return b.list_confs;
    case base_item::upload_areas: return b.file_ul_areas;
    case base_item::download_areas: return b.file_dl_areas;
    case base_item::list_areas: return b.file_list_areas;
  }
  return {};
}
