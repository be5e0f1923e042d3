// The sysop's tools that are not editors: the database statistics, adding
// a file already on disk, the activity log newest line first, the snoop,
// the remote console and the record counts.
#include "session/sysop/sysop_tools.h"

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "common/caller_text.h"
#include "common/dates.h"
#include "common/field_text.h"
#include "common/file_layer.h"
#include "common/file_rec.h"
#include "common/msg_db.h"
#include "common/node_config.h"
#include "common/record_file.h"
#include "common/text.h"
#include "common/user_db.h"
#include "common/user_key.h"
#include "common/user_rec.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/segment.h"
#include "platform/sem.h"
#include "session/core/globals.h"
#include "session/display/display.h"
#include "session/files/files.h"
#include "session/files/listing.h"
#include "session/files/upload.h"
#include "session/line/activity.h"
#include "session/line/input.h"
#include "session/line/output.h"
#include "session/line/snoop.h"
#include "session/menus/bases.h"
#include "session/menus/settings.h"

namespace {

node_config& cfg() { return *session().node_cfg; }
user_rec& me() { return *session().online_user; }

// A stored 255 stands for base 0, so it is turned into 0 before it is printed or compared with a
// record's base.
unsigned base_number(std::uint8_t b) { return b == 255 ? 0u : unsigned(b); }

std::string ask(std::string_view prompt, std::uint16_t max) {
  put_string(prompt);
  return read_line_as(max, false);
}

// Takes its own copy, so the result of ask can be handed straight in.
std::string blanks_out(std::string s) {
  remove_spaces(s);
  return s;
}

// ---- db_stats ----

struct tally {
  unsigned long total = 0, active = 0, deleted = 0;
  void count(bool is_deleted) {
    ++total;
    // The conditional picks the counter itself, so total is the sum of the other two after each
    // call.
    ++(is_deleted ? deleted : active);
  }
};

// Counts the entries of the key file and not the user records. If the file cannot be opened all
// three numbers stay 0; a failed read ends the count with what was found so far.
tally count_users() {
  tally t;
  RecordFile<user_key> keys;
  // Read-only with sharing allowed, so other nodes can go on using the key file during the count.
  if (keys.open(user_key_path(config_text(cfg().SESSION_DIR)), "KEY", platform::OPEN_ACTION_OPEN_IF_EXISTS,
                platform::OPEN_ACCESS_READONLY | platform::OPEN_SHARE_DENYNONE) != 0)
    return t;
  const std::uint32_t n = keys.count();
  for (std::uint32_t i = 0; i < n; ++i) {
    user_key k{};
    if (keys.read(i, k) != 0) break;
    t.count(k.DELETED != 0);
  }
  return t;
}

// Expired files of the current base are purged as the listings purge
// them: a live record of this base, rewritten at its own position.  A
// deleted record or one of another base sharing the file is only counted
// (its name may since belong to another file of the area).
tally count_files() {
  tally t;
  const std::uint8_t base = std::uint8_t(base_number(session().cur_filebase.load()));
  const std::uint32_t n = bases().filedb.count();
  for (std::uint32_t i = 0; i < n; ++i) {
    if (!read_cur_file(i)) break;
    const file_rec& r = files().cur_file;
    if (!r.DELETED && r.FILEBASE == base) (void)purge_if_expired();
    // Counted after the purge, so a file that has just expired is already among the deleted ones.
    t.count(files().cur_file.DELETED != 0);
  }
  return t;
}

// Messages of the current base that are expired, or deleted with their
// text still on disk, are purged as the reader purges them; a record of
// another base sharing msg.dat is only counted.
tally count_messages() {
  tally t;
  RecordFile<msg_rec>& db = bases().msgdb;
  const std::uint8_t base = std::uint8_t(base_number(session().cur_msgbase.load()));
  // One date serves the whole pass, so messages are judged alike even if midnight comes during it.
  const platform::DateTime today = platform::now_local();
  const std::uint32_t n = db.count();
  for (std::uint32_t i = 0; i < n; ++i) {
    msg_rec m{};
    if (db.read(i, m) != 0) break;
    // A deleted record with an empty FILENAME has no text left to remove and is not purged a
    // second time.
    const bool purged_already = m.DELETED && m.FILENAME[0] == 0;
    if (m.MSGBASE == base && !purged_already) (void)purge_msg(db, i, m, bases().msg_text_dir, today);
    t.count(m.DELETED != 0);
  }
  return t;
}

// ---- add_file ----

bool in_letters(const std::string& list, char c) { return c >= 'A' && c <= 'Z' && list.find(c) != std::string::npos; }

void list_areas() {
  put_string("\r\n");
  set_colour(13, 0);
  session().more_count = 0;
  for (char c : bases().file_list_areas) {
    // Other characters in the list would index outside the names of A to Z.
    if (c < 'A' || c > 'Z') continue;
    put_line(std::string(1, c) + " = " + bases().area_names[c - 'A']);
    const char k = more_prompt();
    if (k == 's') break;
    if (k == 'n') session().more_count = 0;
  }
  set_colour(3, 0);
  (void)press_enter();
}

// The area letter the sysop names for NAME, or 0 when he may not upload
// there (told).
char ask_area(const std::string& name) {
  for (;;) {
    put_string("\r\n");
    std::string a = blanks_out(ask("Which File AREA is \"" + name + "\" located in? (? for list) => ",
                                   me().HOTKEYS ? 1 : 2));
    upper_string(a);
    if (a == "?") {
      list_areas();
      continue;
    }
    // An empty answer becomes a blank, which in_letters refuses, so it ends in the same message
    // and 0 as a forbidden area.
    const char letter = a.empty() ? ' ' : a[0];
    if (in_letters(bases().file_ul_areas, letter)) return letter;
    put_string(std::string("\a\r\n Sorry, you are not authorized to upload to area \"") + letter + "\"\r\n");
    return 0;
  }
}

// N clears both the flag and the password; any other key goes on to ask for one.
void ask_password(file_rec& r) {
  put_string("\r\n Password Protect this file (Y/N) => ");
  if (get_key() == 'N') {
    r.PRIVATE = 0;
    std::memset(r.PASSWORD, 0, sizeof r.PASSWORD);
    return;
  }
  r.PRIVATE = 1;
  put_string("\r\n Password => ");
  // Dots on the line, in the snoop ring and in any recording.
  const bool was = session().echo_dots.exchange(true);
  std::string pw = blanks_out(read_line_as(10, false));
  session().echo_dots = was;
  upper_string(pw);
  set_field_text(r.PASSWORD, pw);
}

// Repeats until the date is valid or blank; blank fills EXPDATE with zeros, meaning that the file
// does not expire. The mask shown follows the sysop's own date format.
void ask_expiry(file_rec& r) {
  const char* mask = me().DATEFORMAT == 'U' ? "MM/DD/YYYY" : "DD.MM.YYYY";
  for (;;) {
    std::string d = blanks_out(ask(std::string("\r\n Expiration date (blank for none or ") + mask + ") => ", 11));
    put_string("\r\n");
    if (d.empty()) {
      std::memset(r.EXPDATE, 0, sizeof r.EXPDATE);
      return;
    }
    if (valid_date(d)) {
      set_field_text(r.EXPDATE, d);
      return;
    }
    put_string("\a Invalid Date!");
  }
}

// One pass of the dialogue; false when the sysop gave no name.
bool add_one_file() {
  put_string("\r\n");
  std::string name = blanks_out(ask("Filename to add (blank quits) => ", 15));
  upper_string(name);
  if (name.empty()) return false;
  // The name is checked before it becomes part of a path, and before a dot is added that would
  // count towards its length.
  if (std::string why = bad_add_name(name); !why.empty()) {
    put_string("\a\r\n Invalid Filename - " + why + "!");
    return true;
  }
  // The database keeps a name without extension with a closing dot, README as README. and so the
  // lookup and the new record both use that form.
  if (name.find('.') == std::string::npos) name += '.';
  // The lookup gets a copy, so that NAME remains as it is for the path and the record.
  std::string spec = name;
  // The search is not limited to the area asked for later, so a name already present in another
  // one is refused before that question.
  if (const char area = find_file(spec); area != 0) {
    put_string(std::string("\a\r\n Sorry, that file already exists in area \"") + area + "\"\r\n");
    return true;
  }
  const char area = ask_area(name);
  if (area == 0) return true;
  // On disk the closing dot is left out again: README. is looked for as README, while USERS.TXT is
  // unchanged.
  const std::string path = dir_file(bases().area_dirs[area - 'A'], name.back() == '.' ? name.substr(0, name.size() - 1) : name);
  // Nothing is transferred or created here; the file must already lie in the area's directory.
  if (!file_exists(path)) {
    put_string("\a\r\n File \"" + path + "\" not found!");
    return true;
  }
  file_rec r{};
  set_field_text(r.NAME, name);
  r.AREA = area;
  r.UL_METHOD = 0;
  ask_password(r);
  const platform::DateTime t = platform::now_local();
  // The stored date is month first whatever the sysop's DATEFORMAT: 5 March 2031 is written
  // 03/05/2031.
  set_field_text(r.DATE, str_printf("%02d/%02d/%04d", t.month, t.day, t.year));
  set_field_text(r.TIME, str_printf("%02d:%02d", t.hour, t.minute));
  ask_expiry(r);
  put_line("Enter Brief (one-line) description of File Below:");
  std::string brief = read_line_as(76, false);
  trim_spaces(brief);
  squeeze_spaces(brief);
  set_field_text(r.BRIEF, brief);
  // A new file starts with its last date equal to its adding date, so DATE must be filled before
  // this copy.
  std::memcpy(r.DATELAST, r.DATE, sizeof r.DATELAST);
  r.WHO = cfg().CALLER_ID;
  r.FILEBASE = std::uint8_t(base_number(session().cur_filebase.load()));
  int h = platform::NO_HANDLE;
  // Opened just for its size, which is read after the questions and so reflects the file as it is
  // when the record is written.
  if (open_file(path, h, platform::OPEN_ACTION_OPEN_IF_EXISTS, platform::OPEN_ACCESS_READONLY | platform::OPEN_SHARE_DENYNONE) != 0) {
    put_string("\a\r\n Error opening file to get a filesize!");
    return true;
  }
  r.SIZE = file_size(h);
  (void)close_file(h);
  std::uint32_t n = 0;
  // On success N receives the new record's number, which goes into the activity log below.
  if (bases().filedb.append(r, n) != 0) {
    put_string("\a\r\n Error adding \"" + path + "\" to the file database!");
    return true;
  }
  put_string("\r\n File \"" + path + "\" successfully added.");
  log_activity(str_printf("Added \"%s\" to area %c (record #%lu)", name.c_str(), area, (unsigned long)n));
  return true;
}

// ---- show_activity ----

// Prints the bytes of one line collected backwards; the log holds what
// callers typed, so it only draws.
void print_reversed(std::string& collected) {
  std::string line(collected.rbegin(), collected.rend());
  collected.clear();
  put_string(shown_caller_text(line));
  put_string("\r\n");
}

constexpr std::size_t ACTIVITY_LINE_MAX = 152;

// ---- remote_console ----

std::uint8_t& request_byte() { return reinterpret_cast<std::uint8_t&>(cfg().STATUS_LINE[2][0]); }

bool supervisor_runs() { return platform::SystemSemaphore::exists("\\SEM\\VORLAN\\MAIN.SEM"); }

// Waits for the supervisor to take the request; false when it did not
// within the bound (the request is taken back, so that no later
// supervisor runs it).
bool request_taken() {
  const remote_timing& t = remote_console_timing();
  const std::int64_t until = platform::monotonic_ms() + t.limit_ms;
  for (;;) {
    {
      // The lock is held for the look alone and released before the sleep, so the wait does not
      // block others who need node_guard.
      std::lock_guard nodes(session().node_guard);
      if (shared_byte(request_byte()) == 0) return true;
    }
    if (session().session_ending.load() || !supervisor_runs() || platform::monotonic_ms() >= until) break;
    platform::sleep_ms(t.poll_ms);
  }
  // The request may have been taken since the last look. Testing and clearing under one lock
  // decides it: either it was taken and counts as such, or it is withdrawn.
  std::lock_guard nodes(session().node_guard);
  if (shared_byte(request_byte()) == 0) return true;
  set_shared_byte(request_byte(), 0);
  return false;
}

}  // namespace

// Counting is not read-only: expired files and messages of the current bases are purged on the
// way, so a second run can show the same totals with more deleted.
void db_stats() {
  clear_screen();
  put_string("\r\n");
  set_colour(14, 0);
  centre_line("Database Statistics for " + std::string(config_text(cfg().BBS_NAME)));
  put_string("\r\n");
  set_colour(11, 0);
  put_line("               # Records  =  Active  +  Deleted");
  set_colour(10, 0);
  const tally u = count_users();
  put_line(str_printf("USER DATABASE:   %06lu      %06lu     %06lu   (unpackable)", u.total, u.active, u.deleted));
  const tally f = count_files();
  put_line(str_printf("FILE DATABASE:   %06lu      %06lu     %06lu   [ FILEBASE: %03u ]", f.total, f.active, f.deleted,
                      base_number(session().cur_filebase.load())));
  const tally m = count_messages();
  put_line(str_printf(" MSG DATABASE:   %06lu      %06lu     %06lu   [  MSGBASE: %03u ]", m.total, m.active, m.deleted,
                      base_number(session().cur_msgbase.load())));
  put_string("\r\n");
  set_colour(11, 0);
  put_line("[F]=Pack FileBase, [M]=Pack MsgBase, [C]=Change File/MsgBase, [Q]=Quit");
  (void)press_enter();
}

// Gives the reason for a refusal, or an empty string for an acceptable name. An empty NAME is
// refused too, by its empty stem.
std::string bad_add_name(std::string_view name) {
  // Eight characters, a dot and three more make twelve.
  if (name.size() > 12) return "at most 12 characters (8.3)";
  // Separators, a drive's colon and parent steps are refused, as the name is later joined to the
  // area's directory.
  if (name.find_first_of("/\\:") != std::string_view::npos || name.find("..") != std::string_view::npos)
    return "no paths allowed";
  if (name.find_first_of("*?\"<>|") != std::string_view::npos) return "no wildcards allowed";
  for (char c : name)
    if (static_cast<unsigned char>(c) <= ' ' || static_cast<unsigned char>(c) >= 127) return "invalid character";
  const std::size_t dot = name.find('.');
  const std::string_view stem = name.substr(0, dot);
  // The split is at the first dot, so a second one lands in the extension and is refused there:
  // A.B.C gives the stem A and the extension B.C. Without a dot the whole name is the stem.
  const std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (stem.empty() || stem.size() > 8 || ext.size() > 3 || ext.find('.') != std::string_view::npos)
    return "not an 8.3 name";
  // The stem is tested without its extension, because DOS-style systems can take CON.TXT for the
  // console.
  if (is_device_name(stem)) return "device names are not allowed";
  return {};
}

void add_file() {
  while (add_one_file() && !session().session_ending.load()) {
  }
}

// Reads the log backwards in chunks and prints a line whenever the carriage return before it is
// reached. In "one\r\ntwo\r\n" the last return prints an empty line, the next one prints "two",
// and "one" follows after the loop. The result is 0 or the error from opening, by which
// activity_item reports a missing log.
std::uint16_t show_activity(const std::string& path) {
  int h = platform::NO_HANDLE;
  if (const rc_t rc = open_file(path, h, platform::OPEN_ACTION_OPEN_IF_EXISTS,
                                platform::OPEN_ACCESS_READONLY | platform::OPEN_SHARE_DENYNONE);
      rc != 0)
    return std::uint16_t(rc);
  session().more_count = 0;
  // These two switches let the listing be stopped from the keyboard; both are put back at the end,
  // whichever way the loop is left.
  session().stop_checking = true;
  files().list_stop_enabled = true;
  bool nonstop = false, stopped = false;
  std::string collected;
  std::int64_t at = file_size(h);
  char chunk[4096];
  while (at > 0 && !stopped && !session().session_ending.load()) {
    // A file of 10000 bytes is read from 5904, then from 1808, then the first 1808 bytes.
    // COLLECTED lives outside the loop, so a line cut by a chunk's edge still comes out whole.
    const std::size_t len = std::size_t(std::min<std::int64_t>(at, sizeof chunk));
    at -= std::int64_t(len);
    std::size_t got = 0;
    // A short read would leave old bytes in the chunk, so it ends the listing like an error.
    if (file_read_at(h, at, chunk, len, got) != 0 || got != len) break;
    for (std::size_t i = len; i-- > 0 && !stopped;) {
      const char c = chunk[i];
      // Line feeds and byte 26 are dropped, as the carriage return alone separates lines here.
      if (c == 26 || c == '\n') continue;
      if (c != '\r') {
        // An overlong line keeps its beginning (collected last).
        if (collected.size() < ACTIVITY_LINE_MAX) collected += c;
        else collected = collected.substr(1) + c;
        continue;
      }
      print_reversed(collected);
      if (!nonstop) {
        const char k = more_prompt();
        if (k == 'n') nonstop = true;
        if (k == 's') stopped = true;
      }
      if (list_stop_check() || check_stop()) stopped = true;
    }
  }
  // The log's first line has no carriage return before it, so nothing in the loop would print it.
  if (!stopped) print_reversed(collected);
  (void)close_file(h);
  files().list_stop_enabled = false;
  session().stop_checking = false;
  put_string("\r\n");
  (void)press_enter();
  return 0;
}

// Follows another node's output by reading its snoop segment from the beginning as a ring; a zero
// byte is taken to mean that nothing more has been written yet.
void snoop_node(int node) {
  char name[40];
  platform::Segment ring;
  // The tests run in this order: the number must be valid before a segment is attached, and the
  // segment must hold the full ring before any position in it is read.
  if (node < 1 || platform::Segment::attach(snoop_segment_name(node, name), ring) != 0 || ring.size() < SNOOP_SIZE) {
    put_line(str_printf("No one on Node %d", node));
    return;
  }
  auto* bytes = static_cast<std::uint8_t*>(ring.data());
  session().stop_checking = true;
  std::size_t pos = 0;
  while (!session().session_ending.load()) {
    // The other node writes while this one reads, so each byte is loaded atomically; relaxed order
    // is enough for bytes that are shown one by one.
    const std::uint8_t b = std::atomic_ref<std::uint8_t>(bytes[pos]).load(std::memory_order_relaxed);
    if (b != 0) {
      put_char(char(b));
      // After the last byte of the ring the position goes back to 0.
      pos = (pos + 1) % SNOOP_SIZE;
      continue;
    }
    // Having caught up, it sends what is still buffered before it waits, so the picture does not
    // lag behind.
    flush_output();
    if (check_stop()) break;
    platform::sleep_ms(150);
  }
  session().stop_checking = false;
}

// Returned by reference, so the limit and the polling interval can be changed for the whole
// process.
remote_timing& remote_console_timing() {
  static remote_timing t;
  return t;
}

void remote_console() {
  log_activity("In Remote \"Sysop Command\" mode");
  put_string("\r\n");
  for (;;) {
    // A "?" goes out before each prompt, so a silent supervisor is noticed before the sysop has
    // typed a command. Leaving the loop by break leads to the message at the end, while return
    // quits without it.
    post_remote_request("?");
    if (!request_taken()) break;
    std::string command = ask("\r\n Command (blank quits) => ", 50);
    put_string("\r\n");
    // A single blank is not trimmed and is caught by the test for a leading blank; longer runs of
    // blanks quit as well.
    if (command.size() >= 2) trim_spaces(command);
    if (command.empty() || command[0] == ' ' || session().session_ending.load()) return;
    post_remote_request(command);
    if (!request_taken()) break;
  }
  put_string("\a\r\n Remote \"Sysop Console\" not answering!");
}

void show_record_counts() {
  // Each count is printed with separators, so 1234567 reads 1,234,567 before the tail is added.
  auto line = [](const char* label, unsigned long n, const std::string& tail) {
    std::string v = std::to_string(n);
    add_commas(v);
    print_stat_line(std::string(label) + v + tail);
  };
  RecordFile<user_rec> users;
  // Stays 0 when the user file cannot be opened, so the line is still printed.
  unsigned long user_count = 0;
  if (users.open(user_dat_path(config_text(cfg().SESSION_DIR)), "USER", platform::OPEN_ACTION_OPEN_IF_EXISTS,
                 platform::OPEN_ACCESS_READONLY | platform::OPEN_SHARE_DENYNONE) == 0)
    user_count = users.count();
  line("User Records: ", user_count, "");
  line("Message Records: ", bases().msgdb.count(), str_printf(" (MsgBase %u)", base_number(session().cur_msgbase.load())));
  line("File Records: ", bases().filedb.count(), str_printf(" (FileBase %u)", base_number(session().cur_filebase.load())));
  line("RJE Records: ", bases().rjedb.count(), "");
}
