/*
 * Takes one file from the caller and enters it in the file database. file_upload makes sure an
 * upload area is open, gets a name from ask_name and hands it to upload_named, which fills a
 * file_rec by questions, receives the file and checks it. The record is appended only after the
 * checks, so each earlier way out has to remove what exists by then: the detailed description and,
 * after the transfer, the file itself. The caller's counters and the usage figures change last,
 * once the file is catalogued.
 */
#include "session/files/upload.h"

#include <cstring>

#include "common/archive_types.h"
#include "common/field_text.h"
#include "common/node_config.h"
#include "common/outside_program.h"
#include "common/text.h"
#include "common/usage_rec.h"
#include "common/user_rec.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/path.h"
#include "session/core/globals.h"
#include "session/core/session_end.h"
#include "session/display/display.h"
#include "session/files/ansi_check.h"
#include "session/files/download.h"
#include "session/files/file_menu.h"
#include "session/files/file_seams.h"
#include "session/files/files.h"
#include "session/files/transfer.h"
#include "session/line/activity.h"
#include "session/line/input.h"
#include "session/line/output.h"
#include "session/logon/logon.h"
#include "session/logon/usage.h"
#include "session/menus/bases.h"

namespace {

node_config& cfg() { return *session().node_cfg; }
user_rec& me() { return *session().online_user; }
void colour(int c) { set_colour(c, 0); }
std::string display_path(const char* name) { return dir_file(config_text(cfg().DISPLAY_DIR), name); }
std::string session_file(const char* name) { return dir_file(config_text(cfg().SESSION_DIR), name); }

// A file that cannot be opened reads as empty text, and a read error midway ends the loop with
// what was read so far.
std::string read_text(const std::string& path) {
  platform::File f;
  std::string text;
  if (platform::os_open(platform::resolve_path(path), platform::OPEN_ACTION_OPEN_IF_EXISTS | platform::OPEN_ACTION_FAIL_IF_NEW,
                        platform::OPEN_ACCESS_READONLY | platform::OPEN_SHARE_DENYNONE, f) != 0)
    return text;
  char buf[4096];
  std::size_t got = 0;
  while (platform::os_read(f.fd(), buf, sizeof buf, got) == 0 && got > 0) text.append(buf, got);
  return text;
}

// 1 refused (told).
int badupld_check(const std::string& name) {
  const std::string list = session_file("badupld.lst");
  // Without a list no name is refused.
  if (!platform::os_exists(platform::resolve_path(list))) return 0;
  std::string all;
  auto hit = badupld_match(read_text(list), name, &all);
  std::size_t at = 0;
  while (at < all.size()) {
    std::size_t end = all.find(' ', at);
    const std::string note =
        "<< SYSOP NOTE: Line " + all.substr(at, end - at) + " of BADUPLD.LST disallows ALL uploads! >>";
    local_printf("%s\r\n", note.c_str());
    log_activity(note);
    at = end + 1;
  }
  // The notes above are given for the list as a whole, whether or not this name matched; hit alone
  // decides about the name.
  if (!hit) return 0;
  put_string("\a\r\n");
  colour(4);
  put_line(hit->message);
  colour(3);
  press_enter();
  return 1;
}

// Only letters from X, C, 1, Y, G and Z get here, so the default stands for G.
const char* protocol_line(char p) {
  switch (p) {
    case 'Z': return " with ZMODEM protocol";
    case 'X': return " with XMODEM protocol";
    case 'C': return " with XMODEM-CRC protocol";
    case 'Y': return " with YMODEM protocol";
    case '1': return " with XMODEM-1K protocol";
    default: return " with YMODEM-G or XMODEM-1K-G protocol";
  }
}

const char* protocol_word(char p) {
  switch (p) {
    case 'Z': return "ZMODEM";
    case 'X': return "XMODEM";
    case 'C': return "XMODEM-CRC";
    case 'Y': return "YMODEM";
    case '1': return "XMODEM-1K";
    default: return "YMODEM-G or XMODEM-1K-G";
  }
}

// 0 quit, else the letter.
char ask_upload_protocol() {
  put_string("\r\n");
  put_line("* * ONLY Single-File uploads allowed with Batch protocols! * *\r\n");
  for (;;) {
    put_line("Single: X=Xmodem, C=Xmodem-crc, 1=Xmodem-1K");
    put_line(" Batch: Y=Ymodem, G=Ymodem-G,   Z=Zmodem,   Q=QUIT");
    put_string("\r\nTransfer protocol (X,C,1,Y,G,Z,Q) => ");
    colour(15);
    // With hot keys one character is read, otherwise up to two; either way only the first one that
    // is not a blank counts.
    std::string a = read_line_as(me().HOTKEYS ? 1 : 2, false);
    colour(3);
    std::erase(a, ' ');
    if (a.empty()) continue;
    const char c = to_upper(a[0]);
    if (std::strchr("QXC1YGZ", c) == nullptr) {
      put_string("\a");
      continue;
    }
    // Ymodem-G does not resend damaged blocks, so it needs a link that corrects errors itself.
    // Either setting being non-zero lets it through.
    if (c == 'G' && cfg().EC_CONNECT == 0 && cfg().YMODEMG == 0) {
      put_line("Sorry, you need an error-correcting modem for that protocol!");
      continue;
    }
    return c == 'Q' ? 0 : c;
  }
}

// The name loop: the stored name, or empty when the caller quits or a
// check refused it.
std::string ask_name() {
  // Only a badly formed name is asked for again. A refused name or one already catalogued returns
  // empty, which ends the upload.
  for (;;) {
    cps_normalize();
    put_string("\r\n");
    put_string("Filename you will upload? (blank quits) => ");
    colour(15);
    std::string name = read_line_as(13, false);
    put_string("\r\n");
    colour(3);
    // Blanks go and letters are raised before any check, so "my file.zip" is tested and stored as
    // "MYFILE.ZIP". The later test for ".ZIP" relies on the upper case.
    std::erase(name, ' ');
    upper_string(name);
    if (name.empty()) return name;
    const upload_name v = check_upload_name(name);
    if (v == upload_name::hash_first) {
      put_string("\a\r\n");
      put_line(std::string("Filename cannot start with the '") + name[0] + "' character!");
      continue;
    }
    if (v == upload_name::invalid) {
      put_string("\a\r\n");
      put_line("Invalid Filename!");
      continue;
    }
    put_string("\r\n Checking File Request...\r\n");
    if (badupld_check(name)) return {};
    // find_file gets its own copy, so the name returned stays as the checks saw it.
    std::string spec = name;
    const char area = find_file(spec);
    if (area == 0) return name;
    put_string("\r\n\a");
    colour(4);
    put_line(std::string("Sorry, that file already exists in area '") + area + "'");
    colour(3);
    // The hint is given only to the uploader, and only if his level reaches that of the change
    // option; both IDs are widened so that they compare by value.
    if (std::int64_t(files().cur_file.WHO) == std::int64_t(logon().user_id) &&
        me().LEVEL >= std::uint16_t(cfg().FILEMENU_LVL[FILE_CHANGE])) {
      put_line("You originally uploaded that file and you may delete it");
      put_line(std::string("with the [") + cfg().FILEMENU_KEY[FILE_CHANGE] +
               "] option if you wish to reupload it with the same name.");
      put_string("\r\n");
    }
    put_string("\r\n");
    press_enter();
    return {};
  }
}

void ask_password(file_rec& r) {
  put_string("Do you want this file password protected? (Y/N) => ");
  colour(15);
  if (get_key() == 'Y') {
    put_string("\r\n");
    colour(3);
    put_string("Enter a password up to 10 characters => ");
    colour(15);
    // The switch belongs to the whole session, so it is turned off right after the password is
    // read, or later input would show as dots too.
    session().echo_dots = true;
    std::string pw = read_line_as(10, false);
    session().echo_dots = false;
    std::erase(pw, ' ');
    set_field_text(r.PASSWORD, pw);
    r.PRIVATE = 1;
  }
  colour(3);
  put_string("\r\n");
}

void ask_expiry(file_rec& r) {
  put_string("Do you want an expiration date for this file? (Y/N) => ");
  colour(15);
  if (get_key() != 'Y') {
    colour(3);
    return;
  }
  // After a Y there is no way out but a date that upload_expiry accepts; it judges the text by the
  // caller's date format and the present time.
  for (;;) {
    put_string("\r\n");
    colour(3);
    put_string(std::string("Enter expiration date (") + (me().DATEFORMAT == 'U' ? "MM/DD/YYYY" : "DD.MM.YYYY") +
               ") => ");
    colour(15);
    std::string typed = read_line_as(11, false);
    if (auto d = upload_expiry(typed, me().DATEFORMAT, platform::now_local())) {
      set_field_text(r.EXPDATE, *d);
      return;
    }
    put_string("\a");
    colour(4);
    put_line("\r\nInvalid Expiration Date");
    colour(3);
  }
}

// 0 no area (told).
char ask_area() {
  const std::string& letters = bases().file_ul_areas;
  std::string have;
  for (char c : letters) {
    // The list ends at its first zero character, the same rule file_upload uses to see whether it
    // is empty.
    if (c == 0) break;
    have += to_upper(c);
  }
  if (have.empty()) {
    put_string("\a\r\n");
    colour(4);
    put_line("ERROR: Please inform SYSOP that no file upload areas have been defined!!");
    colour(3);
    log_activity("ERROR: No upload areas defined!!");
    press_enter();
    put_string("\r\n");
    return 0;
  }
  // A single area is taken without asking.
  if (have.size() == 1) return have[0];
  for (;;) {
    put_string("Save file to which area? (? for list) => ");
    colour(15);
    std::string a = read_line_as(me().HOTKEYS ? 1 : 2, false);
    colour(3);
    put_string("\r\n");
    std::erase(a, ' ');
    if (a.empty()) continue;
    const char c = to_upper(a[0]);
    if (c == '?') {
      for (char l : have) {
        colour(3);
        put_string("[");
        colour(10);
        put_string(std::string(1, l));
        colour(3);
        // Area names are indexed from 'A', so letter C reads entry 2.
        put_line("] " + bases().area_names[l - 'A']);
      }
      continue;
    }
    // Checked against the caller's own list, so an area that exists but is not open to him is
    // turned down as well.
    if (have.find(c) == std::string::npos) {
      put_string("\a");
      colour(4);
      put_string("Sorry, you are not authorized to upload files to area ");
      colour(3);
      put_line(std::string("'") + c + "'");
      continue;
    }
    return c;
  }
}

void show_drive_free(const std::string& dir) {
  std::uint64_t free_bytes = 0;
  // The figure is only information; when it cannot be had, nothing is shown and the upload goes
  // on.
  if (platform::os_free_space(platform::resolve_path(dir), free_bytes) != 0) return;
  colour(13);
  std::string digits = std::to_string(free_bytes), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where a multiple of three digits is left: 1234567 gets one at i = 1 and i =
    // 4, giving 1,234,567. Testing i first keeps 123456 from starting with a comma.
    if (i && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  put_line("\r\n " + out + " bytes available on drive.");
}

void drop_description(file_rec& r) {
  // The hook may be unset and is called only when DESFILE is 1. Clearing the field afterwards
  // makes a second call do nothing.
  if (r.DESFILE == 1 && file_seams().drop_file_description) file_seams().drop_file_description(r);
  r.DESFILE = 0;
}

void zip_comment(const std::string& path) {
  if (!is_archive(path)) return;
  // Each node has its own comment file, such as zipcmt.3 for node 3, looked up by bare name in the
  // current directory.
  const std::string comments = str_printf("zipcmt.%u", unsigned(session().node_number.load()));
  if (!platform::os_exists(comments)) return;
  // The archivers are given the file's own path, not the system's name for it.
  std::vector<std::string> argv = archive_argv(session_archives(), platform::resolve_path(path), KIND_COMMENT);
  if (argv.empty()) return;
  outside_run how;
  how.program_dir = std::string(config_text(cfg().EXTERNAL_DIR));
  // The archiver reads the comment text from its standard input. Its result is dropped, so a
  // failed comment does not stop the upload.
  how.stdin_path = comments;
  (void)run_outside(argv, how);
}

// 0 means passed or not tested: no archive, no test command, or a program that could not be run. A
// test that timed out counts as an error, otherwise the program's own exit code is returned.
int archive_test(const std::string& path) {
  if (!is_archive(path)) return 0;
  std::vector<std::string> argv = archive_argv(session_archives(), platform::resolve_path(path), KIND_TEST);
  if (argv.empty()) return 0;
  outside_run how;
  how.program_dir = std::string(config_text(cfg().EXTERNAL_DIR));
  // The tester from EXTERNAL_DIR, or along PATH (the built-in types name
  // the system's own); none found: no test.
  put_line("\r\n Checking file integrity...");
  outside_result r = run_outside(argv, how);
  if (r.rc != 0) return 0;
  return r.timed_out ? 1 : r.exit_code;
}

// The harmful file, out of every caller's reach: the node's work folder
// under a name with the caller's ID.
void keep_as_evidence(const std::string& path, const std::string& name) {
  // The ID in front keeps different callers' files apart: GAME.ZIP from user 42 becomes
  // ul42_GAME.ZIP.
  const std::string to = dir_file(config_text(cfg().WORK_DIR),
                                  str_printf("ul%lu_%s", static_cast<unsigned long>(logon().user_id), name.c_str()));
  // If the move fails the file is deleted, so that it does not stay in the upload area.
  if (platform::os_rename(platform::resolve_path(path), platform::resolve_path(to)) != 0)
    (void)platform::os_delete(platform::resolve_path(path));
  log_activity("Harmful upload kept as " + to);
}

void failed(file_rec& r, const std::string& path, const std::string& name, bool created) {
  drop_description(r);
  // upload_named refuses a name already on disk before the transfer, so what is deleted here is
  // not an older file.
  if (created) (void)platform::os_delete(platform::resolve_path(path));
  put_string("\r\n");
  log_activity(path + ": XFER FAILED or CANCELLED");
  put_string("Upload of ");
  colour(15);
  put_string(name);
  colour(3);
  put_line(" failed or was cancelled.");
}

std::string first_name() {
  std::string n(field_text(me().FIRSTNAME));
  // JOHN becomes John. The cast matters because tolower is undefined for negative values, which
  // letters above 127 can have as plain char.
  for (std::size_t i = 0; i < n.size(); ++i) n[i] = i == 0 ? to_upper(n[i]) : static_cast<char>(std::tolower(static_cast<unsigned char>(n[i])));
  return n;
}

// Month first whatever date format the caller uses, so 5 January 2030 is stored as 01/05/2030.
std::string now_date(const platform::DateTime& t) { return str_printf("%02d/%02d/%04d", t.month, t.day, t.year); }

// Steps after the name: the record asked for, the transfer and the
// checks.  True when the caller is to get the closing press_enter.
bool upload_named(const std::string& name) {
  files_state& f = files();
  // A caller with no stored protocol counts as 'N', which leads to the question below.
  char stored = me().XFERTYPE ? to_upper(me().XFERTYPE) : 'N';
  f.xfer_protocol = stored;
  // Worked out by letter: N is always asked, G is asked unless YMODEMG or EC_CONNECT is set, and
  // other letters skip the question. One that is not a known protocol is still asked by the next
  // test.
  const bool skip = (stored == 'G' && cfg().YMODEMG) || (stored != 'N' && cfg().EC_CONNECT) ||
                    (stored != 'N' && stored != 'G');
  if (!skip || std::strchr("XC1YGZ", stored) == nullptr) {
    const char c = ask_upload_protocol();
    if (c == 0) return false;
    f.xfer_protocol = c;
  }
  // Starts all zero, so a question answered with no leaves its fields empty and PRIVATE at 0.
  file_rec r{};
  const platform::DateTime t = platform::now_local();
  r.UL_METHOD = f.xfer_protocol;
  set_field_text(r.NAME, name);
  set_field_text(r.DATE, now_date(t));
  set_field_text(r.TIME, str_printf("%02d:%02d", t.hour, t.minute));
  set_field_text(r.DATELAST, now_date(t));
  r.WHO = static_cast<std::int32_t>(logon().user_id);
  put_string("\r\n");
  put_line("Please enter a one-line description of the file:");
  colour(15);
  set_field_text(r.BRIEF, read_line_as(79, false));
  colour(3);
  put_string("\r\n");
  ask_password(r);
  ask_expiry(r);
  colour(3);
  put_string("\r\n");
  const char area = ask_area();
  // False because ask_area has already waited for Enter; a second pause would follow otherwise.
  if (area == 0) return false;
  r.AREA = area;
  const std::string dir = bases().area_dirs[area - 'A'];
  const std::string path = dir_file(dir, name);
  // A path of 60 characters still fits and one of 61 is refused, before any transfer starts.
  if (path.size() > XFER_PATH_MAX) {
    put_string("\a");
    colour(4);
    put_line("Sorry, that area's path is too long to receive into (" + path + ")");
    colour(3);
    return true;
  }
  // A file of that name already there, catalogued or not, is never
  // received over.
  if (name_on_disk(platform::resolve_path(dir), name)) {
    put_string("\r\n\a");
    colour(4);
    put_line(std::string("Sorry, that file already exists in area '") + area + "'");
    colour(3);
    return true;
  }
  show_drive_free(dir);
  colour(3);
  put_string("\r\n");
  put_line("Would you like to leave a more detailed description of");
  put_string("the file in message form? (Y/N) => ");
  r.DESFILE = 0;
  // Set before the description hook runs, since the hook is given this record.
  r.FILEBASE = session().cur_filebase.load();
  if (get_key() == 'Y') {
    colour(3);
    if (file_seams().new_file_description) file_seams().new_file_description(r);
  }
  put_string("\r\n");

  colour(3);
  put_string("Begin your upload of \"");
  colour(14);
  put_string(name);
  colour(3);
  put_string("\"");
  put_line(protocol_line(f.xfer_protocol));
  put_line("Press Ctrl-X several times to abort transfer");
  set_shared_byte(cfg().SESSION_ACTIVITY, ACTIVITY_TRANSFER);
  const int result = upload_file(path);
  set_shared_byte(cfg().SESSION_ACTIVITY, ACTIVITY_MENUS);
  const std::string real = platform::resolve_path(path);
  if (result != 0) {
    failed(r, path, name, true);
    return true;
  }

  put_line("\r\n Checking Validity ...");
  // Comes before the comment and the archive test, so no outside archiver is run on a file that
  // fails here.
  const int ansi = ansi_check_upload(path);
  if (ansi == ANSI_HARMFUL) {
    drop_description(r);
    log_activity("!!! LOCKED OUT - REASON: UPLOADED FILE CONTAINS ANSI KEYBOARD REDEF !!!");
    keep_as_evidence(path, name);
    // The lock-out is kept in the caller's record before the call ends.
    save_user();
    flush_output();
    end_session();
  }
  // Any other result than clean is treated as a check that could not be made, and the file is
  // refused.
  if (ansi != ANSI_CLEAN) {
    put_line("\a\r\n The upload could not be checked and is not taken.");
    failed(r, path, name, true);
    return true;
  }
  // The comment is added before the test, so the test covers the archive as it will be stored.
  if (name.find(".ZIP") != std::string::npos) zip_comment(path);
  if (archive_test(path) != 0) {
    put_string("\a\r\n\r\n Errors found in \"" + path + "\"... File is being deleted.\r\n");
    (void)platform::os_delete(real);
    drop_description(r);
    log_activity(str_printf("Integrity check failed for upload of \"%s\"", name.c_str()));
    return true;
  }
  // 0x11 is XON, which lets a sender that was stopped by XOFF go on.
  put_char(0x11);
  platform::FileInfo info;
  // The size is taken only now because the comment may have changed the file's length.
  if (platform::os_file_info(real, info) != 0) {
    failed(r, path, name, true);
    return true;
  }
  r.SIZE = static_cast<std::uint32_t>(info.size);
  log_activity(path + " RECEIVED with " + protocol_word(f.xfer_protocol) + " protocol");
  std::uint32_t n = 0;
  // The last step that can refuse the file; until it succeeds no counter has been changed.
  if (bases().filedb.append(r, n) != 0) {
    put_line("\a\r\n The file could not be catalogued.");
    failed(r, path, name, true);
    return true;
  }
  put_string("\r\n");
  colour(3);
  put_string("Upload of ");
  colour(15);
  put_string(name);
  colour(3);
  put_line(" successful!");
  colour(14);
  xfer_stats('U');
  colour(3);
  // Held at 65535, since one more would wrap the 16-bit field to 0.
  me().UPLOADS = static_cast<std::uint16_t>(std::min<int>(me().UPLOADS + 1, 0xFFFF));
  // Whole kilobytes, rounded down: 2047 bytes add 1 and 1023 add nothing.
  me().K_UL = static_cast<std::int32_t>(me().K_UL + std::int64_t(r.SIZE / 1024));
  save_user();
  // This counter has only eight bits and is held at 255.
  update_usage([](usage_rec& u) { u.FILES_UL = static_cast<std::uint8_t>(std::min<int>(u.FILES_UL + 1, 0xFF)); });
  log_activity(str_printf("   %u CPS average", unsigned(me().CPS)));
  display().last_upload = path;
  // The plain thanks is used only when show_file returns 0 for POSTUP.
  if (show_file(display_path("POSTUP")) == 0)
    put_string("Thank you for the upload, " + first_name());
  return true;
}

}  // namespace

void file_upload() {
  const std::string& letters = bases().file_ul_areas;
  if (letters.empty() || letters[0] == 0) {
    if (session().cur_filebase.load() == 0)
      put_string("\r\nSorry, you are not authorized to upload Files to this FileBase\r\n");
    else
      put_string(str_printf("\r\nSorry, you are not authorized to upload to FileBase %u\r\n",
                            unsigned(session().cur_filebase.load())));
    press_enter();
    return;
  }
  (void)show_file(display_path("PREUP"));
  const std::string name = ask_name();
  // An empty name skips upload_named altogether. The pause follows only when it returns true, but
  // cps_normalize below runs in both cases.
  if (!name.empty() && upload_named(name)) {
    put_string("\r\n");
    press_enter();
  }
  cps_normalize();
}
