#pragma once
// The user database in the data directory (SESSION_DIR): user.dat (record
// i = user i), user.key (entry i for user i), the fast key files
// user_<c>.key (entries of the users whose last name begins with c, in the
// order they were added, each keeping its user's record number) and the
// "%lu.usr" markers of the users on line.
//
// User IDs are the 32-bit record numbers; the one-byte ID field of
// user_rec keeps only their low 8 bits, for older files, and nothing here
// locates or compares a user by it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/node_config.h"
#include "common/record_file.h"
#include "common/user_key.h"
#include "common/user_rec.h"
#include "platform/clock.h"
#include "platform/lock.h"

inline constexpr std::uint32_t NO_USER = 0xFFFFFFFF;

[[nodiscard]] std::string user_dat_path(std::string_view dir);
[[nodiscard]] std::string user_key_path(std::string_view dir);
// user_<c>.key for the initial C (upper-cased).
[[nodiscard]] std::string fastkey_path(std::string_view dir, char initial);
[[nodiscard]] std::string marker_path(std::string_view dir, std::uint32_t id);

// The names as typed at the logon (upper-cased by new_user_rec).
struct typed_names {
  std::string first, middle, last;
};

// A fresh record for the typed names: every field from the node's
// defaults as a new user gets them, today's date and the time of NOW.
// FIRST_SYSOP gives the sysop's level and comment.
void new_user_rec(user_rec& rec, const node_config& cfg, const typed_names& names, bool first_sysop,
                  const platform::DateTime& now);

// A record that belongs to nobody: no last name, or no password at all
// (what a registration dropped before its write leaves behind).
[[nodiscard]] bool is_hole(const user_rec& rec);

// The key entry of REC as user R.
[[nodiscard]] user_key key_entry_of(const user_rec& rec, std::uint32_t r);

// Writes REC as user ID, carrying CALL_DATE and CALL_TIME (this call) in
// LASTCALL and TIMELAST; REC itself keeps the previous call's, which the
// session's tests for what is new go by.
[[nodiscard]] rc_t save_user_record(RecordFile<user_rec>& users, std::uint32_t id,
                                    const user_rec& rec, std::string_view call_date,
                                    std::string_view call_time);

// ---- key files ----
// Each answers 0 or the system's code; on a failure ERROR holds the text
// for the caller and the local console.

// User R's entry into user.key (open in KEYS; its claim lock on the entry,
// when held through KEYS, ends with the write) and into his fast key file.
[[nodiscard]] rc_t key_add(RecordFile<user_key>& keys, std::uint32_t r, const user_rec& rec,
                           std::string_view dir, std::string& error);
// ENTRY into the fast key file of its last name's initial: over the entry
// with the same RECNUM, else appended.
[[nodiscard]] rc_t fastkey_add(std::string_view dir, const user_key& entry, std::string& error);
// User R marked deleted in user.key and in his fast key file.
[[nodiscard]] rc_t key_delete(std::string_view dir, std::uint32_t r, std::string& error);
// ENTRY over the entry with its RECNUM in its initial's fast key file; a
// file without one is left as it is.
[[nodiscard]] rc_t fastkey_update(std::string_view dir, const user_key& entry, std::string& error);

// ---- finding a caller by name ----

// A name to look for: upper-cased, dots removed, MIDDLE empty for none.
struct name_query {
  std::string first, middle, last;
};
// The typed name line's parts, as the lookup compares them.
[[nodiscard]] name_query query_of(std::string_view first, std::string_view middle,
                                  std::string_view last);

struct name_lookup {
  std::uint32_t id = NO_USER;     // the caller, when found
  std::uint32_t reuse = NO_USER;  // a deleted record that may be given to a new user
  bool fastkey = false;           // the initial's fast key file was read (else user.key)
  std::string key_path;           // the file read
  // Key files that were not a whole number of entries (read to their last
  // whole one): the keys want rebuilding.
  std::vector<std::string> cut_short;
  // Not empty when the caller was found only in a later source (user.key
  // after his fast key file, or user.dat): the file he was found in.
  std::string found_in;
};

// Looks for the caller in the fast key file of the last name's initial,
// or in user.key when that file does not exist (created then, as the
// registration needs it).  The key file is read in one piece; an entry is
// taken only when its names match, its range is not locked by another
// (a registration writing it), its record lies inside user.dat, reads
// whole, is not a hole and carries the same names.  FOUND holds the
// caller's record.  The first deleted record that may be reused is noted
// when WANT_REUSE.  A caller not found there is looked for in user.key
// (after a fast key file), then in user.dat itself when a key file was cut
// short or user.key holds fewer entries than user.dat has records.
// Answers 0, or the code of a key file that would not open.
[[nodiscard]] rc_t find_by_name(std::string_view dir, const RecordFile<user_rec>& users,
                                const name_query& q, bool want_reuse, user_rec& found,
                                name_lookup& out);

// ---- claiming a number for a new user ----

struct user_claim {
  std::uint32_t id = NO_USER;
  bool reused = false;     // a deleted user's record
  platform::RangeLock lock;  // user.key [id x 58, 58), until the entry is written
};

enum class claim_status {
  CLAIMED,
  NO_NUMBER,      // no free number within the bound
  MARKER_FAILED,  // a marker could not be created (RC)
};

// Picks and reserves a record number for a new user: CANDIDATE (a deleted
// record, NO_USER for none) when its key entry can be locked, its marker
// made and its record is still deleted and reusable; else the first record
// inside user.dat that nobody ever wrote (a dropped claim that a later
// registration wrote past) on the same terms; otherwise the next
// number past the end of user.dat and user.key whose key entry can be
// locked and whose "%lu.usr" marker is new (created here).  The end is read
// again under the lock, so two sessions registering at once get two
// numbers; a taken number moves the claim on, as the file layer's append
// does.
[[nodiscard]] claim_status claim_user_number(std::string_view dir, const RecordFile<user_rec>& users,
                                             RecordFile<user_key>& keys, std::uint32_t candidate,
                                             user_claim& out, rc_t& rc);
