/*
 * Runs the download command: it settles the protocol, collects the files, sends them and books
 * what arrived. file_download() leads; ask_files() fills files().dl_queue or hands back one path,
 * download_files() does the transfer, and book_delivered() passes each finished slot to
 * book_file(). The shared dl_slot steers them: 0 means a single-file protocol, otherwise it is the
 * number of the slot to fill next, so dl_slot - 1 files are queued. Booking resets dl_slot and
 * changes the file base, so whatever needs either must come before it or keep a copy.
 */
#include "session/files/download.h"

#include <cstdlib>
#include <cstring>

#include "common/field_text.h"
#include "common/node_config.h"
#include "common/password.h"
#include "common/text.h"
#include "common/user_rec.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "session/core/globals.h"
#include "session/display/display.h"
#include "session/files/file_info.h"
#include "session/files/files.h"
#include "session/files/marked.h"
#include "session/files/transfer.h"
#include "session/line/activity.h"
#include "session/line/input.h"
#include "session/line/line_io.h"
#include "session/line/output.h"
#include "session/logon/logon.h"
#include "session/logon/usage.h"
#include "session/menus/bases.h"

namespace {

node_config& cfg() { return *session().node_cfg; }
user_rec& me() { return *session().online_user; }
// When this is set, both the opening checks of file_download() and dl_limits_check() are skipped.
bool no_xfer_time() { return cfg().NOXFRTIME == 1; }

void colour(int c) { set_colour(c, 0); }

std::string display_path(const char* name) { return dir_file(config_text(cfg().DISPLAY_DIR), name); }

void refuse(const std::string& text) {
  put_string("\a");
  colour(4);
  put_line(text);
  colour(3);
  press_enter();
}

void period_count_refused() {
  refuse(str_printf("You have exceeded your maximum of %d downloads this period!", int(me().PERIOD_DL)));
}
void period_kbytes_refused() {
  refuse(str_printf("You have exceeded your maximum of %lu Kbytes in downloads for this period!",
                    static_cast<unsigned long>(std::uint32_t(me().PERIOD_K_DL))));
}

std::int64_t queued_kbytes() {
  std::int64_t k = 0;
  const files_state& f = files();
  // At dl_slot 3 the loop adds entries 0 and 1; at 0 or 1 it adds nothing.
  for (int i = 0; i < f.dl_slot - 1 && i < DL_QUEUE_SIZE; ++i) k += f.dl_queue[i].kbytes;
  return k;
}

std::string strip_blanks(std::string s) {
  std::erase(s, ' ');
  return s;
}

bool same_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (to_upper(a[i]) != to_upper(b[i])) return false;
  return true;
}

// The PASSWORD field, or the owner's logon password when the field is
// empty (for the owner and user 0 only, three tries).  True when it
// opens; false told.
enum class pw_answer { ok, wrong, quit };
// Here ok means that something was typed, not that it is right; the caller of this function does
// the comparing.
pw_answer ask_password_once(std::string& typed) {
  colour(10);
  put_line("There is a PASSWORD associated with this file!");
  put_string("Enter Password (or just hit ENTER to quit) => ");
  colour(15);
  // Set just around the read, so that the next prompt echoes normally again.
  session().echo_dots = true;
  // Wide enough for a whole logon password (an empty PASSWORD field).
  typed = strip_blanks(read_line_as(PASSWORD_MAX + 1, false));
  session().echo_dots = false;
  put_string("\r\n");
  colour(3);
  return typed.empty() ? pw_answer::quit : pw_answer::ok;
}

void invalid_password() {
  colour(4);
  put_string("\a");
  put_line("Invalid Password!");
  colour(3);
}

pw_answer file_password_check(const file_rec& r) {
  std::string typed;
  const std::string field(field_text(r.PASSWORD));
  // A file with its own password gives one try. Case is ignored and what is typed past ten
  // characters is dropped before the compare.
  if (!field.empty()) {
    if (ask_password_once(typed) == pw_answer::quit) return pw_answer::quit;
    if (typed.size() > 10) typed.resize(10);
    if (same_text(typed, field)) return pw_answer::ok;
    invalid_password();
    return pw_answer::wrong;
  }
  const std::uint32_t me_id = logon().user_id;
  // Both numbers are widened, because comparing the unsigned id with a signed owner directly would
  // turn a negative owner into a large id. Anyone but the owner and user 0 is refused without a
  // prompt.
  if (me_id != 0 && std::int64_t(me_id) != std::int64_t(r.WHO)) {
    invalid_password();
    return pw_answer::wrong;
  }
  for (int tries = 0; tries < 3; ++tries) {
    if (ask_password_once(typed) == pw_answer::quit) return pw_answer::quit;
    if (file_password_opens(r, typed, me_id)) return pw_answer::ok;
    invalid_password();
  }
  log_activity(str_printf("Three wrong passwords for file %s", std::string(field_text(r.NAME)).c_str()));
  return pw_answer::wrong;
}

// Asks until it gets one of the listed letters; an empty line just repeats the menu. G is turned
// down unless the node allows it or the connection corrects errors, since Ymodem-G does not resend
// damaged blocks.
char ask_protocol() {
  for (;;) {
    put_string("\r\n");
    put_line("Single: X=Xmodem, C=Xmodem-CRC, 1=Xmodem-1K");
    put_line(" Batch: Y=Ymodem, G=Ymodem-G,   Z=Zmodem,   Q=QUIT");
    put_string("\r\nTransfer protocol (X,C,1,Y,G,Z,Q) => ");
    colour(15);
    std::string a = strip_blanks(read_line_as(me().HOTKEYS ? 1 : 2, false));
    colour(3);
    if (a.empty()) continue;
    char c = to_upper(a[0]);
    if (std::strchr("QXC1YGZ", c) == nullptr) {
      put_string("\a");
      continue;
    }
    if (c == 'G' && cfg().YMODEMG == 0 && cfg().EC_CONNECT == 0) {
      put_line("Sorry, you need an error-correcting modem for that protocol!");
      continue;
    }
    return c;
  }
}

// The caller's counters for one delivered file; FREE areas take them back.
void book_counters(std::uint32_t kbytes, bool free_area) {
  user_rec& u = me();
  // A file from a free area adds to FREE_DOWNLOADS alone, so it weighs on neither the ratio nor
  // the limits of the period.
  if (free_area) {
    u.FREE_DOWNLOADS = static_cast<std::uint16_t>(std::min<int>(u.FREE_DOWNLOADS + 1, 0xFFFF));
    return;
  }
  u.DOWNLOADS = static_cast<std::uint16_t>(std::min<int>(u.DOWNLOADS + 1, 0xFFFF));
  u.K_DL = static_cast<std::int32_t>(u.K_DL + std::int64_t(kbytes));
  u.DL_THIS_PERIOD += 1;
  u.K_DL_THIS_PERIOD = static_cast<std::int32_t>(u.K_DL_THIS_PERIOD + std::int64_t(kbytes));
}

std::string today() {
  platform::DateTime t = platform::now_local();
  return str_printf("%02d/%02d/%04d", t.month, t.day, t.year);
}

// One delivered file: its record read again under its lock, only the
// download count, the date and the RJE drop changed, the mark dropped.
void book_file(std::uint8_t base, std::uint32_t pos, std::uint32_t kbytes) {
  // Leaves the file's base selected. The record number is valid only there, and is_free_area()
  // below looks at the selected base; file_download() goes back to its own base afterwards.
  use_filebase(base);
  char area = 0;
  // Stays false when the update does not get to run on the record; then nothing is charged to the
  // caller.
  bool done = false;
  (void)bases().filedb.update(pos, [&](file_rec& r) {
    r.DL += 1;
    set_field_text(r.DATELAST, today());
    drop_rje_file(r);
    area = r.AREA;
    done = true;
  });
  if (!done) return;
  // The record is loaded again as the current file after the update, and the mark is dropped only
  // if that works.
  if (read_cur_file(pos)) drop_marked();
  book_counters(kbytes, is_free_area(area) != 0);
  update_usage([](usage_rec& u) { u.FILES_DL = cap_u8(std::int64_t(u.FILES_DL) + 1); });
}

// Remembers that a pass of ask_files() took a marked file, and which base was selected before, so
// that the next pass can go back to it.
struct queued_file {
  bool from_marked = false;
  std::uint8_t base_before = 0;
};

}  // namespace

void cps_normalize() {
  // A serial line spends about ten bits on a byte, so 9600 baud gives d = 960. A missing rate
  // becomes 960 and a negative one loses its sign. On a serial line a rate up to 192 or from 2880
  // is then held to be wrong and replaced by 960, while 193 to 2879 is kept.
  const std::int32_t d = cfg().CONNECT_BAUD / 10;
  std::int32_t c = me().CPS;
  if (c == 0) c = d;
  if (c < 0) c = -c;
  // A line with no bit rate of its own keeps its measured rate.
  if (d != 0 && (c <= d / 5 || c >= 3 * d) && session().line_type.load() == LINE_SERIAL) c = d;
  me().CPS = cap_i16(c);
}

int is_free_area(char letter) {
  const char l = to_upper(letter);
  // In base 0 the free areas belong to the caller's own record, in other bases to the base. The
  // right base must be selected before the call. Zero bytes in the list are skipped.
  if (session().cur_filebase.load() == 0) {
    for (char c : me().FREE_DL_AREAS)
      if (c != 0 && to_upper(c) == l) return 1;
    return 0;
  }
  for (char c : bases().file_free_areas)
    if (c != 0 && to_upper(c) == l) return 1;
  return 0;
}

void drop_rje_file(file_rec& r) {
  // Applies to private files of base 0 in the RJE area; other records are left alone. The file is
  // deleted from the disk, but the record is only changed in memory, so the caller has to store
  // it, as book_file() does inside its update.
  if (r.FILEBASE != 0 || !r.PRIVATE || to_upper(r.AREA) != to_upper(cfg().RJE_AREA)) return;
  const char a = to_upper(r.AREA);
  if (a >= 'A' && a <= 'Z') (void)platform::os_delete(dir_file(bases().area_dirs[a - 'A'], field_text(r.NAME)));
  r.DELETED = 1;
}

// Returns 1 when the next file must be refused, after telling the caller why, and 0 when it may go
// on. ask_files() calls it for each file outside the free areas.
int dl_limits_check() {
  if (no_xfer_time()) return 0;
  user_rec& u = me();
  const files_state& f = files();
  // dl_slot already counts the file being asked for. With a limit of 10 and 8 booked, slot 2 makes
  // 10 and passes, slot 3 makes 11 and is refused.
  if (std::uint32_t(u.DL_THIS_PERIOD) + std::uint32_t(f.dl_slot) > std::uint32_t(u.PERIOD_DL)) {
    period_count_refused();
    return 1;
  }
  std::int64_t k = 0;
  for (int i = 0; i < f.dl_slot && i < DL_QUEUE_SIZE; ++i) k += f.dl_queue[i].kbytes;
  if (k + u.K_DL_THIS_PERIOD > std::int64_t(std::uint32_t(u.PERIOD_K_DL))) {
    period_kbytes_refused();
    return 1;
  }
  if (u.UDRATIO == 0) return 0;
  // Adds the queued files to those already booked. With a ratio of 5 and 2 uploads, 14 files give
  // 14 / 5 = 2 and pass, 15 give 3 and are refused. With no uploads the refusal starts at 5.
  const unsigned n = u.DOWNLOADS + (f.dl_slot != 0 ? f.dl_slot - 1 : 0);
  if (n < u.UDRATIO) return 0;
  if (u.UPLOADS != 0 && n / u.UDRATIO <= u.UPLOADS) return 0;
  if (show_file(display_path("UDRATIO")) == 0) {
    colour(4);
    put_string("\a");
    put_line(str_printf("Your Download/Upload ratio of %d to 1 has been exceeded!", int(u.UDRATIO)));
    put_line("The system will not allow further downloads until this ratio is met.");
    colour(3);
  }
  if (f.dl_slot >= 3) put_line("\r\n You may download the files you've entered thus far...");
  press_enter();
  return 1;
}

// Returns 1 to log off and 0 to stay. The count takes at least nine seconds, ten steps of 900 ms,
// and the keyboard is looked at after each step. Keys other than ENTER and ESC are ignored, and a
// session that is already ending answers 1.
int auto_logoff_countdown() {
  // Unbuffered for the count: buffered output on a serial line reads what
  // the caller types, looking for flow control, and drops the key meant
  // to stop the count.
  struct unbuffered {
    bool was = session().unbuffered_output.exchange(true);
    // The destructor puts the old setting back on each of the four returns.
    ~unbuffered() { session().unbuffered_output = was; }
  } keep_keys;
  colour(12);
  put_line("Automatic logoff started - press ENTER to remain online, ESC to logoff now\a\a");
  put_string("Seconds to autologoff: ");
  colour(10);
  for (int n = 10; n >= 1; --n) {
    put_string(str_printf("%02d", n));
    flush_output();
    platform::sleep_ms(900);
    // Moves back over the two digits so that the next number overwrites them; the last step leaves
    // "00" on the screen.
    put_string(n == 1 ? "\b\b00" : "\b\b");
    flush_output();
    if (session().session_ending.load()) return 1;
    if (check_input() || line_wait_input(0)) {
      int k = read_key();
      if (k == 13) {
        colour(3);
        put_string("\r\n");
        return 0;
      }
      if (k == 27) return 1;
    }
  }
  colour(3);
  return 1;
}

namespace {

enum class ask_end { transfer, end, nothing };

// Step 8: the names asked and queued.  PATH gets the single file.
ask_end ask_files(std::string& path, std::vector<marked_entry>& marks, std::size_t& next_mark) {
  // Each pass handles one name, and a refused name mostly goes back to the top for the next. An
  // empty answer returns transfer whenever a batch protocol is in use, even with an empty queue;
  // file_download() recognises that case by dl_slot still being 1.
  files_state& f = files();
  queued_file prev;
  for (;;) {
    put_string("\r\n");
    // Done at the top because each way of going on to the next name comes through here, after a
    // success as well as after a refusal.
    if (prev.from_marked) use_filebase(prev.base_before);
    prev = queued_file{};
    // Nine files are queued by now, in entries 0 to 8, so the batch starts without another
    // question.
    if (f.dl_slot == 10) return ask_end::transfer;
    if (f.dl_slot) put_string(str_printf("Filename (or #nnnn) #%d to download? (blank quits) => ", f.dl_slot));
    else put_string("Filename (or #nnnn) to download? (blank quits) => ");
    colour(15);
    std::string typed;
    std::uint8_t mark_base = 0;
    // Marked files are taken first, each one once, and the index moves on even if the file is
    // refused. The keyboard is read only when they are used up or when there were none.
    if (next_mark < marks.size()) {
      const marked_entry e = marks[next_mark++];
      typed = str_printf("#%lu", static_cast<unsigned long>(e.recnum));
      colour(12);
      std::string shown = typed;
      shown.resize(std::max<std::size_t>(shown.size(), 9), ' ');
      put_string(shown + "[Marked File]");
      prev.from_marked = true;
      mark_base = e.base;
    } else {
      typed = read_line_as(18, false);
    }
    colour(3);
    put_string("\r\n");
    typed = strip_blanks(typed);
    if (typed.empty()) return f.dl_slot ? ask_end::transfer : ask_end::end;
    upper_string(typed);
    if (typed.find('.') == std::string::npos) typed += '.';
    if (typed.find_first_of("*?") != std::string::npos) {
      colour(4);
      put_string("\a");
      put_line("Wildcards not allowed!");
      colour(3);
      continue;
    }
    // A mark's number counts within its own base, so that base has to be selected before
    // find_file() looks it up.
    if (prev.from_marked) {
      prev.base_before = session().cur_filebase.load();
      use_filebase(mark_base);
    }
    char area = find_file(typed);
    if (area == 0) {
      colour(4);
      put_string("\a");
      put_line("File not found - you may have misspelled the name.");
      colour(3);
      continue;
    }
    area = to_upper(area);
    if (bases().file_dl_areas.find(area) == std::string::npos) {
      put_string("\a");
      colour(4);
      put_line(std::string("Sorry, you are not authorized to download files from area '") + area + "'");
      colour(3);
      continue;
    }
    put_string("\r\n");
    // Free files skip the limits altogether, so they can still be queued by a caller whose ratio
    // or period is used up.
    if (is_free_area(area)) {
      if (me().UDRATIO != 0) put_line("File is designated as FREE - will not apply to your ul/dl ratio");
    } else if (dl_limits_check()) {
      return f.dl_slot ? ask_end::transfer : ask_end::end;
    }
    const file_rec r = f.cur_file;
    if (r.PRIVATE) {
      // Giving up ends the entry of names but keeps what is queued. A wrong password costs a batch
      // only this one file, while a single download ends.
      pw_answer a = file_password_check(r);
      if (a == pw_answer::quit) return f.dl_slot ? ask_end::transfer : ask_end::end;
      if (a == pw_answer::wrong) {
        if (f.dl_slot) continue;
        return ask_end::end;
      }
    }
    const std::string full = dir_file(bases().area_dirs[area - 'A'], field_text(r.NAME));
    if (full.size() > XFER_PATH_MAX) {
      // A transfer slot holds 60 characters: a longer path would be cut.
      colour(4);
      put_string("\a");
      put_line("Sorry, that file's path is too long to transfer (" + full + ")");
      colour(3);
      if (f.dl_slot) continue;
      return ask_end::end;
    }
    // A single-file protocol hands back the path and leaves the queue unused.
    if (f.dl_slot == 0) {
      path = full;
      return ask_end::transfer;
    }
    bool dup = false;
    // The same path counts as a duplicate only within the same base. The comparison ignores case.
    for (int i = 0; i < f.dl_slot - 1; ++i)
      if (same_text(f.dl_queue[i].path, full) && f.dl_queue[i].base == r.FILEBASE) dup = true;
    if (dup) {
      put_string("\r\n\a Duplicate - Filename already queued for download!\r\n");
      continue;
    }
    if (!dl_time_estimate(1024)) continue;
    // Slot 1 fills entry 0. dl_slot is raised only after the entry is complete, so the loops over
    // dl_slot - 1 entries do not meet a half-filled one.
    dl_entry& e = f.dl_queue[f.dl_slot - 1];
    e.path = full;
    e.kbytes = r.SIZE / 1024;
    e.recnum = f.cur_file_pos;
    e.base = r.FILEBASE;
    ++f.dl_slot;
  }
}

void batch_log_line() {
  files_state& f = files();
  const char p = f.xfer_protocol;
  // Nothing is reported for single-file protocols or when no file got through. This must run
  // before book_delivered(), which sets dl_slot to 0 and would leave the loop nothing to list.
  if (f.files_done < 1 || (p != 'Z' && p != 'G' && p != 'Y')) return;
  std::string line = std::string(p == 'Z' ? "Zmodem" : p == 'G' ? "Ymodem-G" : "Ymodem") + " Batch Download of: ";
  put_line(line);
  log_activity(line);
  for (int i = 0; i < f.dl_slot - 1 && i < DL_QUEUE_SIZE; ++i) {
    if (!f.slot_done[i]) continue;
    put_line(f.dl_queue[i].path);
    log_activity("     " + f.dl_queue[i].path);
  }
}

// Books every slot that was delivered, in queue order.
void book_delivered(std::uint32_t single_pos, std::uint8_t single_base, std::uint32_t single_kb) {
  files_state& f = files();
  if (f.dl_slot != 0) {
    // Copies are walked, so nothing that book_file() calls can change the list under the loop.
    // dl_slot is at least 1 here, so the count is not negative.
    std::vector<dl_entry> q(f.dl_queue, f.dl_queue + std::min(f.dl_slot - 1, DL_QUEUE_SIZE));
    std::vector<bool> done(f.slot_done, f.slot_done + q.size());
    for (std::size_t i = 0; i < q.size(); ++i)
      if (done[i]) book_file(static_cast<std::uint8_t>(q[i].base), q[i].recnum, q[i].kbytes);
    f.dl_slot = 0;
    return;
  }
  // A single download reports its success in slot 0, but its record number, base and size come
  // from the caller, as the queue is empty.
  if (f.slot_done[0]) book_file(single_base, single_pos, single_kb);
}

}  // namespace

// The return value is that of the logoff countdown, so 1 asks for the session to end; every other
// way out gives 0.
int file_download() {
  files_state& f = files();
  if (marked_count() > 0) {
    colour(4);
    put_string("\a\r\nMarked Files Present! Do you wish to view or modify them? (Y/N) => ");
    colour(15);
    if (get_key() == 'Y') {
      // The old value is put back after the review, in case it was already set on entry.
      const bool was = f.marked_review;
      f.marked_review = true;
      marked_utilities();
      f.marked_review = was;
    }
    colour(3);
  }
  f.dl_slot = 0;
  f.auto_logoff = false;
  cps_normalize();
  char stored = to_upper(me().XFERTYPE);
  if (stored == 'Y' || stored == 'G' || stored == 'Z') {
    // A stored Ymodem-G without error correction falls back to N in the caller's record, which
    // makes the protocol question appear below. The other batch protocols open slot 1 at once.
    if (stored == 'G' && !me().LAST_EC) me().XFERTYPE = 'N';
    else f.dl_slot = 1;
  }
  for (dl_entry& e : f.dl_queue) e = dl_entry{};

  // Every return from here on goes through this, so the rate is brought into range again and
  // dl_slot is back at 0 whatever happened. dl_slot is cleared before the countdown too.
  auto finish = [&]() {
    cps_normalize();
    if (f.auto_logoff) {
      f.auto_logoff = false;
      f.dl_slot = 0;
      return auto_logoff_countdown();
    }
    f.dl_slot = 0;
    colour(3);
    return 0;
  };

  if (!no_xfer_time()) {
    if (me().REMAINING < 2) {
      refuse("Insufficient time left for further download(s)");
      return finish();
    }
    if (std::int64_t(f.dl_slot) + me().DL_THIS_PERIOD >= me().PERIOD_DL) {
      period_count_refused();
      return finish();
    }
    if (me().K_DL_THIS_PERIOD + queued_kbytes() >= std::int64_t(std::uint32_t(me().PERIOD_K_DL))) {
      period_kbytes_refused();
      return finish();
    }
  }
  // A caller with no stored protocol is treated like N and asked.
  f.xfer_protocol = me().XFERTYPE ? to_upper(me().XFERTYPE) : 'N';
  (void)show_file(display_path("PREDOWN"));
  if (f.xfer_protocol == 'N' || (f.xfer_protocol == 'G' && cfg().YMODEMG == 0 && !me().LAST_EC)) {
    char c = ask_protocol();
    if (c == 'Q') return finish();
    if (c == 'Y' || c == 'G' || c == 'Z') f.dl_slot = 1;
    f.xfer_protocol = c;
  }

  std::vector<marked_entry> marks = marked_entries();
  std::size_t next_mark = 0;
  std::string path;
  const ask_end asked = ask_files(path, marks, next_mark);
  // dl_slot 1 means that a batch was opened but no file was queued, so there is nothing to send.
  if (asked != ask_end::transfer || (f.dl_slot == 1)) return finish();

  // Taken before the transfer, for the single-file case; a batch is booked from its queue entries
  // instead.
  const std::uint32_t single_pos = f.cur_file_pos;
  const std::uint8_t single_base = f.cur_file.FILEBASE;
  const std::uint32_t single_kb = f.cur_file.SIZE / 1024;
  colour(3);
  put_string("\r\nAuto Logoff after transfer? (Y/N) => ");
  f.auto_logoff = get_key() == 'Y';
  put_string("\r\n");
  if (no_xfer_time() && f.dl_slot == 0) {
    put_line("This installation has opted to suspend your connect-time counter while");
    put_line("downloading. After the download(s), your time used/remaining will remain");
    put_line("as it was before the download.\r\n");
  }
  if (f.dl_slot) {
    std::uint64_t minutes = 0;
    for (int i = 0; i < f.dl_slot - 1; ++i) minutes += std::uint32_t(f.dl_queue[i].minutes);
    put_string(str_printf("\r\n Estimated Total Download Minutes: %lu\r\n", static_cast<unsigned long>(minutes)));
  }
  const char p = f.xfer_protocol;
  put_string(std::string("Ready to send requested file") + (p == 'G' || p == 'Y' || p == 'Z' ? "(s)" : ""));
  int result = 0;
  switch (p) {
    case 'Z': put_line(" with ZMODEM protocol"); break;
    case 'Y': put_line(" with YMODEM protocol"); break;
    case 'G': put_line(" with YMODEM-G protocol"); break;
    case 'X': put_line(" with XMODEM protocol"); break;
    case 'C':
      put_line(" with XMODEM-CRC protocol");
      // The single-file time check with this protocol's 128-byte blocks; batch files had theirs in
      // ask_files() before they were queued.
      if (!dl_time_estimate(128)) result = 1;
      break;
    default:
      put_line(" with XMODEM-1K protocol");
      if (!dl_time_estimate(1024)) result = 1;
      break;
  }
  if (result == 0) {
    put_line("Press Ctrl-X several times to abort transfer");
    set_shared_byte(cfg().SESSION_ACTIVITY, ACTIVITY_TRANSFER);
    // An empty path tells that the files are in the queue.
    result = download_files(f.dl_slot ? std::string() : path);
  }
  if (result == 0) {
    batch_log_line();
    colour(14);
    xfer_stats('D');
    colour(3);
    // Kept because booking selects the base of each delivered file; it is selected again once the
    // closing text has been shown.
    const std::uint8_t base_now = session().cur_filebase.load();
    book_delivered(single_pos, single_base, single_kb);
    save_user();
    log_activity(str_printf("   %u CPS average", unsigned(me().CPS)));
    set_shared_byte(cfg().SESSION_ACTIVITY, ACTIVITY_MENUS);
    (void)show_file(display_path("POSTDOWN"));
    use_filebase(base_now);
  } else {
    put_string("\r\n");
    // Files a console or pipe batch delivered before a failure are booked.
    const bool some = f.files_done > 0;
    // A batch that broke off after two of five files still charges the caller for those two.
    if (some) {
      const std::uint8_t base_now = session().cur_filebase.load();
      book_delivered(single_pos, single_base, single_kb);
      save_user();
      use_filebase(base_now);
    }
    // Booking may just have set dl_slot to 0, so the empty path is what still tells a batch from a
    // single file here.
    log_activity((f.dl_slot || path.empty() ? std::string("Batch download") : path) + " TRANSFER FAILED or CANCELLED");
    put_string("Download of ");
    colour(15);
    put_string(std::string(field_text(f.cur_file.NAME)));
    colour(3);
    put_line(" failed or was cancelled.");
    f.dl_slot = 0;
  }
  set_shared_byte(cfg().SESSION_ACTIVITY, ACTIVITY_MENUS);
  put_string("\r\n");
  // With automatic logoff there is no wait for ENTER, so that finish() can start the countdown
  // without the caller present.
  if (!f.auto_logoff) press_enter();
  return finish();
}
