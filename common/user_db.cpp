/*
 * Looks up, registers and deletes users across user.dat, which holds the full records, user.key,
 * whose entry r belongs to record r, and one fast key file per initial of the last name, whose
 * entries name their record in RECNUM. find_by_name tries the fast file, then user.key, then
 * user.dat itself. claim_user_number reserves a number by a lock on its place in user.key and a
 * marker file, and key_add later writes the entry through the same handle and releases the lock.
 * Searches pass over entries that another session has locked.
 */
#include "common/user_db.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/file_layer.h"
#include "common/password.h"
#include "common/text.h"

using namespace platform;

namespace {

// How far a claim moves on past numbers other sessions hold.
constexpr std::uint32_t CLAIM_MOVES = 1000;

// A lock on this range of user.key stands for record number r, even past the end of the file where
// no entry exists yet. The number is widened before the multiplication so that the product cannot
// overflow 32 bits.
constexpr std::int64_t key_offset(std::uint32_t r) { return std::int64_t(r) * USER_KEY_SIZE; }

// Upper-cased, dots removed; a middle name "X" alone is none.
std::string plain(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c != '.') out += to_upper(c);
  return out;
}
std::string plain_middle(std::string_view s) {
  // The dots go first, so "x." counts as no middle name just as "X" does.
  std::string m = plain(s);
  return m == "X" ? std::string() : m;
}

std::string whole_name(std::string_view first, std::string_view middle, std::string_view last) {
  std::string s = std::string(first) + " " + std::string(middle) + " " + std::string(last);
  // An empty middle name leaves two spaces in a row, which become one: "A", "" and "B" give "A B".
  squeeze_spaces(s);
  return s;
}

// Both arrays must have the same length N, so a table whose size differs between the record and
// the configuration does not compile.
template <std::size_t N>
void copy_areas(char (&to)[N], const char (&from)[N]) {
  std::memcpy(to, from, N);
}

bool yes(char c) { return to_upper(c) == 'Y'; }

// The fast key file of ENTRY's initial, opened; created when missing
// unless MUST_EXIST.
rc_t open_fastkey(std::string_view dir, const user_key& entry, bool must_exist,
                  RecordFile<user_key>& f, std::string& path) {
  path = fastkey_path(dir, entry.LASTNAME[0]);
  unsigned flag = OPEN_ACTION_OPEN_IF_EXISTS | (must_exist ? 0u : OPEN_ACTION_CREATE_IF_NEW);
  return f.open(path, "KEY", flag);
}

// Position of the first entry with RECNUM R, or -1.
std::int64_t find_recnum(const std::vector<user_key>& entries, std::uint32_t r) {
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (static_cast<std::uint32_t>(entries[i].RECNUM) == r) return static_cast<std::int64_t>(i);
  return -1;
}

// The record behind a key entry, when it may be somebody's: inside
// user.dat, read whole, not a hole.
bool record_of(const RecordFile<user_rec>& users, std::uint32_t count, std::uint32_t r,
               user_rec& rec) {
  // This also turns away a negative RECNUM, which has become a very large unsigned number.
  if (r >= count) return false;
  if (users.read(r, rec) != 0) return false;
  return !is_hole(rec);
}

// Creates the marker of R; false with RC (80 when it exists) otherwise.
bool make_marker(std::string_view dir, std::uint32_t r, rc_t& rc) {
  int h = NO_HANDLE;
  // Creating and testing are one step, so of two sessions that want the same number only one gets
  // the marker.
  rc = open_file(marker_path(dir, r), h, OPEN_ACTION_FAIL_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW,
                 OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE);
  // The callers test for ERROR_FILE_EXISTS alone, so the other code for a refused open is turned
  // into it.
  if (rc == ERROR_OPEN_FAILED) rc = ERROR_FILE_EXISTS;
  if (rc != 0) return false;
  (void)close_file(h);
  return true;
}

// Takes over a deleted record that may be used again. On success the lock stays held in OUT; on
// every failure after locking it is released, so that claim_user_number can use the same lock
// object for its next attempt.
bool claim_candidate(std::string_view dir, const RecordFile<user_rec>& users,
                     RecordFile<user_key>& keys, std::uint32_t c, user_claim& out) {
  // Record 0 is never given to a new user; the other searches for a number keep to this as well.
  if (c == NO_USER || c == 0) return false;
  if (out.lock.lock(keys.handle(), key_offset(c), USER_KEY_SIZE) != 0) return false;
  user_rec rec;
  rc_t rc = 0;
  // Still deleted and free under the lock: another registration may have
  // taken it since the scan.
  if (c >= users.count() || users.read(c, rec) != 0 || !rec.DELETED || rec.REUSE == 0 ||
      !make_marker(dir, c, rc)) {
    (void)out.lock.unlock();
    return false;
  }
  out.id = c;
  out.reused = true;
  return true;
}

// A record nobody ever wrote: the gap a registration that wrote past a
// dropped claim left behind.
bool unwritten(const user_rec& rec) {
  // A record made by new_user_rec cannot pass for a gap, since its TYPE is 'U'.
  const auto* b = reinterpret_cast<const unsigned char*>(&rec);
  return std::all_of(b, b + sizeof rec, [](unsigned char c) { return c == 0; });
}

// The first gap inside user.dat whose claim has been dropped: its key
// entry can be locked, its marker made, and it is still unwritten under
// the lock.
bool claim_gap(std::string_view dir, const RecordFile<user_rec>& users, RecordFile<user_key>& keys,
               user_claim& out, rc_t& rc) {
  // This copy is read without locks and only serves to pick candidates; each one is read again
  // once its lock is held.
  std::vector<user_rec> all;
  // A failed read is not reported: the claim simply goes on at the end of the files.
  if (users.read_range(0, users.count(), all) != 0) return false;
  for (std::uint32_t r = 1; r < all.size(); ++r) {
    if (!unwritten(all[r])) continue;
    if (out.lock.lock(keys.handle(), key_offset(r), USER_KEY_SIZE) != 0) continue;  // still being registered
    user_rec now;
    if (users.read(r, now) != 0 || !unwritten(now) || !make_marker(dir, r, rc)) {
      (void)out.lock.unlock();
      // A marker that could not be made only rules out this gap, so its code must not reach the
      // caller.
      rc = 0;
      continue;
    }
    out.id = r;
    return true;
  }
  return false;
}

}  // namespace

std::string user_dat_path(std::string_view dir) { return dir_file(dir, "user.dat"); }
std::string user_key_path(std::string_view dir) { return dir_file(dir, "user.key"); }
std::string fastkey_path(std::string_view dir, char initial) {
  // The initial is upper-cased, so "k" and "K" both lead to user_K.key.
  return dir_file(dir, std::string("user_") + to_upper(initial) + ".key");
}
std::string marker_path(std::string_view dir, std::uint32_t id) {
  return dir_file(dir, std::to_string(id) + ".usr");
}

void new_user_rec(user_rec& rec, const node_config& cfg, const typed_names& names, bool first_sysop,
                  const DateTime& now) {
  // Everything not set below stays zero, among it DELETED and PASSWORD.
  std::memset(&rec, 0, sizeof rec);
  std::string last = names.last, first = names.first, middle = names.middle;
  upper_string(last);
  upper_string(first);
  upper_string(middle);
  set_user_text(rec.LASTNAME, last);
  set_user_text(rec.FIRSTNAME, first);
  set_user_text(rec.MIDDLENAME, middle);
  char date[16], time[8];
  // The remainders keep each part of a date or time to its width, so the texts of 10 and 5
  // characters fit their buffers.
  std::snprintf(date, sizeof date, "%02d/%02d/%04d", now.month % 100, now.day % 100,
                now.year % 10000);
  std::snprintf(time, sizeof time, "%02d:%02d", now.hour % 100, now.minute % 100);
  set_user_text(rec.FIRSTCALL, date);
  set_user_text(rec.LASTCALL, date);
  set_user_text(rec.TIMELAST, time);
  for (auto& d : rec.area_dates) set_user_text(d, "01/01/1980");
  copy_areas(rec.CONFERENCES, cfg.MSG_L_AREAS);
  if (first_sysop) set_user_text(rec.SYSOP_COMMENT, "Master SYSOP");
  rec.XFERTYPE = 'N';
  rec.PERIODTYPE = cfg.TIME_UNIT;
  rec.DISPLAY_MORE = 1;
  rec.ERASE_MORE = 1;
  rec.LINES_PAGE = static_cast<std::uint8_t>(cfg.LINES_SCREEN & 0xFF);
  rec.LEVEL = static_cast<std::uint16_t>(first_sysop ? cfg.SYSOP_LVL : cfg.NEWUSER_LVL);
  // Ten bits on the line for each character: 2400 baud gives 240.
  rec.CPS = static_cast<std::int16_t>(cfg.CONNECT_BAUD / 10);
  rec.UDRATIO = cfg.UL_DL_RATIO;
  rec.TTL_CALLS = 1;
  std::int32_t call = cfg.MAX_TIME_CALL, newuser = cfg.NEWUSER_TIME;
  // The first call gets the shorter of the two limits, so 60 for a call and 30 for a new user give
  // 30, while the period gets the new user's figure unchanged.
  rec.REMAINING = std::min(call, newuser);
  rec.REMAINING_PERIOD = newuser;
  rec.DAILY_TIME = cfg.DAILY_TIME;
  rec.DAILY_DL = cfg.DL_FILES;
  rec.DAILY_K_DL = static_cast<std::int32_t>(cfg.DL_BYTES);
  rec.LAST_BAUD = static_cast<std::int16_t>(cfg.CONNECT_BAUD);
  rec.DELMSG = yes(cfg.DEL_MSGS);
  rec.PRIVMSG = yes(cfg.PRIVATE_MSGS);
  copy_areas(rec.FILE_U_AREAS, cfg.FILE_U_AREAS);
  copy_areas(rec.FILE_D_AREAS, cfg.FILE_D_AREAS);
  copy_areas(rec.FILE_L_AREAS, cfg.FILE_L_AREAS);
  copy_areas(rec.MSG_R_AREAS, cfg.MSG_R_AREAS);
  copy_areas(rec.MSG_W_AREAS, cfg.MSG_W_AREAS);
  copy_areas(rec.MSG_L_AREAS, cfg.MSG_L_AREAS);
  copy_areas(rec.DISP_CMDS, cfg.DISP_CMDS);
  for (auto& r : rec.lastread_refs) set_user_text(r, "00000000.000");
  rec.COMPRESS = 'Z';
  set_user_text(rec.NEWFILES_DATE, "01/01/1980");
  rec.DATEFORMAT = to_upper(cfg.DATEFORMAT);
  rec.SUB_FILEDEL = cfg.SUB_FILEDEL;
  copy_areas(rec.FREE_DL_AREAS, cfg.FREE_DL_AREAS);
  rec.REUSE = static_cast<std::uint8_t>(cfg.REUSE_DEL);
  rec.TYPE = 'U';
  rec.RMAIL = cfg.REMOTE_MAIL;
}

bool is_hole(const user_rec& rec) {
  // Either one missing is enough: without a last name or a password the record is nobody's, and
  // the name searches pass over it.
  return user_text(rec.LASTNAME).empty() || pw_is_empty(rec.PASSWORD);
}

// The deleted flag is taken from the record along with the names, so that the key entry agrees
// with it when written.
user_key key_entry_of(const user_rec& rec, std::uint32_t r) {
  user_key k{};
  k.DELETED = rec.DELETED;
  k.RECNUM = static_cast<std::int32_t>(r);
  set_field_text(k.LASTNAME, user_text(rec.LASTNAME));
  set_field_text(k.FIRSTNAME, user_text(rec.FIRSTNAME));
  set_field_text(k.MIDDLENAME, user_text(rec.MIDDLENAME));
  return k;
}

rc_t save_user_record(RecordFile<user_rec>& users, std::uint32_t id, const user_rec& rec,
                      std::string_view call_date, std::string_view call_time) {
  // The date and time go into a copy, so the caller's record keeps its earlier values.
  user_rec stored = rec;
  set_user_text(stored.LASTCALL, call_date);
  set_user_text(stored.TIMELAST, call_time);
  rc_t rc = users.write(id, stored);
  // Only the write decides the result; a failed flush is not reported.
  if (rc == 0) (void)os_flush(users.handle());
  return rc;
}

rc_t key_add(RecordFile<user_key>& keys, std::uint32_t r, const user_rec& rec, std::string_view dir,
             std::string& error) {
  user_key entry = key_entry_of(rec, r);
  // The write takes the entry's record lock through the same handle as the
  // claim, and lets it go after.
  rc_t rc = keys.write(r, entry);
  (void)unlock_range(keys.handle(), key_offset(r), USER_KEY_SIZE);
  // The lock is already gone here, whether or not the write worked. After a failure the fast key
  // file is left untouched.
  if (rc != 0) {
    error = str_printf("Error %u writing KeyFile \"%s\"\r\n", rc, user_key_path(dir).c_str());
    return rc;
  }
  return fastkey_add(dir, entry, error);
}

rc_t fastkey_add(std::string_view dir, const user_key& entry, std::string& error) {
  RecordFile<user_key> f;
  std::string path;
  rc_t rc = open_fastkey(dir, entry, false, f, path);
  if (rc != 0) {
    error = str_printf("Error %u opening FastKeyFile \"%s\"\r\n", rc, path.c_str());
    return rc;
  }
  // An entry with the same RECNUM is overwritten where it lies, so adding a user again does not
  // leave two entries.
  std::vector<user_key> entries;
  rc = f.read_range(0, f.count(), entries);
  std::int64_t at = rc == 0 ? find_recnum(entries, static_cast<std::uint32_t>(entry.RECNUM)) : -1;
  if (at >= 0) {
    rc = f.write(static_cast<std::uint32_t>(at), entry);
  } else {
    // Appended as it is: the entry keeps its user's record number.
    user_key copy = entry;
    std::uint32_t n = 0;
    rc = f.append(copy, n, [](std::uint32_t, void*) {});
  }
  if (rc != 0) error = str_printf("Error %u adding to FastKeyFile\r\n", rc);
  return rc;
}

// Marks the user deleted in user.key and then in the fast key file, without touching the record in
// user.dat. The entry is read first, so its names survive and its last name leads to the right
// fast file.
rc_t key_delete(std::string_view dir, std::uint32_t r, std::string& error) {
  RecordFile<user_key> keys;
  std::string path = user_key_path(dir);
  rc_t rc = keys.open(path, "KEY", OPEN_ACTION_OPEN_IF_EXISTS);
  user_key entry{};
  if (rc == 0) rc = keys.read(r, entry);
  if (rc == 0) {
    entry.DELETED = 1;
    rc = keys.write(r, entry);
  }
  if (rc != 0) {
    error = str_printf("\r\nError: Can't open keyfile \"%s\"\r\n", path.c_str());
    return rc;
  }
  return fastkey_update(dir, entry, error);
}

// Unlike fastkey_add this creates no file and appends nothing: a missing file is an error, but an
// entry that is not in the file gives 0 and changes nothing.
rc_t fastkey_update(std::string_view dir, const user_key& entry, std::string& error) {
  RecordFile<user_key> f;
  std::string path;
  rc_t rc = open_fastkey(dir, entry, true, f, path);
  if (rc != 0) {
    error = str_printf("\r\nError: Can't open Fastkeyfile \"%s\"\r\n", path.c_str());
    return rc;
  }
  std::vector<user_key> entries;
  rc = f.read_range(0, f.count(), entries);
  std::int64_t at = rc == 0 ? find_recnum(entries, static_cast<std::uint32_t>(entry.RECNUM)) : -1;
  if (at >= 0) rc = f.write(static_cast<std::uint32_t>(at), entry);
  if (rc != 0) error = str_printf("\r\nError %u writing Fastkeyfile \"%s\"\r\n", rc, path.c_str());
  return rc;
}

name_query query_of(std::string_view first, std::string_view middle, std::string_view last) {
  // The query gets the same treatment as the stored names do before a comparison, so case, dots
  // and a middle "X" make no difference.
  return {plain(first), plain_middle(middle), plain(last)};
}

namespace {

// Compares joined names, not single fields: "A B" with last name "C" equals "A", "B" and "C"
// spread over three fields. WHOLE must therefore come from whole_name too.
bool names_match(const user_rec& rec, const std::string& whole) {
  return whole_name(plain(user_text(rec.FIRSTNAME)), plain_middle(user_text(rec.MIDDLENAME)),
                    plain(user_text(rec.LASTNAME))) == whole;
}

// One key file read for Q; CUT set when it is not a whole number of
// entries (it is read to its last whole one).
rc_t scan_key_file(const std::string& path, bool bounded, const RecordFile<user_rec>& users,
                   const name_query& q, bool want_reuse, user_rec& found, name_lookup& out, bool& cut) {
  RecordFile<user_key> keys;
  rc_t rc = keys.open(path, "KEY");
  if (rc != 0) return rc;
  cut = file_size(keys.handle()) % USER_KEY_SIZE != 0;
  const std::uint32_t count = users.count();
  std::uint32_t n = keys.count();
  // Entry i of user.key belongs to record i, so entries past the last record have nothing behind
  // them. A fast key file has no such order and is read in full.
  if (bounded) n = std::min(n, count);
  std::vector<user_key> entries;
  rc = keys.read_range(0, n, entries);
  if (rc != 0) return rc;
  const std::string whole = whole_name(q.first, q.middle, q.last);
  user_rec rec;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const user_key& e = entries[i];
    const auto r = static_cast<std::uint32_t>(e.RECNUM);
    if (e.DELETED) {
      // Remembers the first deleted record that may be used again. The record itself must agree,
      // because the key entry alone may be out of date, and the search for the name goes on.
      if (want_reuse && out.reuse == NO_USER && r != 0 && r < count && users.read(r, rec) == 0 &&
          rec.DELETED && rec.REUSE != 0)
        out.reuse = r;
      continue;
    }
    // A cheap test on the initial that saves preparing three names for nearly every other entry.
    // It needs a last name that is not empty, which find_by_name sees to.
    if (to_upper(e.LASTNAME[0]) != q.last[0]) continue;
    if (plain(field_text(e.LASTNAME)) != q.last || plain_middle(field_text(e.MIDDLENAME)) != q.middle ||
        plain(field_text(e.FIRSTNAME)) != q.first)
      continue;
    // A candidate: one that a registration is writing is not taken.
    if (range_locked_by_other(keys.handle(), std::int64_t(i) * USER_KEY_SIZE, USER_KEY_SIZE)) continue;
    // The key entry is only a pointer: the record behind it must exist, be live and carry the same
    // name before it is believed.
    if (!record_of(users, count, r, rec) || rec.DELETED || !names_match(rec, whole)) continue;
    found = rec;
    out.id = r;
    return 0;
  }
  // Not finding the name is no error; the caller tells the two apart by out.id, which is still
  // NO_USER.
  return 0;
}

// The last source: user.dat itself, record by record.  A record whose key
// entry a registration holds is not taken.
void scan_records(std::string_view dir, const RecordFile<user_rec>& users, const name_query& q,
                  user_rec& found, name_lookup& out) {
  std::vector<user_rec> all;
  if (users.read_range(0, users.count(), all) != 0) return;
  RecordFile<user_key> keys;
  // Without user.key there are no locks to ask about, and the scan goes on without that check.
  const bool have_keys = keys.open(user_key_path(dir), "KEY") == 0;
  const std::string whole = whole_name(q.first, q.middle, q.last);
  for (std::uint32_t r = 0; r < all.size(); ++r) {
    const user_rec& rec = all[r];
    if (rec.DELETED || is_hole(rec) || !names_match(rec, whole)) continue;
    if (have_keys && range_locked_by_other(keys.handle(), key_offset(r), USER_KEY_SIZE)) continue;
    found = rec;
    out.id = r;
    return;
  }
}

}  // namespace

rc_t find_by_name(std::string_view dir, const RecordFile<user_rec>& users, const name_query& q,
                  bool want_reuse, user_rec& found, name_lookup& out) {
  out = name_lookup{};
  // Without a last name there is no initial to choose a fast key file by, so nobody is found.
  if (q.last.empty()) return 0;
  out.key_path = fastkey_path(dir, q.last[0]);
  out.fastkey = file_exists(out.key_path);
  if (!out.fastkey) out.key_path = user_key_path(dir);
  bool cut = false;
  // When there is no fast file, user.key is the first source and is read with the bound on its
  // entries.
  rc_t rc = scan_key_file(out.key_path, !out.fastkey, users, q, want_reuse, found, out, cut);
  if (rc != 0) return rc;
  if (cut) out.cut_short.push_back(out.key_path);
  if (out.id != NO_USER) return 0;
  // Not in the first source: the caller is looked for in the next one
  // before he is taken for a new user.
  bool keys_whole = !cut;
  const std::string main_keys = user_key_path(dir);
  if (out.fastkey) {
    RecordFile<user_key> probe;
    // Stays false when user.key is missing or cannot be read, which sends the search on to
    // user.dat.
    keys_whole = false;
    // The record for reuse is looked for in the first source only, so this scan does not ask for
    // one.
    if (file_exists(main_keys) && scan_key_file(main_keys, true, users, q, false, found, out, cut) == 0) {
      if (cut) out.cut_short.push_back(main_keys);
      keys_whole = !cut;
      if (out.id != NO_USER) {
        // Set only when the user turns up after the first source has failed to show him.
        out.found_in = main_keys;
        return 0;
      }
      // With 10 entries for 12 records, records 10 and 11 are not listed, so a miss in user.key
      // proves nothing about them.
      if (probe.open(main_keys, "KEY") == 0 && probe.count() < users.count()) keys_whole = false;
    }
  } else {
    RecordFile<user_key> probe;
    if (probe.open(main_keys, "KEY") == 0 && probe.count() < users.count()) keys_whole = false;
  }
  // Reading all of user.dat is the costly step, kept for when user.key cannot answer for every
  // record.
  if (!keys_whole) {
    scan_records(dir, users, q, found, out);
    if (out.id != NO_USER) out.found_in = user_dat_path(dir);
  }
  return 0;
}

// Tries the offered deleted record, then a gap inside user.dat, then the end of the files. On
// CLAIMED the lock is still held in OUT and the marker exists. On NO_NUMBER rc is 0, since each
// marker found in the way clears it.
claim_status claim_user_number(std::string_view dir, const RecordFile<user_rec>& users,
                               RecordFile<user_key>& keys, std::uint32_t candidate,
                               user_claim& out, rc_t& rc) {
  rc = 0;
  out.id = NO_USER;
  out.reused = false;
  if (claim_candidate(dir, users, keys, candidate, out)) return claim_status::CLAIMED;
  if (claim_gap(dir, users, keys, out, rc)) return claim_status::CLAIMED;
  // Either file may be the longer one, and the new number must be free in both.
  std::uint32_t n = std::max(users.count(), keys.count());
  // Restarts count as moves too, so the loop ends even when other sessions keep taking numbers.
  for (std::uint32_t moves = 0; moves < CLAIM_MOVES; ++moves) {
    if (out.lock.lock(keys.handle(), key_offset(n), USER_KEY_SIZE) != 0) {
      ++n;  // another registration holds it
      continue;
    }
    // The counts are read again under the lock: if another session has written record 20 and let
    // go since n was set to 20, the end is now 21 and the claim starts again from there.
    std::uint32_t end = std::max(users.count(), keys.count());
    if (end > n) {  // written meanwhile: start again from the end
      (void)out.lock.unlock();
      n = end;
      continue;
    }
    if (!make_marker(dir, n, rc)) {
      (void)out.lock.unlock();
      // Only an existing marker is a reason to try the next number; other errors go back to the
      // caller in rc.
      if (rc != ERROR_FILE_EXISTS) return claim_status::MARKER_FAILED;
      rc = 0;
      ++n;  // left by a session that did not end cleanly, or on line
      continue;
    }
    out.id = n;
    return claim_status::CLAIMED;
  }
  return claim_status::NO_NUMBER;
}
