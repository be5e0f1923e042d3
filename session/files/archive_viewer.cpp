/*
 * Lets a caller pick a compressed file, see its contents listed by an outside program, then read
 * or download single members. choose() leaves the archive's record in files().cur_file and its
 * path in archive_path; list() and members() rely on both, so it has to succeed first. members()
 * hands a checked, upper-cased name to read_member() or send_member(), which both get the member
 * through fetch(). Outside programs write into a private_dir that lives no longer than the step
 * that made it. send_member() borrows cur_file and the download queue, then puts the archive's
 * record back.
 */
#include "session/files/archive_viewer.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "common/archive_types.h"
#include "common/field_text.h"
#include "common/node_config.h"
#include "common/outside_program.h"
#include "common/text.h"
#include "common/user_rec.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/path.h"
#include "session/core/globals.h"
#include "session/display/display.h"
#include "session/files/file_info.h"
#include "session/files/file_seams.h"
#include "session/files/files.h"
#include "session/files/transfer.h"
#include "session/line/activity.h"
#include "session/line/input.h"
#include "session/line/output.h"
#include "session/logon/logon.h"
#include "session/menus/bases.h"

namespace {

constexpr std::uint16_t ARCHIVE_ANSWER = 18;
constexpr std::uint16_t MEMBER_ANSWER = 20;
// Counted with the leading "/" of a download request still on: "/README12.TXT" is exactly 13.
// MEMBER_ANSWER is wider, so a longer name can be typed and is then refused with a message.
constexpr std::size_t MEMBER_NAME_MAX = 13;

node_config& cfg() { return *session().node_cfg; }
user_rec& me() { return *session().online_user; }
void colour(int c) { set_colour(c, 0); }

std::string upper(std::string_view s) {
  std::string out(s);
  upper_string(out);
  return out;
}

// C must already be upper case, since only LETTERS is folded here. A true answer also means that C
// lies in A to Z, which lets choose() use it as an index into area_dirs.
bool in_letters(const std::string& letters, char c) {
  return c >= 'A' && c <= 'Z' && upper(letters).find(c) != std::string::npos;
}

void red(const std::string& text) {
  colour(12);
  put_string(text);
}

void show_extensions() {
  for (const archive_type& t : session_archives().types) put_string(t.ext + "  ");
  put_string("\r\n");
  colour(3);
}

// A fresh folder of the node's work directory that only this command
// uses; everything in it goes with it.
class private_dir {
 public:
  // Tries numbered names until a mkdir succeeds: node 3 tries view3_0, then view3_1, up to
  // view3_999. A name already taken makes mkdir fail, so the folder is new. If no attempt succeeds
  // path_ stays empty, which ok() reports and the destructor respects.
  private_dir() {
    const std::string work = platform::resolve_path(config_text(cfg().WORK_DIR));
    for (unsigned n = 0; n < 1000 && path_.empty(); ++n) {
      std::string p = work + "/view" + std::to_string(unsigned(cfg().NODE)) + "_" + std::to_string(n);
      if (platform::os_mkdir(p) == 0) path_ = p;
    }
  }
  ~private_dir() {
    if (path_.empty()) return;
    platform::FindHandle h;
    platform::FindEntry e;
    // The names are gathered first and deleted after the search is closed, so the folder does not
    // change while it is being read.
    std::vector<std::string> names;
    if (platform::os_find_first(path_ + "/*", platform::FILE_HIDDEN | platform::FILE_DIRECTORY, h, e) == 0) {
      do names.push_back(e.name);
      while (platform::os_find_next(h, e) == 0);
      platform::os_find_close(h);
    }
    for (const std::string& n : names) (void)platform::os_delete(path_ + "/" + n);
    (void)platform::os_rmdir(path_);
  }
  // The destructor removes the folder, so a copy would remove it while the other object still used
  // it.
  private_dir(const private_dir&) = delete;
  private_dir& operator=(const private_dir&) = delete;
  [[nodiscard]] bool ok() const { return !path_.empty(); }
  [[nodiscard]] std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }
  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::int64_t file_size(const std::string& path) {
  platform::FileInfo info;
  // -1 stands for a file that cannot be looked up, which keeps a missing output apart from an
  // empty one; fetch() depends on that.
  if (platform::os_file_info(path, info) != 0) return -1;
  return info.size;
}

outside_run child_run(const private_dir& dir) {
  outside_run how;
  how.program_dir = config_text(cfg().EXTERNAL_DIR);
  // The child runs inside the private folder, so a file it drops in its current directory is
  // cleared away with the folder.
  how.cwd = dir.path();
  return how;
}

// How the viewer was entered.
enum class entry { asked, marked, named };

// The state of one viewing. GIVEN matters for entry::named alone, and archive_path is empty until
// choose() has returned true.
struct viewer {
  entry how;
  std::string given;
  std::string archive_path;

  // The archive chosen and checked into cur_file; false to end.
  bool choose();
  bool checked(const file_rec& r);
  bool list(const private_dir& dir);
  void members();
  bool fetch(const private_dir& dir, const std::string& member, std::string& out);
  void read_member(const std::string& member);
  void send_member(const std::string& member);
};

bool viewer::checked(const file_rec& r) {
  if (r.DELETED) {
    red("\aThat file has been deleted\r\n");
    return false;
  }
  if (!in_letters(bases().file_list_areas, to_upper(r.AREA))) {
    red("\a Can't Access \"" + std::string(field_text(r.NAME)) + "\"\r\n");
    return false;
  }
  if (file_expired()) {
    red("\aThat file expired on " + std::string(field_text(r.EXPDATE)) + "\r\n");
    return false;
  }
  // The password comes last, so a file that is deleted, out of reach or expired is refused without
  // a prompt. Every answer but file_pw::right is a refusal.
  if (r.PRIVATE) {
    colour(14);
    put_string("\a\r\n File is Password Protected!\r\n");
    colour(10);
    if (ask_file_password(r, "Enter Password (blank quits) => ") != file_pw::right) {
      colour(12);
      put_string("\a\r\n Invalid Password!\r\n");
      return false;
    }
  }
  return true;
}

bool viewer::choose() {
  // FIRST lets marked mode take the current file without a question. If that file is refused, the
  // next pass asks for a name like the ordinary entry does; a named entry ends at its first
  // refusal instead.
  for (bool first = true;; first = false) {
    if (session().session_ending.load()) return false;
    if (how == entry::named || (how == entry::marked && first)) {
      if (how == entry::named) {
        std::string spec = given;
        if (find_file(spec) == 0) {
          red("\aFile not found!\r\n");
          return false;
        }
      }
    } else {
      put_string("\r\n");
      colour(3);
      put_string("\r\nName of compressed file (or #nnnn) to view? (blank quits) => ");
      colour(7);
      std::string spec = read_line_as(ARCHIVE_ANSWER, false);
      remove_spaces(spec);
      if (spec.empty()) return false;
      // Completes the name: "games" becomes "games.", then "GAMES.", then "GAMES.ZIP", while
      // "games.arj" just becomes "GAMES.ARJ". "#12" becomes "#12." and gets no extension, because
      // it is a record number.
      if (spec.find('.') == std::string::npos) spec += '.';
      upper_string(spec);
      if (spec[0] != '#' && spec.back() == '.') spec += "ZIP";
      // A record number has no extension to test here; the name in the record it leads to is
      // tested further down.
      const bool number = spec.size() > 1 && spec[0] == '#' && spec[1] >= '0' && spec[1] <= '9';
      if (!number && !is_archive(spec)) {
        red("\r\n\aInvalid filename. Valid extensions are:\r\n");
        show_extensions();
        continue;
      }
      if (find_file(spec) == 0) {
        red("\aFile not found!\r\n");
        continue;
      }
    }
    // A reference, not a copy: it shows whatever find_file() has just loaded or, in marked mode,
    // the record that was current on entry.
    const file_rec& r = files().cur_file;
    if (!checked(r)) {
      if (how == entry::named) return false;
      continue;
    }
    const std::string name(field_text(r.NAME));
    // Tests the stored name rather than the typed one, which covers record numbers, marked files
    // and names handed in by another menu.
    if (!is_archive(name)) {
      red("\aOnly compressed files are viewable. Compressed files have extensions of:\r\n");
      show_extensions();
      if (how == entry::named) return false;
      continue;
    }
    // The stored name becomes the last part of a path. A separator or a dot name would point
    // outside the area's folder, so the command ends here.
    if (name.find_first_of("/\\") != std::string::npos || name == "." || name == "..") return false;
    const std::size_t dot = name.find('.');
    log_activity(str_printf("%s view on \"%s\" (area %c)", upper(dot == std::string::npos ? "" : name.substr(dot + 1)).c_str(),
                            name.c_str(), to_upper(r.AREA)));
    // checked() has passed the area letter through in_letters(), so the index is between 0 and 25;
    // area C gives 2.
    archive_path = platform::resolve_path(dir_file(bases().area_dirs[to_upper(r.AREA) - 'A'], name));
    return true;
  }
}

bool viewer::list(const private_dir& dir) {
  const std::vector<std::string> argv = archive_argv(session_archives(), archive_path, KIND_LIST);
  const std::string out = dir.file(str_printf("$COM%u.OUT", unsigned(cfg().NODE)));
  outside_run how = child_run(dir);
  how.stdout_path = out;
  // An empty argv means there is no command to run. The made-up result has a nonzero rc and exit
  // code, so it takes the same error path as a failed run.
  outside_result r = argv.empty() ? outside_result{2, -1, false, {}} : run_outside(argv, how);
  if (r.rc != 0 || r.exit_code != 0) {
    colour(12);
    put_line("Error Calling external program");
    (void)platform::os_delete(out);
    return false;
  }
  put_string("\r\n");
  show_literally(out);
  (void)platform::os_delete(out);
  const platform::DateTime now = platform::now_local();
  // A successful listing stamps today's date on the record in cur_file and writes it back.
  // cur_file must therefore be the archive's own record whenever list() is called.
  set_field_text(files().cur_file.DATELAST, str_printf("%02d/%02d/%04d", now.month, now.day, now.year));
  (void)write_cur_file();
  colour(3);
  return true;
}

// What room a member may take: the free space of the work directory's
// file system.
std::uint64_t room_left(const private_dir& dir) {
  // If the free space cannot be read the answer is 0, so a member with any bytes in it is refused
  // rather than written blindly.
  std::uint64_t free_bytes = 0;
  if (platform::os_free_space(dir.path(), free_bytes) != 0) return 0;
  return free_bytes;
}

// The member MEMBER streamed into the private folder under its own name;
// OUT is its path.  Every refusal is told.
bool viewer::fetch(const private_dir& dir, const std::string& member, std::string& out) {
  const std::uint64_t room = room_left(dir);
  // The most bytes the extracted file may have. It starts as the free space and, for a ZIP, is
  // narrowed to the size the archive itself states.
  std::uint64_t cap = room;
  std::string asked = member;
  if (archive_extension(archive_path) == ".ZIP") {
    // The archive's own account of the member: a link or a member that
    // would not fit is refused before anything is written.
    const std::string details = dir.file("$details.out");
    outside_run how = child_run(dir);
    how.stdout_path = details;
    how.quiet_errors = true;
    // With -Z unzip prints a detailed listing instead of extracting. If it cannot be run or read,
    // TEXT stays empty, no member is found and the request is refused.
    outside_result r = run_outside({"unzip", "-Z", archive_path}, how);
    std::string text;
    {
      // The inner scope ends the File before its listing is deleted.
      platform::File f;
      if (r.rc == 0 && platform::os_open(details, platform::OPEN_ACTION_OPEN_IF_EXISTS | platform::OPEN_ACTION_FAIL_IF_NEW,
                                         platform::OPEN_ACCESS_READONLY | platform::OPEN_SHARE_DENYNONE, f) == 0) {
        char buf[4096];
        std::size_t got = 0;
        while (platform::os_read(f.fd(), buf, sizeof buf, got) == 0 && got > 0) text.append(buf, got);
      }
    }
    (void)platform::os_delete(details);
    const std::vector<archive_member> list = parse_zip_details(text);
    // MEMBER arrives in upper case, so the match ignores case, and the first of two names that
    // differ only in case is taken. A member inside a folder cannot match, since a typed name
    // holds no slash.
    auto it = std::find_if(list.begin(), list.end(), [&](const archive_member& m) { return upper(m.name) == member; });
    if (it == list.end()) {
      red("\r\n\aMember not found in the archive!\r\n");
      return false;
    }
    // parse_zip_details() also sets this flag for folders and for members whose size it could not
    // read.
    if (it->link) {
      red("\r\n\aThat member is a link, not a plain file: refused!\r\n");
      return false;
    }
    if (it->size > room) {
      red("\r\n\aThat member is larger than the room left: refused!\r\n");
      return false;
    }
    cap = it->size;
    // The program is asked for the archive's own spelling, as "README.TXT" need not match a member
    // stored as "ReadMe.txt". The output file keeps the typed spelling.
    asked = it->name;
  }
  // MEMBER has passed bad_member_name(), so it adds a single path component and stays in the
  // private folder.
  out = dir.file(member);
  (void)platform::os_delete(out);
  local_printf("mm=\"%s\" \"%s\"\r\n", archive_path.c_str(), asked.c_str());
  outside_result r = extract_member(session_archives(), archive_path, asked, out, child_run(dir));
  const std::int64_t got = file_size(out);
  // A run that reports success but leaves no file gives -1 here and counts as a failure too.
  if (r.rc != 0 || r.exit_code != 0 || got < 0) {
    (void)platform::os_delete(out);
    red("\a\r\nMember extract failed!\r\n");
    return false;
  }
  // GOT is not negative at this point, so the cast keeps its value. A ZIP member listed with 3
  // bytes that unpacks to 4 is refused here, although both might fit on the disk.
  if (std::uint64_t(got) > cap) {
    (void)platform::os_delete(out);
    red("\r\n\aThat member is larger than the room left: refused!\r\n");
    return false;
  }
  return true;
}

void viewer::read_member(const std::string& member) {
  // Decided by the extension alone, before a folder is made or a program run.
  if (binary_extension(member)) {
    put_string("\r\n\aNot an ASCII (readable) member!\r\n");
    return;
  }
  // Declared after the extension test and removed by its destructor on each return below.
  private_dir dir;
  if (!dir.ok()) {
    red("\a\r\nMember extract failed!\r\n");
    return;
  }
  std::string out;
  if (!fetch(dir, member, out)) return;
  colour(6);
  show_literally(out);
  colour(3);
  (void)platform::os_delete(out);
  (void)press_enter();
  put_string("\r\n");
}

// Returns the caller's stored protocol when it can be used, otherwise asks until a valid letter or
// Q is given. A stored G counts only if the node allows Ymodem-G or the caller's LAST_EC flag is
// set. The end of the session is answered as Q, so send_member() stops before it changes anything.
char member_protocol() {
  char stored = to_upper(me().XFERTYPE);
  const bool g_ok = cfg().YMODEMG != 0 || me().LAST_EC;
  if (stored != 'N' && stored != 0 && (stored != 'G' || g_ok)) return stored;
  for (;;) {
    colour(10);
    put_line("Single: X=Xmodem, C=Xmodem-CRC, 1=Xmodem-1K");
    put_line(" Batch: Y=Ymodem, G=Ymodem-G,   Z=Zmodem,   Q=Quit");
    put_string("\r\nEnter Protocol Choice => ");
    std::string a = read_line_as(me().HOTKEYS ? 1 : 2, false);
    remove_spaces(a);
    if (session().session_ending.load()) return 'Q';
    const char c = a.empty() ? 0 : to_upper(a[0]);
    if (c == 'Q') return 'Q';
    if (c == 'G' && !g_ok) {
      red("\r\n\aSorry, you need an error-correcting modem for that protocol!\r\n");
      continue;
    }
    // The test for 0 is needed because strchr() also finds the terminating zero of the string,
    // which would let an empty answer through.
    if (c != 0 && std::strchr("XC1YGZ", c) != nullptr) return c;
    put_string("\a");
  }
}

const char* protocol_title(char p) {
  switch (p) {
    case '1': return "Xmodem-1K";
    case 'C': return "Xmodem-CRC";
    case 'G': return "Ymodem-G";
    case 'X': return "Xmodem";
    case 'Y': return "Ymodem";
    default: return "Zmodem";
  }
}

// Returns true, meaning refused, so that a limit check can show its message and return in one
// statement.
bool refused_send(const std::string& text) {
  red("\a" + text + "\r\n");
  (void)press_enter();
  return true;
}

bool member_limits_refused() {
  const user_rec& u = me();
  if (u.REMAINING < 2) return refused_send("Insufficient time left for further download(s)");
  if (std::int64_t(u.DL_THIS_PERIOD) + 1 >= u.PERIOD_DL)
    return refused_send(str_printf("You have exceeded your maximum of %d downloads this period!", u.PERIOD_DL));
  // A ratio of 0 switches this off, and UPLOADS is tested for 0 before it divides. With a ratio of
  // 5 and 2 uploads, 8 earlier downloads give 9 / 2 = 4 and pass, while 9 give 10 / 2 = 5 and are
  // refused.
  if (u.UDRATIO && u.DOWNLOADS + 1 >= u.UDRATIO && (u.UPLOADS == 0 || (u.DOWNLOADS + 1) / u.UPLOADS >= u.UDRATIO)) {
    // A result of 0 from show_file() means that the sysop's own text was not shown, so the
    // built-in one is.
    if (show_file(dir_file(config_text(cfg().DISPLAY_DIR), "UDRATIO")) == 0) {
      red(str_printf("Your Download/Upload ratio of %d to 1 has been exceeded!\r\n", u.UDRATIO));
      put_line("The system will not allow further downloads until this ratio is met.");
    }
    (void)press_enter();
    return true;
  }
  return false;
}

void viewer::send_member(const std::string& member) {
  // The limits and the protocol are settled before the queue or cur_file is touched, so these two
  // returns have nothing to undo.
  if (member_limits_refused()) return;
  const char proto = member_protocol();
  if (proto == 'Q') return;
  files_state& f = files();
  // The member travels under a record made up below, so the archive's record and position are kept
  // here. Each return from here on must call restore() first, or members() would go on with the
  // wrong record.
  const file_rec kept = f.cur_file;
  const std::uint32_t kept_pos = f.cur_file_pos;
  auto restore = [&] {
    f.cur_file = kept;
    f.cur_file_pos = kept_pos;
  };
  for (dl_entry& e : f.dl_queue) e = dl_entry{};
  f.dl_slot = 0;
  // Held in an optional so that the folder can be removed before the last wait for ENTER; the
  // early returns leave the removal to the destructor.
  std::optional<private_dir> dir_kept;
  private_dir& dir = dir_kept.emplace();
  std::string out;
  if (!dir.ok() || !fetch(dir, member, out)) {
    restore();
    return;
  }
  const std::int64_t size = file_size(out);
  file_rec m{};
  m.AREA = 'Z';
  m.UL_METHOD = 'N';
  const platform::DateTime now = platform::now_local();
  set_field_text(m.DATE, str_printf("%02d/%02d/%04d", now.month, now.day, now.year));
  set_field_text(m.TIME, str_printf("%02d:%02d", now.hour, now.minute));
  set_field_text(m.DATELAST, field_text(m.DATE));
  m.WHO = static_cast<std::int32_t>(logon().user_id);
  set_field_text(m.NAME, member);
  // Capped at the largest signed 32-bit value, so a bigger member is recorded as 2147483647 bytes.
  m.SIZE = static_cast<std::uint32_t>(std::min<std::int64_t>(size, 0x7FFFFFFF));
  f.cur_file = m;
  f.cur_file_pos = NO_FILE_POS;
  // Whole kilobytes, rounded down: 1500 bytes count as 1 and 1000 bytes as 0. The sum is made in
  // 64 bits so that it cannot wrap.
  if (std::int64_t(me().K_DL_THIS_PERIOD) + m.SIZE / 1024 >= std::int64_t(std::uint32_t(me().PERIOD_K_DL))) {
    (void)refused_send(str_printf("You have exceeded your maximum of %lu Kbytes in downloads for this period!",
                                  static_cast<unsigned long>(std::uint32_t(me().PERIOD_K_DL))));
    restore();
    return;
  }
  log_activity(str_printf("Downloading member \"%s\" of \"%s\"", member.c_str(), std::string(field_text(kept.NAME)).c_str()));
  set_shared_byte(cfg().SESSION_ACTIVITY, ACTIVITY_TRANSFER);
  colour(10);
  put_line(std::string("Begin your ") + protocol_title(proto) + " download procedure - <Ctrl-X> to abort.");
  f.xfer_protocol = proto;
  // The batch protocols (ZMODEM among them, as the download command sends
  // it) take the member as the queue's only entry.
  const bool batch = proto == 'Y' || proto == 'G' || proto == 'Z';
  if (batch) {
    f.dl_queue[0].path = out;
    f.dl_queue[0].kbytes = m.SIZE / 1024;
    f.dl_queue[0].recnum = NO_FILE_POS;
    // dl_slot is one more than the number of queued files, so 2 stands for the single entry in
    // slot 0. For the single-file protocols it stays 0 and the path is passed on directly.
    f.dl_slot = 2;
  }
  const bool small_blocks = proto == 'C' || proto == 'X';
  // The estimate uses the block size of the protocol: 128 bytes for X and C, 1024 for the rest. If
  // it says no, nothing is sent and the result counts as a failure.
  int result = dl_time_estimate(small_blocks ? 128 : 1024) ? download_files(batch ? std::string() : out) : 1;
  for (dl_entry& e : f.dl_queue) e = dl_entry{};
  f.dl_slot = 0;
  set_shared_byte(cfg().SESSION_ACTIVITY, ACTIVITY_MENUS);
  if (result == 0) {
    // Booked only after a complete transfer. The lifetime count stops at 65535 instead of wrapping
    // to 0.
    user_rec& u = me();
    u.DOWNLOADS = static_cast<std::uint16_t>(std::min<int>(u.DOWNLOADS + 1, 0xFFFF));
    u.DL_THIS_PERIOD += 1;
    u.K_DL = static_cast<std::int32_t>(u.K_DL + std::int64_t(m.SIZE / 1024));
    u.K_DL_THIS_PERIOD = static_cast<std::int32_t>(u.K_DL_THIS_PERIOD + std::int64_t(m.SIZE / 1024));
    xfer_stats('D');
    save_user();
  } else {
    put_string("\r\n");
    put_line("Download of " + member + " failed or was cancelled.");
  }
  restore();
  // Nothing of the member outlives its transfer.
  dir_kept.reset();
  colour(3);
  (void)press_enter();
  put_string("\r\n");
}

void viewer::members() {
  const file_rec archive = files().cur_file;
  // Listing an archive needs its area in file_list_areas, but reading or sending a member needs it
  // in file_dl_areas as well. A caller may therefore see the list and be stopped here.
  if (!in_letters(bases().file_dl_areas, to_upper(archive.AREA))) {
    put_string("\r\n Sorry, you are NOT authorized to READ or DOWNLOAD members from this archive!");
    (void)press_enter();
    return;
  }
  for (;;) {
    if (session().session_ending.load()) return;
    put_string("\r\n");
    colour(13);
    put_line("To download a member, begin filename with the \"/\" char (ie: /filename.ext)");
    colour(11);
    put_string("Member to read (blank quits, ? redisplays list) => ");
    colour(15);
    std::string name = read_line_as(MEMBER_ANSWER, false);
    remove_spaces(name);
    colour(3);
    if (name.empty()) return;
    if (name == "?") {
      private_dir dir;
      // list() writes the date through cur_file, so the archive's record is put back first. This
      // answer has to be handled before the wildcard test, which would refuse the "?".
      files().cur_file = archive;
      if (!dir.ok() || !list(dir)) return;
      continue;
    }
    if (name.find_first_of("*?") != std::string::npos) {
      red("\r\n\aWildcards not allowed!\r\n");
      continue;
    }
    if (name.size() > MEMBER_NAME_MAX) {
      red("\r\n\aInvalid Filename\r\n");
      continue;
    }
    upper_string(name);
    // Only the first slash is the download sign. "/A/B" leaves "A/B", which bad_member_name()
    // refuses, and "/" alone leaves an empty name, refused as well.
    const bool send = name[0] == '/';
    if (send) name.erase(0, 1);
    const std::string why = bad_member_name(name);
    if (!why.empty()) {
      red("\r\n\a" + why + "\r\n");
      continue;
    }
    if (send) send_member(name);
    else read_member(name);
  }
}

void run_viewer(entry how, const std::string& given) {
  viewer v{how, given, {}};
  if (!v.choose()) return;
  {
    // The block ends the listing's folder before the member prompt; each member gets a new one.
    private_dir dir;
    if (!dir.ok()) {
      red("Error Calling external program\r\n");
      return;
    }
    if (!v.list(dir)) return;
  }
  v.members();
  colour(3);
}

}  // namespace

std::string bad_member_name(std::string_view name) {
  if (name.empty()) return "Invalid Filename";
  if (name.find_first_of("/\\:") != std::string_view::npos || name.find("..") != std::string_view::npos)
    return "A member name is a bare file name: no folders!";
  // A leading dash could be taken for an option by the program that extracts the member.
  if (name[0] == '-') return "A member name may not begin with \"-\"!";
  // Compared as unsigned, because a byte of 128 or more may be negative as a plain char and would
  // then pass for a control character.
  for (char c : name)
    if (static_cast<unsigned char>(c) < 32) return "Invalid Filename";
  return {};
}

std::vector<archive_member> parse_zip_details(std::string_view listing) {
  // "-rw-r--r--  3.0 unx  1234 tx defN 26-Dec-27 04:38 NAME": the name is
  // what follows the eighth field.
  std::vector<archive_member> out;
  std::size_t at = 0;
  while (at < listing.size()) {
    // A last line without a newline runs to the end of the text; AT then lies past the end and the
    // loop stops.
    std::size_t end = listing.find('\n', at);
    if (end == std::string_view::npos) end = listing.size();
    std::string_view line = listing.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Keeps lines that begin with a file type letter and hold "rw" somewhere. The "Archive:"
    // header and the "5 files" total fail on their first character. The length test also protects
    // line[0] on an empty line.
    if (line.size() < 10 || std::strchr("-ldbcps", line[0]) == nullptr || line.find("rw") == std::string_view::npos)
      continue;
    std::size_t p = 0;
    std::string_view fields[8];
    bool whole = true;
    // Cuts eight fields, however many blanks lie between them. In the sample above, fields[0] is
    // the permissions and fields[3] the size, 1234; a field with no blank after it means the line
    // is too short.
    for (auto& field : fields) {
      while (p < line.size() && line[p] == ' ') ++p;
      std::size_t q = line.find(' ', p);
      if (q == std::string_view::npos) {
        whole = false;
        break;
      }
      field = line.substr(p, q - p);
      p = q;
    }
    if (!whole) continue;
    while (p < line.size() && line[p] == ' ') ++p;
    if (p >= line.size()) continue;
    archive_member m;
    // Taken up to the end of the line, so blanks inside a name survive.
    m.name = std::string(line.substr(p));
    m.link = line[0] != '-';
    // Builds the number digit by digit: "1234" goes through 1, 12 and 123.
    for (char c : fields[3]) {
      if (c < '0' || c > '9') {
        m.link = true;  // a listing we cannot read is not taken as a file
        break;
      }
      m.size = m.size * 10 + std::uint64_t(c - '0');
    }
    out.push_back(m);
  }
  return out;
}

void archive_viewer() { run_viewer(files().marked_mode ? entry::marked : entry::asked, {}); }

void view_archive_named(const std::string& name) { run_viewer(entry::named, name); }
