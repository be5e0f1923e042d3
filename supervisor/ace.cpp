// The timed commands of TARN.ACE, the programs they run and ace.log.
#include "supervisor/ace.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/text.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "supervisor/operator.h"
#include "supervisor/screen.h"

using namespace platform;

namespace {

constexpr const char* kAceFile = "TARN.ACE";
constexpr const char* kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                   "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

// Does nothing while the log is not open, so callers need not test for it.
void log_write(const std::string& text) {
  ace_state_t& a = ace_state();
  if (!a.log) return;
  std::size_t put = 0;
  (void)os_write(a.log.fd(), text.data(), text.size(), put);
}

std::string stamp(const char* head) {
  DateTime t = now_local();
  // Maps months 1 to 12 onto 0 to 11: 1 gives 12 % 12 = 0 and 12 gives 23 % 12 = 11. The remainder
  // also keeps a month of 0 inside the table.
  return str_printf("%s%02d %s %04d - %02d:%02d\r\n", head, t.day, kMonths[(t.month + 11) % 12], t.year,
                    t.hour, t.minute);
}

void open_ace_log() {
  ace_state_t& a = ace_state();
  const char* name = "ace.log";
  // An existing log is continued at its end, otherwise a new one is created. If neither works
  // a.log stays closed and messages go to the screen only.
  if (os_exists(name)) {
    if (os_open(name, OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW,
                OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE | OPEN_FLAGS_NOINHERIT, a.log) != NO_ERROR)
      return;
    (void)os_seek(a.log.fd(), 0, FILE_END);
  } else if (os_open(name, OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_FAIL_IF_EXISTS,
                     OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE | OPEN_FLAGS_NOINHERIT, a.log) != NO_ERROR) {
    return;
  }
  log_write("********************\r\n" + stamp(" ACE.LOG Opened - "));
}

// A report of the reader, and its pause.
#define ACE_REPORT(...)    \
  do {                     \
    ace_log(__VA_ARGS__);  \
    sleep_ms(1000);        \
  } while (0)

std::string cut(std::string text) {
  if (text.size() > ACE_TEXT_MAX) text.resize(ACE_TEXT_MAX);
  return text;
}

// The third field (and the fourth for a program): into e, false after a report.
bool command_field(const std::string& field, int number, ace_entry& e) {
  if (field.empty() || field[0] == ' ') {
    ACE_REPORT("\aSyntax Error - Missing Parm 3 in line %d", number);
    return false;
  }
  // Without a quote the field is an internal command and has no mode word after it.
  if (field[0] != '"') {
    e.command = cut(field);
    return true;
  }
  // In "DIR",WAIT the closing quote must be followed at once by the comma; the mode word then
  // starts two characters past the quote.
  auto close = field.find('"', 1);
  if (close == std::string::npos || close + 1 >= field.size() || field[close + 1] != ',') {
    ACE_REPORT("\aSyntax Error: WAIT/NOWAIT/DETACH missing in line %d", number);
    return false;
  }
  std::string word = field.substr(close + 2);
  upper_string(word);
  e.mode = word == "NOWAIT" ? RUN_NOWAIT : word == "WAIT" ? RUN_WAIT : word == "DETACH" ? RUN_DETACH : -1;
  if (e.mode < 0) {
    ACE_REPORT("\a ERROR: Invalid Parm 4 in line %d", number);
    return false;
  }
  // The closing quote is cut off but the opening one stays as the first character. run_entry and
  // run_due_ace tell a program from an internal command by it.
  e.command = cut(field.substr(0, close));
  return true;
}

void run_entry(const ace_entry& e) {
  if (!e.command.empty() && e.command[0] == '"') (void)run_command(e.command.substr(1), e.mode);
  else run_remote_line(e.command, true);
}

void reap_started() {
  auto& v = ace_state().started;
  for (std::size_t k = 0; k < v.size();) {
    int code = 0;
    // Asked without waiting. An answer of 129 keeps the pid for the next pass, and any other drops
    // it. After an erase the next pid moves into place k, so k advances only when one is kept.
    if (wait_process(v[k], 0, code) != 129) v.erase(v.begin() + static_cast<long>(k));
    else ++k;
  }
}

}  // namespace

ace_state_t& ace_state() {
  static ace_state_t state;
  return state;
}

// Back to the state before the first reading: the "*" lines will run again and the next message
// tries to open the log anew.
void reset_ace() {
  ace_state_t& a = ace_state();
  a.table.clear();
  a.first_reading = true;
  a.log = File{};
  a.log_tried = false;
  a.started.clear();
}

void ace_log(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string text = str_vprintf(format, ap);
  va_end(ap);
  // Cut at the first CR, so that each message stays on one log line with its time stamp.
  if (auto cr = text.find('\r'); cr != std::string::npos) text.resize(cr);
  ace_state_t& a = ace_state();
  if (!a.log_tried) {
    // Set before the attempt, so a log that cannot be opened is tried once and not again for each
    // message.
    a.log_tried = true;
    open_ace_log();
  }
  // Passed as an argument, so a percent sign in a command is not taken for a format.
  show_message("%s", text.c_str());
  log_write(text + stamp(" - "));
}

// Tabs become blanks, and blanks at the ends and around commas outside quotes go. So 15 , 8:30 ,
// "copy a, b" , wait becomes 15,8:30,"copy a, b",wait with the quoted part kept.
std::string normalise_ace_line(std::string line) {
  for (char& c : line)
    if (c == '\t') c = ' ';
  std::string out;
  bool quoted = false;
  for (std::size_t k = 0; k < line.size(); ++k) {
    char c = line[k];
    if (c == '"') quoted = !quoted;
    if (!quoted && c == ',') {
      while (!out.empty() && out.back() == ' ') out.pop_back();
      out += ',';
      while (k + 1 < line.size() && line[k + 1] == ' ') ++k;
      continue;
    }
    out += c;
  }
  std::size_t a = out.find_first_not_of(' ');
  if (a == std::string::npos) return "";
  return out.substr(a, out.find_last_not_of(' ') - a + 1);
}

// Returns 0 for a well-formed line and 1 after a report. A quoted program needs the mode as a
// fourth field, hence 3 commas against 2. Commas inside the quotes are not counted, but an
// unquoted command cannot contain one.
int count_ace_parms(const std::string& line, int number) {
  int quotes = 0, commas = 0;
  for (char c : line) {
    if (c == '"') ++quotes;
    else if (c == ',' && quotes % 2 == 0) ++commas;
  }
  if (quotes != 0 && quotes != 2) {
    ACE_REPORT("\a ERROR - quotes mismatch in line %d", number);
    return 1;
  }
  if (quotes == 2 && commas != 3) {
    ACE_REPORT("\a ERROR - 4 parms expected, found %d in line %d", commas + 1, number);
    return 1;
  }
  if (quotes == 0 && commas != 2) {
    ACE_REPORT("\a ERROR - 3 parms expected, found %d in line %d", commas + 1, number);
    return 1;
  }
  return 0;
}

bool read_ace_line(const std::string& line, int number) {
  ace_state_t& a = ace_state();
  ace_entry e;
  // A "*" line is checked at every reading but run only at the first, and never enters the table.
  if (line.rfind("*,", 0) == 0) {
    if (!command_field(line.substr(2), number, e)) return false;
    if (a.first_reading) run_entry(e);
    return true;
  }
  if (line.empty() || line[0] < '0' || line[0] > '9') {
    ACE_REPORT("\aSyntax Error (parm 1) Line %d", number);
    return false;
  }
  if (static_cast<int>(a.table.size()) >= ACE_MAX_ENTRIES) {
    ACE_REPORT("\a ERROR: Maximum of %d ACE commands exceeded in line %d", ACE_MAX_ENTRIES, number);
    return false;
  }
  if (count_ace_parms(line, number) != 0) return false;
  std::size_t k = 0;
  int count = 0;
  for (; k < line.size() && line[k] != ','; ++k) {
    char c = line[k];
    if (c == ' ') continue;
    // The limit on count keeps the index into e.days between 0 and 6. Blanks are skipped, so "1 3
    // 5" and "135" give the same days.
    if (c < '0' || c > '9' || count == 7) {
      ACE_REPORT("\aSyntax Error in parm 1, line %d", number);
      return false;
    }
    if (c > '6') {
      ACE_REPORT("\aInvalid value in parm 1, line %d", number);
      return false;
    }
    e.days[count++] = c - '0';
  }
  ++k;  // the comma
  auto next_comma = line.find(',', k);
  auto colon = line.find(':', k);
  // The colon must stand before the next comma, so one further on in the command, as in a drive
  // letter, does not pass for the time's.
  if (colon == std::string::npos || colon > next_comma) {
    ACE_REPORT("\aInvalid time, parm 2, line %d", number);
    return false;
  }
  std::string hh = line.substr(k, colon - k), mm = line.substr(colon + 1, next_comma - colon - 1);
  remove_spaces(hh);
  remove_spaces(mm);
  auto digits = [](const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
  };
  // atoi alone would accept "8x" as 8; anything but digits becomes -1 and fails the range test
  // below.
  e.hour = digits(hh) ? std::atoi(hh.c_str()) : -1;
  e.minute = digits(mm) ? std::atoi(mm.c_str()) : -1;
  if (e.hour < 0 || e.hour > 23 || e.minute < 0 || e.minute > 59) {
    ACE_REPORT("\aInvalid time, parm 2, line %d", number);
    return false;
  }
  // Checked before the entry is stored, so a line with a bad command leaves nothing in the table.
  if (!command_field(line.substr(next_comma + 1), number, e)) return false;
  a.table.push_back(e);
  return true;
}

void read_ace_file() {
  ace_state_t& a = ace_state();
  // Emptied first, so a missing, unreadable or empty file leaves no timed commands from the
  // reading before.
  a.table.clear();
  if (!os_exists(kAceFile)) {
    ACE_REPORT("\aNOTE: File \"%s\" not found!", kAceFile);
    return;
  }
  File f;
  if (rc_t rc = os_open(kAceFile, OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW,
                        OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE | OPEN_FLAGS_NOINHERIT, f)) {
    ACE_REPORT("\a ERROR: Dospen (%s) returned %d", kAceFile, static_cast<int>(rc));
    return;
  }
  std::string text;
  char buf[4096];
  for (std::size_t got = 0; os_read(f.fd(), buf, sizeof buf, got) == NO_ERROR && got > 0;) text.append(buf, got);
  if (text.empty()) {
    ACE_REPORT("\a ERROR: File \"%s\" is empty!", kAceFile);
    return;
  }
  int number = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string raw = text.substr(at, end - at);
    at = end + 1;
    // Blank lines and "!" lines count too, so the number in a report is the line's place in the
    // file.
    ++number;
    if (auto cr = raw.find('\r'); cr != std::string::npos) raw.resize(cr);
    if (raw.size() > 256) raw.resize(256);
    std::string line = normalise_ace_line(raw);
    if (line.empty() || line[0] == '!') continue;
    (void)read_ace_line(line, number);
  }
  ace_log("%d ACE commands queued", static_cast<int>(a.table.size()));
  sleep_ms(500);
  // Changed only after the last line, since read_ace_line tests it for every "*" line. The early
  // returns above leave it set, so those lines wait for a reading that succeeds.
  a.first_reading = false;
}

// Runs the entries whose weekday, hour and minute match now. Nothing marks an entry as done, so
// the caller has to call this just once in a minute.
void run_due_ace() {
  ace_state_t& a = ace_state();
  reap_started();
  if (a.table.empty()) return;
  // Taken once for the whole pass, so an entry due this minute still runs after a long WAIT
  // command before it.
  DateTime now = now_local();
  // Copied: an entry's command may read the table anew (ACE INIT).
  std::vector<ace_entry> table = a.table;
  for (const ace_entry& e : table) {
    bool today = false;
    for (int d : e.days) today = today || d == now.weekday;
    if (!today || e.hour != now.hour || e.minute != now.minute) continue;
    if (!e.command.empty() && e.command[0] == '"') {
      const char* how = e.mode == RUN_WAIT ? "(WAIT)" : e.mode == RUN_NOWAIT ? "(NOWAIT)" : "(DETACH)";
      ace_log("ACE: running \"%s\" %s", e.command.substr(1).c_str(), how);
      run_entry(e);
    } else {
      run_entry(e);
      ace_log("ACE: internal \"%s\"", e.command.c_str());
    }
  }
}

// Returns -1 when the program could not be started, its return code for RUN_WAIT, and 0 for one
// left running.
int run_command(const std::string& text, int mode) {
  std::vector<std::string> argv = program_argv("cmd.exe", "/c " + text);
  ProcessOptions opts;
  rc_t rc = NO_ERROR;
  int result = 0;
  if (mode == RUN_WAIT) {
    show_message("Preparing Command for Execution ...");
    save_screen();
    rc = run_wait(argv, opts, result);
  } else {
    pid_t pid = 0;
    rc = mode == RUN_DETACH ? run_detached(argv, opts, pid) : run_async(argv, opts, pid);
    // Only NOWAIT programs are listed for reap_started; detached ones are not waited for.
    if (rc == NO_ERROR && mode != RUN_DETACH) ace_state().started.push_back(pid);
    if (rc == NO_ERROR) ace_log("\"%s\" started with PID = %u", text.c_str(), static_cast<unsigned>(pid));
  }
  if (rc != NO_ERROR) {
    // The screen comes back before ace_log, whose message would otherwise be overwritten by the
    // saved picture.
    if (mode == RUN_WAIT) restore_screen();
    ace_log("DosExecPgm() returned with error %d", static_cast<int>(rc));
    return -1;
  }
  if (mode == RUN_WAIT) {
    restore_screen();
    ace_log("\"%s\" ended with Return Code = %u", text.c_str(), static_cast<unsigned>(result));
  }
  return result;
}
