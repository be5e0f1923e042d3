#pragma once
// The logon: the LOGIN dialogue, the lookup of the caller through the key
// files, the password and its checks, registration of new callers, the
// first sysop's set-up, the period accounting and the publication of the
// caller on the node.
//
// The caller's ID is the 32-bit record number (`logon().user_id`); the
// one-byte ID field of the online record keeps only its low bits.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/record_file.h"
#include "common/user_db.h"
#include "common/user_key.h"
#include "common/user_rec.h"

// The logon's own state, one set per session.
struct logon_state {
  // The names as typed at the prompts (upper-cased on the way).
  std::string typed_first, typed_middle, typed_last;
  // The logged-on caller's names, capitalised.
  std::string name_first, name_middle, name_last;
  bool first_sysop = false;
  // The caller: his record number, NO_USER until he is known.
  std::uint32_t user_id = NO_USER;
  // The number claimed for a registering caller.
  std::uint32_t new_user_id = NO_USER;
  // user.dat, open from the lookup on ("userdb_handle").
  RecordFile<user_rec> userdb;
  // user.key while a registration holds its claim.
  RecordFile<user_key> keyfile;
  user_claim claim;
  // The date and time the previous caller's LASTCALL named, for the
  // period accounting (CALLER_LASTCALL before this logon).
};
[[nodiscard]] logon_state& logon();
// Everything back to its start, files closed.  Part of reset_session.
void reset_logon();

// What later parts of the session serve to the logon.  Each starts empty:
// nothing is shown or done.
struct logon_seams_t {
  // A display file by its path without extension; true when shown.
  bool (*show_file)(std::string_view path) = nullptr;
  // The comment to the sysop at logoff that a failed verification asks for.
  void (*comment_at_logoff)(std::string_view reason) = nullptr;
  // What a reused record's former owner left behind.
  void (*purge_user_id)(std::uint32_t id) = nullptr;
  // The personal settings pages (a new caller who wants to change answers).
  void (*settings_pages)() = nullptr;
  // The thread that marks the caller's finished remote-job files.
  void (*start_rjemarkfiles)() = nullptr;
  // Makes a message base current.
  void (*use_msgbase)(int base) = nullptr;
};
[[nodiscard]] logon_seams_t& logon_seams();

// Mode 0: the whole logon, true when a caller is logged on (it ends the
// session otherwise).  Mode 1: the period accounting alone (a new day
// during the call).
bool login(int mode);

// The name line ("FIRST MIDDLE LAST") or "/" and an ID: 0 logged on (or
// registered), 1 or 2 ask again.
[[nodiscard]] int find_user(std::string name);
// The password and what follows it; returns only when accepted.
int check_password();
// Publishes the caller on the node, stores his record, rewrites TARNINIT.
void logon_done();
// CPS rescaled for this call's rate; LAST_BAUD and LAST_EC set.
void rate_cps(user_rec& u, std::uint16_t connect_baud, std::uint8_t ec);
// The online record into user.dat during the call (this call's date and
// time in the stored copy); nothing unless logged on.
void save_user();
// 1 when MAILONLY.<node> exists in SESSION_DIR.
[[nodiscard]] int mailonly_node();
// Turns away a caller whose TYPE is not 'M' (ends the session).
void refuse_non_mail();
[[noreturn]] void logon_error_limit();

// Registration (new_user.cpp): claims a number (CANDIDATE a deleted
// record, NO_USER for none) and runs the dialogue; ends the session when
// no number can be claimed.
void claim_new_record(std::uint32_t candidate);
// The dialogue and the writing of user R.
void new_user(std::uint32_t r);
// Ends the session when a typed name is on BADNAME.LST.
void check_badname();
// A date of birth as typed, normalised; a two-digit year takes the
// century that puts the date in the past.
[[nodiscard]] std::string norm_birth_date(std::string typed, int current_year);
