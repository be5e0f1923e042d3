// The files of the ask commands: answer files, the slot files of F and Q,
// the datafile of $ and &, and the character table xcmd.sub.
#include <cstring>

#include "common/datafile.h"
#include "common/dates.h"
#include "common/field_text.h"
#include "common/file_layer.h"
#include "common/record_file.h"
#include "common/remap.h"
#include "common/text.h"
#include "common/var_slot_rec.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "session/core/calendar_names.h"
#include "session/core/globals.h"
#include "session/display/display.h"
#include "session/display/display_ask.h"
#include "session/display/display_ask_parts.h"
#include "session/line/activity.h"
#include "session/line/output.h"

namespace {

// Keeps answers and display variables on disk and holds the character table for STRING values.
// Answers are appended to one file, with the caller's header before the first one due. Slots and
// datafiles copy the variables out and back, but a slot is read only if it was written since the
// last reset. That knowledge and the table live in the state behind ask(), which reset_display_ask
// replaces. translate_string does nothing until load_xcmd_sub has read a table.
constexpr char CTRL_Z = 26;

node_config& cfg() { return *session().node_cfg; }
user_rec& user() { return *session().online_user; }

template <std::size_t N>
std::string text(const char (&field)[N]) {
  return std::string(field_text(field));
}

// Either kind of slash counts; a path that ends in one gives an empty name.
std::string name_part(std::string_view path) {
  std::size_t slash = path.find_last_of("/\\");
  return std::string(slash == path.npos ? path : path.substr(slash + 1));
}

void delete_file(std::string_view path) {
  std::string remapped(path);
  remap_path(remapped);
  // The platform call is given the remapped path, and its result is ignored.
  if (file_exists(path)) (void)platform::os_delete(remapped);
}

// A host-console note that also goes to the activity log (without its
// leading line end).
void sysop_note(const std::string& note) {
  // The note is passed as an argument and not as the format, because it may contain a name from a
  // STRING value with percent signs in it.
  local_printf("%s", note.c_str());
  std::string logged = note;
  while (!logged.empty() && (logged[0] == '\r' || logged[0] == '\n')) logged.erase(0, 1);
  log_activity(logged);
}

// The datafile named by STRING n as it is to be reached, when USE may
// reach it there; "" (and a note) when not.
std::string datafile_path(const std::string& name, path_use use) {
  std::string path = display_file_path(name, use);
  if (path.empty())
    sysop_note(str_printf("\r\n<< Datafile \"%s\" lies outside the node's directories >>", name.c_str()));
  return path;
}

std::string logged_at_line() {
  platform::DateTime t = platform::now_local();
  return str_printf("* * * ANSWERS LOGGED AT %02d:%02d on %s, %02d %s %04d", t.hour, t.minute,
                    weekday_name(t.weekday), t.day, month_name(t.month), t.year);
}

// Appends BODY and one ^Z: the ^Z that ended the last append is written
// over, any other last byte is kept.
void append_answer(const std::string& path, const std::string& body) {
  int h = platform::NO_HANDLE;
  if (open_file(path, h, platform::OPEN_ACTION_OPEN_IF_EXISTS | platform::OPEN_ACTION_CREATE_IF_NEW,
                platform::OPEN_ACCESS_READWRITE | platform::OPEN_SHARE_DENYNONE) != platform::NO_ERROR)
    return;
  std::uint32_t size = file_size(h);
  std::int64_t at = size;
  char last = 0;
  std::size_t got = 0;
  // In a file of 100 bytes ending in ^Z the new text starts at 99, so no ^Z is left between two
  // answers. If the last byte cannot be read, writing starts at the end.
  if (size > 0 && file_read_at(h, size - 1, &last, 1, got) == platform::NO_ERROR && got == 1 && last == CTRL_Z)
    at = size - 1;
  std::string out;
  display_state& d = display();
  // Tested only after the file has opened: a failed open leaves the header due for the next
  // answer.
  if (d.answer_header_due) {
    out = answer_header();
    d.answer_header_due = false;
    log_activity(logged_at_line());
  }
  out += body;
  out += CTRL_Z;
  std::size_t put = 0;
  (void)file_write_at(h, at, out.data(), out.size(), put);
  (void)close_file(h);
}

}  // namespace

// One instance for the whole process, made at the first call; every function here that keeps
// something between calls goes through it.
ask_state& ask() {
  static ask_state state;
  return state;
}

void reset_display_ask() { ask() = ask_state{}; }

// ---- answer files ----

std::string answer_file_name() {
  // For the display "menus/poll.scr" on node 3 the answers go to "poll.r03" in SYSOUT_DIR. In
  // message mode the name keeps its extension and the file lies in USERS_DIR.
  std::string name = name_part(display().display_name);
  if (display().message_mode) return dir_file(text(cfg().USERS_DIR), name);
  // Only the file name's own extension goes; a dot in a directory stays.
  std::size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
  return dir_file(text(cfg().SYSOUT_DIR), name + str_printf(".r%02d", int(cfg().NODE)));
}

std::string answer_header() {
  user_rec& u = user();
  std::string who = str_printf("**** USER: %s %s %s", text(u.FIRSTNAME).c_str(), text(u.MIDDLENAME).c_str(),
                               text(u.LASTNAME).c_str());
  squeeze_once(who);
  std::string out = std::string(60, '-') + "\r\n" + who + "\r\n";
  out += str_printf("****** ID: \"/%ld\"   AGE: %d\r\n", long(cfg().CALLER_ID), age_of(field_text(u.DOB)));
  // In message mode the street, postcode and telephone numbers are left out, and only city, state
  // and country are given.
  if (display().message_mode) {
    out += str_printf("*** FROM:  %s, %s - %s\r\n", text(u.CITY).c_str(), text(u.STATE).c_str(),
                      text(u.COUNTRY).c_str());
  } else {
    out += str_printf("**** FROM: %s\r\n", text(u.STREET1).c_str());
    out += str_printf("           %s\r\n", text(u.STREET2).c_str());
    out += str_printf("           %s, %s %s - %s\r\n", text(u.CITY).c_str(), text(u.STATE).c_str(),
                      text(u.ZIP).c_str(), text(u.COUNTRY).c_str());
    out += str_printf("** PHONE1: %s    PHONE2: %s\r\n", text(u.PHONE1).c_str(), text(u.PHONE2).c_str());
  }
  return out + logged_at_line() + "\r\n\r\n";
}

void log_number_answer(const std::string& path, std::string_view label, int n) {
  // Nothing is put between label and value, so the label must bring its own blank: "Age: " with 34
  // gives "Age: 34".
  append_answer(path, std::string(label) + str_printf("%ld\r\n", long(display().TALLY[n])));
}

void log_string_answer(const std::string& path, std::string_view label, int n) {
  append_answer(path, std::string(label) + std::string(string_value(n)) + "\r\n");
}

// ---- slot files ----

int save_var_slot(int n, char mode) {
  ask_state& a = ask();
  // The marks are cleared at the first call after a reset, before one of them is read.
  if (!a.slots_cleared) {
    std::memset(a.slot_used, 0, sizeof a.slot_used);
    a.slots_cleared = true;
  }
  if (n < 0 || n >= DISPLAY_VARS) return 0;
  // Set 5 on node 3 is "@var5.c03", so each node has its own file for the same set.
  std::string path = dir_file(text(cfg().WORK_DIR), str_printf("@var%d.c%02d", n, int(cfg().NODE)));
  display_state& d = display();
  RecordFile<var_slot_rec> slots;
  if (mode == 'W') {
    // The old file goes first, so the slot is written from an empty start.
    delete_file(path);
    rc_t rc = slots.open(path, "VARSLOT");
    if (rc != platform::NO_ERROR) return int(rc);
    // The index runs over STRING and TALLY here and in the read, so VAR_SLOT_ENTRIES must not
    // exceed DISPLAY_VARS.
    for (std::uint32_t i = 0; i < VAR_SLOT_ENTRIES; ++i) {
      var_slot_rec r{};
      std::memcpy(r.STRING, d.STRING[i], sizeof r.STRING);
      r.TALLY = d.TALLY[i];
      if (rc_t w = slots.write(i, r); w != platform::NO_ERROR) return int(w);
    }
    // Set only once all entries are written; after a failed write a set not saved before stays
    // unreadable.
    a.slot_used[n] = true;
    return 0;
  }
  rc_t rc = slots.open(path, "VARSLOT");
  // A file left from before the last reset is not loaded: the open may succeed, but without the
  // mark the result is 0 and the variables stay.
  if (rc != platform::NO_ERROR || !a.slot_used[n]) return int(rc);
  std::vector<var_slot_rec> read;
  // All records are read before the first variable is changed, so a failed read leaves the
  // variables whole.
  if (rc_t r = slots.read_range(0, VAR_SLOT_ENTRIES, read); r != platform::NO_ERROR) return int(r);
  for (std::size_t i = 0; i < read.size(); ++i) {
    std::memcpy(d.STRING[i], read[i].STRING, sizeof read[i].STRING);
    // The record's field is shorter than STRING and may be full to its last byte, so the closing
    // zero is added here.
    d.STRING[i][sizeof read[i].STRING] = 0;
    d.TALLY[i] = read[i].TALLY;
  }
  return 0;
}

// ---- the datafile ----

void save_datafile(int n) {
  // The name is taken from STRING n, which is itself among the values saved.
  std::string name = datafile_name(string_value(n));
  std::string path = datafile_path(name, path_use::write);
  if (path.empty()) return;
  datafile_values v;
  const display_state& d = display();
  for (int i = 0; i < DISPLAY_VARS; ++i) {
    v.tally[i] = d.TALLY[i];
    v.string[i] = std::string(string_value(i));
  }
  datafile_result r = write_datafile(path, v);
  if (r.status != datafile_status::OK) sysop_note(datafile_error_text(r, name));
}

void load_datafile(int n) {
  // A separate copy of the name, because the load may replace STRING n and the error note below
  // still needs it.
  std::string name = datafile_name(string_value(n));
  std::string path = datafile_path(name, path_use::read);
  if (path.empty()) return;
  datafile_values v;
  display_state& d = display();
  // The current values go in first, since all 100 are written back afterwards; a variable the file
  // does not set then keeps its value.
  for (int i = 0; i < DISPLAY_VARS; ++i) {
    v.tally[i] = d.TALLY[i];
    v.string[i] = std::string(string_value(i));
  }
  datafile_result r = read_datafile(path, STRING_SIZE - 1, v);
  // What was read before a bad line stays.
  for (int i = 0; i < DISPLAY_VARS; ++i) {
    d.TALLY[i] = v.tally[i];
    set_string_value(i, v.string[i]);
  }
  if (r.status != datafile_status::OK) sysop_note(datafile_error_text(r, name));
}

// ---- xcmd.sub ----

bool xcmd_line(std::string_view raw, int& from, int& to) {
  std::string line(raw);
  cut_eol(line);
  remove_spaces(line);
  std::size_t eq = line.find('=');
  // A line must start with a digit, so blank lines and remarks are passed over.
  if (line.empty() || line[0] < '0' || line[0] > '9' || eq == std::string::npos) return false;
  auto number = [](std::string_view t, int& v) {
    std::size_t i = 0;
    v = 0;
    // Stops once the value passes 255, so a long row of digits cannot overflow: "9999" ends at 999
    // and is refused. A side without digits counts as 0.
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9' && v <= 255; ++i) v = v * 10 + (t[i] - '0');
    return v <= 255;
  };
  return number(std::string_view(line).substr(0, eq), from) && number(std::string_view(line).substr(eq + 1), to);
}

bool load_xcmd_sub() {
  ask_state& a = ask();
  if (!a.xcmd_pending) return false;
  // Cleared before the file is looked for, so a missing or unreadable file is not tried again
  // until the next reset.
  a.xcmd_pending = false;
  a.xcmd_read = false;
  // Each character starts as itself, so those the file does not name stay unchanged.
  for (int c = 0; c < 256; ++c) a.xcmd_table[c] = static_cast<unsigned char>(c);
  std::string path = dir_file(text(cfg().SESSION_DIR), "xcmd.sub");
  if (!file_exists(path)) return true;
  int h = platform::NO_HANDLE;
  if (open_file(path, h, platform::OPEN_ACTION_OPEN_IF_EXISTS | platform::OPEN_ACTION_FAIL_IF_NEW,
                platform::OPEN_ACCESS_READONLY | platform::OPEN_SHARE_DENYNONE) != platform::NO_ERROR) {
    local_printf("\r\n<< Sysop Note: Error opening \"%s\" >>\r\n", path.c_str());
    return true;
  }
  std::string all;
  char buf[4096];
  for (std::size_t got = 0; file_read(h, buf, sizeof buf, got) == platform::NO_ERROR && got > 0;) all.append(buf, got);
  (void)close_file(h);
  for (std::size_t at = 0; at < all.size();) {
    std::size_t end = all.find('\n', at);
    // The last line may lack its line end.
    if (end == std::string::npos) end = all.size();
    int from = 0, to = 0;
    // xcmd_line has held FROM to 0-255, which keeps the index inside the table. When two lines
    // name the same character, the later one counts.
    if (xcmd_line(std::string_view(all).substr(at, end - at), from, to))
      a.xcmd_table[from] = static_cast<unsigned char>(to);
    at = end + 1;
  }
  // Set last, as this is what lets translate_string use the table.
  a.xcmd_read = true;
  local_printf("\r\n<< Sysop Note: \"%s\" loaded >>\r\n", path.c_str());
  return true;
}

void translate_string(char* s) {
  const ask_state& a = ask();
  if (!a.xcmd_read) return;
  for (std::size_t i = 0; i < STRING_SIZE - 1 && s[i] != 0; ++i) {
    // The cast keeps characters above 127 from becoming negative indexes. Each is looked up once
    // per call: with 97=98 and 98=99, an "a" becomes "b" and not "c".
    unsigned char to = a.xcmd_table[static_cast<unsigned char>(s[i])];
    if (to != 0) s[i] = static_cast<char>(to);
  }
}
